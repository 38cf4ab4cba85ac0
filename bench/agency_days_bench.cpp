// Agency days over ten years (3,653 days) with 200 agency holiday rows: for every day the
// next business day (AddBusinessDaysOn, count 1) and the holiday adjustment
// (AdjustForAgencyHolidaysOn). Baseline: the same rules in a raw loop on std::chrono days
// with the federal and agency holidays in sorted vectors. The product benchmark reports its
// time per iteration over the baseline's as "x_baseline" (run the baseline first).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "data/utils/payroll_calendar.h"
#include "payroll/calendar/agency_calendar.h"
#include "support/payroll/agency_calendar_stub.h"

namespace {

using std::chrono::days;
using std::chrono::sys_days;

constexpr int32_t kBenchAgency = 5;
constexpr int kFirstYear = 2020, kYears = 10;

// Day numbers (days since 30 December 1899) and std::chrono days name the same dates.
constexpr int64_t kDayNumberOfEpoch = 25569;  // 1 January 1970

struct AgencyDaysWorld {
  qx::test::TAgencyCalendarStub calendar;
  std::vector<double> dates;
  std::vector<int64_t> federal;                      // sorted day numbers
  std::vector<std::pair<int64_t, char>> holidays;    // sorted (day number, rule)

  AgencyDaysWorld() {
    calendar.AddAgency(kBenchAgency, "Bench agency");
    const double first = zb::EncodeDate(kFirstYear, 1, 1), end = zb::EncodeDate(kFirstYear + kYears, 1, 1);
    for (double d = first; d < end; ++d) dates.push_back(d);
    // 200 rows on weekdays every 18 days; forward moves and "pay on the date" only.
    for (int i = 0; i < 200; ++i) {
      double d = first + 18.0 * i;
      while (qx::WeekendDay(d)) ++d;
      const char rule = i % 2 ? '3' : '2';
      calendar.AddHoliday(kBenchAgency, d, zb::AnsiString(1, rule));
      holidays.emplace_back(int64_t(d), rule);
    }
    std::sort(holidays.begin(), holidays.end());
    for (int y = kFirstYear - 1; y <= kFirstYear + kYears; ++y)
      for (const char* code : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "A"}) {
        const double d = qx::GetFederalHolidayDate(y, code);
        if (zb::GetYear(d) == y) federal.push_back(int64_t(d));
      }
    std::sort(federal.begin(), federal.end());
  }
};

AgencyDaysWorld& World() {
  static AgencyDaysWorld world;
  return world;
}

double gBaselineSeconds = 0;

// ---- raw rules on std::chrono days ----
bool RawWeekend(sys_days d) {
  const unsigned wd = std::chrono::weekday(d).c_encoding();
  return wd == 0 || wd == 6;
}
int64_t RawDayNumber(sys_days d) { return d.time_since_epoch().count() + kDayNumberOfEpoch; }
bool RawFederal(const AgencyDaysWorld& w, sys_days d) {
  return std::binary_search(w.federal.begin(), w.federal.end(), RawDayNumber(d));
}
const std::pair<int64_t, char>* RawHoliday(const AgencyDaysWorld& w, sys_days d) {
  const auto it = std::lower_bound(w.holidays.begin(), w.holidays.end(), std::make_pair(RawDayNumber(d), '\0'));
  return it != w.holidays.end() && it->first == RawDayNumber(d) ? &*it : nullptr;
}
sys_days RawNextBusinessDay(const AgencyDaysWorld& w, sys_days d) {
  for (d += days(1);; d += days(1)) {
    if (RawWeekend(d) || RawFederal(w, d)) continue;
    const auto* h = RawHoliday(w, d);
    if (!h || h->second == '3') return d;
  }
}
sys_days RawAdjust(const AgencyDaysWorld& w, sys_days d) {
  for (;;) {
    if (const auto* h = RawHoliday(w, d)) {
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
  std::vector<sys_days> chronoDays;
  for (double d : w.dates) chronoDays.push_back(sys_days(days(int64_t(d) - kDayNumberOfEpoch)));
  auto total = std::chrono::steady_clock::duration::zero();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int64_t sum = 0;
    for (sys_days d : chronoDays) sum += RawNextBusinessDay(w, d).time_since_epoch().count() +
                                   RawAdjust(w, d).time_since_epoch().count();
    benchmark::DoNotOptimize(sum);
    total += std::chrono::steady_clock::now() - start;
  }
  gBaselineSeconds = qx::bench::SecondsPerIteration(total, state.iterations());
}
BENCHMARK(BM_AgencyDaysRawBaseline)->Unit(benchmark::kMillisecond);

void BM_AgencyDays(benchmark::State& state) {
  AgencyDaysWorld& w = World();
  auto total = std::chrono::steady_clock::duration::zero();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    double sum = 0;
    for (double d : w.dates)
      sum += qx::AddBusinessDaysOn(w.calendar, kBenchAgency, 1, d) +
             qx::AdjustForAgencyHolidaysOn(w.calendar, kBenchAgency, d);
    benchmark::DoNotOptimize(sum);
    total += std::chrono::steady_clock::now() - start;
  }
  const double seconds = qx::bench::SecondsPerIteration(total, state.iterations());
  if (gBaselineSeconds > 0) state.counters["x_baseline"] = seconds / gBaselineSeconds;
}
BENCHMARK(BM_AgencyDays)->Unit(benchmark::kMillisecond);

// The two loops agree on every day (checked once, before measuring).
[[maybe_unused]] const bool kAgencyDaysAgree = [] {
  const AgencyDaysWorld& w = World();
  for (double d : w.dates) {
    const sys_days day(days(int64_t(d) - kDayNumberOfEpoch));
    if (RawDayNumber(RawNextBusinessDay(w, day)) != int64_t(qx::AddBusinessDaysOn(w.calendar, kBenchAgency, 1, d)) ||
        RawDayNumber(RawAdjust(w, day)) != int64_t(qx::AdjustForAgencyHolidaysOn(w.calendar, kBenchAgency, d)))
      std::abort();
  }
  return true;
}();

}  // namespace
