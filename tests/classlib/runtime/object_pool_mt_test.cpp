#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "classlib/runtime/object_pool.h"

namespace zb {
namespace {

std::atomic<int> g_alive{0};

class TTestPooled : public TzbObjectFromPool {
  ZB_CLASS(TTestPooled, TzbObjectFromPool, TzbObjectFromPool::TypeID())

 public:
  TTestPooled() { ++g_alive; }
  ~TTestPooled() override { --g_alive; }
  void OnAcquire() override { ++acquired; }
  void OnRelease() override { ++released; }
  int acquired = 0, released = 0;
};

// A clock the test moves by hand.
struct FakeClock {
  std::atomic<double> now{45306.5};
  void Advance(int64_t ms) { now = now + double(ms) / kMSecsPerDay; }
  TzbPoolClock Fn() {
    return [this] { return now.load(); };
  }
};

// Counts the collector's sweeps and remembers the wait each one chose.
class TCountingPool : public TzbObjectPool {
 public:
  static Ref<TCountingPool> Create(FakeClock& clock) {
    Ref<TCountingPool> p = Construct<TCountingPool>();
    p->Setup("Test pool", TTestPooled::ClassType(), clock.Fn());
    return p;
  }
  uint32_t SweepNow() { return Sweep(); }
  // Waits until the collector has finished at least `n` sweeps; returns the count.
  int WaitForSweeps(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return sweeps_ >= n; });
    return sweeps_;
  }
  int Sweeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sweeps_;
  }

 protected:
  void AfterSweep() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++sweeps_;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int sweeps_ = 0;
};

TTestPooled& AsTest(const Ref<IzbObjectFromPool>& o) {
  return *dynamic_cast<TTestPooled*>(o.get());
}

TEST(ObjectPool, AcquireAndReleaseByName) {
  FakeClock clock;
  {
    Ref<TzbObjectPool> pool = TzbObjectPool::Create("Plain", TTestPooled::ClassType(), clock.Fn());
    pool->SetIdleTimeout(60);
    Ref<IzbObjectFromPool> a = pool->Acquire("conn");
    Ref<IzbObjectFromPool> b = pool->Acquire("CONN");
    EXPECT_NE(a.get(), b.get());  // two acquires without a release: two objects
    EXPECT_EQ(a->GetName(), "conn");
    EXPECT_EQ(AsTest(a).acquired, 1);
    pool->Release(a);
    clock.Advance(1000);
    pool->Release(b);
    EXPECT_EQ(AsTest(a).released, 1);
    EXPECT_EQ(a->GetLastUsed(), 45306.5);
    EXPECT_EQ(pool->GetIdleCount(), 2);
    Ref<IzbObjectFromPool> again = pool->Acquire("Conn");  // names compare without case
    EXPECT_TRUE(again.get() == a.get() || again.get() == b.get());
    EXPECT_EQ(AsTest(again).acquired, 2);
    EXPECT_EQ(pool->GetIdleCount(), 1);
    EXPECT_FALSE(pool->TakeIdleObject("other"));
    pool->ClearIdleObjects();
    EXPECT_EQ(pool->GetIdleCount(), 0);
    a = b = nullptr;
    EXPECT_EQ(g_alive, 1);  // only `again` is left
  }
  EXPECT_EQ(g_alive, 0);
  EXPECT_THROW(TzbObjectPool::Create("Bad", TzbNamedObject::ClassType()), Exception);
}

TEST(ObjectPool, SweepByCountAndAge) {
  FakeClock clock;
  Ref<TCountingPool> pool = TCountingPool::Create(clock);
  // The collector's first sweep, at start, is over before the test sweeps by hand; after it
  // the collector sleeps for the whole idle timeout.
  pool->WaitForSweeps(1);
  pool->SetMaxIdleCount(100);  // releases do not wake the collector here
  std::vector<Ref<IzbObjectFromPool>> objs;
  for (int i = 0; i < 5; ++i) objs.push_back(pool->Acquire("n" + std::to_string(i)));
  for (int i : {3, 0, 4, 1, 2}) {  // released in this order, 10 s apart
    pool->Release(objs[size_t(i)]);
    clock.Advance(10000);
  }
  std::set<IzbObjectFromPool*> youngest{objs[1].get(), objs[2].get()};
  objs.clear();
  EXPECT_EQ(g_alive, 5);

  // All young: MaxIdleCount 2 frees the three least recently used whatever their age.
  pool->SetMaxIdleCount(2);
  uint32_t wait = pool->SweepNow();
  EXPECT_EQ(g_alive, 2);
  ASSERT_EQ(pool->GetIdleCount(), 2);
  Ref<IzbObjectFromPool> t1 = pool->TakeIdleObject("n1"), t2 = pool->TakeIdleObject("n2");
  EXPECT_TRUE(youngest.count(t1.get()) && youngest.count(t2.get()));
  // The oldest survivor (n1, idle 20 s) expires in 40 s: that is the wait.
  EXPECT_EQ(wait, 40000u);
  pool->Release(t1);  // idle 0 s now
  pool->Release(t2);
  t1 = t2 = nullptr;

  clock.Advance(59900);
  EXPECT_EQ(pool->SweepNow(), 1000u);  // never less than a second
  EXPECT_EQ(g_alive, 2);               // younger than the timeout: survives
  clock.Advance(100);
  EXPECT_EQ(pool->SweepNow(), 60000u);  // everything expired: the full timeout
  EXPECT_EQ(g_alive, 0);
}

TEST(ObjectPool, CollectorWaitsForTheNextExpiryAndNeverSpins) {
  FakeClock clock;
  Ref<TCountingPool> pool = TCountingPool::Create(clock);
  pool->WaitForSweeps(1);  // the first sweep at start
  // MaxIdleCount 0: every release wakes the collector; with the clock standing still the
  // object stays young, so the collector must go back to sleep instead of sweeping again.
  pool->Release(pool->Acquire("x"));
  int after = pool->WaitForSweeps(2);
  EXPECT_EQ(after, 2);
  EXPECT_EQ(g_alive, 1);
  clock.Advance(61000);
  pool->Release(pool->Acquire("y"));  // wakes it: "x" is expired now, "y" is young
  after = pool->WaitForSweeps(3);
  EXPECT_EQ(after, 3);
  EXPECT_EQ(g_alive, 1);
  EXPECT_EQ(pool->GetIdleCount(), 1);
  EXPECT_EQ(pool->Sweeps(), 3);
}

TEST(ObjectPool, DestroyingThePoolEndsASleepingCollectorAtOnce) {
  FakeClock clock;
  Ref<TCountingPool> pool = TCountingPool::Create(clock);
  pool->SetIdleTimeout(24 * 60);  // the collector sleeps for a day
  pool->Release(pool->Acquire("x"));
  pool->WaitForSweeps(2);
  int32_t id = pool->CollectorTaskID();
  ASSERT_NE(id, 0);
  EXPECT_FALSE(GlobalThreadManager()->TaskIsFinished(id));
  pool = nullptr;  // returns once the collector has ended
  EXPECT_TRUE(GlobalThreadManager()->TaskIsFinished(id));
  EXPECT_EQ(g_alive, 0);
}

}  // namespace
}  // namespace zb
