// The rules of check preparation on plain values: week of the month, the frequency table
// of scheduled E/Ds and the taxable group-term life amount.
#include "payroll/check/check_preparation_rules.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(CheckPreparationRules, WeekOfTheMonth) {
  const struct {
    double date;
    int32_t week;
  } cases[] = {{45352, 1} /* 1 Mar 2024 */, {45358, 1} /* 7 Mar */,  {45359, 2} /* 8 Mar */,
               {45379, 4} /* 28 Mar */,     {45380, 5} /* 29 Mar */, {45382, 5} /* 31 Mar */};
  for (const auto& c : cases) EXPECT_EQ(CheckWeekOfMonth(c.date), c.week) << c.date;
}

TEST(CheckPreparationRules, FrequencyTable) {
  // Dates: 29 Mar 2024 = 45380, 30 Mar = 45381, 5 Apr = 45387, 22 Mar = 45373, 23 Feb =
  // 45345, 15 Mar = 45366, 8 Mar = 45359, 29 Feb = 45351, 9 Aug = 45513, 27 Dec = 45653,
  // 5 Jan = 45296.
  const struct {
    const char* frequency;
    const char* scheduled;
    const char* whichChecks;
    const char* plan;
    bool paid;
    int32_t batchPeriods;
    double date, next, previous;
    bool taken;
    int32_t periods;  // when taken
  } cases[] = {
      {"D", "Y", "", "", false, 52, 45380, 45387, 45373, true, 52},
      {"Z", "N", "", "", false, 52, 45380, 45387, 45373, true, 52},  // unlisted letter
      {"P", "N", "", "", false, 52, 45380, 45387, 45373, false, 0},
      {"P", "", "", "", false, 26, 45380, 45387, 45373, true, 26},     // Null SCHEDULED
      {"O", "Y", "", "", true, 52, 45380, 45387, 45373, false, 0},     // paid last payroll
      {"O", "Y", "", "", false, 365, 45380, 45387, 45373, true, 182},  // 182.5 to even
      {"O", "Y", "", "", false, 26, 45380, 45387, 45373, true, 13},
      {"F", "Y", "", "", false, 52, 45380, 45387, 45345, true, 12},  // first of March
      {"F", "", "", "", false, 52, 45380, 45387, 45345, false, 0},   // needs "Y"
      {"F", "Y", "", "", false, 52, 45380, 45387, 45373, false, 0},  // not the first
      {"L", "N", "", "", false, 52, 45380, 45387, 45373, true, 12},  // unscheduled payroll
      {"L", "Y", "", "", false, 52, 45380, 45381, 45373, false, 0},  // not the last
      {"M", "N", "", "", false, 52, 45366, 45373, 45359, true, 12},  // closest to the 15th
      {"M", "Y", "", "", false, 52, 45373, 45380, 45366, false, 0},
      {"Q", "Y", "", "C", false, 52, 45380, 45387, 45373, true, 4},   // C capped: 3rd month
      {"Q", "Y", "", "C", false, 52, 45351, 45359, 45345, false, 0},  // February
      {"Q", "Y", "", "1", false, 52, 45296, 45303, 45289, true, 4},   // 1st month: January
      {"Q", "Y", "", "1", false, 52, 45352, 45359, 45345, false, 0},  // not in March
      {"Q", "N", "", "3", false, 52, 45380, 45387, 45373, false, 0},
      {"Q", "Y", "L", "3", false, 52, 45380, 45381, 45373, false, 0},  // not the last check
      {"S", "Y", "", "2", false, 52, 45513, 45520, 45506, true, 2},    // August = 2 + 6
      {"S", "Y", "", "2", false, 52, 45380, 45387, 45373, false, 0},
      {"A", "Y", "", "C", false, 52, 45653, 45660, 45646, true, 1},  // C = December
      {"A", "Y", "", "N", false, 52, 45653, 45660, 45646, true, 1},
      {"A", "N", "", "C", false, 52, 45653, 45660, 45646, false, 0},
      {"U", "Y", "", "", false, 52, 45380, 45387, 45373, false, 0},
  };
  for (const auto& c : cases) {
    TScheduledFrequencyFacts facts;
    facts.frequency = c.frequency;
    facts.scheduled = c.scheduled;
    facts.whichChecks = c.whichChecks;
    facts.planType = c.plan;
    facts.paidInPrevious = c.paid;
    facts.batchPeriods = c.batchPeriods;
    facts.checkDate = c.date;
    facts.nextScheduled = c.next;
    facts.previousCheck = c.previous;
    int32_t periods = -1;
    SCOPED_TRACE(std::string(c.frequency) + " plan " + c.plan + " on " + std::to_string(c.date));
    EXPECT_EQ(ScheduledFrequencyTakes(facts, periods), c.taken);
    if (c.taken) {
      EXPECT_EQ(periods, c.periods);
    }
  }
}

TEST(CheckPreparationRules, GroupTermLifeTaxable) {
  // Monthly rates per 1,000: 0.15 at 45 to 49, 0.10 at 40 to 44.
  EXPECT_EQ(GroupTermLifeTaxable(12.0 / 52, 50000, 45), 0);  // exactly 50,000
  EXPECT_EQ(GroupTermLifeTaxable(0, 150000, 45), 0);         // no factor
  EXPECT_DOUBLE_EQ(GroupTermLifeTaxable(12.0 / 52, 100000, 45), 12.0 / 52 * 50 * 0.15);
  EXPECT_DOUBLE_EQ(GroupTermLifeTaxable(1, 150000, 44), 10.0);  // 100 x 0.10
}

}  // namespace
}  // namespace qx
