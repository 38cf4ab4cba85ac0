// 2,000 method-less requests of an engine task, each started (Execute) and returned
// (AsyncCallReturn) with its request file and the task's snapshot written, against the raw
// baseline of writing the same number of files of the same sizes in the same run: each
// request file once when the phase is saved and once when it returns, and each snapshot
// written to "new_state.tmp" and renamed over "state.tmp". Counters: the bytes written.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_support.h"
#include "classlib/runtime/startup.h"
#include "framework/core/framework_startup.h"
#include "framework/core/mainboard.h"
#include "platform/registry_store.h"
#include "support/framework/framework_fixture.h"
#include "tasks/engine/custom_task.h"

namespace engine_bench {

constexpr int kEngineBenchRequests = 2000;

// A task whose "Begin" adds the method-less requests.
class TqxBenchEngineTask : public qx::TqxCustomTask {
  ZB_CLASS(TqxBenchEngineTask, qx::TqxCustomTask, "Task Bench Engine")
 protected:
  void PhaseBegin(const qx::TqxTaskRequests& requests) override {
    qx::TqxCustomTask::PhaseBegin(requests);
    for (int i = 0; i < kEngineBenchRequests; ++i)
      AddRequest(qx::TqxTaskRequest::Create("", "", nullptr, "", i, ""));
  }
};

class EngineBenchWorld {
 public:
  EngineBenchWorld() : folder_("qx-engine-bench") {
    qx::InitFramework();
    qx::SetMachineFactsProvider(std::make_shared<qx::test::FakeMachineFacts>());
    qx::SetPrinterProvider(std::make_shared<qx::test::FakePrinters>());
    board_ = qx::test::InstallMainboardIn(folder_, "EngineBench");
    board_->ContextManager()->CreateThreadContext("bench@dom", "pw", "", "bench");
  }
  ~EngineBenchWorld() {
    board_->ContextManager()->ClearThreadContext();
    board_ = nullptr;
    qx::ResetMainboard();
  }
  std::string Path(const std::string& name) const { return folder_.Path(name); }

 private:
  zb::testfiles::TempFolder folder_;
  zb::Ref<qx::IqxMainboard> board_;
};

std::unique_ptr<EngineBenchWorld> g_engineBenchWorld;
EngineBenchWorld& World() { return qx::bench::SharedWorld(g_engineBenchWorld); }

int64_t FileSize(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

// The sizes the engine writes: one request file, and the snapshot after k returns
// (each return adds one log line of the same length under a fixed clock).
struct EngineBenchSizes {
  int64_t request = 0, snapshotBase = 0, logLine = 0;
};
EngineBenchSizes g_sizes;

void BM_EngineMethodlessRequests(benchmark::State& state) {
  EngineBenchWorld& world = World();
  int run = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    zb::Ref<TqxBenchEngineTask> task = zb::Construct<TqxBenchEngineTask>();
    task->SetClock([] { return 46373.5; });
    task->SetSharedDatabaseCheck([] { return false; });
    const std::string stateFile = world.Path('e' + std::to_string(run++) + ".tsk");
    task->Open(stateFile);
    state.ResumeTiming();
    task->RunTask();  // Begin, its 2,000 request files, then every start and return
    state.PauseTiming();
    const std::string work = task->GetWorkFolder();
    g_sizes.request = FileSize(work + "Phase1/request0.tmp");
    const int64_t snapshot = FileSize(work + "state.tmp");
    // "\r" + "mm/dd/yy h:nn:ss am/pm" + 3 blanks + "Request \"<32>\" finished"
    g_sizes.logLine = 1 + 20 + 3 + 9 + 32 + 10;
    g_sizes.snapshotBase = snapshot - g_sizes.logLine * kEngineBenchRequests;
    bytes = g_sizes.request * kEngineBenchRequests * 2;
    for (int k = 1; k <= kEngineBenchRequests; ++k)
      bytes += g_sizes.snapshotBase + k * g_sizes.logLine;
    task->Terminate();
    state.ResumeTiming();
  }
  state.counters["bytes_written"] = double(bytes);
}
BENCHMARK(BM_EngineMethodlessRequests)->Unit(benchmark::kMillisecond)->Iterations(3);

void WriteEngineBenchFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
  ::close(fd);
}

void BM_RawSameFiles(benchmark::State& state) {
  EngineBenchWorld& world = World();
  int run = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = world.Path("raw" + std::to_string(run++));
    ::mkdir(folder.c_str(), 0700);
    const std::string request(size_t(g_sizes.request), 'r');
    std::string snapshot(size_t(g_sizes.snapshotBase), 's');
    snapshot.reserve(size_t(g_sizes.snapshotBase + g_sizes.logLine * kEngineBenchRequests));
    const std::string line(size_t(g_sizes.logLine), 'l');
    bytes = 0;
    state.ResumeTiming();
    for (int i = 0; i < kEngineBenchRequests; ++i) {
      WriteEngineBenchFile(folder + "/request" + std::to_string(i) + ".tmp", request);
      bytes += int64_t(request.size());
    }
    for (int i = 0; i < kEngineBenchRequests; ++i) {
      WriteEngineBenchFile(folder + "/request" + std::to_string(i) + ".tmp", request);
      snapshot += line;
      WriteEngineBenchFile(folder + "/new_state.tmp", snapshot);
      std::rename((folder + "/new_state.tmp").c_str(), (folder + "/state.tmp").c_str());
      bytes += int64_t(request.size() + snapshot.size());
    }
  }
  state.counters["bytes_written"] = double(bytes);
}
BENCHMARK(BM_RawSameFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace engine_bench
