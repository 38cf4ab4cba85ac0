// Parallel work under contexts: a pool task runs under a clone of its caller's context and
// leaves no context behind; waits ask the pool that runs the task; contexts are found and
// released from several threads at once.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "framework/core/context_manager.h"
#include "framework/core/mainboard.h"
#include "support/framework/framework_fixture.h"

namespace qx {
namespace {

using zb::Ref;

const bool kParallelTaskEnv = test::InstallFrameworkEnvironment();

class ParallelTaskTest : public test::ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    caller = manager->CreateThreadContext("bob@acme", "pw", "", "");
  }
  void TearDown() override {
    caller = nullptr;
    ContextFixture::TearDown();
  }
  Ref<IqxContext> caller;
};

// What a routine saw of its context.
struct Seen {
  std::string id;
  std::string user;
  zb::IInterface* account = nullptr;
  size_t stackDepth = 0;
  TqxParallelParams params;
};

TEST_F(ParallelTaskTest, TaskRunsUnderACloneAndLeavesNoContext) {
  Ref<zb::TThreadManager> pool = zb::TThreadManager::Create("Parallel test TM");
  pool->SetCapacity(1);  // one thread: the next task runs where the first ran
  Seen seen;
  int32_t id = caller->RunParallelTask(
      [&](const TqxParallelParams& params) {
        Ref<IqxContext> context = Context();
        seen.id = context->GetID();
        seen.user = context->GetUserAccount()->GetUserName();
        seen.account = zb::Identity(context->GetUserAccount());
        seen.params = params;
        manager->PushThreadContext();  // left on the stack on purpose
        manager->PushThreadContext();
      },
      {zb::Variant(int32_t(7)), zb::Variant(AnsiString("x"))}, "Under a clone",
      zb::ThreadPriority::Normal, pool);
  ASSERT_NE(id, 0);
  caller->WaitForTask(id);
  EXPECT_TRUE(caller->TaskIsFinished(id));
  EXPECT_NE(seen.id, caller->GetID());
  EXPECT_EQ(seen.user, "bob");
  EXPECT_EQ(seen.account, zb::Identity(caller->GetUserAccount()));
  ASSERT_EQ(seen.params.size(), 2u);
  EXPECT_EQ(seen.params[0].AsInteger(), 7);
  EXPECT_FALSE(manager->FindContextByID(seen.id));  // the clone is gone with the task
  // The same thread, next task: no context and an empty stack.
  bool hadContext = true;
  size_t depth = 99;
  pool->WaitForTaskEnd(pool->RunTask(
      [&] {
        hadContext = bool(Context());
        depth = ThreadContextStackDepth();
      },
      "Check"));
  EXPECT_FALSE(hadContext);
  EXPECT_EQ(depth, 0u);
}

// A task put straight onto a pool (as the dispatchers do) that pushes and switches
// contexts leaves nothing for the next task on the same thread, and its context is released
// when it ends, not when the thread does.
TEST_F(ParallelTaskTest, PlainPoolTaskLeavesNoContext) {
  Ref<zb::TThreadManager> pool = zb::TThreadManager::Create("Plain task TM");
  pool->SetCapacity(1);
  std::string id;
  pool->WaitForTaskEnd(pool->RunTask(
      [&] {
        manager->PushThreadContext();
        id = manager->CreateThreadContext("amy@acme", "", "", "")->GetID();
      },
      "Switches and keeps"));
  EXPECT_FALSE(manager->FindContextByID(id));
  bool hadContext = true;
  size_t depth = 99;
  pool->WaitForTaskEnd(pool->RunTask(
      [&] {
        hadContext = bool(Context());
        depth = ThreadContextStackDepth();
      },
      "Check"));
  EXPECT_FALSE(hadContext);
  EXPECT_EQ(depth, 0u);
}

TEST_F(ParallelTaskTest, WaitAsksThePoolThatRunsTheTask) {
  Ref<zb::TThreadManager> pool = zb::TThreadManager::Create("Own pool TM");
  zb::TEvent release(true, false);
  std::atomic<bool> ended{false};
  int32_t id = caller->RunParallelMethod(
      [&](const TqxParallelParams&) {
        release.WaitFor();
        ended = true;
      },
      {}, "Held", zb::ThreadPriority::Normal, pool);
  // The global pool knows nothing of this task; the context's answer comes from its pool.
  EXPECT_FALSE(caller->TaskIsFinished(id));
  release.Set();
  caller->WaitForTask(id);
  EXPECT_TRUE(ended.load());
  EXPECT_TRUE(caller->TaskIsFinished(id));
}

TEST_F(ParallelTaskTest, RoutineThatRaisesStillClearsItsContext) {
  Ref<zb::TThreadManager> pool = zb::TThreadManager::Create("Failing TM");
  pool->SetCapacity(1);
  std::string cloneId;
  int32_t id = caller->RunParallelTask(
      [&](const TqxParallelParams&) {
        cloneId = Context()->GetID();
        throw zb::Exception("routine failed");
      },
      {}, "Failing", zb::ThreadPriority::Normal, pool);
  caller->WaitForTask(id);
  EXPECT_FALSE(manager->FindContextByID(cloneId));
  bool hadContext = true;
  pool->WaitForTaskEnd(pool->RunTask([&] { hadContext = bool(Context()); }, "Check"));
  EXPECT_FALSE(hadContext);
}

TEST_F(ParallelTaskTest, ManyThreadsCreateFindAndReleaseContexts) {
  constexpr int kTasks = 8;
  constexpr int kRounds = 200;
  std::atomic<int> failures{0};
  std::vector<int32_t> ids;
  for (int t = 0; t < kTasks; ++t)
    ids.push_back(caller->RunParallelTask(
        [&, t](const TqxParallelParams&) {
          for (int r = 0; r < kRounds; ++r) {
            const std::string id = "T" + std::to_string(t) + "-" + std::to_string(r);
            Ref<IqxContext> own =
                manager->CreateContext("u" + std::to_string(t) + "@acme", "", id, "");
            if (zb::Identity(manager->FindContextByID(id)) != zb::Identity(own)) ++failures;
            // Other threads' look-ups may hold it a moment longer; it is gone by the end.
            manager->FindContextsByDomain("ACME");
          }
        },
        {}, "Churn", zb::ThreadPriority::Normal, nullptr));
  for (int32_t id : ids) caller->WaitForTask(id);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(manager->FindContextsByDomain("acme")->GetCount(), 1);  // the caller
}

}  // namespace
}  // namespace qx
