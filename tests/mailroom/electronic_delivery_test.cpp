// Electronic delivery over the bench: trees released through the FTP method to Debian's
// pyftpdlib on loopback, through the e-mail method to the capturing e-mailer, and the
// direct method's refusal; the medium's passwords and its disc path without a window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "classlib/base/exception.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/date_utils.h"
#include "mailroom/delivery/vmr_file_outputs.h"
#include "mailroom/delivery/vmr_tree_release.h"
#include "mailroom/electronic/vmr_electronic.h"
#include "mailroom/engine/vmr_tree_routines.h"
#include "mailroom/ftp/zb_ftp.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/bench_classes.h"
#include "support/mailroom/ftp_pyftpdlib_peer.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

// Releases mail box trees through the electronic delivery methods and checks the files, mails and
// time stamps that result. The fixture builds a bureau, a client and one electronic medium; its
// helpers then add a method with bureau options, boxes with owner options and contents with known
// bytes. ReleaseMailBoxTree does the work, and the results are read back from an FTP server's
// folder, the capturing e-mailer, the recorded print jobs and the box rows. Protected and merged
// bytes come back as readable text such as PROTECTED(v,p:...), which shows the passwords used and
// the order of merging. A failed release must leave the four stamps of its box null.
const bool kElectronicDeliveryEnv = InstallFrameworkEnvironment();

using zb::Variant;

// Days in the whole part and time of day in the fraction: 1 July 2024, 06:05:04.321.
const double kElectronicNow = zb::EncodeDate(2024, 7, 1) + zb::EncodeTime(6, 5, 4, 321);
// One minute as a fraction of a day, 60 of 86400 seconds, to cover the time that passes between
// setting the server's clock and stamping a box.
const double kElectronicSlack = 60.0 / 86400;

// A file that can't be opened gives "<missing>", so a failed comparison tells an absent file from
// an empty one. Binary mode keeps the bytes unchanged.
std::string ElectronicFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ElectronicDelivery : public MailroomOnFakeDB {
 protected:
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    RegisterVmrElectronicClasses();
    InstallVmrTreeRoutines();
    server.SetNow(kElectronicNow);
    world->ServiceBureau();
    world->Client();
    // One medium row serves the boxes of a test; they differ by method and options.
    media = DefineMedia("TVmrEMedia");
  }
  // Both hooks live outside the fixture and are cleared here. The FTP hook in particular would go
  // on directing clients to the port of a server that has already ended.
  void TearDown() override {
    SetVmrTreeRoutines({}, {});
    SetVmrFtpClientSetup({});
    MailroomOnFakeDB::TearDown();
  }

  // A method of the class under the electronic service, with its bureau options.
  int32_t Method(const char* cls, const std::vector<std::pair<const char*, const char*>>& bureau) {
    const int32_t method = DefineMethod(cls, "TVmrEDeliveryService");
    // The options need the bureau's service number, but only the method number is known. The path
    // goes from the bureau method to the system method, and from there to the system service.
    const Variant sysMethod =
        server.Value(0, "SB_DELIVERY_METHOD", method, "SY_DELIVERY_METHOD_NBR");
    const Variant sysService =
        server.Value(0, "SY_DELIVERY_METHOD", sysMethod.AsInteger(), "SY_DELIVERY_SERVICE_NBR");
    // Counts up from 1 to the first bureau service that points at that system service. The loop
    // has no upper bound and relies on DefineMethod having provided such a row.
    int32_t service = 1;
    while (server.Value(0, "SB_DELIVERY_SERVICE", service, "SY_DELIVERY_SERVICE_NBR").AsInteger() !=
           sysService.AsInteger())
      ++service;
    // The rows carry both the service and the method number, so two methods under one service keep
    // separate values, such as a right and a wrong password.
    for (const auto& [field, value] : bureau)
      Option("SB_DELIVERY_SERVICE_OPT",
             {{"SB_DELIVERY_SERVICE_NBR", Variant(service)},
              {"SB_DELIVERY_METHOD_NBR", Variant(method)}},
             AnsiString("1#") + field, Variant::Null(), Variant(AnsiString(value)));
    return method;
  }
  // A box of the method and the electronic medium with owner options ("PD1#PATH", ...).
  int32_t EBox(int32_t method, const std::vector<std::pair<const char*, Variant>>& owner,
               int32_t parent = 0) {
    // A parent of 0 makes a top box; any other value is written as the box's link to its parent.
    const int32_t box = parent ? Box(method, media, {{"UP_LEVEL_MAIL_BOX_NBR", Variant(parent)}})
                               : Box(method, media);
    for (const auto& [tag, value] : owner) {
      // An option row has one slot for numbers and one for text, and the unused slot is null.
      // SAVE_ASCII with 1 goes into the first, a path such as "outbox" into the second.
      const bool text = value.VarType() == zb::varString;
      Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(box)}}, tag,
             text ? Variant::Null() : value, text ? value : Variant::Null());
    }
    return box;
  }
  // In these tests type 1 is a report that can be merged, while type 3 is an ASCII result that
  // stays a file of its own.
  int32_t Content3(int32_t box, const char* job, const char* report, int32_t type,
                   const std::string& bytes) {
    Content c;
    c.jobDescr = job;
    c.repDescr = report;
    c.reportType = type;
    c.bytes = bytes;
    return AddContent(box, c);
  }
  // RELEASED, PRINTED, SCANNED, SHIPPED: 0 null, 1 near the server's time.
  std::vector<int> Stamps(int32_t box) {
    std::vector<int> out;
    for (const char* c : {"RELEASED_TIME", "PRINTED_TIME", "SCANNED_TIME", "SHIPPED_TIME"}) {
      const Variant v = server.Value(0, "SB_MAIL_BOX", box, c);
      const double t = v.IsNull() || v.IsEmpty() ? 0 : v.AsDouble();
      // Reduces each time to a code so that four stamps compare as one vector. A set time further
      // than the slack from the server's clock gives 9, which no test expects, so a wrong time
      // isn't taken for a right one.
      out.push_back(t == 0 ? 0 : std::abs(t - kElectronicNow) < kElectronicSlack ? 1 : 9);
    }
    return out;
  }
  // Turns the outcome into text: the exception's message, or "<no error>" if the action returned.
  // Exceptions not derived from zb::Exception pass through and fail the test.
  std::string Message(const std::function<void()>& action) {
    try {
      action();
    } catch (const zb::Exception& e) {
      return e.Message();
    }
    return "<no error>";
  }

  int32_t media = 0;
};

TEST(ElectronicNames, UploadNamesAndFolderNames) {
  // The two descriptions are cleaned and joined by an underscore, then ".rwa" is added. Spaces,
  // dashes, slashes and backslashes become underscores, while dots and brackets stay, so "W-2/W-3"
  // turns into "W_2_W_3". Two empty descriptions leave just the joining underscore.
  struct Case {
    const char* job;
    const char* report;
    const char* name;
  } cases[] = {
      {"Q1 Payroll", "Checks", "Q1_Payroll_Checks.rwa"},
      // Path delimiters of either kind stay inside the one name.
      {"W-2/W-3", "..\\up", "W_2_W_3_.._up.rwa"},
      {"Run (2)", "a.b", "Run_(2)_a.b.rwa"},
      {"", "", "_.rwa"},
  };
  for (const Case& c : cases) {
    TrwReportResult result;
    result.VmrJobDescr = c.job;
    result.ReportName = c.report;
    EXPECT_EQ(VmrFtpUploadName(result), c.name) << c.job;
  }
  // Within one box a name already taken is numbered from 2, past the names taken so far.
  struct Box {
    std::vector<std::pair<const char*, const char*>> results;  // job, report
    std::vector<AnsiString> names;
  } boxes[] = {
      {{{"Q1 Payroll", "Register"}, {"Q1 Payroll", "Register"}, {"Q1_Payroll", "Register"}},
       {"Q1_Payroll_Register.rwa", "Q1_Payroll_Register(2).rwa", "Q1_Payroll_Register(3).rwa"}},
      {{{"Q1 Payroll", "Register(2)"}, {"Q1 Payroll", "Register"}, {"Q1 Payroll", "Register"}},
       {"Q1_Payroll_Register(2).rwa", "Q1_Payroll_Register.rwa", "Q1_Payroll_Register(3).rwa"}},
      {{{"A", "B"}, {"A", "C"}}, {"A_B.rwa", "A_C.rwa"}},
  };
  // Names are compared after cleaning, so "Q1 Payroll" and "Q1_Payroll" collide and the third
  // entry of the first row becomes (3). In the second row "Register(2)" is already taken by a real
  // description, so the repeated "Register" skips 2 and gets 3.
  for (const Box& box : boxes) {
    TrwReportResults results;
    for (const auto& [job, report] : box.results) {
      TrwReportResult* result = results.Add();
      result->VmrJobDescr = job;
      result->ReportName = report;
    }
    EXPECT_EQ(VmrFtpUploadNames(results), box.names) << box.names[0];
  }
  // Month, day, year, hours, minutes, seconds, milliseconds.
  EXPECT_EQ(VmrFtpFolderName(zb::EncodeDate(2024, 7, 1) + zb::EncodeTime(6, 5, 4, 321)),
            "07_01_2024__06_05_04__321");
  // Fields have fixed widths: 7 milliseconds are written as 007.
  EXPECT_EQ(VmrFtpFolderName(zb::EncodeDate(2025, 12, 31) + zb::EncodeTime(23, 59, 59, 7)),
            "12_31_2025__23_59_59__007");
}

TEST_F(ElectronicDelivery, FtpUploadsEachBoxIntoANewFolderOfTheServerTime) {
  zb::testfiles::TempFolder root("qx-ftp-delivery");
  // The target directory has to exist beforehand. The delivery adds its own folder inside it but
  // doesn't create the directory itself, as the "nowhere" case below shows.
  std::filesystem::create_directory(root.Path("outbox"));
  TFtpPyftpdlibPeer peer(root.Dir(), {});
  // The port isn't among the method's options, so the hook sets it on the client. It is captured
  // by value, which keeps the hook independent of the peer object.
  SetVmrFtpClientSetup([port = peer.Port()](TZbFTP& ftp) {
    ftp.Port = port;
    ftp.Timeout = 10000;
  });
  // Definitions are read once per process run: both methods first.
  const int32_t method =
      Method("TVmrFtpDeliveryMethod",
             {{"FTP_SERVER", "127.0.0.1"}, {"USER_NAME", "payroll"}, {"PASSWORD", "s3cret-word"}});
  const int32_t refused =
      Method("TVmrFtpDeliveryMethod",
             {{"FTP_SERVER", "127.0.0.1"}, {"USER_NAME", "payroll"}, {"PASSWORD", "wrong"}});
  // Only the view password is set: it protects for printing too.
  const int32_t box = EBox(method, {{"PD1#PATH", Variant(AnsiString("outbox"))},
                                    {"PM1#VIEW_PASSWORD", Variant(AnsiString("v1"))}});
  Content3(box, "Q1 Payroll", "Checks", 1, "checks");
  Content3(box, "Q1 Payroll", "Wages.csv", 3, "wages");
  // Two companies' registers of the same description: each arrives with its own data.
  Content3(box, "Q1 Payroll", "Register", 1, "first company");
  Content3(box, "Q1 Payroll", "Register", 1, "second company");

  ReleaseMailBoxTree(box, 2);

  // The exact name depends on the clock, so the directory is listed and must hold one entry: four
  // contents share one folder.
  std::vector<std::filesystem::path> folders;
  for (const auto& e : std::filesystem::directory_iterator(root.Path("outbox")))
    folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  const std::string folder = folders[0].filename().string();
  // The server's clock runs on from 06:05:04.321, so the last digit of the minute, the seconds and
  // the milliseconds are left open.
  EXPECT_TRUE(std::regex_match(folder, std::regex(R"(07_01_2024__06_0\d_\d\d__\d\d\d)"))) << folder;
  // The two words before the colon are the view and the print password; both are v1 because the
  // print password was left unset.
  EXPECT_EQ(ElectronicFileBytes(folders[0] / "Q1_Payroll_Checks.rwa"), "PROTECTED(v1,v1:checks)");
  EXPECT_EQ(ElectronicFileBytes(folders[0] / "Q1_Payroll_Wages.csv.rwa"), "PROTECTED(v1,v1:wages)");
  EXPECT_EQ(ElectronicFileBytes(folders[0] / "Q1_Payroll_Register.rwa"),
            "PROTECTED(v1,v1:first company)");
  EXPECT_EQ(ElectronicFileBytes(folders[0] / "Q1_Payroll_Register(2).rwa"),
            "PROTECTED(v1,v1:second company)");
  // Counts the entries, so a stray fifth file would be noticed as well.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders[0]),
                          std::filesystem::directory_iterator()),
            4);
  EXPECT_EQ(Stamps(box), (std::vector<int>{1, 1, 1, 1}));
  // Compared exactly, without the slack: the scan time must be the very value of the print time.
  EXPECT_EQ(server.Value(0, "SB_MAIL_BOX", box, "SCANNED_TIME").AsDouble(),
            server.Value(0, "SB_MAIL_BOX", box, "PRINTED_TIME").AsDouble());

  // A refused login ends the delivery and the tree is left as it was.
  const int32_t other = EBox(refused, {{"PD1#PATH", Variant(AnsiString("outbox"))}});
  Content3(other, "J", "R", 1, "r");
  const std::string message = Message([&] { ReleaseMailBoxTree(other, 2); });
  // A wrong password is reported with the same words as an unreachable host.
  EXPECT_EQ(message, "Host \"127.0.0.1\" is not available");
  EXPECT_EQ(Stamps(other), (std::vector<int>{0, 0, 0, 0}));
  // A missing remote folder: its own message.
  const int32_t lost = EBox(method, {{"PD1#PATH", Variant(AnsiString("nowhere"))}});
  Content3(lost, "J", "R", 1, "r");
  EXPECT_EQ(Message([&] { ReleaseMailBoxTree(lost, 2); }), "Cannot set current directory nowhere");
}

TEST_F(ElectronicDelivery, EmailGathersMergedSetsAndSendsOrSavesThemAtTheFinish) {
  zb::testfiles::TempFolder out("qx-edelivery-ascii");
  // Each row sets the address, the save option and the release flags, then says how many mails and
  // whether files are expected. A box and its child are released, so a mailed row gives 2. An
  // address of blanks counts as none, and flag 8 without 2 neither mails nor saves.
  struct Case {
    const char* what;
    const char* address;
    int saveAscii;
    int32_t flags;
    size_t mails;
    bool saved;
  } cases[] = {
      {"mailed", "client@x.test", 0, 2, 2, false},
      {"mailed and saved", "client@x.test", 1, 2, 2, true},
      {"saved only", "", 1, 2, 0, true},
      {"gathered and dropped", "   ", 0, 2, 0, false},
      {"no flag 2: nothing at the end", "client@x.test", 1, 8, 0, false},
  };
  const int32_t method = Method("TVmrEmailDeliveryMethod", {{"SMTP_SERVER", "smtp.x.test"},
                                                            {"FROM_ADDRESS", "bureau@x.test"}});
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every run gets its own prefix, "run1-", "run2-" and so on, so files left by an earlier case
    // can't satisfy a later one.
    const std::string target = out.Path("run" + std::to_string(++n) + "-");
    const std::vector<std::pair<const char*, Variant>> owner = {
        {"PD1#EMAIL_ADDRESS", Variant(AnsiString(c.address))},
        {"PD1#SAVE_ASCII", Variant(c.saveAscii)},
        {"PM1#VIEW_PASSWORD", Variant(AnsiString("v"))},
        {"PM1#PRINT_PASSWORD", Variant(AnsiString("p"))}};
    const int32_t top = EBox(method, owner);
    // The child has the same options as its parent, yet its contents must go out in a mail of its
    // own.
    const int32_t child = EBox(method, owner, top);
    for (const auto& [box, prefix] : {std::pair{top, "top"}, std::pair{child, "child"}}) {
      Content3(box, "Job", (std::string(prefix) + " checks").c_str(), 1, std::string(prefix) + "C");
      for (const char* name : {"first", "second"}) {
        const int32_t content = Content3(box, "Job", (std::string(prefix) + " " + name).c_str(), 3,
                                         std::string(prefix) + name);
        // The content number ties the file name to a single content; an option row with the box
        // alone would not tell "first" from "second".
        Option("SB_MAIL_BOX_OPTION",
               {{"SB_MAIL_BOX_NBR", Variant(box)}, {"SB_MAIL_BOX_CONTENT_NBR", Variant(content)}},
               "VMR_ASCII_FILE_NAME", Variant::Null(),
               Variant(AnsiString(target + prefix + "-" + name + ".csv")));
      }
    }
    // The capturing e-mailer keeps the mails of earlier cases, so only those past this count
    // belong to the current one.
    const size_t before = mailer->Messages().size();
    ReleaseMailBoxTree(top, c.flags);
    const std::vector<TFakeEMailer::Sent> sent = mailer->Messages();
    ASSERT_EQ(sent.size() - before, c.mails);
    if (c.mails > 0) {
      // One mail per box, the first box walked (the child) first; each: its ASCII files in
      // box order, then the merged document; all under the medium's passwords.
      std::vector<std::string> attached;
      for (size_t m = before; m < sent.size(); ++m) {
        const TFakeEMailer::Sent& mail = sent[m];
        EXPECT_EQ(mail.To, "client@x.test");
        EXPECT_EQ(mail.From, "bureau@x.test");
        EXPECT_EQ(mail.Host, "smtp.x.test");
        ASSERT_EQ(mail.Attachments.size(), 3u);
        const AnsiString& merged = mail.Attachments[2].first;
        // Only the part after the last slash is compared, as the folder in front of it is not
        // fixed. Without a slash, npos + 1 wraps to 0 and the whole name is taken.
        EXPECT_EQ(merged.substr(merged.rfind('/') + 1), "Payroll_reports.rwa");
        for (const auto& [file, bytes] : mail.Attachments) attached.push_back(bytes);
      }
      // Passwords are v for viewing and p for printing. Only the type 1 report appears inside
      // MERGED; the two ASCII results of the box stand before it, in the order they were added.
      EXPECT_EQ(attached, (std::vector<std::string>{
                              "PROTECTED(v,p:childfirst)", "PROTECTED(v,p:childsecond)",
                              "PROTECTED(v,p:MERGED(childC))", "PROTECTED(v,p:topfirst)",
                              "PROTECTED(v,p:topsecond)", "PROTECTED(v,p:MERGED(topC))"}));
    }
    // The option asks for a .csv name, but the file is looked for as .txt: "run2-top-first.csv" is
    // saved as "run2-top-first.txt".
    for (const char* file : {"top-first.txt", "child-second.txt"})
      EXPECT_EQ(std::filesystem::exists(target + file), c.saved) << file;
    if (c.saved) {
      // The saved copy holds the plain bytes, while the mailed copy of the same content is
      // protected.
      EXPECT_EQ(ElectronicFileBytes(target + "top-first.txt"), "topfirst");
    }
    // Only bit 2 matters: 2 & 2 is nonzero and the stamps are expected, 8 & 2 is 0 and they stay
    // null. Whether anything was mailed makes no difference.
    const std::vector<int> stamps =
        c.flags & 2 ? std::vector<int>{1, 1, 1, 1} : std::vector<int>{0, 0, 0, 0};
    EXPECT_EQ(Stamps(top), stamps);
    EXPECT_EQ(Stamps(child), stamps);
  }
}

TEST_F(ElectronicDelivery, ASendFailureStillFreesTheGatheredSetsAndRollsBack) {
  const int32_t method = Method("TVmrEmailDeliveryMethod", {{"SMTP_SERVER", "smtp.x.test"}});
  const int32_t box = EBox(method, {{"PD1#EMAIL_ADDRESS", Variant(AnsiString("client@x.test"))}});
  Content3(box, "Job", "Checks", 1, "c");
  // The e-mailer is told to fail before the release, so the error comes up at the finish, when the
  // gathered sets are sent.
  mailer->FailWith("mailbox full");
  const std::string message = Message([&] { ReleaseMailBoxTree(box, 2); });
  // Only the opening of the message is checked, with the server's name filled in.
  EXPECT_NE(message.find("Email server: smtp.x.test returned this error on attempt to deliver"),
            std::string::npos)
      << message;
  // No stamp may survive a mail that wasn't sent.
  EXPECT_EQ(Stamps(box), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(ElectronicDelivery, DirectMethodRefusesContentOfNoEmployee) {
  const int32_t method = Method("TVmrDirectEmailDeliveryMethod", {});
  const int32_t box = EBox(method, {});
  // The content is added without any employee, which is what this method refuses.
  Content3(box, "Job", "Checks", 1, "c");
  try {
    ReleaseMailBoxTree(box, 2);
    FAIL() << "no refusal";
  } catch (const EInvalidParameters& e) {
    EXPECT_EQ(e.Message(),
              "Some of content can not be delivered by this delivery method,\rbecause for this "
              "content can not be found required settings.\rPlease, use other delivery method.");
    // The help context is part of the refusal and is compared along with the text.
    EXPECT_EQ(e.HelpContext(), 1000016);
  }
  EXPECT_EQ(Stamps(box), (std::vector<int>{0, 0, 0, 0}));
  // An empty box is shipped without reaching the method.
  const int32_t empty = EBox(method, {});
  ReleaseMailBoxTree(empty, 2);
  EXPECT_EQ(Stamps(empty), (std::vector<int>{1, 1, 1, 1}));
}

// With a physical method the electronic medium adds no paper: of its two contents the ASCII one is
// mailed and the report is left out of both the mail and the print job.
TEST_F(ElectronicDelivery, APhysicalDeliveryCarriesTheMediumAsOneJobAndMailsItsAsciiFiles) {
  // SetUp registers the electronic classes; this physical method is needed here alone.
  RegisterVmrClass(TVmrBenchRealMethod::StaticClass());
  // The engine is scripted to produce the pickup sheet, whose name "Pickup" is then looked for in
  // the print job.
  rwEngine->Script(0, "S", {{"Pickup", "sheet", ""}});
  vmrRemote->Printers = {BenchPrinter("A", "UP")};
  const int32_t method = DefineMethod("TVmrBenchRealMethod", "TVmrUspsService");
  const int32_t box = EBox(method, {{"PD1#EMAIL", Variant(AnsiString("client@x.test"))},
                                    {"PM1#PRINT_PASSWORD", Variant(AnsiString("p2"))}});
  Content3(box, "Job", "Checks", 1, "checks");
  Content3(box, "Job", "Export", 3, "export");
  ReleaseMailBoxTree(box, 2);
  // The box's job holds no paper of its own: the pickup sheet only.
  ASSERT_EQ(vmrRemote->PrintJobs.size(), 1u);
  const Ref<TrwReportResults>& job = vmrRemote->PrintJobs[0];
  std::vector<AnsiString> printed;
  for (int32_t i = 0; i < job->Count(); ++i) printed.push_back(job->GetItem(i)->ReportName);
  EXPECT_EQ(printed, (std::vector<AnsiString>{"Pickup"}));
  const std::vector<TFakeEMailer::Sent> sent = mailer->Messages();
  // One mail with one attachment, the type 3 "Export". Only the print password was set, and it
  // fills both places, p2,p2.
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].Attachments.size(), 1u);
  EXPECT_EQ(sent[0].Attachments[0].second, "PROTECTED(p2,p2:export)");
  // Released and printed, but not scanned or shipped: those two stamps stay null after this
  // release, unlike after the electronic deliveries above.
  EXPECT_EQ(Stamps(box), (std::vector<int>{1, 1, 0, 0}));
}

TEST_F(ElectronicDelivery, ModelClassesAddresseesAndTheDiscWithoutAWindow) {
  std::vector<AnsiString> offered;
  TVmrEDeliveryService service;
  // The classes are compared in the order in which the service offers them.
  for (const zb::RttiClass* cls : service.GetDeliveryMethodClasses())
    offered.push_back(cls->Name());
  EXPECT_EQ(offered, (std::vector<AnsiString>{"TVmrEmailDeliveryMethod", "TVmrFtpDeliveryMethod",
                                              "TVmrDirectEmailDeliveryMethod"}));

  struct Case {
    const char* cls;
    std::vector<std::pair<const char*, Variant>> owner;
    const char* addressee;
  } cases[] = {
      {"TVmrEmailDeliveryMethod",
       {{"PD1#EMAIL_ADDRESS", Variant(AnsiString("a@x.test"))}},
       "Email to a@x.test"},
      {"TVmrFtpDeliveryMethod", {{"PD1#PATH", Variant(AnsiString("in/box"))}}, "Ftp to in/box"},
      {"TVmrDirectEmailDeliveryMethod", {}, "Direct email"},
  };
  std::vector<int32_t> methods;
  // All methods are defined before the first one is created, because definitions are read once per
  // run. Index i of this list belongs to index i of the cases.
  for (const Case& c : cases) methods.push_back(Method(c.cls, {}));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const int32_t box = EBox(methods[i], c.owner);
    TddTable& row = OpenOnRow("SB_MAIL_BOX", box);
    Ref<TVmrDeliveryMethod> method = CreateBoxMethod(row);
    ASSERT_TRUE(method) << c.cls;
    // The text is written into the open row and read back from the same table. It names the
    // owner's option, the address or the path; the direct method has none and gives a fixed text.
    method->WriteAddressee();
    EXPECT_EQ(row.FieldByName("ADDRESSEE")->AsString(), c.addressee);
  }

  // Writing the medium to a disc needs the client's window; its folder of result files
  // goes all the same.
  const int32_t box = EBox(methods[1], {});
  Content3(box, "Job", "Checks", 1, "c");
  TddTable& row = OpenOnRow("SB_MAIL_BOX", box);
  Ref<TVmrMediaType> medium = CreateBoxMedia(row);
  ASSERT_TRUE(medium);
  // Lists the directories directly under the application's temporary folder, leaving plain files
  // out. A folder that doesn't exist yet counts as empty, so the first use compares correctly too.
  auto entries = [] {
    std::set<std::string> names;
    const std::string temp = zb::AppTempFolder();
    if (std::filesystem::exists(temp))
      for (const auto& e : std::filesystem::directory_iterator(temp))
        if (e.is_directory()) names.insert(e.path().string());
    return names;
  };
  const std::set<std::string> before = entries();
  AnsiString text = "x";
  EXPECT_EQ(Message([&] { medium->DeliverFromMailBox(row, text); }),
            "The CD writer needs the client's window");
  // Equal lists before and after mean that the failed delivery left no directory behind.
  EXPECT_EQ(entries(), before);
}

}  // namespace
}  // namespace qx::test
