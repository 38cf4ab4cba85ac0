// To-date amounts and home location values as the calculation of a payroll asks for them,
// against raw baselines in the same run:
//   - GetToDateAmounts of an E/D for every check of a payroll of 500 and of 2,000 unsaved
//     checks (four employee records per person, one line per check; the stored part comes
//     from the loaded payroll-wide cache): each call walks the payroll's checks up to its
//     own, so a payroll costs O(n^2) by design; baseline: the same walk over a vector of
//     checks with the lines found by std::equal_range, summing the same hours and amounts.
//     "x_baseline" is the ratio to the baseline of the same size, "x_500" (2,000 only) the
//     growth from 500 to 2,000 checks (16 for a quadratic cost).
//   - GetHomeDBDTValue of OVERRIDE_PAY_RATE for 5,000 employees at each of the four levels,
//     served from the module's cache; baseline: std::unordered_map by employee and level.
// Run each baseline before its product benchmark (registration order) for the counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "bench_support.h"
#include "classlib/util/date_utils.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "loopback_data_world.h"
#include "payroll/module/payroll_calculation.h"
#include "support/dictionary/fake_dictionary_tables.h"
#include "support/payroll/payroll_world.h"

namespace to_date_bench {

// Measures two look-ups of the payroll module, to-date amounts and home location values, each
// against a plain container holding the same data. One shared world stores the rows on the fake
// server and keeps matching vectors for the baselines. A baseline leaves its time and sum in
// globals; the product benchmark that follows checks its own sum against that one and reports the
// ratio. The product loops also compare the server's call or load counts before and after timing,
// so a run that was not served from the cache is reported as an error.
constexpr int32_t kToDateBenchClient = 1;
constexpr zb::TDateTime kToDateBenchCheckDay = 45541;  // 6 September 2024
constexpr int32_t kToDateBenchRecordsPerPerson = 4;
constexpr int32_t kHomeBenchEmployees = 5000;
constexpr int32_t kHomeBenchLocations = 10;  // per level

// Filled by position in BuildPayroll, so the order of the fields matters. The raw walk matches
// checks by person, while the product call is given the employee.
struct RawToDateCheck {
  int32_t nbr, payroll, employee, person;
};
struct RawToDateLine {
  int32_t check, ed;
  double hours, amount;
};

// One payroll of unsaved checks as the fake stores it and as the raw baseline holds it.
struct ToDateBenchPayroll {
  int32_t company = 0, payroll = 0;
  std::vector<RawToDateCheck> checks;  // in key order
  // The std::equal_range search needs this order. Lines are appended as their checks are made, so
  // it holds as long as the check numbers rise.
  std::vector<RawToDateLine> lines;    // by check
};

// The shared loopback world with the dictionary, the payroll module, both payrolls and
// the home locations of 5,000 employees.
struct ToDateBenchWorld : qx::bench::LoopbackDataWorld {
  // The base class comes first and supplies the server that the table registration and the rows
  // need. EE and PR are opened last, once the rows they load are stored.
  ToDateBenchWorld()
      : LoopbackDataWorld(
            "qx-to-date-bench", "ToDateBench", {kToDateBenchClient},
            [](qx::IqxModuleRegister& reg) { qx::RegisterPayrollCalculationModule(reg); }) {
    qx::InitDictionary();
    qx::InitClientComponents();
    qx::InitCustomViews();
    qx::ContextDBAccess()->SetCurrentClient(kToDateBenchClient);
    qx::test::RegisterDictionaryTables(server);
    qx::test::WidenHandWrittenTables(server);
    module = dynamic_cast<qx::TqxPayrollCalculation*>(qx::ContextPayrollCalculation().get());
    qx::test::PayrollWorld world(server);
    ed = world.ED("EB", "REG");
    // Keyed by size, which is also the benchmark argument: an Arg without a payroll here makes
    // payrolls.at throw.
    for (int32_t size : {500, 2000}) payrolls[size] = BuildPayroll(world, size);
    BuildHomeLocations(world);
    EnsureDataSetOpen(*qx::DM_EMPLOYEE()->GetEE());
    EnsureDataSetOpen(*qx::DM_PAYROLL()->GetPR());
  }
  // Drops the module pointer first, then undoes the custom views before the client components, the
  // reverse of their set-up. The base class is torn down after this.
  ~ToDateBenchWorld() {
    module = nullptr;
    qx::FiniCustomViews();
    qx::FiniClientComponents();
  }

  ToDateBenchPayroll BuildPayroll(qx::test::PayrollWorld& world, int32_t size) {
    ToDateBenchPayroll p;
    p.company = world.Company();
    p.payroll = world.Payroll(p.company, kToDateBenchCheckDay);
    const int32_t batch = world.Batch(p.payroll);
    // Each pass adds one person with four checks, so 500 checks come from 125 people. A size that
    // is not a multiple of four would be rounded up: 502 would give 504 checks.
    for (int32_t i = 0; i < size; i += kToDateBenchRecordsPerPerson) {
      // The company is repeated four times to get four employee records in the same company for
      // one person.
      const auto person = world.PersonWithEmployees(
          std::vector<int32_t>(kToDateBenchRecordsPerPerson, p.company), std::to_string(i));
      for (int32_t employee : person.employees) {
        const int32_t check = world.Check(p.payroll, batch, employee);
        // The size is read before the push, so it is this check's index: check 0 gets 0.25 and
        // check 100 gets 3.25. Quarters and the 1.5 hours are exact in binary, so the baseline's
        // sums carry no rounding.
        const double amount = double(p.checks.size() % 97) + 0.25;
        world.Line(check, ed, "U", amount, {{"HOURS_OR_PIECES", zb::Variant(1.5)}});
        p.checks.push_back({check, p.payroll, employee, person.person});
        p.lines.push_back({check, ed, 1.5, amount});
      }
    }
    return p;
  }

  void BuildHomeLocations(qx::test::PayrollWorld& world) {
    const int32_t company = world.Company();
    const char* tables[] = {"CO_DIVISION", "CO_BRANCH", "CO_DEPARTMENT", "CO_TEAM"};
    // Each level's rows hang under the first row of the level above.
    const char* parents[] = {"CO_NBR", "CO_DIVISION_NBR", "CO_BRANCH_NBR", "CO_DEPARTMENT_NBR"};
    std::vector<int32_t> locations[4];
    // Levels must be built from the top down, because each row refers to the first row of the
    // level before it. The rate tells level and row apart: level index 2, row 3 gives 203.5.
    for (size_t level = 0; level < 4; ++level)
      for (int32_t i = 0; i < kHomeBenchLocations; ++i)
        locations[level].push_back(world.Insert(
            kToDateBenchClient, tables[level],
            {{parents[level], zb::Variant(level == 0 ? company : locations[level - 1][0])},
             {"OVERRIDE_PAY_RATE", zb::Variant(double(level * 100 + i) + 0.5)}}));
    const int32_t person = world.PersonWithEmployees({}, "0").person;
    for (int32_t e = 0; e < kHomeBenchEmployees; ++e) {
      qx::test::PayrollWorld::Values values = {{"CO_NBR", zb::Variant(company)},
                                               {"CL_PERSON_NBR", zb::Variant(person)}};
      const char* keys[] = {"CO_DIVISION_NBR", "CO_BRANCH_NBR", "CO_DEPARTMENT_NBR", "CO_TEAM_NBR"};
      // The row shifts by one per level, so an employee's four rates differ. Employee index 8 gets
      // rows 8, 9, 0 and 1, with rates 8.5, 109.5, 200.5 and 301.5.
      for (size_t level = 0; level < 4; ++level)
        values.emplace_back(
            keys[level],
            zb::Variant(locations[level][size_t((e + int32_t(level)) % kHomeBenchLocations)]));
      const int32_t employee = world.Insert(kToDateBenchClient, "EE", values);
      homeEmployees.push_back(employee);
      // Repeats the rate formula of the location rows for the row chosen above; the two must
      // change together or the sums will no longer agree.
      for (size_t level = 0; level < 4; ++level)
        homeRates.push_back(double(level * 100) +
                            double((e + int32_t(level)) % kHomeBenchLocations) + 0.5);
    }
  }

  qx::TqxPayrollCalculation* module = nullptr;
  int32_t ed = 0;
  std::map<int32_t, ToDateBenchPayroll> payrolls;
  std::vector<int32_t> homeEmployees;
  // The rate of employee index e at level index n is at e * 4 + n.
  std::vector<double> homeRates;  // per employee, levels "1" .. "4"
};

std::unique_ptr<ToDateBenchWorld> g_toDateWorld;

ToDateBenchWorld& TheToDateWorld() { return qx::bench::SharedWorld(g_toDateWorld); }

// Keyed by payroll size. A time that was never measured reads as 0 through operator[], which the
// product benchmark takes as a sign to leave its ratio out.
std::map<int64_t, double> g_rawToDate, g_toDate, g_rawToDateSum;
// Zero means that the baseline has not run. The real sum cannot be zero: the four rates average
// 620 in total per employee, 3,100,000 over all 5,000.
double g_rawHome = 0, g_rawHomeSum = 0;

using qx::bench::SecondsPerIteration;

// ---- to-date amounts of every check of a payroll

double RawToDateOfPayroll(const ToDateBenchPayroll& p, int32_t ed) {
  double total = 0;
  const auto byCheck = [](const RawToDateLine& a, const RawToDateLine& b) {
    return a.check < b.check;
  };
  // For each check, walks the checks up to and including itself, n(n+1)/2 steps: 125,250 for 500
  // checks and 2,001,000 for 2,000. The first person's four checks show the running sums of hours
  // plus amount: 1.75, 4.50, 8.25 and 13.00, which add 27.50 to the total.
  for (size_t i = 0; i < p.checks.size(); ++i) {
    double hours = 0, amount = 0;
    for (size_t j = 0; j <= i; ++j) {
      const RawToDateCheck& c = p.checks[j];
      // Every check here carries p.payroll, so only the person test skips any. The line search
      // below therefore runs at most four times per check.
      if (c.payroll != p.payroll || c.person != p.checks[i].person) continue;
      auto [first, last] =
          std::equal_range(p.lines.begin(), p.lines.end(), RawToDateLine{c.nbr, 0, 0, 0}, byCheck);
      for (auto it = first; it != last; ++it)
        if (it->ed == ed) {
          hours += it->hours;
          amount += it->amount;
        }
    }
    total += hours + amount;
  }
  return total;
}

void BM_RawToDateWalk(benchmark::State& state) {
  ToDateBenchWorld& w = TheToDateWorld();
  const ToDateBenchPayroll& p = w.payrolls.at(int32_t(state.range(0)));
  std::chrono::steady_clock::duration total{};
  double sum = 0;
  // The loop keeps its own clock because the time is needed afterwards for the ratio. The library
  // may call this function several times with growing iteration counts; the figures of the last
  // call are the ones that stay.
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    sum = RawToDateOfPayroll(p, w.ed);
    benchmark::DoNotOptimize(sum);
    total += std::chrono::steady_clock::now() - start;
  }
  g_rawToDate[state.range(0)] = SecondsPerIteration(total, state.iterations());
  g_rawToDateSum[state.range(0)] = sum;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawToDateWalk)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_GetToDateAmountsOfPayroll(benchmark::State& state) {
  ToDateBenchWorld& w = TheToDateWorld();
  const ToDateBenchPayroll& p = w.payrolls.at(int32_t(state.range(0)));
  qx::TDM_CLIENT* dm = qx::DM_PAYROLL();
  qx::TqxClientDataSet& checks = *dm->GetPR_CHECK();
  qx::TqxClientDataSet& lines = *dm->GetPR_CHECK_LINES();
  // Closing first lets both tables be opened again for this payroll, since the run before may have
  // left them on the other size.
  for (qx::TqxClientDataSet* table : {&checks, &lines}) {
    table->Close();
    qx::RemoteServerDataModule::OpenDataSet(*table, "PR_NBR=" + std::to_string(p.payroll));
  }
  // The cache is set from the lines while they are open, so this has to come before the Close
  // below.
  w.module->SetCheckLinesCache(lines);
  // The sums then stand on no current line of PR_CHECK_LINES.
  lines.Close();
  const zb::TDateTime january = zb::EncodeDate(2024, 1, 1);
  w.module->LoadDeductionTemplateCache(p.company, p.payroll, january, kToDateBenchCheckDay);
  const qx::TToDateDataSets dataSets{lines, *dm->GetPR_CHECK_SUI(), *dm->GetPR_CHECK_STATES(),
                                     checks, *dm->GetPR()};
  // Counted after all loading, so that only calls made by the timed loop can change it.
  const size_t requests = w.server.NamedCalls().size();
  std::chrono::steady_clock::duration total{};
  double sum = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    sum = 0;
    for (const RawToDateCheck& c : p.checks) {
      const qx::TToDateAmounts amounts =
          w.module->GetToDateAmounts({.PayrollNbr = p.payroll,
                                      .CheckNbr = c.nbr,
                                      .EndDate = kToDateBenchCheckDay,
                                      .BeginDate = january,
                                      .Kind = qx::TToDateKind::ED,
                                      .RecordNbr = w.ed,
                                      .EENbr = c.employee},
                                     dataSets);
      // Wages plus Tax must equal the hours plus amount that the raw walk adds up for the same
      // check.
      sum += amounts.Wages + amounts.Tax;
    }
    benchmark::DoNotOptimize(sum);
    total += std::chrono::steady_clock::now() - start;
  }
  if (w.server.NamedCalls().size() != requests)
    state.SkipWithError("a to-date call asked the server instead of the cache");
  // Uses find, so a baseline that has not run skips the comparison instead of counting as a sum of
  // 0. The tolerance is relative: a sum of 1,000,000 may be off by 1.
  const auto raw = g_rawToDateSum.find(state.range(0));
  if (raw != g_rawToDateSum.end() && std::fabs(raw->second - sum) > 1e-6 * std::fabs(sum))
    state.SkipWithError("the to-date sums differ from the baseline's");
  const double seconds = SecondsPerIteration(total, state.iterations());
  g_toDate[state.range(0)] = seconds;
  if (g_rawToDate[state.range(0)] > 0)
    state.counters["x_baseline"] = seconds / g_rawToDate[state.range(0)];
  // Needs the 500 run of this same benchmark to have come first, as registered; when a filter
  // leaves it out, the counter is missing.
  if (state.range(0) == 2000 && g_toDate[500] > 0)
    state.counters["x_500"] = seconds / g_toDate[500];
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetToDateAmountsOfPayroll)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

// ---- home location values

struct RawHomeKey {
  int32_t employee;
  char level;
  bool operator==(const RawHomeKey&) const = default;
};
struct RawHomeKeyHash {
  size_t operator()(const RawHomeKey& k) const noexcept {
    // The shift frees the low byte for the level character, so no two keys share a packed value:
    // employee 7 at level '2' (50) gives 1,792 + 50 = 1,842. Widening first keeps large employee
    // numbers from overflowing.
    return std::hash<int64_t>()((int64_t(k.employee) << 8) | k.level);
  }
};

void BM_RawHomeMap(benchmark::State& state) {
  ToDateBenchWorld& w = TheToDateWorld();
  std::unordered_map<RawHomeKey, double, RawHomeKeyHash> rates;
  // The map is filled before the clock starts, so only look-ups are timed.
  for (size_t e = 0; e < w.homeEmployees.size(); ++e)
    for (size_t level = 0; level < 4; ++level)
      rates.emplace(RawHomeKey{w.homeEmployees[e], char('1' + level)}, w.homeRates[e * 4 + level]);
  std::chrono::steady_clock::duration total{};
  double sum = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    sum = 0;
    for (int32_t employee : w.homeEmployees)
      for (char level = '1'; level <= '4'; ++level) sum += rates.at({employee, level});
    benchmark::DoNotOptimize(sum);
    total += std::chrono::steady_clock::now() - start;
  }
  g_rawHome = SecondsPerIteration(total, state.iterations());
  g_rawHomeSum = sum;
  state.SetItemsProcessed(state.iterations() * int64_t(rates.size()));
}
BENCHMARK(BM_RawHomeMap)->Unit(benchmark::kMillisecond);

void BM_GetHomeDBDTValue(benchmark::State& state) {
  ToDateBenchWorld& w = TheToDateWorld();
  qx::TDM_CLIENT* dm = qx::DM_COMPANY();
  qx::TqxClientDataSet* tables[] = {dm->GetCO_DIVISION(), dm->GetCO_BRANCH(),
                                    dm->GetCO_DEPARTMENT(), dm->GetCO_TEAM()};
  // Opened ahead of the first sweep, so that opening the tables counts neither as time nor as a
  // load in the check at the end.
  for (qx::TqxClientDataSet* table : tables) EnsureDataSetOpen(*table);
  qx::TqxClientDataSet& ee = *qx::DM_EMPLOYEE()->GetEE();
  const zb::AnsiString levels[] = {"1", "2", "3", "4"};
  // Asks for all four levels of one employee before the next, the same order as the raw loop, so
  // both add the same 20,000 values in the same sequence.
  const auto sweep = [&] {
    double sum = 0;
    zb::Variant value;
    for (int32_t employee : w.homeEmployees)
      for (const zb::AnsiString& level : levels) {
        w.module->GetHomeDBDTValue("OVERRIDE_PAY_RATE", level, employee, *tables[0], *tables[1],
                                   *tables[2], *tables[3], ee, false, value);
        sum += value.AsDouble();
      }
    return sum;
  };
  // Has to run before the load count is taken, or the loads that fill the cache would be reported
  // as errors.
  sweep();  // fills the module's cache
  const size_t loads = w.server.Loads().size();
  std::chrono::steady_clock::duration total{};
  double sum = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    sum = sweep();
    benchmark::DoNotOptimize(sum);
    total += std::chrono::steady_clock::now() - start;
  }
  if (w.server.Loads().size() != loads) state.SkipWithError("a cached value was loaded again");
  if (g_rawHomeSum != 0 && std::fabs(g_rawHomeSum - sum) > 1e-6 * std::fabs(sum))
    state.SkipWithError("the home values differ from the baseline's");
  if (g_rawHome > 0)
    state.counters["x_baseline"] = SecondsPerIteration(total, state.iterations()) / g_rawHome;
  state.SetItemsProcessed(state.iterations() * int64_t(w.homeEmployees.size()) * 4);
}
BENCHMARK(BM_GetHomeDBDTValue)->Unit(benchmark::kMillisecond);

}  // namespace to_date_bench
