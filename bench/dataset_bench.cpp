// The table engine at scale: load 1 million records from a packet, sort them on two
// fields (afresh, and again after a few changes), filter and locate; each against a raw baseline in
// the same run (the plainest parse of the packet, std::sort of plain structs, a loop over plain
// structs); and opening a table of 200 fields found by name, against a hash map of the same names.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "classlib/dataset/kbm_mem_dataset.h"

namespace zb::dataset_bench {

constexpr int kRecords = 1000000;

Ref<TZBKbmMemDataSet> MakeTable(int n) {
  auto ds = Construct<TZBKbmMemDataSet>();
  auto& d = ds->FieldDefs();
  d.Add("ID", TFieldType::ftInteger);
  d.Add("NAME", TFieldType::ftString, 20);
  d.Add("CITY", TFieldType::ftString, 20);
  d.Add("AMOUNT", TFieldType::ftFloat);
  d.Add("PAID", TFieldType::ftBoolean);
  d.Add("HIRED", TFieldType::ftDate);
  d.Add("NOTE", TFieldType::ftMemo);
  d.Add("RATE", TFieldType::ftCurrency);
  ds->CreateDataSet();
  ds->SetLogChanges(false);
  static const char* cities[] = {"Berlin", "Boston", "Cairo", "Delhi",
                                 "Lima",   "Oslo",   "Perth", "Quito"};
  for (int i = 0; i < n; ++i) {
    ds->Append();
    ds->Field(0)->SetAsInteger(i);
    ds->Field(1)->SetAsString("name" + std::to_string((int64_t{i} * 7919) % 100003));
    ds->Field(2)->SetAsString(cities[i % 8]);
    ds->Field(3)->SetAsFloat((i % 1000) * 1.25);
    ds->Field(4)->SetAsBoolean(i % 3 == 0);
    ds->Field(5)->SetAsDateTime(40000 + i % 3650);
    if (i % 10 == 0) ds->Field(6)->SetAsString("note");
    ds->Field(7)->SetAsCurrency(i % 500);
    ds->Post();
  }
  return ds;
}

const Variant& Packet() {
  static Variant v = [] {
    Variant p;
    MakeTable(kRecords)->SaveDataToVariant(p);
    return p;
  }();
  return v;
}

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_LoadPacket(benchmark::State& state) {
  const Variant& p = Packet();
  for (auto _ : state) {
    auto ds = Construct<TZBKbmMemDataSet>();
    ds->LoadFromVariant(p);
    benchmark::DoNotOptimize(ds->RecordCount());
  }
  state.counters["records/s"] =
      benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["packet_MiB"] = double(p.ArrayDataSize()) / (1 << 20);
  state.counters["peak_RSS_MiB"] = double(PeakKiB()) / 1024;
}
BENCHMARK(BM_LoadPacket)->Unit(benchmark::kMillisecond)->Iterations(3);

// The plainest parse of the same packet: straight from the Variant's bytes into one plain
// column per field (numbers as doubles, texts as one byte string with their end offsets,
// a null flag per record), each reserved for the record count.
struct PlainColumn {
  bool text = false;
  std::vector<double> numbers;
  std::string bytes;
  std::vector<uint32_t> ends;
  std::vector<uint8_t> nulls;
};

class PlainPacketReader {
 public:
  PlainPacketReader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
  std::vector<PlainColumn> Parse(int32_t& records) {
    Take(2);  // signature
    records = Integer();
    const int32_t fields = Integer();
    std::vector<int32_t> types;
    std::vector<PlainColumn> columns(static_cast<size_t>(fields));
    for (PlainColumn& c : columns) {
      Take(size_t(Integer()));  // name
      types.push_back(Integer());
      Integer();  // size
      Take(1);    // required
      c.text = types.back() == 1 || types.back() >= 15;
      if (c.text)
        c.ends.reserve(size_t(records));
      else
        c.numbers.reserve(size_t(records));
      c.nulls.reserve(size_t(records));
    }
    for (int32_t r = 0; r < records; ++r) {
      for (size_t f = 0; f < columns.size(); ++f) {
        PlainColumn& c = columns[f];
        const bool null = *Take(1) != 0;
        c.nulls.push_back(null);
        double number = 0;
        if (!null) {
          switch (types[f]) {
            case 3:
              number = Integer();
              break;
            case 5:
              number = *Take(1);
              break;
            case 6:
            case 7:
            case 9:
            case 11:
              std::memcpy(&number, Take(8), 8);
              break;
            default: {
              const size_t n = size_t(Integer());
              c.bytes.append(reinterpret_cast<const char*>(Take(n)), n);
            }
          }
        }
        if (c.text)
          c.ends.push_back(uint32_t(c.bytes.size()));
        else
          c.numbers.push_back(number);
      }
    }
    return columns;
  }

 private:
  const uint8_t* Take(size_t n) {
    if (size_t(end_ - at_) < n) throw std::runtime_error("packet ends early");
    const uint8_t* p = at_;
    at_ += n;
    return p;
  }
  int32_t Integer() {
    int32_t v;
    std::memcpy(&v, Take(4), 4);
    return v;
  }
  const uint8_t* at_;
  const uint8_t* end_;
};

void BM_RawParsePacket(benchmark::State& state) {
  const Variant& p = Packet();
  for (auto _ : state) {
    int32_t records = 0;
    std::vector<PlainColumn> columns =
        PlainPacketReader(p.ArrayData(), p.ArrayDataSize()).Parse(records);
    if (records != kRecords || columns.size() != 8) state.SkipWithError("records lost");
    benchmark::DoNotOptimize(columns.data());
  }
  state.counters["records/s"] =
      benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawParsePacket)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SortTwoFields(benchmark::State& state) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->LoadFromVariant(Packet());
  bool flip = false;
  for (auto _ : state) {
    ds->SetIndexFieldNames(flip ? "AMOUNT;ID" : "CITY;NAME");
    ds->First();
    // The index of the other fields goes, so that it is sorted afresh when used next.
    if (const AnsiString* other = ds->FindLiveIndexByFields(flip ? "CITY;NAME" : "AMOUNT;ID"))
      ds->DeleteLiveIndex(AnsiString(*other));
    flip = !flip;
  }
  state.counters["records/s"] =
      benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SortTwoFields)->Unit(benchmark::kMillisecond)->Iterations(4);

// The same index after a few records changed through another cursor (ten names edited, one
// record added): brought up to date from its old order, not sorted afresh. Against the full
// sort above and the raw sort below.
void BM_SortTwoFieldsAfterAFewChanges(benchmark::State& state) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->LoadFromVariant(Packet());
  ds->SetIndexFieldNames("CITY;NAME");
  ds->First();
  auto other = Construct<TZBKbmMemDataSet>();
  other->CloneCursor(ds.get(), true, false);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 10; ++i) {
      other->SetRecNo(1 + (round * 104729 + i * 7907) % kRecords);
      other->Edit();
      other->FieldByName("NAME")->SetAsString("edited" + std::to_string(round * 10 + i));
      other->Post();
    }
    other->AppendRecord({Variant(kRecords + round), Variant("added"), Variant("Oslo")});
    ++round;
    state.ResumeTiming();
    ds->First();
  }
  state.counters["records/s"] =
      benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SortTwoFieldsAfterAFewChanges)->Unit(benchmark::kMillisecond)->Iterations(4);

struct Plain {
  std::string city, name;
};
void BM_RawSortTwoFields(benchmark::State& state) {
  std::vector<Plain> rows(kRecords);
  for (int i = 0; i < kRecords; ++i)
    rows[i] = {std::to_string(i % 8), "name" + std::to_string((int64_t{i} * 7919) % 100003)};
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = rows;
    state.ResumeTiming();
    std::sort(copy.begin(), copy.end(), [](const Plain& a, const Plain& b) {
      return a.city != b.city ? a.city < b.city : a.name < b.name;
    });
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["records/s"] =
      benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawSortTwoFields)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_FilterCompiled(benchmark::State& state) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->LoadFromVariant(Packet());
  ds->SetFiltered(true);
  bool flip = false;
  for (auto _ : state) {
    ds->SetFilter(flip ? "CITY = 'Bo%' and AMOUNT > 100" : "CITY = 'Be%' and AMOUNT > 100");
    benchmark::DoNotOptimize(ds->RecordCount());
    flip = !flip;
  }
  state.counters["records/s"] =
      benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilterCompiled)->Unit(benchmark::kMillisecond);

void BM_RawFilter(benchmark::State& state) {
  std::vector<std::pair<std::string, double>> rows(kRecords);
  for (int i = 0; i < kRecords; ++i) rows[i] = {i % 8 ? "Oslo" : "Berlin", (i % 1000) * 1.25};
  for (auto _ : state) {
    size_t n = 0;
    for (const auto& r : rows) n += r.first.compare(0, 2, "Be") == 0 && r.second > 100;
    benchmark::DoNotOptimize(n);
  }
  state.counters["records/s"] =
      benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawFilter)->Unit(benchmark::kMillisecond);

void BM_Locate(benchmark::State& state) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->LoadFromVariant(Packet());
  int key = kRecords - 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ds->Locate("ID", Variant(key), 0));
    key = key == kRecords - 1 ? kRecords - 2 : kRecords - 1;
  }
  state.counters["records/s"] =
      benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Locate)->Unit(benchmark::kMillisecond);

// Field names as the payroll tables have them: a prefix, a word, a suffix, mixed lengths.
constexpr size_t kWideFields = 200;
const std::vector<std::string>& WideFieldNames() {
  static const std::vector<std::string> names = [] {
    static const char* words[] = {"RATE",        "AMOUNT", "HOURS", "CODE",
                                  "DESCRIPTION", "STATUS", "LIMIT", "BALANCE"};
    std::vector<std::string> v;
    for (size_t i = 0; i < kWideFields; ++i)
      v.push_back(std::string(i % 3 ? "EE_" : "CL_E_D_") + words[i % 8] + "_" + std::to_string(i) +
                  (i % 2 ? "_NBR" : ""));
    return v;
  }();
  return names;
}

// Defines, opens and binds a table as a packet load does: every field found by name.
void BM_OpenWideTable(benchmark::State& state) {
  const auto& names = WideFieldNames();
  for (auto _ : state) {
    auto ds = Construct<TZBKbmMemDataSet>();
    for (const auto& n : names) ds->FieldDefs().Add(n, TFieldType::ftInteger);
    ds->CreateDataSet();
    for (const auto& n : names) benchmark::DoNotOptimize(ds->FindField(n));
  }
  state.counters["fields"] = double(kWideFields);
}
BENCHMARK(BM_OpenWideTable)->Unit(benchmark::kMicrosecond);

// The raw baseline: a hash map of the same names, each looked up once, and a record of
// as many integers.
void BM_RawOpenWideTable(benchmark::State& state) {
  const auto& names = WideFieldNames();
  for (auto _ : state) {
    std::unordered_map<std::string, int> byName;
    for (const auto& n : names) byName.emplace(n, int(byName.size()));
    std::vector<int64_t> record(names.size());
    for (const auto& n : names) benchmark::DoNotOptimize(byName.find(n));
    benchmark::DoNotOptimize(record.data());
  }
  state.counters["fields"] = double(kWideFields);
}
BENCHMARK(BM_RawOpenWideTable)->Unit(benchmark::kMicrosecond);

}  // namespace zb::dataset_bench
