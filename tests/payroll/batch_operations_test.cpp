// Opening a payroll (with and without an employee filter) and refreshing the scheduled
// lines of a batch.
#include "payroll/check/batch_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "classlib/runtime/qx_exceptions.h"
#include "data/access/thread_state.h"
#include "data/datasets/dataset_groups.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "dictionary/utils/payroll_locks.h"
#include "support/client/client_broker_fixture.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/check_preparation_queries.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Runs the refresh of a batch's scheduled lines and the opening of a payroll against a fake
// server, and judges them by what is stored there, what the client datasets hold and which
// requests were sent. The fixture puts its rows straight on the server, so a test makes its own
// server changes first, then calls LoadPayroll to bring them to the client, then calls the module.
// LoadPayroll closes each dataset before opening it, so rows loaded earlier can't hide such
// changes. Line numbers come from a generator set to 1000, which lets a test count how many a
// refresh reserves.
const bool kBatchOperationsEnv = InstallFrameworkEnvironment();

using zb::Variant;
using Values = PayrollWorld::Values;

// Employees "1" (two scheduled deductions) and "2" (one); payroll of 29 March 2024 with
// batch A (a regular check of employee 1 and a manual check of employee 2) and batch B (a
// regular check of employee 2). Each check has an entered line, an automatic 'S' line and
// a distribution 'D' line.
class BatchOperations : public PayrollOnFakeDB {
 protected:
  // The base class has to run first, because the queries, the world and the generator all work on
  // its server. The order after that follows the keys: employees and E/Ds before scheduled E/Ds,
  // the payroll before its batches, batches before checks, checks before lines.
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    AddCheckPreparationQueries(server);
    SetSkipPayrollLockCheck(true);  // no processing-lock service here
    world.emplace(server);
    co = world->Company();
    ee1 = world->PersonWithEmployees({co}, "1").employees[0];
    ee2 = world->PersonWithEmployees({co}, "2").employees[0];
    const int32_t union_ = world->ED("D7", "UNION"), k401 = world->ED("DA", "401K");
    regular = world->ED("EB", "REG");
    s1a = world->ScheduledED(ee1, union_, {{"PRIORITY_NUMBER", Variant(1)}});
    s1b = world->ScheduledED(ee1, k401, {{"PRIORITY_NUMBER", Variant(2)}});
    s2 = world->ScheduledED(ee2, union_);
    pr = world->Payroll(co, 45380, {{"SCHEDULED", Variant("Y")}});
    // With both flags "N" a refresh has just the scheduled E/Ds to turn into lines, which keeps
    // the expected lists short. The failing refresh test sets PAY_SALARY to "Y" to provoke its
    // error.
    batchA = world->Batch(pr, {{"PAY_SALARY", Variant("N")}, {"PAY_STANDARD_HOURS", Variant("N")}});
    batchB = world->Batch(pr);
    regularA = world->Check(pr, batchA, ee1);
    manualA = world->Check(pr, batchA, ee2, {{"CHECK_TYPE", Variant("M")}});
    regularB = world->Check(pr, batchB, ee2);
    for (int32_t check : {regularA, manualA, regularB}) {
      // Check A of employee 1 gets an 'S' line for s1a and none for s1b. The missing one is what
      // makes a successful refresh visible, since a check of employee 2 looks the same before and
      // after except for its 'D' line.
      const int32_t scheduled = check == regularA ? s1a : s2;
      world->Line(check, regular, "U", 500);
      world->Line(check, union_, "S", 9, {{"EE_SCHEDULED_E_DS_NBR", Variant(scheduled)}});
      world->Line(check, regular, "D", 1);
    }
    // Set after the fixture's lines are in, so the numbers a test sees used up are those of the
    // refresh alone.
    server.SetGenerator('C', 1, "PR_CHECK_LINES_GEN", 1000);
  }

  // Leaves the company and payroll datasets standing on the fixture's rows. A failed ASSERT here
  // returns from this helper and not from the test that called it, so the test would go on with
  // the wrong current row.
  void LoadPayroll() {
    TqxClientDataSet* tables[] = {DM_PAYROLL()->GetPR(), DM_PAYROLL()->GetPR_BATCH(),
                                  DM_PAYROLL()->GetPR_CHECK()};
    for (TqxClientDataSet* t : tables) {
      t->Close();
      RemoteServerDataModule::OpenDataSet(*t, "PR_NBR=" + std::to_string(pr));
    }
    TqxClientDataSet& company = *DM_COMPANY()->GetCO();
    company.Close();
    RemoteServerDataModule::OpenDataSet(company, "ALL");
    ASSERT_TRUE(company.Locate("CO_NBR", Variant(co), 0));
    ASSERT_TRUE(DM_PAYROLL()->GetPR()->Locate("PR_NBR", Variant(pr), 0));
  }

  // The stored lines of a check as (line type, scheduled E/D), in key order.
  std::vector<std::pair<AnsiString, int32_t>> StoredLines(int32_t check) {
    std::vector<std::pair<AnsiString, int32_t>> lines;
    // The upper bound leaves room for lines numbered after the generator's 1000 as well as for the
    // fixture's own. A refresh that used up a hundred numbers or more would need a higher one.
    for (int32_t key = 1; key < 1100; ++key) {
      if (server.Value(1, "PR_CHECK_LINES", key, "PR_CHECK_NBR") != Variant(check)) continue;
      const Variant s = server.Value(1, "PR_CHECK_LINES", key, "EE_SCHEDULED_E_DS_NBR");
      lines.emplace_back(server.Value(1, "PR_CHECK_LINES", key, "LINE_TYPE").AsString(),
                         s.IsNull() ? 0 : s.AsInteger());
    }
    return lines;
  }
  using Stored = std::vector<std::pair<AnsiString, int32_t>>;

  // Asks for 0 new numbers, so reading the generator does not move it: it still gives 1000 after a
  // refresh that was refused.
  int64_t GeneratorNow() {
    const int32_t before =
        RequiredContextDBAccess()->GetGeneratorValue("PR_CHECK_LINES_GEN", 'C', 0);
    return before;
  }

  // Optional because it needs the server, which is ready after the base SetUp has run.
  std::optional<PayrollWorld> world;
  // Keys filled in by SetUp. Note that regular is an E/D, while regularA and regularB below are
  // checks.
  int32_t co = 0, ee1 = 0, ee2 = 0, regular = 0, s1a = 0, s1b = 0, s2 = 0, pr = 0;
  int32_t batchA = 0, batchB = 0, regularA = 0, manualA = 0, regularB = 0;
};

// Refreshes batch A without its manual check. Regular check A goes from 'U', 'S' for s1a and 'D'
// to 'U' and two 'S' lines: the entered line is kept, s1b gains a line, and the 'D' line is
// removed without coming back.
TEST_F(BatchOperations, RefreshRegularChecksOnly) {
  LoadPayroll();
  const int32_t commits = server.Commits();
  Ref<TRecordingCallbacks> progress = zb::Construct<TRecordingCallbacks>();
  Ref<IqxContext> context = manager->GetThreadContext();
  const Ref<IqxContextCallbacks> callbacks = context->GetCallbacks();
  // The callbacks belong to the thread's context, which is there before and after the refresh. The
  // earlier ones are therefore kept and put back as soon as the refresh returns.
  context->SetCallbacks(Ref<IqxContextCallbacks>(progress));
  Module().RefreshBatchChecks(batchA, true);
  context->SetCallbacks(callbacks);
  std::vector<std::string> texts;
  // Drops the entries with an empty caption, so the comparison covers just the texts a user would
  // read.
  for (const std::string& t : progress->Texts())
    if (t != "start:") texts.push_back(t);
  // The total of 3 matches the checks loaded for the whole payroll, not the two of batch A or the
  // single one refreshed.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"start:Processing...",
                                      "Refreshing check for EE #1  (1 of 3)...", "Saving..."}));
  // The regular check's 'S' and 'D' lines were made again from its scheduled E/Ds; the
  // manual check and the other batch's check stay.
  EXPECT_EQ(StoredLines(regularA), (Stored{{"U", 0}, {"S", s1a}, {"S", s1b}}));
  EXPECT_EQ(StoredLines(manualA), (Stored{{"U", 0}, {"S", s2}, {"D", 0}}));
  EXPECT_EQ(StoredLines(regularB), (Stored{{"U", 0}, {"S", s2}, {"D", 0}}));
  // Deleted and new lines reach the server in one commit, so a stored check is not seen with its
  // automatic lines missing.
  EXPECT_EQ(server.Commits(), commits + 1);
  EXPECT_EQ(GeneratorNow(), 1003);  // 1 + the two lines deleted
  EXPECT_TRUE(CheckCalcNestingFlag());
  EXPECT_FALSE(InPayrollCalculation());
  EXPECT_EQ(Module().DeductionTemplate(), nullptr);  // freed
  // The lines stay loaded by batch, so the dataset also holds those of the manual check that was
  // left alone.
  EXPECT_EQ(DM_PAYROLL()->GetPR_CHECK_LINES()->LoadedCondition(),
            "PR_BATCH_NBR = " + std::to_string(batchA));
}

// With false as the second argument the manual check is refreshed too. Two checks lose an 'S' and
// a 'D' line each, so the generator moves by 1 + 4, from 1000 to 1005. The manual check ends one
// line shorter because employee 2 has a single scheduled E/D.
TEST_F(BatchOperations, RefreshWithManualChecks) {
  LoadPayroll();
  // Taken as a starting count because loading or the fixture may already have run this query; the
  // difference belongs to the refresh.
  const size_t contexts = NamedCallCount("MaxCheckDateForCo");
  Module().RefreshBatchChecks(batchA, false);
  EXPECT_EQ(StoredLines(regularA), (Stored{{"U", 0}, {"S", s1a}, {"S", s1b}}));
  EXPECT_EQ(StoredLines(manualA), (Stored{{"U", 0}, {"S", s2}}));
  EXPECT_EQ(StoredLines(regularB), (Stored{{"U", 0}, {"S", s2}, {"D", 0}}));
  EXPECT_EQ(GeneratorNow(), 1005);
  // The refresh does not reuse the batch context: each of its two checks loads it.
  EXPECT_EQ(NamedCallCount("MaxCheckDateForCo") - contexts, 2u);
  EXPECT_EQ(NamedCallCount("SelectDistinctEDForPR"), 2u);
}

TEST_F(BatchOperations, BatchWithoutAutomaticLinesReservesOneNumber) {
  // Created before LoadPayroll so that the client's batch dataset includes it. The batch has no
  // checks, hence no lines to delete, and the reservation is 1 + 0.
  const int32_t batchC = world->Batch(pr);
  LoadPayroll();
  Module().RefreshBatchChecks(batchC, true);
  EXPECT_EQ(GeneratorNow(), 1001);
}

TEST_F(BatchOperations, PrintedManualCheckStopsBeforeAnyDeletion) {
  // The reprint range begins and ends at the manual check, so it covers that check and neither of
  // the regular ones.
  const int32_t history = world->Insert(1, "PR_REPRINT_HISTORY", {{"PR_NBR", Variant(pr)}});
  world->Insert(1, "PR_REPRINT_HISTORY_DETAIL",
                {{"PR_REPRINT_HISTORY_NBR", Variant(history)},
                 {"BEGIN_CHECK_NUMBER", Variant(manualA)},
                 {"END_CHECK_NUMBER", Variant(manualA)},
                 {"MISCELLANEOUS_CHECK", Variant("N")}});
  LoadPayroll();
  const int32_t commits = server.Commits();
  try {
    Module().RefreshBatchChecks(batchA, false);
    ADD_FAILURE() << "no error";
  } catch (const zb::EUpdateError& e) {
    EXPECT_EQ(e.Message(), "You can not change manual check that has been printed!");
  }
  // The regular check comes first in the batch, yet it still has its old 'S' and 'D' lines: the
  // question about printed checks is settled for the whole batch before any line is touched.
  EXPECT_EQ(StoredLines(regularA), (Stored{{"U", 0}, {"S", s1a}, {"D", 0}}));
  EXPECT_EQ(server.Commits(), commits);
  // Not even the one extra number is reserved, so the refusal also comes before the generator is
  // asked.
  EXPECT_EQ(GeneratorNow(), 1000);
  EXPECT_TRUE(CheckCalcNestingFlag());
  // Regular checks only: the manual check is not asked about.
  Module().RefreshBatchChecks(batchA, true);
  EXPECT_EQ(StoredLines(regularA), (Stored{{"U", 0}, {"S", s1a}, {"S", s1b}}));
}

TEST_F(BatchOperations, FailedRefreshLeavesTheLinesAsTheyWere) {
  // Batch A pays salary, employee 1 is salaried and the client has no salary E/D: the
  // refresh fails on the regular check after deleting its 'S' and 'D' lines.
  server.Update(1, "PR_BATCH", batchA, {{"PAY_SALARY", Variant("Y")}});
  // The amount makes employee 1 salaried. Like the batch flag above, it has to be on the server
  // before LoadPayroll reads the rows.
  server.Update(1, "EE", ee1, {{"SALARY_AMOUNT", Variant(1000.0)}});
  LoadPayroll();
  const int32_t commits = server.Commits();
  try {
    Module().RefreshBatchChecks(batchA, true);
    ADD_FAILURE() << "no error";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(e.Message(),
              "Salary earning is not setup properly for the company! Can not create check.");
  }
  // The deletions had been made on the client alone, so an unchanged commit count means the server
  // never saw them.
  EXPECT_EQ(server.Commits(), commits);
  // The client's lines of the batch are those stored, with nothing left to save.
  TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
  EXPECT_EQ(lines.State(), zb::TDataSetState::dsBrowse);
  // A multiset, because the order of the client's rows does not matter here, while a line
  // appearing twice would.
  std::multiset<std::pair<AnsiString, int32_t>> loaded;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    if (lines.FieldByName("PR_CHECK_NBR")->Value() != Variant(regularA)) continue;
    const Variant s = lines.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value();
    loaded.emplace(lines.FieldByName("LINE_TYPE")->Value().AsString(),
                   s.IsNull() ? 0 : s.AsInteger());
  }
  EXPECT_EQ(loaded,
            (std::multiset<std::pair<AnsiString, int32_t>>{{"U", 0}, {"S", s1a}, {"D", 0}}));
  // Saving now must change nothing. A deletion still pending from the failed refresh would be sent
  // by this call and show up in the stored lines checked next.
  CommitDataSets({Ref<TqxClientDataSet>(&lines)});
  EXPECT_EQ(StoredLines(regularA), (Stored{{"U", 0}, {"S", s1a}, {"D", 0}}));
  EXPECT_EQ(StoredLines(manualA), (Stored{{"U", 0}, {"S", s2}, {"D", 0}}));
  EXPECT_TRUE(CheckCalcNestingFlag());
  EXPECT_FALSE(InPayrollCalculation());
}

TEST_F(BatchOperations, OpenPayrollWithAndWithoutEmployeeFilter) {
  LoadPayroll();
  TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
  // Reloaded with employee 1 alone, the employee the filter is about.
  ee.Close();
  RemoteServerDataModule::OpenDataSet(ee, "EE_NBR=" + std::to_string(ee1));
  const auto checksLoaded = [] {
    std::set<int32_t> s;
    TqxClientDataSet& checks = *DM_PAYROLL()->GetPR_CHECK();
    for (checks.First(); !checks.Eof(); checks.Next())
      s.insert(checks.FieldByName("PR_CHECK_NBR")->Value().AsInteger());
    return s;
  };
  // A check has several lines, but the set keeps its key once, so the result can be compared with
  // the set of checks.
  const auto lineChecks = [] {
    std::set<int32_t> s;
    TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
    for (lines.First(); !lines.Eof(); lines.Next())
      s.insert(lines.FieldByName("PR_CHECK_NBR")->Value().AsInteger());
    return s;
  };
  // Request names without blanks.
  const AnsiString byPayroll = "SELECT=\"PR_NBR=" + std::to_string(pr) + "\"";
  const auto entryNamed = [](const std::vector<TFakeDBServer::LoadEntry>& load,
                             const char* provider) {
    for (const auto& e : load)
      if (e.first == provider) {
        AnsiString name = e.second;
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name;
      }
    return AnsiString("<none>");
  };

  // Filtered: only employee 1's checks and their lines, in one request.
  DM_PAYROLL()->GetPR_BATCH()->Close();
  size_t loads = server.Loads().size();
  OpenPayrollFiltered(pr, "EE_NBR in (1)");
  // The count is asserted before the last load is read, so the entries below surely belong to this
  // call and not to an earlier one.
  ASSERT_EQ(server.Loads().size(), loads + 1);
  auto load = server.Loads().back();
  EXPECT_EQ(entryNamed(load, "PR_BATCH_PROV"), byPayroll);
  EXPECT_EQ(entryNamed(load, "PR_SCHEDULED_E_DS_PROV"), byPayroll);
  EXPECT_EQ(entryNamed(load, "PR_CHECK_PROV"), "SELECT=\"(EE_NBRin(" + std::to_string(ee1) +
                                                   "))and(PR_NBR=" + std::to_string(pr) +
                                                   ")\",LOADVALS=\"PR_CHECK_NBR\"");
  // These tables are requested with UPFIELD= in place of a payroll condition. Selected by payroll
  // they would bring in the lines of employee 2 as well, which the set of line checks below rules
  // out.
  for (const char* linked : {"PR_CHECK_LINES_PROV", "PR_CHECK_LINE_LOCALS_PROV",
                             "PR_CHECK_STATES_PROV", "PR_CHECK_SUI_PROV", "PR_CHECK_LOCALS_PROV"})
    EXPECT_NE(entryNamed(load, linked).find("UPFIELD="), AnsiString::npos) << linked;
  EXPECT_EQ(checksLoaded(), (std::set<int32_t>{regularA}));
  EXPECT_EQ(lineChecks(), (std::set<int32_t>{regularA}));
  EXPECT_TRUE(DM_PAYROLL()->GetPR_CHECK_LINES()->LookupsEnabled());
  EXPECT_EQ(DM_PAYROLL()->GetPR_CHECK_LINES()->Tag(), 0);

  // Without a filter: the checks of the payroll's company by payroll, then the rest in one
  // request, the line locals with an empty condition.
  loads = server.Loads().size();
  // The lines and the other tables under the checks stay open with employee 1's rows. Their
  // entries in the last request show that opening without a filter loads them again and does not
  // keep the narrower set.
  for (TqxClientDataSet* t : {static_cast<TqxClientDataSet*>(DM_PAYROLL()->GetPR_CHECK()),
                              static_cast<TqxClientDataSet*>(DM_PAYROLL()->GetPR_BATCH()),
                              static_cast<TqxClientDataSet*>(DM_PAYROLL()->GetPR_SCHEDULED_E_DS())})
    t->Close();
  Module().OpenPayroll(pr);
  EXPECT_EQ(checksLoaded(), (std::set<int32_t>{regularA, manualA, regularB}));
  EXPECT_EQ(lineChecks(), (std::set<int32_t>{regularA, manualA, regularB}));
  // One request for the checks and one for the rest. The last one is examined below.
  ASSERT_EQ(server.Loads().size(), loads + 2);
  load = server.Loads().back();
  for (const char* provider :
       {"PR_BATCH_PROV", "PR_CHECK_LINES_PROV", "PR_CHECK_STATES_PROV", "PR_CHECK_SUI_PROV",
        "PR_CHECK_LOCALS_PROV", "PR_SCHEDULED_E_DS_PROV"})
    EXPECT_EQ(entryNamed(load, provider), byPayroll) << provider;
  EXPECT_EQ(entryNamed(load, "PR_CHECK_LINE_LOCALS_PROV"), "SELECT=\"\"");
  EXPECT_TRUE(DM_PAYROLL()->GetPR_CHECK_SUI()->LookupsEnabled());
  // The checks were loaded by the request before this one and are not fetched twice.
  EXPECT_EQ(entryNamed(load, "PR_CHECK_PROV"), "<none>");
}

}  // namespace
}  // namespace qx::test
