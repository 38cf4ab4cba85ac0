// The task queue proxy against the fake task queue in process: what each method puts on
// the wire and what it makes of the answer; and the wire form of the two requests that
// carry a task type or a task.

#include "tasks/task_queue_proxy.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "classlib/object_stream_bytes.h"
#include "support/client/fake_client.h"
#include "support/golden_bytes.h"
#include "support/tasks/fake_task_queue.h"
#include "support/tasks/task_queue_fixture.h"
#include "support/tasks/test_task_types.h"

namespace qx::test {
namespace {

// Runs the task queue proxy against a fake queue in the same process and checks both directions:
// the request the client recorded and the value or exception the caller gets back. Most of the
// work is in one table whose rows share a single queue and fake, so they must run in order; a task
// added by one row is refused, then removed, by the next two. Before each row the loop chooses who
// answers, the fake or a canned reply, then compares the last request's method and parameters. The
// remaining tests cover exception classes, methods that must not reach the wire, exact request
// bytes and the account stored with a task.
const bool kTaskQueueProxyEnv = InstallFrameworkEnvironment();

using zb::Variant;
using QueueValues = std::vector<std::pair<AnsiString, Variant>>;

// The Variant types expected in the parameter lists. A row pairs each parameter name with one of
// these, so it pins down names, order and types but not the values sent.
constexpr uint16_t kStr = zb::varString, kBool = zb::varBoolean, kInt = zb::varInteger,
                   kObj = zb::varUnknown;

class TaskQueueInProcess : public InProcessTaskQueueFixture {
 protected:
  // The base fixture comes first because the proxy is looked up in the environment it prepares.
  void SetUp() override {
    InProcessTaskQueueFixture::SetUp();
    queue = MainboardTaskQueue();
  }
  void TearDown() override {
    // The reference is dropped before the base fixture takes down what the proxy was fetched from.
    queue = nullptr;
    InProcessTaskQueueFixture::TearDown();
  }
  // A new "Task Test" with the caption and amount, queued; its ID.
  AnsiString QueueTestTask(const AnsiString& caption, int32_t amount) {
    // The task is created through the queue, so one call of this helper sends two requests, a
    // create and an add. Code that counts requests must take its starting count afterwards.
    Ref<IqxTestTask> task = zb::As<IqxTestTask>(queue->CreateTask(kTestTaskType, false));
    task->SetCaption(caption);
    task->SetAmount(amount);
    queue->AddTask(task);
    return task->GetID();
  }

  Ref<IqxTaskQueue> queue;
};

TEST_F(TaskQueueInProcess, RegisteredAsTheMainboardsTaskQueue) {
  ASSERT_NE(queue, nullptr);
  // The cast to the concrete class shows that calls go through the proxy and not straight to an
  // implementation in the same process.
  EXPECT_NE(dynamic_cast<TqxTaskQueueProxy*>(queue.get()), nullptr);
  EXPECT_NE(zb::Supports<IqxProxyModule>(queue), nullptr);
  // A new proxy per look-up.
  EXPECT_NE(zb::Identity(board->ModuleRegister()->GetModule(IqxTaskQueue::IID, true)),
            zb::Identity(board->ModuleRegister()->GetModule(IqxTaskQueue::IID, true)));
}

TEST_F(TaskQueueInProcess, MethodTable) {
  // The order of these two calls fixes numbers and positions used below: "first" is number 1 at
  // index 0 of the fake's list, "second" is number 2 at index 1.
  const AnsiString id = QueueTestTask("first", 42);
  const AnsiString other = QueueTestTask("second", 7);
  fake.AddTaskRequest(id, {"R1", "half", "", "", 2, 1.0, 0.0});
  fake.AddTaskRequest(id, {"R2", "done", "", "w", 3, 1.0, 2.0});
  // R1 is reported a second time; the "requests" row still expects two entries, R1 and R2, so a
  // repeated name must not add a third.
  fake.AddTaskRequest(id, {"R1", "again", "", "", 0, 0.0, 0.0});
  // Gives the status row one active and one finished task to count.
  fake.SetTaskState(other, kTaskFinished, kStatusFinishedSuccessfully);
  // Declared outside the table because two rows use the same object: "add" fills it and "add
  // again" submits it once more. The lambdas capture it by reference, as it is still null when
  // they are created.
  Ref<TqxTestTaskProxy> toAdd;

  struct QueueCase {
    const char* name;
    const char* method;
    Params params;
    // An engaged but empty list is not the same as nullopt: it produces an answer that carries no
    // values at all.
    std::optional<QueueValues> canned;  // nullopt: the fake answers
    std::function<void(IqxTaskQueue&)> call;
    // Null means that the call must not raise; the loop then expects an empty error text.
    const char* error = nullptr;
  };
  const std::vector<QueueCase> cases = {
      {"create",
       "TaskQueue.CreateTask",
       {{"ATaskType", kStr}, {"ApplyDefaults", kBool}},
       std::nullopt,
       [](IqxTaskQueue& q) {
         Ref<IqxTask> t = q.CreateTask(kTestTaskType, true);
         // A failed ASSERT in a row's lambda leaves only that lambda; the loop goes on to check
         // the request.
         ASSERT_NE(zb::Supports<IqxTestTask>(t), nullptr);
         EXPECT_TRUE(std::regex_match(std::string(t->GetID()), std::regex("^[0-9A-F]{32}$")));
         EXPECT_EQ(t->GetState(), kTaskQueued);
         EXPECT_EQ(t->GetPriority(), 1000);
         EXPECT_EQ(t->GetDaysToStayInQueue(), 3);
       }},
      {"create with the account's default",
       "TaskQueue.CreateTask",
       {{"ATaskType", kStr}, {"ApplyDefaults", kBool}},
       std::nullopt,
       [this](IqxTaskQueue& q) {
         // The account's default of 250 counts only when ApplyDefaults is true; with false the
         // priority stays 1000. It is cleared at the end so that later rows start without it.
         fake.SetAccountDefaultPriority(250);
         EXPECT_EQ(q.CreateTask(kTestPrintableTaskType, true)->GetPriority(), 250);
         EXPECT_EQ(q.CreateTask(kTestPrintableTaskType, false)->GetPriority(), 1000);
         fake.SetAccountDefaultPriority(std::nullopt);
       }},
      {"create of an unknown type",
       "TaskQueue.CreateTask",
       {{"ATaskType", kStr}, {"ApplyDefaults", kBool}},
       std::nullopt,
       [](IqxTaskQueue& q) { q.CreateTask("Task Nothing", false); },
       "Unknown task type \"Task Nothing\""},
      {"add",
       "TaskQueue.AddTask",
       {{"ATask", kObj}},
       std::nullopt,
       [&](IqxTaskQueue& q) {
         // Constructed directly instead of through CreateTask, so the test picks the ID and the
         // row's only request is the add.
         toAdd = zb::Construct<TqxTestTaskProxy>();
         toAdd->SetID("T3");
         toAdd->SetAmount(9);
         q.AddTask(toAdd);
         FakeTaskRecord stored = fake.Tasks().back();
         EXPECT_EQ(stored.id, "T3");
         // Two tasks were queued before the table ran, so this one gets number 3.
         EXPECT_EQ(stored.number, 3);
         // The type's own data is just the amount, a 32-bit little-endian integer: 9 becomes 09 00
         // 00 00.
         EXPECT_EQ(stored.ownFields, Bytes("09 00 00 00"));
       }},
      {"add again",
       "TaskQueue.AddTask",
       {{"ATask", kObj}},
       std::nullopt,
       [&](IqxTaskQueue& q) { q.AddTask(toAdd); },
       "Task \"T3\" cannot be added"},
      {"remove",
       "TaskQueue.RemoveTask",
       {{"AID", kStr}},
       std::nullopt,
       [this](IqxTaskQueue& q) {
         q.RemoveTask("T3");
         // Back to the two tasks queued at the start, which the later counts and index checks rely
         // on.
         EXPECT_EQ(fake.Tasks().size(), 2u);
       }},
      {"task info",
       "TaskQueue.GetTaskInfo",
       {{"AID", kStr}},
       std::nullopt,
       [&](IqxTaskQueue& q) {
         Ref<IqxTaskInfo> info = q.GetTaskInfo(id);
         ASSERT_NE(info, nullptr);
         EXPECT_EQ(info->GetNumber(), 1);
         EXPECT_EQ(info->GetCaption(), "first");
         EXPECT_EQ(info->GetUser(), "alice");
         EXPECT_EQ(info->GetTaskType(), kTestTaskType);
       }},
      {"task info of an unknown ID",
       "TaskQueue.GetTaskInfo",
       {{"AID", kStr}},
       std::nullopt,
       [](IqxTaskQueue& q) { EXPECT_EQ(q.GetTaskInfo("nope"), nullptr); }},
      {"task",
       "TaskQueue.GetTask",
       {{"AID", kStr}},
       std::nullopt,
       [&](IqxTaskQueue& q) {
         Ref<IqxTestTask> t = zb::As<IqxTestTask>(q.GetTask(id));
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->GetAmount(), 42);
         EXPECT_EQ(t->GetNumber(), 1);
       }},
      {"task of an unknown ID",
       "TaskQueue.GetTask",
       {{"AID", kStr}},
       std::nullopt,
       [](IqxTaskQueue& q) { EXPECT_EQ(q.GetTask("nope"), nullptr); }},
      {"requests",
       "TaskQueue.GetTaskRequests",
       {{"AID", kStr}},
       std::nullopt,
       [&](IqxTaskQueue& q) {
         Ref<zb::IzbListOfValues> list = q.GetTaskRequests(id);
         ASSERT_EQ(list->GetCount(), 2);
         EXPECT_EQ(list->GetItem(0)->GetName(), "R1");
         Ref<IqxTaskRequestInfo> r2 =
             zb::As<IqxTaskRequestInfo>(list->GetValue("R2").AsInterface());
         EXPECT_EQ(r2->GetStatus(), "Finished with warnings");
         EXPECT_EQ(r2->GetProgress(), "done");
       }},
      {"user task status",
       "TaskQueue.GetUserTaskStatus",
       {},
       std::nullopt,
       [](IqxTaskQueue& q) {
         Ref<zb::IzbListOfValues> counts = q.GetUserTaskStatus();
         // "first" is still active, "second" is finished and unseen. The row that marks "second"
         // as seen must stay below this one, or the unseen count would no longer be 1.
         EXPECT_EQ(counts->GetValue("UserActiveTasks").AsInteger(), 1);
         EXPECT_EQ(counts->GetValue("OtherActiveTasks").AsInteger(), 0);
         EXPECT_EQ(counts->GetValue("UserFinishedTasks").AsInteger(), 1);
         EXPECT_EQ(counts->GetValue("UserNotSeenTasks").AsInteger(), 1);
       }},
      {"user task list",
       "TaskQueue.GetUserTaskInfoList",
       {},
       std::nullopt,
       [&](IqxTaskQueue& q) {
         Ref<zb::IzbListOfValues> list = q.GetUserTaskInfoList();
         ASSERT_EQ(list->GetCount(), 2);
         // The list is keyed by task ID, so an entry can be fetched without knowing its position.
         EXPECT_EQ(zb::As<IqxTaskInfo>(list->GetValue(other).AsInterface())->GetStatus(),
                   kStatusFinishedSuccessfully);
       }},
      {"modify with a Boolean",
       "TaskQueue.ModifyTaskProperty",
       {{"AID", kStr}, {"APropName", kStr}, {"ANewValue", kBool}},
       std::nullopt,
       [&](IqxTaskQueue& q) {
         // The type of ANewValue on the wire follows the Variant passed in: Boolean here, Integer
         // and String in the next rows.
         q.ModifyTaskProperty(other, "seenbyuser", Variant(true));
         EXPECT_TRUE(fake.Tasks()[1].seenByUser);
       }},
      {"modify with an Integer",
       "TaskQueue.ModifyTaskProperty",
       {{"AID", kStr}, {"APropName", kStr}, {"ANewValue", kInt}},
       std::nullopt,
       [&](IqxTaskQueue& q) {
         q.ModifyTaskProperty(id, "Priority", Variant(int32_t{7}));
         EXPECT_EQ(fake.Tasks()[0].priority, 7);
       }},
      {"modify the notes",
       "TaskQueue.ModifyTaskProperty",
       {{"AID", kStr}, {"APropName", kStr}, {"ANewValue", kStr}},
       std::nullopt,
       [&](IqxTaskQueue& q) {
         q.ModifyTaskProperty(id, "Notes", Variant(AnsiString("whole")));
         EXPECT_EQ(fake.Tasks()[0].notes, "whole");
       }},
      {"modify another property",
       "TaskQueue.ModifyTaskProperty",
       {{"AID", kStr}, {"APropName", kStr}, {"ANewValue", kInt}},
       std::nullopt,
       [&](IqxTaskQueue& q) { q.ModifyTaskProperty(id, "State", Variant(int32_t{3})); },
       "Unknown task property \"State\""},
      {"an empty result",
       "TaskQueue.CreateTask",
       {{"ATaskType", kStr}, {"ApplyDefaults", kBool}},
       QueueValues{{"Result", Variant()}},
       [](IqxTaskQueue& q) { EXPECT_EQ(q.CreateTask(kTestTaskType, false), nullptr); }},
      {"a result of another class",
       "TaskQueue.GetTask",
       {{"AID", kStr}},
       QueueValues{{"Result", Variant(Ref<zb::IInterface>(zb::Construct<TqxTaskInfo>()))}},
       [](IqxTaskQueue& q) {
         // Called twice on purpose: EXPECT_THROW checks the class but swallows the exception, so
         // the second call lets it escape to the loop, which compares the text.
         EXPECT_THROW(q.GetTask("x"), zb::EIntfCastError);
         q.GetTask("x");
       },
       "Interface not supported"},
      {"no result",
       "TaskQueue.GetUserTaskInfoList",
       {},
       QueueValues{},
       [](IqxTaskQueue& q) { q.GetUserTaskInfoList(); },
       "Item \"Result\" does not exist"},
      {"remove reads nothing",
       "TaskQueue.RemoveTask",
       {{"AID", kStr}},
       QueueValues{},
       [](IqxTaskQueue& q) { q.RemoveTask("x"); }},
      {"modify reads nothing",
       "TaskQueue.ModifyTaskProperty",
       {{"AID", kStr}, {"APropName", kStr}, {"ANewValue", kStr}},
       QueueValues{},
       [](IqxTaskQueue& q) { q.ModifyTaskProperty("x", "Notes", Variant(AnsiString("n"))); }},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.canned) {
      QueueValues reply = *c.canned;
      // The script captures the reply by value, so it does not depend on a local that ends with
      // this block.
      client->SetScript([reply](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
        Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(request->GetHeader());
        for (const auto& [name, value] : reply) answer->GetParams()->AddValue(name, value);
        return answer;
      });
    } else {
      // Installed again for each such row, since a canned script from an earlier row would
      // otherwise go on answering.
      fake.ServeInProcess(*client);
    }
    const size_t before = client->Requests().size();
    std::string error;
    try {
      c.call(*queue);
    } catch (const zb::Exception& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.error ? c.error : "");
    // At least one new request, not exactly one, because some rows call the proxy more than once.
    // Only the last request is compared, so all calls in a row should use the same method and
    // parameter types.
    ASSERT_GE(client->Requests().size(), before + 1);
    EXPECT_EQ(client->Requests().back()->GetHeader()->GetMethod(), c.method);
    EXPECT_EQ(client->LastParams(), c.params);
  }
}

TEST_F(TaskQueueInProcess, ErrorAnswersKeepTheirClass) {
  // The table compares only messages; here the exception must also arrive as the class the fake
  // raised.
  EXPECT_THROW(queue->CreateTask("Task Nothing", true), EFakeTaskQueueError);
  EXPECT_THROW(queue->ModifyTaskProperty("nope", "Notes", Variant(AnsiString("n"))),
               EFakeTaskQueueError);
}

TEST_F(TaskQueueInProcess, LocalOperationsSendNothing) {
  const std::function<void()> calls[] = {
      [&] { queue->GetActive(); },
      [&] { queue->SetActive(true); },
      [&] { queue->TaskStateChanged(); },
  };
  for (const auto& call : calls)
    EXPECT_EQ(zb::ErrorText(call), "Attempt to call local method as remote");
  // The refusal comes before any request is built into traffic, and fetching the proxy during
  // set-up sent nothing either.
  EXPECT_TRUE(client->Requests().empty());
}

TEST_F(TaskQueueInProcess, DatagramParameterLists) {
  ASSERT_NE(queue->CreateTask(kTestTaskType, true), nullptr);
  // Names have a one-byte length, 0D for the 13 letters of ApplyDefaults. A Variant is FF, a
  // four-byte little-endian type and its data: 00 01 00 00 is 0x100, a String, followed by a
  // four-byte length of 9; 0B is Boolean, with true as FF FF.
  EXPECT_EQ(zb::PlainForm(*zb::As<zb::IzbInterfacedObject>(client->Requests().back()->GetParams())),
            Bytes("00 02 00 00 00 "                            // revision, count
                  "01 \"V\" 00 09 \"ATaskType\" "              // value, its name
                  "FF 00 01 00 00 09 00 00 00 \"Task Test\" "  // String Variant
                  "01 \"V\" 00 0D \"ApplyDefaults\" "          //
                  "FF 0B 00 00 00 FF FF"));                    // Boolean Variant true

  Ref<TqxTestTaskProxy> task = zb::Construct<TqxTestTaskProxy>();
  task->SetID("T1");
  task->SetAmount(1);
  queue->AddTask(task);
  std::string emptyValues;  // the rest of the summary, the password and the four texts
  for (int i = 0; i < 36 + 17; ++i) emptyValues += "00 ";
  // An object parameter is written as its type ID followed by the task's plain form. 53 zero bytes
  // stand for the unset fields, and the amount of 1 closes the form as 01 00 00 00.
  EXPECT_EQ(zb::PlainForm(*zb::As<zb::IzbInterfacedObject>(client->Requests().back()->GetParams())),
            Bytes("00 01 00 00 00 01 \"V\" 00 "
                  "06 01 \"ATask\" "   // the object value's mark and name
                  "09 \"Task Test\" "  // the type ID
                  "00 00 02 \"T1\" 00 00 00 00 09 \"Task Test\" " +
                  emptyValues + "01 00 00 00"));
  // One task, although CreateTask was called above as well: creating a task does not queue it,
  // only AddTask does.
  EXPECT_EQ(fake.Tasks().size(), 1u);
}

TEST_F(TaskQueueInProcess, SubmittedAccountIsTheCallers) {
  Ref<IqxTask> task = queue->CreateTask(kTestTaskType, false);
  // These credentials differ from the caller's in all three parts, so any of them surviving the
  // add would show in the stored record.
  zb::As<IqxTaskCredentials>(task)->SetCredentials("otherdom", "mallory", "guess");
  queue->AddTask(task);
  FakeTaskRecord stored = fake.Tasks().back();
  EXPECT_EQ(stored.domain, "dom");
  EXPECT_EQ(stored.user, "alice");
  EXPECT_EQ(stored.password, "pw1");
  // Read back through the proxy too, to show that the replaced account is also what a client sees.
  Ref<IqxTask> fetched = queue->GetTask(task->GetID());
  EXPECT_EQ(fetched->GetUser(), "alice");
  EXPECT_EQ(fetched->GetDomain(), "dom");
}

}  // namespace
}  // namespace qx::test
