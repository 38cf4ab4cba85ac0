/*
 * Forwards the remote queue operations to the server, one call each: arguments are added by name,
 * Send carries out the exchange, and the answer's "Result" is taken as the wanted interface. The
 * argument names are part of the request, so their uneven spelling ("ApplyDefaults" beside
 * "ATaskType") has to stay.
 */
#include "tasks/task_queue_proxy.h"

namespace qx {

Ref<IqxTask> TqxTaskQueueProxy::CreateTask(const AnsiString& taskType, bool applyDefaults) {
  return Call("CreateTask")
      .In("ATaskType", taskType)
      .In("ApplyDefaults", applyDefaults)
      .Send()
      .Object<IqxTask>("Result");
}

void TqxTaskQueueProxy::AddTask(const Ref<IqxTask>& task) {
  // No result is read here, but an error answer still raises.
  Call("AddTask").In("ATask", ObjectValue(task)).Send();
}

void TqxTaskQueueProxy::RemoveTask(const AnsiString& id) {
  Call("RemoveTask").In("AID", id).Send();
}

Ref<IqxTaskInfo> TqxTaskQueueProxy::GetTaskInfo(const AnsiString& id) {
  return Call("GetTaskInfo").In("AID", id).Send().Object<IqxTaskInfo>("Result");
}

Ref<IqxTask> TqxTaskQueueProxy::GetTask(const AnsiString& id) {
  return Call("GetTask").In("AID", id).Send().Object<IqxTask>("Result");
}

Ref<zb::IzbListOfValues> TqxTaskQueueProxy::GetTaskRequests(const AnsiString& id) {
  return Call("GetTaskRequests").In("AID", id).Send().Object<zb::IzbListOfValues>("Result");
}

Ref<zb::IzbListOfValues> TqxTaskQueueProxy::GetUserTaskStatus() {
  return Call("GetUserTaskStatus").Send().Object<zb::IzbListOfValues>("Result");
}

Ref<zb::IzbListOfValues> TqxTaskQueueProxy::GetUserTaskInfoList() {
  return Call("GetUserTaskInfoList").Send().Object<zb::IzbListOfValues>("Result");
}

void TqxTaskQueueProxy::ModifyTaskProperty(const AnsiString& id, const AnsiString& propName,
                                           const zb::Variant& newValue) {
  // The name is not checked against TaskPropertyOf on this side.
  Call("ModifyTaskProperty")
      .In("AID", id)
      .In("APropName", propName)
      .In("ANewValue", newValue)
      .Send();
}

void RegisterTaskQueueModule(IqxModuleRegister& reg) {
  // The lambda needs no captures, and since the proxy keeps no state, separate instances behave
  // alike.
  reg.RegisterModule([](Ref<zb::IInterface>& out) { out = zb::Construct<TqxTaskQueueProxy>(); },
                     IqxTaskQueue::IID, "Task Queue");
}

}  // namespace qx
