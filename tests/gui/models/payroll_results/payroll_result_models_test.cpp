// The payroll result frames' models: the reprint of a process-payroll task (one reason for
// all its payrolls, the list consumed), of a reprint task, printing only the checks under a
// cloned context, report errors as exception lines and the single preview.
#include "gui/models/payroll_results/payroll_result_models.h"

#include <stdexcept>

#include "classlib/base/exception.h"
#include "framework/core/context.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/gui/models/payroll_result_fakes.h"

namespace qx::test {
namespace {

using zb::Variant;

// The environment's callbacks record what a model asks for, in place of a real rights check,
// preview or printer, and the tests read those records afterwards. A model is built from a task
// and this environment, so changes to the environment belong before the model's construction.
class PayrollResultModels : public ReportFramesOnFakeDB {
 protected:
  void SetUp() override {
    ReportFramesOnFakeDB::SetUp();
    server.SetNow(46000.5);
    // The flag is read when the question is asked, not when the callback is set, so a test can
    // withdraw the right for the next model it builds.
    env.hasFunctionRight = [this](const AnsiString& right) {
      rightsAsked.push_back(right);
      return granted;
    };
    env.previewResults = [this](TrwReportResults& results, TrwPreviewContainer* container) {
      ++previews;
      EXPECT_NE(container, nullptr);
      previewedCount = results.Count();
    };
    // Context and account have to be noted during the print, because a cloned context is no longer
    // current once the print has returned.
    env.printResults = [this](TrwReportResults& results) {
      std::vector<AnsiString> names;
      for (int32_t i = 0; i < results.Count(); ++i) names.push_back(results.GetItem(i)->ReportName);
      printed.push_back(names);
      printContexts.push_back(Context()->GetID());
      printAccounts.push_back(Context()->GetUserAccount().get());
    };
  }
  // The key column is derived from the table name: PR_CHECK gets PR_CHECK_NBR, and the
  // miscellaneous table gets its own in the same way. Rows go to client 1, the client number used
  // in the payroll lists below.
  void AddChecks(int32_t prNbr, std::initializer_list<int32_t> checks,
                 const char* table = "PR_CHECK") {
    for (int32_t nbr : checks)
      server.Insert(1, table,
                    {{AnsiString(table) + "_NBR", Variant(nbr)}, {"PR_NBR", Variant(prNbr)}});
  }
  int64_t Details(const AnsiString& condition) {
    return server.Count(1, "PR_REPRINT_HISTORY_DETAIL", condition);
  }

  TPayrollResultEnvironment env;
  bool granted = true;
  std::vector<AnsiString> rightsAsked;
  int previews = 0;
  // Minus one tells "not previewed" apart from a preview of zero results.
  int32_t previewedCount = -1;
  std::vector<std::vector<AnsiString>> printed;
  std::vector<AnsiString> printContexts;
  std::vector<void*> printAccounts;
  zb::test::ScopedScriptedDialogs dialogs;
};

// The plain report stands between the two checks, so a filter has to skip an item in the middle
// and keep the order. It also carries the error text that the models turn into an exception line.
Ref<zb::IQxDualStream> ReprintMixedResults() {
  return ReportResultsStreamOf({{"Check A", TReportType::rtCheck},
                                {"Register", TReportType::rtReport, "no data"},
                                {"Check B", TReportType::rtCheck}});
}

// Payroll 3401 has checks 11, 12 and 14 and logs 11-12 and 14-14. Payroll 3402 has a regular and a
// miscellaneous check and gets one history row for each sort; 3403 adds one more. That makes 1 + 2
// + 1 = 4 history rows.
TEST_F(PayrollResultModels, ProcessReprintAsksOnceForAllPayrollsAndConsumesTheList) {
  AddChecks(3401, {11, 12, 14});
  AddChecks(3402, {20});
  AddChecks(3402, {501}, "PR_MISCELLANEOUS_CHECKS");
  AddChecks(3403, {30});
  Ref<TProcessPayrollTaskWithResults> task = zb::Construct<TProcessPayrollTaskWithResults>();
  task->results = ReprintMixedResults();
  task->SetPrList("1;3401 1;3402 1;3403 ");
  task->SetPRMessage("Processed 3 payrolls");
  TrfProcessPRModel model(task, env);
  // The right is asked for once, while the model is being built.
  EXPECT_EQ(rightsAsked, std::vector<AnsiString>{"USER_CAN_REPRINT_PROCESSED_CHECKS"});
  EXPECT_TRUE(model.ReprintEnabled());
  EXPECT_EQ(model.MessagesText(), "Processed 3 payrolls");

  ScriptedPayrollExpert expert;
  // Only one answer is scripted. A second question would find none, count as cancelled and abort
  // the reprint, so reaching the print shows that the first reason served all payrolls.
  expert.Add(zb::mrOk, Variant("Toner ran out"));
  dialogs->Answer(zb::mrYes);
  const AnsiString outer = Context()->GetID();
  model.ReprintChecksBtnClick();
  EXPECT_EQ(dialogs->shown,
            std::vector<std::string>{
                "question: Are you sure you would like to reprint all checks in this task?"});
  EXPECT_EQ(expert.messages.size(), 1u);
  EXPECT_EQ(server.Count(1, "PR_REPRINT_HISTORY"), 4);  // three payrolls, one with a misc check
  EXPECT_EQ(server.Count(1, "PR_REPRINT_HISTORY", "CAST(REASON AS TEXT) = 'Toner ran out'"), 4);
  // The inserted rows hold no number besides their keys, so the number logged for a check is its
  // key: 11 and 12 join into one range.
  EXPECT_EQ(Details("BEGIN_CHECK_NUMBER = 11 AND END_CHECK_NUMBER = 12"), 1);
  EXPECT_EQ(Details("BEGIN_CHECK_NUMBER = 14 AND END_CHECK_NUMBER = 14"), 1);
  EXPECT_EQ(Details("BEGIN_CHECK_NUMBER = 501 AND MISCELLANEOUS_CHECK = 'Y'"), 1);
  EXPECT_EQ(Details("BEGIN_CHECK_NUMBER = 30 AND MISCELLANEOUS_CHECK = 'N'"), 1);

  // Only the checks print, under a clone of the context that is current again afterwards.
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], (std::vector<AnsiString>{"Check A", "Check B"}));
  EXPECT_NE(printContexts[0], outer);
  // The clone has its own ID but works for the same user account.
  EXPECT_EQ(printAccounts[0], Context()->GetUserAccount().get());
  EXPECT_EQ(Context()->GetID(), outer);
  // The checks were picked into a separate collection; the model's own results still include the
  // register.
  EXPECT_EQ(model.Results().Count(), 3);

  // The list was consumed: a second reprint asks, then does nothing.
  EXPECT_EQ(model.PrList(), "");
  // The question still comes up, so it needs an answer, but with an empty list neither a log row
  // nor a print follows.
  dialogs->Answer(zb::mrYes);
  model.ReprintChecksBtnClick();
  EXPECT_EQ(dialogs->shown.size(), 2u);
  EXPECT_EQ(printed.size(), 1u);
  EXPECT_EQ(server.Count(1, "PR_REPRINT_HISTORY"), 4);
}

// A "No" must leave the payroll list whole, so that the reprint can still be done later.
TEST_F(PayrollResultModels, ProcessReprintStopsOnNoOrACancelledReason) {
  AddChecks(3401, {1});
  AddChecks(3402, {2});
  Ref<TProcessPayrollTaskWithResults> task = zb::Construct<TProcessPayrollTaskWithResults>();
  task->results = ReprintMixedResults();
  task->SetPrList("1;3401 1;3402");
  TrfProcessPRModel model(task, env);
  dialogs->Answer(zb::mrNo);
  model.ReprintChecksBtnClick();
  EXPECT_EQ(model.PrList(), "1;3401 1;3402");

  ScriptedPayrollExpert expert;  // the reason dialog is closed without OK
  dialogs->Answer(zb::mrYes);
  // The abort reaches the caller. Nothing is printed, and not even the first payroll of the list
  // has a history row.
  EXPECT_THROW(model.ReprintChecksBtnClick(), zb::EAbort);
  EXPECT_TRUE(printed.empty());
  EXPECT_EQ(server.Count(1, "PR_REPRINT_HISTORY"), 0);

  // Without the right the button stays disabled.
  granted = false;
  // The right is looked up at construction, so a new model is needed to see the change.
  EXPECT_FALSE(TrfProcessPRModel(task, env).ReprintEnabled());
}

// Building the model already copies report errors into the task. Each line starts with a carriage
// return, followed by the report name, a colon, two blanks and the error text.
TEST_F(PayrollResultModels, ProcessFrameReportsErrorsAndPreviewsOnce) {
  Ref<TProcessPayrollTaskWithResults> task = zb::Construct<TProcessPayrollTaskWithResults>();
  task->results = ReprintMixedResults();
  TrfProcessPRModel model(task, env);
  EXPECT_EQ(task->GetExceptions(), "\rRegister:  no data");
  EXPECT_TRUE(TrfProcessPRModel::ExceptionsFirst(task->GetExceptions()));
  EXPECT_FALSE(TrfProcessPRModel::ExceptionsFirst(""));

  // The preview waits for the first change with true. Changes with false do not start it, and
  // coming back later does not repeat it, so the count stays at one.
  EXPECT_EQ(previews, 0);
  model.PCChange(false);
  EXPECT_EQ(previews, 0);
  model.PCChange(true);
  model.PCChange(false);
  model.PCChange(true);
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(previewedCount, 3);
  EXPECT_TRUE(model.Previewed());

  // No results stream: an empty collection.
  Ref<TProcessPayrollTaskWithResults> empty = zb::Construct<TProcessPayrollTaskWithResults>();
  // A task without a results stream is valid input and adds no exception line.
  EXPECT_EQ(TrfProcessPRModel(empty, env).Results().Count(), 0);
  EXPECT_EQ(empty->GetExceptions(), "");
}

// Without a report-writer engine the results page keeps its notice: opening the frames of a
// processed and of a reprinted payroll raises nothing and shows no dialog.
TEST_F(PayrollResultModels, FramesWithoutAnEngineRaiseNothing) {
  // Only the preview callback is exchanged; the other callbacks keep recording.
  env.previewResults = ReportFrameEngineWithoutPrograms().previewResults;
  Ref<TProcessPayrollTaskWithResults> processed = zb::Construct<TProcessPayrollTaskWithResults>();
  processed->results = ReprintMixedResults();
  TrfProcessPRModel process(processed, env);
  EXPECT_NO_THROW(process.PCChange(true));
  // The attempt counts as the preview even though no engine rendered anything.
  EXPECT_TRUE(process.Previewed());
  Ref<TReprintPayrollTaskWithResults> reprinted = zb::Construct<TReprintPayrollTaskWithResults>();
  reprinted->results = ReprintMixedResults();
  // This model previews while it is being built, so the constructor is the whole check.
  EXPECT_NO_THROW(TrfReprintPRModel(reprinted, env));
  EXPECT_TRUE(dialogs->shown.empty());
}

// The model keeps the regular checks in the order given, 3, 1, 2; they are sorted only for the
// log, as 1-3. Agency, tax and billing checks form one miscellaneous list: nothing, 10 and 11
// become the range 10-11.
TEST_F(PayrollResultModels, ReprintTaskLogsRegularThenMiscellaneousWithOneReason) {
  Ref<TReprintPayrollTaskWithResults> task = zb::Construct<TReprintPayrollTaskWithResults>();
  task->results = ReprintMixedResults();
  task->SetClientID(1);
  task->SetPrNbr(3401);
  task->SetPayrollChecks("3,1,2");
  task->SetAgencyChecks("");
  task->SetTaxChecks("10");
  task->SetBillingChecks("11");
  task->AddWarning("Late");
  TrfReprintPRModel model(task, env);
  EXPECT_EQ(previews, 1);  // previewed when the frame opens
  EXPECT_EQ(model.RegularChecks(), (std::vector<AnsiString>{"3", "1", "2"}));
  EXPECT_EQ(model.MiscellaneousChecks(), (std::vector<AnsiString>{"10", "11"}));
  EXPECT_EQ(model.WarningsText(), "\rLate");

  ScriptedPayrollExpert expert;
  expert.Add(zb::mrOk, Variant("Smudged"));
  dialogs->Answer(zb::mrYes);
  model.ReprintChecksBtnClick();
  EXPECT_EQ(expert.messages.size(), 1u);
  // One question, two history rows: the regular and the miscellaneous checks are logged separately
  // under the same reason.
  EXPECT_EQ(
      server.Count(1, "PR_REPRINT_HISTORY", "PR_NBR = 3401 AND CAST(REASON AS TEXT) = 'Smudged'"),
      2);
  EXPECT_EQ(
      Details("BEGIN_CHECK_NUMBER = 1 AND END_CHECK_NUMBER = 3 AND MISCELLANEOUS_CHECK = 'N'"), 1);
  EXPECT_EQ(
      Details("BEGIN_CHECK_NUMBER = 10 AND END_CHECK_NUMBER = 11 AND MISCELLANEOUS_CHECK = 'Y'"),
      1);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], (std::vector<AnsiString>{"Check A", "Check B"}));

  // The other action prints under the thread's own context.
  dialogs->Answer(zb::mrYes);
  expert.Add(zb::mrOk, Variant("Again"));
  model.ReprintChecks1Click();
  ASSERT_EQ(printContexts.size(), 2u);
  EXPECT_EQ(printContexts[1], Context()->GetID());
}

// The print runs under a clone of the thread's context; the thread's own is back after it,
// whether the print returns or fails.
TEST_F(PayrollResultModels, TheClonedContextEndsWithThePrint) {
  const AnsiString own = Context()->GetID();
  struct Case {
    bool fails;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fails ? "failing print" : "print");
    AnsiString inside;
    // The ID is noted before the throw, so the failing case can be checked in the same way as the
    // other one.
    auto print = [&] {
      inside = Context()->GetID();
      if (c.fails) throw std::runtime_error("the printer is gone");
    };
    // The print's own exception must come through unchanged; restoring the context may not swallow
    // it.
    if (c.fails)
      EXPECT_THROW(RunUnderClonedContext(print), std::runtime_error);
    else
      RunUnderClonedContext(print);
    // A filled ID proves that the print ran at all.
    EXPECT_FALSE(inside.empty());
    EXPECT_NE(inside, own);
    EXPECT_EQ(Context()->GetID(), own);
  }
}

// Each call removes the entry it returns from the caller's list, along with anything unusable
// before it. The first call yields 12 and 3401, the second passes over "junk" to 12 and 3402, and
// the third finds only blanks, returns false and leaves the list empty.
TEST(PayrollListEntries, CutOneAtATime) {
  AnsiString list = "  12;3401 junk 12;3402  ";
  int32_t client = 0, payroll = 0;
  ASSERT_TRUE(CutNextPayrollOfList(list, client, payroll));
  EXPECT_EQ(std::pair(client, payroll), std::pair(12, 3401));
  ASSERT_TRUE(CutNextPayrollOfList(list, client, payroll));
  EXPECT_EQ(std::pair(client, payroll), std::pair(12, 3402));
  EXPECT_FALSE(CutNextPayrollOfList(list, client, payroll));
  EXPECT_EQ(list, "");
  // One entry has no numeric payroll and the other has no client, so both are passed over and the
  // result is false.
  AnsiString bad = "12;x ;5";
  EXPECT_FALSE(CutNextPayrollOfList(bad, client, payroll));
}

// The filter builds a new collection in the original order: "Check B" moves from index 2 to index
// 1, and the source keeps its three results.
TEST(CheckResults, KeepOnlyChecks) {
  Ref<TrwReportResults> all = TrwReportResults::CreateFromStream(ReprintMixedResults());
  Ref<TrwReportResults> checks = CheckResultsOf(*all);
  ASSERT_EQ(checks->Count(), 2);
  EXPECT_EQ(checks->GetItem(1)->ReportName, "Check B");
  EXPECT_EQ(all->Count(), 3);
}

}  // namespace
}  // namespace qx::test
