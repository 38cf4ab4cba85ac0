// Whether a stored check carries tax overrides without a pending shortfall.
#include <gtest/gtest.h>

#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Puts a table of stored checks through CheckHasTaxOverrides and compares each answer. A case
// inserts its own check and detail rows into the fake database, then asks the module by check
// number. The answers follow one order, federal fields, states, SUI, locals, and the first
// override that counts settles the result: false if its shortfall is pending, otherwise true. The
// request log is read at the end, so the last case must stay one that reaches the locals.
const bool kTaxOverridesEnv = InstallFrameworkEnvironment();

using zb::Variant;
using Rows = std::vector<PayrollWorld::Values>;

class StoredTaxOverrides : public PayrollOnFakeDB {};

TEST_F(StoredTaxOverrides, OverridesWithoutShortfall) {
  // A null shortfall must read as none: the last case pairs it with a local override of 2.0 and
  // expects true.
  const Variant null = Variant::Null();
  const struct {
    const char* what;
    // An override counts once its field has a value, zero included: backup withholding of 0.0
    // expects true.
    PayrollWorld::Values check;
    // An empty list stores no detail row, while empty braces inside a list store one row holding
    // just its check number.
    Rows states, suis, locals;
    bool want;
  } cases[] = {
      {"no override anywhere", {}, {{}}, {{}}, {{}}, false},
      {"OASDI alone", {{"OR_CHECK_OASDI", Variant(10.0)}}, {}, {}, {}, true},
      {"OASDI with a federal shortfall",
       {{"OR_CHECK_OASDI", Variant(10.0)}, {"FEDERAL_SHORTFALL", Variant(5.0)}},
       {},
       {},
       {},
       false},
      {"Medicare, EIC and backup withholding count like OASDI",
       {{"OR_CHECK_BACK_UP_WITHHOLDING", Variant(0.0)}},
       {},
       {},
       {},
       true},
      {"federal amount override",
       {{"OR_CHECK_FEDERAL_VALUE", Variant(50.0)}, {"OR_CHECK_FEDERAL_TYPE", Variant("A")}},
       {},
       {},
       {},
       true},
      {"federal percent override alone does not count",
       {{"OR_CHECK_FEDERAL_VALUE", Variant(5.0)}, {"OR_CHECK_FEDERAL_TYPE", Variant("P")}},
       {},
       {},
       {},
       false},
      {"federal percent override goes on to the states",
       {{"OR_CHECK_FEDERAL_VALUE", Variant(5.0)}, {"OR_CHECK_FEDERAL_TYPE", Variant("P")}},
       {{{"STATE_OVERRIDE_VALUE", Variant(9.0)}, {"STATE_OVERRIDE_TYPE", Variant("M")}}},
       {},
       {},
       true},
      {"a federal shortfall decides before the states",
       {{"OR_CHECK_MEDICARE", Variant(1.0)}, {"FEDERAL_SHORTFALL", Variant(0.01)}},
       {{{"EE_SDI_OVERRIDE", Variant(3.0)}}},
       {},
       {},
       false},
      {"state override with a state shortfall",
       {},
       {{{"STATE_OVERRIDE_VALUE", Variant(9.0)},
         {"STATE_OVERRIDE_TYPE", Variant("A")},
         {"STATE_SHORTFALL", Variant(3.0)}}},
       {},
       {},
       false},
      {"SDI override with an SDI shortfall",
       {},
       {{{"EE_SDI_OVERRIDE", Variant(3.0)}, {"EE_SDI_SHORTFALL", Variant(2.0)}}},
       {},
       {},
       false},
      {"the first state row with an override decides",
       {},
       {{{"STATE_OVERRIDE_VALUE", Variant(1.0)}, {"STATE_OVERRIDE_TYPE", Variant("P")}},
        {{"EE_SDI_OVERRIDE", Variant(3.0)}, {"EE_SDI_SHORTFALL", Variant(2.0)}},
        {{"EE_SDI_OVERRIDE", Variant(3.0)}}},
       {{{"OVERRIDE_AMOUNT", Variant(1.0)}}},
       {},
       false},
      {"state percent override does not count; SUI does",
       {},
       {{{"STATE_OVERRIDE_VALUE", Variant(1.0)}, {"STATE_OVERRIDE_TYPE", Variant("P")}}},
       {{}, {{"OVERRIDE_AMOUNT", Variant(0.0)}}},
       {},
       true},
      {"local override with a local shortfall",
       {},
       {},
       {{}},
       {{}, {{"OVERRIDE_AMOUNT", Variant(2.0)}, {"LOCAL_SHORTFALL", Variant(1.0)}}},
       false},
      {"local override",
       {},
       {},
       {},
       {{{"OVERRIDE_AMOUNT", Variant(2.0)}, {"LOCAL_SHORTFALL", null}}},
       true},
  };
  PayrollWorld world(server);
  const int32_t co = world.Company();
  const int32_t ee = world.PersonWithEmployees({co}, "5").employees[0];
  const int32_t pr = world.Payroll(co, 45541);
  const int32_t batch = world.Batch(pr);
  // The cases share one payroll, batch and employee, so the new check number alone keeps their
  // rows apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t check = world.Check(pr, batch, ee, c.check);
    const struct {
      const char* table;
      const Rows& rows;
    } details[] = {
        {"PR_CHECK_STATES", c.states}, {"PR_CHECK_SUI", c.suis}, {"PR_CHECK_LOCALS", c.locals}};
    for (const auto& d : details)
      for (PayrollWorld::Values row : d.rows) {
        // The row is a copy because the cases are const and the number is known only once the
        // check is inserted.
        row.emplace_back("PR_CHECK_NBR", Variant(check));
        world.Insert(1, d.table, row);
      }
    EXPECT_EQ(Module().CheckHasTaxOverrides(check), c.want);
  }
  // Each read asks for the check's stored rows by its number.
  const std::vector<FakeNamedCall> calls = server.NamedCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().name, "GenericSelectCurrentNBR");
  // The last case has no federal, state or SUI override, so its search ends with this table; a
  // last case decided earlier would leave another name here.
  EXPECT_EQ(calls.back().macros->GetValue("TableName").AsString(), "PR_CHECK_LOCALS");
  EXPECT_EQ(calls.back().macros->GetValue("NbrField").AsString(), "PR_CHECK");
}

}  // namespace
}  // namespace qx::test
