// Deposit periods and due dates on plain values. Golden dates read off a printed calendar:
// 2 September 2024 (Labor Day) and 15 July 2024 are Mondays, 4 July 2024 a Thursday,
// 15 June and 31 August 2024 Saturdays, 30 June 2024 and 30 April 2023 Sundays.
#include "payroll/deposits/deposit_periods.h"

#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"
#include "support/payroll/agency_calendar_stub.h"

namespace qx::test {
namespace {

using zb::EncodeDate;

// The numbers matter, not just their being distinct: the state rows pair "GA" with agency 9 for
// one result and "GA" with agency 20 for another. Agency 0 is deliberately left out of the
// calendar, and the SUI test uses it for a due date that is not moved.
constexpr int32_t kFederalAgency = 1, kStateAgency = 20, kGeorgiaAgency = 9;

// GoogleTest builds a new fixture for each TEST_F, so a federal code that one test leaves in
// context_ does not reach the next test.
class DepositPeriods : public ::testing::Test {
 protected:
  DepositPeriods() {
    calendar_.AddAgency(kFederalAgency, "IRS")
        .AddAgency(kStateAgency, "State")
        .AddAgency(kGeorgiaAgency, "Georgia");
    // The context holds a pointer to the calendar, not a copy. calendar_ is declared before
    // context_, so it is destroyed after it and the pointer stays valid for the context's whole
    // life.
    context_.calendar = &calendar_;
    context_.federalAgency = kFederalAgency;
    // Ignores its argument and answers Friday 14 June 2024. The row "C before the next check"
    // relies on it: one day before that check gives its due date, 13 June.
    context_.nextScheduledCheckDate = [](TDateTime) { return EncodeDate(2024, 6, 14); };
  }

  // Compares the dates as text, so a failure prints readable dates instead of day numbers. EXPECT
  // rather than ASSERT lets one bad row report all three fields and the table run on to its end.
  static void ExpectPeriod(const TDepositPeriod& p, TDateTime begin, TDateTime end, TDateTime due,
                           const std::string& what) {
    EXPECT_EQ(zb::DateToStr(p.begin), zb::DateToStr(begin)) << what;
    EXPECT_EQ(zb::DateToStr(p.end), zb::DateToStr(end)) << what;
    EXPECT_EQ(zb::DateToStr(p.due), zb::DateToStr(due)) << what;
  }

  TAgencyCalendarStub calendar_;
  TDepositContext context_;
};

TEST_F(DepositPeriods, Federal) {
  struct Row {
    const char* code;
    // date is the input, a day somewhere inside the period; the other three are expected results.
    // Due dates that fall on a closed day move forward: Friday 30 August with code D passes the
    // weekend and Labor Day and lands on Tuesday 3 September. In the X row of 29 August the
    // holiday moves the due date from Wednesday 4 to Thursday 5 September.
    TDateTime date, begin, end, due;
  } rows[] = {
      {"M", EncodeDate(2024, 6, 10), EncodeDate(2024, 6, 1), EncodeDate(2024, 6, 30),
       EncodeDate(2024, 7, 15)},
      // 15 September 2024 is a Sunday.
      {"M", EncodeDate(2024, 8, 3), EncodeDate(2024, 8, 1), EncodeDate(2024, 8, 31),
       EncodeDate(2024, 9, 16)},
      {"M", EncodeDate(2024, 12, 20), EncodeDate(2024, 12, 1), EncodeDate(2024, 12, 31),
       EncodeDate(2025, 1, 15)},
      {"Q", EncodeDate(2024, 5, 15), EncodeDate(2024, 4, 1), EncodeDate(2024, 6, 30),
       EncodeDate(2024, 7, 31)},
      {"Q", EncodeDate(2024, 11, 2), EncodeDate(2024, 10, 1), EncodeDate(2024, 12, 31),
       EncodeDate(2025, 1, 31)},
      {"Q", EncodeDate(2023, 2, 15), EncodeDate(2023, 1, 1), EncodeDate(2023, 3, 31),
       EncodeDate(2023, 5, 1)},
      {"D", EncodeDate(2024, 8, 30), EncodeDate(2024, 8, 30), EncodeDate(2024, 8, 30),
       EncodeDate(2024, 9, 3)},
      {"D", EncodeDate(2024, 7, 3), EncodeDate(2024, 7, 3), EncodeDate(2024, 7, 3),
       EncodeDate(2024, 7, 5)},
      // Semi-weekly: cut to the quarter, due from the uncut end.
      {"X", EncodeDate(2025, 3, 31), EncodeDate(2025, 3, 29), EncodeDate(2025, 3, 31),
       EncodeDate(2025, 4, 4)},
      {"X", EncodeDate(2024, 10, 1), EncodeDate(2024, 10, 1), EncodeDate(2024, 10, 1),
       EncodeDate(2024, 10, 4)},
      {"X", EncodeDate(2024, 8, 29), EncodeDate(2024, 8, 28), EncodeDate(2024, 8, 30),
       EncodeDate(2024, 9, 5)},
      {"X", EncodeDate(2024, 8, 31), EncodeDate(2024, 8, 31), EncodeDate(2024, 9, 3),
       EncodeDate(2024, 9, 6)},
      {"X", EncodeDate(2024, 10, 2), EncodeDate(2024, 10, 2), EncodeDate(2024, 10, 4),
       EncodeDate(2024, 10, 9)},
  };
  // Codes repeat in the table, so the label joins code and date to identify the failing row.
  for (const Row& row : rows)
    ExpectPeriod(FederalDepositPeriod(context_, row.code, row.date), row.begin, row.end, row.due,
                 std::string(row.code) + " " + zb::DateToStr(row.date));
  // An unknown code and an empty one must both fail the assertion rather than fall back to some
  // default period.
  EXPECT_THROW(FederalDepositPeriod(context_, "Z", EncodeDate(2024, 6, 10)), zb::EAssertionFailed);
  EXPECT_THROW(FederalDepositPeriod(context_, "", EncodeDate(2024, 6, 10)), zb::EAssertionFailed);
}

// The members from state onward have defaults, so most rows stop at due. Initialization is
// positional: a row that changes a late member must also spell out the ones before it, as the F
// row does to reach its federal code "D".
struct StateRow {
  const char* what;
  const char* code;
  const char* whenDue;
  // Some rules disregard this number. Code O with 9 days is still due on the next day, 11 June,
  // and code 1 with 0 days is due on the 20th.
  int32_t days;
  TDateTime date, begin, end, due;
  const char* state = "OH";
  // With "Y", the last month of a quarter is due at the end of the following month. September plus
  // 5 days would be Saturday 5 October, moved to Monday the 7th; the flag makes it 31 October.
  const char* thirdMonth = "N";
  int32_t agency = kStateAgency;
  // Matters to frequency code F, which takes its due date from the company's federal code.
  // When-due "F" goes by the row's own code instead: the X row that follows federal gets the
  // semi-weekly 4 April although the company is monthly here.
  const char* federalCode = "M";
};

// When-due A adds days to the period's end, and B subtracts them from the next period's end,
// called E2 in the row names. For N, second half: E2 is 30 June 2025, less 30 days is Saturday 31
// May, moved to Monday 2 June. C counts business days: from Saturday 15 June, two of them end on
// Tuesday the 18th, where calendar days would give the 17th.
TEST_F(DepositPeriods, StateAndLocalCodes) {
  // Cutting or stretching a period must not disturb its due date. The week of 29 September is cut
  // at the 30th, yet its due date counts from Saturday 5 October and becomes Monday the 7th. For
  // Georgia's agency 9 the end is stretched to 30 June while the due date stays 15 June plus 3
  // days, so it falls before the reported end.
  const StateRow rows[] = {
      {"1 early", "1", "A", 0, EncodeDate(2024, 6, 10), EncodeDate(2024, 5, 16),
       EncodeDate(2024, 6, 15), EncodeDate(2024, 6, 20)},
      {"1 late, due on a Saturday", "1", "A", 0, EncodeDate(2024, 6, 20), EncodeDate(2024, 6, 16),
       EncodeDate(2024, 7, 15), EncodeDate(2024, 7, 22)},
      {"A", "A", "N", 0, EncodeDate(2024, 6, 10), EncodeDate(2024, 1, 1), EncodeDate(2024, 12, 31),
       EncodeDate(2025, 1, 31)},
      {"C before the next check", "C", "B", 1, EncodeDate(2024, 6, 10), EncodeDate(2024, 6, 10),
       EncodeDate(2024, 6, 10), EncodeDate(2024, 6, 13)},
      {"Y", "Y", "A", 2, EncodeDate(2024, 6, 10), EncodeDate(2024, 6, 10), EncodeDate(2024, 6, 10),
       EncodeDate(2024, 6, 12)},
      {"F following next-day federal", "F", "A", 9, EncodeDate(2024, 8, 30), EncodeDate(2024, 8, 1),
       EncodeDate(2024, 8, 31), EncodeDate(2024, 9, 3), "OH", "N", kStateAgency, "D"},
      {"I second part", "I", "B", 2, EncodeDate(2024, 6, 9), EncodeDate(2024, 6, 8),
       EncodeDate(2024, 6, 15), EncodeDate(2024, 6, 20)},
      {"I last part", "I", "A", 3, EncodeDate(2024, 6, 25), EncodeDate(2024, 6, 23),
       EncodeDate(2024, 6, 30), EncodeDate(2024, 7, 3)},
      {"K last part, E2 the 7th", "K", "B", 0, EncodeDate(2024, 6, 22), EncodeDate(2024, 6, 22),
       EncodeDate(2024, 6, 30), EncodeDate(2024, 7, 8)},
      {"U 9th lies in 9-15", "U", "B", 0, EncodeDate(2024, 6, 9), EncodeDate(2024, 6, 9),
       EncodeDate(2024, 6, 15), EncodeDate(2024, 6, 24)},
      {"L", "L", "A", 3, EncodeDate(2024, 6, 10), EncodeDate(2024, 6, 8), EncodeDate(2024, 6, 14),
       EncodeDate(2024, 6, 17)},
      {"L cut, due from the uncut end", "L", "A", 3, EncodeDate(2024, 7, 1), EncodeDate(2024, 7, 1),
       EncodeDate(2024, 7, 5), EncodeDate(2024, 7, 8)},
      {"W", "W", "C", 2, EncodeDate(2024, 6, 10), EncodeDate(2024, 6, 9), EncodeDate(2024, 6, 15),
       EncodeDate(2024, 6, 18)},
      {"W cut, due from the uncut end", "W", "C", 1, EncodeDate(2024, 9, 30),
       EncodeDate(2024, 9, 29), EncodeDate(2024, 9, 30), EncodeDate(2024, 10, 7)},
      {"M last day of next month", "M", "N", 0, EncodeDate(2024, 6, 10), EncodeDate(2024, 6, 1),
       EncodeDate(2024, 6, 30), EncodeDate(2024, 7, 31)},
      {"M follow federal, moved", "M", "F", 0, EncodeDate(2024, 5, 10), EncodeDate(2024, 5, 1),
       EncodeDate(2024, 5, 31), EncodeDate(2024, 6, 17)},
      {"M second month, over Labor Day", "M", "S", 0, EncodeDate(2024, 6, 10),
       EncodeDate(2024, 6, 1), EncodeDate(2024, 6, 30), EncodeDate(2024, 9, 3)},
      {"N first half", "N", "A", 30, EncodeDate(2024, 6, 10), EncodeDate(2024, 1, 1),
       EncodeDate(2024, 6, 30), EncodeDate(2024, 7, 30)},
      {"N second half", "N", "B", 30, EncodeDate(2024, 8, 10), EncodeDate(2024, 7, 1),
       EncodeDate(2024, 12, 31), EncodeDate(2025, 6, 2)},
      {"O", "O", "A", 9, EncodeDate(2024, 6, 10), EncodeDate(2024, 6, 10), EncodeDate(2024, 6, 10),
       EncodeDate(2024, 6, 11)},
      {"O on a Friday", "O", "A", 9, EncodeDate(2024, 6, 14), EncodeDate(2024, 6, 14),
       EncodeDate(2024, 6, 14), EncodeDate(2024, 6, 17)},
      {"Q follow federal no 100K", "Q", "K", 0, EncodeDate(2024, 5, 10), EncodeDate(2024, 4, 1),
       EncodeDate(2024, 6, 30), EncodeDate(2024, 7, 31)},
      {"R before the next quarter's end", "R", "B", 10, EncodeDate(2024, 8, 10),
       EncodeDate(2024, 7, 1), EncodeDate(2024, 9, 30), EncodeDate(2024, 12, 23)},
      {"S first half, EOM", "S", "O", 5, EncodeDate(2024, 6, 10), EncodeDate(2024, 6, 1),
       EncodeDate(2024, 6, 15), EncodeDate(2024, 7, 1)},
      {"S second half, end + N", "S", "O", 5, EncodeDate(2024, 6, 20), EncodeDate(2024, 6, 16),
       EncodeDate(2024, 6, 30), EncodeDate(2024, 7, 5)},
      // An end on the 16th is no longer before the 16th: end + N, not the month's end
      // (26 February 2024 is a Monday).
      {"O when-due, period ending on the 16th", "C", "O", 10, EncodeDate(2024, 2, 16),
       EncodeDate(2024, 2, 16), EncodeDate(2024, 2, 16), EncodeDate(2024, 2, 26)},
      {"X follow federal, cut", "X", "F", 0, EncodeDate(2025, 3, 31), EncodeDate(2025, 3, 29),
       EncodeDate(2025, 3, 31), EncodeDate(2025, 4, 4)},
      {"X before the next period's end", "X", "B", 1, EncodeDate(2024, 8, 29),
       EncodeDate(2024, 8, 28), EncodeDate(2024, 8, 30), EncodeDate(2024, 9, 3)},
      // Named states.
      {"PA December", "M", "N", 0, EncodeDate(2024, 12, 10), EncodeDate(2024, 12, 1),
       EncodeDate(2024, 12, 31), EncodeDate(2025, 1, 31), "PA"},
      {"VT January", "M", "N", 0, EncodeDate(2024, 1, 10), EncodeDate(2024, 1, 1),
       EncodeDate(2024, 1, 31), EncodeDate(2024, 2, 23), "VT"},
      {"VT December moves E2", "M", "B", 2, EncodeDate(2024, 12, 10), EncodeDate(2024, 12, 1),
       EncodeDate(2024, 12, 31), EncodeDate(2025, 2, 21), "VT"},
      {"NJ quarter month", "M", "A", 5, EncodeDate(2024, 6, 10), EncodeDate(2024, 6, 1),
       EncodeDate(2024, 6, 30), EncodeDate(2024, 7, 30), "NJ"},
      {"NJ other month", "M", "A", 5, EncodeDate(2024, 5, 10), EncodeDate(2024, 5, 1),
       EncodeDate(2024, 5, 31), EncodeDate(2024, 6, 5), "NJ"},
      {"third month due end of next", "M", "A", 5, EncodeDate(2024, 9, 10), EncodeDate(2024, 9, 1),
       EncodeDate(2024, 9, 30), EncodeDate(2024, 10, 31), "OH", "Y"},
      {"third month rule off", "M", "A", 5, EncodeDate(2024, 9, 10), EncodeDate(2024, 9, 1),
       EncodeDate(2024, 9, 30), EncodeDate(2024, 10, 7)},
      {"GA agency 9 ends at the month's end", "W", "A", 3, EncodeDate(2024, 6, 10),
       EncodeDate(2024, 6, 9), EncodeDate(2024, 6, 30), EncodeDate(2024, 6, 18), "GA", "N",
       kGeorgiaAgency},
      {"GA other agency", "W", "A", 3, EncodeDate(2024, 6, 10), EncodeDate(2024, 6, 9),
       EncodeDate(2024, 6, 15), EncodeDate(2024, 6, 18), "GA"},
  };
  for (const StateRow& row : rows) {
    // The order here is code, when-due, days, third month, which differs from the order of the
    // row's own members.
    TDepositFrequency frequency{row.code, row.whenDue, row.days, row.thirdMonth};
    // Set on every pass, before the calculation, because the context is shared by all rows;
    // otherwise the "D" of the F row would carry over to the rows after it.
    context_.companyFederalCode = row.federalCode;
    ExpectPeriod(CalculateDepositDates(context_, frequency, row.agency, row.state, row.date),
                 row.begin, row.end, row.due, row.what);
  }
}

// Bad combinations of settings raise EInconsistentData with a message and help number, while
// unknown when-due codes fail an assertion. The test keeps these two kinds of failure apart.
TEST_F(DepositPeriods, FollowFederalOnlyWhereFederalHasARule) {
  const char* message =
      "\"Follow federal\" in \"when due\" can be used only with semi-weekly, monthly, qarterly and "
      "next day";
  struct Row {
    const char* code;
    const char* federalCode;
  } rows[] = {{"A", "M"}, {"S", "M"}, {"F", ""}};
  // A and S are refused even though the company has a valid monthly federal code, since the
  // frequency itself has no federal counterpart. F is refused because the company's code, which it
  // would follow, is empty.
  for (const Row& row : rows) {
    context_.companyFederalCode = row.federalCode;
    try {
      CalculateDepositDates(context_, {row.code, "F", 0, "N"}, kStateAgency, "OH",
                            EncodeDate(2024, 6, 10));
      // Reached when the call returns normally, so a missing exception is reported with the row's
      // code and the loop continues.
      ADD_FAILURE() << row.code;
    } catch (const EInconsistentData& e) {
      // The whole text is compared, so any change to the message's wording has to be made here
      // too.
      EXPECT_EQ(AnsiString(e.Message()), message);
      EXPECT_EQ(e.HelpContext(), 1000002);
    }
  }
  EXPECT_THROW(CalculateDepositDates(context_, {"A", "Z", 0, "N"}, kStateAgency, "OH",
                                     EncodeDate(2024, 6, 10)),
               zb::EAssertionFailed);
  EXPECT_THROW(CalculateDepositDates(context_, {"A", "", 0, "N"}, kStateAgency, "OH",
                                     EncodeDate(2024, 6, 10)),
               zb::EAssertionFailed);
}

// No deposit frequency is passed: the state picks the due day in the month after the quarter.
// Michigan's is the 25th, and 25 January 2025, a Saturday, becomes Monday the 27th. Wyoming's is
// the 30th, so its second quarter is due on 30 July, where Ohio has 31 July.
TEST_F(DepositPeriods, SUIQuarters) {
  struct Row {
    const char* state;
    // Decides whether the date is moved. The first quarter of 2023 ends up due on Sunday 30 April;
    // agency 20 shifts it to Monday 1 May, and agency 0 leaves it on the Sunday.
    int32_t agency;
    TDateTime date, begin, end, due;
  } rows[] = {
      {"MI", kStateAgency, EncodeDate(2024, 2, 15), EncodeDate(2024, 1, 1), EncodeDate(2024, 3, 31),
       EncodeDate(2024, 4, 25)},
      {"MI", kStateAgency, EncodeDate(2024, 11, 10), EncodeDate(2024, 10, 1),
       EncodeDate(2024, 12, 31), EncodeDate(2025, 1, 27)},
      {"NJ", kStateAgency, EncodeDate(2024, 2, 15), EncodeDate(2024, 1, 1), EncodeDate(2024, 3, 31),
       EncodeDate(2024, 4, 30)},
      {"WY", kStateAgency, EncodeDate(2024, 5, 15), EncodeDate(2024, 4, 1), EncodeDate(2024, 6, 30),
       EncodeDate(2024, 7, 30)},
      {"OH", kStateAgency, EncodeDate(2024, 5, 15), EncodeDate(2024, 4, 1), EncodeDate(2024, 6, 30),
       EncodeDate(2024, 7, 31)},
      {"OH", kStateAgency, EncodeDate(2023, 2, 15), EncodeDate(2023, 1, 1), EncodeDate(2023, 3, 31),
       EncodeDate(2023, 5, 1)},
      {"OH", 0, EncodeDate(2023, 2, 15), EncodeDate(2023, 1, 1), EncodeDate(2023, 3, 31),
       EncodeDate(2023, 4, 30)},
  };
  for (const Row& row : rows)
    ExpectPeriod(SUIDepositPeriod(calendar_, row.state, row.agency, row.date), row.begin, row.end,
                 row.due, std::string(row.state) + " " + zb::DateToStr(row.date));
}

// For M the number is the month's place within its quarter, not the calendar month: December gives
// 3. Q and R give the quarter of the year, so November gives 4. Weekly and empty codes give 0
// instead of raising an error. No calendar is involved, hence a plain TEST without the fixture.
TEST(DepositPeriodNumber, MonthsAndQuarters) {
  struct Row {
    const char* code;
    TDateTime date;
    int32_t expected;
  } rows[] = {
      {"M", EncodeDate(2024, 5, 15), 2},  {"M", EncodeDate(2024, 12, 15), 3},
      {"M", EncodeDate(2024, 1, 1), 1},   {"Q", EncodeDate(2024, 5, 15), 2},
      {"R", EncodeDate(2024, 11, 15), 4}, {"W", EncodeDate(2024, 5, 15), 0},
      {"", EncodeDate(2024, 5, 15), 0},
  };
  for (const Row& row : rows)
    EXPECT_EQ(PeriodNumberOfDate(row.code, row.date), row.expected) << row.code;
}

}  // namespace
}  // namespace qx::test
