// CalculateScheduledED for 10,000 lines, a third each fixed (25.00), 5 % of gross and a
// garnishment (multiplier 30, 25 % of disposable earnings, federal minimum wage), over one
// check's datasets served from the module's check-lines cache (the E/Ds' year to date from
// the payroll-wide cache, the pension fund splits loaded before); baseline: the same
// formulas (fixed, percent rounded to cents, protected pay and share, the net test) in a raw
// loop on plain values. Both must give the same total of the 10,000 amounts. "x_baseline"
// is the ratio to the baseline; run the baseline first (registration order).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "bench_support.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "data/views/named_requests.h"
#include "dictionary/databases.h"
#include "loopback_data_world.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/scheduled/scheduled_ed.h"
#include "support/dictionary/fake_dictionary_tables.h"
#include "support/payroll/payroll_world.h"

namespace scheduled_ed_bench {

constexpr int32_t kSchedBenchClient = 1;
// This counts calculations, not stored rows: the runs visit the same three check lines in turn.
// 10,000 splits into 3,334 fixed, 3,333 percentage and 3,333 garnishment lines.
constexpr int32_t kSchedBenchLines = 10000;
constexpr double kSchedBenchGross = 1234.57;
constexpr double kSchedBenchNet = 900;

// Everything the product runs read is set up once here. Rows go to the fake server first, then the
// datasets are opened over them, then the module's caches are filled from those, and last the
// shared argument record is pointed at the same datasets. Keep that order: a row inserted after
// its dataset is opened would not be in the loaded data.
struct SchedBenchWorld : qx::bench::LoopbackDataWorld {
  SchedBenchWorld()
      : LoopbackDataWorld(
            "qx-scheduled-bench", "ScheduledBench", {kSchedBenchClient},
            [](qx::IqxModuleRegister& reg) { qx::RegisterPayrollCalculationModule(reg); }) {
    qx::InitDictionary();
    qx::InitClientComponents();
    qx::InitCustomViews();
    qx::ContextDBAccess()->SetCurrentClient(kSchedBenchClient);
    qx::test::RegisterDictionaryTables(server);
    qx::test::WidenHandWrittenTables(server);
    module = dynamic_cast<qx::TqxPayrollCalculation*>(qx::ContextPayrollCalculation().get());
    using zb::Variant;
    qx::test::PayrollWorld world(server);
    const int32_t co = world.Company();
    const int32_t ee = world.PersonWithEmployees({co}, "1").employees[0];
    const int32_t sy = world.Insert(0, "SY_STATES", {{"STATE", Variant("NY")}});
    world.HomeState(co, ee, "NY", sy);
    world.FedTaxTableVersion(zb::EncodeDate(2024, 1, 1), {{"FEDERAL_MINIMUM_WAGE", Variant(7.25)}});
    const int32_t pr = world.Payroll(co, 45541);
    // RawScheduledAmount repeats these three taxes as literals, so a change here needs the same
    // change there, or the totals differ.
    const int32_t check = world.Check(pr, world.Batch(pr), ee,
                                      {{"GROSS_WAGES", Variant(kSchedBenchGross)},
                                       {"FEDERAL_TAX", Variant(100.0)},
                                       {"EE_OASDI_TAX", Variant(62.0)},
                                       {"EE_MEDICARE_TAX", Variant(14.5)}});
    world.Line(check, world.ED("EB", "REG"), "U", kSchedBenchGross);
    // The order is a contract: the index in this array is the kind that both benchmarks derive
    // from i % 3, and RawScheduledAmount branches on the same 0, 1 and 2.
    const struct {
      const char* codeType;
      qx::test::PayrollWorld::Values scheduled;
    } kinds[] = {
        {"DA", {{"CALCULATION_TYPE", Variant("F")}, {"AMOUNT", Variant(25.0)}}},
        {"DB", {{"CALCULATION_TYPE", Variant("G")}, {"PERCENTAGE", Variant(5.0)}}},
        {"DR",
         {{"CALCULATION_TYPE", Variant("R")},
          {"MINIMUM_WAGE_MULTIPLIER", Variant(30.0)},
          {"MAXIMUM_GARNISH_PERCENT", Variant(25.0)}}},
    };
    for (const auto& kind : kinds) {
      const int32_t ed = world.ED(kind.codeType, kind.codeType);
      scheduled.push_back(world.ScheduledED(ee, ed, kind.scheduled));
      // The line starts with amount 0 and names its scheduled E/D, so the amount read back later
      // comes from the calculation and not from this row.
      lines.push_back(
          world.Line(check, ed, "S", 0, {{"EE_SCHEDULED_E_DS_NBR", Variant(scheduled.back())}}));
      codeTypes.push_back(kind.codeType);
    }
    TDS* payrollTables[] = {qx::DM_PAYROLL()->GetPR(),
                            qx::DM_PAYROLL()->GetPR_BATCH(),
                            qx::DM_PAYROLL()->GetPR_CHECK(),
                            qx::DM_PAYROLL()->GetPR_CHECK_LINES(),
                            qx::DM_PAYROLL()->GetPR_CHECK_STATES(),
                            qx::DM_PAYROLL()->GetPR_CHECK_SUI(),
                            qx::DM_PAYROLL()->GetPR_CHECK_LOCALS()};
    // The payroll's own tables are limited to this one payroll, while the tables below are opened
    // whole.
    for (TDS* table : payrollTables)
      qx::RemoteServerDataModule::OpenDataSet(*table, "PR_NBR=" + std::to_string(pr));
    TDS* allTables[] = {qx::DM_CLIENT()->GetCL_E_DS(),
                        qx::DM_EMPLOYEE()->GetEE(),
                        qx::DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS(),
                        qx::DM_EMPLOYEE()->GetEE_STATES(),
                        qx::DM_COMPANY()->GetCO_STATES(),
                        qx::DM_SYSTEM_STATE()->GetSY_STATES(),
                        qx::DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE(),
                        qx::DM_SERVICE_BUREAU()->GetSB()};
    for (TDS* table : allTables) qx::RemoteServerDataModule::OpenDataSet(*table, "ALL");
    // This must follow the opening of the check lines above, as the module is handed that dataset.
    module->SetCheckLinesCache(*qx::DM_PAYROLL()->GetPR_CHECK_LINES());
    // The year to date of each line's E/D from the payroll-wide cache, as when a whole
    // payroll is calculated, not from a request per line.
    module->LoadDeductionTemplateCache(co, pr, zb::EncodeDate(2024, 1, 1), 45541);
    // The company's pension fund splits, loaded once for the company.
    qx::OpenCompanyEmployeeTable(*qx::DM_EMPLOYEE()->GetEE_PENSION_FUND_SPLITS(), co, "");
    // The record is filled once and refers to the shared datasets, so moving a dataset's current
    // row changes what the next calculation sees. Only EDCodeType is left to be set for each line.
    args.Payroll = qx::DM_PAYROLL()->GetPR();
    args.GrossWages = kSchedBenchGross;
    args.NetWages = kSchedBenchNet;
    args.PayrollBatch = qx::DM_PAYROLL()->GetPR_BATCH();
    args.Check = qx::DM_PAYROLL()->GetPR_CHECK();
    args.CheckLine = qx::DM_PAYROLL()->GetPR_CHECK_LINES();
    args.CheckStates = qx::DM_PAYROLL()->GetPR_CHECK_STATES();
    args.CheckSUI = qx::DM_PAYROLL()->GetPR_CHECK_SUI();
    args.CheckLocals = qx::DM_PAYROLL()->GetPR_CHECK_LOCALS();
    args.EDCodes = qx::DM_CLIENT()->GetCL_E_DS();
    args.Pensions = qx::DM_CLIENT()->GetCL_PENSION();
    args.CompanyStates = qx::DM_COMPANY()->GetCO_STATES();
    args.Employees = qx::DM_EMPLOYEE()->GetEE();
    args.ScheduledEDs = qx::DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
    args.EmployeeStates = qx::DM_EMPLOYEE()->GetEE_STATES();
    args.FederalTaxTable = qx::DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE();
    args.SystemStates = qx::DM_SYSTEM_STATE()->GetSY_STATES();
  }
  // The clean-up calls run in the reverse order of their set-up. The base class is destroyed after
  // this body, so the loopback world still exists while they run.
  ~SchedBenchWorld() {
    module = nullptr;
    qx::FiniCustomViews();
    qx::FiniClientComponents();
  }
  using TDS = qx::TqxClientDataSet;

  // A plain pointer that holds no reference; the destructor clears it before the clean-up starts.
  qx::TqxPayrollCalculation* module = nullptr;
  // Parallel to codeTypes: entry k of each belongs to kind k.
  std::vector<int32_t> scheduled, lines;
  std::vector<zb::AnsiString> codeTypes;
  qx::TScheduledEDArgs args;
};

std::unique_ptr<SchedBenchWorld> g_schedWorld;
SchedBenchWorld& TheSchedWorld() { return qx::bench::SharedWorld(g_schedWorld); }

// Handed from the baseline to the product benchmark. If the baseline has not run, both are 0: the
// ratio is left out and any nonzero product total is reported as a difference.
double g_rawSchedSeconds = 0, g_rawSchedSum = 0;
using qx::bench::SecondsPerIteration;

// The same three formulas on plain values.
double RawScheduledAmount(int kind) {
  double amount = 0;
  if (kind == 0) {
    amount = 25.0;
  } else if (kind == 1) {
    // 5 % of 1234.57 is 61.7285, which becomes 61.73.
    amount = qx::RoundToCents(5.0 * kSchedBenchGross * 0.01);
  } else {
    // 1234.57 less the three taxes leaves 1058.07 of disposable earnings.
    const double disposable = kSchedBenchGross - 100.0 - 62.0 - 14.5;
    // The weekly factor is 1 here, so 30 x 7.25 protects 217.50.
    const double protectedPay = 30.0 * (52.0 / 52) * 7.25;
    if (protectedPay >= disposable) return 0;
    // A quarter of 1058.07 is 264.5175, and it is deliberately left unrounded, unlike the
    // percentage above.
    amount = 0.25 * disposable >= disposable ? disposable : disposable * 0.25;
    // Taking 264.5175 leaves 793.5525, well over 217.50, so the amount stands. Otherwise it would
    // be cut to just what exceeds the protected pay.
    if (disposable - amount <= protectedPay) amount = disposable - protectedPay;
  }
  // An amount over the net is dropped whole, not reduced, with half a cent of tolerance: 900.004
  // would stay and 900.01 would become 0. The largest amount here is 264.5175, so the test costs
  // time but changes nothing.
  if (amount > kSchedBenchNet && amount - kSchedBenchNet >= 0.005) amount = 0;
  return amount;
}

void BM_RawScheduledFormulas(benchmark::State& state) {
  std::chrono::steady_clock::duration total{};
  double sum = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // Restarted on each pass, so the stored total covers one pass of 10,000 lines, whatever the
    // iteration count.
    sum = 0;
    for (int i = 0; i < kSchedBenchLines; ++i) {
      // Volatile forces a real read of the kind, so the compiler cannot fold the three constant
      // results into the loop.
      volatile int kind = i % 3;
      sum += RawScheduledAmount(kind);
    }
    benchmark::DoNotOptimize(sum);
    total += std::chrono::steady_clock::now() - start;
  }
  g_rawSchedSeconds = SecondsPerIteration(total, state.iterations());
  g_rawSchedSum = sum;
  state.SetItemsProcessed(state.iterations() * kSchedBenchLines);
}
BENCHMARK(BM_RawScheduledFormulas)->Unit(benchmark::kMillisecond);

void BM_CalculateScheduledED(benchmark::State& state) {
  SchedBenchWorld& w = TheSchedWorld();
  qx::TqxClientDataSet& lines = *w.args.CheckLine;
  qx::TqxClientDataSet& scheduled = *w.args.ScheduledEDs;
  // Counted after the world is built, so the set-up's own requests are left out of the check
  // below.
  const size_t requests = w.server.NamedCalls().size();
  std::chrono::steady_clock::duration total{};
  double sum = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    sum = 0;
    for (int i = 0; i < kSchedBenchLines; ++i) {
      const size_t kind = size_t(i % 3);
      // The calculation is given datasets, not keys, so both must stand on the matching rows
      // before the call.
      lines.Locate("PR_CHECK_LINES_NBR", zb::Variant(w.lines[kind]), 0);
      scheduled.Locate("EE_SCHEDULED_E_DS_NBR", zb::Variant(w.scheduled[kind]), 0);
      lines.Edit();
      w.args.EDCodeType = w.codeTypes[kind];
      w.module->CalculateScheduledED(w.args);
      sum += lines.FieldByName("AMOUNT")->Value().AsDouble();
      // The amount is read before this, since Cancel discards the edit. The row is then back to
      // its stored state for its next visit, three lines later.
      lines.Cancel();
    }
    benchmark::DoNotOptimize(sum);
    total += std::chrono::steady_clock::now() - start;
  }
  if (w.server.NamedCalls().size() != requests)
    state.SkipWithError("a calculation asked the server");
  // One pass totals about 1,170,732.92, so the allowance is about 1.17. A single cent on one kind
  // shifts the total by some 33, and rounding the garnishment to 264.52 by about 8.33, so either
  // is caught, while floating-point noise passes.
  if (std::fabs(sum - g_rawSchedSum) > 1e-6 * std::fabs(sum))
    state.SkipWithError("the amounts differ from the baseline's");
  const double seconds = SecondsPerIteration(total, state.iterations());
  if (g_rawSchedSeconds > 0) state.counters["x_baseline"] = seconds / g_rawSchedSeconds;
  state.SetItemsProcessed(state.iterations() * kSchedBenchLines);
}
BENCHMARK(BM_CalculateScheduledED)->Unit(benchmark::kMillisecond);

}  // namespace scheduled_ed_bench
