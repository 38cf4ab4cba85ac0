/*
 * Turns queued tasks and their requests into snapshots that can be streamed, and reads them back.
 * A snapshot starts either from the live object, by copying what its getters return at that
 * moment, or from a stream, by ReadSelfFromStream. The streams hold bare values with no field
 * names, so each reader must take the same types in the same order as its writer. Dates pass
 * through ReadTaskDateTime on the way in, and a bad one stops the read with an exception.
 */
#include "framework/values/task_info.h"

#include <cstdio>

#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/util/date_utils.h"

namespace qx {

double ReadTaskDateTime(zb::IQxDualStream& stream) {
  const double value = stream.ReadDouble();
  if (!zb::IsDateTimeInRange(value)) {
    // %.17g gives enough digits to identify the double exactly, and its longest finite form, such
    // as -1.2345678901234567e-300, takes 24 characters, well within 32.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    throw zb::EReadError(AnsiString("Invalid date in the task stream: ") + text);
  }
  return value;
}

// ---- TqxTaskInfo

Ref<TqxTaskInfo> TqxTaskInfo::CreateFromTask(IqxTask& task) {
  Ref<TqxTaskInfo> info = zb::Construct<TqxTaskInfo>();
  info->SetName(task.GetID());
  info->number_ = task.GetNumber();
  info->taskType_ = task.GetTaskType();
  info->user_ = task.GetUser();
  info->domain_ = task.GetDomain();
  info->priority_ = task.GetPriority();
  info->notificationEmail_ = task.GetNotificationEmail();
  info->sendEmailNotification_ = task.GetSendEmailNotification();
  info->notificationCondition_ = task.GetNotificationCondition();
  info->lastChange_ = task.GetLastChange();
  info->state_ = task.GetState();
  info->caption_ = task.GetCaption();
  info->status_ = task.GetStatus();
  info->seenByUser_ = task.GetSeenByUser();
  info->daysToStayInQueue_ = task.GetDaysToStayInQueue();
  info->startTime_ = task.GetStartTime();
  return info;
}

Ref<TqxTaskInfo> TqxTaskInfo::CreateFromFile(const AnsiString& fileName) {
  Ref<zb::IQxDualStream> file = zb::TQxDualStreamHolder::CreateFromFile(
      fileName, /*deleteOnClose=*/false, /*readOnly=*/true, /*shareDenyNone=*/false);
  // The file's first byte is not part of the plain form and must be consumed, or each later field
  // would be read one byte early.
  file->ReadByte();
  Ref<TqxTaskInfo> info = zb::Construct<TqxTaskInfo>();
  info->ReadFromStream(*file);
  return info;
}

void TqxTaskInfo::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbNamedObject::WriteSelfToStream(stream);
  stream.WriteShortString(GetName());
  stream.WriteInteger(number_);
  stream.WriteShortString(taskType_);
  stream.WriteShortString(domain_);
  stream.WriteShortString(user_);
  stream.WriteByte(GetState());
  stream.WriteInteger(GetPriority());
  stream.WriteShortString(GetNotificationEmail());
  stream.WriteBoolean(GetSendEmailNotification());
  stream.WriteShortString(GetCaption());
  // Status may exceed 255 characters, the limit of a ShortString, so it goes as a String.
  stream.WriteString(GetStatus());
  stream.WriteDouble(GetLastChange());
  stream.WriteBoolean(GetSeenByUser());
  stream.WriteInteger(daysToStayInQueue_);
  stream.WriteDouble(GetStartTime());
  stream.WriteByte(notificationCondition_);
}

// Values go into the fields one by one, so an exception from a bad date leaves those already read
// in place: a bad LastChange comes after Status is set and before SeenByUser. Such an object
// should be discarded, as CreateFromFile does when the exception leaves it.
void TqxTaskInfo::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbNamedObject::ReadSelfFromStream(stream, revision);
  SetName(stream.ReadShortString());
  number_ = stream.ReadInteger();
  taskType_ = stream.ReadShortString();
  domain_ = stream.ReadShortString();
  user_ = stream.ReadShortString();
  state_ = stream.ReadByte();
  priority_ = stream.ReadInteger();
  notificationEmail_ = stream.ReadShortString();
  sendEmailNotification_ = stream.ReadBoolean();
  caption_ = stream.ReadShortString();
  status_ = stream.ReadString();
  lastChange_ = ReadTaskDateTime(stream);
  seenByUser_ = stream.ReadBoolean();
  daysToStayInQueue_ = stream.ReadInteger();
  startTime_ = ReadTaskDateTime(stream);
  notificationCondition_ = stream.ReadByte();
}

// ---- TqxTaskRequestInfo

AnsiString RequestStatusText(uint8_t state, const AnsiString& errorText,
                             const AnsiString& warningText) {
  switch (state) {
    case 0:
      return "Waiting for resources";
    case 1:
      return "Starting";
    case 2:
      return "Executing";
    case 3:
      // An error text outranks a warning text, so a request with both reads "Finished with
      // exceptions".
      if (!errorText.empty()) return "Finished with exceptions";
      if (!warningText.empty()) return "Finished with warnings";
      return "Finished successfully";
    default:
      return "";
  }
}

Ref<TqxTaskRequestInfo> TqxTaskRequestInfo::Create(IqxTaskRequest& request) {
  Ref<TqxTaskRequestInfo> info = zb::Construct<TqxTaskRequestInfo>();
  info->SetName(request.GetID());
  info->progress_ = request.GetProgress();
  info->startTime_ = request.GetStartTime();
  info->finishTime_ = request.GetFinishTime();
  // The state is turned into text here and not kept, so a request that moves from 2 to 3 later
  // still reads "Executing" in this snapshot.
  info->status_ =
      RequestStatusText(request.GetState(), request.GetErrorText(), request.GetWarningText());
  return info;
}

void TqxTaskRequestInfo::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbNamedObject::WriteSelfToStream(stream);
  stream.WriteShortString(GetName());
  stream.WriteString(progress_);
  stream.WriteShortString(status_);
  stream.WriteDouble(startTime_);
  stream.WriteDouble(finishTime_);
}

void TqxTaskRequestInfo::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbNamedObject::ReadSelfFromStream(stream, revision);
  SetName(stream.ReadShortString());
  progress_ = stream.ReadString();
  status_ = stream.ReadShortString();
  startTime_ = ReadTaskDateTime(stream);
  finishTime_ = ReadTaskDateTime(stream);
}

}  // namespace qx
