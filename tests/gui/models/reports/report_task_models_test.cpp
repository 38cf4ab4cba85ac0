// The run-report parameters (report list of type "M", keys, destination rule, print check,
// input form), the preview frame's model and the rebuild frame's captions.
#include "gui/models/reports/report_task_models.h"

#include "dictionary/databases.h"
#include "framework/values/report_destination.h"
#include "support/gui/models/payroll_result_fakes.h"

namespace qx::test {
namespace {

using zb::Variant;

// Fills the fake tables with reports at two levels and replaces the engine's hooks by counters and
// lists. The models take the engine as an argument, so the hooks must be set before a model is
// made.
class ReportTaskModels : public ReportFramesOnFakeDB {
 protected:
  void SetUp() override {
    ReportFramesOnFakeDB::SetUp();
    AddReport("SY", 125, "Payroll Register", "M", "Totals by check");
    AddReport("SY", 7, "Audit Trail", "M", "");
    // By name this row would come first, so it shows that the list filters by type before the
    // first report is chosen.
    AddReport("SY", 9, "Aaa Check Stub", "C", "");
    AddReport("SB", 125, "Bureau Totals", "M", "");
    // Start adds one and end takes one away, so a count of 0 after a model is gone means its
    // session was closed.
    engine.startSession = [this] { ++sessions; };
    engine.endSession = [this] { --sessions; };
    engine.showInputForm = [this](int32_t nbr, const AnsiString& level, TrwReportParams& params) {
      // Written before the failure below, so a call that throws is listed too. The entry reads
      // number and level, report name, setup mode, for instance "125S Payroll Register False".
      shown.push_back(std::to_string(nbr) + level + " " +
                      params.FindParam("ReportName")->Value().AsString() + " " +
                      params.FindParam("SetupMode")->Value().AsString());
      if (formFails) throw zb::Exception("engine gone");
      return modalResult;
    };
    engine.previewResults = [this](TrwReportResults& results, TrwPreviewContainer*) {
      previewed = results.Count();
    };
  }
  void AddReport(const char* level, int32_t nbr, const char* name, const char* type,
                 const char* notes) {
    // The level is the prefix of both the table and its number column: "SY" gives
    // SY_REPORT_WRITER_REPORTS and SY_REPORT_WRITER_REPORTS_NBR.
    const AnsiString table = AnsiString(level) + "_REPORT_WRITER_REPORTS";
    server.Insert(0, table,
                  {{table + "_NBR", Variant(nbr)},
                   {"REPORT_DESCRIPTION", Variant(name)},
                   {"REPORT_TYPE", Variant(type)},
                   {"NOTES", Variant(notes)},
                   {"MEDIA_TYPE", Variant("0")}});
  }
  // Walks the model's own dataset and leaves it at the end. The selection follows the current row,
  // so a caller has to move to a row again before asking for it.
  std::vector<AnsiString> Keys(TpfReportParamsModel& model) {
    std::vector<AnsiString> keys;
    TqxClientDataSet& r = model.Reports();
    for (r.First(); !r.Eof(); r.Next()) keys.push_back(r.FieldByName("KEY")->AsString());
    return keys;
  }

  TReportFrameEngine engine;
  int sessions = 0;
  std::vector<AnsiString> shown;
  int32_t modalResult = 1;
  bool formFails = false;
  // Stays at -1 until the preview hook is called, which tells "not called" apart from "no
  // results".
  int32_t previewed = -1;
};

TEST_F(ReportTaskModels, NewTaskOpensOnTheFirstManagementReportByName) {
  Ref<IqxRunReportTask> task = zb::Construct<TQxRunReportTaskProxy>();
  {
    // The model lives in an inner block because its destructor ends the engine session, which is
    // checked after the block.
    TpfReportParamsModel model(task, engine);
    EXPECT_EQ(sessions, 1);
    // System rows then bureau rows of type "M"; the same number at both levels is two rows.
    EXPECT_EQ(Keys(model), (std::vector<AnsiString>{"7S", "125B", "125S"}));
    model.Reports().First();
    EXPECT_EQ(model.SelectedKey(), "7S");
    EXPECT_TRUE(model.SelectReport("125S"));
    EXPECT_EQ(model.Note(), "Totals by check");
    EXPECT_EQ(model.Reports().FieldByName("Type")->AsString(), "M");
    EXPECT_EQ(model.Reports().FieldByName("LEVEL")->AsString(), "S");
    // Goes back to Audit Trail, so that the parameters applied below belong to 7S and not to the
    // report just selected.
    model.Reports().First();
    EXPECT_EQ(model.FileName(), "");
    EXPECT_TRUE(model.PrintEnabled());
    EXPECT_FALSE(model.PrintChecked());
    EXPECT_EQ(model.ReportList().Count(), 1);
    model.ApplyParams();
    // With no file name and no print check the destination falls back to preview.
    EXPECT_EQ(task->GetDestination(), uint8_t(TrwReportDestination::rdtPreview));
    EXPECT_EQ(task->GetCaption(), "Audit Trail");
  }
  EXPECT_EQ(sessions, 0);
}

TEST_F(ReportTaskModels, DestinationFollowsFileNameThenPrintCheck) {
  Ref<IqxRunReportTask> task = zb::Construct<TQxRunReportTaskProxy>();
  {
    TpfReportParamsModel model(task, engine);
    ASSERT_TRUE(model.SelectReport("125B"));
    model.SetPrintChecked(true);
    // A file name takes precedence over printing: setting it clears the check made one step
    // earlier and disables it.
    model.SetFileName(" /tmp/out.txt+ ");
    EXPECT_FALSE(model.PrintChecked());
    EXPECT_FALSE(model.PrintEnabled());
    model.SetPrintChecked(true);  // disabled: no effect
    EXPECT_FALSE(model.PrintChecked());
    model.ApplyParams();
    EXPECT_EQ(task->GetDestination(), 7);  // rdtRemoteStorage
    EXPECT_EQ(task->GetCaption(), "Bureau Totals");
    const TrwRepParams* entry = model.ReportList().GetItem(0);
    EXPECT_EQ(entry->NBR, 125);
    EXPECT_EQ(entry->Level, "B");
    EXPECT_EQ(entry->Params().FileName(), "/tmp/out.txt+");  // trimmed; "+" appends
    EXPECT_TRUE(entry->Params().AppendToFile());
  }
  {
    // The stored list brings the report and the file name back.
    TpfReportParamsModel model(task, engine);
    EXPECT_EQ(model.SelectedKey(), "125B");
    EXPECT_EQ(model.FileName(), "/tmp/out.txt+");
    EXPECT_FALSE(model.PrintEnabled());
    // An empty name enables the print check again but does not tick it, so the test ticks it
    // itself.
    model.SetFileName("");
    EXPECT_TRUE(model.PrintEnabled());
    model.SetPrintChecked(true);
    model.ApplyParams();
    EXPECT_EQ(task->GetDestination(), 6);  // rdtRemotePrinter
  }
  TpfReportParamsModel again(task, engine);
  // The check is not carried over from the earlier model; it comes back from the destination 6
  // stored in the task.
  EXPECT_TRUE(again.PrintChecked());
  EXPECT_EQ(again.SelectedKey(), "125B");
}

TEST_F(ReportTaskModels, InputFormGetsTheReportAndCompanyTableIsOpenAfter) {
  Ref<IqxRunReportTask> task = zb::Construct<TQxRunReportTaskProxy>();
  TpfReportParamsModel model(task, engine);
  ASSERT_TRUE(model.SelectReport("125S"));
  TqxClientDataSet* co = DM_COMPANY()->GetCO();
  // Closed on purpose, so that finding it active afterwards proves that InputFormClick opened it.
  co->Close();
  model.InputFormClick();
  EXPECT_EQ(shown, std::vector<AnsiString>{"125S Payroll Register False"});
  EXPECT_TRUE(co->Active());
  co->Close();
  formFails = true;
  // The engine's exception reaches the caller, yet the table must be open by then, so the
  // reopening has to cover the failing path too.
  EXPECT_THROW(model.InputFormClick(), zb::Exception);
  EXPECT_TRUE(co->Active());
}

TEST_F(ReportTaskModels, PreviewShowsResultsAndWarnings) {
  Ref<TRunReportTaskWithResults> task = zb::Construct<TRunReportTaskWithResults>();
  task->results = ReportResultsStreamOf({{"Register", TReportType::rtReport}});
  TrfReportPreviewModel model(task, engine);
  EXPECT_EQ(previewed, 1);
  EXPECT_EQ(model.WarningsText(), "");
  task->AddWarning("Short data");
  // A new model is made after the warning is added. The warning text starts with a carriage
  // return, as the entry does in the task.
  EXPECT_EQ(TrfReportPreviewModel(task, engine).WarningsText(), "\rShort data");
}

TEST_F(ReportTaskModels, RebuildCaptionsNameTheBureau) {
  server.Insert(0, "SB", {{"SB_NAME", Variant("Main")}});
  // The values are, in order: full rebuild, use range, from, to, use numbers, the numbers,
  // threads. A full rebuild wins over the other choices, and numbers whose switch is off are left
  // out of the caption. A list such as "12,15" gives "clients", a single "12" gives "client".
  struct Case {
    const char* name;
    TRebuildTempTablesValues values;
    const char* caption;
  } cases[] = {
      {"full", {true, true, 5, 9, true, "12,15", 4}, "Rebuild all clients for Main"},
      {"range and numbers",
       {false, true, 5, 9, true, "12,15", 4},
       "Rebuild clients from 5 to 9 and 12,15 for Main"},
      {"range", {false, true, 5, 9, false, "12", 4}, "Rebuild clients from 5 to 9 for Main"},
      {"numbers", {false, false, 1, 1, true, "12,15", 4}, "Rebuild clients 12,15 for Main"},
      {"one number", {false, false, 1, 1, true, "12", 4}, "Rebuild client 12 for Main"},
      {"nothing", {false, false, 1, 1, false, "", 4}, "Kept as it was"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IqxRebuildTempTablesTask> task = zb::Construct<TQxRebuildTempTablesTaskProxy>();
    // Gives the task a caption to keep, since a choice of nothing must leave the old one alone.
    task->SetCaption("Kept as it was");
    TpfRebuildTempTablesModel model(task);
    model.Values = c.values;
    model.ApplyParams();
    EXPECT_EQ(task->GetCaption(), c.caption);
    // The range and the numbers are stored even when the caption does not mention them, as in the
    // full rebuild.
    EXPECT_EQ(task->GetFromClient(), c.values.FromClient);
    EXPECT_EQ(task->GetClientNumbers(), c.values.ClientNumbers);
    EXPECT_EQ(task->GetThreadsNbr(), 4);
    EXPECT_EQ(model.RangeControlsEnabled(), !c.values.FullRebuild);
  }
  // Applying twice does not repeat the bureau's name.
  Ref<IqxRebuildTempTablesTask> task = zb::Construct<TQxRebuildTempTablesTaskProxy>();
  TpfRebuildTempTablesModel model(task);
  model.Values.FullRebuild = true;
  model.ApplyParams();
  // Without the full rebuild the second apply leaves the first caption standing, so no second "for
  // Main" is added.
  model.Values.FullRebuild = false;
  model.ApplyParams();
  EXPECT_EQ(task->GetCaption(), "Rebuild all clients for Main");
}

TEST(RebuildTempTables, ControlsTakeTheTaskWithinTheSpinLimits) {
  Ref<IqxRebuildTempTablesTask> task = zb::Construct<TQxRebuildTempTablesTaskProxy>();
  TpfRebuildTempTablesModel fresh(task);
  EXPECT_EQ(fresh.Values.FromClient, 1);  // a new task's 0 shows as the minimum 1
  EXPECT_EQ(fresh.Values.ThreadsNbr, 1);
  task->SetUseRange(true);
  // Above the upper limit, so the control shows 10000000. ToClient is limited on its own and stays
  // 30, although it is then the smaller of the two.
  task->SetFromClient(20000000);
  task->SetToClient(30);
  task->SetClientNumbers("4, 5");
  task->SetThreadsNbr(8);
  TpfRebuildTempTablesModel model(task);
  EXPECT_TRUE(model.Values.UseRange);
  EXPECT_EQ(model.Values.FromClient, 10000000);
  EXPECT_EQ(model.Values.ToClient, 30);
  EXPECT_EQ(model.Values.ClientNumbers, "4, 5");
  EXPECT_EQ(model.Values.ThreadsNbr, 8);
}

}  // namespace
}  // namespace qx::test
