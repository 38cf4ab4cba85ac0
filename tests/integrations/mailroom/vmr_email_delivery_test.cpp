// A released mail box's ASCII results e-mailed through the real e-mail module to Debian's
// aiosmtpd on loopback: the attachments arrive byte for byte.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qx::test
