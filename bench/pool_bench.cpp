// Tasks started and finished per second: the pool against a plain std::thread + queue.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "classlib/runtime/thread_manager.h"

namespace pool_bench {

constexpr int kTasks = 1000;

void BM_PoolRunTask(benchmark::State& state) {
  zb::Ref<zb::TThreadManager> pool = zb::TThreadManager::Create("Bench TM");
  pool->SetCapacity(static_cast<int32_t>(state.range(0)));
  std::atomic<int> done{0};
  for (auto _ : state) {
    for (int i = 0; i < kTasks; ++i) pool->RunTask([&done] { ++done; }, "Bench");
    pool->WaitForTaskEnd(0);
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
// Real time is used because the tasks run on other threads, whose work the calling thread's CPU
// time would not show.
BENCHMARK(BM_PoolRunTask)->Arg(4)->Arg(32)->UseRealTime();

// Baseline: fixed worker threads over a mutex + condition-variable queue.
class PlainQueue {
 public:
  explicit PlainQueue(int threads) {
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  // Tasks still queued are run before the threads end, because Work returns only on an empty
  // queue. The flag is set under the lock so that a worker about to sleep cannot miss it.
  ~PlainQueue() {
    {
      std::lock_guard<std::mutex> g(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers_) t.join();
  }
  void Push(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> g(m_);
      q_.push_back(std::move(f));
      // Counts queued and running tasks together; an empty queue alone would let WaitIdle return
      // while the last task still runs.
      ++pending_;
    }
    cv_.notify_one();
  }
  void WaitIdle() {
    std::unique_lock<std::mutex> g(m_);
    idle_.wait(g, [this] { return pending_ == 0; });
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
      cv_.wait(g, [this] { return stop_ || !q_.empty(); });
      if (q_.empty()) return;
      auto f = std::move(q_.front());
      q_.pop_front();
      // The task runs without the lock, so other workers can take tasks and Push is not held up
      // meanwhile.
      g.unlock();
      f();
      g.lock();
      if (--pending_ == 0) idle_.notify_all();
    }
  }
  std::mutex m_;
  std::condition_variable cv_, idle_;
  std::deque<std::function<void()>> q_;
  int pending_ = 0;
  bool stop_ = false;
  // Declared last, so the mutex, queue and flags exist before the constructor starts the first
  // thread.
  std::vector<std::thread> workers_;
};

void BM_PlainQueue(benchmark::State& state) {
  PlainQueue q(static_cast<int>(state.range(0)));
  std::atomic<int> done{0};
  for (auto _ : state) {
    for (int i = 0; i < kTasks; ++i) q.Push([&done] { ++done; });
    q.WaitIdle();
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_PlainQueue)->Arg(4)->Arg(32)->UseRealTime();

}  // namespace pool_bench
