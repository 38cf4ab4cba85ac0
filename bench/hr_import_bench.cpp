// Applying mapped HR changes: ImportMappedRecord of 1,000 updates (five fields each of 200
// employees, on EE and CL_PERSON) for a client of 10,000 employees, on the in-process bench
// (the fake database server behind the proxy seam), one engine session per iteration as a
// synchronization cycle has, one call per employee. Baseline in the same run: the same
// 400 row versions saved directly through the fake server by the same request path, from
// datasets loaded with just those rows, one transaction per version. The product's time
// per iteration over the baseline's is "x_baseline"; "requests_per_employee" counts the
// data requests and commits per employee (run the baseline first, in registration order).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench_support.h"
#include "data/access/data_access.h"
#include "data/access/time_source.h"
#include "data/datasets/client_dataset.h"
#include "data/datasets/dataset_groups.h"
#include "data/views/custom_views.h"
#include "integrations/hr/field_map_update.h"
#include "integrations/hr/hr_definition.h"
#include "integrations/hr/hr_map_table.h"
#include "support/integrations/hr_fixture.h"

namespace hr_import_bench {

using zb::AnsiString;

// Runs the baseline and the import on one shared world and compares their seconds per iteration.
// Both advance the same iteration counter, which sets the effective date and the field values, so
// no two iterations share a date. The baseline leaves its time in a global, from which the import
// works out its ratio. Both keep a clock of their own, because the import's loop also prepares
// updates that must not count.
constexpr int kHrBenchEmployees = 10000;
constexpr int kHrBenchChanged = 200;
constexpr int kHrBenchStep = kHrBenchEmployees / kHrBenchChanged;

// Right-aligns the one-based number in nine characters: i = 50 gives seven spaces and "51". The
// padding is 9 less the digit count, so i + 1 must not exceed nine digits.
AnsiString HrBenchNumber(int i) {
  const AnsiString digits = std::to_string(i + 1);
  return AnsiString(9 - digits.size(), ' ') + digits;
}

// Uses a test fixture without a test runner: constructor and destructor call SetUp and TearDown
// themselves, and the empty TestBody lets the class be instantiated.
class HrBenchWorld : public qx::test::HROnFakeDB {
 public:
  HrBenchWorld() {
    SetUp();
    world->Client();
    company = world->Company({{"CUSTOM_COMPANY_NUMBER", "C1"}});
    for (int i = 0; i < kHrBenchEmployees; ++i) {
      qx::test::PayrollWorld::Person p =
          world->PersonWithEmployees({company}, std::to_string(i + 1));
      // Picks i = 0, 50, 100 and so on up to 9950, 200 employees spread over the whole client.
      // Both lists grow together, so one index means the same person in each; the baseline relies
      // on that.
      if (i % kHrBenchStep == 0) {
        persons.push_back(p.person);
        employees.push_back(p.employees[0]);
      }
    }
    // The server's clock stands in 2030, while the effective dates start in 2025 and move up from
    // there.
    server.SetNow(zb::EncodeDate(2030, 1, 1));
  }
  ~HrBenchWorld() override { TearDown(); }
  void TestBody() override {}

  // The updates of one iteration: values and the effective date move with it.
  qx::TUpdateRecordArray Updates(int employee, int iteration) const {
    const zb::TDateTime date = zb::EncodeDate(2025, 1, 1) + iteration;
    // Key tables, fields and values match by position. The employee index counts changed employees
    // only: 1 becomes HrBenchNumber(50), number 51, the employee the constructor made at i = 50.
    // The CL_PERSON updates go by the same employee keys.
    auto update = [&](const char* table, const char* field, zb::Variant value) {
      qx::TUpdateRecord u;
      u.KeyTables = {"CO", "EE"};
      u.KeyFields = {"CUSTOM_COMPANY_NUMBER", "CUSTOM_EMPLOYEE_NUMBER"};
      u.KeyValues = {zb::Variant("C1"), zb::Variant(HrBenchNumber(employee * kHrBenchStep))};
      u.Table = table;
      u.Field = field;
      u.NewValue = std::move(value);
      u.EffectiveDate = date;
      return u;
    };
    const AnsiString tag = std::to_string(iteration);
    // Iteration 12 gives salary 1012, hours 32, frequency "B", "City 12" and "555-12"; iteration
    // 13 changes all five, so no update repeats the value of the iteration before.
    return {update("EE", "SALARY_AMOUNT", zb::Variant(1000.0 + iteration)),
            update("EE", "STANDARD_HOURS", zb::Variant(double(30 + iteration % 10))),
            update("EE", "PAY_FREQUENCY", zb::Variant(iteration % 2 ? "W" : "B")),
            update("CL_PERSON", "CITY", zb::Variant("City " + tag)),
            update("CL_PERSON", "PHONE1", zb::Variant("555-" + tag))};
  }

  zb::Variant Salary(int32_t employee) { return server.Value(1, "EE", employee, "SALARY_AMOUNT"); }
  // A running total since the world was set up; callers take the difference of two readings.
  int32_t Requests() { return int32_t(server.Loads().size()) + server.Commits(); }

  int32_t company = 0;
  std::vector<int32_t> persons, employees;
  // Raised before use by both benchmarks and never reset, so the import continues where the
  // baseline stopped, also when the library calls a benchmark function several times.
  int iteration = 0;
};

std::unique_ptr<HrBenchWorld> g_hrWorld;

HrBenchWorld& TheHrWorld() { return qx::bench::SharedWorld(g_hrWorld); }

// Seconds per baseline iteration; 0 means the baseline has not run, and the import then reports no
// ratio.
double g_rawVersions = 0;

using qx::bench::SecondsPerIteration;

AnsiString HrBenchInList(const std::vector<int32_t>& numbers) {
  AnsiString list;
  for (int32_t n : numbers) list += (list.empty() ? "" : ",") + std::to_string(n);
  return list;
}

// One row version written as the product writes it: every field set, then saved alone.
void SaveHrBenchVersion(qx::TqxClientDataSet& rows, const char* key, int32_t number,
                        const std::vector<std::pair<const char*, zb::Variant>>& values,
                        zb::TDateTime date, zb::TDateTime now) {
  // The number must be among the rows the caller loaded, since Edit works on whichever row the
  // cursor stands on.
  rows.Locate(key, zb::Variant(number), 0);
  rows.Edit();
  for (const auto& [field, value] : values) rows.FieldByName(field)->SetValue(value);
  rows.FieldByName("EFFECTIVE_DATE")->SetValue(zb::Variant::Date(date));
  rows.FieldByName("CREATION_DATE")->SetValue(zb::Variant::Date(now));
  rows.FieldByName("CHANGED_BY")->SetValue(zb::Variant(0));
  rows.FieldByName("ACTIVE_RECORD")->SetValue(zb::Variant::Null());
  rows.Post();
  // Each call opens and commits its own transaction, so an iteration makes 400 of them: 200
  // employees, two rows each.
  qx::StartDBTransaction(qx::TqxDBKinds::FromBits(16));
  qx::CommitDataSets(qx::TArrayDS{zb::Ref<qx::TqxClientDataSet>(&rows)});
  qx::CommitDBTransaction();
}

void BM_RawRowVersions(benchmark::State& state) {
  HrBenchWorld& w = TheHrWorld();
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    const int iteration = ++w.iteration;
    auto start = std::chrono::steady_clock::now();
    zb::Ref<qx::TqxClientDataSet> ee = zb::Construct<qx::TqxClientDataSet>();
    ee->SetProviderName("EE_PROV");
    ee->SkipFieldChecks = true;
    zb::Ref<qx::TqxClientDataSet> people = zb::Construct<qx::TqxClientDataSet>();
    people->SetProviderName("CL_PERSON_PROV");
    people->SkipFieldChecks = true;
    // Loading the rows lies inside the timed part, so the baseline covers reading as well as
    // saving.
    qx::RemoteServerDataModule::OpenDataSet(*ee, "EE_NBR in (" + HrBenchInList(w.employees) + ")");
    qx::RemoteServerDataModule::OpenDataSet(*people,
                                            "CL_PERSON_NBR in (" + HrBenchInList(w.persons) + ")");
    // The date and the values below follow the same formulas as Updates; change them together, or
    // the ratio compares different work.
    const zb::TDateTime date = zb::EncodeDate(2025, 1, 1) + iteration;
    const zb::TDateTime now = qx::ServerNow();
    const AnsiString tag = std::to_string(iteration);
    for (size_t i = 0; i < w.employees.size(); ++i) {
      SaveHrBenchVersion(
          *people, "CL_PERSON_NBR", w.persons[i],
          {{"CITY", zb::Variant("City " + tag)}, {"PHONE1", zb::Variant("555-" + tag)}}, date, now);
      SaveHrBenchVersion(*ee, "EE_NBR", w.employees[i],
                         {{"SALARY_AMOUNT", zb::Variant(1000.0 + iteration)},
                          {"STANDARD_HOURS", zb::Variant(double(30 + iteration % 10))},
                          {"PAY_FREQUENCY", zb::Variant(iteration % 2 ? "W" : "B")}},
                         date, now);
    }
    total += std::chrono::steady_clock::now() - start;
  }
  g_rawVersions = SecondsPerIteration(total, state.iterations());
}
BENCHMARK(BM_RawRowVersions)->Unit(benchmark::kMillisecond);

// Times the import alone, then checks on the server that the last salary arrived.
void BM_ImportMappedRecord(benchmark::State& state) {
  HrBenchWorld& w = TheHrWorld();
  std::chrono::steady_clock::duration total{};
  int32_t requests = 0;
  for (auto _ : state) {
    const int iteration = ++w.iteration;
    std::vector<qx::TUpdateRecordArray> perEmployee;
    // Built before the clock starts, so composing the updates is not charged to the import.
    for (int e = 0; e < kHrBenchChanged; ++e) perEmployee.push_back(w.Updates(e, iteration));
    const int32_t before = w.Requests();
    auto start = std::chrono::steady_clock::now();
    {
      // The inner block ends the session before the clock and the request count are read, so
      // whatever its destructor does is included in both.
      qx::TMapSession session(qx::HRVexaMapTable(), zb::Construct<qx::THRVexaDefinition>(), true);
      for (const qx::TUpdateRecordArray& updates : perEmployee) qx::ImportMappedRecord(updates);
    }
    total += std::chrono::steady_clock::now() - start;
    // Overwritten on each pass: the counter reports the last iteration, not an average. 800
    // requests would show as 4 per employee.
    requests = w.Requests() - before;
  }
  const double seconds = SecondsPerIteration(total, state.iterations());
  if (g_rawVersions > 0) state.counters["x_baseline"] = seconds / g_rawVersions;
  state.counters["requests_per_employee"] = double(requests) / kHrBenchChanged;
  // Reads the last changed employee straight from the server, past the client datasets. After
  // iteration 12 it must hold 1012; such whole numbers are exact in a double, so comparing with !=
  // works.
  const zb::Variant salary = w.Salary(w.employees.back());
  if (salary.IsNull() || salary.AsDouble() != 1000.0 + w.iteration)
    state.SkipWithError("not written");
}
BENCHMARK(BM_ImportMappedRecord)->Unit(benchmark::kMillisecond);

}  // namespace hr_import_bench
