// Result files and PDFs e-mailed from a mail box, through the capturing e-mailer.
#include "mailroom/delivery/vmr_file_outputs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "classlib/stream/dual_stream.h"
#include "classlib/test_files.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/text_utils.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/bench_classes.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

// The initialiser runs for its side effect, installing the framework environment during static
// initialisation, ahead of the tests. The value itself is not read in this file.
const bool kVmrFileOutputsEnv = InstallFrameworkEnvironment();

using zb::Variant;

// An empty string gives an existing stream of size 0, not a null one, so a result without data can
// be told from a result without a stream. The stream is not rewound after writing.
Ref<zb::IQxDualStream> OutputBytes(const std::string& bytes) {
  Ref<zb::IQxDualStream> s = zb::TMemStream::Create();
  if (!bytes.empty()) s->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return s;
}

// Gives each test a fresh temporary folder that is also the application's, and the delivery method
// of one mail box. Tests can therefore look for leftovers without seeing those of an earlier test.
class VmrFileOutputs : public MailroomOnFakeDB {
 protected:
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    RegisterVmrClass(TVmrBenchMethod::StaticClass());
    // The old folder has to be read before it is replaced, since TearDown puts this value back.
    previousTemp = zb::AppTempFolder();
    temp = std::make_unique<zb::testfiles::TempFolder>("qx-vmr-out");
    zb::SetAppTempFolder(temp->Dir());
    world->ServiceBureau();
    world->Client();
    const int32_t box = Box(DefineMethod("TVmrBenchMethod", "TVmrUspsService"),
                            DefineMedia("TVmrSeparatedPaperMediaType"));
    TddTable& row = OpenOnRow("SB_MAIL_BOX", box);
    // The method is built from the row that OpenOnRow has just positioned on the new box, so
    // nothing may move the table in between.
    method = CreateBoxMethod(row);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can dereference method
    // without checking it.
    ASSERT_TRUE(method);
  }
  void TearDown() override {
    // Undoes SetUp in reverse. The method is released while the fake database still exists, and
    // the application's folder setting is restored before the folder it pointed to is deleted.
    method = nullptr;
    zb::SetAppTempFolder(previousTemp);
    temp.reset();
    MailroomOnFakeDB::TearDown();
  }
  // Appends one result and returns a reference into the set, so it is valid as long as the set
  // keeps that result. In the direct e-mail test vmrTag holds employee number, code, web password
  // and address, parted by semicolons, and tag holds the content number.
  TrwReportResult& Add(TrwReportResults& set, const AnsiString& job, const AnsiString& name,
                       const std::string& bytes, const AnsiString& vmrTag = "",
                       const AnsiString& tag = "") {
    TrwReportResult* r = set.Add();
    r->VmrJobDescr = job;
    r->ReportName = name;
    r->VmrTag = vmrTag;
    r->Tag = tag;
    r->Data = OutputBytes(bytes);
    return *r;
  }
  // The folders left in the temporary folder (other layers keep their own files there).
  size_t TempEntries() {
    size_t n = 0;
    // The iterator does not descend, so a folder with subfolders counts once.
    for (const auto& entry : std::filesystem::directory_iterator(temp->Dir()))
      if (entry.is_directory()) ++n;
    return n;
  }

  AnsiString previousTemp;
  std::unique_ptr<zb::testfiles::TempFolder> temp;
  Ref<TVmrDeliveryMethod> method;
};

// Results of one call share one mail. Two have the same job and name, one has path characters in
// both, and one is empty, so numbering, renaming and skipping are all seen in a single run.
TEST_F(VmrFileOutputs, RwaFilesAreNumberedAttachedAndRemoved) {
  Ref<TrwReportResults> set = zb::Construct<TrwReportResults>();
  Add(*set, "Payroll", "Register", "one");
  Add(*set, "Payroll", "Register", "two");
  Add(*set, "../..", "a/b\\c", "three");  // names climbing out stay inside the folder
  Add(*set, "Payroll", "Empty", "");      // no data: listed, not attached
  EmailRwaResults(*method, *set, "from@bureau.test", "smtp.test", "client@x.test");

  const std::vector<TFakeEMailer::Sent> sent = mailer->Messages();
  ASSERT_EQ(sent.size(), 1u);
  const TFakeEMailer::Sent& m = sent[0];
  EXPECT_EQ(m.Host, "smtp.test");
  EXPECT_EQ(m.To, "client@x.test");
  EXPECT_EQ(m.From, "from@bureau.test");
  EXPECT_EQ(m.Subject, "RWA files");
  // The body lists the jobs and names as given, "../.." and "a/b\c" included. Replacing path
  // characters concerns the attached files, not this text.
  const AnsiString start =
      "Your reports are in the attached RWA files\r\n\r\n\r\nPayroll - Register\r\nPayroll - "
      "Register\r\n../.. - a/b\\c\r\nPayroll - Empty\r\n\r\nConfidentiality Notice:\r\n";
  EXPECT_EQ(m.Body.substr(0, start.size()), start);
  // The last 26 characters are the line break and the 24 characters of the closing words. With the
  // start checked above, the middle of the notice can change without breaking the test.
  EXPECT_EQ(m.Body.substr(m.Body.size() - 26), "\r\nstorage device or media.");
  ASSERT_EQ(m.Attachments.size(), 3u);
  const std::string tempRoot = temp->Dir() + "/";
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [name, bytes] : m.Attachments) {
    // The prefix must be confirmed before substr cuts it off. An assertion stops here, as a
    // shorter name would make substr throw.
    ASSERT_EQ(name.compare(0, tempRoot.size(), tempRoot), 0) << name;
    const std::string rest = std::string(name).substr(tempRoot.size());
    files.emplace_back(rest.substr(rest.find('/') + 1), bytes);  // past the random folder
  }
  // The job becomes a folder and the report a file in it. The second Register gets "(2)", and each
  // slash or backslash turns into an underscore: "../.." becomes ".._.." and "a/b\c" becomes
  // "a_b_c".
  EXPECT_EQ(files,
            (std::vector<std::pair<std::string, std::string>>{{"Payroll/Register.rwa", "one"},
                                                              {"Payroll/Register(2).rwa", "two"},
                                                              {".._../a_b_c.rwa", "three"}}));
  EXPECT_EQ(TempEntries(), 0u) << "the folder goes after sending";
}

TEST_F(VmrFileOutputs, NotesReplaceTheNoticeAndAFailedSendNamesTheHost) {
  // Own notes take the place of the standard notice, one line of the body for each entry.
  method->ConfidentialNotes = {"Line one", "Line two"};
  Ref<TrwReportResults> set = zb::Construct<TrwReportResults>();
  Add(*set, "Job", "Report", "x");
  mailer->FailWith("550 mailbox unavailable");
  try {
    EmailRwaResults(*method, *set, "f@b.test", "mail.bureau.test", "c@x.test");
    ADD_FAILURE() << "no exception";
  } catch (const zb::Exception& e) {
    // The server's text follows the host's name after a lone carriage return, without a line feed.
    EXPECT_EQ(e.Message(),
              "Email server: mail.bureau.test returned this error on attempt to "
              "deliver\r550 mailbox unavailable");
  }
  EXPECT_EQ(TempEntries(), 0u) << "nothing left behind on failure";
  // An empty text ends the failure mode, so the next send goes through.
  mailer->FailWith("");
  // The same set is sent again, which shows that the failed attempt left its results usable.
  EmailRwaResults(*method, *set, "f@b.test", "mail.bureau.test", "c@x.test");
  const AnsiString body = mailer->Messages().back().Body;
  // The whole body is compared here, not just its start, because that is what proves the standard
  // notice absent.
  EXPECT_EQ(body,
            "Your reports are in the attached RWA files\r\n\r\n\r\nJob - Report\r\nLine "
            "one\r\nLine two\r\n");
}

// Four results cover the four outcomes: sent, skipped because of the flag, skipped because
// conversion gave no PDF, and skipped because the result has no employee tag.
TEST_F(VmrFileOutputs, DirectEmailSendsEachUnflaggedEmployeePdfOnce) {
  Ref<TrwReportResults> set = zb::Construct<TrwReportResults>();
  Add(*set, "Job", "Check stub", "stub", "7;E7;web-pw;ann@x.test", "101");
  Add(*set, "Job", "Flagged", "old", "8;E8;pw8;bob@x.test", "102");
  Add(*set, "Job", "No pages", "NOPDF", "9;E9;pw9;cy@x.test", "103");
  Add(*set, "Job", "Company report", "co", "", "104");
  Option("SB_MAIL_BOX_OPTION",
         {{"SB_MAIL_BOX_NBR", Variant(1)}, {"SB_MAIL_BOX_CONTENT_NBR", Variant(102)}},
         "VMR_DIRECT_EMAILED_FLAG", Variant(1), Variant::Null());
  SendDirectEmailResults(*method, *set, "f@b.test", "smtp.test");

  const std::vector<TFakeEMailer::Sent> sent = mailer->Messages();
  ASSERT_EQ(sent.size(), 1u) << "flagged and empty PDFs send nothing";
  EXPECT_EQ(sent[0].To, "ann@x.test");
  EXPECT_EQ(sent[0].Subject, "Your payroll information has arrived");
  // The 41 characters are the sentence of 38, its line break and one letter of the next text,
  // which shows that the line ends there.
  EXPECT_EQ(sent[0].Body.substr(0, 41), "You need your VMR password to view it.\r\nC");
  ASSERT_EQ(sent[0].Attachments.size(), 1u);
  EXPECT_EQ(std::filesystem::path(std::string(sent[0].Attachments[0].first)).filename(),
            "PayrollInfo.pdf");
  EXPECT_EQ(sent[0].Attachments[0].second, "PDF(stub)");
  // Two conversions but one mail: "Check stub" and "No pages" were both converted, and the second
  // gave nothing to send. "Flagged" was dropped before any conversion.
  ASSERT_EQ(rwEngine->PdfRequests.size(), 2u);
  const TrwPDFDocInfo& info = rwEngine->PdfRequests[0];
  EXPECT_EQ(info.Title, "Check stub");
  EXPECT_EQ(info.Author + info.Creator + info.Subject, "");
  // The value 5 is binary 101, so options 0 and 2 are set and the others are clear.
  EXPECT_EQ(info.ProtectionOptions.to_ulong(), 5u);
  // The third part of the result's VmrTag, "web-pw", serves as both passwords of the PDF.
  EXPECT_EQ(info.OwnerPassword, "web-pw");
  EXPECT_EQ(info.UserPassword, "web-pw");
  // The flagged result and the company's stay with the caller.
  std::vector<AnsiString> left;
  // "No pages" is gone from the set as well, although no mail was sent for it.
  for (int32_t i = 0; i < set->Count(); ++i) left.push_back(set->GetItem(i)->ReportName);
  EXPECT_EQ(left, (std::vector<AnsiString>{"Flagged", "Company report"}));
  EXPECT_EQ(TempEntries(), 0u);
}

// A missing password is replaced by the one that is given: "v" with no print password protects
// with v and v, "p" with no view password with p and p.
TEST_F(VmrFileOutputs, PasswordsProtectEveryResultWithData) {
  struct Case {
    const char* view;
    const char* print;
    std::string expected;
  } cases[] = {
      {"v", "p", "PROTECTED(v,p:data)"},
      {"v", "", "PROTECTED(v,v:data)"},
      {"", "p", "PROTECTED(p,p:data)"},
  };
  for (const Case& c : cases) {
    Ref<TrwReportResults> set = zb::Construct<TrwReportResults>();
    // The reference is used again after a second Add, so it relies on the set not moving its
    // results as it grows.
    TrwReportResult& r = Add(*set, "J", "R", "data");
    Add(*set, "J", "Empty", "");
    SetResultPasswords(*set, c.view, c.print);
    // The size has to be read after the call, because the protected text replaces the data: "data"
    // has 4 bytes, "PROTECTED(v,p:data)" has 19.
    std::string text(size_t(r.Data->Size()), '\0');
    r.Data->SetPosition(0);
    r.Data->ReadBuffer(text.data(), int32_t(text.size()));
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(set->GetItem(1)->Data->Size(), 0);
  }
}

TEST_F(VmrFileOutputs, AsciiResultsGoToTheirNumberedTargets) {
  // The dot in the folder's name is deliberate input: for "wages", which has no extension, a
  // search for a dot through the whole path would cut at "out".
  const std::string base = temp->Dir() + "/out.v2/";
  // The order of the cases matters. The first three targets all reduce to wages.txt, so they
  // become wages.txt, wages(2).txt and wages(3).txt in turn. In "x.y.z" the name is cut at its
  // first dot, giving x.txt.
  struct Case {
    const char* what;
    std::string target;   // VMR_ASCII_FILE_NAME; empty: none
    std::string written;  // file expected below the temporary folder; empty: none
  } cases[] = {
      {"the extension of the last component only", base + "wages.csv", "out.v2/wages.txt"},
      {"a taken name gets (2)", base + "wages.dat", "out.v2/wages(2).txt"},
      {"then (3)", base + "wages", "out.v2/wages(3).txt"},
      {"a backslash is a local folder", temp->Dir() + "\\sub\\x.y.z", "sub/x.txt"},
      {"no target, no default", "", ""},
  };
  Ref<TrwReportResults> set = zb::Construct<TrwReportResults>();
  std::vector<int32_t> contents;
  for (const Case& c : cases) {
    Content content;
    // The bytes belong to the stored content and name their case, so a file with the right name
    // but another case's data is noticed.
    content.bytes = std::string("data of ") + c.what;
    const int32_t nbr = AddContent(1, content);
    // A case without a target gets no option row at all. The others are stored with a blank on
    // both sides, which must not end up in the file name.
    if (!c.target.empty())
      Option("SB_MAIL_BOX_OPTION",
             {{"SB_MAIL_BOX_NBR", Variant(1)}, {"SB_MAIL_BOX_CONTENT_NBR", Variant(nbr)}},
             "VMR_ASCII_FILE_NAME", Variant::Null(), Variant(AnsiString(" " + c.target + " ")));
    // The result itself has no data. Its tag, the content number, is what leads to both the option
    // and the stored bytes.
    Add(*set, "Job", c.what, "", "", zb::IntToStr(nbr));
  }
  // This one has data but no content number, and the file count below shows that nothing is
  // written for it.
  Add(*set, "Job", "untagged", "x");
  SaveAsciiResults(*method, *set, false);
  for (const Case& c : cases) {
    if (c.written.empty()) continue;
    std::ifstream in(temp->Dir() + "/" + c.written, std::ios::binary);
    EXPECT_TRUE(in) << c.what;
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("data of ") + c.what)
        << c.what;
  }
  // Four files for six results: the case without a target and the untagged result add none.
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(temp->Dir()))
    if (e.is_regular_file() && e.path().extension() == ".txt") ++files;
  EXPECT_EQ(files, 4u);

  // A drive letter is no path here.
  Ref<TrwReportResults> windows = zb::Construct<TrwReportResults>();
  const int32_t nbr = AddContent(1, {});
  Option("SB_MAIL_BOX_OPTION",
         {{"SB_MAIL_BOX_NBR", Variant(1)}, {"SB_MAIL_BOX_CONTENT_NBR", Variant(nbr)}},
         "VMR_ASCII_FILE_NAME", Variant::Null(), Variant(AnsiString("C:\\out\\a.txt")));
  Add(*windows, "Job", "R", "", "", zb::IntToStr(nbr));
  try {
    // The call must raise an error instead of making a local file of that odd name, although
    // backslashes alone were accepted as separators above.
    SaveAsciiResults(*method, *windows, false);
    ADD_FAILURE() << "no exception";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot save ASCII result to C:\\out\\a.txt: not a path on this system");
  }
}

}  // namespace
}  // namespace qx::test
