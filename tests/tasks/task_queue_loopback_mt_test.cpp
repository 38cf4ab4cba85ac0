// A task of the test type on its whole road through the client connection and the
// loopback test broker, with the fake task queue as the server's queue.

#include <gtest/gtest.h>

#include <algorithm>

#include "classlib/object_stream_bytes.h"
#include "support/client/client_broker_fixture.h"
#include "support/tasks/fake_task_queue.h"
#include "support/tasks/test_task_types.h"
#include "tasks/task_queue_proxy.h"

namespace qx::test {
namespace {

// An initialiser at namespace scope makes the call run during static initialisation, ahead of the
// tests.
const bool kTaskLoopbackEnv = InstallFrameworkEnvironment();

using zb::Variant;

// Puts the fake behind the broker and fetches the queue from the client side. A call on queue thus
// travels through the connection and the broker to fake, where a test can look at the stored tasks
// or change them directly.
class TaskQueueLoopback : public ClientBrokerFixture {
 protected:
  // The base call keeps the modules that the client fixture registers itself; the task queue
  // module is added to them.
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    ClientBrokerFixture::RegisterDBAccess(reg);
    RegisterTaskQueueModule(reg);
  }
  // The base set-up comes first, and the fake serves on the broker before the queue is fetched, so
  // every request from a test finds it in place.
  void SetUp() override {
    ClientBrokerFixture::SetUp();
    fake.ServeOnBroker(broker);
    queue = MainboardTaskQueue();
  }
  // The fixture lets go of its queue reference before the base class takes down what the queue
  // works through.
  void TearDown() override {
    queue = nullptr;
    ClientBrokerFixture::TearDown();
  }
  // Counts requests by their full name, such as "TaskQueue.AddTask", as the broker recorded them.
  size_t Received(const char* method) {
    std::vector<std::string> methods = broker.Methods();
    return size_t(std::count(methods.begin(), methods.end(), method));
  }

  // Members are destroyed only after TearDown, so the fake is still there while the base class
  // shuts down.
  TFakeTaskQueue fake;
  Ref<IqxTaskQueue> queue;
};

TEST_F(TaskQueueLoopback, CreateFillAddFollowRemove) {
  ASSERT_NE(queue, nullptr);
  // Create: the server's new task arrives as the proxy class of its type.
  Ref<IqxTestTask> task = zb::As<IqxTestTask>(queue->CreateTask(kTestTaskType, false));
  // The cast succeeds only if the answer was built as the test type's own proxy class.
  ASSERT_NE(task, nullptr);
  const AnsiString id = task->GetID();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(task->GetPriority(), 1000);
  // A newly constructed proxy has 0 here, so the 3 must have come with the answer.
  EXPECT_EQ(task->GetDaysToStayInQueue(), 3);

  // Fill and add; the account the task claims is replaced by the caller's.
  task->SetCaption("Nightly");
  task->SetAmount(42);
  task->SetNotificationEmail("ops@example.com");
  task->AddNote("from the test");
  // The arguments are domain, user and password. All three are replaced, as the stored "dom",
  // "alice" and "pw1" show.
  zb::As<IqxTaskCredentials>(task)->SetCredentials("root", "admin", "secret");
  queue->AddTask(task);
  std::vector<FakeTaskRecord> stored = fake.Tasks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].number, 1);
  EXPECT_EQ(stored[0].user, "alice");
  EXPECT_EQ(stored[0].domain, "dom");
  EXPECT_EQ(stored[0].password, "pw1");
  EXPECT_EQ(stored[0].notes, "\rfrom the test");

  // Follow.
  Ref<IqxTaskInfo> info = queue->GetTaskInfo(id);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetState(), kTaskQueued);
  EXPECT_EQ(info->GetCaption(), "Nightly");
  fake.AddTaskRequest(id, {"R1", "Running", "", "", 2, 45000.25, 0});
  fake.SetTaskState(id, kTaskExecuting, "Running reports");
  Ref<zb::IzbListOfValues> requests = queue->GetTaskRequests(id);
  ASSERT_EQ(requests->GetCount(), 1);
  // The text follows from request state 2, not from the "Running" in the record.
  EXPECT_EQ(zb::As<IqxTaskRequestInfo>(requests->GetValue("R1").AsInterface())->GetStatus(),
            "Executing");
  fake.SetTaskState(id, kTaskFinished, kStatusFinishedSuccessfully);
  // The state was changed on the fake, so the task is fetched again.
  Ref<IqxTestTask> fetched = zb::As<IqxTestTask>(queue->GetTask(id));
  ASSERT_NE(fetched, nullptr);
  EXPECT_EQ(fetched->GetState(), kTaskFinished);
  EXPECT_EQ(fetched->GetStatus(), kStatusFinishedSuccessfully);
  EXPECT_EQ(fetched->GetAmount(), 42);
  EXPECT_EQ(fetched->GetUser(), "alice");
  Ref<zb::IzbListOfValues> status = queue->GetUserTaskStatus();
  EXPECT_EQ(status->GetValue("UserFinishedTasks").AsInteger(), 1);
  EXPECT_EQ(status->GetValue("UserNotSeenTasks").AsInteger(), 1);
  Ref<zb::IzbListOfValues> list = queue->GetUserTaskInfoList();
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetItem(0)->GetName(), id);

  // Modify: the Boolean travels as it is.
  queue->ModifyTaskProperty(id, "SeenByUser", Variant(true));
  EXPECT_TRUE(queue->GetTask(id)->GetSeenByUser());
  // Marking the task as seen takes the unseen count from 1 to 0.
  EXPECT_EQ(queue->GetUserTaskStatus()->GetValue("UserNotSeenTasks").AsInteger(), 0);

  // Remove.
  queue->RemoveTask(id);
  // Asking for a removed task gives nil, not an error.
  EXPECT_EQ(queue->GetTask(id), nullptr);
  EXPECT_EQ(queue->GetTaskInfo(id), nullptr);
  EXPECT_TRUE(fake.Tasks().empty());
}

TEST_F(TaskQueueLoopback, ErrorAnswersComeBackAsTheirClass) {
  try {
    queue->CreateTask("Task Nothing", true);
    // Without this line the test would pass when nothing is thrown.
    ADD_FAILURE() << "no error";
  } catch (const EFakeTaskQueueError& e) {
    EXPECT_EQ(e.Message(), "Unknown task type \"Task Nothing\"");
  }
  Ref<IqxTask> task = queue->CreateTask(kTestTaskType, false);
  // The task has to be in the queue so that the refusal concerns the property: Caption is not a
  // modifiable name.
  queue->AddTask(task);
  EXPECT_THROW(queue->ModifyTaskProperty(task->GetID(), "Caption", Variant(AnsiString("x"))),
               EFakeTaskQueueError);
}

// At 256 bytes the caption is one too long for its one-byte length, so writing the task fails
// before a request goes out.
TEST_F(TaskQueueLoopback, LongShortStringSendsNothing) {
  Ref<IqxTask> task = queue->CreateTask(kTestTaskType, false);
  task->SetCaption(AnsiString(256, 'c'));
  EXPECT_EQ(zb::ErrorText([&] { queue->AddTask(task); }), "String is long");
  // A later request arrives; the refused one never did.
  queue->GetUserTaskStatus();
  EXPECT_TRUE(broker.WaitFor("TaskQueue.GetUserTaskStatus"));
  // The count is taken after the later request has arrived, so zero does not merely mean that the
  // broker was looked at too early.
  EXPECT_EQ(Received("TaskQueue.AddTask"), 0u);
  EXPECT_TRUE(fake.Tasks().empty());
}

}  // namespace
}  // namespace qx::test
