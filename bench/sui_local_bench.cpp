// The SUI and the local tax of every check of a payroll in process, 1,000 and 5,000 checks,
// over the datasets of the payroll on the loopback fake server, against a raw loop of the
// same sums over vectors, in the same run. Each check walks the payroll's earlier checks
// for those of the same person, so a payroll costs the square of its checks in both loops:
// compare the two sizes for the curve. The 5,000 runs only with QX_SUI_LOCAL_BENCH_LARGE set.
//
// The checks go round 200 people (5 or 25 checks each), each with one line of 500.00 to
// 1,100.00 in California, a SUI of 1 % under a wage base of 7,000 and a gross local of 2 %;
// no stored checks, and no SUI or local rows yet on the payroll's checks. (With a person per
// check the fake server's history query of 5,000 people runs past its step budget.)
// Each product loop reports "x_baseline", its time over that of its raw loop (run the raw
// loop first). The program stops before measuring unless the routines' totals of a payroll
// are the raw loop's to the cent.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "classlib/util/date_utils.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/taxes/historical_taxes.h"
#include "payroll/taxes/local_tax.h"
#include "payroll/taxes/sui_tax.h"
#include "payroll_loopback_world.h"
#include "support/payroll/payroll_world.h"
#include "support/payroll/sdi_sui_local_queries.h"

namespace sui_local_bench {

constexpr int32_t kSuiLocalBenchClient = 1;
constexpr int32_t kSuiLocalBenchCalifornia = 5;
constexpr double kSuiLocalBenchCheckDay = 45541;  // 6 September 2024
constexpr double kSuiLocalBenchWageBase = 7000, kSuiLocalBenchSuiRate = 0.01;
constexpr double kSuiLocalBenchLocalRate = 0.02;

double SuiLocalBenchGross(int i) { return 500 + (i % 7) * 100; }

constexpr int kSuiLocalBenchPeople = 200;

// Whether the payroll of 5,000 checks is made and measured (QX_SUI_LOCAL_BENCH_LARGE set):
// its routines take tens of seconds.
bool gSuiLocalBenchLarge = false;

struct SuiLocalBenchPerson {
  int32_t person = 0, ee = 0, eeState = 0;
};

// One payroll in process as the routines see it and as the raw loop sees it.
struct SuiLocalBenchPayroll {
  int32_t pr = 0;
  std::vector<int32_t> checks;
  // The raw loop's vectors: each check's person and gross.
  std::vector<int32_t> persons;
  std::vector<double> gross;
  // The SUI or local rows of the payroll's checks so far (their check, their wages): none.
  std::vector<int32_t> rowChecks;
  std::vector<double> rowWages;
};

struct SuiLocalBenchWorld : qx::bench::PayrollLoopbackWorld {
  SuiLocalBenchWorld()
      : PayrollLoopbackWorld("qx-sui-local-bench", "SuiLocalBench", kSuiLocalBenchClient) {
    qx::test::AddSdiSuiLocalQueries(server);
    qx::test::ResetTaxStepFlags();
    const double y2020 = zb::EncodeDate(2020, 1, 1);
    server.SetNow(y2020);
    qx::test::PayrollWorld world(server);
    world.Client({{"RECIPROCATE_SUI", zb::Variant("N")}});
    world.Version(0, "SY_STATES",
                  {{"SY_STATES_NBR", zb::Variant(kSuiLocalBenchCalifornia)},
                   {"STATE", zb::Variant("CA")},
                   {"SUI_RECIPROCATE", zb::Variant("N")}},
                  y2020);
    world.Version(0, "SY_SUI",
                  {{"SY_SUI_NBR", zb::Variant(100)},
                   {"SY_STATES_NBR", zb::Variant(kSuiLocalBenchCalifornia)},
                   {"EE_ER_OR_EE_OTHER_OR_ER_OTHER", zb::Variant("E")},
                   {"SUI_ACTIVE", zb::Variant("Y")},
                   {"MAXIMUM_WAGE", zb::Variant(kSuiLocalBenchWageBase)}},
                  y2020);
    world.Version(0, "SY_LOCALS",
                  {{"SY_LOCALS_NBR", zb::Variant(1)},
                   {"NAME", zb::Variant("Local")},
                   {"TAX_TYPE", zb::Variant("E")},
                   {"SY_STATES_NBR", zb::Variant(kSuiLocalBenchCalifornia)},
                   {"LOCAL_TYPE", zb::Variant("R")},
                   {"CALCULATION_METHOD", zb::Variant("G")},
                   {"LOCAL_ACTIVE", zb::Variant("Y")},
                   {"TAX_RATE", zb::Variant(kSuiLocalBenchLocalRate)}},
                  y2020);
    co = world.Company();
    coLocal = world.Version(1, "CO_LOCAL_TAX",
                            {{"CO_NBR", zb::Variant(co)},
                             {"SY_LOCALS_NBR", zb::Variant(1)},
                             {"LOCAL_ACTIVE", zb::Variant("Y")}},
                            y2020);
    coState = world.Insert(1, "CO_STATES",
                           {{"CO_NBR", zb::Variant(co)},
                            {"STATE", zb::Variant("CA")},
                            {"SY_STATES_NBR", zb::Variant(kSuiLocalBenchCalifornia)}});
    coSui = world.Version(1, "CO_SUI",
                          {{"CO_NBR", zb::Variant(co)},
                           {"CO_STATES_NBR", zb::Variant(coState)},
                           {"SY_SUI_NBR", zb::Variant(100)},
                           {"DESCRIPTION", zb::Variant("CA EE")},
                           {"TAX_RETURN_CODE", zb::Variant("Y")},
                           {"FINAL_TAX_RETURN", zb::Variant("N")},
                           {"RATE", zb::Variant(kSuiLocalBenchSuiRate)}},
                          y2020);
    regular = world.ED("EB", "REG");
    for (SuiLocalBenchPayroll* p : {&small, &large})
      p->pr = world.Payroll(co, kSuiLocalBenchCheckDay);
    for (int n = 0; n < kSuiLocalBenchPeople; ++n) AddEmployee(world, n);
    for (auto [p, count] : {std::pair{&small, 1000}, std::pair{&large, 5000}}) {
      if (p == &large && !gSuiLocalBenchLarge) continue;
      const int32_t batch = world.Batch(p->pr);
      for (int i = 0; i < count; ++i) AddCheck(world, *p, batch, i);
    }
  }
  ~SuiLocalBenchWorld() { qx::test::ResetTaxStepFlags(); }

  // A person with one employee record, home in California, and the local.
  void AddEmployee(qx::test::PayrollWorld& world, int n) {
    const qx::test::PayrollWorld::Person person =
        world.PersonWithEmployees({co}, zb::AnsiString(std::to_string(1000 + n)));
    const int32_t ee = person.employees[0];
    const int32_t eeState = world.Insert(1, "EE_STATES",
                                         {{"EE_NBR", zb::Variant(ee)},
                                          {"CO_STATES_NBR", zb::Variant(coState)},
                                          {"STATE_MARITAL_STATUS", zb::Variant("S")},
                                          {"SUI_APPLY_CO_STATES_NBR", zb::Variant(coState)}});
    server.Update(1, "EE", ee,
                  {{"HOME_TAX_EE_STATES_NBR", zb::Variant(eeState)},
                   {"HOME_SUI_EE_STATES_NBR", zb::Variant(eeState)}});
    world.Version(1, "EE_LOCALS",
                  {{"EE_NBR", zb::Variant(ee)},
                   {"CO_LOCAL_TAX_NBR", zb::Variant(coLocal)},
                   {"EXEMPT_EXCLUDE", zb::Variant("I")},
                   {"ALWAYS_TAKE", zb::Variant("Y")},
                   {"LOCAL_ENABLED", zb::Variant("Y")},
                   {"INCLUDE_IN_PRETAX", zb::Variant("Y")},
                   {"OVERRIDE_LOCAL_TAX_TYPE", zb::Variant("N")}},
                  zb::EncodeDate(2020, 1, 1));
    people.push_back({person.person, ee, eeState});
  }

  // Check i of the payroll: person i % 200's, with its state row and one line.
  void AddCheck(qx::test::PayrollWorld& world, SuiLocalBenchPayroll& p, int32_t batch, int i) {
    const SuiLocalBenchPerson& who = people[size_t(i % kSuiLocalBenchPeople)];
    const int32_t c = world.Check(p.pr, batch, who.ee, {{"TAX_FREQUENCY", zb::Variant("B")}});
    world.Insert(1, "PR_CHECK_STATES",
                 {{"PR_CHECK_NBR", zb::Variant(c)},
                  {"PR_NBR", zb::Variant(p.pr)},
                  {"EE_STATES_NBR", zb::Variant(who.eeState)}});
    world.Line(c, regular, "U", SuiLocalBenchGross(i));
    p.checks.push_back(c);
    p.persons.push_back(who.person);
    p.gross.push_back(SuiLocalBenchGross(i));
  }

  // The payroll's datasets as the tax steps read them, at the check date.
  qx::TGrossToNetDataSets Open(const SuiLocalBenchPayroll& p) {
    server.SetNow(kSuiLocalBenchCheckDay + 30);
    qx::HistoricalTaxes()->RefreshAsOf(kSuiLocalBenchCheckDay + 1 - 1.0 / 1440);
    return qx::test::OpenTaxStepDataSets(p.pr);
  }

  int32_t co = 0, coState = 0, coSui = 0, coLocal = 0, regular = 0;
  std::vector<SuiLocalBenchPerson> people;
  SuiLocalBenchPayroll small, large;
};

std::unique_ptr<SuiLocalBenchWorld> gSuiLocalBenchWorld;

SuiLocalBenchWorld& SuiLocalWorld() { return qx::bench::SharedWorld(gSuiLocalBenchWorld); }

const SuiLocalBenchPayroll& SuiLocalPayrollOf(int64_t checks) {
  SuiLocalBenchWorld& world = SuiLocalWorld();
  return checks == 1000 ? world.small : world.large;
}

// ---- the routines ----
double ProductSuiOfPayroll(const SuiLocalBenchPayroll& p, const qx::TGrossToNetDataSets& ds) {
  double sum = 0;
  for (size_t i = 0; i < p.checks.size(); ++i)
    sum += qx::CalculateSUI(p.checks[i], SuiLocalWorld().coSui, false, ds, false, false).tax;
  return sum;
}

double ProductLocalOfPayroll(const SuiLocalBenchPayroll& p, const qx::TGrossToNetDataSets& ds) {
  const int32_t coLocal = SuiLocalWorld().coLocal;
  double sum = 0;
  for (int32_t c : p.checks) sum += qx::CalculateLocalTax(c, coLocal, ds, {}).tax;
  return sum;
}

// ---- the same sums over vectors: for each check, the SUI or local rows of the payroll's
// earlier checks of the same person (the vectors' rows, here none yet), then the amount ----
// The wages of the rows of the payroll's earlier checks of check i's person.
double RawEarlierWages(const SuiLocalBenchPayroll& p, size_t i) {
  double earlier = 0;
  for (size_t j = 0; j < i; ++j) {
    if (p.persons[j] != p.persons[i]) continue;
    for (size_t r = 0; r < p.rowChecks.size(); ++r)
      if (p.rowChecks[r] == p.checks[j]) earlier += p.rowWages[r];
  }
  return earlier;
}

double RawSuiOfPayroll(const SuiLocalBenchPayroll& p) {
  double sum = 0;
  for (size_t i = 0; i < p.gross.size(); ++i) {
    double taxable = kSuiLocalBenchWageBase - RawEarlierWages(p, i);
    if (taxable > p.gross[i]) taxable = p.gross[i];
    if (taxable < 0) taxable = 0;
    sum += taxable * kSuiLocalBenchSuiRate;
  }
  return sum;
}

double RawLocalOfPayroll(const SuiLocalBenchPayroll& p) {
  double sum = 0;
  for (size_t i = 0; i < p.gross.size(); ++i) {
    benchmark::DoNotOptimize(RawEarlierWages(p, i));
    sum += p.gross[i] * kSuiLocalBenchLocalRate;
  }
  return sum;
}

bool SuiLocalSameCents(double a, double b) {
  return std::llround(a * 100) == std::llround(b * 100);
}

// The raw loops' seconds by payroll size.
std::map<int64_t, double> gSuiRaw, gLocalRaw;

void BM_SuiRawBaseline(benchmark::State& state) {
  const SuiLocalBenchPayroll& p = SuiLocalPayrollOf(state.range(0));
  gSuiRaw[state.range(0)] = qx::bench::LoopSecondsOf(state, [&] { return RawSuiOfPayroll(p); });
}
BENCHMARK(BM_SuiRawBaseline)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_CalculateSUIEveryCheck(benchmark::State& state) {
  const SuiLocalBenchPayroll& p = SuiLocalPayrollOf(state.range(0));
  SuiLocalBenchWorld& world = SuiLocalWorld();
  const qx::TGrossToNetDataSets ds = world.Open(p);
  if (!SuiLocalSameCents(ProductSuiOfPayroll(p, ds), RawSuiOfPayroll(p))) {
    std::fprintf(stderr, "sui_local_bench: the SUI totals differ\n");
    std::abort();
  }
  const double s = qx::bench::LoopSecondsOf(state, [&] { return ProductSuiOfPayroll(p, ds); });
  if (gSuiRaw[state.range(0)] > 0) state.counters["x_baseline"] = s / gSuiRaw[state.range(0)];
}
BENCHMARK(BM_CalculateSUIEveryCheck)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LocalRawBaseline(benchmark::State& state) {
  const SuiLocalBenchPayroll& p = SuiLocalPayrollOf(state.range(0));
  gLocalRaw[state.range(0)] = qx::bench::LoopSecondsOf(state, [&] { return RawLocalOfPayroll(p); });
}
BENCHMARK(BM_LocalRawBaseline)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_CalculateLocalTaxEveryCheck(benchmark::State& state) {
  const SuiLocalBenchPayroll& p = SuiLocalPayrollOf(state.range(0));
  SuiLocalBenchWorld& world = SuiLocalWorld();
  const qx::TGrossToNetDataSets ds = world.Open(p);
  if (!SuiLocalSameCents(ProductLocalOfPayroll(p, ds), RawLocalOfPayroll(p))) {
    std::fprintf(stderr, "sui_local_bench: the local totals differ\n");
    std::abort();
  }
  const double s = qx::bench::LoopSecondsOf(state, [&] { return ProductLocalOfPayroll(p, ds); });
  if (gLocalRaw[state.range(0)] > 0) state.counters["x_baseline"] = s / gLocalRaw[state.range(0)];
}
BENCHMARK(BM_CalculateLocalTaxEveryCheck)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The large payroll's benchmarks only when the environment asks for them.
const bool kSuiLocalBenchSteps = qx::bench::AddProgramSteps(
    [] {
      gSuiLocalBenchLarge = std::getenv("QX_SUI_LOCAL_BENCH_LARGE") != nullptr;
      if (!gSuiLocalBenchLarge) return;
      benchmark::RegisterBenchmark("BM_SuiRawBaseline", BM_SuiRawBaseline)
          ->Arg(5000)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("BM_CalculateSUIEveryCheck", BM_CalculateSUIEveryCheck)
          ->Arg(5000)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("BM_LocalRawBaseline", BM_LocalRawBaseline)
          ->Arg(5000)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("BM_CalculateLocalTaxEveryCheck", BM_CalculateLocalTaxEveryCheck)
          ->Arg(5000)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    },
    {});

}  // namespace sui_local_bench
