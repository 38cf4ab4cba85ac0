// Report results previewed, printed, merged and saved, against the preview stand-in: what
// goes into each group (read back from the stand-in's call log), the merged groups of the
// preview, the printers and job names, the VMR printer, the ASCII files and the dialogs.

#include "reportwriter/rw_result_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "classlib/runtime/settings.h"
#include "classlib/stream/dual_stream.h"
#include "framework/machine/machine_info.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/reportwriter/rw_test_fixture.h"

namespace qx::test {
namespace {

// Initialised with the namespace-scope objects rather than inside a fixture, so the environment is
// installed one time; SetUp asserts the stored result, which turns a false return into a failure
// of the test.
const bool kRWOutputEnv = InstallRWStandinEnvironment();

using T = TReportType;

// The position is set to 0 explicitly, so a reader gets the bytes from the start wherever
// SetAsString leaves the stream.
RWStream OutputBytes(const std::string& bytes) {
  Ref<zb::TMemStream> s = zb::TMemStream::Create();
  s->SetAsString(bytes);
  s->SetPosition(0);
  return s;
}

// The machine's printers list with one printer and its offsets.
class OutputPrinters : public zb::TInterfacedObject,
                       public virtual IqxPrintersList,
                       public virtual IqxPrinterInfo {
  // One object plays both parts, the list and its single entry, so both interfaces are declared
  // here and the getters below can hand out the object itself.
  ZB_INTERFACES(zb::TInterfacedObject, IqxPrintersList, IqxPrinterInfo)
 public:
  int32_t Count() override { return 1; }
  // The index is ignored: Count is 1 and the object is its own entry.
  Ref<IqxPrinterInfo> GetPrinter(int32_t) override { return Ref<IqxPrinterInfo>(this); }
  void Load() override {}
  void Save() override {}
  Ref<IqxPrinterInfo> FindPrinter(const AnsiString& name) override {
    // A name other than "ChecksQ", compared without regard to case, gives null. That is what makes
    // "ReportsQ" an unlisted printer, whose jobs the tests expect with offsets of 0.
    return zb::SameText(name, "ChecksQ") ? Ref<IqxPrinterInfo>(this) : nullptr;
  }
  AnsiString GetName() override { return "ChecksQ"; }
  // 7 here and -3 for the horizontal offset differ from each other and from 0, so a swapped or
  // forgotten offset shows up in the call log.
  int32_t GetVOffset() override { return 7; }
  void SetVOffset(int32_t) override {}
  int32_t GetHOffset() override { return -3; }
  void SetHOffset(int32_t) override {}
};

class RWResultOutput : public RWStandinFixture {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without the
    // environment.
    ASSERT_TRUE(kRWOutputEnv);
    RWStandinFixture::SetUp();
    folder = std::filesystem::path(LogFile()).parent_path();
    pool = MakePool();
    TrwFacadeEnvironment env;
    // The lambda captures this local copy, so the facade's environment holds its own reference to
    // the pool and does not read the fixture member.
    Ref<TTestRWPool> p = pool;
    env.pool = [p] { return Ref<IqxRWConnectionPool>(p); };
    facade = TqxReportWriterProxy::Create(env);
    settings = zb::TzbSettingsINI::Create((folder / "user.ini").string(), "");
    settings->SetString("Settings\\ChecksPrinter", "ChecksQ");
    settings->SetString("Settings\\ReportsPrinter", "ReportsQ");
    // The 2 comes back as DuplexingMode in the job information of a normal print or preview, but
    // not for the VMR printer, where 0 is expected.
    settings->SetInteger("Settings\\DuplexPrinting", 2);
    TrwResultOutputEnvironment out;
    // The lambdas capture the fixture and read its members when called, so a test can change
    // worker or vmrPrinters later without building the output again.
    out.settings = [this] { return Ref<zb::IzbSettings>(settings); };
    out.printersList = [] { return Ref<IqxPrintersList>(zb::Construct<OutputPrinters>()); };
    out.notMainThread = [this] { return worker; };
    out.reloadVmrPrinters = [this] { return vmrPrinters; };
    output = std::make_unique<TrwResultOutput>(*facade, out);
  }
  void TearDown() override {
    // The output was built on a reference to the facade, so it is destroyed first. The facade and
    // the pool follow, and the base fixture is torn down last.
    output.reset();
    facade = nullptr;
    pool = nullptr;
    RWStandinFixture::TearDown();
  }

  // The content is the data followed by the name, such as "dataR1", so that merged bytes can be
  // traced back to their report. Passing "" as data stores a null stream instead, which stands for
  // a report without a result.
  TrwReportResult* Add(const std::string& name, T type, const std::string& data = "data") {
    return results->AddResult(name, type, data.empty() ? nullptr : OutputBytes(data + name));
  }
  // The names of what each AddToGroup call added, joined by ",", from call number `from`.
  std::string Added(size_t from = 0) {
    // A test takes the number of calls logged so far and passes it as `from`. With 16 calls logged
    // before a print, Added(16) lists just what that print added, such as "C1,C2,R1,R2,R3".
    std::string out;
    const auto calls = CallsOf("rwPreview.AddToGroup");
    for (size_t i = from; i < calls.size(); ++i)
      out +=
          (out.empty() ? "" : ",") + CallValue("rwPreview.AddToGroup", "AReportResultInfo.Name", i);
    return out;
  }

  std::filesystem::path folder;
  Ref<TTestRWPool> pool;
  Ref<TqxReportWriterProxy> facade;
  Ref<zb::IzbSettings> settings;
  std::unique_ptr<TrwResultOutput> output;
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  // Empty until a test fills it, so a VMR printer name cannot be found by default.
  TPrinterInfoArray vmrPrinters;
  // Returned by notMainThread: true makes the output behave as if it were called from a worker
  // thread, although the test stays on its own thread.
  bool worker = false;
};

TEST_F(RWResultOutput, OneReportIsPreviewedAlone) {
  TrwReportResult* r = Add("Payroll Register", T::rtReport);
  // Bits 0, 3 and 5 are set, a value of 41, and the log must show them as the list "0,3,5".
  r->Layers = (1u << 0) | (1u << 3) | (1u << 5);
  r->Copies = 2;
  r->Tray = "Upper";
  output->PreviewResults(*results, nullptr, false);
  // The exact order matters: the group is cleared before it is filled, so nothing of an earlier
  // group is shown, and cleared again once the preview is over.
  EXPECT_EQ(CallNames("rwPreview."),
            "rwPreview.ClearGroup,rwPreview.AddToGroup,rwPreview.PreviewGroup,"
            "rwPreview.SetFormBounds,rwPreview.Preview,rwPreview.ClearGroup");
  const char* call = "rwPreview.AddToGroup";
  EXPECT_EQ(CallValue(call, "AReportResultInfo.Name"), "Payroll Register");
  EXPECT_EQ(CallValue(call, "AReportResultInfo.FormatType"), "1");
  EXPECT_EQ(CallValue(call, "AReportResultInfo.SecuredMode"), "false");
  EXPECT_EQ(CallValue(call, "APrintJobInfo.PrintJobName"), "Payroll Register");
  EXPECT_EQ(CallValue(call, "APrintJobInfo.PrinterName"), "ReportsQ");  // not listed: offsets 0
  EXPECT_EQ(CallValue(call, "APrintJobInfo.PrinterVerticalOffset"), "0");
  EXPECT_EQ(CallValue(call, "APrintJobInfo.DuplexingMode"), "2");
  EXPECT_EQ(CallValue(call, "APrintJobInfo.Layers"), "0,3,5");
  EXPECT_EQ(CallValue(call, "APrintJobInfo.Copies"), "2");
  EXPECT_EQ(CallValue(call, "APrintJobInfo.TrayName"), "Upper");
  EXPECT_EQ(CallValue(call, "AReportResult"), "stream:" + RWHex("dataPayroll Register"));
  // No container was given, so the preview has no parent window.
  EXPECT_EQ(CallValue("rwPreview.PreviewGroup", "AParentWindow"), "0");
}

TEST_F(RWResultOutput, ThreeReportsAndTwoChecksArePreviewedMergedAndPrintedAsTwoJobs) {
  for (const char* n : {"R1", "R2", "R3"}) Add(n, T::rtReport);
  Add("C1", T::rtCheck);
  Add("C2", T::rtCheck);
  // This result has data but also an error, and the next one has no error but no data. Either is
  // enough to keep a result out, so neither name may appear in the lists below.
  Add("Failed", T::rtReport)->ErrorMessage = "Division by zero";
  Add("Empty", T::rtReport, "");

  output->PreviewResults(*results, nullptr, false);
  // Three merges (all graphic reports without the checks, the reports, the checks), then
  // the preview of the three merged results and the five reports.
  ASSERT_EQ(CallsOf("rwPreview.MergeGroup").size(), 3u);
  EXPECT_EQ(Added(), "R1,R2,R3,R1,R2,R3,C1,C2,All Graphic Reports,Reports,Checks,R1,R2,R3,C1,C2");
  // The first eight calls fill the merges: 0 to 2 for the graphic reports, 3 to 5 for the reports,
  // 6 and 7 for the checks. Each call carries the title of its merged group as the job name.
  for (size_t i = 0; i < 8; ++i)
    EXPECT_EQ(CallValue("rwPreview.AddToGroup", "APrintJobInfo.PrintJobName", i),
              i < 3   ? "All Graphic Reports"
              : i < 6 ? "Reports"
                      : "Checks");
  // Calls 8 to 10 show the merged results and 11 to 15 the single reports, so 10 is the merged
  // "Checks" while 14 and 15 are C1 and C2. Those three must go to the checks printer, be secured
  // and have its offset of 7.
  struct {
    size_t call;
    const char* printer;
    const char* secured;
    const char* vOffset;
  } shown[] = {{8, "ReportsQ", "false", "0"}, {9, "ReportsQ", "false", "0"},
               {10, "ChecksQ", "true", "7"},  {11, "ReportsQ", "false", "0"},
               {14, "ChecksQ", "true", "7"},  {15, "ChecksQ", "true", "7"}};
  for (const auto& s : shown) {
    EXPECT_EQ(CallValue("rwPreview.AddToGroup", "APrintJobInfo.PrinterName", s.call), s.printer)
        << s.call;
    EXPECT_EQ(CallValue("rwPreview.AddToGroup", "AReportResultInfo.SecuredMode", s.call), s.secured)
        << s.call;
    EXPECT_EQ(CallValue("rwPreview.AddToGroup", "APrintJobInfo.PrinterVerticalOffset", s.call),
              s.vOffset)
        << s.call;
  }
  // The merged "Checks" result holds the two checks' data as the preview merged it.
  const std::string checks = CallValue("rwPreview.AddToGroup", "AReportResult", 10);
  // Checked on its own first, so that a missing stream is told apart from a stream with the wrong
  // bytes.
  ASSERT_EQ(checks.rfind("stream:", 0), 0u);
  EXPECT_EQ(checks, "stream:" + RWHex(MakeRWMergeContainer({"dataC1", "dataC2"})));

  // The log keeps the 16 calls of the preview, so the print is examined from this count on.
  const size_t before = CallsOf("rwPreview.AddToGroup").size();
  output->PrintResults(*results, "");
  ASSERT_EQ(CallsOf("rwPreview.PrintGroup").size(), 2u);
  // The checks are printed as the first job and the reports as the second, whatever the order in
  // which they were added.
  EXPECT_EQ(Added(before), "C1,C2,R1,R2,R3");
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.PrintJobName", 0), "Quintara Checks");
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.PrinterName", 0), "ChecksQ");
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.PrinterHorizontalOffset", 0), "-3");
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.PrintJobName", 1), "Quintara Reports");
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.PrinterName", 1), "ReportsQ");
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.Copies", 1), "1");
}

// Each merged preview group is merged for its own printer: the checks printer for a group
// of checks (also when "All Graphic Reports" stands for the checks alone), the reports
// printer for the others.
TEST_F(RWResultOutput, MergedPreviewGroupsCarryTheirOwnPrinter) {
  struct Merge {
    const char* name;
    const char* job;
    const char* printer;
    const char* vOffset;
  };
  // One set of reports together with the merge calls it must cause. A merge with several members
  // has one row for each of them, because each is a separate AddToGroup call.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, T>> reports;
    std::vector<Merge> merges;  // the AddToGroup calls of the merges, in order
  };
  const Case cases[] = {
      {"reports and checks",
       {{"R1", T::rtReport}, {"C1", T::rtCheck}, {"C2", T::rtCheck}},
       {{"R1", "All Graphic Reports", "ReportsQ", "0"},
        {"R1", "Reports", "ReportsQ", "0"},
        {"C1", "Checks", "ChecksQ", "7"},
        {"C2", "Checks", "ChecksQ", "7"}}},
      {"checks only",
       {{"C1", T::rtCheck}, {"C2", T::rtCheck}},
       {{"C1", "All Graphic Reports", "ChecksQ", "7"},
        {"C2", "All Graphic Reports", "ChecksQ", "7"}}},
      {"tax returns only",
       {{"X1", T::rtTaxReturn}, {"X2", T::rtTaxReturn}},
       {{"X1", "All Graphic Reports", "ReportsQ", "0"},
        {"X2", "All Graphic Reports", "ReportsQ", "0"}}},
  };
  // With reports and checks, R1 is added twice, for "All Graphic Reports" and for "Reports", and
  // the two checks once, which makes four calls. With a single kind there is just one merge, so
  // two calls.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The results start afresh for each case but the call log goes on growing, hence the `before`
    // offset below.
    results = zb::Construct<TrwReportResults>();
    for (const auto& [name, type] : c.reports) Add(name, type);
    const size_t before = CallsOf("rwPreview.AddToGroup").size();
    // Called directly, without showing a preview, so the calls logged here come from the merges
    // alone.
    Ref<TrwReportResults> prepared = output->PrepareResultsForPreview(*results);
    // This has to be an assertion that stops the test, as the loop below uses the expected count
    // to index the log.
    ASSERT_EQ(CallsOf("rwPreview.AddToGroup").size() - before, c.merges.size());
    for (size_t i = 0; i < c.merges.size(); ++i) {
      const Merge& m = c.merges[i];
      const size_t call = before + i;
      SCOPED_TRACE(i);
      EXPECT_EQ(CallValue("rwPreview.AddToGroup", "AReportResultInfo.Name", call), m.name);
      EXPECT_EQ(CallValue("rwPreview.AddToGroup", "APrintJobInfo.PrintJobName", call), m.job);
      EXPECT_EQ(CallValue("rwPreview.AddToGroup", "APrintJobInfo.PrinterName", call), m.printer);
      EXPECT_EQ(CallValue("rwPreview.AddToGroup", "APrintJobInfo.PrinterVerticalOffset", call),
                m.vOffset);
    }
    // The merged results come first; each keeps the printer of its type.
    ASSERT_GT(prepared->Count(), 0);
    for (int32_t i = 0; i < prepared->Count(); ++i) {
      const TrwReportResult& r = *prepared->GetItem(i);
      // A merged result is held to the same rule as a single one, so a merge of checks must itself
      // have the type rtCheck.
      EXPECT_EQ(r.PrinterRec.PrinterName, r.ReportType == T::rtCheck ? "ChecksQ" : "ReportsQ")
          << r.ReportName;
    }
  }
}

TEST_F(RWResultOutput, CopiesCountOnlyInTheAllTypesMerge) {
  Add("R1", T::rtReport)->Copies = 3;
  Add("C1", T::rtCheck)->Copies = 2;
  Add("A1", T::rtASCIIFile);
  Add("Bad", T::rtReport)->ErrorMessage = "failed";
  // The code 0 selects by the all-types rule, under which the three copies of R1 become three
  // additions to the group.
  EXPECT_TRUE(facade->MergeResults(*results, {0}, {}, "J"));
  EXPECT_EQ(Added(), "R1,R1,R1");  // every type but checks; ASCII and failed ones never
  const size_t after = CallsOf("rwPreview.AddToGroup").size();
  EXPECT_TRUE(facade->MergeResults(*results, {1, 2, 9}, {}, "J"));
  // With explicit type codes each report goes in once, although R1 asks for three copies and C1
  // for two.
  EXPECT_EQ(Added(after), "R1,C1");
  // Copies are expressed by repeated additions, so the job information itself keeps a count of 1.
  EXPECT_EQ(CallValue("rwPreview.AddToGroup", "APrintJobInfo.Copies"), "1");
  // Nothing of the types: nothing merged, no stream.
  EXPECT_FALSE(facade->MergeResults(*results, {5}, {}, "J"));
}

TEST_F(RWResultOutput, PrintTypeSetsChooseTheResults) {
  Add("R", T::rtReport);
  Add("C", T::rtCheck);
  Add("A", T::rtASCIIFile);
  Add("X", T::rtTaxReturn);
  // Each set is a bit mask with one bit for a report type. An empty mask means no filter, so 0
  // takes all four results, while bit 6 matches none of them.
  struct {
    TrwReportTypeSet set;
    const char* added;
  } cases[] = {{0, "R,C,A,X"},
               {kRWChecksOnly, "C"},
               {kRWAllButChecksAndASCII, "R,X"},
               {kRWAllButASCII, "R,C,X"},
               {1u << 6, ""}};
  for (const auto& c : cases) {
    const size_t before = CallsOf("rwPreview.AddToGroup").size();
    const size_t printed = CallsOf("rwPreview.PrintGroup").size();
    facade->PrintResults(*results, c.set, {}, "Job");
    EXPECT_EQ(Added(before), c.added) << int(c.set);
    // An empty expected list also means that no print job is sent: PrintGroup must not be called
    // for an empty group.
    EXPECT_EQ(CallsOf("rwPreview.PrintGroup").size() - printed, *c.added ? 1u : 0u) << int(c.set);
  }
}

TEST_F(RWResultOutput, TheResultsPrinterComesFromTheVmrTable) {
  Add("R", T::rtReport);
  Add("A", T::rtASCIIFile)->FileName = (folder / "never.txt").string();
  results->PrinterName = "Mail Room";
  // The VMR table is still empty, so "Mail Room" is not found. The error must come before anything
  // is added to a group, which the next line checks.
  EXPECT_THROW(output->PrintResults(*results, ""), zb::Exception);
  EXPECT_TRUE(CallsOf("rwPreview.AddToGroup").empty());

  TPrinterInfo vmr;
  // The name is a character array with a separate length and is copied without a terminator; "Mail
  // Room" is nine characters long.
  vmr.Name.length = 9;
  std::memcpy(vmr.Name.chars, "Mail Room", 9);
  vmr.VerticalOffset = 40;
  vmr.HorizontalOffset = 41;
  vmrPrinters = {vmr};
  // The printer set on the results wins over the one passed as an argument.
  output->PrintResults(*results, "Ignored");
  EXPECT_EQ(Added(), "R,A");  // every type
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.PrintJobName"),
            "Quintara Reports (VMR)");
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.PrinterVerticalOffset"), "40");
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.PrinterHorizontalOffset"), "41");
  // The duplex setting of 2 is not applied to the VMR printer.
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.DuplexingMode"), "0");
  EXPECT_FALSE(std::filesystem::exists(folder / "never.txt"));  // ASCII not saved here
}

TEST_F(RWResultOutput, APrinterNamePrintsOneJobAndSavesTheAsciiResults) {
  Add("R", T::rtReport);
  Add("C", T::rtCheck);
  // The spaces around the name must be trimmed, and the "out" folder is not created by this test,
  // so the save has to create it.
  Add("A", T::rtASCIIFile)->FileName = "  " + (folder / "out" / "a.txt").string() + " ";
  output->PrintResults(*results, "ChecksQ");
  // The ASCII result goes to its file and not to the printer, while reports and checks share a
  // single job.
  EXPECT_EQ(Added(), "R,C");
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.PrintJobName"), "Quintara Reports");
  // The offset is looked up in the printers list by the name that was passed, so it applies to the
  // whole job, reports included.
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.PrinterVerticalOffset"), "7");
  std::ifstream in(folder / "out" / "a.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "dataA");
}

TEST_F(RWResultOutput, AlwaysPreviewPreviewsOnTheMainThreadAndSkipsElsewhere) {
  Add("R", T::rtReport);
  settings->SetBoolean("Settings\\AlwaysDoPreview", true);
  // With the setting on, a request to print opens a preview in place of the print job.
  output->PrintResults(*results, "");
  EXPECT_EQ(CallsOf("rwPreview.PreviewGroup").size(), 1u);
  EXPECT_TRUE(CallsOf("rwPreview.PrintGroup").empty());
  worker = true;
  output->PrintResults(*results, "");
  // Both counts are unchanged: off the main thread the call neither previews nor prints, and it
  // raises no error.
  EXPECT_EQ(CallsOf("rwPreview.PreviewGroup").size(), 1u);
  EXPECT_TRUE(CallsOf("rwPreview.PrintGroup").empty());
  // Off the main thread a preview is refused.
  try {
    output->PreviewResults(*results, nullptr, false);
    ADD_FAILURE() << "no error";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "Dialog form cannot be shown in this context");
  }
  settings->SetBoolean("Settings\\AlwaysDoPreview", false);
  // The worker flag is still set here, which shows that plain printing does work off the main
  // thread.
  output->PrintResults(*results, "");
  EXPECT_EQ(CallsOf("rwPreview.PrintGroup").size(), 1u);
}

TEST_F(RWResultOutput, AsciiSavesAppendAskAndReportFailures) {
  const std::string file = (folder / "rep.txt").string();
  { std::ofstream(file) << "old;"; }
  // A "+" at the end of the file name asks for appending, so the "old;" already in the file must
  // survive.
  Add("Appended", T::rtASCIIFile)->FileName = file + "+";
  Add("Asked", T::rtASCIIFile, "");  // no data: skipped
  // No file name is set, so this is the result that brings up the save dialog.
  TrwReportResult* asked = Add("Chosen", T::rtASCIIFile);
  zb::test::ScopedScriptedDialogs dialogs;
  // Answers are queued before the call and used in order, one for each dialog. The spaces test
  // that a chosen name is trimmed too.
  dialogs->Answer(zb::mrOk, " " + file + " ");  // the save dialog: the existing file
  dialogs->Answer(zb::mrYes);                   // add to it
  // The returned text has one line for each saved result. The chosen file gains a "+" because the
  // second answer agreed to add to it, and "Asked" is missing as it has no data.
  EXPECT_EQ(output->SaveASCIIResultsToFiles(*results), file + "+\r\n" + file + "+\r\n");
  EXPECT_EQ(dialogs->shown,
            (std::vector<std::string>{
                "save: Save ASCII result \"Chosen\" []",
                "message: File exists! Do you want to add results to the existing file?"}));
  // The file dialog's own overwrite prompt is off, so the user is asked once, by the message about
  // adding to the existing file.
  EXPECT_FALSE(dialogs->fileDialogs[0].OverwritePrompt);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "old;dataAppendeddataChosen");

  // A cancelled dialog leaves the name empty: nothing is written. The setting asks on the
  // main thread even for a named result.
  results->Clear();
  // Clear has emptied the list, so the pointer is set to the new result before it is used again.
  asked = Add("Named", T::rtASCIIFile);
  asked->FileName = (folder / "named.txt").string();
  settings->SetBoolean("Settings\\AlwaysShowASCIIFileDialog", true);
  dialogs->Answer(zb::mrCancel);
  EXPECT_EQ(output->SaveASCIIResultsToFiles(*results), asked->FileName + "\r\n");
  EXPECT_EQ(dialogs->shown.back(), "save: Save ASCII result \"Named\" [" + asked->FileName + "]");

  // A symbolic link in the file's place is not followed; the error names the report.
  std::filesystem::create_symlink(folder / "elsewhere.txt", folder / "link.txt");
  // The link's target does not exist. Writing through the link would create "elsewhere.txt", which
  // is what the existence check further down would detect.
  asked->FileName = (folder / "link.txt").string();
  settings->SetBoolean("Settings\\AlwaysShowASCIIFileDialog", false);
  try {
    output->SaveASCIIResults(*results);
    ADD_FAILURE() << "no error";
  } catch (const zb::Exception& e) {
    // Searching backwards from position 0 tests for a prefix, so the part of the message after the
    // file name is left open.
    EXPECT_EQ(e.Message().rfind(
                  "Report: Named\r\nCannot save ASCII file to \"" + asked->FileName + "\"\r\n", 0),
              0u)
        << e.Message();
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere.txt"));
  // Off the main thread a result without a name cannot ask.
  worker = true;
  // An empty name needs the save dialog, which a worker may not show. The refusal arrives wrapped
  // with the report name and the empty file name.
  asked->FileName = "";
  try {
    output->SaveASCIIResults(*results);
    ADD_FAILURE() << "no error";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(),
              "Report: Named\r\nCannot save ASCII file to \"\"\r\n"
              "Dialog form cannot be shown in this context");
  }
}

TEST_F(RWResultOutput, GraphicResultsMergeAndAsciiOnesMoveOutLastFirst) {
  Add("R", T::rtReport)->Copies = 2;
  Add("A1", T::rtASCIIFile);
  Add("C", T::rtCheck);
  Add("A2", T::rtASCIIFile);
  // The graphic results become one result named by the argument, while the two ASCII results are
  // taken over unchanged.
  Ref<TrwReportResults> merged = output->MergeGraphicResults(*results, "Everything");
  ASSERT_EQ(merged->Count(), 3);
  EXPECT_EQ(merged->GetItem(0)->ReportName, "Everything");
  EXPECT_EQ(merged->GetItem(1)->ReportName, "A2");
  EXPECT_EQ(merged->GetItem(2)->ReportName, "A1");
  // The ASCII results were moved and not copied: of the four source results, R and C remain.
  ASSERT_EQ(results->Count(), 2);
  EXPECT_EQ(Added(), "R,R,C");  // code 0 is in the list: every type, copies counted
  // The job name is a fixed text and differs from "Everything", the name given to the merged
  // result.
  EXPECT_EQ(CallValue("rwPreview.AddToGroup", "APrintJobInfo.PrintJobName"), "Graphics reports");
  std::vector<std::string> parts;
  ASSERT_TRUE(ParseRWMergeContainer(merged->GetItem(0)->Data->GetAsString(), parts));
  // R asked for two copies, so its data is in the container twice.
  EXPECT_EQ(parts, (std::vector<std::string>{"dataR", "dataR", "dataC"}));
}

TEST_F(RWResultOutput, APreviewInAContainerStaysUntilReleased) {
  // The window handle 4242 must come back as the parent window of the preview, which shows that
  // the container passes on its host.
  struct Host : IrwHostWindow {
    TrwRect ClientRect() override { return {0, 0, 300, 200}; }
    int32_t WindowHandle() override { return 4242; }
  } host;
  Add("R1", T::rtReport);
  {
    // The block limits the container's life: the preview is held while it exists, and leaving the
    // block ends it, which logs the final Preview call.
    TrwPreviewContainer container(&host);
    output->PreviewResults(*results, &container, true);
    EXPECT_EQ(CallValue("rwPreview.PreviewGroup", "AParentWindow"), "4242");
    EXPECT_EQ(CallValue("rwPreview.AddToGroup", "AReportResultInfo.SecuredMode"), "true");
    EXPECT_TRUE(CallsOf("rwPreview.Preview").empty());  // still held
    ASSERT_TRUE(container.Preview());
    container.Preview()->SetBounds({10, 20, 110, 70});
    // The rectangle is given by its edges but passed on as a size: 110 - 10 = 100 wide and 70 - 20
    // = 50 high. GetBounds has to turn it back into edges.
    EXPECT_EQ(CallValue("rwPreview.SetFormBounds", "ABounds.Width"), "100");
    EXPECT_EQ(CallValue("rwPreview.SetFormBounds", "ABounds.Height"), "50");
    EXPECT_EQ(container.Preview()->GetBounds(), (TrwRect{10, 20, 110, 70}));
  }
  // CallNames selects by prefix, so both PreviewGroup and Preview are listed, whereas CallsOf
  // above matches the exact name.
  EXPECT_EQ(CallNames("rwPreview.Preview"), "rwPreview.PreviewGroup,rwPreview.Preview");
  EXPECT_EQ(CallValue("rwPreview.Preview", "AReportResult"), "nil");
}

TEST_F(RWResultOutput, StreamVariantsReadTheResultsFromTheStart) {
  Add("R", T::rtReport);
  Ref<zb::IQxDualStream> stream = results->SaveToStream();
  output->PrintResultsStream(stream, "");  // positioned at its end: read from the start
  EXPECT_EQ(Added(), "R");
  // A null stream is accepted and does nothing, so the number of print jobs stays at 1.
  output->PrintResultsStream(nullptr, "");
  output->SaveASCIIResultsStream(nullptr);
  EXPECT_EQ(CallsOf("rwPreview.PrintGroup").size(), 1u);
}

}  // namespace
}  // namespace qx::test
