#pragma once
// An in-process task queue for the component tasks' conversions: CreateTask makes the task
// through the object factory (or, when an answer type is set, a task of that type instead)
// and records what it was asked; every other operation raises "Not supported by the
// recording queue". TaskQueueFixture installs one as the mainboard's task queue and
// registers the task types.

#include <string>
#include <vector>

#include "framework/services/common_interfaces.h"
#include "support/framework/framework_fixture.h"

namespace qx::test {

class TRecordingTaskQueue : public zb::TInterfacedObject, public virtual IqxTaskQueue {
  ZB_INTERFACES(zb::TInterfacedObject, IqxTaskQueue)

 public:
  struct Call {
    AnsiString taskType;
    bool applyDefaults;
  };
  // Every CreateTask call, in order.
  std::vector<Call> calls;
  // When not empty, CreateTask answers a task of this type whatever it is asked for.
  AnsiString answerType;

  Ref<IqxTask> CreateTask(const AnsiString& taskType, bool applyDefaults) override;
  // Every task added, in order; GetTask finds them by ID.
  std::vector<Ref<IqxTask>> added;
  void AddTask(const Ref<IqxTask>& task) override { added.push_back(task); }
  void RemoveTask(const AnsiString&) override { Unsupported(); }
  Ref<IqxTaskInfo> GetTaskInfo(const AnsiString&) override { Unsupported(); }
  Ref<IqxTask> GetTask(const AnsiString& id) override;
  Ref<zb::IzbListOfValues> GetTaskRequests(const AnsiString&) override { Unsupported(); }
  bool GetActive() override { return true; }
  void SetActive(bool) override {}
  void TaskStateChanged() override {}
  Ref<zb::IzbListOfValues> GetUserTaskStatus() override { Unsupported(); }
  Ref<zb::IzbListOfValues> GetUserTaskInfoList() override { Unsupported(); }
  void ModifyTaskProperty(const AnsiString&, const AnsiString&, const zb::Variant&) override {
    Unsupported();
  }

 private:
  [[noreturn]] static void Unsupported();
};

// A mainboard whose task queue is a TRecordingTaskQueue (`queue`), with the task types
// registered with the object factory and the class registry.
class TaskQueueFixture : public FrameworkFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  Ref<TRecordingTaskQueue> queue;
};

}  // namespace qx::test
