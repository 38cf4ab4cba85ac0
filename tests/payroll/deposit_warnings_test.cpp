// Warnings of a payroll's check date: late deposits (federal, states, locals), thresholds,
// the prior quarter and processed tax forms. Due dates of a check date of Monday 10 June
// 2024: federal and the states that follow it monthly, Monday 15 July; Pennsylvania
// semi-monthly (1-15 June) plus 3 days, Tuesday 18 June, and Erie with it; Pittsburgh
// quarterly, the last day of the next month, Wednesday 31 July.
#include <gtest/gtest.h>

#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_wide_queries.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

const bool kDepositWarningsEnv = InstallFrameworkEnvironment();

using zb::EncodeDate;
using zb::Variant;

class DepositWarnings : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    AddPayrollWideQueries(server);
    world.Client();
    world.Insert(0, "SY_GLOBAL_AGENCY",
                 {{"SY_GLOBAL_AGENCY_NBR", Variant(1)},
                  {"AGENCY_NAME", Variant("IRS")},
                  {"IGNORE_WEEKENDS", Variant("Y")}});
    world.Insert(0, "SY_GLOBAL_AGENCY",
                 {{"SY_GLOBAL_AGENCY_NBR", Variant(20)},
                  {"AGENCY_NAME", Variant("State")},
                  {"IGNORE_WEEKENDS", Variant("Y")}});
    world.Insert(
        0, "SY_FED_TAX_PAYMENT_AGENCY",
        {{"SY_FED_TAX_PAYMENT_AGENCY_NBR", Variant(3)}, {"SY_GLOBAL_AGENCY_NBR", Variant(1)}});
    world.Insert(0, "SY_FED_TAX_TABLE", {{"FED_DEPOSIT_FREQ_THRESHOLD", Variant(100000.0)}});
    co = world.Company({{"SY_FED_TAX_PAYMENT_AGENCY_NBR", Variant(3)},
                        {"FEDERAL_TAX_DEPOSIT_FREQUENCY", Variant("M")},
                        {"FEIN", Variant("123456789")}});
    // Another company of the same FEIN: liabilities are summed by FEIN.
    sibling = world.Company({{"FEIN", Variant("123456789")}});
    State(26, "MI", 4, "M", "F", Variant::Null());
    State(42, "PA", 7, "S", "A", Variant(3));
    State(36, "OH", 9, "M", "F", Variant::Null());
    world.Insert(0, "SY_STATE_DEPOSIT_FREQ",
                 {{"SY_STATES_NBR", Variant(36)},
                  {"FREQUENCY_TYPE", Variant("O")},
                  {"THRESHOLD_AMOUNT", Variant(500.0)}});
    Local(100, 42, "Pittsburgh", "N", 200, "Q");
    Local(101, 42, "Erie", "Y", 201, "M");
    RemoteServerDataModule::OpenDataSet(*DM_COMPANY()->GetCO(), "CO_NBR=" + std::to_string(co));
    // Under the thresholds: federal 90,000.00 over two companies, states exactly 500.00.
    FederalLiability(co, 60000.00);
    FederalLiability(sibling, 30000.00);
    FederalLiability(co, 5000000.00, EncodeDate(2024, 7, 16));
    StateLiability(co, 500.00);
  }

  void State(int32_t nbr, const char* state, int32_t frequencyNbr, const char* type,
             const char* whenDue, const Variant& days) {
    world.Insert(0, "SY_STATES",
                 {{"SY_STATES_NBR", Variant(nbr)},
                  {"STATE", Variant(state)},
                  {"SY_STATE_TAX_PMT_AGENCY_NBR", Variant(20)}});
    world.Insert(0, "SY_STATE_DEPOSIT_FREQ",
                 {{"SY_STATE_DEPOSIT_FREQ_NBR", Variant(frequencyNbr)},
                  {"SY_STATES_NBR", Variant(nbr)},
                  {"FREQUENCY_TYPE", Variant(type)},
                  {"WHEN_DUE_TYPE", Variant(whenDue)},
                  {"NUMBER_OF_DAYS_FOR_WHEN_DUE", days}});
    world.Insert(1, "CO_STATES",
                 {{"CO_NBR", Variant(co)},
                  {"STATE", Variant(state)},
                  {"SY_STATES_NBR", Variant(nbr)},
                  {"SY_STATE_DEPOSIT_FREQ_NBR", Variant(frequencyNbr)}});
  }
  void Local(int32_t nbr, int32_t state, const char* name, const char* followsState,
             int32_t frequencyNbr, const char* type) {
    world.Insert(0, "SY_LOCALS",
                 {{"SY_LOCALS_NBR", Variant(nbr)},
                  {"SY_STATES_NBR", Variant(state)},
                  {"NAME", Variant(name)},
                  {"TAX_DEPOSIT_FOLLOW_STATE", Variant(followsState)},
                  {"SY_LOCAL_TAX_PMT_AGENCY_NBR", Variant(20)}});
    world.Insert(0, "SY_LOCAL_DEPOSIT_FREQ",
                 {{"SY_LOCAL_DEPOSIT_FREQ_NBR", Variant(frequencyNbr)},
                  {"SY_LOCALS_NBR", Variant(nbr)},
                  {"FREQUENCY_TYPE", Variant(type)},
                  {"WHEN_DUE_TYPE", Variant("N")}});
    world.Insert(1, "CO_LOCAL_TAX",
                 {{"CO_NBR", Variant(co)},
                  {"SY_LOCALS_NBR", Variant(nbr)},
                  {"SY_STATES_NBR", Variant(state)},
                  {"SY_LOCAL_DEPOSIT_FREQ_NBR", Variant(frequencyNbr)}});
  }
  void FederalLiability(int32_t company, double amount, TDateTime due = EncodeDate(2024, 7, 15)) {
    world.Insert(1, "CO_FED_TAX_LIABILITIES",
                 {{"CO_NBR", Variant(company)},
                  {"TAX_TYPE", Variant("F")},
                  {"AMOUNT", Variant(amount)},
                  {"DUE_DATE", Variant::Date(due)}});
  }
  void StateLiability(int32_t company, double amount) {
    world.Insert(1, "CO_STATE_TAX_LIABILITIES",
                 {{"CO_NBR", Variant(company)},
                  {"TAX_TYPE", Variant("S")},
                  {"AMOUNT", Variant(amount)},
                  {"DUE_DATE", Variant::Date(EncodeDate(2024, 7, 15))}});
  }

  AnsiString WarningsOn(TDateTime today, TDateTime checkDate = EncodeDate(2024, 6, 10)) {
    Module().SetClock([today] { return today; });
    AnsiString warnings = "stale";
    Module().GetTaxDepositWarnings(warnings, checkDate);
    EXPECT_FALSE(GetCustomClientView()->Active());
    return warnings;
  }

  PayrollWorld world{server};
  int32_t co = 0, sibling = 0;
};

TEST_F(DepositWarnings, LateDepositsThresholdsQuartersAndReturns) {
  const AnsiString pa = "Possibility of a late penalty for PA.\r\n",
                   erie = "Possibility of a late penalty for Erie.\r\n",
                   federal = "Possibility of a late penalty for Federal.\r\n",
                   prior = "This is a prior quarter payroll!\r\n";
  // 19 June: Pennsylvania and Erie are late; federal, Michigan and Ohio are asked for their
  // liabilities and stay under their thresholds (Ohio exactly at it).
  EXPECT_EQ(WarningsOn(EncodeDate(2024, 6, 19)), pa + erie);
  std::vector<FakeNamedCall> sums;
  for (const FakeNamedCall& call : server.NamedCalls())
    if (call.name == "SumTaxLiabilities") sums.push_back(call);
  ASSERT_EQ(sums.size(), 3u);
  const char* levels[] = {"FED", "STATE", "STATE"};
  const char* types[] = {"F", "S", "S"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sums[i].params->GetValue("Fein").AsString(), "123456789");
    EXPECT_EQ(sums[i].params->GetValue("DueDate").AsDouble(), EncodeDate(2024, 7, 15));
    EXPECT_EQ(sums[i].params->GetValue("TaxType").AsString(), types[i]);
    EXPECT_EQ(FakeMacro(sums[i].macros, "Level"), levels[i]);
  }
  const FakeNamedCall returns = server.NamedCalls().back();
  EXPECT_EQ(returns.name, "CheckReturnQueueForProcessedReturns");
  EXPECT_EQ(returns.params->GetValue("CoNbr").AsInteger(), co);
  // 30 June 2024 (day 45473) ends the month and the quarter, 31 December (45657) the year.
  EXPECT_EQ(FakeMacro(returns.macros, "Dates"), "'45473','45473','45657'");

  // 14 July, the day before the federal due date: not late yet; a later quarter now.
  EXPECT_EQ(WarningsOn(EncodeDate(2024, 7, 14)), pa + erie + prior);

  // 15 July: due today is late, without asking for liabilities.
  const size_t before = NamedCallCount("SumTaxLiabilities");
  EXPECT_EQ(WarningsOn(EncodeDate(2024, 7, 15)),
            federal + "Possibility of a late penalty for MI.\r\n" + pa +
                "Possibility of a late penalty for OH.\r\n" + erie + prior);
  EXPECT_EQ(NamedCallCount("SumTaxLiabilities"), before);

  // Over the thresholds by a cent, and a processed return of the quarter.
  FederalLiability(sibling, 10000.01);
  StateLiability(co, 0.01);
  world.Insert(1, "CO_TAX_RETURN_QUEUE",
               {{"CO_NBR", Variant(co)},
                {"STATUS", Variant("P")},
                {"PERIOD_END_DATE", Variant::Date(EncodeDate(2024, 6, 30))}});
  EXPECT_EQ(WarningsOn(EncodeDate(2024, 6, 19)),
            federal + pa + "Possibility of a late penalty for OH.\r\n" + erie +
                "Some tax forms have been processed for this payroll!\r\n");

  // A check date in a later quarter is also "prior"; nothing else is due or processed.
  EXPECT_EQ(WarningsOn(EncodeDate(2024, 6, 19), EncodeDate(2024, 10, 4)), prior);
  // A check date of another year.
  EXPECT_EQ(
      WarningsOn(EncodeDate(2025, 6, 5), EncodeDate(2024, 6, 10)).find(prior) != AnsiString::npos,
      true);
}

}  // namespace
}  // namespace qx::test
