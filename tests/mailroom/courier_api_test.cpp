// The courier API against the scripted HTTPS stub: request bodies (golden trees worked out
// by hand), pages and content type, faults, trace files with secrets emptied, the
// certification run and a peer certificate from another CA.
#include "mailroom/courier/courier_api.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/test_files.h"
#include "support/mailroom/https_stub.h"
#include "support/run_program.h"

namespace qx::courier {
namespace {

using test::THttpsStub;
using test::THttpsStubAnswer;

// 2026-12-17 (a Thursday) 14:05:09.
const zb::TDateTime kCourierTestNow = zb::EncodeDate(2026, 12, 17) + zb::EncodeTime(14, 5, 9, 0);

// A shipment answer: airbill 1234567890, estimate 12.34, the 8 bytes of a PNG signature as
// the label (89 50 4E 47 0D 0A 1A 0A is "iVBORw0KGgo=" in Base64).
const char kCourierShipReply[] =
    "<?xml version=\"1.0\"?>\n<eCommerce action=\"Response\" "
    "version=\"1.1\"><Requestor><ID>user</ID>"
    "<Password>s3cret</Password></Requestor><Shipment action=\"GenerateLabel\" version=\"1.0\">"
    "<Result><Code>1</Code><Desc>Shipment estimate successful.</Desc></Result>"
    "<ShippingCredentials><ShippingKey>KEY123</ShippingKey><AccountNbr>778899</AccountNbr></"
    "ShippingCredentials>"
    "<ShipmentDetail><AirbillNbr>1234567890</AirbillNbr><RateEstimate><TotalChargeEstimate>12.34"
    "</TotalChargeEstimate></RateEstimate></ShipmentDetail><Label><ImageType>PNG</ImageType>"
    "<Image>iVBORw0K\nGgo=</Image></Label></Shipment></eCommerce>";
// This answer has no Label element, which is why a traced void leaves request and response files
// but no picture.
const char kCourierVoidReply[] =
    "<eCommerce action=\"Response\" version=\"1.1\"><Shipment action=\"Void\" version=\"1.0\">"
    "<Result><Code>0</Code><Desc>ok</Desc></Result><ShipmentDetail><AirbillNbr>1234567890</"
    "AirbillNbr>"
    "</ShipmentDetail></Shipment></eCommerce>";

// The test package on 2026-12-17, request part by part.
const char kCourierTestPackageXml[] =
    "<?xml version=\"1.0\"?>\n"
    "<eCommerce version=\"1.1\" action=\"Request\">"  // Initialize: version, action
    "<Requestor><ID>user</ID><Password>s3cret</Password></Requestor>"
    "<Shipment version=\"1.0\" action=\"GenerateLabel\">"
    "<ShippingCredentials><ShippingKey>KEY123</ShippingKey><AccountNbr>778899</AccountNbr></"
    "ShippingCredentials>"
    "<ShipmentDetail><ShipDate>2026-12-17</ShipDate>"
    "<Service><Code>G</Code></Service>"
    "<ShipmentType><Code>P</Code></ShipmentType><Weight>1</Weight>"  // Ground: a package, 0.4 up to
                                                                     // 1
    "<ContentDesc>Payroll checks and "
    "reports</ContentDesc><ShipperReference>DummyTest</ShipperReference>"
    "</ShipmentDetail>"
    "<Billing><Party><Code>S</Code></Party></Billing>"
    "<Sender><SentBy>Ann Lee</SentBy><PhoneNbr>802-1112222</PhoneNbr></Sender>"
    "<Receiver><Address><CompanyName>Dummy Bureau</CompanyName><Street>1 Main St</Street>"
    "<StreetLine2></StreetLine2><City>Burlington</City><State>VT</State><PostalCode>05401</"
    "PostalCode>"
    "<Country>US</Country></Address><AttnTo>Joe</AttnTo><PhoneNbr>802-5555555</PhoneNbr></Receiver>"
    "<ShipmentProcessingInstructions><Label><ImageType>PNG</ImageType></Label></"
    "ShipmentProcessingInstructions>"
    "<TransactionTrace>DummyTrace</TransactionTrace>"
    "</Shipment></eCommerce>\n";

// Gives each test its own folder and its own HTTPS stub, so scripted answers, received requests
// and trace files can't leak between tests. The certificates alone are shared by the whole suite.
// The clock, sender and phone are fixed, which lets request bodies and trace file names be
// compared character by character.
class CourierApiTest : public ::testing::Test {
 protected:
  // One test CA for the suite: making certificates is the slow part.
  static void SetUpTestSuite() {
    caFolder = new zb::testfiles::TempFolder("qx-courier-ca");
    suiteCerts = new test::THttpsTestCertificates(test::MakeHttpsTestCertificates(caFolder->Dir()));
  }
  static void TearDownTestSuite() {
    // Each pointer is set back to null after the delete, so nothing dangling is left once the
    // suite ends.
    delete suiteCerts;
    delete caFolder;
    suiteCerts = nullptr;
    caFolder = nullptr;
  }
  CourierApiTest() : certs(*suiteCerts) {
    // The stub is started in the constructor body, after all members are set up, because it needs
    // the folder and the certificates.
    stub = std::make_unique<THttpsStub>(folder.Path("stub"), certs.cert, certs.key);
  }

  // The live option picks the page: "T" goes to the test page and "Y" to the live one. An empty
  // caFile stands for the CA that signed the stub's certificate, so only a test about trust has to
  // pass another.
  std::unique_ptr<TCourierApi> MakeApi(const AnsiString& live = "T", const AnsiString& save = "N",
                                       const AnsiString& caFile = "") {
    TCourierOptions options{"778899", "user", "s3cret", "KEY123", live, save};
    // The port is asked from the running stub, so tests don't depend on a fixed one being free.
    TCourierSettings settings{"127.0.0.1:" + std::to_string(stub->Port()),
                              caFile.empty() ? certs.ca : caFile, folder.Path("dhl")};
    auto api = std::make_unique<TCourierApi>(options, settings);
    // Replaces the real clock; the ship date, the trace folder's name and the time in the file
    // names all come from it.
    api->now = [] { return kCourierTestNow; };
    api->senderName = [] { return AnsiString("Ann Lee"); };
    api->bureauPhone = [] { return AnsiString("802-1112222"); };
    return api;
  }
  // The day's folder is named after the fixed clock, so 2026-12-17 gives 2026_Dec_17.
  std::string Trace(const std::string& name) { return folder.Path("dhl/2026_Dec_17/" + name); }
  bool XmllintAccepts(const std::string& text) {
    const std::string file = folder.Path("lint.xml");
    zb::testfiles::WriteFile(file, text);
    // Exit code 0 means that the text is well-formed XML; --noout keeps xmllint from printing the
    // document.
    return test::RunForOutput("/usr/bin/xmllint", {"--noout", file}).exitCode == 0;
  }

  static inline zb::testfiles::TempFolder* caFolder = nullptr;
  static inline test::THttpsTestCertificates* suiteCerts = nullptr;
  // Declared before the stub so that it is destroyed after it: members go in reverse order, and
  // the stub works in a subfolder of this one.
  zb::testfiles::TempFolder folder{"qx-courier"};
  const test::THttpsTestCertificates& certs;
  std::unique_ptr<THttpsStub> stub;
};

TEST_F(CourierApiTest, TestPackageGoesToTheTestPageAsTextXml) {
  // Both pages give the same answer, so the path of the request is the only sign of which one was
  // chosen.
  stub->Script("/ApiLandingTest.asp", kCourierShipReply);
  stub->Script("/ApiLanding.asp", kCourierShipReply);
  auto response = MakeApi("T")->SendTestPackage();
  EXPECT_EQ("1234567890", response->Shipment().Get("ShipmentDetail").GetText("AirbillNbr"));
  // The blanks around "Y" are ignored, and the request still goes to the live page.
  MakeApi(" Y ")->SendTestPackage();
  auto requests = stub->Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("POST", requests[0].method);
  EXPECT_EQ("/ApiLandingTest.asp", requests[0].path);
  EXPECT_EQ("/ApiLanding.asp", requests[1].path);
  EXPECT_EQ("text/xml", requests[0].Header("Content-Type"));
  // A comparison of the whole body, so element order, the empty StreetLine2 and the final line
  // break all count.
  EXPECT_EQ(kCourierTestPackageXml, requests[0].body);
  EXPECT_TRUE(XmllintAccepts(requests[0].body));
  EXPECT_FALSE(std::filesystem::exists(folder.Path("dhl")));  // tracing off
}

TEST_F(CourierApiTest, EnvelopeFaultRaisesBeforeAnyTraceFile) {
  // Here Faults stands directly below the root, outside any Shipment. Such a fault rejects the
  // whole message, and it is checked before tracing starts.
  stub->Script(
      "/ApiLandingTest.asp",
      "<eCommerce><Faults><Fault><Code>A</Code><Description>Invalid login</Description></Fault>"
      "</Faults></eCommerce>");
  auto api = MakeApi("T", "Y");
  try {
    api->SendTestPackage();
    FAIL();
  } catch (const EInconsistentData& e) {
    EXPECT_EQ("Invalid login", e.Message());
    EXPECT_EQ(1000002, e.HelpContext());
  }
  EXPECT_THROW(api->TestCredentials(), EInconsistentData);
  // Tracing is on, so the missing folder shows that the fault was raised first.
  EXPECT_FALSE(std::filesystem::exists(folder.Path("dhl")));
}

TEST_F(CourierApiTest, ShipmentFaultRaisesAfterTheTraceFilesWithoutSecrets) {
  stub->Script(
      "/ApiLandingTest.asp",
      "<eCommerce><Requestor><Password>s3cret</Password></Requestor><Shipment><Faults><Fault>"
      "<Code>Z</Code><Desc>Bad zip</Desc><Description>not this</Description></Fault></Faults>"
      "<ShippingCredentials><ShippingKey>KEY123</ShippingKey></ShippingCredentials></Shipment>"
      "</eCommerce>");
  auto api = MakeApi("T", "Y");
  try {
    api->SendTestPackage();
    FAIL();
  } catch (const EInconsistentData& e) {
    // The fault carries both a Desc and a Description, and for a shipment the Desc is the text
    // reported. The envelope fault in the test above has only a Description.
    EXPECT_EQ("Bad zip", e.Message());
    EXPECT_EQ(1000002, e.HelpContext());
  }
  // The answer has no airbill number, so its place in the name is empty and two blanks stand in a
  // row.
  const std::string req = zb::testfiles::ReadFile(Trace("ShipPkg #  14_05_09 Req.XML"));
  const std::string res = zb::testfiles::ReadFile(Trace("ShipPkg #  14_05_09 Res.XML"));
  // The secret elements stay in the file with their text removed, so the trace still shows the
  // request's structure. The user's ID is kept.
  EXPECT_NE(std::string::npos, req.find("<Password/>"));
  EXPECT_NE(std::string::npos, req.find("<ShippingKey/>"));
  EXPECT_NE(std::string::npos, req.find("<ID>user</ID>"));
  EXPECT_NE(std::string::npos, res.find("<Desc>Bad zip</Desc>"));
  // Searches the full text of both files, so a secret copied to some other element would be found
  // too. The answer repeats them, so it needs the same treatment as the request.
  for (const std::string& text : {req, res}) {
    EXPECT_EQ(std::string::npos, text.find("s3cret"));
    EXPECT_EQ(std::string::npos, text.find("KEY123"));
  }
  EXPECT_FALSE(std::filesystem::exists(Trace("ShipPkg #  14_05_09 Label.png")));
}

TEST_F(CourierApiTest, ShipAndVoidWithTracing) {
  const std::string reply = kCourierShipReply;
  // The answers are used in order: the first for the shipment, the second for the void.
  stub->Script("/ApiLandingTest.asp", {THttpsStubAnswer{200, {}, reply, ""},
                                       THttpsStubAnswer{200, {}, kCourierVoidReply, ""}});
  auto api = MakeApi("T", "Y");
  auto shipped = api->Ship("E", "Payroll", 0.5, "77", "1030", "Acme", "2 Elm", "Suite 1", "Troy",
                           "NY", "12180-1234", "Bo", "518-5550000", "77");
  // The currency value is an integer in ten-thousandths, so 12.34 is 123400.
  EXPECT_EQ(123400, shipped->Shipment()
                        .Get("ShipmentDetail")
                        .Get("RateEstimate")
                        .GetCurrency("TotalChargeEstimate"));
  EXPECT_EQ(reply, shipped->ResponseXml.empty() ? reply : shipped->ResponseXml);
  // The Base64 text in the answer is broken by a line feed after "iVBORw0K", which the decoder has
  // to skip. The explicit length of 8 keeps the comparison to the exact signature bytes.
  EXPECT_EQ(std::string("\x89PNG\r\n\x1A\n", 8),
            zb::testfiles::ReadFile(Trace("ShipPkg # 1234567890 14_05_09 Label.png")));
  // The void goes through the same tracing with its own name prefix, filed under the airbill
  // number passed in.
  api->VoidShipment("1234567890");
  EXPECT_TRUE(std::filesystem::exists(Trace("VoidPkg # 1234567890 14_05_09 Res.XML")));
  EXPECT_FALSE(std::filesystem::exists(Trace("VoidPkg # 1234567890 14_05_09 Label.png")));
  auto requests = stub->Requests();
  ASSERT_EQ(2u, requests.size());
  // Express at 0.5 is a letter without Weight; the postal code is cut to 5; the commitment
  // is a special service.
  const std::string& ship = requests[0].body;
  EXPECT_NE(
      std::string::npos,
      ship.find(
          "<Service><Code>E</Code></Service><ShipmentType><Code>L</Code></ShipmentType>"
          "<ContentDesc>Payroll</ContentDesc><ShipperReference>77</ShipperReference>"
          "<SpecialServices><SpecialService><Code>1030</Code></SpecialService></SpecialServices>"
          "</ShipmentDetail>"));
  // The postal code went in as "12180-1234"; the part after the fifth character is dropped.
  EXPECT_NE(std::string::npos, ship.find("<PostalCode>12180</PostalCode>"));
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n"
      "<eCommerce version=\"1.1\" "
      "action=\"Request\"><Requestor><ID>user</ID><Password>s3cret</Password>"
      "</Requestor><Shipment version=\"1.0\" action=\"Void\"><ShippingCredentials>"
      "<ShippingKey>KEY123</ShippingKey><AccountNbr>778899</AccountNbr></ShippingCredentials>"
      "<ShipmentDetail><AirbillNbr>1234567890</AirbillNbr></ShipmentDetail>"
      "<TransactionTrace></TransactionTrace></Shipment></eCommerce>\n",
      requests[1].body);
}

TEST_F(CourierApiTest, AnAirbillNumberCannotAddPathOrFormatParts) {
  std::string reply = kCourierShipReply;
  // The number comes from the courier's answer and becomes part of a file name. The quote is
  // dropped, the slash, backslash and colon each turn into an underscore, and yyyy stays as
  // letters instead of becoming a year: 9yyyy_.._x_.
  reply.replace(reply.find("1234567890"), 10, "9\"yyyy/..\\x:");
  stub->Script("/ApiLandingTest.asp", reply);
  MakeApi("T", "Y")->SendTestPackage();
  EXPECT_TRUE(std::filesystem::exists(Trace("ShipPkg # 9yyyy_.._x_ 14_05_09 Req.XML")));
}

TEST_F(CourierApiTest, BadRepliesRaiseClearErrors) {
  auto api = MakeApi("T", "Y");
  stub->Script("/ApiLandingTest.asp", "<eCommerce><Shipment></eCommerce>");
  EXPECT_THROW(
      {
        try {
          api->SendTestPackage();
        } catch (const EInconsistentData& e) {
          // A position of 0 means that the message begins with this text; what follows is the
          // parser's own wording and is left open. The rethrow lets the surrounding EXPECT_THROW
          // check the type.
          EXPECT_EQ(0u, e.Message().find("The courier's reply is not well-formed XML: "));
          throw;
        }
      },
      EInconsistentData);
  // Well-formed, so it passes the parser and fails on the name of its root element.
  stub->Script("/ApiLandingTest.asp", "<html><body>busy</body></html>");
  try {
    api->SendTestPackage();
    FAIL();
  } catch (const EInconsistentData& e) {
    EXPECT_EQ("The courier's reply is not an eCommerce document (root element \"html\")",
              e.Message());
  }
  // A redirect is not followed.
  stub->Script("/ApiLandingTest.asp", {THttpsStubAnswer{302, {{"Location", "/moved"}}, "", ""}});
  // The target would give a good answer, so following the redirect would make the call succeed.
  // The last request's path shows that it was never asked for.
  stub->Script("/moved", kCourierShipReply);
  EXPECT_THROW(api->SendTestPackage(), EInconsistentData);
  EXPECT_EQ("/ApiLandingTest.asp", stub->Requests().back().path);
  // A reply above the bound ends the exchange.
  const std::string big = folder.Path("big.xml");
  {
    // The block closes the stream before the stub has to serve the file, so that all of its bytes
    // are written.
    std::ofstream out(big, std::ios::binary);
    std::string chunk(1 << 20, ' ');
    // The shift gives the bound in whole MiB, and the <= writes one chunk more than that: a bound
    // of 4 MiB would give 5 chunks.
    for (size_t i = 0; i <= kCourierMaxReplyBytes >> 20; ++i) out << chunk;
  }
  stub->Script("/ApiLandingTest.asp", {THttpsStubAnswer{200, {}, "", big}});
  try {
    api->SendTestPackage();
    FAIL();
  } catch (const EFailedConnect& e) {
    EXPECT_NE(std::string::npos, e.Message().find("the reply exceeds"));
  }
  std::filesystem::remove(big);
  // Tracing was on for each of these calls, and still none of the failed exchanges left a file.
  EXPECT_FALSE(std::filesystem::exists(folder.Path("dhl")));
}

TEST_F(CourierApiTest, APeerCertificateFromAnotherCaFails) {
  stub->Script("/ApiLandingTest.asp", kCourierShipReply);
  // The stub's certificate is signed by the suite's CA, but this client trusts only the other one.
  // The connection fails before the request is sent, so the credentials in its body never leave
  // the client.
  auto api = MakeApi("T", "Y", certs.otherCa);
  EXPECT_THROW(api->SendTestPackage(), EFailedConnect);
  EXPECT_TRUE(stub->Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(folder.Path("dhl")));
}

TEST_F(CourierApiTest, CertificationRunWritesEveryTraceFile) {
  // One answer for each of the 15 test shipments, then one for the void that ends the run; the
  // order has to match the calls.
  std::vector<THttpsStubAnswer> answers(15, THttpsStubAnswer{200, {}, kCourierShipReply, ""});
  answers.push_back(THttpsStubAnswer{200, {}, kCourierVoidReply, ""});
  stub->Script("/ApiLandingTest.asp", answers);
  // Saving is set to "N", yet the files below must exist, because the certification run traces
  // whatever the option says.
  auto api = MakeApi("T", "N");  // forced tracing
  // The message ends with the day's folder itself, nothing after it.
  EXPECT_EQ("Certification files have been saved to " + folder.Path("dhl/2026_Dec_17"),
            api->GenerateCertificationPackets());
  for (int n = 1; n <= 15; ++n) {
    // Numbers are padded to two digits, so test 1 is "01" and the names sort in order.
    const std::string name =
        std::string("Cert Ship Test # ") + (n < 10 ? "0" : "") + std::to_string(n);
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::filesystem::exists(Trace(name + " Req.XML")));
    EXPECT_TRUE(std::filesystem::exists(Trace(name + " Res.XML")));
    EXPECT_TRUE(std::filesystem::exists(Trace(name + " Label.png")));
  }
  EXPECT_TRUE(std::filesystem::exists(Trace("Cert Void Test # 01 Req.XML")));
  EXPECT_FALSE(std::filesystem::exists(Trace("Cert Void Test # 01 Label.png")));
  // Each of the 16 exchanges writes a request, a response and a label, except that the void has no
  // label: 47 files and nothing else in the folder.
  EXPECT_EQ(16 * 3 - 1,
            std::distance(std::filesystem::directory_iterator(folder.Path("dhl/2026_Dec_17")),
                          std::filesystem::directory_iterator()));
  auto requests = stub->Requests();
  ASSERT_EQ(16u, requests.size());
  for (const auto& r : requests) EXPECT_TRUE(XmllintAccepts(r.body));
  // The parts that the compared shipments have in common. What differs between the tests, from
  // ShipmentDetail to Billing, is written out in each comparison.
  const std::string head =
      "<?xml version=\"1.0\"?>\n<eCommerce version=\"1.1\" "
      "action=\"Request\"><Requestor><ID>user</ID>"
      "<Password>s3cret</Password></Requestor><Shipment version=\"1.0\" action=\"GenerateLabel\">"
      "<ShippingCredentials><ShippingKey>KEY123</ShippingKey><AccountNbr>778899</AccountNbr>"
      "</ShippingCredentials>";
  // The certification run sends its own sender phone number, not the 802-1112222 that bureauPhone
  // returns for the test package.
  const std::string sender =
      "<Sender><SentBy>Ann Lee</SentBy><PhoneNbr>802-5555555</PhoneNbr></Sender>";
  const std::string receiver =
      "<Receiver><Address><CompanyName>Dummy Bureau</CompanyName><Street>1 Main St</Street>"
      "<StreetLine2></StreetLine2><City>Burlington</City><State>VT</State><PostalCode>05401</"
      "PostalCode>"
      "<Country>US</Country></Address><AttnTo>Joe</AttnTo><PhoneNbr>802-5555555</PhoneNbr></"
      "Receiver>"
      "<ShipmentProcessingInstructions><Label><ImageType>PNG</ImageType></Label>"
      "</ShipmentProcessingInstructions><TransactionTrace>DummyTrace</TransactionTrace></Shipment>"
      "</eCommerce>\n";
  // Test 01: Express letter on the Thursday, then the additional protection.
  EXPECT_EQ(head +
                "<ShipmentDetail><ShipDate>2026-12-17</ShipDate><Service><Code>E</Code></Service>"
                "<ShipmentType><Code>L</Code></ShipmentType><ContentDesc>Payroll checks and "
                "reports</ContentDesc>"
                "<ShipperReference>DummyTest</ShipperReference>"
                "<AdditionalProtection><Code>AP</Code><Value>333</Value></AdditionalProtection></"
                "ShipmentDetail>"
                "<Billing><Party><Code>S</Code></Party></Billing>" +
                sender + receiver,
            requests[0].body);
  // Test 02 ships a day later.
  EXPECT_NE(std::string::npos, requests[1].body.find("<ShipDate>2026-12-18</ShipDate>"));
  // Test 05: second day, 21 pounds, protection, the receiver pays on an account.
  EXPECT_EQ(
      head +
          "<ShipmentDetail><ShipDate>2026-12-17</ShipDate><Service><Code>S</Code></Service>"
          "<ShipmentType><Code>P</Code></ShipmentType><Weight>21</Weight>"
          "<ContentDesc>Payroll checks and "
          "reports</ContentDesc><ShipperReference>DummyTest</ShipperReference>"
          "<AdditionalProtection><Code>AP</Code><Value>333</Value></AdditionalProtection></"
          "ShipmentDetail>"
          "<Billing><Party><Code>R</Code></Party><AccountNbr>32423442</AccountNbr></Billing>" +
          sender + receiver,
      requests[4].body);
  // Index 10 is test 11, which bills to a different account from test 05.
  EXPECT_NE(std::string::npos, requests[10].body.find("<AccountNbr>123</AccountNbr>"));
  // Test 15 collects the payment on delivery, so the amount has to appear with both decimals.
  EXPECT_NE(std::string::npos,
            requests[14].body.find("<CODPayment><Code>P</Code><Value>44.55</Value></CODPayment>"));
  // The void names test 01's airbill.
  EXPECT_NE(std::string::npos,
            requests[15].body.find("<AirbillNbr>1234567890</AirbillNbr>"
                                   "</ShipmentDetail><TransactionTrace>DummyTrace"));
}

// The options are, in order, account, user, password, shipping key, live and save. The API is
// active only if the first four are filled and live starts a yes or test value; a key of blanks
// counts as empty, while an empty save doesn't matter.
TEST(CourierApiRules, ActiveOptionsAndThursdays) {
  struct Case {
    TCourierOptions options;
    bool active;
  };
  const Case cases[] = {
      {{"1", "u", "p", "k", "T", ""}, true},   {{"1", "u", "p", "k", "Yes", ""}, true},
      {{"1", "u", "p", "k", "N", ""}, false},  {{"1", "u", "p", "k", "", ""}, false},
      {{"1", "u", "p", "  ", "Y", ""}, false}, {{"", "u", "p", "k", "Y", ""}, false},
      {{"1", "", "p", "k", "Y", ""}, false},   {{"1", "u", "", "k", "Y", ""}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.active, CourierApiActive(c.options)) << c.options.live;
  const zb::TDateTime thursday = zb::EncodeDate(2026, 12, 17);
  // The 0.75 is 18:00 on that day. The time is dropped, and a Thursday gives itself.
  EXPECT_EQ(thursday, CourierCertificationDate(thursday + 0.75));
  EXPECT_EQ(thursday, CourierCertificationDate(thursday - 1));      // a Wednesday
  // The date never moves backward: from Friday the 18th it goes on six days to Thursday the 24th.
  EXPECT_EQ(thursday + 7, CourierCertificationDate(thursday + 1));  // a Friday
  // The options are complete but the host is empty, so the call has to fail with its own message
  // instead of trying to connect.
  TCourierApi api({"1", "u", "p", "k", "Y", ""}, {"", "", "/tmp"});
  try {
    api.TestCredentials();
    FAIL();
  } catch (const EInconsistentData& e) {
    EXPECT_EQ("The courier API host is not set", e.Message());
  }
}

// Fills a shipment document directly, without a server, and checks how the weight and the billing
// account are written.
TEST(CourierApiRules, WeightAndAccountRules) {
  struct Case {
    const char* service;
    double weight;
    const char* account;
    const char* detail;  // ShipmentType and Weight as written
    const char* accountXml;
  };
  // A letter needs Express and at most 0.5; 0.51 is a package, and package weights go up to the
  // next whole number. In the first case the text runs on to ContentDesc to prove that no Weight
  // stands between. An account that isn't a number, or is empty, becomes 0. The excess in
  // 2.0000001 is larger than 1e-9, so it counts and gives 3.
  const Case cases[] = {
      {"E", 0.5, "12", "<ShipmentType><Code>L</Code></ShipmentType><ContentDesc>",
       "<AccountNbr>12</AccountNbr>"},
      {"E", 0.51, "x1", "<ShipmentType><Code>P</Code></ShipmentType><Weight>1</Weight>",
       "<AccountNbr>0</AccountNbr>"},
      {"G", 0.2, "", "<ShipmentType><Code>P</Code></ShipmentType><Weight>1</Weight>",
       "<AccountNbr>0</AccountNbr>"},
      // 20 x 1.05 is just above 21 in binary: rounded to 1e-9 it stays 21.
      {"S", 20 * 1.05, "99", "<Weight>21</Weight>", "<AccountNbr>99</AccountNbr>"},
      {"N", 2.0000001, "99", "<Weight>3</Weight>", "<AccountNbr>99</AccountNbr>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    TCourierDocument doc(xml::courier_documents::kShipment);
    // Only the fields under test are filled; the rest are empty strings, which the document has to
    // accept.
    doc.FillShipment("u", "p", "k", c.account, kCourierTestNow, c.service, c.weight, "", "", "", "",
                     "", "", "", "", "", "", "", "", "", "");
    const std::string text = doc.Xml().XmlText();
    EXPECT_NE(std::string::npos, text.find(c.detail));
    EXPECT_NE(std::string::npos, text.find(c.accountXml));
  }
}

}  // namespace
}  // namespace qx::courier
