#include "tasks/task_proxy.h"

#include "framework/values/task_info.h"

namespace qx {

// ---- TqxCustomTaskProxy

void TqxCustomTaskProxy::SetCredentials(const AnsiString& domain, const AnsiString& user,
                                        const AnsiString& password) {
  domain_ = domain;
  user_ = user;
  password_ = password;
}

void TqxCustomTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TqxProxyModule::WriteSelfToStream(stream);
  TqxTaskInfo::CreateFromTask(*this)->WriteToStream(stream);
  stream.WriteShortString(password_);
  stream.WriteString(log_);
  stream.WriteString(notes_);
  stream.WriteString(exceptions_);
  stream.WriteString(warnings_);
}

void TqxCustomTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TqxProxyModule::ReadSelfFromStream(stream, revision);
  Ref<TqxTaskInfo> info = zb::Construct<TqxTaskInfo>();
  info->ReadFromStream(stream);
  zb::CheckCondition(info->GetTaskType() == GetTypeID(), "Data is not compatible");
  id_ = info->GetID();
  number_ = info->GetNumber();
  domain_ = info->GetDomain();
  user_ = info->GetUser();
  state_ = info->GetState();
  lastChange_ = info->GetLastChange();
  priority_ = info->GetPriority();
  notificationEmail_ = info->GetNotificationEmail();
  sendEmailNotification_ = info->GetSendEmailNotification();
  notificationCondition_ = info->GetNotificationCondition();
  caption_ = info->GetCaption();
  status_ = info->GetStatus();
  seenByUser_ = info->GetSeenByUser();
  daysToStayInQueue_ = info->GetDaysToStayInQueue();
  startTime_ = info->GetStartTime();
  password_ = stream.ReadShortString();
  log_ = stream.ReadString();
  notes_ = stream.ReadString();
  exceptions_ = stream.ReadString();
  warnings_ = stream.ReadString();
}

// ---- TQxPrintableTaskProxy

void TQxPrintableTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TqxCustomTaskProxy::WriteSelfToStream(stream);
  stream.WriteByte(destination_);
  stream.WriteStream(reportResults_);
}

void TQxPrintableTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TqxCustomTaskProxy::ReadSelfFromStream(stream, revision);
  destination_ = stream.ReadByte();
  // The results get a stream made for their size (in memory when there is room for it),
  // allocated only once the size is known to be in the stream; a size of 0 reads as nil.
  const int32_t size = stream.ReadInteger();
  if (size < 0 || size > zb::detail::BytesLeft(stream)) zb::RaiseStreamReadError();
  Ref<zb::IQxDualStream> results;
  if (size > 0) {
    results = zb::TQxDualStreamHolder::Create(size, false);
    results->RealStream().CopyBytesFrom(stream.RealStream(), size);
    results->SetPosition(0);
  }
  reportResults_ = results;
}

}  // namespace qx
