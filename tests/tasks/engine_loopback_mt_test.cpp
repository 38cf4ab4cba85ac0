// Engine tasks on threads: a three-phase task with forked and merged requests on real
// entry points, run by the fake task queue's engine harness and followed by the client
// over loopback until it is finished; and a running call of the task's own registry
// ended through that registry.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "classlib/runtime/thread_manager.h"
#include "data/db_access_proxy.h"
#include "data/query_objects.h"
#include "support/client/client_broker_fixture.h"
#include "support/data/fake_db_server.h"
#include "support/framework/fake_services.h"
#include "support/tasks/engine_fixture.h"
#include "support/tasks/fake_task_queue.h"
#include "tasks/task_queue_proxy.h"

namespace qx::test {
namespace {

const bool kEngineLoopbackEnv = InstallFrameworkEnvironment();

// The test talks to the queue as a client: its requests reach the broker's handler, which passes
// them to the fake queue or the fake database. The fake queue gives added tasks to the harness,
// which keeps their files in the temporary folder. The test therefore learns of progress by asking
// the queue again, not from the task object it added.
class EngineLoopback : public ClientBrokerFixture {
 protected:
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    RegisterDBAccessModule(reg);
    RegisterTaskQueueModule(reg);
    Ref<TFakeEMailer> m = mailer;
    // The function holds a reference to the fixture's own mailer and hands out that one, so the
    // test can read the messages sent through it. The settings object below is instead made anew
    // at each call of its function.
    reg.RegisterModule([m](Ref<zb::IInterface>& out) { out = m; }, IqxEMailer::IID, "EMail Module");
    reg.RegisterModule([](Ref<zb::IInterface>& out) { out = zb::Construct<TFakeTaskSettings>(); },
                       IqxSettings::IID, "Global Settings");
  }
  void SetUp() override {
    // The folder comes first because the harness is given its path, and goes last in TearDown(),
    // after the harness whose tasks use it.
    folder = std::make_unique<zb::testfiles::TempFolder>("qx-engine-queue");
    ::chmod(folder->Dir().c_str(), 0700);
    RegisterEngineTestTypes();
    InitQueryObjects();
    ClientBrokerFixture::SetUp();
    // The first function says which methods are served at all, the second who serves them. The
    // queue is asked first, so a method known to both fakes would go to the queue.
    broker.SetHandler(
        [](const AnsiString& m) { return TFakeTaskQueue::Serves(m) || TFakeDBServer::Serves(m); },
        [this](const Ref<IqxDatagram>& request) {
          return TFakeTaskQueue::Serves(request->GetHeader()->GetMethod()) ? fake.Handle(request)
                                                                           : db.Handle(request);
        });
    harness = std::make_unique<TEngineHarness>(folder->Dir());
    fake.RunEngineTasks(harness.get());
    queue = MainboardTaskQueue();
  }
  void TearDown() override {
    // The queue was given a bare pointer, so it must let go of the harness before the harness is
    // destroyed.
    fake.RunEngineTasks(nullptr);
    harness.reset();  // a task left unfinished is terminated
    queue = nullptr;
    ClientBrokerFixture::TearDown();
    FiniQueryObjects();
    folder.reset();
  }

  // Follows the task with the client until it is finished (bounded): its summary and its
  // requests, whose summaries must read as the client's.
  void FollowToTheEnd(const AnsiString& id) {
    // At least 4000 x 5 ms = 20 s pass before the task is given up. The failure is not fatal, so
    // the caller goes on to its own checks.
    for (int i = 0; i < 4000; ++i) {
      Ref<IqxTaskInfo> info = queue->GetTaskInfo(id);
      Ref<zb::IzbListOfValues> requests = queue->GetTaskRequests(id);
      for (int32_t r = 0; r < requests->GetCount(); ++r)
        EXPECT_NE(zb::As<IqxTaskRequestInfo>(requests->GetItem(r)->GetValue().AsInterface()),
                  nullptr);
      // The return comes after the requests have been looked at, so those of a finished task are
      // checked at least once. A nil info counts as not finished yet.
      if (info && info->GetState() == kTaskFinished) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the task did not finish";
  }

  Ref<TFakeEMailer> mailer = zb::Construct<TFakeEMailer>();
  TFakeDBServer db;
  TFakeTaskQueue fake;
  std::unique_ptr<zb::testfiles::TempFolder> folder;
  std::unique_ptr<TEngineHarness> harness;
  Ref<IqxTaskQueue> queue;
};

TEST_F(EngineLoopback, ThreePhaseTaskToEachFinalStatus) {
  const struct {
    int32_t outcome;
    const char* status;
  } cases[] = {{0, kStatusFinishedSuccessfully},
               {1, kStatusFinishedWithWarnings},
               {2, kStatusFinishedWithExceptions}};
  // The fixture is shared by the three cases, so the queue numbers their tasks 1, 2 and 3. The
  // same number names the state file and equals the count of messages sent so far.
  int32_t number = 0;
  for (const auto& c : cases) {
    ++number;
    Ref<IqxTestEngineTask> task =
        zb::As<IqxTestEngineTask>(queue->CreateTask(kTestEngineTaskType, true));
    ASSERT_NE(task, nullptr);
    // The ID is the link to the task once it is added: the result is fetched from the queue by it.
    const AnsiString id = task->GetID();
    task->SetOutcome(c.outcome);
    task->SetCaption("Scenario");
    task->SetSendEmailNotification(true);
    task->SetNotificationEmail("alice@example.com");
    queue->AddTask(task);

    FollowToTheEnd(id);
    Ref<IqxTestEngineTask> done = zb::As<IqxTestEngineTask>(queue->GetTask(id));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->GetState(), kTaskFinished);
    EXPECT_EQ(done->GetStatus(), c.status);
    EXPECT_EQ(done->GetNotes(), "\rSum = 12");  // (1 x 2) x 2 + (2 x 2) x 2
    EXPECT_EQ(done->GetUser(), "alice");
    EXPECT_EQ(done->GetNumber(), number);
    const std::string log = done->GetLog();
    for (const char* line :
         {"Phase \"Begin\" activated", "Phase \"Work\" activated", "Phase \"Collect\" activated",
          "Phase \"End\" activated", "Task finished"})
      EXPECT_NE(log.find(line), std::string::npos) << line;
    // Six requests: two forked, two merged, each started and finished.
    size_t started = 0;
    for (size_t at = log.find("started"); at != std::string::npos; at = log.find("started", at + 1))
      ++started;
    EXPECT_EQ(started, 4u);
    // The state file stays, the work folder is gone.
    const std::string stateFile = folder->Path(std::to_string(number) + ".tsk");
    // For the first task this is 1.tsk, which its owner alone may read and write, while the folder
    // named 1 must no longer exist.
    EXPECT_EQ(ModeOf(stateFile), 0600u);
    EXPECT_FALSE(std::filesystem::exists(folder->Path(std::to_string(number))));
    // This one stops the test when it fails, since back() below must not be called on an empty
    // list.
    ASSERT_EQ(mailer->Messages().size(), size_t(number));
    EXPECT_EQ(mailer->Messages().back().Subject, std::string("Your task ") + c.status);
    EXPECT_EQ(mailer->Messages().back().From, "Queue_manager@example.org");
  }
  EXPECT_TRUE(harness->Errors().empty());
}

// The switch must be set before the base SetUp() runs. Without the service, calls go to the entry
// points registered with the task itself.
class EngineOwnRegistry : public EngineFixture {
 protected:
  void SetUp() override {
    withAsyncFunctions = false;
    EngineFixture::SetUp();
  }
};

TEST_F(EngineOwnRegistry, RunningCallIsEndedThroughItsRegistry) {
  // Set on the call's thread and read on the test's, hence atomic. The entry point holds a
  // reference to it, so the test must not return while the call still runs; the wait near the end
  // sees to that.
  std::atomic<bool> entered{false};
  Ref<TqxTestEngineTask> task = NewTask([](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
    if (phase == "Begin") t.Add("Block", "Collect.Merge", 0, "", "R0");
  });
  // The entry point has to be known before RunTask(), which starts the request that names it.
  task->AsyncCalls()->RegisterEntryPoint(
      "Block", [&entered](const Ref<zb::IzbListOfValues>&, Ref<zb::IzbListOfValues>&) {
        // The loop below ends only on a stop, so the call cannot finish by itself while the test
        // looks at it.
        entered = true;
        while (!zb::CurrentTaskIsStopping()) zb::Snooze(5);
      });
  EXPECT_TRUE(task->RunTask());
  Ref<TqxTaskRequest> request(dynamic_cast<TqxTaskRequest*>(task->GetRequests()->Get(0).get()));
  EXPECT_EQ(request->GetState(), kRequestExecuting);
  const AnsiString callID = request->GetCallID();
  ASSERT_FALSE(callID.empty());
  task->SetPriority(3);
  // The call's thread may not have got this far yet, so a call that is not found is a failure only
  // when its body has been entered.
  EXPECT_EQ(task->AsyncCalls()->GetCurrentCalls()->FindCall(callID) != nullptr || !entered.load(),
            true);
  // The request is finished as soon as Terminate() returns, but the call may take longer to notice
  // the stop; the loop below allows it about 2000 x 5 ms = 10 s.
  task->Terminate();
  EXPECT_EQ(request->GetState(), kRequestFinished);
  EXPECT_EQ(request->GetCallID(), "");
  // The call ends and delivers nothing.
  for (int i = 0; i < 2000 && task->AsyncCalls()->GetCurrentCalls()->GetCount() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(task->AsyncCalls()->GetCurrentCalls()->GetCount(), 0);
  EXPECT_EQ(request->GetResults(), nullptr);
  EXPECT_EQ(task->GetExceptions(), "\rTask has been terminated");
}

TEST_F(EngineOwnRegistry, DefaultScenarioStepByStep) {
  Ref<TqxTestEngineTask> task = NewTask();
  task->Open(StateFile());
  // The test takes the queue's place and drives the task by repeated RunTask() calls, with pauses
  // for the calls on other threads. A task that never finishes leaves the loop after some 4 s and
  // fails the status check.
  for (int i = 0; i < 4000 && task->GetState() != kTaskFinished; ++i) {
    task->RunTask();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(task->GetStatus(), kStatusFinishedSuccessfully);
  EXPECT_EQ(task->GetNotes(), "\rSum = 12");
  auto phases = task->PhasesRun();
  ASSERT_GE(phases.size(), 4u);
  EXPECT_EQ(phases.back().first, "Collect");
}

}  // namespace
}  // namespace qx::test
