// Gross to net of one weekly check (a typed earning of 1,000.00, a before-tax deduction of
// 50.00 and an after-tax deduction of 40.00; federal 10 % flat, OASDI 6.2 %, Medicare
// 1.45 %, state 2 % and SDI 1 %) calculated again and again with CalculateCheckOnDataSets,
// in process on the loopback fake server, against a raw loop that takes the same taxes and
// deductions on plain values. Reports "x_baseline" (its time over the raw loop's),
// "server_ms_per_check" (the fake server's own time answering the calculation's requests,
// timed in the run), "x_floor" (its time over the raw loop's plus the server's: the floor
// of a server round trip holds the server's work) and "named_requests_per_check" (a
// regression guard). The check count is 200, or
// QX_G2N_BENCH_CHECKS. The program stops unless the check's NET_WAGES is the raw loop's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench_support.h"
#include "classlib/util/date_utils.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "loopback_data_world.h"
#include "payroll/module/payroll_calculation.h"
#include "support/dictionary/fake_dictionary_tables.h"
#include "support/payroll/employee_tax_queries.h"
#include "support/payroll/gross_to_net_queries.h"
#include "support/payroll/gross_to_net_steps_support.h"
#include "support/payroll/payroll_world.h"
#include "support/payroll/sdi_sui_local_queries.h"

namespace gross_to_net_bench {

// Times the payroll calculator on one fixed weekly check and sets that time against plain
// arithmetic. GrossToNetBenchWorld seeds a fake server with tax tables, an employee and the check,
// opens the data sets on them, and Calculate recalculates that check in place. The raw benchmark
// leaves its time in a global that the calculator's benchmark divides by, so it has to run first
// for x_baseline to appear. The amounts 1000, 50 and 40 stand both in the seeded lines and in the
// RawGrossToNet calls and must change together.
constexpr int32_t kG2NBenchClient = 1;
constexpr double kG2NBenchDay = 45541;  // Friday 6 September 2024

// An unset, non-numeric, zero or negative value gives 200, while "50" gives 50. Both benchmarks
// size their loops with it, so the ratios compare equal numbers of checks.
int G2NBenchChecks() {
  const char* text = std::getenv("QX_G2N_BENCH_CHECKS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 200;
}

struct GrossToNetBenchWorld : qx::bench::LoopbackDataWorld {
  GrossToNetBenchWorld()
      : LoopbackDataWorld(
            "qx-g2n-bench", "GrossToNetBench", {kG2NBenchClient},
            [](qx::IqxModuleRegister& reg) { qx::RegisterPayrollCalculationModule(reg); }) {
    using zb::Variant;
    qx::InitDictionary();
    // These two initialisers are undone in the destructor in reverse order: custom views first,
    // then client components.
    qx::InitClientComponents();
    qx::InitCustomViews();
    qx::ContextDBAccess()->SetCurrentClient(kG2NBenchClient);
    qx::test::RegisterDictionaryTables(server);
    qx::test::WidenHandWrittenTables(server);
    qx::test::AddGrossToNetQueries(server);
    qx::test::AddEmployeeTaxQueries(server);
    qx::test::AddSdiSuiLocalQueries(server);
    qx::test::AddDeductionQueries(server);
    const double since = zb::EncodeDate(2020, 1, 1);
    // The clock stands at 1 January 2020 while the rows are written, the same date the versions
    // below take effect, and moves past the check date only at the end.
    server.SetNow(since);
    module = dynamic_cast<qx::TqxPayrollCalculation*>(qx::ContextPayrollCalculation().get());
    qx::test::PayrollWorld world(server);
    const int32_t co = world.Company();
    const int32_t ee = world.PersonWithEmployees({co}, "77").employees[0];
    server.Update(kG2NBenchClient, "EE", ee,
                  {{"EFFECTIVE_DATE", Variant::Date(since)},
                   {"FEDERAL_MARITAL_STATUS", Variant("S")},
                   {"NUMBER_OF_DEPENDENTS", Variant(0)}});
    const int32_t state = world.HomeState(co, ee, "ZZ", 40);
    // The employee's SDI and SUI both point at the company state that HomeState linked, so the
    // number is read back from the row rather than assumed.
    const Variant coState = server.Value(kG2NBenchClient, "EE_STATES", state, "CO_STATES_NBR");
    server.Update(kG2NBenchClient, "EE_STATES", state,
                  {{"SDI_APPLY_CO_STATES_NBR", coState},
                   {"SUI_APPLY_CO_STATES_NBR", coState},
                   {"STATE_MARITAL_STATUS", Variant("S ")},
                   {"STATE_NUMBER_WITHHOLDING_ALLOW", Variant(0)},
                   {"EFFECTIVE_DATE", Variant::Date(since)}});
    // Adds one earning or deduction together with the exemption row for its code type. The values
    // come in by copy because the effective date is appended to them here.
    const auto ed = [&](const char* type, const char* number, const char* ficaExempt,
                        qx::test::PayrollWorld::Values values) {
      world.Version(0, "SY_FED_EXEMPTIONS",
                    {{"E_D_CODE_TYPE", Variant(type)},
                     {"EXEMPT_FEDERAL", Variant("I")},
                     {"EXEMPT_EMPLOYEE_OASDI", Variant(ficaExempt)},
                     {"EXEMPT_EMPLOYEE_MEDICARE", Variant(ficaExempt)}},
                    since);
      values.emplace_back("EFFECTIVE_DATE", Variant::Date(since));
      return world.ED(type, number, values);
    };
    ed("EA", "SAL", "N", {});
    const int32_t earning = ed("EK", "HOL", "N", {});
    // The raw loop takes OASDI and Medicare on the full 1,000 and the other taxes on 950. The "Y"
    // for FICA and APPLY_BEFORE_TAXES belong to that split: OASDI on 950 would be 58.90 instead of
    // 62.00, and the nets would differ.
    const int32_t pretax = ed("DA", "401K", "Y", {{"APPLY_BEFORE_TAXES", Variant("Y")}});
    const int32_t after = ed("D9", "DED", "N", {});
    world.FedTaxTableVersion(since, {{"EXEMPTION_AMOUNT", Variant(0.0)},
                                     {"OASDI_RATE", Variant(0.062)},
                                     {"OASDI_WAGE_LIMIT", Variant::Null()},
                                     {"MEDICARE_RATE", Variant(0.0145)},
                                     {"MEDICARE_WAGE_LIMIT", Variant::Null()}});
    // A single bracket from zero upward makes the federal tax flat; the annual wage of 49,400 (950
    // x 52) falls inside it.
    world.Version(0, "SY_FED_TAX_TABLE_BRACKETS",
                  {{"MARITAL_STATUS", Variant("S")},
                   {"GREATER_THAN_VALUE", Variant(0.0)},
                   {"LESS_THAN_VALUE", Variant(99999999.0)},
                   {"PERCENTAGE", Variant(0.10)}},
                  since);
    // State number 40 ties this row to the employee's home state, the marital status and the tax
    // chart below; marital status 400 ties the last two together.
    world.Version(0, "SY_STATES",
                  {{"SY_STATES_NBR", Variant(40)},
                   {"STATE", Variant("ZZ")},
                   {"ROUND_TO_NEAREST_DOLLAR", Variant("N")},
                   {"EE_SDI_RATE", Variant(0.01)},
                   {"EE_SDI_MAXIMUM_WAGE", Variant(99999999.0)}},
                  since);
    world.Version(0, "SY_STATE_MARITAL_STATUS",
                  {{"SY_STATE_MARITAL_STATUS_NBR", Variant(400)},
                   {"SY_STATES_NBR", Variant(40)},
                   {"STATUS_TYPE", Variant("S ")},
                   {"DEDUCT_FEDERAL", Variant("N")},
                   {"DEDUCT_FICA", Variant("N")}},
                  since);
    world.Version(0, "SY_STATE_TAX_CHART",
                  {{"SY_STATES_NBR", Variant(40)},
                   {"SY_STATE_MARITAL_STATUS_NBR", Variant(400)},
                   {"ENTRY_TYPE", Variant("S")},
                   {"MINIMUM", Variant(0.0)},
                   {"MAXIMUM", Variant(99999999.0)},
                   {"PERCENTAGE", Variant(0.02)}},
                  since);
    pr = world.Payroll(co, kG2NBenchDay);
    check =
        world.Check(pr, world.Batch(pr), ee,
                    {{"TAX_FREQUENCY", Variant("W")}, {"CALCULATE_OVERRIDE_TAXES", Variant("N")}});
    world.Line(check, earning, "U", 1000);
    world.Line(check, pretax, "U", 50);
    world.Line(check, after, "U", 40);
    world.Insert(kG2NBenchClient, "PR_CHECK_STATES",
                 {{"PR_CHECK_NBR", Variant(check)},
                  {"PR_NBR", Variant(pr)},
                  {"EE_STATES_NBR", Variant(state)},
                  {"STATE_OVERRIDE_TYPE", Variant("N")}});
    // Day 45571, 30 days after the check date. The data sets are opened after this move and after
    // the last row is written, so they load the finished payroll.
    server.SetNow(kG2NBenchDay + 30);
    dataSets = std::make_unique<qx::TGrossToNetDataSets>(qx::test::OpenTaxStepDataSets(pr));
    // Calculate does not position the check data set itself, so the cursor is put on the check
    // once here.
    dataSets->prCheck.Locate("PR_CHECK_NBR", Variant(check), 0);
  }
  ~GrossToNetBenchWorld() {
    // The data sets go before the views and components are shut down; left to the member's own
    // destruction, they would outlive both.
    dataSets.reset();
    module = nullptr;
    qx::FiniCustomViews();
    qx::FiniClientComponents();
  }
  // Recalculates the same check on the same open data sets each time and reads the net back by
  // check number. With the seeded amounts the result has to be 710.00 to the cent.
  double Calculate() {
    qx::TGrossToNetDataSets& d = *dataSets;
    module->CalculateCheckOnDataSets(d.pr, d.prBatch, d.prCheck, d.prCheckLines,
                                     d.prCheckLineLocals, d.prCheckStates, d.prCheckSUI,
                                     d.prCheckLocals, false, false, false);
    return d.prCheck.Lookup("PR_CHECK_NBR", zb::Variant(check), "NET_WAGES").AsDouble();
  }

  // Borrowed from the context; the world clears the pointer but does not delete the module.
  qx::TqxPayrollCalculation* module = nullptr;
  int32_t pr = 0, check = 0;
  std::unique_ptr<qx::TGrossToNetDataSets> dataSets;
};

std::unique_ptr<GrossToNetBenchWorld> gGrossToNetBenchWorld;

// The calculator takes the check's deductions as entered: the same taxes and deductions on
// plain values, each tax booked in cents against the net.
double RawGrossToNet(double earning, double pretax, double after) {
  double net = earning;
  // Rounds each tax by itself before subtracting it, so the net is built from whole cents rather
  // than rounded once at the end.
  const auto book = [&net](double tax) {
    tax = qx::RoundToCents(tax);
    net -= tax;
  };
  // Only the before-tax deduction lowers this base: 1000 - 50 = 950. OASDI (62.00) and Medicare
  // (14.50) are still taken on the full 1000.
  const double taxable = earning - pretax;
  book(earning * 0.062);
  book(earning * 0.0145);
  book(taxable * 0.01);            // SDI
  // 950 x 52 = 49,400 a year, 10 % of it is 4,940, and a 52nd of that is 95.00. State tax goes the
  // same way to 19.00, and SDI is 9.50.
  book(taxable * 52 * 0.10 / 52);  // federal, annual table over 52 weeks
  book(taxable * 52 * 0.02 / 52);  // state
  // The taxes add up to 200.00, so the net is 1000 - 200 - 90 = 710.00.
  net -= pretax + after;
  return net;
}

// Seconds of one iteration, meaning the full count of checks and not a single one. Zero means the
// baseline has not run.
double gG2NRawSeconds = 0;

void BM_GrossToNetRawBaseline(benchmark::State& state) {
  const int n = G2NBenchChecks();
  auto total = std::chrono::steady_clock::duration::zero();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      // The arguments are constants, so without this the compiler could work the loop out in
      // advance and leave nothing to time.
      benchmark::DoNotOptimize(i);
      sum += RawGrossToNet(1000, 50, 40);
    }
    benchmark::DoNotOptimize(sum);
    total += std::chrono::steady_clock::now() - start;
  }
  // The library may call this function several times while it looks for an iteration count; the
  // last call's value is the one kept.
  gG2NRawSeconds = qx::bench::SecondsPerIteration(total, state.iterations());
}
BENCHMARK(BM_GrossToNetRawBaseline)->Unit(benchmark::kMicrosecond);

void BM_CalculateCheckOnDataSets(benchmark::State& state) {
  GrossToNetBenchWorld& world = qx::bench::SharedWorld(gGrossToNetBenchWorld);
  const double expected = RawGrossToNet(1000, 50, 40);
  // Calculated once before the timing starts, which checks the result and keeps first-call costs
  // out of the figures.
  const double first = world.Calculate();
  if (qx::RoundToCents(first) != qx::RoundToCents(expected)) {
    std::fprintf(stderr, "gross_to_net_bench: NET_WAGES %.2f, raw loop %.2f\n", first, expected);
    std::abort();
  }
  const int n = G2NBenchChecks();
  // Setup and the trial calculation have already made requests, so only the growth from here on is
  // counted.
  const size_t requestsBefore = world.server.NamedCalls().size();
  world.TimeServerWork();
  const double serverBefore = world.ServerSeconds();
  auto total = std::chrono::steady_clock::duration::zero();
  int64_t checks = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += world.Calculate();
    benchmark::DoNotOptimize(sum);
    total += std::chrono::steady_clock::now() - start;
    checks += n;
  }
  const double seconds = qx::bench::SecondsPerIteration(total, state.iterations());
  state.counters["named_requests_per_check"] =
      static_cast<double>(world.server.NamedCalls().size() - requestsBefore) /
      static_cast<double>(checks);
  if (gG2NRawSeconds > 0) state.counters["x_baseline"] = seconds / gG2NRawSeconds;
  // Divided by the iterations so that it covers the same number of checks as the measured seconds
  // and the baseline.
  const double server = (world.ServerSeconds() - serverBefore) / double(state.iterations());
  state.counters["server_ms_per_check"] = server / double(n) * 1000;
  // With 0.6 s measured, 0.4 s of server time and a negligible raw loop, x_floor is about 1.5. The
  // test avoids a division by zero.
  if (server + gG2NRawSeconds > 0) state.counters["x_floor"] = seconds / (server + gG2NRawSeconds);
}
BENCHMARK(BM_CalculateCheckOnDataSets)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace gross_to_net_bench
