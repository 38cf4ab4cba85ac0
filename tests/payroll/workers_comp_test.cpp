// The workers' comp premium of a payroll, worked out by hand per employee:
//   code A: rate 5 %, no experience rating, SUBTRACT_PREMIUM 'Y' (overtime only), no group
//   code B: rate 2 %, experience rating 1.1, 'N' (overtime and premium), no group
//   code C: rate 3 %, no rating, 'X' (nothing), group G (REG, OT, DED; deductions subtracted)
//   e1 A: REG 400 + OT 150 at 1.5 (premium 150 x 1/3 = 50)     (550 - 50) x 5 %  = 25.00
//         and a line of 77 without a code whose rate has none          (not counted)
//   e2 B: REG 300 + OT 90 (the whole 90 out)               (390 - 90) x 2 % x 1.1 = 6.60
//   e3 C: REG 500 + OT 60 - DED 40, and REG 100 coded by its rate (nothing out)
//                                                                  620 x 3 %   = 18.60
//   e4 A, limit 10,000, 9,800 earlier this year: room 200 for REG 300 (division 1) then
//         none for REG 200 (division 2)                              200 x 5 %  = 10.00
//   e5 A, limit 5,000, 6,000 earlier: no room                                  =  0.00
//   e6 A: waitstaff overtime 60 for 8 hours, premium 7.25 x 0.5 x 8 = 29   31 x 5 % =  1.55
//   e7 A: weighted overtime 150 for 5 hours at the primary rate 20 (premium 50)
//                                                                  100 x 5 %   =  5.00
//   e8 A: salary 1,000 and weighted overtime 75 on a fluctuating check (all 75 out)
//                                                                 1000 x 5 %   = 50.00
//   total 116.75
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "classlib/dataset/kbm_mem_dataset.h"
#include "classlib/runtime/qx_exceptions.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_wide_queries.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

const bool kWorkersCompEnv = InstallFrameworkEnvironment();

using zb::EncodeDate;
using zb::Variant;

class WorkersComp : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    AddPayrollWideQueries(server);
    world.Client();
    co = world.Company();
    world.Insert(0, "SY_FED_TAX_TABLE", {{"FEDERAL_MINIMUM_WAGE", Variant(7.25)}});
    reg = world.ED("EB", "REG");
    ot = world.ED("EF", "OT", {{"REGULAR_OT_RATE", Variant(1.5)}});
    ded = world.ED("DN", "DED");
    wait = world.ED("EG", "WAIT");
    weighted = world.ED("EI", "WOT");
    salary = world.ED("EA", "SAL");
    const int32_t group = world.Insert(
        1, "CL_E_D_GROUPS", {{"NAME", Variant("G")}, {"SUBTRACT_DEDUCTIONS", Variant("Y")}});
    for (int32_t ed : {reg, ot, ded})
      world.Insert(1, "CL_E_D_GROUP_CODES",
                   {{"CL_E_D_GROUPS_NBR", Variant(group)}, {"CL_E_DS_NBR", Variant(ed)}});
    codeA = Code("A", 0.05, 0.0, "Y", Variant::Null());
    codeB = Code("B", 0.02, 1.1, "N", Variant::Null());
    codeC = Code("C", 0.03, 0.0, "X", Variant(group));
  }

  int32_t Code(const char* name, double rate, double rating, const char* subtract,
               const Variant& group) {
    return world.Insert(1, "CO_WORKERS_COMP",
                        {{"CO_NBR", Variant(co)},
                         {"WORKERS_COMP_CODE", Variant(name)},
                         {"DESCRIPTION", Variant(name)},
                         {"RATE", Variant(rate)},
                         {"EXPERIENCE_RATING", Variant(rating)},
                         {"SUBTRACT_PREMIUM", Variant(subtract)},
                         {"CL_E_D_GROUPS_NBR", group}});
  }
  int32_t Employee(const char* number, const Variant& limit = Variant::Null()) {
    const int32_t ee = world.PersonWithEmployees({co}, number).employees[0];
    server.Update(1, "EE", ee, {{"WORKERS_COMP_WAGE_LIMIT", limit}});
    return ee;
  }
  // A check of the employee with its gross.
  int32_t CheckOf(int32_t payroll, int32_t ee, double gross) {
    return world.Check(payroll, world.Batch(payroll), ee, {{"GROSS_WAGES", Variant(gross)}});
  }
  void LineOf(int32_t check, int32_t ed, double amount, const Variant& code,
              PayrollWorld::Values more = {}) {
    more.push_back({"CO_WORKERS_COMP_NBR", code});
    world.Line(check, ed, "U", amount, more);
  }
  void Rate(int32_t ee, int32_t number, const char* primary, double amount, const Variant& code) {
    world.Insert(1, "EE_RATES",
                 {{"EE_NBR", Variant(ee)},
                  {"RATE_NUMBER", Variant(number)},
                  {"PRIMARY_RATE", Variant(primary)},
                  {"RATE_AMOUNT", Variant(amount)},
                  {"CO_WORKERS_COMP_NBR", code}});
  }
  // The breakdown rows as (key, amount in cents), key -1 for Null.
  static std::map<int32_t, int64_t> Rows(zb::TZBKbmMemDataSet& breakdown, const char* key) {
    std::map<int32_t, int64_t> rows;
    for (breakdown.First(); !breakdown.Eof(); breakdown.Next()) {
      const Variant k = breakdown.FieldByName(key)->Value();
      rows[k.IsNull() ? -1 : k.AsInteger()] =
          breakdown.FieldByName("Amount")->Value().AsCurrency() / 100;
    }
    return rows;
  }

  PayrollWorld world{server};
  int32_t co = 0, reg = 0, ot = 0, ded = 0, wait = 0, weighted = 0, salary = 0, codeA = 0,
          codeB = 0, codeC = 0;
};

TEST_F(WorkersComp, PremiumOfAPayrollByHand) {
  const int32_t e1 = Employee("1"), e2 = Employee("2"), e3 = Employee("3"),
                e4 = Employee("4", Variant(10000.0)), e5 = Employee("5", Variant(5000.0)),
                e6 = Employee("6"), e7 = Employee("7"), e8 = Employee("8");
  Rate(e1, 1, "Y", 15.0, Variant::Null());
  Rate(e3, 1, "Y", 18.0, Variant(codeC));
  Rate(e7, 1, "Y", 20.0, Variant::Null());
  const TDateTime date = EncodeDate(2024, 6, 14);
  const int32_t earlier = world.Payroll(co, EncodeDate(2024, 3, 15));
  CheckOf(earlier, e4, 9800.0);
  CheckOf(earlier, e5, 6000.0);
  const int32_t lastYear = world.Payroll(co, EncodeDate(2023, 12, 29));
  CheckOf(lastYear, e4, 50000.0);
  const int32_t pr = world.Payroll(co, date);

  int32_t c = CheckOf(pr, e1, 627.0);
  LineOf(c, reg, 400.0, Variant(codeA));
  LineOf(c, ot, 150.0, Variant(codeA), {{"HOURS_OR_PIECES", Variant(5.0)}});
  LineOf(c, reg, 77.0, Variant::Null(), {{"RATE_NUMBER", Variant(5)}});
  c = CheckOf(pr, e2, 390.0);
  LineOf(c, reg, 300.0, Variant(codeB));
  LineOf(c, ot, 90.0, Variant(codeB));
  c = CheckOf(pr, e3, 660.0);
  LineOf(c, reg, 500.0, Variant(codeC));
  LineOf(c, ot, 60.0, Variant(codeC));
  LineOf(c, ded, 40.0, Variant(codeC));
  LineOf(c, reg, 100.0, Variant::Null(), {{"RATE_NUMBER", Variant(1)}});
  c = CheckOf(pr, e4, 500.0);
  LineOf(c, reg, 300.0, Variant(codeA), {{"CO_DIVISION_NBR", Variant(1)}});
  LineOf(c, reg, 200.0, Variant(codeA), {{"CO_DIVISION_NBR", Variant(2)}});
  c = CheckOf(pr, e5, 100.0);
  LineOf(c, reg, 100.0, Variant(codeA));
  c = CheckOf(pr, e6, 60.0);
  LineOf(c, wait, 60.0, Variant(codeA), {{"HOURS_OR_PIECES", Variant(8.0)}});
  c = CheckOf(pr, e7, 150.0);
  LineOf(c, weighted, 150.0, Variant(codeA),
         {{"HOURS_OR_PIECES", Variant(5.0)}, {"RATE_OF_PAY", Variant(0.0)}});
  c = CheckOf(pr, e8, 1075.0);
  LineOf(c, salary, 1000.0, Variant(codeA));
  LineOf(c, weighted, 75.0, Variant(codeA), {{"HOURS_OR_PIECES", Variant(5.0)}});

  EXPECT_EQ(Module().CalculateWorkersComp(pr, "EE_NBR", 0, nullptr), 1167500);
  // The year-to-date request (the minimum wage's look-ups come after it).
  const auto& calls = server.NamedCalls();
  const auto ytdAt = std::find_if(calls.rbegin(), calls.rend(), [](const FakeNamedCall& call) {
    return call.name == "GrossWagesYTD";
  });
  ASSERT_NE(ytdAt, calls.rend());
  const FakeNamedCall ytd = *ytdAt;
  EXPECT_EQ(ytd.params->GetValue("BeginDate").AsDouble(), EncodeDate(2024, 1, 1));
  EXPECT_EQ(ytd.params->GetValue("CheckDate").AsDouble(), date);
  EXPECT_EQ(ytd.params->GetValue("RunNumber").AsInteger(), 1);

  zb::Ref<zb::TZBKbmMemDataSet> breakdown = zb::Construct<zb::TZBKbmMemDataSet>();
  breakdown->FieldDefs().Add("OLD", zb::TFieldType::ftString, 10);
  breakdown->CreateDataSet();
  breakdown->AppendRecord({Variant("stale")});
  EXPECT_EQ(Module().CalculateWorkersComp(pr, "EE_NBR", 0, breakdown.get()), 1167500);
  EXPECT_EQ(breakdown->FieldCount(), 2u);
  EXPECT_EQ(breakdown->FieldByName("Amount")->DataType(), zb::TFieldType::ftCurrency);
  EXPECT_EQ(breakdown->FieldByName("EE_NBR")->DataType(), zb::TFieldType::ftInteger);
  EXPECT_EQ(Rows(*breakdown, "EE_NBR"), (std::map<int32_t, int64_t>{{e1, 2500},
                                                                    {e2, 660},
                                                                    {e3, 1860},
                                                                    {e4, 1000},
                                                                    {e5, 0},
                                                                    {e6, 155},
                                                                    {e7, 500},
                                                                    {e8, 5000}}));
  Module().CalculateWorkersComp(pr, "wc_nbr", 0, breakdown.get());
  EXPECT_EQ(Rows(*breakdown, "wc_nbr"),
            (std::map<int32_t, int64_t>{
                {codeA, 2500 + 1000 + 155 + 500 + 5000}, {codeB, 660}, {codeC, 1860}}));
  Module().CalculateWorkersComp(pr, "CO_DIVISION_NBR", 0, breakdown.get());
  EXPECT_EQ(
      Rows(*breakdown, "CO_DIVISION_NBR"),
      (std::map<int32_t, int64_t>{{-1, 2500 + 660 + 1860 + 155 + 500 + 5000}, {1, 1000}, {2, 0}}));

  // One code only.
  EXPECT_EQ(Module().CalculateWorkersComp(pr, "EE_NBR", codeB, nullptr), 66000);
  EXPECT_THROW(Module().CalculateWorkersComp(pr, "PR_NBR", 0, breakdown.get()), EInvalidParameters);
}

TEST_F(WorkersComp, LimitRoomOfEachCodeAndPremiumWithinIt) {
  // e1, limit 10,000, 9,000 earlier, 600 under each of A and B: each code has the room
  // 10,000 - (10,200 - 600) = 400;   A 400 x 5 % = 20.00, B 400 x 2 % x 1.1 = 8.80.
  // e2, limit 10,000, 9,980 earlier, overtime 150 at 1.5 under A (premium 50): room 20, the
  // premium taken out is at most the 20 of wages:                  (20 - 20) x 5 % = 0.00.
  const int32_t e1 = Employee("1", Variant(10000.0)), e2 = Employee("2", Variant(10000.0));
  const int32_t earlier = world.Payroll(co, EncodeDate(2024, 3, 15));
  CheckOf(earlier, e1, 9000.0);
  CheckOf(earlier, e2, 9980.0);
  const int32_t pr = world.Payroll(co, EncodeDate(2024, 6, 14));
  const int32_t c = CheckOf(pr, e1, 1200.0);
  LineOf(c, reg, 600.0, Variant(codeA));
  LineOf(c, reg, 600.0, Variant(codeB));
  LineOf(CheckOf(pr, e2, 150.0), ot, 150.0, Variant(codeA), {{"HOURS_OR_PIECES", Variant(5.0)}});

  zb::Ref<zb::TZBKbmMemDataSet> breakdown = zb::Construct<zb::TZBKbmMemDataSet>();
  EXPECT_EQ(Module().CalculateWorkersComp(pr, "EE_NBR", 0, breakdown.get()), 288000);
  EXPECT_EQ(Rows(*breakdown, "EE_NBR"), (std::map<int32_t, int64_t>{{e1, 2880}, {e2, 0}}));
  Module().CalculateWorkersComp(pr, "wc_nbr", 0, breakdown.get());
  EXPECT_EQ(Rows(*breakdown, "wc_nbr"), (std::map<int32_t, int64_t>{{codeA, 2000}, {codeB, 880}}));
}

TEST_F(WorkersComp, WaitstaffPremiumAtEachEmployeesOwnMinimumWage) {
  // e1 lives in a state of 9.00: premium 9.00 x 0.5 x 8 = 36, (60 - 36) x 5 % = 1.20;
  // e2 has no home state, the federal 7.25: premium 29, (60 - 29) x 5 % = 1.55.
  const int32_t e1 = Employee("1"), e2 = Employee("2");
  const int32_t state = world.Insert(
      0, "SY_STATES", {{"STATE", Variant("ZZ")}, {"STATE_MINIMUM_WAGE", Variant(9.0)}});
  world.HomeState(co, e1, "ZZ", state);
  const int32_t pr = world.Payroll(co, EncodeDate(2024, 6, 14));
  LineOf(CheckOf(pr, e1, 60.0), wait, 60.0, Variant(codeA), {{"HOURS_OR_PIECES", Variant(8.0)}});
  const int32_t c2 = CheckOf(pr, e2, 60.0);
  LineOf(c2, wait, 60.0, Variant(codeA), {{"HOURS_OR_PIECES", Variant(8.0)}});
  // The open checks stand on e2's: no employee's wage is taken from the current check.
  TqxClientDataSet& checks = *DM_PAYROLL()->GetPR_CHECK();
  RemoteServerDataModule::OpenDataSet(checks, "PR_NBR=" + std::to_string(pr));
  ASSERT_TRUE(checks.Locate("PR_CHECK_NBR", Variant(c2), 0));
  zb::Ref<zb::TZBKbmMemDataSet> breakdown = zb::Construct<zb::TZBKbmMemDataSet>();
  EXPECT_EQ(Module().CalculateWorkersComp(pr, "EE_NBR", 0, breakdown.get()), 27500);
  EXPECT_EQ(Rows(*breakdown, "EE_NBR"), (std::map<int32_t, int64_t>{{e1, 120}, {e2, 155}}));
}

TEST_F(WorkersComp, MissingRateAndUnknownPremiumLetter) {
  const int32_t e1 = Employee("1");
  const int32_t pr = world.Payroll(co, EncodeDate(2024, 6, 14));
  int32_t c = CheckOf(pr, e1, 150.0);
  LineOf(c, weighted, 150.0, Variant(codeA), {{"HOURS_OR_PIECES", Variant(5.0)}});
  try {
    Module().CalculateWorkersComp(pr, "EE_NBR", 0, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(AnsiString(e.Message()), "Unable to calc rate_of_pay");
  }

  const int32_t codeQ = Code("Q", 0.05, 0.0, "Q", Variant::Null());
  const int32_t other = world.Payroll(co, EncodeDate(2024, 6, 21));
  c = CheckOf(other, e1, 100.0);
  LineOf(c, ot, 100.0, Variant(codeQ));
  EXPECT_THROW(Module().CalculateWorkersComp(other, "EE_NBR", 0, nullptr), zb::EAssertionFailed);
}

}  // namespace
}  // namespace qx::test
