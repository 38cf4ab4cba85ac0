// The node layer and the courier documents' tables: creation of missing nodes, the
// single-text-node rule, the value kinds (numbers with "." whatever the C++ locale),
// collections and hosted lists, and the answers' kinds per document.
#include <gtest/gtest.h>

#include <functional>
#include <locale>

#include "classlib/base/exception.h"
#include "mailroom/xml/courier_documents.h"
#include "mailroom/xml/xml_values.h"

namespace qx::xml {
namespace {

// Envelope of a new request document, bound as the shipment request's document class.
struct XmlEnvelopeForTest {
  // Members are initialised in the order they're declared, so doc has to stay above root, which is
  // a reference to a node obtained from it. Nodes taken from root mustn't be used after the
  // envelope is gone.
  TXmlDocument doc;
  TXmlNode& root = doc.Bind("eCommerce", courier_documents::kShipment);
  // Gives the root element alone. The XML declaration appears only when the text of the document
  // itself is asked for.
  std::string Xml() const { return root.XmlText(); }
};

// A numeric facet whose decimal point is "," and whose thousands separator is ".".
struct XmlCommaNumpunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // Groups of three digits: a stream using this facet would print 1234567.25 in full as
  // 1.234.567,25, so code that formats through the global locale shows up at once.
  std::string do_grouping() const override { return "\3"; }
};

class XmlCommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // The new locale owns the facet and deletes it with the last locale that uses it, so there's
    // no delete here. The call returns the previous global locale, which TearDown puts back
    // because the setting holds for the whole process.
    saved_ = std::locale::global(std::locale(std::locale::classic(), new XmlCommaNumpunct));
  }
  void TearDown() override { std::locale::global(saved_); }
  std::locale saved_;
};

// Each case acts on a fresh envelope and is then compared with the entire root element. The
// expected text therefore also records the side effects of reads, such as elements created on the
// way.
TEST(XmlNodeTest, EdgeCasesOfTheBinding) {
  struct Case {
    const char* what;
    std::function<void(TXmlNode&)> act;
    const char* xml;  // the root element afterwards
  };
  const Case cases[] = {
      {"a read creates Requestor and ID empty",
       [](TXmlNode& r) { EXPECT_EQ("", r.Get("Requestor").GetText("ID")); },
       "<eCommerce><Requestor><ID></ID></Requestor></eCommerce>"},
      {"an absent integer is added empty and fails",
       [](TXmlNode& r) {
         TXmlNode& cred = r.Get("Shipment").Get("ShippingCredentials");
         // The missing element is created first, with empty text, and only then is that text
         // converted. The failed read thus leaves an empty AccountNbr behind.
         EXPECT_THROW(cred.GetInteger("AccountNbr"), zb::EConvertError);
       },
       "<eCommerce><Shipment><ShippingCredentials><AccountNbr></AccountNbr></ShippingCredentials>"
       "</Shipment></eCommerce>"},
      {"doubles: 0.5, 1E-5 and 12",
       [](TXmlNode& r) {
         TXmlNode& dim = r.Get("Shipment").Get("ShipmentDetail").Get("Dimensions");
         dim.SetDouble("Length", 0.5);
         // Values below 0.0001 are written with an exponent, and the exponent isn't padded, so the
         // result is 1E-5 and not 1E-05. The whole number 12 gets no decimal point.
         dim.SetDouble("Width", 0.00001);
         dim.SetDouble("Height", 12);
       },
       "<eCommerce><Shipment><ShipmentDetail><Dimensions><Length>0.5</Length><Width>1E-5</Width>"
       "<Height>12</Height></Dimensions></ShipmentDetail></Shipment></eCommerce>"},
      {"currency: 12.5 and 100",
       [](TXmlNode& r) {
         TXmlNode& bill = r.Get("Shipment").Get("Billing");
         // Currency is passed as an integer count of ten-thousandths: 125000 / 10000 is 12.5, and
         // 1000000 below is 100. Trailing zeros are dropped when it's written.
         bill.Get("CODPayment").SetCurrency("Value", 125000);
         r.Get("Shipment")
             .Get("ShipmentDetail")
             .Get("AdditionalProtection")
             .SetCurrency("Value", 1000000);
       },
       "<eCommerce><Shipment><Billing><CODPayment><Value>12.5</Value></CODPayment></Billing>"
       "<ShipmentDetail><AdditionalProtection><Value>100</Value></AdditionalProtection></"
       "ShipmentDetail>"
       "</Shipment></eCommerce>"},
      {"empty text and empty attribute stay present",
       [](TXmlNode& r) {
         // The same setter writes an attribute here and a child element for ID; the row in the
         // bound table decides which. An empty string is stored as a value and doesn't remove the
         // node.
         r.SetText("version", "");
         r.Get("Requestor").SetText("ID", "");
       },
       "<eCommerce version=\"\"><Requestor><ID></ID></Requestor></eCommerce>"},
      {"ID, Password, Password again: first order, second value",
       [](TXmlNode& r) {
         TXmlNode& req = r.Get("Requestor");
         req.SetText("ID", "u");
         req.SetText("Password", "p1");
         // Replaces the text of the existing element. Neither a second Password nor a change of
         // order may result.
         req.SetText("Password", "p2");
       },
       "<eCommerce><Requestor><ID>u</ID><Password>p2</Password></Requestor></eCommerce>"},
      {"text set on an element with children fails and changes nothing",
       [](TXmlNode& r) {
         r.Get("Requestor").SetText("ID", "u");
         // ChildNode gives the plain node, whose own text is meant here. Requestor already holds
         // the element ID, so it has no single text to read or to replace, and both calls must
         // fail without touching ID.
         EXPECT_THROW(r.ChildNode("Requestor").SetText("x"), zb::Exception);
         EXPECT_THROW(r.ChildNode("Requestor").Text(), zb::Exception);
       },
       "<eCommerce><Requestor><ID>u</ID></Requestor></eCommerce>"},
      {"the TransactionTrace getter leaves an empty element, set through its text",
       [](TXmlNode& r) {
         TXmlNode& s = r.Get("Shipment");
         s.Get("TransactionTrace");
         // Fetching a node creates it without any text, so it's written in the short form. A text
         // read of a missing element adds an empty text as well, which is why other cases expect
         // an open and a close tag.
         EXPECT_EQ("<TransactionTrace/>", s.ChildNode("TransactionTrace").XmlText());
         s.Get("TransactionTrace").SetAnsiText("T1");
       },
       "<eCommerce><Shipment><TransactionTrace>T1</TransactionTrace></Shipment></eCommerce>"},
      {"the two AccountNbr elements are independent",
       [](TXmlNode& r) {
         TXmlNode& s = r.Get("Shipment");
         // Elements are added in the order in which they're first touched, so Billing stands
         // before ShippingCredentials in the expected text. The value in one doesn't answer a read
         // of the other.
         s.Get("Billing").SetInteger("AccountNbr", -7);
         EXPECT_THROW(s.Get("ShippingCredentials").GetInteger("AccountNbr"), zb::EConvertError);
       },
       "<eCommerce><Shipment><Billing><AccountNbr>-7</AccountNbr></Billing>"
       "<ShippingCredentials><AccountNbr></AccountNbr></ShippingCredentials></Shipment></"
       "eCommerce>"},
      {"a fresh Weight read fails after the elements before it",
       [](TXmlNode& r) {
         TXmlNode& d = r.Get("Shipment").Get("ShipmentDetail");
         d.SetText("ContentDesc", "c");
         EXPECT_THROW(d.GetDouble("Weight"), zb::EConvertError);
       },
       "<eCommerce><Shipment><ShipmentDetail><ContentDesc>c</ContentDesc><Weight></Weight>"
       "</ShipmentDetail></Shipment></eCommerce>"},
      {"8-bit text is Windows-1252, escaped as XML",
       [](TXmlNode& r) {
         // Byte E9 is é and becomes C3 A9 in UTF-8. Byte 80 is the euro sign in Windows-1252 and
         // becomes E2 82 AC; in Latin-1 it would be a control character, so this byte tells the
         // two code pages apart. The getter must give back the original bytes.
         r.Get("Requestor").SetText("ID", "Caf\xE9 <&> \x80");
         EXPECT_EQ("Caf\xE9 <&> \x80", r.Get("Requestor").GetText("ID"));
       },
       "<eCommerce><Requestor><ID>Caf\xC3\xA9 &lt;&amp;&gt; "
       "\xE2\x82\xAC</ID></Requestor></eCommerce>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmlEnvelopeForTest env;
    c.act(env.root);
    EXPECT_EQ(c.xml, env.Xml());
  }
}

TEST(XmlNodeTest, KindsAndCastsFollowTheTables) {
  XmlEnvelopeForTest env;
  TXmlNode& s = env.root.Get("Shipment");
  EXPECT_THROW(s.GetInteger("ShippingCredentials"), zb::EIntfCastError);  // not an integer row
  // A name that the table doesn't list fails with the same cast error as a row of the wrong kind.
  EXPECT_THROW(s.GetText("NoSuchRow"), zb::EIntfCastError);
  // A child no registration matches is generic: its typed getters fail.
  EXPECT_THROW(env.root.ChildNode("Other").GetText("x"), zb::EIntfCastError);
  EXPECT_THROW(env.root.ChildNode("Other").As(ship_request::kShipment), zb::EIntfCastError);
  // Answers have no setters.
  auto answer = TXmlDocument::Parse("<eCommerce/>");
  TXmlNode& fault = answer->Bind("eCommerce", ecommerce_fault::kECommerce);
  EXPECT_THROW(fault.SetText("version", "1"), zb::EPropReadOnly);
  // Without auto-creation a missing node is an error.
  env.doc.autoCreate = false;
  try {
    env.root.ChildNode("Missing");
    FAIL();
  } catch (const zb::Exception& e) {
    EXPECT_STREQ("Node \"Missing\" not found", e.what());
  }
}

// The declaration names no encoding, which in XML means UTF-8 by default, so the 8-bit E9 has to
// go out as C3 A9.
TEST(XmlNodeTest, ADocumentGoesOutAsUtf8WithTheDeclaration) {
  XmlEnvelopeForTest env;
  env.root.SetText("version", "1.1");
  env.root.Get("Requestor").SetText("ID", "\xE9");
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n<eCommerce version=\"1.1\"><Requestor><ID>\xC3\xA9</ID></Requestor>"
      "</eCommerce>\n",
      env.doc.XmlText());
}

// The text is stored through the plain node and read through the typed getter. Malformed input can
// reach the conversion that way, which a typed setter wouldn't allow.
TEST_F(XmlCommaLocale, ValueKindsReadAndWriteWithAPointWhateverTheLocale) {
  struct Case {
    const char* text;
    TXmlKind kind;
    double number;  // expected value (doubles, currency as an amount, integers)
    int error;      // 0 none, 1 conversion, 2 overflow
  };
  // A comma is accepted as the decimal separator, but not together with a point. Currency is
  // rounded to ten-thousandths: 1.00005 is 10000.5 of them and goes to the even 10000, while
  // 1.00015 is 10001.5 and goes to 10002. Overflow is told apart from bad text: 2147483648 is one
  // past the 32-bit maximum, and 9999999999999999 times 10000 doesn't fit in 64 bits.
  const Case cases[] = {
      {"0.5", TXmlKind::Double, 0.5, 0},
      {"1E-5", TXmlKind::Double, 0.00001, 0},
      {" 12 ", TXmlKind::Double, 12, 0},
      {"0,25", TXmlKind::Double, 0.25, 0},  // the fallback separator
      {"1.000,5", TXmlKind::Double, 0, 1},
      {"", TXmlKind::Double, 0, 1},
      {"abc", TXmlKind::Double, 0, 1},
      {"1e999", TXmlKind::Double, 0, 2},
      {"12.5", TXmlKind::Currency, 12.5, 0},
      {"-0.0001", TXmlKind::Currency, -0.0001, 0},
      {"3,75", TXmlKind::Currency, 3.75, 0},
      {"1.00005", TXmlKind::Currency, 1.0000, 0},  // half to even
      {"1.00015", TXmlKind::Currency, 1.0002, 0},
      {"", TXmlKind::Currency, 0, 1},
      {"1.2.3", TXmlKind::Currency, 0, 1},
      {"9999999999999999", TXmlKind::Currency, 0, 2},
      {"42", TXmlKind::Integer, 42, 0},
      {"-2147483648", TXmlKind::Integer, -2147483648.0, 0},
      {"+7", TXmlKind::Integer, 7, 0},
      {"2147483648", TXmlKind::Integer, 0, 2},
      {"", TXmlKind::Integer, 0, 1},
      {"1.5", TXmlKind::Integer, 0, 1},
      {"A1", TXmlKind::Integer, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " kind " + std::to_string(int(c.kind)));
    XmlEnvelopeForTest env;
    TXmlNode& detail = env.root.Get("Shipment").Get("ShipmentDetail");
    // Holds the read back until the expectation runs it, so that an exception is thrown inside
    // EXPECT_THROW. The lambdas capture by reference and are called only within this pass, while
    // env still exists.
    std::function<double()> read;
    if (c.kind == TXmlKind::Double) {
      detail.Get("Dimensions").ChildNode("Length").SetText(c.text);
      read = [&] { return detail.Get("Dimensions").GetDouble("Length"); };
    } else if (c.kind == TXmlKind::Currency) {
      detail.Get("AdditionalProtection").ChildNode("Value").SetText(c.text);
      read = [&] {
        // Turns ten-thousandths back into an amount, so that -1 compares equal to -0.0001 in the
        // table.
        return double(detail.Get("AdditionalProtection").GetCurrency("Value")) / 10000;
      };
    } else {
      env.root.Get("Shipment").Get("Billing").ChildNode("AccountNbr").SetText(c.text);
      read = [&] {
        return double(env.root.Get("Shipment").Get("Billing").GetInteger("AccountNbr"));
      };
    }
    if (c.error == 1)
      EXPECT_THROW(read(), zb::EConvertError);
    else if (c.error == 2)
      EXPECT_THROW(read(), zb::EOverflow);
    else
      EXPECT_DOUBLE_EQ(c.number, read());
  }
  // Writes: "." and no grouping.
  const std::pair<double, const char*> doubles[] = {{1234567.25, "1234567.25"},
                                                    {-0.0001, "-0.0001"},
                                                    {0.00009, "9E-5"},
                                                    {1e15, "1E15"},
                                                    {999999999999999, "999999999999999"},
                                                    {1.0 / 3, "0.333333333333333"},
                                                    {123456789012345678.0, "1.23456789012346E17"}};
  // At most 15 significant digits are written. 999999999999999 has exactly 15 and stays plain,
  // 1e15 would need 16 and changes to the exponent form, and 123456789012345678 is rounded to
  // 1.23456789012346E17.
  for (const auto& [value, text] : doubles) EXPECT_EQ(text, XmlFloatText(value)) << value;
  // The zero right after the point has to survive: -12345670505 ten-thousandths are -1234567.0505.
  // A whole amount such as 250000 is written as 25, without a point.
  EXPECT_EQ("-1234567.0505", XmlCurrencyText(-12345670505));
  EXPECT_EQ("25", XmlCurrencyText(250000));
}

TEST(XmlNodeTest, RepliesAreParsedWithoutEntitiesOrExternalFiles) {
  EXPECT_THROW(TXmlDocument::Parse("<eCommerce><a></eCommerce>"), zb::EConvertError);
  EXPECT_THROW(TXmlDocument::Parse(""), zb::EConvertError);
  // A document type declaration (entities, external subsets) is refused outright.
  for (const char* text :
       {"<!DOCTYPE eCommerce [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
        "<eCommerce><Requestor><ID>&x;</ID></Requestor></eCommerce>",
        "<!DOCTYPE eCommerce [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
        "<eCommerce version=\"&b;\"/>",
        "<!DOCTYPE eCommerce SYSTEM \"http://127.0.0.1:9/x.dtd\"><eCommerce/>"}) {
    try {
      TXmlDocument::Parse(text);
      ADD_FAILURE() << text;
    } catch (const zb::EConvertError& e) {
      // The exact message matters, since a text could also fail for another reason, such as an
      // undeclared entity. It shows that the declaration itself was what stopped the parse.
      EXPECT_STREQ("XML parse error: a document type declaration is not accepted", e.what());
    }
  }
  // An entity reference without a declaration is not well-formed.
  EXPECT_THROW(TXmlDocument::Parse("<eCommerce>&x;</eCommerce>"), zb::EConvertError);
  // Another root element is wrapped by the generic node: the typed view fails.
  auto other = TXmlDocument::Parse("<html/>");
  EXPECT_THROW(other->Bind("eCommerce", ecommerce_fault::kECommerce).Get("Faults"),
               zb::EIntfCastError);
}

TEST(XmlNodeTest, FaultDocument) {
  auto doc = TXmlDocument::Parse(
      "<eCommerce version=\"1.1\" action=\"Response\">\n"
      "  <Faults>\n"
      "    <Fault><Code>AB1</Code><Desc>short</Desc></Fault>\n"
      "    <Note>not an item</Note>\n"
      "    <Fault><Source>S</Source><Description>Bad login</Description></Fault>\n"
      "  </Faults>\n"
      "</eCommerce>");
  TXmlNode& root = doc->Bind("eCommerce", ecommerce_fault::kECommerce);
  EXPECT_EQ("Response", root.GetText("action"));
  // A missing attribute reads as empty text and isn't an error.
  EXPECT_EQ("", root.GetText("timestamp"));
  // Only Fault elements count as items. Note and the white space between the elements are passed
  // over, so the second Fault has index 1.
  TXmlItems& faults = root.Get("Faults").Items();
  ASSERT_EQ(2, faults.Count());
  EXPECT_EQ("AB1", faults.Item(0).GetText("Code"));
  EXPECT_EQ("", faults.Item(0).GetText("Description"));  // "Desc" is not "Description"
  EXPECT_EQ("Bad login", faults.Item(1).GetText("Description"));
  EXPECT_THROW(faults.Item(2), zb::Exception);

  auto none = TXmlDocument::Parse("<eCommerce/>");
  // Here Faults itself is missing: fetching it creates an empty node, whose item count is 0.
  EXPECT_EQ(0, none->Bind("eCommerce", ecommerce_fault::kECommerce).Get("Faults").Items().Count());
}

TEST(XmlNodeTest, CollectionsAddInsertAndDelete) {
  auto doc = TXmlDocument::Parse(
      "<eCommerce><Faults><X/><Fault><Code>1</Code></Fault></Faults></eCommerce>");
  TXmlNode& faults = doc->Bind("eCommerce", ecommerce_fault::kECommerce).Get("Faults");
  TXmlItems& items = faults.Items();
  items.Add().ChildNode("Code").SetText("3");
  // Index 0 puts the new Fault ahead of <X/> as well, not merely ahead of the first Fault, as the
  // text compared further down shows. The items now read 0, 1, 3.
  items.Insert(0).ChildNode("Code").SetText("0");
  ASSERT_EQ(3, items.Count());
  EXPECT_EQ("0", items.Item(0).GetText("Code"));
  EXPECT_EQ("1", items.Item(1).GetText("Code"));
  EXPECT_EQ("3", items.Item(2).GetText("Code"));
  items.Delete(1);
  // After Delete(1) has taken out code 1, the item at index 1 is code 3. Remove takes the node
  // instead of an index and returns the index it had.
  EXPECT_EQ(1, items.Remove(items.Item(1)));
  EXPECT_EQ("<Faults><Fault><Code>0</Code></Fault><X/></Faults>", faults.XmlText());
  // Clears the items only; <X/> isn't one and stays.
  items.Clear();
  EXPECT_EQ(0, items.Count());
  EXPECT_EQ("<Faults><X/></Faults>", faults.XmlText());
}

TEST(XmlNodeTest, ShipmentResponseKinds) {
  auto doc = TXmlDocument::Parse(
      "<eCommerce><Shipment action=\"GenerateLabel\">"
      "<Result><Code>OK7</Code><Desc>fine</Desc></Result>"
      "<ShippingCredentials><AccountNbr>123</AccountNbr></ShippingCredentials>"
      "<ShipmentDetail><AirbillNbr>2345</AirbillNbr><RateEstimate>"
      "<TotalChargeEstimate>12.34</TotalChargeEstimate><Charges>"
      "<Charge><Type><Code>A</Code></Type><Value>1.5x</Value></Charge><Other/>"
      "<Charge><Type><Code>B</Code></Type></Charge>"
      "<Charge><Type><Code>C</Code></Type></Charge></Charges></RateEstimate></ShipmentDetail>"
      "<Faults><Fault><Code>XY</Code></Fault></Faults>"
      "</Shipment></eCommerce>");
  TXmlNode& s = doc->Bind("eCommerce", courier_documents::kShipmentResponse).Get("Shipment");
  EXPECT_EQ("OK7", s.Get("Result").GetText("Code"));
  EXPECT_EQ("XY", s.Get("Faults").Items().Item(0).GetText("Code"));
  EXPECT_EQ(123, s.Get("ShippingCredentials").GetInteger("AccountNbr"));
  TXmlNode& detail = s.Get("ShipmentDetail");
  EXPECT_EQ("2345", detail.GetText("AirbillNbr"));
  // The text 12.34 comes back as 123400 ten-thousandths.
  EXPECT_EQ(123400, detail.Get("RateEstimate").GetCurrency("TotalChargeEstimate"));
  TXmlItems& charges = detail.Get("RateEstimate").Get("Charges").Items();
  // The <Other/> element between the charges isn't counted and doesn't shift the indexes, so B is
  // item 1.
  ASSERT_EQ(3, charges.Count());
  EXPECT_EQ("A", charges.Item(0).Get("Type").GetText("Code"));
  EXPECT_EQ("1.5x", charges.Item(0).GetText("Value"));  // text, not a number
  EXPECT_EQ("B", charges.Item(1).Get("Type").GetText("Code"));
  EXPECT_EQ("C", charges.Item(2).Get("Type").GetText("Code"));

  // Faults and no ShipmentDetail: texts read empty, the airbill number fails.
  auto faulty =
      TXmlDocument::Parse("<eCommerce><Shipment><Faults><Fault/></Faults></Shipment></eCommerce>");
  TXmlNode& fs = faulty->Bind("eCommerce", courier_documents::kShipmentResponse).Get("Shipment");
  EXPECT_EQ(1, fs.Get("Faults").Items().Count());
  EXPECT_EQ("", fs.Get("Result").GetText("Code"));
  EXPECT_EQ("", fs.Get("ShipmentDetail").GetText("RouteCode"));
  // AirbillNbr is returned as text but must hold a value. An empty one raises a conversion error,
  // where RouteCode above just reads as empty, so a faulty answer can't yield a blank airbill
  // number.
  EXPECT_THROW(fs.Get("ShipmentDetail").GetText("AirbillNbr"), zb::EConvertError);
}

TEST(XmlNodeTest, VoidResponseListAndIntegerCodes) {
  const char* three =
      "<eCommerce><Shipment><Faults/><ShipmentDetail><AirbillNbr>1</AirbillNbr></ShipmentDetail>"
      "<Result><Code>0</Code></Result><ShipmentDetail><AirbillNbr>2</AirbillNbr></ShipmentDetail>"
      "<TransactionTrace>t</TransactionTrace>"
      "<ShipmentDetail><AirbillNbr>3</AirbillNbr></ShipmentDetail></Shipment></eCommerce>";
  auto doc = TXmlDocument::Parse(three);
  TXmlNode& s = doc->Bind("eCommerce", courier_documents::kVoidResponse).Get("Shipment");
  // Collects the ShipmentDetail elements that lie directly under Shipment, in document order,
  // although other elements stand between them.
  TXmlItems& list = s.GetList("ShipmentDetail");
  // A second call must return the same list object, so a reference that a caller already holds
  // stays the current one.
  EXPECT_EQ(&list, &s.GetList("ShipmentDetail"));
  ASSERT_EQ(3, list.Count());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::to_string(i + 1), list.Item(i).GetText("AirbillNbr"));
  // In this document the result code is an integer, while the shipment response reads its own as
  // text. That's why AB fails further down, although OK7 is fine there.
  EXPECT_EQ(0, s.Get("Result").GetInteger("Code"));

  auto none = TXmlDocument::Parse(
      "<eCommerce><Shipment><Result><Code>AB</Code></Result>"
      "<Faults><Fault><Code>X1</Code><Desc>d</Desc><Source>s</Source></Fault></Faults></Shipment></"
      "eCommerce>");
  TXmlNode& ns = none->Bind("eCommerce", courier_documents::kVoidResponse).Get("Shipment");
  // Get creates what it doesn't find, but GetList mustn't, so the text is kept for comparison
  // before the list is asked for.
  const std::string before = ns.XmlText();
  EXPECT_EQ(0, ns.GetList("ShipmentDetail").Count());
  EXPECT_EQ(before, ns.XmlText());  // reading the list creates nothing
  EXPECT_THROW(ns.Get("Result").GetInteger("Code"), zb::EConvertError);
  TXmlNode& fault = ns.Get("Faults").Items().Item(0);
  EXPECT_THROW(fault.GetInteger("Code"), zb::EConvertError);
  EXPECT_EQ("d", fault.GetText("Desc"));
  EXPECT_EQ("s", fault.GetText("Source"));
  // ShippingCredentials is missing, so it's created empty on the way. Its AccountNbr is text that
  // must have a value, and the read fails as it does for an airbill number.
  EXPECT_THROW(ns.Get("ShippingCredentials").GetText("AccountNbr"),
               zb::EConvertError);  // value text
}

TEST(XmlNodeTest, VoidRequestAirbillAndTrace) {
  XmlEnvelopeForTest env;
  TXmlDocument doc;
  TXmlNode& s = doc.Bind("eCommerce", courier_documents::kVoid).Get("Shipment");
  // Writing an empty number is allowed and leaves the element in place; only reading it back
  // fails.
  s.Get("ShipmentDetail").SetText("AirbillNbr", "");
  EXPECT_THROW(s.Get("ShipmentDetail").GetText("AirbillNbr"), zb::EConvertError);
  // In the void request TransactionTrace is a plain text row of Shipment, set by name. The
  // shipment request has it as a node of its own, whose text is set after fetching it.
  s.SetText("TransactionTrace", "a");
  s.SetText("TransactionTrace", "b");
  EXPECT_EQ(
      "<Shipment><ShipmentDetail><AirbillNbr></AirbillNbr></ShipmentDetail>"
      "<TransactionTrace>b</TransactionTrace></Shipment>",
      s.XmlText());
}

TEST(XmlNodeTest, LabelImageDecoding) {
  // "QUJD" is ABC; "RA==" is D.
  auto doc = TXmlDocument::Parse(
      "<eCommerce><Shipment><Label><Image>QUJD\nRA==\n</Image></Label></Shipment>"
      "<Shipment2/></eCommerce>");
  TXmlNode& label =
      doc->Bind("eCommerce", courier_documents::kShipmentResponse).Get("Shipment").Get("Label");
  // The decoder has to skip the line breaks and handle the padding: QUJD gives three bytes and
  // RA== gives one, four in all.
  zb::Ref<zb::IQxDualStream> image = ship_response::ReadLabelImage(label);
  EXPECT_EQ(4, image->Size());
  // The stream is handed over positioned at its end, so a caller that wants to read from it has to
  // rewind first.
  EXPECT_EQ(4, image->Position());
  EXPECT_EQ("ABCD", std::string(reinterpret_cast<const char*>(image->Memory()), 4));
  // The first stream is still held here, so the second can't reuse its address and the comparison
  // is meaningful.
  EXPECT_NE(image.get(), ship_response::ReadLabelImage(label).get());  // a new stream each time

  auto empty =
      TXmlDocument::Parse("<eCommerce><Shipment><Label><Image/></Label></Shipment></eCommerce>");
  TXmlNode& s = empty->Bind("eCommerce", courier_documents::kShipmentResponse).Get("Shipment");
  EXPECT_EQ(0, ship_response::ReadLabelImage(s.Get("Label"))->Size());
  auto absent = TXmlDocument::Parse("<eCommerce/>");
  // Shipment and Label are both missing and are created by the getters. The result must still be a
  // stream of size 0 and not a null reference.
  TXmlNode& a = absent->Bind("eCommerce", courier_documents::kShipmentResponse).Get("Shipment");
  zb::Ref<zb::IQxDualStream> none = ship_response::ReadLabelImage(a.Get("Label"));
  ASSERT_TRUE(none);
  EXPECT_EQ(0, none->Size());
}

}  // namespace
}  // namespace qx::xml
