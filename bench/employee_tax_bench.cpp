// The employee tax arithmetic for 10,000 checks against raw loops of the same arithmetic
// written inline, in the same run:
//   - federal withholding (an annual table of eight brackets, one allowance, weekly);
//   - OASDI and Medicare with a wage base reached during the run of checks;
//   - the standard state method (deduction, exemptions, dependents, three brackets);
//   - CalculateFederalTax over the datasets of a loaded check (lines, historical tables,
//     company, employee and person looked up on every call), 1,000 calls, against the
//     kernel FederalTaxOf alone on the same values (no shortfall make-up: no request).
// Each product loop reports "x_baseline", its time over that of its raw loop (run the raw
// loop first). The program stops before measuring unless both loops give the same amount,
// to the bit, on every check, and the federal amount of a weekly 1,000.00 is 160.05.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "classlib/util/date_utils.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/gross_to_net.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/taxes/employee_taxes.h"
#include "payroll_loopback_world.h"
#include "support/payroll/gross_to_net_queries.h"
#include "support/payroll/payroll_world.h"

namespace employee_tax_bench {

// Length of the wages vector and upper bound of the loops that index it, so a single change
// resizes both.
constexpr int kEmployeeTaxBenchChecks = 10000;

// Rows are contiguous and ascending: each starts where the one before ends. RawFederal depends on
// that, as it adds up whole rows until it meets the one holding the taxable amount. The routine
// world also loads these rows into its tax table, so both benchmarks work on the same brackets.
const qx::TFederalBracket kBenchBrackets[8] = {
    {0, 2650, 0},         {2650, 10000, 0.10},   {10000, 30000, 0.15},   {30000, 60000, 0.25},
    {60000, 90000, 0.28}, {90000, 160000, 0.33}, {160000, 350000, 0.35}, {350000, 1e9, 0.396}};
const qx::TStateChartRow kBenchStateRows[3] = {
    {0, 10000, 0.02}, {10000, 40000, 0.04}, {40000, 999999, 0.06}};

struct EmployeeTaxBenchWorld {
  std::vector<double> wages;
  qx::TStateStatusRow status;
  EmployeeTaxBenchWorld() {
    wages.reserve(kEmployeeTaxBenchChecks);
    // Wages run from 200.00 to 7,480.76 and repeat after 997 checks. Less one allowance, that is
    // 6,750 to about 385,350 a year, so the checks end in brackets from the second to the eighth.
    for (int i = 0; i < kEmployeeTaxBenchChecks; ++i) wages.push_back(200 + (i % 997) * 7.31);
    // RawState repeats these amounts as literals. Change them in both places, or the start-up
    // comparison aborts the program.
    status.deductionMinimum = 2000;
    status.deductionPercent = 0.10;
    status.deductionFlat = 500;
    status.deductionMaximum = 4000;
    status.perExemptionAllowance = 1500;
    status.personalExemptions = 1;
    status.perDependentAllowance = 1000;
  }
};

const EmployeeTaxBenchWorld& EmployeeTaxWorld() {
  // Built on first use, which lets the start-up comparison below call it during static
  // initialization.
  static const EmployeeTaxBenchWorld world;
  return world;
}

// ---- the product's kernels ----
double ProductFederal(double w) {
  qx::TFederalWithholdingInput in;
  in.wages = w;
  in.periods = 52;
  in.brackets = kBenchBrackets;
  in.exemptionAmount = 3650;
  in.dependents = 1;
  return qx::FederalWithholdingOf(in, 0);
}

// Year to date before check i: the base of 100,000 is reached part-way.
double BenchYtd(int i) { return i * 12.5; }

double ProductFica(int i, double w) {
  qx::TFicaInput oasdi;
  oasdi.ytdWages = BenchYtd(i);
  // The tax to date is exactly the rate times the wages to date, so below the wage base there is
  // no earlier difference to correct.
  oasdi.ytdTax = 0.062 * BenchYtd(i);
  oasdi.taxable = w;
  oasdi.tips = 20;
  oasdi.limit = 100000;
  oasdi.rate = 0.062;
  // Medicare starts as a copy to keep the year-to-date wages. The 20 of tips then moves into the
  // taxable amount, and the limit of 0 goes with a raw loop that applies no wage base to Medicare.
  qx::TFicaInput medicare = oasdi;
  medicare.tips = 0;
  medicare.taxable = w + 20;
  medicare.rate = 0.0145;
  medicare.ytdTax = 0.0145 * BenchYtd(i);
  medicare.limit = 0;
  return qx::OASDIOf(oasdi).tax + qx::MedicareOf(medicare).tax;
}

double ProductState(const EmployeeTaxBenchWorld& world, double w) {
  qx::TStateMethodInput in;
  in.state = "ZZ";
  in.periods = 52;
  in.wages = w;
  // With one personal exemption in the status row, three allowances leave two dependents, the k of
  // RawState.
  in.allowances = 3;
  in.status = &world.status;
  in.chart.brackets = kBenchStateRows;
  return qx::StandardStateTaxOf(in, 0);
}

// ---- the same arithmetic written inline ----
double RawFederal(double w) {
  // The results are compared to the bit, so the order of operations matters here: regrouping a sum
  // or product can change the last bit and stop the program.
  double taxable = 52 * w - 1 * 3650.0;
  if (taxable < 0) taxable = 0;
  double tax = 0;
  for (const auto& b : kBenchBrackets) {
    // Wages of 1,000 give 52,000 - 3,650 = 48,350. The full rows add 0, 735 and 3,000, and the
    // fourth adds 18,350 * 0.25 = 4,587.50. The total of 8,322.50 over 52 weeks is 160.05 after
    // rounding.
    if (taxable <= b.lessThan) {
      tax += (taxable - b.greaterThan) * b.percentage;
      break;
    }
    tax += (b.lessThan - b.greaterThan) * b.percentage;
  }
  return 0 + tax / 52;
}

double RawFica(int i, double w) {
  const double yw = BenchYtd(i), l = 100000;
  double taxable = w, tips = 20, tax = 0;
  const double yt = 0.062 * yw;
  // The base is reached at check 8,000 (8,000 * 12.5). From there the result is the tax on the
  // full base less the tax to date, which may be negative: check 9,000 has 6,975 to date, so 6,200
  // - 6,975 = -775.
  if (yw >= l) {
    if (0.062 * l != yt) tax = 0.062 * l - yt;
  } else {
    // Wages use up what is left of the base before tips do. At check 7,999 only 12.50 is left, so
    // 12.50 of the wages is taxed, the tips drop to 0 and the tax is 0.775.
    if (yw + taxable > l) {
      taxable = l - yw;
      tips = 0;
    } else if (yw + taxable + tips > l) {
      tips = l - yw - taxable;
    }
    tax = 0.062 * (taxable + tips);
    // A gap between the tax due and the tax taken to date is made up only above five cents. Here
    // both sides are the same product, so nothing is added.
    if (std::fabs(0.062 * yw - yt) > 0.05) tax += 0.062 * yw - yt;
  }
  const double myt = 0.0145 * yw;
  double medicare = 0.0145 * (w + 20);
  if (std::fabs(0.0145 * yw - myt) > 0.05) medicare += 0.0145 * yw - myt;
  return tax + medicare;
}

double RawState(double w) {
  const double a = 52 * w;
  double d = 2000;
  // The deduction is 10% of annual wages plus 500, held between 2,000 and 4,000. Annual wages of
  // 10,400 would give 1,540 and so get 2,000; 52,000 would give 5,700 and so get 4,000.
  if (2000 <= a * 0.10 + 500) {
    d = a * 0.10 + 500;
    if (d > 4000) d = 4000;
  }
  const double x = 1500.0 * 1;
  const double k = 3 - 1.0;
  // For weekly wages of 1,000: 52,000 - 4,000 - 1,500 - 2,000 = 44,500. The rows give 200 + 1,200
  // + 270 = 1,670 a year, about 32.12 a week.
  const double income = a - d - x - k * 1000;
  double total = 0;
  for (const auto& r : kBenchStateRows) {
    if (income <= r.maximum) {
      total += (income - r.minimum) * r.percentage;
      break;
    }
    total += (r.maximum - r.minimum) * r.percentage;
  }
  double t = total - 0;
  t -= k * 0;
  t -= 3 * 0.0;
  double tax = 0;
  if (t > 0) tax += t / 52;
  return tax < 0 ? 0 : tax;
}

// Both loops agree on every check before anything is measured.
[[maybe_unused]] const bool kEmployeeTaxBenchChecked = [] {
  const EmployeeTaxBenchWorld& world = EmployeeTaxWorld();
  for (int i = 0; i < kEmployeeTaxBenchChecks; ++i) {
    const double w = world.wages[i];
    // The comparison is exact, without a tolerance. It runs while the program's statics are
    // initialized, so a mismatch ends the run before a benchmark starts.
    if (ProductFederal(w) != RawFederal(w) || ProductFica(i, w) != RawFica(i, w) ||
        ProductState(world, w) != RawState(w)) {
      std::fprintf(stderr, "employee_tax_bench: loops differ at check %d\n", i);
      std::abort();
    }
  }
  // Compared as whole cents, because 160.05 has no exact double.
  if (std::llround(qx::RoundToCents(ProductFederal(1000)) * 100) != 16005) {
    std::fprintf(stderr, "employee_tax_bench: federal golden case differs\n");
    std::abort();
  }
  return true;
}();

// Seconds measured by the raw loops, 0 until they have run. The kernel benchmarks divide by them,
// so each raw benchmark is registered ahead of its kernel.
double gFederalRaw = 0, gFicaRaw = 0, gStateRaw = 0;

void BM_FederalRawBaseline(benchmark::State& state) {
  const auto& w = EmployeeTaxWorld().wages;
  gFederalRaw = qx::bench::LoopSecondsOf(state, [&] {
    double sum = 0;
    for (double x : w) sum += RawFederal(x);
    return sum;
  });
}
BENCHMARK(BM_FederalRawBaseline)->Unit(benchmark::kMicrosecond);

void BM_FederalKernel(benchmark::State& state) {
  const auto& w = EmployeeTaxWorld().wages;
  const double s = qx::bench::LoopSecondsOf(state, [&] {
    double sum = 0;
    for (double x : w) sum += ProductFederal(x);
    return sum;
  });
  // Without a raw time, for instance when a filter left that benchmark out, the counter is omitted
  // instead of dividing by zero.
  if (gFederalRaw > 0) state.counters["x_baseline"] = s / gFederalRaw;
}
BENCHMARK(BM_FederalKernel)->Unit(benchmark::kMicrosecond);

void BM_FicaRawBaseline(benchmark::State& state) {
  const auto& w = EmployeeTaxWorld().wages;
  gFicaRaw = qx::bench::LoopSecondsOf(state, [&] {
    double sum = 0;
    // Goes by index because the year-to-date wages depend on the check's position.
    for (int i = 0; i < kEmployeeTaxBenchChecks; ++i) sum += RawFica(i, w[i]);
    return sum;
  });
}
BENCHMARK(BM_FicaRawBaseline)->Unit(benchmark::kMicrosecond);

void BM_FicaKernels(benchmark::State& state) {
  const auto& w = EmployeeTaxWorld().wages;
  const double s = qx::bench::LoopSecondsOf(state, [&] {
    double sum = 0;
    for (int i = 0; i < kEmployeeTaxBenchChecks; ++i) sum += ProductFica(i, w[i]);
    return sum;
  });
  if (gFicaRaw > 0) state.counters["x_baseline"] = s / gFicaRaw;
}
BENCHMARK(BM_FicaKernels)->Unit(benchmark::kMicrosecond);

void BM_StateRawBaseline(benchmark::State& state) {
  const auto& w = EmployeeTaxWorld().wages;
  gStateRaw = qx::bench::LoopSecondsOf(state, [&] {
    double sum = 0;
    for (double x : w) sum += RawState(x);
    return sum;
  });
}
BENCHMARK(BM_StateRawBaseline)->Unit(benchmark::kMicrosecond);

void BM_StandardStateKernel(benchmark::State& state) {
  const EmployeeTaxBenchWorld& world = EmployeeTaxWorld();
  const double s = qx::bench::LoopSecondsOf(state, [&] {
    double sum = 0;
    for (double x : world.wages) sum += ProductState(world, x);
    return sum;
  });
  if (gStateRaw > 0) state.counters["x_baseline"] = s / gStateRaw;
}
BENCHMARK(BM_StandardStateKernel)->Unit(benchmark::kMicrosecond);

// ---- the routine over datasets ----
constexpr int32_t kEmployeeTaxBenchClient = 1;
// Used by the kernel loop and the dataset loop alike, so that x_kernel compares equal numbers of
// calls.
constexpr int kEmployeeTaxRoutineCalls = 1000;

// One weekly check of employee #77 with ten regular lines of 100.00 and the eight-bracket
// table as of its date.
struct EmployeeTaxRoutineWorld : qx::bench::PayrollLoopbackWorld {
  EmployeeTaxRoutineWorld()
      : PayrollLoopbackWorld("qx-employee-tax-bench", "EmployeeTaxBench", kEmployeeTaxBenchClient) {
    qx::test::AddGrossToNetQueries(server);
    const double checkDay = 45541;  // 6 September 2024
    server.SetNow(checkDay + 30);
    module = dynamic_cast<qx::TqxPayrollCalculation*>(qx::ContextPayrollCalculation().get());
    qx::test::PayrollWorld world(server);
    // The dated rows start well before the check date, so a lookup as of that date finds them.
    const zb::Variant since = zb::Variant::Date(zb::EncodeDate(2020, 1, 1));
    const int32_t co = world.Company({{"MAKE_UP_TAX_DEDUCT_SHORTFALLS", zb::Variant("N")}});
    const int32_t ee = world.PersonWithEmployees({co}, "77").employees[0];
    // Rate-based lines are calculated again before they are posted: a primary rate.
    world.Insert(kEmployeeTaxBenchClient, "EE_RATES",
                 {{"EE_NBR", zb::Variant(ee)},
                  {"RATE_NUMBER", zb::Variant(1)},
                  {"RATE_AMOUNT", zb::Variant(10.0)},
                  {"PRIMARY_RATE", zb::Variant("Y")}});
    // Marital status, dependents, exemption amount, weekly frequency and the ten lines must match
    // EmployeeTaxKernelInput; the benchmark aborts if the two taxes differ.
    server.Update(kEmployeeTaxBenchClient, "EE", ee,
                  {{"EFFECTIVE_DATE", since},
                   {"FEDERAL_MARITAL_STATUS", zb::Variant("S")},
                   {"NUMBER_OF_DEPENDENTS", zb::Variant(1)}});
    world.ED("EA", "SAL", {{"EFFECTIVE_DATE", since}});
    const int32_t regular = world.ED("EB", "REG", {{"EFFECTIVE_DATE", since}});
    world.Version(0, "SY_FED_EXEMPTIONS",
                  {{"E_D_CODE_TYPE", zb::Variant("EB")}, {"EXEMPT_FEDERAL", zb::Variant("I")}},
                  zb::EncodeDate(2020, 1, 1));
    world.FedTaxTableVersion(zb::EncodeDate(2020, 1, 1),
                             {{"EXEMPTION_AMOUNT", zb::Variant(3650.0)}});
    for (const qx::TFederalBracket& b : kBenchBrackets)
      world.Version(0, "SY_FED_TAX_TABLE_BRACKETS",
                    {{"MARITAL_STATUS", zb::Variant("S")},
                     {"GREATER_THAN_VALUE", zb::Variant(b.greaterThan)},
                     {"LESS_THAN_VALUE", zb::Variant(b.lessThan)},
                     {"PERCENTAGE", zb::Variant(b.percentage)}},
                    zb::EncodeDate(2020, 1, 1));
    const int32_t pr = world.Payroll(co, checkDay);
    check = world.Check(pr, world.Batch(pr), ee, {{"TAX_FREQUENCY", zb::Variant("W")}});
    for (int i = 0; i < 10; ++i) world.Line(check, regular, "U", 100);
  }
  // Runs before the base class is torn down, so neither the hook nor the borrowed module pointer
  // outlasts the loopback world.
  ~EmployeeTaxRoutineWorld() {
    qx::SetGrossToNetStepsHook(nullptr);
    module = nullptr;
  }

  qx::TqxPayrollCalculation* module = nullptr;
  int32_t check = 0;
};

// Starts empty, so the loopback world is not built during static initialization.
std::unique_ptr<EmployeeTaxRoutineWorld> gEmployeeTaxRoutineWorld;

EmployeeTaxRoutineWorld& EmployeeTaxRoutines() {
  return qx::bench::SharedWorld(gEmployeeTaxRoutineWorld);
}

// The kernel alone on the values the routine gathers for the check.
qx::TFederalCheckInput EmployeeTaxKernelInput(std::vector<qx::TFederalLine>& lines) {
  // Fills the caller's vector, which both callers keep in scope while they use the returned input.
  lines.assign(10, qx::TFederalLine{true, 100, 'I', 'I', 'N', 0});
  qx::TFederalCheckInput in;
  in.employeeExempt = 'I';
  in.lines = lines;
  in.withholding.periods = 52;
  in.withholding.brackets = kBenchBrackets;
  in.withholding.exemptionAmount = 3650;
  in.withholding.dependents = 1;
  return in;
}

double gFederalKernelAlone = 0;

void BM_FederalTaxKernelAlone(benchmark::State& state) {
  std::vector<qx::TFederalLine> lines;
  const qx::TFederalCheckInput in = EmployeeTaxKernelInput(lines);
  gFederalKernelAlone = qx::bench::LoopSecondsOf(state, [&] {
    double sum = 0;
    for (int i = 0; i < kEmployeeTaxRoutineCalls; ++i) sum += qx::FederalTaxOf(in).tax;
    return sum;
  });
}
BENCHMARK(BM_FederalTaxKernelAlone)->Unit(benchmark::kMicrosecond);

void BM_CalculateFederalTaxOverDataSets(benchmark::State& state) {
  EmployeeTaxRoutineWorld& world = EmployeeTaxRoutines();
  std::vector<qx::TFederalLine> lines;
  const double expected = qx::FederalTaxOf(EmployeeTaxKernelInput(lines)).tax;
  double seconds = 0;
  bool ran = false;
  // CalculateFederalTax needs a TGrossToNetRun, which the hook receives in the course of a check's
  // calculation. The checking and timing therefore happen inside the hook, set off by
  // CalculateCheck below.
  qx::SetGrossToNetStepsHook([&](qx::TGrossToNetRun& run) {
    ran = true;
    // Compared once before timing, so the ratio is between two computations with the same result.
    if (qx::CalculateFederalTax(*world.module, run).tax != expected) {
      std::fprintf(stderr, "employee_tax_bench: the routine and the kernel differ\n");
      std::abort();
    }
    seconds = qx::bench::LoopSecondsOf(state, [&] {
      double sum = 0;
      for (int i = 0; i < kEmployeeTaxRoutineCalls; ++i)
        sum += qx::CalculateFederalTax(*world.module, run).tax;
      return sum;
    });
  });
  world.module->CalculateCheck(world.check, false, false, true, false);
  // The hook captures this function's locals by reference, so it has to be removed before they go
  // out of scope.
  qx::SetGrossToNetStepsHook(nullptr);
  // If the hook was not called, nothing was timed, and the benchmark reports an error instead of a
  // result.
  if (!ran) state.SkipWithError("the check was not calculated");
  if (gFederalKernelAlone > 0) state.counters["x_kernel"] = seconds / gFederalKernelAlone;
}
BENCHMARK(BM_CalculateFederalTaxOverDataSets)->Unit(benchmark::kMillisecond);

}  // namespace employee_tax_bench
