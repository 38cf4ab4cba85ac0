/*
 * Covers the list models TPrPreprocessListModel and TPrQueueListModel on fake TMP_PR and TMP_CO
 * tables. A task carries its choice as text made of client;number entries, each followed by a
 * space. Building a model turns that text into Y or N in the SELECTED field of the rows, and
 * ApplyParams walks the rows and turns the marks back into the text and a caption. The tests check
 * both directions, the cursor and control state around the walks, and the refusal when no payroll
 * is marked.
 */
#include "gui/models/payroll_params/payroll_list_frames.h"

#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"
#include "support/gui/models/fake_payroll_frames_data.h"

namespace qx {
namespace {

using test::TFakePayrollFramesData;
using zb::Variant;

// TMP_PR rows: payrolls 340, 3401, 3402 of client 12 (waiting) and 3403 (completed).
void AddPayrollRowsForListTests(TFakePayrollFramesData& data, const char* status340 = "W") {
  // The row values are positional. Dates count in days, so date + 1 below appears as 7/5/2025 in a
  // caption.
  const double date = zb::EncodeDate(2025, 7, 4);
  data.AddRow("TMP_PR", {Variant(340), Variant(12), Variant(1), Variant(status340), Variant("Y"),
                         Variant(" A1 "), Variant(date), Variant(1)});
  data.AddRow("TMP_PR", {Variant(3401), Variant(12), Variant(1), Variant("W"), Variant("N"),
                         Variant("A1"), Variant(date), Variant(2)});
  data.AddRow("TMP_PR", {Variant(3402), Variant(12), Variant(2), Variant("W"), Variant("N"),
                         Variant("B2"), Variant(date + 1), Variant(1)});
  data.AddRow("TMP_PR", {Variant(3403), Variant(12), Variant(2), Variant("C"), Variant("N"),
                         Variant("B2"), Variant(date), Variant(3)});
}

// Walks the rows from the first and leaves the cursor past the last, so a caller that needs a
// certain record must locate it afterwards. Row 3401 marked Y yields "3401Y ".
std::string SelectedMarks(TqxClientDataSet& rows, const char* nbrField) {
  std::string out;
  for (rows.First(); !rows.Eof(); rows.Next())
    out += rows.FieldByName(nbrField)->AsString() + rows.FieldByName("SELECTED")->AsString() + " ";
  return out;
}

TEST(PayrollListFrames, PreprocessMarksListedRowsOnlyAndAppliesList) {
  TFakePayrollFramesData data;
  AddPayrollRowsForListTests(data);
  auto task = zb::Construct<TQxPreprocessPayrollTaskProxy>();
  task->SetPrList("12;3401 ");
  TPrPreprocessListModel model(task, data);
  // The status condition keeps completed payroll 3403 out of the table, so it gets no mark below.
  EXPECT_EQ(data.calls, std::vector<std::string>{"open TMP_PR[STATUS='W']"});
  // 3401 checked; 340 (a prefix of the entry) unchecked although it was "Y".
  EXPECT_EQ(SelectedMarks(model.Payrolls(), "PR_NBR"), "340N 3401Y 3402N ");

  // Ticks a row by hand on top of the one marked from the list, so the result must hold both
  // entries in table order.
  model.Payrolls().Locate("PR_NBR", Variant(3402), {});
  model.Payrolls().Edit();
  model.Payrolls().FieldByName("SELECTED")->SetAsString("Y");
  model.Payrolls().Post();
  model.ApplyParams();
  EXPECT_EQ(task->GetPrList(), "12;3401 12;3402 ");
  EXPECT_EQ(task->GetCaption(), "Co:A1 Pr:7/4/2025-2  Co:B2 Pr:7/5/2025-1  ");
}

// No row matches 99;1, and loading also clears the Y that 340 starts with, so nothing is marked.
// The exception must come before the list or caption is written.
TEST(PayrollListFrames, NothingCheckedRefusesAndKeepsTheList) {
  TFakePayrollFramesData data;
  AddPayrollRowsForListTests(data);
  auto task = zb::Construct<TQxPreprocessPayrollTaskProxy>();
  task->SetPrList("99;1 ");
  task->SetCaption("old");
  TPrPreprocessListModel model(task, data);
  // Caught by hand because the message and help context are checked, which EXPECT_THROW cannot do.
  try {
    model.ApplyParams();
    FAIL() << "no exception";
  } catch (const EInvalidParameters& e) {
    EXPECT_EQ(e.Message(), "No payrolls selected");
    EXPECT_EQ(e.HelpContext(), 1000016);
  }
  EXPECT_EQ(task->GetPrList(), "99;1 ");
  EXPECT_EQ(task->GetCaption(), "old");
}

TEST(PayrollListFrames, WalksRunWithControlsAndLookupsOffAndRestoreOnFailure) {
  TFakePayrollFramesData data;
  AddPayrollRowsForListTests(data);
  auto task = zb::Construct<TQxPreprocessPayrollTaskProxy>();
  TqxClientDataSet& rows = data.Table("TMP_PR");
  std::vector<int32_t> posted;
  bool offWhilePosting = true;
  int failAt = 0;
  // The hook runs during a post, while the walk's temporary state can still be seen.
  // offWhilePosting stays false once a single post finds controls or lookups on.
  rows.BeforePost = [&](zb::TzbMemTable&) {
    offWhilePosting = offWhilePosting && rows.ControlsDisabled() && !rows.LookupsEnabled();
    posted.push_back(rows.FieldByName("PR_NBR")->AsInteger());
    if (failAt && rows.FieldByName("PR_NBR")->AsInteger() == failAt)
      throw zb::Exception("post failed");
  };
  task->SetPrList("12;3401 12;3402 ");
  { TPrPreprocessListModel model(task, data); }
  // Last to first: 3402 and 3401 marked "Y", then 340 unmarked.
  EXPECT_EQ(posted, (std::vector<int32_t>{3402, 3401, 340}));
  EXPECT_TRUE(offWhilePosting);
  EXPECT_FALSE(rows.ControlsDisabled());
  EXPECT_TRUE(rows.LookupsEnabled());

  posted.clear();
  // The hook captured failAt by reference, so setting it now makes the post of 3401 raise. 340
  // comes after it in the backward walk and is not reached.
  failAt = 3401;
  EXPECT_THROW(TPrPreprocessListModel(task, data), zb::Exception);
  EXPECT_EQ(posted, (std::vector<int32_t>{3402, 3401}));
  EXPECT_FALSE(rows.ControlsDisabled());
  EXPECT_TRUE(rows.LookupsEnabled());
  // Back in browse state, so the edit of the failed row did not stay open.
  EXPECT_EQ(rows.State(), zb::TDataSetState::dsBrowse);
}

TEST(PayrollListFrames, CollectingKeepsTheCurrentRecord) {
  TFakePayrollFramesData data;
  AddPayrollRowsForListTests(data);
  auto task = zb::Construct<TQxPreprocessPayrollTaskProxy>();
  task->SetPrList("12;340 12;3402 ");
  TPrPreprocessListModel model(task, data);
  // 3401 is the middle row and unmarked, so a walk that left the cursor at either end would show
  // up here.
  model.Payrolls().Locate("PR_NBR", Variant(3401), {});
  model.ApplyParams();
  EXPECT_EQ(model.Payrolls().FieldByName("PR_NBR")->AsInteger(), 3401);
  EXPECT_EQ(task->GetPrList(), "12;340 12;3402 ");
}

// The padded numbers check that captions trim them. Client 13 reuses CO_NBR 1, so a match on the
// company number alone could mark the wrong row.
void AddCompanyRowsForListTests(TFakePayrollFramesData& data) {
  data.AddRow("TMP_CO", {Variant(12), Variant(1), Variant("N"), Variant(" A1"), Variant("Alpha")});
  data.AddRow("TMP_CO", {Variant(12), Variant(2), Variant("N"), Variant("B2 "), Variant("Beta")});
  data.AddRow("TMP_CO", {Variant(13), Variant(1), Variant("N"), Variant("C3"), Variant("Gamma")});
}

TEST(PayrollListFrames, QueueListAgeRoundTripForAllCompanies) {
  TFakePayrollFramesData data;
  AddPayrollRowsForListTests(data);
  AddCompanyRowsForListTests(data);
  auto task = zb::Construct<TQxProcessPayrollTaskProxy>();
  task->SetAllPayrolls(true);
  // The age is a fraction of a day: 1 hour 30 minutes is 1.5 / 24 = 0.0625, which the model splits
  // into hours 1 and minutes 30.
  task->SetPayrollAge(zb::EncodeTime(1, 30, 0, 0));
  task->SetCoList("");
  TPrQueueListModel model(task, data);
  EXPECT_EQ(data.calls, (std::vector<std::string>{"open TMP_CO[]", "open TMP_PR[STATUS='C']"}));
  EXPECT_EQ(model.seHours, 1);
  EXPECT_EQ(model.seMinutes, 30);
  EXPECT_TRUE(model.rbAll);
  EXPECT_TRUE(model.pAgeVisible);
  EXPECT_FALSE(model.pGridVisible);
  EXPECT_FALSE(model.rbSelectedCompanies);
  EXPECT_FALSE(model.gSelectCompaniesVisible);
  // Set after loading, so the empty list expected below can only come from ApplyParams clearing
  // it.
  task->SetCoList("12;1 ");
  model.ApplyParams();
  EXPECT_EQ(task->GetCaption(),
            "All payrolls, being completed more than 1 hour(s) and 30 minute(s) for all companies");
  EXPECT_EQ(task->GetCoList(), "");
  EXPECT_TRUE(task->GetAllPayrolls());
  EXPECT_DOUBLE_EQ(task->GetPayrollAge(), zb::EncodeTime(1, 30, 0, 0));
}

// The second case unchecks all companies: unlike an empty payroll selection, that is accepted and
// means all companies.
TEST(PayrollListFrames, QueueListSelectedCompanies) {
  struct Case {
    const char* coList;          // loaded
    std::vector<int32_t> check;  // CO_NBRs of client 12 checked before applying
    const char* coListOut;
    const char* captionEnd;
  } cases[] = {
      {"12;2 ", {1, 2}, "12;1 12;2 ", " for A1,B2 companies"},
      {"12;2 ", {}, "", " for all companies"},
  };
  for (const Case& c : cases) {
    TFakePayrollFramesData data;
    AddPayrollRowsForListTests(data);
    AddCompanyRowsForListTests(data);
    data.LoadNow("TMP_CO");  // already open: not opened again
    auto task = zb::Construct<TQxProcessPayrollTaskProxy>();
    task->SetAllPayrolls(true);
    task->SetCoList(c.coList);
    TPrQueueListModel model(task, data);
    EXPECT_EQ(data.calls, std::vector<std::string>{"open TMP_PR[STATUS='C']"});
    EXPECT_TRUE(model.rbSelectedCompanies);
    EXPECT_TRUE(model.gSelectCompaniesVisible);
    EXPECT_EQ(SelectedMarks(model.Companies(), "CO_NBR"), "1N 2Y 1N ");
    TqxClientDataSet& companies = model.Companies();
    for (companies.First(); !companies.Eof(); companies.Next()) {
      const int32_t co = companies.FieldByName("CO_NBR")->AsInteger();
      // The client check keeps company 1 of client 13 unmarked when company 1 of client 12 is
      // asked for.
      const bool on = companies.FieldByName("CL_NBR")->AsInteger() == 12 &&
                      std::find(c.check.begin(), c.check.end(), co) != c.check.end();
      companies.Edit();
      companies.FieldByName("SELECTED")->SetAsString(on ? "Y" : "N");
      companies.Post();
    }
    model.ApplyParams();
    EXPECT_EQ(task->GetCoList(), c.coListOut);
    EXPECT_EQ(task->GetCaption(),
              "All payrolls, being completed more than 0 hour(s) and 0 minute(s)" +
                  std::string(c.captionEnd));
  }
}

TEST(PayrollListFrames, QueueListFromListMarksAndWritesPayrolls) {
  TFakePayrollFramesData data;
  // Passing C for 340 gives the completed list two rows, one to mark and one to leave unmarked.
  AddPayrollRowsForListTests(data, "C");
  AddCompanyRowsForListTests(data);
  auto task = zb::Construct<TQxProcessPayrollTaskProxy>();
  task->SetAllPayrolls(false);
  task->SetPrList("12;3403 ");
  TPrQueueListModel model(task, data);
  EXPECT_FALSE(model.rbAll);
  EXPECT_FALSE(model.pAgeVisible);
  EXPECT_TRUE(model.pGridVisible);
  EXPECT_EQ(SelectedMarks(model.Payrolls(), "PR_NBR"), "340N 3403Y ");
  model.ApplyParams();
  EXPECT_EQ(task->GetPrList(), "12;3403 ");
  EXPECT_EQ(task->GetCaption(), "Co:B2 Pr:7/4/2025-3  ");

  // Switching to "All Completed Payrolls" shows the age panel and hides the grid.
  model.CheckAll(true);
  EXPECT_TRUE(model.pAgeVisible);
  EXPECT_FALSE(model.pGridVisible);
  // List mode is needed for the refusal below, since with all payrolls chosen unmarked rows are
  // accepted.
  model.CheckAll(false);
  model.Payrolls().Locate("PR_NBR", Variant(3403), {});
  model.Payrolls().Edit();
  model.Payrolls().FieldByName("SELECTED")->SetAsString("N");
  model.Payrolls().Post();
  EXPECT_THROW(model.ApplyParams(), EInvalidParameters);
  EXPECT_EQ(task->GetPrList(), "12;3403 ");
}

// Columns are flattened to field:width:title; in one string, so a changed order, width, title or
// count fails the comparison.
TEST(PayrollListFrames, GridColumnsInOrder) {
  std::string payroll, company;
  for (const TFrameGridColumn& c : PayrollSelectionColumns())
    payroll += std::string(c.field) + ":" + std::to_string(c.width) + ":" + c.title + ";";
  for (const TFrameGridColumn& c : CompanySelectionColumns())
    company += std::string(c.field) + ":" + std::to_string(c.width) + ":" + c.title + ";";
  EXPECT_EQ(payroll,
            "SELECTED:8:Selected;CLIENT_NUMBER_Lookup:17:Client Number;COMPANY_NUMBER_Lookup:17:"
            "Company Number;COMPANY_NAME_Lookup:37:Company Name;CHECK_DATE:10:Check Date;"
            "PAYROLL_TYPE:4:Type;RUN_NUMBER:5:Run #;PROCESS_PRIORITY:4:Prty;");
  EXPECT_EQ(company,
            "SELECTED:8:Selected;CUSTOM_COMPANY_NUMBER:12:Number;NAME:25:Name;"
            "TERMINATION_CODE_DESC:15:Status;CUSTOM_CLIENT_NUMBER:20:Client Number;FEIN:9:Fein;"
            "DBA:40:Dba;UserFirstName:20:CSR First Name;UserLastName:30:CSR Last Name;");
}

}  // namespace
}  // namespace qx
