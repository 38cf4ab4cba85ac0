// A released mail box's ASCII results e-mailed through the real e-mail module to Debian's
// aiosmtpd on loopback: the attachments arrive byte for byte; auto-released boxes mail
// them too, and only what the server took is counted; employees' direct e-mails go once
// across a failed release, its retry and a re-release; a server that drops at QUIT after
// taking a message does not fail the release.
#include <gtest/gtest.h>

#include "classlib/base/exception.h"
#include "classlib/test_files.h"
#include "integrations/email/emailer_module.h"
#include "mailroom/delivery/vmr_file_outputs.h"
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
  // The bench method with the aiosmtpd peer as its SMTP server and a sender address, and
  // one printer; its number.
  int32_t DefineSmtpMethod() {
    const int32_t method = DefineMethod("TVmrBenchRealMethod", "TVmrUspsService");
    for (const char* tag : {"1#SMTP_SERVER", "1#FROM_ADDRESS"})
      Option("SB_DELIVERY_SERVICE_OPT",
             {{"SB_DELIVERY_SERVICE_NBR", Variant(1)}, {"SB_DELIVERY_METHOD_NBR", Variant(method)}},
             tag, Variant::Null(),
             Variant(AnsiString(tag[2] == 'S' ? "127.0.0.1" : "bureau@example.com")));
    realMailer->SetSmtpHost("127.0.0.1");
    vmrRemote->Printers = {BenchPrinter("A", "UP")};
    return method;
  }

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
  const int32_t method = DefineSmtpMethod();
  const int32_t media = DefineMedia("TVmrSeparatedPaperMediaType");
  // A second server that wants a login the method does not have.
  zb::testfiles::TempFolder lockedFolder("qx-vmr-smtp-locked");
  TAiosmtpdPeer locked(lockedFolder.Dir(), {"mailer", "s3cret pw", false, "", ""});

  struct Case {
    const char* what;
    uint8_t flags;
    bool saveAscii;
    bool refusingServer;
    bool mailed;  // a message arrived and the box was released
    int counted;  // VMR_PACKAGED_EMAILED_COUNTER of the box; -1: no row (rolled back)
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
    if (c.refusingServer) {
      EXPECT_EQ(
          error.rfind("Email server: 127.0.0.1 returned this error on attempt to deliver\r", 0), 0u)
          << error;
    }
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
    const std::string counter =
        "OPTION_TAG = 'VMR_PACKAGED_EMAILED_COUNTER' and SB_MAIL_BOX_NBR = " + std::to_string(box);
    EXPECT_EQ(server.Count(0, "SB_MAIL_BOX_OPTION", counter), c.counted < 0 ? 0 : 1);
    if (c.counted >= 0) {
      EXPECT_EQ(server.Count(0, "SB_MAIL_BOX_OPTION",
                             counter + " and OPTION_INTEGER_VALUE = " + std::to_string(c.counted)),
                1);
    }
  }
}

// Direct e-mail (flag 4) of two employees, Bob's content in a child box, Ann's in the top
// box; the walk delivers the child first, so Bob is mailed first. The server drops the
// connection at the second message's data: the release fails and rolls back, but Bob's
// message was taken, so his flag stays; the retry mails Ann only, and a revert and
// re-release mails nobody.
class VmrDirectEmailOnce : public VmrEmailDelivery {
 protected:
  void Arrange() {
    world->ServiceBureau();
    world->Client();
    const int32_t company = world->Company();
    const auto employee = [&](const char* number, const char* address) {
      return world
          ->PersonWithEmployees({company}, number,
                                {{"WEB_PASSWORD", Variant(AnsiString("pw"))},
                                 {"E_MAIL_ADDRESS", Variant(AnsiString(address))}})
          .employees[0];
    };
    const int32_t ann = employee("71", "ann@example.com");
    const int32_t bob = employee("72", "bob@example.com");
    const int32_t method = DefineSmtpMethod();
    const int32_t media = DefineMedia("TVmrSeparatedPaperMediaType");
    top = Box(method, media);
    child = Box(method, media, {{"UP_LEVEL_MAIL_BOX_NBR", Variant(top)}});
    Content stub;
    stub.eeNbr = ann;
    stub.bytes = "ann's stub";
    annContent = AddContent(top, stub);
    stub.eeNbr = bob;
    stub.bytes = "bob's stub";
    bobContent = AddContent(child, stub);
    InstallVmrDirectEmailSender();
  }
  std::string Release() {
    try {
      ReleaseVmrMailBoxTree(top, 2 | 4);
    } catch (const zb::Exception& e) {
      return e.Message();
    }
    return "";
  }
  // The flag rows of a content, as the box numbers they name.
  std::vector<int32_t> Flags(int32_t content) {
    std::vector<int32_t> boxes;
    for (int32_t box : {top, child})
      for (int64_t n = server.Count(
               0, "SB_MAIL_BOX_OPTION",
               "OPTION_TAG = 'VMR_DIRECT_EMAILED_FLAG' and SB_MAIL_BOX_CONTENT_NBR = " +
                   std::to_string(content) + " and SB_MAIL_BOX_NBR = " + std::to_string(box));
           n > 0; --n)
        boxes.push_back(box);
    return boxes;
  }
  std::string Recipient(int n) {
    const std::vector<std::string> summary = peer->Summary(n);
    return summary.size() < 2 ? "<none>" : summary[1];
  }
  bool Released() {
    const Variant v = server.Value(0, "SB_MAIL_BOX", top, "RELEASED_TIME");
    return !v.IsNull() && !v.IsEmpty();
  }

  zb::testfiles::TempFolder dropFolder{"qx-vmr-smtp-drop"};
  int32_t top = 0, child = 0, annContent = 0, bobContent = 0;
};

TEST_F(VmrDirectEmailOnce, APartialFailureThenRetryMailsEachEmployeeOnce) {
  TAiosmtpdOptions dropping;
  dropping.dropAt = "DATA";
  dropping.dropNth = 2;
  peer = std::make_unique<TAiosmtpdPeer>(dropFolder.Dir(), dropping);
  realMailer->SetSmtpPort(peer->Port());
  Arrange();

  EXPECT_EQ(Release(),
            "Email server: 127.0.0.1 returned this error on attempt to deliver\rConnection close "
            "gracefully!");
  EXPECT_FALSE(Released());
  EXPECT_EQ(Recipient(1), "rcpt\tbob@example.com");
  EXPECT_EQ(Recipient(2), "<none>");
  EXPECT_EQ(Flags(bobContent), std::vector<int32_t>{child})
      << "the taken message outlives the rollback";
  EXPECT_TRUE(Flags(annContent).empty());

  EXPECT_EQ(Release(), "");
  EXPECT_TRUE(Released());
  EXPECT_EQ(Recipient(2), "rcpt\tann@example.com");
  EXPECT_EQ(Recipient(3), "<none>");
  EXPECT_EQ(Flags(annContent), std::vector<int32_t>{top});
  EXPECT_EQ(Flags(bobContent), std::vector<int32_t>{child});

  RevertVmrMailBoxTree(top);
  EXPECT_EQ(Release(), "");
  EXPECT_EQ(Recipient(3), "<none>") << "a re-release mails nobody again";
  EXPECT_EQ(Flags(annContent), std::vector<int32_t>{top});
  EXPECT_EQ(Flags(bobContent), std::vector<int32_t>{child});
}

TEST_F(VmrDirectEmailOnce, AServerThatDropsAtQuitAfterTakingTheMessagesFailsNothing) {
  TAiosmtpdOptions dropping;
  dropping.dropAt = "QUIT";
  peer = std::make_unique<TAiosmtpdPeer>(dropFolder.Dir(), dropping);
  realMailer->SetSmtpPort(peer->Port());
  Arrange();
  EXPECT_EQ(Release(), "");
  EXPECT_TRUE(Released());
  EXPECT_EQ(Recipient(1), "rcpt\tbob@example.com");
  EXPECT_EQ(Recipient(2), "rcpt\tann@example.com");
  EXPECT_EQ(Recipient(3), "<none>");
  EXPECT_EQ(Flags(annContent), std::vector<int32_t>{top});
  EXPECT_EQ(Flags(bobContent), std::vector<int32_t>{child});
}

}  // namespace
}  // namespace qx::test
