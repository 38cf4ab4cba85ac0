// The data path over loopback: the client connection logged in to the test broker, whose
// database service is the fake server. Four related tables (CL, CO, EE, EE_RATES) of 10,000
// rows each opened in one request with lookup columns (EE shows its company's name,
// EE_RATES its employee's number), and 1,000 changed EE_RATES rows saved in one commit.
// Baseline, in the same run: the SQLite work the fake server does for the same data, on a
// database of its own with the same tables and rows: the four full SELECTs stepped through
// every column, and the 1,000 UPDATEs in one transaction, each prepared as the fake does.
// Each product benchmark reports its time per iteration over its baseline's as
// "x_baseline" (run the baseline too, in registration order, for the counter). The program
// has its own main, which releases the loopback set-up before the program ends.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/datasets/dataset_groups.h"
#include "dictionary/databases.h"
#include "loopback_data_world.h"
#include "support/data/fake_db_schema.h"

namespace qx::data_path_bench {

using zb::Variant;
using Row = std::vector<std::pair<AnsiString, Variant>>;

constexpr int32_t kRows = 10000;
constexpr int32_t kChanged = 1000;
constexpr int32_t kClient = 1;
constexpr zb::TDateTime kDate = 45000;
const char* const kTables[] = {"CL", "CO", "EE", "EE_RATES"};

// Row i (1-based) of a table, key i: employees spread over the companies, two rates per
// employee for the first half of the employees.
Row RowOf(const AnsiString& table, int32_t i) {
  const Variant text(AnsiString("N") + std::to_string(i));
  if (table == "CL")
    return {{"CL_NBR", Variant(i)},      {"CUSTOM_CLIENT_NUMBER", text},
            {"NAME", Variant("Client")}, {"CITY", Variant("Springfield")},
            {"STATE", Variant("IL")},    {"START_DATE", Variant::Date(kDate)}};
  if (table == "CO")
    return {{"CO_NBR", Variant(i)},
            {"CUSTOM_COMPANY_NUMBER", text},
            {"NAME", Variant("Company " + std::to_string(i))},
            {"CITY", Variant("Springfield")},
            {"STATE", Variant("IL")},
            {"START_DATE", Variant::Date(kDate)},
            {"TERMINATION_CODE", Variant("A")},
            {"FEIN", Variant("123456789")}};
  if (table == "EE")
    return {{"EE_NBR", Variant(i)},
            {"CL_PERSON_NBR", Variant(i)},
            {"CO_NBR", Variant(int32_t((int64_t{i} * 7919) % kRows) + 1)},
            {"CUSTOM_EMPLOYEE_NUMBER", text},
            {"CURRENT_TERMINATION_CODE", Variant("A")},
            {"PAY_FREQUENCY", Variant("W")}};
  return {{"EE_RATES_NBR", Variant(i)},
          {"EE_NBR", Variant((i + 1) / 2)},
          {"RATE_NUMBER", Variant(2 - i % 2)},
          {"PRIMARY_RATE", Variant(i % 2 ? "Y" : "N")},
          {"RATE_AMOUNT", Variant(10.0 + i % 50)}};
}

// The quoted column list of the fake's table, as its SELECT names it.
AnsiString ColumnList(const test::FakeTable& table) {
  AnsiString list;
  for (const test::FakeColumn& c : table.columns)
    list += (list.empty() ? "\"" : ", \"") + c.name + "\"";
  return list;
}

// The baseline's own SQLite database with the same tables and rows.
class RawDatabase {
 public:
  RawDatabase() {
    Check(sqlite3_open(folder_.Path("raw.db").c_str(), &db_));
    Exec("PRAGMA journal_mode = MEMORY");
    Exec("PRAGMA synchronous = OFF");
    Exec("BEGIN");
    for (const char* name : kTables) {
      const test::FakeTable& table = *test::FindFakeTable(name);
      Exec(test::CreateTableSql(table));
      for (int32_t i = 1; i <= kRows; ++i) {
        Row row = RowOf(name, i);
        row.emplace_back("EFFECTIVE_DATE", Variant::Date(kDate));
        row.emplace_back("CREATION_DATE", Variant::Date(kDate));
        AnsiString columns, marks;
        std::vector<Variant> values;
        for (const auto& [column, value] : row) {
          columns += (columns.empty() ? "\"" : ", \"") + column + "\"";
          marks += marks.empty() ? "?" : ", ?";
          values.push_back(value);
        }
        Run("INSERT INTO \"" + table.name + "\" (" + columns + ") VALUES (" + marks + ")", values);
      }
    }
    Exec("COMMIT");
  }
  ~RawDatabase() { sqlite3_close(db_); }

  // Every row of the table, every column read; returns a sum that keeps the reads alive.
  int64_t SelectAll(const test::FakeTable& table) {
    sqlite3_stmt* stmt = Prepare("SELECT " + ColumnList(table) + " FROM \"" + table.name + "\"");
    int64_t sum = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_INTEGER:
            sum += sqlite3_column_int64(stmt, c);
            break;
          case SQLITE_FLOAT:
            sum += int64_t(sqlite3_column_double(stmt, c));
            break;
          case SQLITE_TEXT:
          case SQLITE_BLOB:
            sum += sqlite3_column_bytes(stmt, c) + (sqlite3_column_text(stmt, c) != nullptr);
            break;
          default:
            break;
        }
      }
    }
    sqlite3_finalize(stmt);
    return sum;
  }

  // The rates' amounts of rows 1, 11, 21, ... changed in one transaction, one statement
  // prepared per row.
  void UpdateRates(double amount) {
    Exec("BEGIN");
    for (int32_t n = 0; n < kChanged; ++n)
      Run("UPDATE \"EE_RATES\" SET \"RATE_AMOUNT\" = ? WHERE \"EE_RATES_NBR\" = ?",
          {Variant(amount + n), Variant(n * 10 + 1)});
    Exec("COMMIT");
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
      throw std::runtime_error(std::string("raw SQLite: ") + sqlite3_errmsg(db_));
  }
  sqlite3_stmt* Prepare(const AnsiString& sql) {
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &stmt, nullptr));
    return stmt;
  }
  void Exec(const AnsiString& sql) {
    Check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr));
  }
  void Run(const AnsiString& sql, const std::vector<Variant>& binds) {
    sqlite3_stmt* stmt = Prepare(sql);
    int at = 0;
    for (const Variant& value : binds) {
      ++at;
      if (value.IsNull()) {
        sqlite3_bind_null(stmt, at);
      } else if (value.VarType() == zb::varInteger) {
        sqlite3_bind_int64(stmt, at, value.AsInteger());
      } else if (value.VarType() == zb::varDouble || value.VarType() == zb::varDate) {
        sqlite3_bind_double(stmt, at, value.AsDouble());
      } else {
        const AnsiString text = value.AsString();
        sqlite3_bind_text(stmt, at, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
      }
    }
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    Check(rc);
  }

  zb::testfiles::TempFolder folder_{"qx-data-path-bench"};
  sqlite3* db_ = nullptr;
};

// A table of the context with every column of the fake's table as a persistent field, so
// that lookup columns can be added.
Ref<TqxClientDataSet> WithFields(TddTable* table) {
  for (const test::FakeColumn& c : test::FindFakeTable(table->GetTableName())->columns)
    table->AddField(c.name, c.type, c.size);
  return Ref<TqxClientDataSet>(table);
}

void AddLookup(TqxClientDataSet& ds, const char* name, int32_t size, TqxClientDataSet& into,
               const char* key, const char* result) {
  zb::TzbField* f = ds.AddField(name, zb::TFieldType::ftString, size, zb::TFieldKind::fkLookup);
  f->LookupDataSet = &into;
  f->KeyFields = key;
  f->LookupKeyFields = key;
  f->LookupResultField = result;
}

// The shared loopback world for the whole program, with the dictionary's tables seeded.
struct World : bench::LoopbackDataWorld {
  World() : LoopbackDataWorld("qx-data-path-bench", "DataPathBench", {kClient}) {
    InitDictionary();
    InitClientComponents();
    ContextDBAccess()->SetCurrentClient(kClient);

    auto seeded = std::chrono::steady_clock::now();
    for (const char* name : kTables)
      for (int32_t i = 1; i <= kRows; ++i) server.Insert(kClient, name, RowOf(name, i));
    seedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - seeded).count();

    cl = WithFields(DM_CLIENT()->GetCL());
    co = WithFields(DM_COMPANY()->GetCO());
    ee = WithFields(DM_EMPLOYEE()->GetEE());
    AddLookup(*ee, "CO_NAME", 40, *co, "CO_NBR", "NAME");
    rates = WithFields(DM_EMPLOYEE()->GetEE_RATES());
    AddLookup(*rates, "EE_NUMBER", 9, *ee, "EE_NBR", "CUSTOM_EMPLOYEE_NUMBER");
    // The first request logs in and warms the server's caches; the runs measure the rest.
    OpenDataSets({cl, co, ee, rates});
  }
  ~World() {
    cl = co = ee = rates = nullptr;
    FiniClientComponents();
  }

  Ref<TqxClientDataSet> cl, co, ee, rates;
  double seedSeconds = 0;
};

// Made on first use and released before the program ends: the main thread's context must
// go while the thread's own state still exists (the raw database after the world).
std::unique_ptr<World> g_world;
std::unique_ptr<RawDatabase> g_raw;
const bool kDataPathBenchSteps = qx::bench::AddProgramSteps({}, [] {
  g_raw.reset();
  return 0;
});

World& TheWorld() { return qx::bench::SharedWorld(g_world); }

RawDatabase& TheRawDatabase() {
  if (!g_raw) g_raw = std::make_unique<RawDatabase>();
  return *g_raw;
}

// Seconds per iteration of the last baseline run, by benchmark.
double g_rawOpen = 0, g_rawSave = 0;

using qx::bench::SecondsPerIteration;

void BM_RawSelectFourTables(benchmark::State& state) {
  RawDatabase& raw = TheRawDatabase();
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (const char* name : kTables)
      benchmark::DoNotOptimize(raw.SelectAll(*test::FindFakeTable(name)));
    total += std::chrono::steady_clock::now() - start;
  }
  g_rawOpen = SecondsPerIteration(total, state.iterations());
  state.SetItemsProcessed(state.iterations() * 4 * kRows);
}

void BM_OpenFourTablesWithLookups(benchmark::State& state) {
  World& w = TheWorld();
  state.counters["seed_s"] = w.seedSeconds;
  const TArrayDS group{w.cl, w.co, w.ee, w.rates};
  std::chrono::steady_clock::duration total{};
  const size_t loads = w.server.Loads().size();
  for (auto _ : state) {
    state.PauseTiming();
    for (const Ref<TqxClientDataSet>& ds : group) ds->Close();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    OpenDataSets(group);
    total += std::chrono::steady_clock::now() - start;
  }
  if (w.server.Loads().size() != loads + size_t(state.iterations()))
    state.SkipWithError("the four tables took more than one request");
  for (const Ref<TqxClientDataSet>& ds : group)
    if (ds->RecordCount() != kRows) state.SkipWithError("a table lacks rows");
  w.rates->Last();
  if (w.rates->FieldByName("EE_NUMBER")->AsString() != "N" + std::to_string(kRows / 2))
    state.SkipWithError("wrong lookup text");
  w.ee->First();
  if (w.ee->FieldByName("CO_NAME")->AsString() !=
      "Company " + std::to_string(w.ee->FieldByName("CO_NBR")->AsInteger()))
    state.SkipWithError("wrong lookup text");
  if (g_rawOpen > 0)
    state.counters["x_baseline"] = SecondsPerIteration(total, state.iterations()) / g_rawOpen;
  state.SetItemsProcessed(state.iterations() * 4 * kRows);
}

void BM_RawUpdateRates(benchmark::State& state) {
  RawDatabase& raw = TheRawDatabase();
  std::chrono::steady_clock::duration total{};
  double amount = 100;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    raw.UpdateRates(amount += kChanged);
    total += std::chrono::steady_clock::now() - start;
  }
  g_rawSave = SecondsPerIteration(total, state.iterations());
  state.SetItemsProcessed(state.iterations() * kChanged);
}

void BM_SaveChangedRates(benchmark::State& state) {
  World& w = TheWorld();
  TqxClientDataSet& rates = *w.rates;
  std::chrono::steady_clock::duration total{};
  double amount = 100;
  const int32_t commits = w.server.Commits();
  for (auto _ : state) {
    state.PauseTiming();
    amount += kChanged;
    rates.First();
    for (int32_t n = 0; n < kChanged; ++n) {
      rates.Edit();
      rates.FieldByName("RATE_AMOUNT")->SetAsFloat(amount + n);
      rates.Post();
      for (int s = 0; s < 10; ++s) rates.Next();
    }
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    CommitDataSets({w.rates});
    total += std::chrono::steady_clock::now() - start;
  }
  if (w.server.Commits() != commits + int32_t(state.iterations()))
    state.SkipWithError("the changes took more than one commit");
  const int32_t last = (kChanged - 1) * 10 + 1;
  if (w.server.Value(kClient, "EE_RATES", last, "RATE_AMOUNT").AsDouble() != amount + kChanged - 1)
    state.SkipWithError("the server did not store the change");
  if (g_rawSave > 0)
    state.counters["x_baseline"] = SecondsPerIteration(total, state.iterations()) / g_rawSave;
  state.SetItemsProcessed(state.iterations() * kChanged);
}

BENCHMARK(BM_RawSelectFourTables)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenFourTablesWithLookups)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RawUpdateRates)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveChangedRates)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace qx::data_path_bench
