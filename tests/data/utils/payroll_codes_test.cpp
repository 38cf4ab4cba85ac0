// Frequencies, combined pay-frequency codes, code-type groups, signs and group-term life.
#include "data/utils/payroll_codes.h"

#include <gtest/gtest.h>

#include "classlib/base/exception.h"

namespace qx::test {
namespace {

// The two functions part only at "A" and "N": one and two periods a year, but no pay periods. The
// lookup is case-sensitive, and "Weekly" answers like "W". Unknown and empty frequencies give 0,
// so a caller that divides by the result must check it first.
TEST(PayrollCodes, PeriodsPerYear) {
  const struct {
    const char* f;
    int32_t periods, payPeriods;
  } cases[] = {{"A", 1, 0},   {"N", 2, 0},   {"Q", 4, 4},        {"M", 12, 12},
               {"S", 24, 24}, {"B", 26, 26}, {"W", 52, 52},      {"D", 365, 365},
               {"X", 0, 0},   {"", 0, 0},    {"Weekly", 52, 52}, {"a", 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(PeriodsPerYear(c.f), c.periods) << c.f;
    EXPECT_EQ(PayPeriodsPerYear(c.f), c.payPeriods) << c.f;
  }
}

// A code stands for a set of frequency letters, and both functions must agree on that set. "P",
// "Z" and the empty code stand for none.
TEST(PayrollCodes, CombinedPayFrequencies) {
  const struct {
    const char* code;
    const char* letters;
  } cases[] = {{"A", "W"},   {"B", "B"},   {"C", "S"},   {"D", "M"},   {"E", "WB"},
               {"F", "WS"},  {"G", "WM"},  {"H", "BS"},  {"I", "BM"},  {"J", "SM"},
               {"K", "WBS"}, {"L", "WBM"}, {"M", "WSM"}, {"N", "BSM"}, {"O", "WBSM"},
               {"Q", "Q"},   {"Y", "D"},   {"P", ""},    {"", ""},     {"Z", ""}};
  for (const auto& c : cases) {
    // Joining the list's entries checks their order too: "O" has to give W, B, S, M in that
    // sequence.
    zb::Ref<zb::IzbStringList> list = PayFrequenciesOfCode(c.code);
    AnsiString got;
    for (int32_t i = 0; i < list->GetCount(); ++i) got += list->Get(i);
    EXPECT_EQ(got, c.letters) << c.code;
    // Each letter is tried against every code, so a wrong yes fails as well as a wrong no: "S"
    // must be refused for "E", which is "WB".
    for (const char* l : {"W", "B", "S", "M", "Q", "D"})
      EXPECT_EQ(FrequencyInCombination(l, c.code),
                AnsiString(c.letters).find(l[0]) != AnsiString::npos)
          << l << " in " << c.code;
  }
  // A plain substring search finds an empty text everywhere, so the empty frequency needs its own
  // refusal.
  EXPECT_FALSE(FrequencyInCombination("", "O"));
}

TEST(PayrollCodes, CodeTypeGroups) {
  EXPECT_TRUE(ShelteredDeductionType("DA"));
  EXPECT_TRUE(ShelteredDeductionType("D-"));
  EXPECT_TRUE(ShelteredDeductionType("MB"));
  EXPECT_FALSE(ShelteredDeductionType("D"));  // "'D'" occurs in no list
  EXPECT_FALSE(ShelteredDeductionType("D("));
  EXPECT_FALSE(ShelteredDeductionType(""));
  EXPECT_TRUE(RetirementDeductionType("D("));
  EXPECT_FALSE(RetirementDeductionType("DI"));
  EXPECT_TRUE(CatchUpDeductionType("D*"));
  EXPECT_FALSE(CatchUpDeductionType("DA"));
  EXPECT_TRUE(ThirdPartySickPayType("EQ"));
  EXPECT_TRUE(NonCashEarningType("E^"));
  EXPECT_FALSE(NonCashEarningType("EL"));
  EXPECT_TRUE(TipEarningType("EL"));
  EXPECT_TRUE(MemoEDCodeType("M0"));
  EXPECT_FALSE(MemoEDCodeType("M3"));
  // Quotes around a code are not stripped, so a code already quoted for SQL does not match.
  EXPECT_FALSE(MemoEDCodeType("'M1'"));
  EXPECT_TRUE(EarningOrShelteredType("E9"));
  EXPECT_TRUE(EarningOrShelteredType("D@"));
  EXPECT_FALSE(EarningOrShelteredType("D("));
  EXPECT_FALSE(EarningOrShelteredType(""));
  EXPECT_TRUE(EmployerSUIType("R"));
  EXPECT_TRUE(EmployerSUIType("S"));
  EXPECT_FALSE(EmployerSUIType("E"));
  EXPECT_FALSE(EmployerSUIType(""));
  EXPECT_TRUE(TaxOrWageName("SUI_TAXABLE_WAGES"));
  EXPECT_TRUE(TaxOrWageName("FUI_TAX"));
  EXPECT_TRUE(TaxOrWageName("STATE_WAGE"));
  // Containing TAX is not enough, although SUI_TAXABLE_WAGES is accepted; the lower-case name
  // below fails because case counts.
  EXPECT_FALSE(TaxOrWageName("TAXABLE"));
  EXPECT_FALSE(TaxOrWageName("state_tax"));
}

TEST(PayrollCodes, SignedAmounts) {
  EXPECT_EQ(SignedAmount("D1", zb::Variant(12.5)), -12.5);
  EXPECT_EQ(SignedAmount("E1", zb::Variant(12.5)), 12.5);
  EXPECT_EQ(SignedAmount("", zb::Variant(3)), 3.0);
  EXPECT_EQ(SignedAmount("DA", zb::Variant::Null()), 0.0);
  // The Currency variant takes ten-thousandths: 15000 is 1.5, and the "D" code turns it into -1.5.
  EXPECT_EQ(SignedAmount("DA", zb::Variant::Currency(15000)), -1.5);
  EXPECT_THROW(SignedAmount("DA", zb::Variant(AnsiString("abc"))), zb::EVariantError);
}

// Each band begins at its lower age, so the pairs 24/25, 29/30, 64/65 and 69/70 pin the edges. Age
// -1 falls through to the highest rate, which matters because AgeInYears can answer -1.
TEST(PayrollCodes, GroupTermLifeBands) {
  const struct {
    int32_t age;
    double rate;
  } cases[] = {{0, 0.05},  {24, 0.05}, {25, 0.06}, {29, 0.06}, {30, 0.08}, {35, 0.09},
               {40, 0.10}, {45, 0.15}, {50, 0.23}, {55, 0.43}, {60, 0.66}, {64, 0.66},
               {65, 1.27}, {69, 1.27}, {70, 2.06}, {95, 2.06}, {-1, 2.06}};
  for (const auto& c : cases) EXPECT_EQ(GroupTermLifeMonthlyRate(c.age), c.rate) << c.age;
}

}  // namespace
}  // namespace qx::test
