// The target step of a scheduled E/D over the client datasets: the stored balance, the
// other lines of the check, the edits of the scheduled E/D and the removed line.
#include <gtest/gtest.h>

#include <optional>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Runs CheckScheduledEDTarget against client datasets filled from a fake database. Build writes
// the company, employee, scheduled E/D and check rows, opens the datasets on them and leaves the
// tested line in edit with an unsaved amount. Run hands those datasets to the step, and the tests
// then read the line, the scheduled row and the dataset states. A test that builds more than once
// cancels the line and closes both changed datasets before the next Build. The constant exists for
// its initializer, which installs the framework environment during static initialization.
const bool kScheduledTargetEnv = InstallFrameworkEnvironment();

using zb::Variant;

// One employee with a loan deduction on a check of 6 September 2024; the scheduled E/D's
// stored row holds the test's target, balance, action and remaining targets.
class ScheduledEDTarget : public PayrollOnFakeDB {
 protected:
  struct Setup {
    const char* action;
    double target, balance;
    Variant remaining;
    double line;
    double otherLine;  // a second line of the same scheduled E/D on the check (0: none)
  };

  // Writes the rows and opens the datasets on them; the calculated line is in edit.
  void Build(const Setup& s) {
    // The world is made on the first Build of a test and reused by later ones, which add a new
    // company, employee and payroll to the same database.
    if (!world_) world_.emplace(server);
    PayrollWorld& world = *world_;
    Module().ClearCheckLinesCache();
    const int32_t co = world.Company();
    const int32_t ee = world.PersonWithEmployees({co}, "17").employees[0];
    const int32_t loan = world.ED("DA", "LOAN");
    // *s.action tests the first character, so a string without characters is stored as Null; the
    // pointer itself must not be null.
    const Variant action = *s.action ? Variant(s.action) : Variant::Null();
    scheduled = world.ScheduledED(ee, loan,
                                  {{"TARGET_ACTION", action},
                                   {"TARGET_AMOUNT", Variant(s.target)},
                                   {"BALANCE", Variant(s.balance)},
                                   {"NUMBER_OF_TARGETS_REMAINING", s.remaining}});
    const int32_t pr = world.Payroll(co, kCheckDate);
    const int32_t check = world.Check(pr, world.Batch(pr), ee);
    // The other line carries the same scheduled E/D number as the tested one, which is what makes
    // it count towards the same target.
    if (s.otherLine != 0)
      world.Line(check, loan, "S", s.otherLine, {{"EE_SCHEDULED_E_DS_NBR", Variant(scheduled)}});
    // Stored with 0: the tested amount exists later as an unsaved edit, so the database never
    // holds it.
    const int32_t line =
        world.Line(check, loan, "S", 0, {{"EE_SCHEDULED_E_DS_NBR", Variant(scheduled)}});
    eeNbr = ee;

    TqxClientDataSet* payrollTables[] = {DM_PAYROLL()->GetPR(), DM_PAYROLL()->GetPR_CHECK(),
                                         DM_PAYROLL()->GetPR_CHECK_LINES()};
    // The filters narrow the datasets to this Build's rows, as rows of earlier Builds stay in the
    // database.
    for (TqxClientDataSet* table : payrollTables)
      RemoteServerDataModule::OpenDataSet(*table, "PR_NBR=" + std::to_string(pr));
    RemoteServerDataModule::OpenDataSet(Employees(), "CO_NBR=" + std::to_string(co));
    RemoteServerDataModule::OpenDataSet(ScheduledEDs(), "EE_NBR=" + std::to_string(ee));
    // Run passes datasets but no row numbers, so both cursors have to stand on the right rows
    // here. ASSERT_TRUE also needs a function returning void, which Build is.
    ASSERT_TRUE(ScheduledEDs().Locate("EE_SCHEDULED_E_DS_NBR", Variant(scheduled), 0));
    ASSERT_TRUE(Lines().Locate("PR_CHECK_LINES_NBR", Variant(line), 0));
    Lines().Edit();
    Lines().FieldByName("AMOUNT")->SetValue(Variant(s.line));
  }

  // Returns the step's result: true when the line is kept, false when it is removed. Without an
  // employee the step gets number 0.
  bool Run(bool noBalanceUpdate = false, bool withEmployee = true) {
    return Module().CheckScheduledEDTarget(Employees(), ScheduledEDs(), Lines(),
                                           withEmployee ? eeNbr : 0, noBalanceUpdate);
  }

  TqxClientDataSet& Lines() { return *DM_PAYROLL()->GetPR_CHECK_LINES(); }
  TqxClientDataSet& Employees() { return *DM_EMPLOYEE()->GetEE(); }
  TqxClientDataSet& ScheduledEDs() { return *DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS(); }
  // Reads the current row of the client dataset, so the cursor set in Build must still be in
  // place.
  Variant Scheduled(const char* field) { return ScheduledEDs().FieldByName(field)->Value(); }

  static constexpr double kCheckDate = 45541;  // 6 September 2024
  std::optional<PayrollWorld> world_;
  int32_t scheduled = 0;
  int32_t eeNbr = 0;
};

TEST_F(ScheduledEDTarget, ActionsOnReachingTheTarget) {
  const Variant null = Variant::Null(), date = Variant(zb::TDateTime(kCheckDate));
  const struct Case {
    const char* what;
    Setup setup;
    // Expected results after the step; the inputs of the same names are inside setup.
    double line, balance;
    Variant remaining, endDate;
  } cases[] = {
      {"L ends at the check date", {"L", 1000, 950, null, 100, 0}, 50, 1000, null, date},
      {"R with 2 left starts over", {"R", 1000, 950, Variant(2), 100, 0}, 50, 0, Variant(1), null},
      {"R with 1 left ends", {"R", 1000, 950, Variant(1), 100, 0}, 50, 0, Variant(0), date},
      {"C with Null left runs on", {"C", 1000, 950, null, 100, 0}, 50, 0, null, null},
      {"M cut to the rest", {"M", 1000, 950, null, 100, 0}, 50, 1000, null, date},
      {"the check's other line counts", {"L", 1000, 900, null, 100, 30}, 70, 1000, null, date},
      {"below the target the balance runs", {"L", 1000, 100, null, 100, 50}, 100, 250, null, null},
      {"a refund target by absolute values",
       {"L", -500, -450, null, -100, 0},
       -50,
       -500,
       null,
       date},
  };
  // The amount is cut to the target less the stored balance and the check's other line: 1000 - 900
  // - 30 = 70, and the balance becomes 900 + 30 + 70 = 1000. Below the target nothing is cut: 100
  // + 50 + 100 = 250. For the refund, 500 - 450 leaves 50, given back as -50.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.setup);
    EXPECT_TRUE(Run());
    EXPECT_EQ(Lines().FieldByName("AMOUNT")->Value().AsDouble(), c.line);
    EXPECT_EQ(ScheduledEDs().State(), zb::TDataSetState::dsBrowse) << "posted";
    EXPECT_EQ(Scheduled("BALANCE").AsDouble(), c.balance);
    // Two Nulls are accepted separately, so the check does not depend on how VarSameValue treats
    // them.
    EXPECT_TRUE(zb::VarSameValue(Scheduled("NUMBER_OF_TARGETS_REMAINING"), c.remaining) ||
                (Scheduled("NUMBER_OF_TARGETS_REMAINING").IsNull() && c.remaining.IsNull()));
    // The case's endDate just tells whether an end date is expected; the value compared is the
    // check date.
    if (c.endDate.IsNull())
      EXPECT_TRUE(Scheduled("EFFECTIVE_END_DATE").IsNull());
    else
      EXPECT_EQ(Scheduled("EFFECTIVE_END_DATE").AsDouble(), kCheckDate);
    // The edit must be dropped and the datasets closed, or the next Build would meet the rows of
    // this case.
    Lines().Cancel();
    for (TqxClientDataSet* t : {&Lines(), &ScheduledEDs()}) t->Close();
  }
}

TEST_F(ScheduledEDTarget, RemovedLines) {
  // "M" with the stored balance at the target: the line goes, the balance stays.
  Build({"M", 1000, 1000, Variant::Null(), 100, 0});
  EXPECT_FALSE(Run());
  EXPECT_EQ(Lines().State(), zb::TDataSetState::dsBrowse);
  // The amount reads the stored 0 and not the 100 that was in edit.
  EXPECT_EQ(Lines().FieldByName("AMOUNT")->Value().AsDouble(), 0.0);
  EXPECT_EQ(ScheduledEDs().State(), zb::TDataSetState::dsBrowse);
  EXPECT_EQ(Scheduled("BALANCE").AsDouble(), 1000.0);
  // Removing the line does not end the scheduled E/D, although its balance already stands at the
  // target.
  EXPECT_TRUE(Scheduled("EFFECTIVE_END_DATE").IsNull());
}

TEST_F(ScheduledEDTarget, LineCutToZeroIsRemoved) {
  // 950 stored and 50 on the check's other line: nothing left for this line.
  Build({"M", 1000, 950, Variant::Null(), 30, 50});
  EXPECT_FALSE(Run());
  EXPECT_EQ(Lines().State(), zb::TDataSetState::dsBrowse);
  // The balance still moves, since the other line's 50 is added to the stored 950.
  EXPECT_EQ(Scheduled("BALANCE").AsDouble(), 1000.0);
}

TEST_F(ScheduledEDTarget, StoredBalanceNotTheEditedOne) {
  Build({"L", 1000, 950, Variant::Null(), 100, 0});
  ScheduledEDs().Edit();
  ScheduledEDs().FieldByName("BALANCE")->SetValue(Variant(0.0));  // unsaved
  ScheduledEDs().Post();
  EXPECT_TRUE(Run());
  // The posted 0 would leave room for the full 100; a result of 50 shows that the stored 950 was
  // used.
  EXPECT_EQ(Lines().FieldByName("AMOUNT")->Value().AsDouble(), 50.0);
}

TEST_F(ScheduledEDTarget, NoBalanceUpdate) {
  // With an employee the line is still cut; the scheduled E/D stays as it is.
  Build({"R", 1000, 950, Variant(1), 100, 0});
  EXPECT_TRUE(Run(true, true));
  EXPECT_EQ(Lines().FieldByName("AMOUNT")->Value().AsDouble(), 50.0);
  // With updates on, this set-up would bring the balance and the remaining count to 0, as the
  // table's "R with 1 left" case shows.
  EXPECT_EQ(Scheduled("BALANCE").AsDouble(), 950.0);
  EXPECT_EQ(Scheduled("NUMBER_OF_TARGETS_REMAINING").AsInteger(), 1);
  Lines().Cancel();
  for (TqxClientDataSet* t : {&Lines(), &ScheduledEDs()}) t->Close();

  // Employee 0: nothing at all, and no request.
  Build({"R", 1000, 950, Variant(1), 100, 0});
  // Counted after Build, so that requests made while writing and opening the rows do not enter the
  // comparison.
  const size_t before = NamedCallCount("GenericSelectCurrentNBR");
  EXPECT_TRUE(Run(true, false));
  EXPECT_EQ(Lines().FieldByName("AMOUNT")->Value().AsDouble(), 100.0);
  EXPECT_EQ(NamedCallCount("GenericSelectCurrentNBR"), before);
}

TEST_F(ScheduledEDTarget, MissingActionLeavesNothingInEdit) {
  // A Null action and "N" both count as no action once the target is reached.
  for (const char* action : {"", "N"}) {
    SCOPED_TRACE(action);
    Build({action, 1000, 950, Variant::Null(), 100, 0});
    try {
      Run();
      ADD_FAILURE() << "no error";
    } catch (const ENoTargetActionSpecified& e) {
      // The 17 is the employee number Build gives to the person.
      EXPECT_EQ(AnsiString(e.Message()),
                "The target for scheduled E/D has been reached for employee #17, but there is no "
                "target action specified.");
      EXPECT_EQ(e.HelpContext(), 1000002);
    }
    // The error must not leave the scheduled row half changed: it is out of edit and keeps the
    // stored 950.
    EXPECT_EQ(ScheduledEDs().State(), zb::TDataSetState::dsBrowse);
    EXPECT_EQ(Scheduled("BALANCE").AsDouble(), 950.0);
    Lines().Cancel();
    for (TqxClientDataSet* t : {&Lines(), &ScheduledEDs()}) t->Close();
  }
}

}  // namespace
}  // namespace qx::test
