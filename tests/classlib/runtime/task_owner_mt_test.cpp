#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "classlib/runtime/task_owner.h"

namespace zb {
namespace {

// Works on its own member until stopped; the owner sits last, as it must.
struct Worker {
  explicit Worker(Ref<IThreadManager> pool = nullptr) {
    owner.Start([this] { Run(); }, "Worker", ThreadPriority::Normal, std::move(pool));
    started.WaitFor();
  }
  void Run() {
    started.Set();
    for (;;) {
      ++counts[0];
      Snooze(600000);  // ends by EAbort when stopped
    }
  }
  std::vector<int64_t> counts = std::vector<int64_t>(1);
  TEvent started{true, false};
  TaskOwner owner;
};

TEST(TaskOwner, OwnerDeathStopsAndWaitsForTheTask) {
  Ref<TThreadManager> ownPool = TThreadManager::Create("Own TM");
  for (Ref<IThreadManager> pool : {Ref<IThreadManager>(), Ref<IThreadManager>(ownPool)}) {
    SCOPED_TRACE(pool ? "own pool" : "global pool");
    IThreadManager& runner = pool ? *pool : *GlobalThreadManager();
    int32_t id = 0;
    {
      Worker w(pool);
      id = w.owner.TaskID();
      ASSERT_NE(id, 0);
      EXPECT_TRUE(w.owner.Started());
      EXPECT_FALSE(runner.TaskIsFinished(id));
    }
    EXPECT_TRUE(runner.TaskIsFinished(id));
  }
}

TEST(TaskOwner, StopIsIdempotentAndStartsAgain) {
  TaskOwner owner;
  owner.Stop();  // never started: nothing to do
  std::atomic<int> runs{0};
  for (int round = 0; round < 2; ++round) {
    TEvent ran{true, false};
    int32_t id = owner.Start(
        [&] {
          ++runs;
          ran.Set();
          Snooze(600000);
        },
        "Again");
    ran.WaitFor();
    owner.Stop();
    owner.Stop();
    EXPECT_FALSE(owner.Started());
    EXPECT_TRUE(GlobalThreadManager()->TaskIsFinished(id));
  }
  EXPECT_EQ(runs.load(), 2);
}

TEST(TaskOwner, StopFromTheTaskItselfDoesNotWait) {
  TaskOwner owner;
  TEvent done{true, false};
  int32_t id = owner.Start(
      [&] {
        owner.Stop();  // would never return if it waited for its own end
        done.Set();
      },
      "Self stop");
  EXPECT_TRUE(done.WaitFor(60000));
  GlobalThreadManager()->WaitForTaskEnd(id);
}

TEST(TaskOwner, PoolThatRunsNothingGivesNoTask) {
  Ref<TThreadManager> pool = TThreadManager::Create("Closed TM");
  pool->SetCapacity(0);
  TaskOwner owner;
  EXPECT_EQ(owner.Start([] {}, "Never", ThreadPriority::Normal, pool), 0);
  EXPECT_FALSE(owner.Started());
}

// An object of the model whose task calls a hook that a subclass overrides. The class
// stops its task in BeforeDestruction, so the subclass never has to.
class THookRunner : public TInterfacedObject {
 public:
  void Begin() {
    task_.Start([this] { Hook(); }, "Hook runner");
    entered_.WaitFor();
  }
  void BeforeDestruction() noexcept override {
    task_.Stop();
    TInterfacedObject::BeforeDestruction();
  }

 protected:
  virtual void Hook() = 0;
  TEvent entered_{true, false};

 private:
  TaskOwner task_;
};

std::atomic<int> g_hookEndedBeforeDestructor{-1};

class THookUser : public THookRunner {
 public:
  ~THookUser() override { g_hookEndedBeforeDestructor = hookEnded_ ? 1 : 0; }

 protected:
  void Hook() override {
    entered_.Set();
    try {
      Snooze(600000);  // ends only by the stop request, raised as EAbort
    } catch (const EAbort&) {
      hookEnded_ = true;
      throw;
    }
  }

 private:
  bool hookEnded_ = false;
};

TEST(TaskOwner, HookOfASubclassEndsBeforeItsDestructorRuns) {
  Ref<THookUser> user = Construct<THookUser>();
  user->Begin();
  user = nullptr;  // the last reference: the task is stopped before any destructor
  EXPECT_EQ(g_hookEndedBeforeDestructor.load(), 1);
}

}  // namespace
}  // namespace zb
