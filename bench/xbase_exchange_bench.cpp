// The HR exchange files: reading and ordering 100,000 audit rows (open, pending filter,
// order by employee, real date and time) and appending 10,000 export rows (one locked append
// per row, as the export writes them), each against a raw baseline on the same file in the
// same run: the raw read reads the file, takes the three keys of every untagged row as one
// contiguous key and sorts the row numbers by it; the raw write writes the same record
// bytes, end byte and count per row without locks. "x_baseline" is the ratio to the
// baseline (run the baselines first).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "bench_support.h"
#include "integrations/hr/hr_exchange.h"
#include "platform/xbase/xbase_table.h"

namespace xbase_exchange_bench {

using zb::platform::ParseXBaseFieldDef;
using zb::platform::XBaseFieldDef;
using zb::platform::XBaseTable;

constexpr size_t kXBenchAuditRows = 100000;
constexpr size_t kXBenchExportRows = 10000;

const char* const kXBenchAuditDefs[] = {"COMPANY;C;10;0",   "EMPID;C;10;0",     "AUD_CODE;C;10;0",
                                        "AUD_FIELD;C;20;0", "OLD_VALUE;C;40;0", "NEW_VALUE;C;40;0",
                                        "AUD_USERID;C;3;0", "AUD_DLC;D;8;0",    "AUD_TIME;C;8;0",
                                        "TAG_CODE;C;1;0",   "TAG_USER;C;3;0",   "TAG_DATE;D;8;0",
                                        "TAG_TIME;C;8;0"};

std::vector<XBaseFieldDef> XBenchDefs() {
  std::vector<XBaseFieldDef> defs;
  for (const char* d : kXBenchAuditDefs) defs.push_back(ParseXBaseFieldDef(d));
  return defs;
}

struct XBenchFiles {
  std::string folder, audit;
  XBenchFiles() {
    folder =
        (std::filesystem::temp_directory_path() / ("qx-xbase-bench-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(folder);
    audit = folder + "/audit.dbf";
    auto t = XBaseTable::Create(audit, XBenchDefs());
    for (size_t i = 0; i < kXBenchAuditRows; ++i) {
      char date[9], time[9];
      snprintf(date, sizeof date, "20%02zu%02zu%02zu", 20 + i % 5, 1 + i % 12, 1 + i % 28);
      snprintf(time, sizeof time, "%02zu:%02zu:%02zu", i % 24, i % 60, (i * 7) % 60);
      t->Append({{0, "C1"},
                 {1, std::to_string((i * 7919) % 5000)},
                 {3, "LAST NAME"},
                 {5, "Some value " + std::to_string(i)},
                 {7, date},
                 {8, time},
                 {9, i % 10 == 0 ? "P" : ""}});
    }
  }
  ~XBenchFiles() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

XBenchFiles& XBenchWorld() {
  static XBenchFiles files;
  return files;
}

double g_xbenchRawRead = 0, g_xbenchRawWrite = 0;

// The floor: the file read into memory that is not cleared first, and per untagged row one
// key of plain integers (the employee as stored, right-padded with blanks, which sort before
// every printable character, so the order is that of the trimmed text; then the date and
// the time, each read big-endian so that integer order is byte order) with the row number
// last, so that ties stay in row order as a stable sort leaves them; the keys sorted. It
// used to zero the buffer and sort 56-byte tuples of three views, which cost more than the
// product's sort of row numbers.
struct RawAuditKey {
  uint64_t employee, employeeTail, date, time;
  uint32_t row;
  bool operator<(const RawAuditKey& o) const {
    return std::tie(employee, employeeTail, date, time, row) <
           std::tie(o.employee, o.employeeTail, o.date, o.time, o.row);
  }
};

uint64_t BigEndian(const char* bytes, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = (v << 8) | (i < n ? uint8_t(bytes[i]) : 0);
  return v;
}

void BM_RawReadAndSort(benchmark::State& state) {
  const std::string& path = XBenchWorld().audit;
  auto total = std::chrono::steady_clock::duration::zero();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const size_t size = std::filesystem::file_size(path);
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(size);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (size_t done = 0; done < size;) {
      const ssize_t n = read(fd, bytes.get() + done, size - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    close(fd);
    uint32_t count = 0;
    uint16_t header = 0, record = 0;
    std::memcpy(&count, bytes.get() + 4, 4);
    std::memcpy(&header, bytes.get() + 8, 2);
    std::memcpy(&record, bytes.get() + 10, 2);
    // Offsets in the record: EMPID 11, AUD_DLC 144, AUD_TIME 152, TAG_CODE 160.
    std::vector<RawAuditKey> keys;
    keys.reserve(count);
    for (uint32_t r = 0; r < count; ++r) {
      const char* rec = bytes.get() + header + size_t(r) * record;
      if (rec[0] == '*' || rec[160] == 'P' || rec[160] == 'X' || rec[160] == 'E') continue;
      keys.push_back({BigEndian(rec + 11, 8), BigEndian(rec + 19, 2), BigEndian(rec + 144, 8),
                      BigEndian(rec + 152, 8), r});
    }
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
    total += std::chrono::steady_clock::now() - start;
  }
  g_xbenchRawRead = qx::bench::SecondsPerIteration(total, state.iterations());
}

BENCHMARK(BM_RawReadAndSort)->Unit(benchmark::kMillisecond);

void BM_ReadAndOrderAuditRows(benchmark::State& state) {
  const std::string& path = XBenchWorld().audit;
  auto total = std::chrono::steady_clock::duration::zero();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto table = XBaseTable::Open(path);
    std::vector<size_t> rows = qx::PendingHRAuditRows(*table);
    benchmark::DoNotOptimize(rows.data());
    total += std::chrono::steady_clock::now() - start;
  }
  const double seconds = qx::bench::SecondsPerIteration(total, state.iterations());
  if (g_xbenchRawRead > 0) state.counters["x_baseline"] = seconds / g_xbenchRawRead;
}
BENCHMARK(BM_ReadAndOrderAuditRows)->Unit(benchmark::kMillisecond);

// An export row of 14 fields as the writer lays it out.
std::vector<std::pair<int, std::string>> XBenchExportRow(size_t i) {
  return {{0, "C1"},   {1, std::to_string(i)}, {4, "LAST NAME"}, {6, "Newman"},
          {7, "Quin"}, {8, "20240701"},        {9, "12:00:00"}};
}

const char* const kXBenchExportDefs[] = {"COMPANY;C;10;0",   "EMPID;C;10;0",     "AUD_FILE;C;10;0",
                                         "AUD_CODE;C;10;0",  "AUD_FIELD;C;20;0", "OLD_VALUE;C;40;0",
                                         "NEW_VALUE;C;40;0", "AUD_USERID;C;3;0", "AUD_DLC;D;8;0",
                                         "AUD_TIME;C;8;0",   "TAG_CODE;C;1;0",   "TAG_USER;C;3;0",
                                         "TAG_DATE;D;8;0",   "TAG_TIME;C;8;0"};

std::unique_ptr<XBaseTable> XBenchNewExport(const std::string& path) {
  std::filesystem::remove(path);
  std::vector<XBaseFieldDef> defs;
  for (const char* d : kXBenchExportDefs) defs.push_back(ParseXBaseFieldDef(d));
  return XBaseTable::Create(path, defs);
}

void BM_RawWriteRows(benchmark::State& state) {
  const std::string path = XBenchWorld().folder + "/raw.dbf";
  auto total = std::chrono::steady_clock::duration::zero();
  for (auto _ : state) {
    XBenchNewExport(path).reset();
    // The bytes of one record as the table writes them, prepared outside the timing.
    std::string record(180, ' ');
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kXBenchExportRows; ++i) {
      std::memcpy(record.data() + 1, "C1", 2);
      const std::string emp = std::to_string(i);
      std::memcpy(record.data() + 11, emp.data(), emp.size());
      std::string bytes = record + '\x1A';
      if (pwrite(fd, bytes.data(), bytes.size(), 481 + off_t(i) * 180) < 0)
        state.SkipWithError("write");
      const uint32_t count = uint32_t(i + 1);
      if (pwrite(fd, &count, 4, 4) < 0) state.SkipWithError("write");
    }
    total += std::chrono::steady_clock::now() - start;
    close(fd);
  }
  g_xbenchRawWrite = qx::bench::SecondsPerIteration(total, state.iterations());
}
BENCHMARK(BM_RawWriteRows)->Unit(benchmark::kMillisecond);

void BM_AppendExportRows(benchmark::State& state) {
  const std::string path = XBenchWorld().folder + "/PRXC1.dbf";
  auto total = std::chrono::steady_clock::duration::zero();
  for (auto _ : state) {
    auto table = XBenchNewExport(path);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kXBenchExportRows; ++i) table->Append(XBenchExportRow(i));
    total += std::chrono::steady_clock::now() - start;
  }
  const double seconds = qx::bench::SecondsPerIteration(total, state.iterations());
  if (g_xbenchRawWrite > 0) state.counters["x_baseline"] = seconds / g_xbenchRawWrite;
}
BENCHMARK(BM_AppendExportRows)->Unit(benchmark::kMillisecond);

}  // namespace xbase_exchange_bench
