// Payroll calendar rules on plain values: clamped month steps, which scheduled check of a
// month a date is, months of a period and the next period date from a period history.
#include "payroll/calendar/calendar_rules.h"

#include <gtest/gtest.h>

#include "classlib/base/exception.h"

namespace qx::test {
namespace {

using zb::EncodeDate;
using zb::Variant;

// Checks date and month rules that take plain values and need no server or dataset, each as a
// table of inputs and expected results. Adding months keeps the day where it can and otherwise
// falls back to the month's last day, with February counted as 28 days even in a leap year: 31
// January 2024 plus 1 gives 28 February. The next period date from a history follows the same
// clamping for monthly and quarterly steps. A step of 0 leaves the date alone, and a negative one
// raises an assertion.
TEST(AddMonthsClamped, ClampsToShortMonths) {
  struct Row {
    int32_t months;
    TDateTime date, expected;
  } rows[] = {
      {1, EncodeDate(2024, 1, 31), EncodeDate(2024, 2, 28)},  // leap year, still the 28th
      {1, EncodeDate(2024, 3, 31), EncodeDate(2024, 4, 30)},
      {3, EncodeDate(2023, 11, 30), EncodeDate(2024, 2, 28)},
      {3, EncodeDate(2024, 10, 31), EncodeDate(2025, 1, 31)},
      {12, EncodeDate(2024, 2, 29), EncodeDate(2025, 2, 28)},
      {1, EncodeDate(2024, 12, 15), EncodeDate(2025, 1, 15)},
      {0, EncodeDate(2024, 1, 31), EncodeDate(2024, 1, 31)},
  };
  for (const Row& row : rows)
    EXPECT_EQ(AddMonthsClamped(row.months, row.date), row.expected) << zb::DateToStr(row.date);
  EXPECT_THROW(AddMonthsClamped(-1, EncodeDate(2024, 3, 31)), zb::EAssertionFailed);
}

// "F" holds when the previous date lies in another month, "L" when the next one does, and a code
// without a rule gives true. "M" compares distances from the 15th: 13 March is 2 days off and the
// next date, 27 March, is 12 off, so 13 March wins. With 15 February before it, 16 February loses,
// 1 day against 0.
TEST(WhichCheckOfMonth, FirstLastAndClosestToThe15th) {
  struct Row {
    const char* code;
    TDateTime next, previous, current;
    bool expected;
  } rows[] = {
      {"F", EncodeDate(2024, 2, 9), 0, EncodeDate(2024, 2, 2), true},
      {"F", EncodeDate(2024, 2, 9), EncodeDate(2024, 1, 31), EncodeDate(2024, 2, 2), true},
      {"F", EncodeDate(2024, 3, 1), EncodeDate(2024, 2, 16), EncodeDate(2024, 2, 23), false},
      {"L", EncodeDate(2024, 3, 13), EncodeDate(2024, 2, 14), EncodeDate(2024, 2, 28), true},
      {"L", EncodeDate(2024, 2, 29), EncodeDate(2024, 2, 14), EncodeDate(2024, 2, 28), false},
      // A next date of 0 is 30 December 1899: in December it reads as the same month.
      {"L", 0, EncodeDate(2024, 12, 6), EncodeDate(2024, 12, 20), false},
      {"L", 0, EncodeDate(2024, 11, 6), EncodeDate(2024, 11, 20), true},
      {"M", EncodeDate(2024, 3, 27), EncodeDate(2024, 2, 28), EncodeDate(2024, 3, 13), true},
      {"M", EncodeDate(2024, 3, 14), EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 16), false},
      // Equal distance counts only from February to March.
      {"M", EncodeDate(2024, 3, 14), EncodeDate(2024, 2, 1), EncodeDate(2024, 2, 16), true},
      {"M", EncodeDate(2024, 3, 14), EncodeDate(2024, 2, 15), EncodeDate(2024, 2, 16), false},
      {"M", EncodeDate(2024, 4, 27), 0, EncodeDate(2024, 4, 13), true},
      {"X", 0, 0, EncodeDate(2024, 4, 13), true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(WhichCheckOfMonth(row.code, row.next, row.previous, row.current), row.expected)
        << row.code << " " << zb::DateToStr(row.current);
}

// Kinds 0, 1 and 2 cap the month at 3, 6 and 12, and "N" gives the cap itself. Other codes are
// read as one hexadecimal digit of either case: "A" is 10, which stays 10 for kind 2 and becomes 6
// for kind 1.
TEST(MonthOfPeriod, LastMonthDigitsAndCaps) {
  struct Row {
    const char* code;
    int32_t kind, expected;
  } rows[] = {
      {"N", 0, 3}, {"N", 1, 6},  {"N", 2, 12}, {"2", 0, 2}, {"5", 0, 3}, {"5", 1, 5},
      {"A", 1, 6}, {"A", 2, 10}, {"b", 2, 11}, {"N", 3, 1}, {"G", 5, 1},
  };
  for (const Row& row : rows)
    EXPECT_EQ(MonthOfPeriod(row.code, row.kind), row.expected) << row.code << " " << row.kind;
  // The code is read for kinds 0 to 2 alone: "G" is no digit and fails here, yet with kind 5 it
  // gives 1 in the table above. An empty code fails in the same way.
  EXPECT_THROW(MonthOfPeriod("G", 0), zb::EConvertError);
  EXPECT_THROW(MonthOfPeriod("", 2), zb::EConvertError);
}

// The bi-weekly row has its "N" three rows from the end, and 1 January plus 3 times 14 days is 12
// February. Daily steps pass over the weekend. Semi-monthly adds a month to the second-last row,
// or to the single row there is, so 16 January alone gives 16 February.
TEST(NextPeriodDate, WalksTheHistory) {
  // Passed in rather than read from the clock. It lies well after the history dates, so a fallback
  // to today can't be mistaken for a computed date.
  const TDateTime today = EncodeDate(2024, 6, 10);
  using History = std::vector<TPeriodHistoryRow>;
  struct Row {
    const char* what;
    const char* frequency;
    History history;
    TDateTime expected;
  } rows[] = {
      {"bi-weekly from the third-last",
       "B",
       {{Variant::Date(EncodeDate(2024, 1, 1)), "N"},
        {Variant::Date(EncodeDate(2024, 1, 15)), "P"},
        {Variant::Date(EncodeDate(2024, 1, 29)), "P"}},
       EncodeDate(2024, 2, 12)},
      {"weekly without an N row counts every period",
       "W",
       {{Variant::Date(EncodeDate(2024, 1, 1)), "P"}, {Variant::Date(EncodeDate(2024, 1, 8)), "P"}},
       EncodeDate(2024, 1, 15)},
      {"weekly, last row N",
       "W",
       {{Variant::Date(EncodeDate(2024, 1, 8)), "N"}},
       EncodeDate(2024, 1, 15)},
      {"daily Thursday to Friday",
       "D",
       {{Variant::Date(EncodeDate(2024, 1, 4)), "N"}},
       EncodeDate(2024, 1, 5)},
      {"daily Friday to Monday",
       "D",
       {{Variant::Date(EncodeDate(2024, 1, 5)), "N"}},
       EncodeDate(2024, 1, 8)},
      {"daily Saturday to Monday",
       "D",
       {{Variant::Date(EncodeDate(2024, 1, 6)), "N"}},
       EncodeDate(2024, 1, 8)},
      {"monthly clamps",
       "M",
       {{Variant::Date(EncodeDate(2024, 1, 31)), "N"}},
       EncodeDate(2024, 2, 28)},
      {"quarterly clamps",
       "Q",
       {{Variant::Date(EncodeDate(2023, 11, 30)), "N"}},
       EncodeDate(2024, 2, 28)},
      {"semi-monthly from the second-last",
       "S",
       {{Variant::Date(EncodeDate(2024, 1, 1)), "N"},
        {Variant::Date(EncodeDate(2024, 1, 16)), "N"}},
       EncodeDate(2024, 2, 1)},
      {"semi-monthly with one row",
       "S",
       {{Variant::Date(EncodeDate(2024, 1, 16)), "N"}},
       EncodeDate(2024, 2, 16)},
      {"empty history", "W", {}, today},
      {"last date Null",
       "W",
       {{Variant::Date(EncodeDate(2024, 1, 1)), "N"}, {Variant::Null(), "N"}},
       today},
      {"no rule for the letter", "A", {{Variant::Date(EncodeDate(2024, 1, 1)), "N"}}, today},
  };
  for (const Row& row : rows)
    EXPECT_EQ(NextPeriodDateFromHistory(row.frequency, row.history, today), row.expected)
        << row.what;
}

// Without a history, "S" is a fixed 15 days and not a month from an earlier row. Months are still
// clamped: 31 January plus 3 gives 30 April. The begin date is a Wednesday, so "D" meets no
// weekend here.
TEST(NextPeriodDate, DefaultEnds) {
  const TDateTime today = EncodeDate(2024, 6, 10), begin = EncodeDate(2024, 1, 31);
  struct Row {
    const char* frequency;
    TDateTime expected;
  } rows[] = {
      {"B", begin + 14},
      {"D", begin + 1},
      {"M", EncodeDate(2024, 2, 28)},
      {"Q", EncodeDate(2024, 4, 30)},
      {"S", begin + 15},
      {"W", begin + 7},
      {"A", today},
      {"", today},
  };
  for (const Row& row : rows)
    EXPECT_EQ(DefaultPeriodEndDate(row.frequency, begin, today), row.expected) << row.frequency;
}

}  // namespace
}  // namespace qx::test
