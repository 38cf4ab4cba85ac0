/*
 * CreateTask depends on the object factory knowing the type, so SetUp registers the task types
 * before any test can ask for one. The queue is then registered as a module that hands out the
 * same object at each request, so a test inspects the very instance the tasks used.
 */
#include "support/tasks/recording_task_queue.h"

#include "classlib/object/object_factory.h"
#include "framework/core/mainboard.h"
#include "tasks/component/queue_task.h"
#include "tasks/types/task_types.h"

namespace qx::test {

Ref<IqxTask> TRecordingTaskQueue::CreateTask(const AnsiString& taskType, bool applyDefaults) {
  calls.push_back({taskType, applyDefaults});
  const AnsiString type = answerType.empty() ? taskType : answerType;
  return zb::As<IqxTask>(zb::ObjectFactory()->CreateByTypeID(type));
}

Ref<IqxTask> TRecordingTaskQueue::GetTask(const AnsiString& id) {
  for (const Ref<IqxTask>& task : added)
    if (task->GetID() == id) return task;
  throw zb::Exception("Task " + id + " not found");
}

void TRecordingTaskQueue::Unsupported() {
  throw zb::Exception("Not supported by the recording queue");
}

void TaskQueueFixture::SetUp() {
  FrameworkFixture::SetUp();
  RegisterTaskTypes();
  queue = zb::Construct<TRecordingTaskQueue>();
  // The lambda holds its own reference instead of the fixture, so the registered module still
  // works after TearDown clears `queue`.
  Ref<TRecordingTaskQueue> held = queue;
  board->ModuleRegister()->RegisterModule([held](Ref<zb::IInterface>& out) { out = held; },
                                          IqxTaskQueue::IID, "Task Queue");
  board->InitializeModules();
}

void TaskQueueFixture::TearDown() {
  SetQueueTaskClock(nullptr);
  SetBasicQueueTaskHelperClass(nullptr);
  queue = nullptr;
  FrameworkFixture::TearDown();
}

}  // namespace qx::test
