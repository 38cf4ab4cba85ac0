#pragma once
// The client's task queue: the proxy of the server's "TaskQueue" module.

#include "client/proxies/service_proxy.h"
#include "framework/services/common_interfaces.h"

namespace qx {

// Each remote method is one request "TaskQueue.<method>" without "ClientID", with its
// arguments as named values in order: strings as String Variants, the Boolean as a Boolean
// Variant, the task as an object value, ANewValue unchanged. "Result" is taken as the
// interface the method gives: an empty value gives nil, an object without the interface
// raises EIntfCastError. An error answer is raised again as its own class. The local
// operations of the server's queue (GetActive, SetActive, TaskStateChanged) raise "Attempt
// to call local method as remote". Stateless.
class TqxTaskQueueProxy : public TqxServiceProxy, public virtual IqxTaskQueue {
  ZB_INTERFACES(TqxServiceProxy, IqxTaskQueue)
 public:
  TqxTaskQueueProxy() : TqxServiceProxy("TaskQueue", false) {}

  Ref<IqxTask> CreateTask(const AnsiString& taskType, bool applyDefaults) override;
  void AddTask(const Ref<IqxTask>& task) override;
  void RemoveTask(const AnsiString& id) override;
  Ref<IqxTaskInfo> GetTaskInfo(const AnsiString& id) override;
  Ref<IqxTask> GetTask(const AnsiString& id) override;
  Ref<zb::IzbListOfValues> GetTaskRequests(const AnsiString& id) override;
  bool GetActive() override { RaiseLocalMethodAsRemote(); }
  void SetActive(bool) override { RaiseLocalMethodAsRemote(); }
  void TaskStateChanged() override { RaiseLocalMethodAsRemote(); }
  Ref<zb::IzbListOfValues> GetUserTaskStatus() override;
  Ref<zb::IzbListOfValues> GetUserTaskInfoList() override;
  void ModifyTaskProperty(const AnsiString& id, const AnsiString& propName,
                          const zb::Variant& newValue) override;
};

// Registers the proxy (a new one per look-up) as "Task Queue" under IqxTaskQueue.
void RegisterTaskQueueModule(IqxModuleRegister& reg);

}  // namespace qx
