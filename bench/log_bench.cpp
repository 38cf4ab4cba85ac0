// Events appended per second by 1 and 4 threads: the event log (queue, writer task, record
// and index files) against a plain std::thread writer draining a queue into one file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "classlib/runtime/log_file.h"
#include "classlib/runtime/startup.h"

namespace log_bench {

// Both benchmarks start 1 or 4 threads that each add 2,000 events, wait for them, then wait for
// the writer to finish, so an iteration covers draining the queue and not just filling it.
constexpr int kEventsPerThread = 2000;

// The process id keeps runs going on at the same time off each other's files.
std::string TempName(const char* stem) {
  return "/tmp/qx-bench-" + std::to_string(::getpid()) + "-" + stem;
}

void BM_LogAddEvent(benchmark::State& state) {
  zb::InitClassLibrary();
  std::string name = TempName("events.log");
  int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    zb::Ref<zb::ILogFile> log = zb::CreateLogFile(name);
    std::vector<std::thread> adders;
    for (int t = 0; t < threads; ++t)
      adders.emplace_back([&] {
        for (int i = 0; i < kEventsPerThread; ++i)
          log->AddEvent(4, "Bench", "Event text", "Some details of the event");
      });
    for (auto& t : adders) t.join();
    log = nullptr;  // waits until everything is on disk
    // Deletes the record file and its index off the clock, so the next iteration starts a new log.
    state.PauseTiming();
    std::remove(name.c_str());
    std::remove((name + ".ind").c_str());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * threads * kEventsPerThread);
}
// Wall time is needed because the work happens on threads other than the benchmark's own.
BENCHMARK(BM_LogAddEvent)->Arg(1)->Arg(4)->UseRealTime();

void BM_PlainWriterThread(benchmark::State& state) {
  std::string name = TempName("plain.log");
  int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // O_TRUNC empties the file for each iteration, so it is removed only once, after the loop.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> q;
    bool stop = false;
    std::thread writer([&] {
      std::unique_lock<std::mutex> g(m);
      for (;;) {
        cv.wait(g, [&] { return stop || !q.empty(); });
        // An empty queue after the wait means stop is set; events still queued at that point are
        // written first.
        if (q.empty()) return;
        std::deque<std::string> batch;
        // Takes the whole queue in one swap and writes it unlocked, so the adders can go on
        // queueing during the write.
        batch.swap(q);
        g.unlock();
        std::string buf;
        for (auto& s : batch) buf += s;
        [[maybe_unused]] ssize_t n = ::write(fd, buf.data(), buf.size());
        // The wait at the top of the loop needs the lock held again.
        g.lock();
      }
    });
    std::vector<std::thread> adders;
    for (int t = 0; t < threads; ++t)
      adders.emplace_back([&] {
        for (int i = 0; i < kEventsPerThread; ++i) {
          {
            std::lock_guard<std::mutex> g(m);
            q.emplace_back("Bench|Event text|Some details of the event\n");
          }
          cv.notify_one();
        }
      });
    for (auto& t : adders) t.join();
    {
      // Set after the adders have joined, so nothing is queued later, and under the mutex, so the
      // writer cannot miss it between testing its condition and going to sleep.
      std::lock_guard<std::mutex> g(m);
      stop = true;
    }
    cv.notify_one();
    // The writer uses the descriptor until it returns, so the join must come before the close.
    writer.join();
    ::close(fd);
  }
  std::remove(name.c_str());
  state.SetItemsProcessed(state.iterations() * threads * kEventsPerThread);
}
BENCHMARK(BM_PlainWriterThread)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace log_bench
