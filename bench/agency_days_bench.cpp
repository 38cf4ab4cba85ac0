// Agency days over ten years (3,653 days) with 200 agency holiday rows: for every day the
// next business day (AddBusinessDaysOn, count 1) and the holiday adjustment
// (AdjustForAgencyHolidaysOn); and for the same days the deposit period and due date of
// every federal frequency code (FederalDepositPeriod) and of every state frequency code
// (CalculateDepositDates, the agency with the holiday rows). Baselines: the same rules in
// raw loops on std::chrono days with the federal and agency holidays in sorted vectors.
// Each product benchmark reports its time per iteration over its baseline's as
// "x_baseline" (run the baseline first).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "data/utils/payroll_calendar.h"
#include "payroll/calendar/agency_calendar.h"
#include "payroll/deposits/deposit_periods.h"
#include "support/payroll/agency_calendar_stub.h"

namespace agency_days_bench {

using std::chrono::days;
using std::chrono::sys_days;

// Both agencies are added to the calendar stub, but only this one gets the holiday rows, and the
// state deposit dates are calculated for it as well.
constexpr int32_t kBenchAgency = 5;
constexpr int32_t kBenchFederalAgency = 1;  // weekends and federal holidays only
constexpr int kFirstYear = 2020, kYears = 10;

// Day numbers (days since 30 December 1899) and std::chrono days name the same dates.
constexpr int64_t kDayNumberOfEpoch = 25569;  // 1 January 1970

// Input shared by the product and the raw loops. The constructor enters each holiday row twice,
// once in the calendar stub and once in the sorted vector, so both sides answer from the same
// facts. Index k in dates and in chronoDays is the same day, which the agreement checks below rely
// on.
struct AgencyDaysWorld {
  qx::test::TAgencyCalendarStub calendar;
  std::vector<double> dates;
  std::vector<sys_days> chronoDays;                // the same days for the raw loops
  std::vector<int64_t> federal;                    // sorted day numbers
  // Rule '3' keeps a payment on the date itself; the raw rules treat any other rule as a closed
  // day and move forward.
  std::vector<std::pair<int64_t, char>> holidays;  // sorted (day number, rule)

  AgencyDaysWorld() {
    calendar.AddAgency(kBenchAgency, "Bench agency");
    calendar.AddAgency(kBenchFederalAgency, "Bench federal agency");
    const double first = zb::EncodeDate(kFirstYear, 1, 1),
                 end = zb::EncodeDate(kFirstYear + kYears, 1, 1);
    // The end is exclusive: the days run from 1 January 2020 to 31 December 2029.
    for (double d = first; d < end; ++d) {
      dates.push_back(d);
      // 1 January 2020 is day number 43831, and 43831 - 25569 = 18262 days after the epoch.
      chronoDays.push_back(sys_days(days(int64_t(d) - kDayNumberOfEpoch)));
    }
    // 200 rows on weekdays every 18 days; forward moves and "pay on the date" only.
    for (int i = 0; i < 200; ++i) {
      // The last row starts at 18 x 199 = 3582 days, still inside the ten years. Moving off a
      // weekend adds at most two days, so rows 18 days apart keep their order and never share a
      // date. Row 1, for example, falls on Sunday 19 January 2020 and moves to Monday the 20th.
      double d = first + 18.0 * i;
      while (qx::WeekendDay(d)) ++d;
      const char rule = i % 2 ? '3' : '2';
      calendar.AddHoliday(kBenchAgency, d, zb::AnsiString(1, rule));
      holidays.emplace_back(int64_t(d), rule);
    }
    std::sort(holidays.begin(), holidays.end());
    // One year is added on each side because results leave the ten years: an annual period ending
    // on 31 December 2029 has its due date in February 2030.
    for (int y = kFirstYear - 1; y <= kFirstYear + kYears; ++y)
      for (const char* code : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "A"}) {
        const double d = qx::GetFederalHolidayDate(y, code);
        // A date outside year y is left out, so each year contributes only dates of its own.
        if (zb::GetYear(d) == y) federal.push_back(int64_t(d));
      }
    // RawFederal uses a binary search, which needs this order.
    std::sort(federal.begin(), federal.end());
  }
};

AgencyDaysWorld& World() {
  // Built at the first call. The agreement check calls this while the program's globals are being
  // initialised, so the world exists before the first measurement and its set-up is not timed.
  static AgencyDaysWorld world;
  return world;
}

// Stays 0 until the raw baseline has run; BM_AgencyDays then leaves out its ratio instead of
// dividing by zero.
double gBaselineSeconds = 0;

// ---- raw rules on std::chrono days ----
bool RawWeekend(sys_days d) {
  // c_encoding counts from Sunday 0 to Saturday 6.
  const unsigned wd = std::chrono::weekday(d).c_encoding();
  return wd == 0 || wd == 6;
}
int64_t RawDayNumber(sys_days d) { return d.time_since_epoch().count() + kDayNumberOfEpoch; }
bool RawFederal(const AgencyDaysWorld& w, sys_days d) {
  return std::binary_search(w.federal.begin(), w.federal.end(), RawDayNumber(d));
}
using RawHolidayRows = std::vector<std::pair<int64_t, char>>;
const std::pair<int64_t, char>* RawHoliday(const RawHolidayRows& rows, sys_days d) {
  // The character '\0' sorts before every rule used here, so the search lands on the day's row if
  // there is one, and otherwise on a later row or the end.
  const auto it = std::lower_bound(rows.begin(), rows.end(), std::make_pair(RawDayNumber(d), '\0'));
  // The pointer goes into the caller's vector and holds only while that vector is unchanged; null
  // means the day has no row.
  return it != rows.end() && it->first == RawDayNumber(d) ? &*it : nullptr;
}
// Count <= 0: the day itself when open, else the next open day; n: the n-th open day after.
sys_days RawAddBusinessDays(const AgencyDaysWorld& w, const RawHolidayRows& rows, int count,
                            sys_days d) {
  // A positive count starts on the following day, so the day itself is never counted. Count 1 from
  // a Friday looks at Saturday and Sunday, skips both and returns Monday if that is open.
  if (count > 0) d += days(1);
  // The counter starts at 1, so count 0 returns at the first open day just as count 1 does; the
  // two differ only in the day they start from.
  for (int running = 1;; d += days(1)) {
    // This stands before the holiday rows, so a rule '3' row does not open a weekend or a federal
    // holiday here. RawAdjust has the opposite order.
    if (RawWeekend(d) || RawFederal(w, d)) continue;
    const auto* h = RawHoliday(rows, d);
    if (h && h->second != '3') continue;
    if (running >= count) return d;
    ++running;
  }
}
sys_days RawNextBusinessDay(const AgencyDaysWorld& w, sys_days d) {
  return RawAddBusinessDays(w, w.holidays, 1, d);
}
sys_days RawAdjust(const AgencyDaysWorld& w, const RawHolidayRows& rows, sys_days d) {
  for (;;) {
    // The agency's row is asked before the weekend and federal tests, so a rule '3' row keeps the
    // date even on a federal holiday. After each move the new day is tested from the start: a rule
    // '2' row on a Friday leads through Saturday and Sunday to Monday.
    if (const auto* h = RawHoliday(rows, d)) {
      if (h->second == '3') return d;
      d += days(1);
    } else if (RawWeekend(d) || RawFederal(w, d)) {
      d += days(1);
    } else {
      return d;
    }
  }
}

void BM_AgencyDaysRawBaseline(benchmark::State& state) {
  const AgencyDaysWorld& w = World();
  // The loop returns its sum so that the optimiser cannot drop the calls. The time is stored for
  // BM_AgencyDays, which has to be registered after this benchmark.
  gBaselineSeconds = qx::bench::LoopSecondsOf(state, [&w] {
    int64_t sum = 0;
    for (sys_days d : w.chronoDays)
      sum += RawNextBusinessDay(w, d).time_since_epoch().count() +
             RawAdjust(w, w.holidays, d).time_since_epoch().count();
    return sum;
  });
}
BENCHMARK(BM_AgencyDaysRawBaseline)->Unit(benchmark::kMillisecond);

void BM_AgencyDays(benchmark::State& state) {
  AgencyDaysWorld& w = World();
  const double seconds = qx::bench::LoopSecondsOf(state, [&w] {
    double sum = 0;
    for (double d : w.dates)
      sum += qx::AddBusinessDaysOn(w.calendar, kBenchAgency, 1, d) +
             qx::AdjustForAgencyHolidaysOn(w.calendar, kBenchAgency, d);
    return sum;
  });
  if (gBaselineSeconds > 0) state.counters["x_baseline"] = seconds / gBaselineSeconds;
}
BENCHMARK(BM_AgencyDays)->Unit(benchmark::kMillisecond);

// The two loops agree on every day (checked once, before measuring).
[[maybe_unused]] const bool kAgencyDaysAgree = [] {
  // Runs during the initialisation of globals, hence at every program start, whichever benchmarks
  // the command line selects. One differing day aborts the program, so a ratio is never reported
  // for two loops that compute different things.
  const AgencyDaysWorld& w = World();
  for (std::size_t k = 0; k < w.dates.size(); ++k) {
    const double d = w.dates[k];
    const sys_days day = w.chronoDays[k];
    if (RawDayNumber(RawNextBusinessDay(w, day)) !=
            int64_t(qx::AddBusinessDaysOn(w.calendar, kBenchAgency, 1, d)) ||
        RawDayNumber(RawAdjust(w, w.holidays, day)) !=
            int64_t(qx::AdjustForAgencyHolidaysOn(w.calendar, kBenchAgency, d)))
      std::abort();
  }
  return true;
}();

// ---- deposit periods and due dates ----
// The state frequency rows: every state code once, each when-due type at least once.
struct DepositBenchRow {
  // The raw rules read only the first character of code and whenDue, while the product gets the
  // whole strings.
  const char* code;
  const char* whenDue;
  int32_t days;
  const char* thirdMonthEndOfNext;
};
// A row due by 'F' or 'K' needs a code that sets followFederal in RawStatePeriod, which M, Q, R
// and X do; with another code the raw due date would start from 1 January 1970.
constexpr DepositBenchRow kDepositBenchRows[] = {
    {"A", "S", 0, "N"},  {"N", "N", 0, "N"},  {"Q", "F", 0, "N"}, {"M", "K", 0, "Y"},
    {"1", "A", 0, "N"},  {"S", "O", 15, "N"}, {"U", "A", 3, "N"}, {"K", "B", 2, "N"},
    {"I", "C", 3, "N"},  {"W", "C", 1, "N"},  {"L", "A", 5, "N"}, {"X", "F", 0, "N"},
    {"C", "B", 1, "N"},  {"O", "A", 0, "N"},  {"F", "A", 0, "N"}, {"Y", "C", 1, "N"},
    {"R", "A", 30, "N"}, {"D", "A", 0, "N"},
};
// RawFederalPeriod treats every code other than D, M and Q as X, so a further code here needs its
// own case there.
constexpr char kDepositBenchFederalCodes[] = "DXMQ";
constexpr char kDepositBenchCompanyCode = 'M';  // the company's federal code, for state code F
constexpr char kDepositBenchState[] = "OH";

// Monday 1 .. Sunday 7 of a day number.
int DepositBenchIsoWeekday(int64_t dayNumber) { return int(((dayNumber + 5) % 7 + 7) % 7) + 1; }

// The company calendar of the benchmark: a check every Friday.
double DepositBenchNextCheckDate(double day) {
  // Wednesday 1 January 2020 gives (5 - 3 + 7) % 7 = 2, so Friday the 3rd. A Friday gives 0 and is
  // moved a full week, because the next check must lie after the day.
  const int toFriday = (5 - DepositBenchIsoWeekday(int64_t(day)) + 7) % 7;
  return day + (toFriday ? toFriday : 7);
}

// The product's input for the deposit dates. federalCodes and rows keep the order of the constant
// tables, since the agreement check pairs them by index with the raw side.
struct DepositBenchWorld {
  qx::TDepositContext context;
  std::vector<qx::AnsiString> federalCodes;
  std::vector<qx::TDepositFrequency> rows;

  DepositBenchWorld() {
    // The context keeps a pointer into the shared world. That world is complete before this
    // constructor ends, so it is also destroyed later than this one.
    context.calendar = &World().calendar;
    context.federalAgency = kBenchFederalAgency;
    context.companyFederalCode = qx::AnsiString(1, kDepositBenchCompanyCode);
    // RawStatePeriod repeats this every-Friday rule for codes C and Y; change both together or the
    // agreement check aborts.
    context.nextScheduledCheckDate = DepositBenchNextCheckDate;
    for (const char* c = kDepositBenchFederalCodes; *c; ++c) federalCodes.emplace_back(1, *c);
    for (const DepositBenchRow& r : kDepositBenchRows)
      rows.push_back(qx::TDepositFrequency{r.code, r.whenDue, r.days, r.thirdMonthEndOfNext});
  }
};

DepositBenchWorld& DepositWorld() {
  static DepositBenchWorld world;
  return world;
}

// All three dates enter the sum, so none of them can be optimised away.
double DepositBenchSum(const qx::TDepositPeriod& p) { return p.begin + p.end + p.due; }

// The product: every federal and state code for one day, summed.
double DepositDatesOfDay(const DepositBenchWorld& dw, double day) {
  double sum = 0;
  for (const qx::AnsiString& code : dw.federalCodes)
    sum += DepositBenchSum(qx::FederalDepositPeriod(dw.context, code, day));
  for (const qx::TDepositFrequency& row : dw.rows)
    sum += DepositBenchSum(
        qx::CalculateDepositDates(dw.context, row, kBenchAgency, kDepositBenchState, day));
  return sum;
}

// The raw rules on std::chrono dates.
using std::chrono::months;
using std::chrono::year_month;
using std::chrono::year_month_day;

// The dates start at 1 January 1970, so begin and end must be set before RawCutToQuarter compares
// with them.
struct RawDepositPeriod {
  sys_days begin{}, end{}, due{};
};

// The initialiser of kDepositDatesAgree reads this before main, so it has to stay above it in the
// file.
const RawHolidayRows kRawNoHolidayRows;  // the federal agency has none

year_month RawYearMonth(sys_days d) {
  const year_month_day ymd(d);
  return ymd.year() / ymd.month();
}
unsigned RawDayOfMonth(sys_days d) { return unsigned(year_month_day(d).day()); }
// The day (at most the month's last) of the month `shift` months from `ym`.
sys_days RawDayOfMonthShifted(year_month ym, int shift, unsigned day) {
  // Adding months to a year_month carries into the year and cannot produce an invalid date; the
  // day is limited afterwards. Day 31 shifted from January 2021 to February becomes the 28th.
  ym += months(shift);
  const unsigned lastDay = unsigned((ym / std::chrono::last).day());
  return sys_days(ym / std::chrono::day(std::min(day, lastDay)));
}
sys_days RawEndOfMonthShifted(year_month ym, int shift) {
  return sys_days((ym + months(shift)) / std::chrono::last);
}
year_month RawQuarterOf(sys_days d) {
  const year_month ym = RawYearMonth(d);
  // Integer division finds the quarter's first month: August gives (8 - 1) / 3 * 3 + 1 = 7, July.
  return ym.year() / std::chrono::month((unsigned(ym.month()) - 1) / 3 * 3 + 1);
}
// Limits a period to the quarter that holds d. The Saturday-to-Friday week of 1 January 2020 runs
// from 28 December to 3 January and is cut to start on 1 January. As d lies in both the period and
// the quarter, begin never passes end.
void RawCutToQuarter(sys_days d, RawDepositPeriod& p) {
  const year_month q = RawQuarterOf(d);
  p.begin = std::max(p.begin, sys_days(q / 1));
  p.end = std::min(p.end, RawEndOfMonthShifted(q, 2));
}
int RawIsoWeekday(sys_days d) { return int(std::chrono::weekday(d).iso_encoding()); }
// Wednesday-Friday or Saturday-Tuesday; true for the first.
bool RawSemiWeekly(sys_days d, RawDepositPeriod& p) {
  const int wd = RawIsoWeekday(d);
  const bool wednesdayToFriday = wd >= 3 && wd <= 5;
  // Outside Wednesday to Friday, (wd + 1) % 7 is the distance back to Saturday: Saturday 0, Sunday
  // 1, Monday 2, Tuesday 3.
  p.begin = d - days(wednesdayToFriday ? wd - 3 : (wd + 1) % 7);
  p.end = p.begin + days(wednesdayToFriday ? 2 : 3);
  return wednesdayToFriday;
}
sys_days RawFederalDays(const AgencyDaysWorld& w, int count, sys_days notBefore, sys_days d) {
  return std::max(RawAddBusinessDays(w, kRawNoHolidayRows, count, d), notBefore);
}
sys_days RawSemiWeeklyDue(const AgencyDaysWorld& w, bool wednesdayToFriday, sys_days end) {
  return RawFederalDays(w, 3, end + days(wednesdayToFriday ? 5 : 3), end);
}

// The raw federal rules. Their business days use the empty row list, so the bench agency's holiday
// rows do not move these due dates.
RawDepositPeriod RawFederalPeriod(const AgencyDaysWorld& w, char code, sys_days d) {
  RawDepositPeriod p;
  const year_month ym = RawYearMonth(d);
  switch (code) {
    case 'D':
      p.begin = p.end = d;
      p.due = RawFederalDays(w, 1, d + days(1), d);
      break;
    case 'M':
      p.begin = sys_days(ym / 1);
      p.end = RawEndOfMonthShifted(ym, 0);
      // Count 0 keeps the 15th when it is open and otherwise takes the next open day: for February
      // 2020 the 15th of March is a Sunday, which leads to Monday the 16th.
      p.due = RawAddBusinessDays(w, kRawNoHolidayRows, 0, RawDayOfMonthShifted(ym, 1, 15));
      break;
    case 'Q': {
      const year_month q = RawQuarterOf(d);
      p.begin = sys_days(q / 1);
      p.end = RawEndOfMonthShifted(q, 2);
      // Three months after the quarter's first month is the month following the quarter, so the
      // first quarter is due at the end of April.
      p.due = RawAddBusinessDays(w, kRawNoHolidayRows, 0, RawEndOfMonthShifted(q, 3));
      break;
    }
    default: {  // 'X'
      const bool wednesdayToFriday = RawSemiWeekly(d, p);
      // The due date is taken from the full period. Cutting first would count from the quarter's
      // last day whenever the period crosses into the next quarter.
      p.due = RawSemiWeeklyDue(w, wednesdayToFriday, p.end);
      RawCutToQuarter(d, p);
    }
  }
  return p;
}

// Works in stages: the frequency code sets the period and, for some codes, a fixed due date;
// otherwise the when-due type derives one from the period's end, e2 or followFederal. The due date
// is then moved off closed days, and only at the end is the period cut to its quarter.
RawDepositPeriod RawStatePeriod(const AgencyDaysWorld& w, const DepositBenchRow& row,
                                int32_t agency, const char* state, sys_days d) {
  const year_month ym = RawYearMonth(d);
  const unsigned dom = RawDayOfMonth(d);
  const std::string_view st(state);
  char code = row.code[0], whenDue = row.whenDue[0];
  // Code F takes over the company's federal code and ignores the row's own when-due type. This
  // must precede the switch, which has no case for F and would treat it as X.
  if (code == 'F') {
    code = kDepositBenchCompanyCode;
    whenDue = 'F';
  }
  RawDepositPeriod p;
  // A due date set by the frequency code wins over the row's when-due type.
  bool hasDue = false, cut = false;
  // e2 is the end of the following period for most codes and is read only by when-due 'B';
  // followFederal is read only by 'F' and 'K'.
  sys_days e2{}, followFederal{};
  auto setDue = [&](sys_days due) {
    p.due = due;
    hasDue = true;
  };
  // Splits the month after the days first, second and third. With 8, 15 and 22, the 10th falls in
  // 9 to 15 and its e2 is the 22nd; the 25th falls in the last part, whose e2 is the 8th of the
  // next month.
  auto fourParts = [&](unsigned first, unsigned second, unsigned third, unsigned nextMonthDay) {
    const unsigned ends[] = {first, second, third};
    const sys_days e2s[] = {sys_days(ym / 15), sys_days(ym / std::chrono::day(third)),
                            RawEndOfMonthShifted(ym, 0)};
    unsigned begin = 1;
    for (int i = 0; i < 3; ++i) {
      if (dom <= ends[i]) {
        p.begin = sys_days(ym / std::chrono::day(begin));
        p.end = sys_days(ym / std::chrono::day(ends[i]));
        e2 = e2s[i];
        return;
      }
      begin = ends[i] + 1;
    }
    p.begin = sys_days(ym / std::chrono::day(begin));
    p.end = RawEndOfMonthShifted(ym, 0);
    e2 = RawDayOfMonthShifted(ym, 1, nextMonthDay);
  };
  switch (code) {
    case '1':
      if (dom < 16) {
        p.begin = RawDayOfMonthShifted(ym, -1, 16);
        p.end = sys_days(ym / 15);
      } else {
        p.begin = sys_days(ym / 16);
        p.end = RawDayOfMonthShifted(ym, 1, 15);
      }
      // Taken from the month of p.end, not of d: 20 March gives a period ending on 15 April and an
      // e2 of 15 May.
      e2 = RawDayOfMonthShifted(RawYearMonth(p.end), 1, 15);
      setDue(p.end + days(5));
      break;
    case 'A':
      p.begin = sys_days(ym.year() / 1 / 1);
      p.end = sys_days(ym.year() / 12 / 31);
      e2 = sys_days((ym.year() + std::chrono::years(1)) / 12 / 31);
      break;
    case 'C':
    case 'Y': {
      p.begin = p.end = d;
      const int toFriday = (5 - RawIsoWeekday(d) + 7) % 7;
      e2 = d + days(toFriday ? toFriday : 7);
      break;
    }
    case 'D':
      p.begin = sys_days(ym / 1);
      p.end = RawEndOfMonthShifted(ym, 0);
      // The period is the whole month, but the due date follows the single day d.
      setDue(RawFederalDays(w, 1, d + days(1), d));
      e2 = RawFederalDays(w, 2, d + days(1), d);
      break;
    case 'I':
    case 'K':
    case 'U': {
      // Quad-monthly ends: I 7/15/22, K 7/15/21, U 8/15/22; E2 of the last part in the
      // next month on the first end's day.
      const unsigned first = code == 'U' ? 8 : 7, third = code == 'K' ? 21 : 22;
      fourParts(first, 15, third, first);
      break;
    }
    case 'L':
    case 'W':
      // L weeks run from Saturday to Friday, W weeks from Sunday to Saturday.
      p.begin = d - days(code == 'L' ? (RawIsoWeekday(d) + 1) % 7 : RawIsoWeekday(d) % 7);
      p.end = p.begin + days(6);
      e2 = p.end + days(7);
      cut = true;
      break;
    case 'M': {
      const unsigned month = unsigned(ym.month());
      const bool quarterEnd = month % 3 == 0;
      p.begin = sys_days(ym / 1);
      p.end = RawEndOfMonthShifted(ym, 0);
      e2 = RawEndOfMonthShifted(ym, 1);
      followFederal = p.end + days(15);
      // The first matching branch wins. Vermont in December changes only e2 and leaves the due
      // date to the when-due type. The benchmark's state is OH, so of these branches only the last
      // one applies: the M row with "Y" is due on 30 April for March, but 15 days after the
      // month's end for January.
      if (st == "PA" && month == 12)
        setDue(sys_days((ym.year() + std::chrono::years(1)) / 1 / 31));
      else if (st == "VT" && month == 1)
        setDue(sys_days(ym.year() / 2 / 23));
      else if (st == "VT" && month == 12)
        e2 = sys_days((ym.year() + std::chrono::years(1)) / 2 / 23);
      else if (st == "NJ" && quarterEnd)
        setDue(p.end + days(30));
      else if (std::string_view(row.thirdMonthEndOfNext) == "Y" && quarterEnd)
        setDue(RawEndOfMonthShifted(ym, 1));
      break;
    }
    case 'N': {
      const bool firstHalf = unsigned(ym.month()) <= 6;
      const std::chrono::year y = ym.year();
      p.begin = sys_days(y / (firstHalf ? 1 : 7) / 1);
      p.end = firstHalf ? sys_days(y / 6 / 30) : sys_days(y / 12 / 31);
      e2 = firstHalf ? sys_days(y / 12 / 31) : sys_days((y + std::chrono::years(1)) / 6 / 30);
      break;
    }
    case 'O':
      p.begin = p.end = d;
      setDue(d + days(1));
      break;
    case 'Q':
    case 'R': {
      const year_month q = RawQuarterOf(d);
      p.begin = sys_days(q / 1);
      p.end = RawEndOfMonthShifted(q, 2);
      e2 = RawEndOfMonthShifted(q, 5);
      followFederal = RawEndOfMonthShifted(q, 3);
      break;
    }
    case 'S':
      if (dom <= 15) {
        p.begin = sys_days(ym / 1);
        p.end = sys_days(ym / 15);
        e2 = RawEndOfMonthShifted(ym, 0);
      } else {
        p.begin = sys_days(ym / 16);
        p.end = RawEndOfMonthShifted(ym, 0);
        e2 = RawDayOfMonthShifted(ym, 1, 15);
      }
      break;
    default: {  // 'X'
      const bool wednesdayToFriday = RawSemiWeekly(d, p);
      // The end of the next part: Friday plus 4 is Tuesday, and Tuesday plus 3 is Friday.
      e2 = p.end + days(wednesdayToFriday ? 4 : 3);
      followFederal = RawSemiWeeklyDue(w, wednesdayToFriday, p.end);
      cut = true;
    }
  }
  if (!hasDue) {
    const days n(row.days);
    // The end's month can be later than d's, as in a week that crosses the month's end.
    const year_month endMonth = RawYearMonth(p.end);
    switch (whenDue) {
      case 'A':
        p.due = p.end + n;
        break;
      case 'B':
        p.due = e2 - n;
        break;
      case 'C':
        p.due = std::max(RawAddBusinessDays(w, w.holidays, row.days, p.end), p.end);
        break;
      case 'N':
        p.due = RawEndOfMonthShifted(endMonth, 1);
        break;
      case 'O':
        // With 15 days, a period ending on 15 March is due on the 31st, and one ending on 31 March
        // is due on 15 April.
        p.due = RawDayOfMonth(p.end) < 16 ? RawEndOfMonthShifted(endMonth, 0) : p.end + n;
        break;
      case 'S':
        p.due = RawEndOfMonthShifted(endMonth, 2);
        break;
      default:  // 'F' and 'K' (every benchmark row with them has a federal date)
        p.due = followFederal;
    }
  }
  // Fixed due dates pass through here too, this time with the agency's own rows.
  p.due = RawAdjust(w, w.holidays, p.due);
  // Must follow the due date, which counts from the uncut end.
  if (cut) RawCutToQuarter(d, p);
  // Not reached with the benchmark's state and agency. It stands last, so it replaces even a cut
  // end while the due date stays as it is.
  if (st == "GA" && agency == 9) p.end = RawEndOfMonthShifted(ym, 0);
  return p;
}

int64_t RawDepositSum(const RawDepositPeriod& p) {
  return RawDayNumber(p.begin) + RawDayNumber(p.end) + RawDayNumber(p.due);
}

// The raw loop: every federal and state code for one day, summed as day numbers.
int64_t RawDepositDatesOfDay(const AgencyDaysWorld& w, sys_days d) {
  int64_t sum = 0;
  for (const char* c = kDepositBenchFederalCodes; *c; ++c)
    sum += RawDepositSum(RawFederalPeriod(w, *c, d));
  for (const DepositBenchRow& row : kDepositBenchRows)
    sum += RawDepositSum(RawStatePeriod(w, row, kBenchAgency, kDepositBenchState, d));
  return sum;
}

double gDepositBaselineSeconds = 0;

void BM_DepositDatesRawBaseline(benchmark::State& state) {
  const AgencyDaysWorld& w = World();
  gDepositBaselineSeconds = qx::bench::LoopSecondsOf(state, [&w] {
    int64_t sum = 0;
    for (sys_days d : w.chronoDays) sum += RawDepositDatesOfDay(w, d);
    return sum;
  });
}
BENCHMARK(BM_DepositDatesRawBaseline)->Unit(benchmark::kMillisecond);

void BM_DepositDates(benchmark::State& state) {
  const AgencyDaysWorld& w = World();
  // Fetched before the timed loop, so that building the context is not measured.
  const DepositBenchWorld& dw = DepositWorld();
  const double seconds = qx::bench::LoopSecondsOf(state, [&w, &dw] {
    double sum = 0;
    for (double d : w.dates) sum += DepositDatesOfDay(dw, d);
    return sum;
  });
  if (gDepositBaselineSeconds > 0) state.counters["x_baseline"] = seconds / gDepositBaselineSeconds;
}
BENCHMARK(BM_DepositDates)->Unit(benchmark::kMillisecond);

// Both give the same begin, end and due date for every code on every day (checked once,
// before measuring).
[[maybe_unused]] const bool kDepositDatesAgree = [] {
  const AgencyDaysWorld& w = World();
  const DepositBenchWorld& dw = DepositWorld();
  auto same = [](const qx::TDepositPeriod& p, const RawDepositPeriod& r) {
    // Compares whole day numbers; all three dates must match, so errors cannot cancel out as they
    // could in a sum.
    return int64_t(p.begin) == RawDayNumber(r.begin) && int64_t(p.end) == RawDayNumber(r.end) &&
           int64_t(p.due) == RawDayNumber(r.due);
  };
  for (std::size_t k = 0; k < w.dates.size(); ++k) {
    const double d = w.dates[k];
    const sys_days day = w.chronoDays[k];
    // Index i names the same code in both tables.
    for (std::size_t i = 0; i < dw.federalCodes.size(); ++i)
      if (!same(qx::FederalDepositPeriod(dw.context, dw.federalCodes[i], d),
                RawFederalPeriod(w, kDepositBenchFederalCodes[i], day)))
        std::abort();
    for (std::size_t i = 0; i < dw.rows.size(); ++i)
      if (!same(qx::CalculateDepositDates(dw.context, dw.rows[i], kBenchAgency, kDepositBenchState,
                                          d),
                RawStatePeriod(w, kDepositBenchRows[i], kBenchAgency, kDepositBenchState, day)))
        std::abort();
  }
  return true;
}();

}  // namespace agency_days_bench
