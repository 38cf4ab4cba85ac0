#pragma once
// A fake of the server's task queue for tests: it answers the "TaskQueue." requests of the
// task queue proxy from tasks kept in memory.
//
// CreateTask makes the task through the object factory by its type ID (an unknown type is
// an error answer) and hands it out with a new ID, state 0, Priority 1000 (with
// ApplyDefaults true, the account default when one is set) and DaysToStayInQueue 3 (a type
// run by the task engine keeps its own); it keeps nothing. AddTask stores the task with the
// next number (1, 2, ...) and the account of the request that carried it: domain, user and
// password come from the caller's authenticated identity, never from the task. GetTaskInfo
// and GetTask answer an empty value for an unknown ID; GetTaskRequests names each request
// summary by its request ID (a repeated ID is listed once); GetUserTaskStatus counts the
// caller's active, finished and unseen tasks and the other users' active ones;
// GetUserTaskInfoList lists the caller's tasks; ModifyTaskProperty takes the five property
// names (any other name, or an unknown ID, is an error answer); RemoveTask drops the task
// (an unknown ID does nothing).
//
// The fake reads and writes the task stream form with its own code (the summary block, the
// account and the texts, then the type's own bytes kept as they came), so that a fault of
// the product's proxies is not mirrored here. Every failure is answered as
// EFakeTaskQueueError, which the client raises as that class. Handle serialises requests
// under one mutex: any thread may call it.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "transport/datagram.h"

namespace qx::test {

class TFakeTCPClient;
class TestBroker;
class TEngineHarness;

ZB_EXCEPTION(EFakeTaskQueueError, EqxException);

// A request of a stored task, as its summary shows it.
struct FakeTaskRequest {
  AnsiString id, progress, errorText, warningText;
  uint8_t state = 0;
  double startTime = 0, finishTime = 0;
};

// A stored task's values as the fake holds them.
struct FakeTaskRecord {
  AnsiString id, typeID, domain, user, password, notificationEmail, caption, status;
  AnsiString log, notes, exceptions, warnings;
  int32_t number = 0, priority = 0, daysToStayInQueue = 0;
  uint8_t state = 0, notificationCondition = 0;
  bool sendEmailNotification = false, seenByUser = false;
  double lastChange = 0, startTime = 0;
  std::string ownFields;  // the type's own fields, as written
  std::vector<FakeTaskRequest> requests;
};

class TFakeTaskQueue {
 public:
  // Registers EFakeTaskQueueError and the test task types.
  TFakeTaskQueue();
  TFakeTaskQueue(const TFakeTaskQueue&) = delete;
  TFakeTaskQueue& operator=(const TFakeTaskQueue&) = delete;

  static bool Serves(const AnsiString& method);
  // The answer to one request, or the error answer of what its handling raised.
  Ref<IqxDatagram> Handle(const Ref<IqxDatagram>& request);
  // In process, behind the fake client connection: requests and answers pass through their
  // stream form, as on the wire.
  void ServeInProcess(TFakeTCPClient& client);
  // Over loopback, through the test broker.
  void ServeOnBroker(TestBroker& broker);

  // The account's default priority that ApplyDefaults gives; nullopt: none (1000).
  void SetAccountDefaultPriority(std::optional<int32_t> priority);
  // What the server's engine would do to a stored task.
  void SetTaskState(const AnsiString& id, uint8_t state, const AnsiString& status);
  void SetTaskLastChange(const AnsiString& id, double lastChange);
  void AddTaskRequest(const AnsiString& id, const FakeTaskRequest& request);
  // Stores a task as the server's engine would hold it, of any account: the task's values
  // (a new ID when it has none) with the next number, then `edit` fills in the rest (account,
  // state, status, times). Returns the ID.
  AnsiString Store(zb::IzbInterfacedObject& task, const std::function<void(FakeTaskRecord&)>& edit);
  // Stored tasks in the order they were added.
  std::vector<FakeTaskRecord> Tasks();
  // From now on a task added that is an engine task runs on the harness (which the test
  // keeps alive longer than the queue's use); what the queue answers about it comes from
  // the engine object: its values, its requests (GetTaskRequests) and its stream form.
  void RunEngineTasks(TEngineHarness* harness);

 private:
  Ref<zb::IzbListOfValues> Dispatch(const AnsiString& method, const Ref<IqxDatagram>& request);
  FakeTaskRecord& Stored(const AnsiString& id);
  FakeTaskRecord* Find(const AnsiString& id);
  // The record of an engine task brought up to date from the engine object.
  void RefreshFromEngine(FakeTaskRecord& record);

  std::mutex mutex_;
  std::vector<FakeTaskRecord> tasks_;
  int32_t nextNumber_ = 1;
  std::optional<int32_t> defaultPriority_;
  TEngineHarness* harness_ = nullptr;
};

}  // namespace qx::test
