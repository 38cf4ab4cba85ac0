#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "classlib/runtime/main_thread_queue.h"
#include "classlib/runtime/reactive_thread.h"
#include "classlib/runtime/thread_manager.h"
#include "platform/thread_name.h"

namespace zb {
namespace {

struct Report {
  AnsiString text, details;
};
std::mutex g_reportLock;
std::vector<Report> g_reports;
void RecordReport(const AnsiString& text, const AnsiString& details) {
  std::lock_guard<std::mutex> guard(g_reportLock);
  g_reports.push_back({text, details});
}

class ThreadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> guard(g_reportLock);
    g_reports.clear();
    SetErrorReportHook(&RecordReport);
  }
  void TearDown() override { SetErrorReportHook(nullptr); }
  std::vector<Report> Reports() {
    std::lock_guard<std::mutex> guard(g_reportLock);
    return g_reports;
  }
};

TEST_F(ThreadManagerTest, FullPoolBlocksUntilAThreadIsFreedAndReusesIt) {
  Ref<TThreadManager> pool = TThreadManager::Create("Test TM");
  pool->SetCapacity(2);
  TEvent release1(true), release2(true);
  int32_t a = pool->RunTask([&] { release1.WaitFor(); }, "A");
  int32_t b = pool->RunTask([&] { release2.WaitFor(); }, "B");
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_TRUE(pool->AllThreadsBusy());
  uint32_t threadOfA = pool->GetTaskThreadID(a);
  EXPECT_NE(threadOfA, 0u);

  std::atomic<uint32_t> ranOn{0};
  std::atomic<bool> released{false};
  std::atomic<bool> ranAfterRelease{false};
  std::thread caller([&] {
    // Blocks while A and B hold both threads: C can only run once A has let its thread go.
    int32_t c = pool->RunTask(
        [&] {
          ranAfterRelease = released.load();
          ranOn = platform::CurrentThreadId();
        },
        "C");
    pool->WaitForTaskEnd(c);
  });
  released = true;
  release1.Set();
  caller.join();
  EXPECT_TRUE(ranAfterRelease.load());
  EXPECT_EQ(ranOn.load(), threadOfA);
  release2.Set();
  pool->WaitForTaskEnd(0);
  EXPECT_TRUE(pool->AllThreadsIdle());
}

TEST_F(ThreadManagerTest, BusyIdleAndStatusText) {
  Ref<TThreadManager> pool = TThreadManager::Create("Test TM");
  pool->SetCapacity(3);
  EXPECT_TRUE(pool->AllThreadsIdle());
  EXPECT_EQ(pool->GetStatusText(), "");
  TEvent release(true);
  int32_t writer = pool->RunTask([&] { release.WaitFor(); }, "Log File Write");
  TEvent hold(true);
  std::latch running(1);
  int32_t other = pool->RunTask(
      [&] {
        running.count_down();
        hold.WaitFor();
      },
      "Other");
  running.wait();
  // Below capacity: never "all busy", although every thread is.
  EXPECT_FALSE(pool->AllThreadsBusy());
  EXPECT_FALSE(pool->AllThreadsIdle());
  hold.Set();
  pool->WaitForTaskEnd(other);
  EXPECT_EQ(pool->GetStatusText(), "Proc 1: Log File Write  Proc 2: ");
  EXPECT_FALSE(pool->TaskIsFinished(writer));
  release.Set();
  pool->WaitForTaskEnd(writer);
  EXPECT_TRUE(pool->TaskIsFinished(writer));
  pool->StopTask(writer);  // a finished task: nothing happens
  pool->WaitForTaskEnd(writer);
  EXPECT_EQ(pool->GetTaskThreadID(writer), 0u);
  EXPECT_EQ(pool->GetTaskThreadID(0), 0u);
}

TEST_F(ThreadManagerTest, TaskWaitingForItselfOrForAllDoesNotDeadlock) {
  Ref<TThreadManager> pool = TThreadManager::Create("Test TM");
  std::atomic<int> done{0};
  int32_t id = pool->RunTask(
      [&] {
        pool->WaitForTaskEnd(CurrentTaskID());
        pool->WaitForTaskEnd(0);
        EXPECT_FALSE(pool->TaskIsFinished(0));
        done = 1;
      },
      "Self");
  pool->WaitForTaskEnd(id);
  EXPECT_EQ(done.load(), 1);
  EXPECT_TRUE(pool->TaskIsFinished(0));  // not a pool thread
}

TEST_F(ThreadManagerTest, StopIsCooperativeThroughSnoozeAndCheckTaskStop) {
  Ref<TThreadManager> pool = TThreadManager::Create("Test TM");
  std::latch inside(1);
  std::atomic<bool> aborted{false};
  int32_t id = pool->RunTask(
      [&] {
        inside.count_down();
        try {
          Snooze(3600 * 1000);
        } catch (const EAbort& e) {
          aborted = true;
          EXPECT_STREQ(e.what(), "Operation aborted");
          throw;
        }
      },
      "Sleeper");
  inside.wait();
  EXPECT_FALSE(CurrentTaskIsStopping());
  EXPECT_NO_THROW(CheckTaskStop());
  pool->StopTask(id);
  pool->WaitForTaskEnd(id);
  EXPECT_TRUE(aborted.load());
  EXPECT_TRUE(Reports().empty());  // EAbort is silent
}

TEST_F(ThreadManagerTest, SnoozeReturnsFalseWhenTheHandleIsSet) {
  TEvent handle(true, true);
  EXPECT_FALSE(Snooze(3600 * 1000, &handle));
  EXPECT_TRUE(Snooze(0, &handle));
  TEvent never;
  EXPECT_TRUE(Snooze(5, &never));
}

// Main-thread calls pumped during the sleep wake its steps early; the sleep as a whole
// still lasts its full time. A call is already queued when the sleep begins, so at least
// one is pumped during it however the threads are scheduled.
std::atomic<bool> g_callQueued{false};
void NoteQueuedCall() {
  g_callQueued = true;
  g_callQueued.notify_all();
}

TEST_F(ThreadManagerTest, SnoozeOnTheMainThreadLastsItsFullTimeWhileCallsArePumped) {
  ASSERT_TRUE(platform::IsMainThread());
  g_callQueued = false;
  SetMainThreadWakeHook(&NoteQueuedCall);
  std::atomic<bool> done{false}, finished{false};
  std::atomic<int> calls{0};
  std::thread caller([&] {
    while (!done.load()) detail::CallInMainThread([&] { ++calls; });
    finished = true;
  });
  g_callQueued.wait(false);
  EXPECT_EQ(calls.load(), 0);  // nothing pumped before the sleep
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(Snooze(250));
  auto took = std::chrono::steady_clock::now() - started;
  const int pumped = calls.load();
  done = true;
  while (!finished.load()) CheckSynchronize();  // the caller's last call may still wait
  caller.join();
  SetMainThreadWakeHook(nullptr);
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_GE(pumped, 1);
}

TEST_F(ThreadManagerTest, EscapingErrorsAreReportedOnceAndTheThreadLivesOn) {
  Ref<TThreadManager> pool = TThreadManager::Create("Test TM");
  pool->SetCapacity(1);
  pool->WaitForTaskEnd(pool->RunTask([] { throw EConvertError("bad number"); }, "Worker"));
  pool->WaitForTaskEnd(pool->RunTask([] { throw 42; }, "Odd"));
  pool->WaitForTaskEnd(pool->RunTask([] { RaiseAbort(); }, "Quiet"));
  std::atomic<bool> ran{false};
  pool->WaitForTaskEnd(pool->RunTask([&] { ran = true; }, "After"));
  EXPECT_TRUE(ran.load());
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, "Unexpected error in thread \"Worker\"");
  EXPECT_EQ(reports[0].details, "bad number\r\rStack info is not available");
  EXPECT_EQ(reports[1].text, "Unexpected error in thread \"Odd\"");
  EXPECT_EQ(reports[1].details.substr(0, 17), "Unknown exception");
}

TEST_F(ThreadManagerTest, CapacityZeroStartsNothing) {
  Ref<TThreadManager> pool = TThreadManager::Create("Test TM");
  pool->SetCapacity(0);
  EXPECT_EQ(pool->RunTask([] {}, "Never"), 0);
  EXPECT_EQ(pool->GetCapacity(), 0);
}

TEST_F(ThreadManagerTest, TaskIdsSkipZeroWhenTheCounterWraps) {
  Ref<TThreadManager> pool = TThreadManager::Create("Test TM");
  detail::SetNextTaskIdForTest(0xFFFFFFFFu);
  int32_t last = pool->RunTask([] {}, "Last");
  int32_t next = pool->RunTask([] {}, "Next");
  EXPECT_EQ(last, -1);
  EXPECT_EQ(next, 1);
  pool->WaitForTaskEnd(0);
}

TEST_F(ThreadManagerTest, MainThreadCallsRunOnTheMainThreadWhileItWaits) {
  ASSERT_TRUE(platform::IsMainThread());
  Ref<TThreadManager> pool = TThreadManager::Create("Test TM");
  std::atomic<bool> onMain{false};
  std::atomic<bool> rethrown{false};
  int32_t id = pool->RunTask(
      [&] {
        pool->RunInMainThread([&] { onMain = platform::IsMainThread(); });
        try {
          pool->RunInMainThread([] { throw EConvertError("from main"); });
        } catch (const EConvertError& e) {
          rethrown = AnsiString(e.what()) == "from main";
        }
      },
      "Caller");
  pool->WaitForTaskEnd(id);  // pumps the main-thread queue
  EXPECT_TRUE(onMain.load());
  EXPECT_TRUE(rethrown.load());

  std::thread alien([&] {
    try {
      pool->RunInMainThread([] {});
      ADD_FAILURE() << "an alien thread must be refused";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Alien thread");
    }
  });
  alien.join();
}

std::atomic<int> g_started{0}, g_ended{0};
TEvent g_endedEvent(true);
void OnThreadStart() { ++g_started; }
void OnThreadEnd() {
  ++g_ended;
  g_endedEvent.Set();
}

TEST_F(ThreadManagerTest, ThreadCallbacksAndIdleLifetime) {
  Ref<TThreadManager> pool = TThreadManager::Create("Test TM");
  RegisterThreadCallbacks(&OnThreadStart, &OnThreadEnd);
  RegisterThreadCallbacks(&OnThreadStart, nullptr);  // duplicate: ignored
  g_started = 0;
  g_ended = 0;
  g_endedEvent.Reset();
  pool->SetIdleThreadLifetime(1);
  pool->WaitForTaskEnd(pool->RunTask([] {}, "Short"));
  g_endedEvent.WaitFor();  // the idle thread ends by itself
  EXPECT_EQ(g_started.load(), 1);
  EXPECT_EQ(g_ended.load(), 1);
  UnregisterThreadCallbacks(&OnThreadStart, &OnThreadEnd);
}

TEvent g_startGate(true);
std::atomic<bool> g_startDone{false};
void BlockingStart() {
  g_startGate.WaitFor();
  g_startDone = true;
}

// A new thread is handed its task at once: the caller gets the task's ID (and, on asking,
// its thread's ID) while the thread still runs its start callbacks, and the task runs
// after them.
TEST_F(ThreadManagerTest, NewThreadRunsItsStartCallbacksBeforeItsFirstTask) {
  g_startGate.Reset();
  g_startDone = false;
  RegisterThreadCallbacks(&BlockingStart, nullptr);
  Ref<TThreadManager> pool = TThreadManager::Create("Test TM");
  std::atomic<bool> afterStart{false};
  std::atomic<uint32_t> ranOn{0};
  int32_t id = pool->RunTask(
      [&] {
        afterStart = g_startDone.load();
        ranOn = platform::CurrentThreadId();
      },
      "First");
  ASSERT_NE(id, 0);
  uint32_t threadID = pool->GetTaskThreadID(id);
  EXPECT_NE(threadID, 0u);
  g_startGate.Set();
  pool->WaitForTaskEnd(id);
  UnregisterThreadCallbacks(&BlockingStart, nullptr);
  EXPECT_TRUE(afterStart.load());
  EXPECT_EQ(ranOn.load(), threadID);
}

class Counter : public TReactiveThread {
 public:
  explicit Counter(bool failOnThird) : failOnThird_(failOnThird) { Start("Counter"); }
  ~Counter() override { Stop(); }
  std::atomic<int> steps{0};
  std::atomic<int> stops{0};
  TEvent stepped;

 protected:
  void WorkStep() override {
    if (++steps == 3 && failOnThird_) throw EConvertError("third");
    stepped.Set();
  }
  void OnStop() override { ++stops; }

 private:
  bool failOnThird_;
};

TEST_F(ThreadManagerTest, ReactiveThreadWakesPerWakeupAndStops) {
  InitThreadManager();
  {
    Counter c(false);
    EXPECT_TRUE(c.Active());
    c.Wakeup();
    c.stepped.WaitFor();
    c.Wakeup();
    c.stepped.WaitFor();
    EXPECT_EQ(c.steps.load(), 2);
    c.Stop();
    EXPECT_FALSE(c.Active());
    EXPECT_EQ(c.stops.load(), 1);
  }
  {
    Counter c(true);
    for (int i = 0; i < 2; ++i) {
      c.Wakeup();
      c.stepped.WaitFor();
    }
    int32_t id = c.TaskID();
    c.Wakeup();
    GlobalThreadManager()->WaitForTaskEnd(id);
    EXPECT_FALSE(c.Active());
    EXPECT_EQ(c.stops.load(), 1);  // OnStop ran after the exception
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].text, "Unexpected error in thread \"Counter\"");
  }
}

// A loop given its step as a closure and kept as its owner's last member. The step works
// on a member declared before it and is still inside a wake when the owner goes.
std::atomic<int> g_stepEndedBeforeMembersWent{-1};

struct LoopOwner {
  LoopOwner() { loop.Start("Loop owner"); }
  // Runs before the members go: only a step that ends after this point sets the flag.
  ~LoopOwner() { g_stepEndedBeforeMembersWent = 0; }
  void Step() {
    entered.Set();
    try {
      Snooze(600000);  // ends only by the stop request, raised as EAbort
    } catch (const EAbort&) {
      ++counts[0];
      g_stepEndedBeforeMembersWent = 1;
      throw;
    }
  }
  std::vector<int64_t> counts = std::vector<int64_t>(1);
  TEvent entered{true, false};
  TReactiveThread loop{[this] { Step(); }};
};

TEST_F(ThreadManagerTest, ClosureLoopStopsBeforeTheMembersItUsesGo) {
  InitThreadManager();
  {
    LoopOwner owner;
    EXPECT_TRUE(owner.loop.Active());
    owner.loop.Wakeup();
    owner.entered.WaitFor();
  }  // the loop, last, is stopped and waited for first
  EXPECT_EQ(g_stepEndedBeforeMembersWent.load(), 1);
  EXPECT_TRUE(Reports().empty());  // the stop's EAbort is not an error
}

TEST_F(ThreadManagerTest, PoolDestroyedFromItsOwnTask) {
  // The task drops the last reference: destruction must not wait on the task itself.
  TThreadManager* raw = TThreadManager::Create("Test TM").Detach();
  TEvent done(true);
  raw->RunTask(
      [raw, &done] {
        EXPECT_EQ(raw->Release(), 0);  // the last reference: the pool is destroyed here
        done.Set();
      },
      "Owner");
  EXPECT_TRUE(done.WaitFor(60000));  // bounded: a destruction that waited on itself hangs
}

}  // namespace
}  // namespace zb
