// Unpacking the one file of a 100 MB 7z stream (LZMA2) with UnpackSingleFileStream (read in
// place from a memory stream, written to a self-deleting temporary file) against a raw
// libarchive loop that reads the same archive from the same memory and only sums what it
// decodes.

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "classlib/stream/dual_stream.h"
#include "integrations/update/archive_7z.h"
#include "support/integrations/update_fixture.h"

namespace update_unpack_bench {

constexpr size_t kUnpackBenchSize = size_t(100) << 20;

// 100 MB of letters from a 16-letter alphabet (about half compressible), made once.
const std::string& UnpackBenchArchive() {
  static const std::string archive = [] {
    std::string content(kUnpackBenchSize, '\0');
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (char& c : content) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      c = char('a' + (state >> 60));
    }
    return qx::test::SevenZipBytesByLibarchive({{"payload.bin", content}}, 1);
  }();
  return archive;
}

void BM_UnpackSingleFileStream(benchmark::State& state) {
  zb::Ref<zb::IQxDualStream> source = zb::TMemStream::Create();
  source->SetAsString(UnpackBenchArchive());
  for (auto _ : state) {
    zb::Ref<zb::IQxDualStream> result = qx::UnpackSingleFileStream(*source);
    if (result->Size() != int32_t(kUnpackBenchSize)) state.SkipWithError("wrong size");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kUnpackBenchSize));
}

void BM_RawLibarchiveRead(benchmark::State& state) {
  const std::string& bytes = UnpackBenchArchive();
  for (auto _ : state) {
    archive* a = archive_read_new();
    archive_read_support_format_7zip(a);
    archive_read_open_memory(a, bytes.data(), bytes.size());
    archive_entry* entry;
    uint64_t total = 0;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      const void* block;
      size_t size;
      la_int64_t offset;
      while (archive_read_data_block(a, &block, &size, &offset) == ARCHIVE_OK) total += size;
    }
    archive_read_free(a);
    if (total != kUnpackBenchSize) state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kUnpackBenchSize));
}

BENCHMARK(BM_UnpackSingleFileStream)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RawLibarchiveRead)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace update_unpack_bench
