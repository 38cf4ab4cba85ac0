/*
 * Moves the settings of a rebuild task between a queue component and the proxy that carries them
 * through a stream. Writing and reading walk the same field table, so both directions stay in
 * step. The component fills a proxy through its interface, one setter for each published property.
 */
#include "tasks/types/rebuild_temp_tables_task.h"

#include "classlib/component/published.h"

namespace qx {

std::span<const TaskField<TQxRebuildTempTablesTaskProxy>> TQxRebuildTempTablesTaskProxy::Fields() {
  using P = TQxRebuildTempTablesTaskProxy;
  // The order of the entries is the order in the stream, so moving, adding or dropping one changes
  // how streams already written are read. The array is static because the returned span only
  // points at it and must outlive the call.
  static const TaskField<P> kFields[] = {
      {"FullRebuild", &P::fullRebuild_}, {"UseRange", &P::useRange_},
      {"UseNumbers", &P::useNumbers_},   {"FromClient", &P::fromClient_},
      {"ToClient", &P::toClient_},       {"ClientNumbers", &P::clientNumbers_},
      {"ThreadsNbr", &P::threadsNbr_},
  };
  return kFields;
}

void TQxRebuildTempTablesTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  // The common part goes first, because ReadSelfFromStream takes it off the stream first.
  TqxCustomTaskProxy::WriteSelfToStream(stream);
  WriteTaskFields(*this, Fields(), stream);
}

void TQxRebuildTempTablesTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream,
                                                       uint8_t revision) {
  TqxCustomTaskProxy::ReadSelfFromStream(stream, revision);
  ReadTaskFields(*this, Fields(), stream);
}

ZB_PUBLISHED(TRebuildTempTablesTask, TParallelQueueTask,
             zb::Published("FullRebuild", &TRebuildTempTablesTask::FullRebuild),
             zb::Published("UseRange", &TRebuildTempTablesTask::UseRange),
             zb::Published("UseNumbers", &TRebuildTempTablesTask::UseNumbers),
             zb::Published("FromClient", &TRebuildTempTablesTask::FromClient),
             zb::Published("ToClient", &TRebuildTempTablesTask::ToClient),
             zb::Published("ClientNumbers", &TRebuildTempTablesTask::ClientNumbers),
             zb::Published("ThreadsNbr", &TRebuildTempTablesTask::ThreadsNbr))

Ref<IqxTask> TRebuildTempTablesTask::CreateQueueTask() {
  Ref<IqxRebuildTempTablesTask> task =
      NewQueueTaskAs<IqxRebuildTempTablesTask>(kRebuildTempTablesTaskType);
  task->SetFullRebuild(FullRebuild);
  task->SetUseRange(UseRange);
  task->SetUseNumbers(UseNumbers);
  task->SetFromClient(FromClient);
  task->SetToClient(ToClient);
  task->SetClientNumbers(ClientNumbers);
  task->SetThreadsNbr(ThreadsNbr);
  return task;
}

}  // namespace qx
