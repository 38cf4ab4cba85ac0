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
  reportResults_ = stream.ReadStream(nullptr, /*nilWhenEmpty=*/true);
}

}  // namespace qx
