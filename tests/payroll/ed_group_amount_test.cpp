// The to-date amount of an E/D group over the E/Ds on the current check.
#include <gtest/gtest.h>

#include "classlib/util/date_utils.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

const bool kEDGroupEnv = InstallFrameworkEnvironment();

using zb::Variant;

// A processed check of 1 March 2024 with an earning of 500.00 (20 hours), a deduction of
// 50.00 (4 hours) and another earning of 1000.00; the check being calculated carries the
// group's earning on two lines (1 and 2 hours), its deduction and the other earning, on
// whose line PR_CHECK_LINES stands. Two groups of the earning and the deduction, one with
// SUBTRACT_DEDUCTIONS "Y" and one with "N".
class EDGroupAmount : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    PayrollWorld world(server);
    const int32_t co = world.Company();
    const int32_t ee = world.PersonWithEmployees({co}, "3").employees[0];
    const int32_t earning = world.ED("EB", "REG");
    const int32_t deduction = world.ED("D7", "UNION");
    const int32_t other = world.ED("EB", "BONUS");
    const int32_t stored =
        world.Payroll(co, zb::EncodeDate(2024, 3, 1), {{"STATUS", Variant("P")}});
    const int32_t storedCheck = world.Check(stored, world.Batch(stored), ee);
    world.Line(storedCheck, earning, "U", 500, {{"HOURS_OR_PIECES", Variant(20.0)}});
    world.Line(storedCheck, deduction, "U", 50, {{"HOURS_OR_PIECES", Variant(4.0)}});
    world.Line(storedCheck, other, "U", 1000, {{"HOURS_OR_PIECES", Variant(8.0)}});
    const int32_t pr = world.Payroll(co, 45541);  // 6 September 2024
    check = world.Check(pr, world.Batch(pr), ee);
    world.Line(check, earning, "U", 0, {{"HOURS_OR_PIECES", Variant(1.0)}});
    world.Line(check, deduction, "U", 0);
    world.Line(check, earning, "U", 0, {{"HOURS_OR_PIECES", Variant(2.0)}});
    const int32_t otherLine = world.Line(check, other, "U", 0);
    for (const char* subtract : {"Y", "N"}) {
      const int32_t group =
          world.Insert(1, "CL_E_D_GROUPS", {{"SUBTRACT_DEDUCTIONS", Variant(subtract)}});
      for (int32_t ed : {earning, deduction})
        world.Insert(1, "CL_E_D_GROUP_CODES",
                     {{"CL_E_D_GROUPS_NBR", Variant(group)}, {"CL_E_DS_NBR", Variant(ed)}});
      groups.push_back(group);
    }
    TqxClientDataSet& checks = *DM_PAYROLL()->GetPR_CHECK();
    TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
    for (TqxClientDataSet* table : {&checks, &lines})
      RemoteServerDataModule::OpenDataSet(*table, "PR_NBR=" + std::to_string(pr));
    ASSERT_TRUE(checks.Locate("PR_CHECK_NBR", Variant(check), 0));
    ASSERT_TRUE(lines.Locate("PR_CHECK_LINES_NBR", Variant(otherLine), 0));
  }

  int32_t check = 0;
  std::vector<int32_t> groups;  // SUBTRACT_DEDUCTIONS "Y", "N"
};

TEST_F(EDGroupAmount, SumsTheGroupsEDsOfTheCheckOnce) {
  const struct Case {
    size_t group;
    bool amounts;
    double expected;
  } cases[] = {
      {0, true, 500 - 50},  // deductions count negative
      {1, true, 500 + 50},  // "N": as they stand
      {0, false, 23 - 4},   // hours: 20 stored, 1 + 2 on the check
      {1, false, 23 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "group " << c.group << " amounts " << c.amounts);
    const size_t before = server.NamedCalls().size();
    EXPECT_NEAR(Module().GetEDGroupAmount(Variant(groups[c.group]), c.amounts), c.expected, 1e-9);
    EXPECT_EQ(server.NamedCalls().size(), before + 2) << "one request per E/D of the group";
    EXPECT_EQ(Module().CachedCheckNbr(), check);
  }
}

TEST_F(EDGroupAmount, NullGroupIsZeroWithoutTouchingTheCache) {
  EXPECT_EQ(Module().GetEDGroupAmount(Variant::Null(), true), 0);
  EXPECT_FALSE(Module().CheckLinesCache().Active());
  EXPECT_TRUE(server.NamedCalls().empty());
}

}  // namespace
}  // namespace qx::test
