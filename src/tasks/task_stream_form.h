#pragma once
// The stream form shared by a task and its client proxy: the task summary, the ShortString
// password and the Strings log, notes, exceptions and warnings. Both classes hold the same
// member names and make this a friend; the caller holds whatever lock guards them.

#include "framework/values/task_info.h"

namespace qx {

struct TqxTaskStreamForm {
  template <class T>
  static void Write(T& task, zb::IQxDualStream& stream) {
    TqxTaskInfo::CreateFromTask(task)->WriteToStream(stream);
    stream.WriteShortString(task.password_);
    stream.WriteString(task.log_);
    stream.WriteString(task.notes_);
    stream.WriteString(task.exceptions_);
    stream.WriteString(task.warnings_);
  }

  // Reads the summary; when it names another type than the task's raises "Data is not
  // compatible" having taken nothing, else takes its values (the ID through setID) and
  // reads the password and the texts. A truncated stream leaves what was read so far.
  template <class T, class SetID>
  static void Read(T& task, zb::IQxDualStream& stream, SetID setID) {
    Ref<TqxTaskInfo> info = zb::Construct<TqxTaskInfo>();
    info->ReadFromStream(stream);
    zb::CheckCondition(info->GetTaskType() == task.GetTypeID(), "Data is not compatible");
    setID(info->GetID());
    task.number_ = info->GetNumber();
    task.domain_ = info->GetDomain();
    task.user_ = info->GetUser();
    task.state_ = info->GetState();
    task.lastChange_ = info->GetLastChange();
    task.priority_ = info->GetPriority();
    task.notificationEmail_ = info->GetNotificationEmail();
    task.sendEmailNotification_ = info->GetSendEmailNotification();
    task.notificationCondition_ = info->GetNotificationCondition();
    task.caption_ = info->GetCaption();
    task.status_ = info->GetStatus();
    task.seenByUser_ = info->GetSeenByUser();
    task.daysToStayInQueue_ = info->GetDaysToStayInQueue();
    task.startTime_ = info->GetStartTime();
    task.password_ = stream.ReadShortString();
    task.log_ = stream.ReadString();
    task.notes_ = stream.ReadString();
    task.exceptions_ = stream.ReadString();
    task.warnings_ = stream.ReadString();
  }
};

}  // namespace qx
