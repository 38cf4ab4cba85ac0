// A released mail box's ASCII results e-mailed through the real e-mail module to Debian's
// aiosmtpd on loopback: the attachments arrive byte for byte; auto-released boxes mail
// them too, and only what the server took is counted.
#include <gtest/gtest.h>

#include "classlib/base/exception.h"
#include "classlib/test_files.h"
#include "integrations/email/emailer_module.h"
#include "mailroom/delivery/vmr_tree_release.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/framework/framework_fixture.h"
#include "support/integrations/smtp_aiosmtpd_peer.h"
#include "support/mailroom/bench_classes.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

const bool kVmrEmailDeliveryEnv = InstallFrameworkEnvironment();

using zb::Variant;

std::string VmrPeerHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class VmrEmailDelivery : public MailroomOnFakeDB {
 protected:
  void SetUp() override {
    peer = std::make_unique<TAiosmtpdPeer>(folder.Dir(), TAiosmtpdOptions{});
    realMailer = zb::Construct<TqxEMailerObject>();
    MailroomOnFakeDB::SetUp();
    RegisterVmrClass(TVmrBenchRealMethod::StaticClass());
  }
  void TearDown() override {
    MailroomOnFakeDB::TearDown();
    realMailer = nullptr;
    peer.reset();
  }
  Ref<IqxEMailer> ContextMailerForTest() override { return Ref<IqxEMailer>(realMailer.get()); }

  zb::testfiles::TempFolder folder{"qx-vmr-smtp"};
  std::unique_ptr<TAiosmtpdPeer> peer;
  Ref<TqxEMailerObject> realMailer;
};

TEST_F(VmrEmailDelivery, AsciiResultsArriveAsRwaAttachments) {
  world->ServiceBureau();
  world->Client();
  const int32_t method = DefineMethod("TVmrBenchRealMethod", "TVmrUspsService");
  const int32_t media = DefineMedia("TVmrSeparatedPaperMediaType");
  const int32_t box = Box(method, media);
  std::string binary;
  for (int i = 0; i < 600; ++i) binary += char(i * 13 % 256);
  Content ascii;
  ascii.jobDescr = "Quarter";
  ascii.repDescr = "Export";
  ascii.reportType = 3;
  ascii.bytes = binary;
  AddContent(box, ascii);
  Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(box)}}, "PD1#EMAIL", Variant::Null(),
         Variant(AnsiString("client@example.com")));
  // The medium's passwords protect the copy; the fake engine marks it so.
  Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(box)}}, "PM1#VIEW_PASSWORD",
         Variant::Null(), Variant(AnsiString("v")));
  realMailer->SetSmtpHost("127.0.0.1");
  vmrRemote->Printers = {BenchPrinter("A", "UP")};
  // The method's SMTP_SERVER is the host the mail goes to; the port is the module's.
  Option("SB_DELIVERY_SERVICE_OPT",
         {{"SB_DELIVERY_SERVICE_NBR", Variant(1)}, {"SB_DELIVERY_METHOD_NBR", Variant(method)}},
         "1#SMTP_SERVER", Variant::Null(), Variant(AnsiString("127.0.0.1")));
  Option("SB_DELIVERY_SERVICE_OPT",
         {{"SB_DELIVERY_SERVICE_NBR", Variant(1)}, {"SB_DELIVERY_METHOD_NBR", Variant(method)}},
         "1#FROM_ADDRESS", Variant::Null(), Variant(AnsiString("bureau@example.com")));
  realMailer->SetSmtpPort(peer->Port());
  ReleaseVmrMailBoxTree(box, 2);

  const std::vector<std::string> summary = peer->Summary(1);
  ASSERT_FALSE(summary.empty()) << "no message arrived";
  ASSERT_GE(summary.size(), 3u);
  EXPECT_EQ(summary[0], "mail_from\tbureau@example.com");
  EXPECT_EQ(summary[1], "rcpt\tclient@example.com");
  EXPECT_EQ(summary.back(), "part\tapplication/octet-stream\tExport.rwa\t" +
                                VmrPeerHex("PROTECTED(v,v:" + binary + ")"));
}

// An auto-release (flags 10 and 14, both holding 8) of a box whose ASCII results are not
// saved and that has an address mails them; the packaged counter counts what the server
// took, and nothing when the server refused or the files were saved instead.
TEST_F(VmrEmailDelivery, AutoReleasedAsciiResultsAreMailedAndCountedOnlyWhenSent) {
  world->ServiceBureau();
  world->Client();
  const int32_t method = DefineMethod("TVmrBenchRealMethod", "TVmrUspsService");
  const int32_t media = DefineMedia("TVmrSeparatedPaperMediaType");
  for (const char* tag : {"1#SMTP_SERVER", "1#FROM_ADDRESS"})
    Option("SB_DELIVERY_SERVICE_OPT",
           {{"SB_DELIVERY_SERVICE_NBR", Variant(1)}, {"SB_DELIVERY_METHOD_NBR", Variant(method)}},
           tag, Variant::Null(),
           Variant(AnsiString(tag[2] == 'S' ? "127.0.0.1" : "bureau@example.com")));
  realMailer->SetSmtpHost("127.0.0.1");
  vmrRemote->Printers = {BenchPrinter("A", "UP")};
  // A second server that wants a login the method does not have.
  zb::testfiles::TempFolder lockedFolder("qx-vmr-smtp-locked");
  TAiosmtpdPeer locked(lockedFolder.Dir(), {"mailer", "s3cret pw", false, "", ""});

  struct Case {
    const char* what;
    uint8_t flags;
    bool saveAscii;
    bool refusingServer;
    bool mailed;    // a message arrived and the box was released
    int counted;    // VMR_PACKAGED_EMAILED_COUNTER of the box; -1: no row (rolled back)
  } cases[] = {
      {"flags 10", 10, false, false, true, 1},
      {"flags 14", 14, false, false, true, 1},
      {"flags 10, files saved instead", 10, true, false, false, 0},
      {"flags 10, the server refuses", 10, false, true, false, -1},
  };
  int arrived = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t box = Box(method, media);
    Content ascii;
    ascii.jobDescr = "Quarter";
    ascii.repDescr = "Export";
    ascii.reportType = 3;
    ascii.bytes = "export bytes";
    AddContent(box, ascii);
    Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(box)}}, "PD1#EMAIL", Variant::Null(),
           Variant(AnsiString("client@example.com")));
    if (c.saveAscii)
      Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(box)}}, "PD1#SAVE_ASCII",
             Variant(1), Variant::Null());
    realMailer->SetSmtpPort(c.refusingServer ? locked.Port() : peer->Port());
    std::string error;
    try {
      ReleaseVmrMailBoxTree(box, c.flags);
    } catch (const zb::Exception& e) {
      error = e.Message();
    }
    EXPECT_EQ(error.empty(), !c.refusingServer) << error;
    if (c.refusingServer)
      EXPECT_EQ(error.rfind("Email server: 127.0.0.1 returned this error on attempt to deliver\r", 0),
                0u)
          << error;
    if (c.mailed) {
      ++arrived;
      const std::vector<std::string> summary = peer->Summary(arrived);
      ASSERT_FALSE(summary.empty()) << "no message arrived";
      EXPECT_EQ(summary[1], "rcpt\tclient@example.com");
      EXPECT_EQ(summary.back(), "part\tapplication/octet-stream\tExport.rwa\t" +
                                    VmrPeerHex("PROTECTED(,:export bytes)"));
    }
    EXPECT_TRUE(peer->Summary(arrived + 1).empty()) << "nothing more was sent";
    EXPECT_TRUE(locked.Summary(1).empty());
    const Variant released = server.Value(0, "SB_MAIL_BOX", box, "RELEASED_TIME");
    EXPECT_EQ(!released.IsNull() && !released.IsEmpty(), !c.refusingServer);
    const std::string counter = "OPTION_TAG = 'VMR_PACKAGED_EMAILED_COUNTER' and SB_MAIL_BOX_NBR = " +
                                std::to_string(box);
    EXPECT_EQ(server.Count(0, "SB_MAIL_BOX_OPTION", counter), c.counted < 0 ? 0 : 1);
    if (c.counted >= 0)
      EXPECT_EQ(server.Count(0, "SB_MAIL_BOX_OPTION",
                             counter + " and OPTION_INTEGER_VALUE = " + std::to_string(c.counted)),
                1);
  }
}

}  // namespace
}  // namespace qx::test
