/*
 * Checks the model behind the tax payment results: which tabs it builds from a task's eight result
 * streams, when rollback is enabled, and how checks are printed and reprinted. A test fills the
 * task's streams first and then calls Model, because the tabs are built in the constructor. The
 * fixture's hooks record notes and print jobs instead of printing. Granted rights are shared state
 * outside the model, so they are reset around each test and can be changed while a model exists.
 */
#include "gui/models/tax_payments/tax_payment_results.h"

#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"
#include "support/framework/framework_fixture.h"
#include "support/gui/models/tax_payment_test_task.h"
#include "support/payroll/payroll_fixture.h"

namespace qx::test {
namespace {

// Initialising this constant makes the call run before main starts the tests.
const bool kTaxResultsEnv = InstallFrameworkEnvironment();

// A report-results stream holding `count` check results.
Ref<zb::IQxDualStream> TaxResultsStream(int count) {
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  for (int i = 0; i < count; ++i) {
    Ref<zb::IQxDualStream> data = zb::TMemStream::Create();
    data->SetAsString("page");
    results->AddResult("Tax check " + std::to_string(i), TReportType::rtCheck, data);
  }
  return results->SaveToStream();
}

class TaxResultsModel : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    // The grants outlive a single test, so they are cleared here and once more in TearDown.
    FakeSecurity::SetGrantedFunctions({});
    task = zb::Construct<TTaxPaymentTestTask>();
  }
  void TearDown() override {
    FakeSecurity::SetGrantedFunctions({});
    PayrollOnFakeDB::TearDown();
  }

  // The hooks capture the fixture, so the model must not outlive the test. A note is both recorded
  // in `added` and passed on to the task, as a real one would be.
  std::unique_ptr<TTaxPaymentResultsModel> Model() {
    TTaxPaymentResultsHooks hooks;
    hooks.addNote = [this](const AnsiString& note) {
      added.push_back(note);
      task->AddNote(note);
    };
    // Keeps the number of reports in each print job; the reports themselves are not kept.
    hooks.printResults = [this](TrwReportResults& results) { printed.push_back(results.Count()); };
    return std::make_unique<TTaxPaymentResultsModel>(task, hooks);
  }

  // "caption" or "caption (hidden)" per tab, in page order.
  static std::vector<std::string> TabTexts(const TTaxPaymentResultsModel& model) {
    std::vector<std::string> texts;
    for (const TTaxPaymentTab& tab : model.Tabs())
      texts.push_back(tab.caption + (tab.visible ? "" : " (hidden)"));
    return texts;
  }

  Ref<TTaxPaymentTestTask> task;
  std::vector<AnsiString> added;
  std::vector<int32_t> printed;
};

// Rollback needs the granted right and notes that do not say the payment was completely rolled
// back. A "partially rolled back" note leaves it enabled, so that it can be tried again.
TEST_F(TaxResultsModel, WithoutStreamsOnlyUtilsShowsAndTheRollbackRuleApplies) {
  const struct {
    std::vector<AnsiString> granted;
    const char* notes;
    bool emptyStreams;
    bool enabled;
  } cases[] = {
      {{"ROLLBACK_TAX_PAYMENTS"}, "", false, true},
      {{"ROLLBACK_TAX_PAYMENTS"}, "", true, true},  // streams of 0 bytes count as none
      {{}, "", false, false},
      {{"ROLLBACK_TAX_PAYMENTS"},
       "\rTESTER 1/1/2026 : This payment is completely rolled back",
       false,
       false},
      {{"ROLLBACK_TAX_PAYMENTS"},
       "\rTESTER 1/1/2026 : This payment may be partially rolled back",
       false,
       true},
  };
  for (const auto& c : cases) {
    FakeSecurity::SetGrantedFunctions(c.granted);
    task = zb::Construct<TTaxPaymentTestTask>();
    task->notes = c.notes;
    // Fills streams 0 to 7 with empty text, which must give the same tabs as having no streams.
    if (c.emptyStreams)
      for (int i = 0; i < 8; ++i) task->SetResultText(i, "");
    auto model = Model();
    EXPECT_EQ(TabTexts(*model),
              (std::vector<std::string>{"Checks (hidden)", "Ach (hidden)", "Ach Report (hidden)",
                                        "EFTP (hidden)", "Ny Debit (hidden)", "MA Debit (hidden)",
                                        "CA Debit (hidden)", "Utils"}));
    // Utils comes after seven hidden tabs, so the first visible tab has index 7.
    EXPECT_EQ(model->ActiveTab(), 7);
    EXPECT_EQ(model->RollbackEnabled(), c.enabled) << c.notes;
  }
}

TEST_F(TaxResultsModel, FurtherFilesComeFirstLastRecordFirst) {
  task->SetResult(0, TaxResultsStream(2));
  task->SetResultText(1, "ACH1\r\nACH2\r\n");
  task->SetResultText(4, "NY");
  // A record is a caption, a line that is not used, a line count and then that many lines. Here A
  // has the one line a1, and B has the two lines b1 and b2. Each record goes to the front, which
  // puts B before A.
  task->SetResultText(7, "A\r\nunused\r\n1\r\na1\r\nB\r\nunused\r\n2\r\nb1\r\nb2\r\n");
  auto model = Model();
  EXPECT_EQ(TabTexts(*model), (std::vector<std::string>{
                                  "B", "A", "Checks", "Ach", "Ach Report (hidden)", "EFTP (hidden)",
                                  "Ny Debit", "MA Debit (hidden)", "CA Debit (hidden)", "Utils"}));
  EXPECT_EQ(model->ActiveTab(), 0);
  EXPECT_EQ(model->Tabs()[0].lines, (std::vector<AnsiString>{"b1", "b2"}));
  EXPECT_EQ(model->Tabs()[1].lines, (std::vector<AnsiString>{"a1"}));
  // The two file tabs in front shift the fixed ones by two: Ach moves from 1 to 3 and Ny Debit
  // from 4 to 6.
  EXPECT_EQ(model->Tabs()[3].lines, (std::vector<AnsiString>{"ACH1", "ACH2"}));
  EXPECT_EQ(model->Tabs()[6].lines, (std::vector<AnsiString>{"NY"}));
  ASSERT_NE(model->CheckResults(), nullptr);
  EXPECT_EQ(model->CheckResults()->Count(), 2);
  EXPECT_EQ(model->AchReportResults(), nullptr);
  EXPECT_FALSE(model->RollbackEnabled());  // not on Utils yet
  // Rights are read when RollbackEnabled is asked, so granting one after construction still takes
  // effect.
  FakeSecurity::SetGrantedFunctions({"ROLLBACK_TAX_PAYMENTS"});
  model->SetActiveTab(model->TabIndex(TTaxPaymentTabKind::tkUtils));
  EXPECT_TRUE(model->RollbackEnabled());
}

// A stream that is present but holds no reports counts as no results: its tab is hidden and its
// result pointer is null. The active tab then falls to the first visible one, Ach Report at index
// 2.
TEST_F(TaxResultsModel, ReportStreamsWithoutResultsHideTheirTabs) {
  task->SetResult(0, TaxResultsStream(0));
  task->SetResult(2, TaxResultsStream(1));
  auto model = Model();
  EXPECT_FALSE(model->Tabs()[0].visible);
  EXPECT_EQ(model->CheckResults(), nullptr);
  EXPECT_TRUE(model->Tabs()[2].visible);
  EXPECT_EQ(model->ActiveTab(), 2);
}

// Report streams as tasks finalized in several runs were stored before: one report-results
// set per finalizing, one after the other. "Checks" and "Ach Report" show every report in
// that order, and the checks print and reprint whole.
TEST_F(TaxResultsModel, ReportStreamsOfSeveralFinalizingsShowEveryReport) {
  // Joins the saved bytes of two complete result sets, so the second set's header sits in the
  // middle of the stream.
  const auto sets = [](int first, int second) {
    Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
    stream->SetAsString(TaxResultsStream(first)->GetAsString() +
                        TaxResultsStream(second)->GetAsString());
    return stream;
  };
  const auto names = [](const TrwReportResults* results) {
    std::vector<AnsiString> out;
    // The null test turns missing results into an empty list, so the comparison fails cleanly
    // instead of crashing.
    for (int32_t i = 0; results && i < results->Count(); ++i)
      out.push_back(results->GetItem(i)->ReportName);
    return out;
  };
  // Sets of 1 and 2 reports give the names 0, 0, 1, while 2 and 1 give 0, 1, 0. Both the order and
  // the loss of a set would therefore be seen.
  task->SetResult(0, sets(1, 2));
  task->SetResult(2, sets(2, 1));
  // The second PrintChecks below is a reprint, which needs this right.
  FakeSecurity::SetGrantedFunctions({"USER_CAN_REPRINT_MISC_CHECKS"});
  auto model = Model();
  EXPECT_EQ(names(model->CheckResults()),
            (std::vector<AnsiString>{"Tax check 0", "Tax check 0", "Tax check 1"}));
  EXPECT_EQ(names(model->AchReportResults()),
            (std::vector<AnsiString>{"Tax check 0", "Tax check 1", "Tax check 0"}));
  model->PrintChecks();
  model->PrintChecks();
  EXPECT_EQ(printed, (std::vector<int32_t>{3, 3}));
}

TEST_F(TaxResultsModel, ABrokenFileListFailsTheConstruction) {
  // The first list has a count that is no number, the second promises 3 lines but has 1, and the
  // third ends before the count.
  const char* lists[] = {"A\r\nx\r\ntwo\r\nl1\r\nl2", "A\r\nx\r\n3\r\nl1", "A\r\nx"};
  for (const char* list : lists) {
    task->SetResultText(7, list);
    EXPECT_THROW(Model(), zb::EConvertError) << list;
  }
}

// The first print needs no right. A later one on the same model is a reprint and is refused
// without it.
TEST_F(TaxResultsModel, PrintThenReprintNeedsTheRight) {
  task->SetResult(0, TaxResultsStream(3));
  auto model = Model();
  model->PrintChecks();
  EXPECT_EQ(printed, std::vector<int32_t>{3});
  EXPECT_EQ(added, std::vector<AnsiString>{"Checks has been printed"});

  try {
    model->PrintChecks();
    FAIL() << "reprinted without the right";
  } catch (const ENoRights& e) {
    EXPECT_STREQ(e.what(), "You do not have rights to reprint misc. checks");
    EXPECT_EQ(e.HelpContext(), 1000012);
  }
  // The refusal must come before the hooks are called: no second print job and no second note.
  EXPECT_EQ(printed.size(), 1u);
  EXPECT_EQ(added.size(), 1u);

  FakeSecurity::SetGrantedFunctions({"USER_CAN_REPRINT_MISC_CHECKS"});
  model->PrintChecks();
  EXPECT_EQ(printed, (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(added,
            (std::vector<AnsiString>{"Checks has been printed", "Checks has been reprinted"}));
}

// Without check results the call returns quietly, leaving no note that would claim a print.
TEST_F(TaxResultsModel, PrintWithoutCheckResultsDoesNothing) {
  auto model = Model();
  model->PrintChecks();
  EXPECT_TRUE(printed.empty());
  EXPECT_TRUE(added.empty());
}

}  // namespace
}  // namespace qx::test
