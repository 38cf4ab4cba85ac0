// Uploading 100 MB with TZbFTP to Debian's pyftpdlib on loopback (started by the program
// through /usr/bin/python3), against libcurl's FTP upload of the same bytes to the same
// server in the same run. Both sides connect, log in, store the file in passive mode and
// disconnect in each iteration; ours also asks the stored size (its check). The product's
// time per iteration over libcurl's is reported as "x_curl" (libcurl runs first); the
// stored files are compared with the source once.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "bench_support.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/test_files.h"
#include "mailroom/ftp/zb_ftp.h"
#include "support/mailroom/ftp_pyftpdlib_peer.h"

namespace ftp_upload_bench {

constexpr size_t kFtpBenchBytes = 100u * 1024 * 1024;

struct FtpBenchWorld {
  FtpBenchWorld() : root("qx-ftp-bench"), peer(root.Dir(), {}) {
    bytes.resize(kFtpBenchBytes);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < bytes.size(); ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      bytes[i] = char(x);
    }
    stream = zb::TMemStream::Create();
    stream->WriteBuffer(bytes.data(), int32_t(bytes.size()));
  }
  bool Stored(const std::string& name) {
    std::ifstream in(root.Path(name), std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    return got == bytes;
  }
  zb::testfiles::TempFolder root;
  qx::test::TFtpPyftpdlibPeer peer;
  std::string bytes;
  zb::Ref<zb::IQxDualStream> stream;
};

std::unique_ptr<FtpBenchWorld> g_ftpWorld;
// libcurl's global state, around the whole run.
const bool kFtpUploadBenchSteps =
    qx::bench::AddProgramSteps([] { curl_global_init(CURL_GLOBAL_DEFAULT); },
                               [] {
                                 curl_global_cleanup();
                                 return 0;
                               });
double g_curlSeconds = 0;

FtpBenchWorld& FtpWorld() { return qx::bench::SharedWorld(g_ftpWorld); }

struct FtpBenchReader {
  const std::string* bytes;
  size_t at = 0;
};

size_t FtpBenchRead(char* buffer, size_t size, size_t count, void* user) {
  auto* reader = static_cast<FtpBenchReader*>(user);
  const size_t n = std::min(size * count, reader->bytes->size() - reader->at);
  std::memcpy(buffer, reader->bytes->data() + reader->at, n);
  reader->at += n;
  return n;
}

void BM_CurlFtpUpload(benchmark::State& state) {
  FtpBenchWorld& w = FtpWorld();
  const std::string url = "ftp://127.0.0.1:" + std::to_string(w.peer.Port()) + "/curl.bin";
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    CURL* curl = curl_easy_init();
    FtpBenchReader reader{&w.bytes};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERPWD, "payroll:s3cret-word");
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &FtpBenchRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(w.bytes.size()));
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    total += std::chrono::steady_clock::now() - start;
    if (rc != CURLE_OK) state.SkipWithError(curl_easy_strerror(rc));
  }
  if (!w.Stored("curl.bin")) state.SkipWithError("libcurl stored other bytes");
  g_curlSeconds = qx::bench::SecondsPerIteration(total, state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.bytes.size()));
}
BENCHMARK(BM_CurlFtpUpload)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TZbFtpUpload(benchmark::State& state) {
  FtpBenchWorld& w = FtpWorld();
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    qx::TZbFTP ftp;
    ftp.Server = "127.0.0.1";
    ftp.Port = w.peer.Port();
    ftp.UserName = "payroll";
    ftp.Password = "s3cret-word";
    ftp.Tls = qx::TZbFtpTls::Off;
    ftp.Passive = true;
    ftp.Connect();
    ftp.PutStream(*w.stream, "ours.bin");
    ftp.Disconnect();
    total += std::chrono::steady_clock::now() - start;
  }
  if (!w.Stored("ours.bin")) state.SkipWithError("TZbFTP stored other bytes");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.bytes.size()));
  if (g_curlSeconds > 0)
    state.counters["x_curl"] =
        qx::bench::SecondsPerIteration(total, state.iterations()) / g_curlSeconds;
}
BENCHMARK(BM_TZbFtpUpload)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace ftp_upload_bench
