#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "classlib/runtime/lock.h"

namespace zb {
namespace {

// Runs `body` on another thread and returns its result.
template <class F>
auto OnOtherThread(F body) {
  return std::async(std::launch::async, body).get();
}

TEST(TzbLockThreads, ReentrantLockNeedsAsManyUnlocks) {
  Ref<IzbLock> lock = TzbLock::Create();
  lock->Lock();
  EXPECT_TRUE(lock->TryLock());  // the holder may lock again
  EXPECT_FALSE(OnOtherThread([&] { return lock->TryLock(); }));
  lock->Unlock();
  EXPECT_FALSE(OnOtherThread([&] { return lock->TryLock(); }));
  lock->Unlock();
  EXPECT_TRUE(OnOtherThread([&] {
    bool got = lock->TryLock();
    if (got) lock->Unlock();
    return got;
  }));
}

TEST(TzbLockThreads, SerialisesWriters) {
  Ref<IzbLock> lock = TzbLock::Create();
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        TzbLockGuard guard(*lock);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

TEST(InterProcessLockThreads, TryLockOfAnotherThreadFailsWithoutTouchingTheMutex) {
  auto lock = TzbInterProcessLock::Create("threads." + std::to_string(::getpid()));
  lock->Lock();
  EXPECT_FALSE(OnOtherThread([&] { return lock->TryLock(); }));
  lock->Unlock();  // still held by this thread only, so the release succeeds
  EXPECT_TRUE(OnOtherThread([&] {
    bool got = lock->TryLock();
    if (got) lock->Unlock();
    return got;
  }));
}

TEST(InterProcessLockThreads, TwoObjectsOfOneNameExcludeEachOther) {
  // Two lock objects of one name are as good as two processes: each has its own descriptor.
  std::string name = "objects." + std::to_string(::getpid());
  auto a = TzbInterProcessLock::Create(name);
  auto b = TzbInterProcessLock::Create(name);
  int64_t counter = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  auto work = [&](Ref<TzbInterProcessLock> lock) {
    for (int i = 0; i < 300; ++i) {
      lock->Lock();
      if (inside.fetch_add(1) != 0) overlap = true;
      ++counter;
      inside.fetch_sub(1);
      lock->Unlock();
    }
  };
  std::thread t1(work, a), t2(work, b), t3(work, a);
  t1.join();
  t2.join();
  t3.join();
  EXPECT_FALSE(overlap);
  EXPECT_EQ(counter, 900);
}

}  // namespace
}  // namespace zb
