#pragma once
// Summaries of the task queue's work for clients and lists: TqxTaskInfo (one queued task;
// its plain form is the task information block that task streams embed) and
// TqxTaskRequestInfo (one request of a task, with a status text).

#include <cstdint>

#include "classlib/object/collection.h"
#include "classlib/stream/dual_stream.h"
#include "framework/values/task_interfaces.h"

namespace qx {

using zb::Ref;

// A date or time of a task stream: a Double within the years 1 to 9999. Raises EReadError
// "Invalid date in the task stream: <value>" for any other (a garbage date is never taken).
double ReadTaskDateTime(zb::IQxDualStream& stream);

class IqxTaskInfo : public virtual zb::IInterface {
 public:
  ZB_IID("{12EAB65D-AE7D-47BD-9817-CEAC4A37BC7D}");
  virtual AnsiString GetID() = 0;
  virtual int32_t GetNumber() = 0;
  virtual AnsiString GetTaskType() = 0;
  virtual AnsiString GetUser() = 0;
  virtual AnsiString GetDomain() = 0;
  virtual int32_t GetPriority() = 0;
  virtual AnsiString GetNotificationEmail() = 0;
  virtual bool GetSendEmailNotification() = 0;
  virtual uint8_t GetNotificationCondition() = 0;
  virtual double GetLastChange() = 0;
  virtual uint8_t GetState() = 0;
  virtual AnsiString GetCaption() = 0;
  virtual AnsiString GetStatus() = 0;
  virtual bool GetSeenByUser() = 0;
  virtual int32_t GetDaysToStayInQueue() = 0;
  virtual double GetStartTime() = 0;
};

class IqxTaskRequestInfo : public virtual zb::IInterface {
 public:
  ZB_IID("{01FDE22E-90CE-4A08-B44B-2B92C7FB28A9}");
  virtual AnsiString GetID() = 0;
  virtual AnsiString GetProgress() = 0;
  virtual AnsiString GetStatus() = 0;
  virtual double GetStartTime() = 0;
  virtual double GetFinishTime() = 0;
};

// A snapshot of one queued task; its name is the task's ID. No setters: it is built from
// the task, a stream or a file and does not follow later changes of the task. The stream
// writer reads Priority, NotificationEmail, SendEmailNotification, LastChange, State,
// Caption, Status, SeenByUser and StartTime through their getters. Plain form: ShortString
// ID, Integer Number, ShortString TaskType, ShortString Domain, ShortString User, Byte
// State, Integer Priority, ShortString NotificationEmail, Boolean SendEmailNotification,
// ShortString Caption, String Status, Double LastChange, Boolean SeenByUser, Integer
// DaysToStayInQueue, Double StartTime, Byte NotificationCondition (Domain before User).
// No lock: one thread at a time.
class TqxTaskInfo : public zb::TzbNamedObject, public virtual IqxTaskInfo {
  ZB_INTERFACES(zb::TzbNamedObject, IqxTaskInfo)
  ZB_CLASS(TqxTaskInfo, zb::TzbNamedObject, "TaskInfo")

 public:
  static Ref<TqxTaskInfo> CreateFromTask(IqxTask& task);
  // Reads the plain form that follows the file's first byte; the file is opened read-only
  // and not shared with writers.
  static Ref<TqxTaskInfo> CreateFromFile(const AnsiString& fileName);

  AnsiString GetID() override { return GetName(); }
  int32_t GetNumber() override { return number_; }
  AnsiString GetTaskType() override { return taskType_; }
  AnsiString GetUser() override { return user_; }
  AnsiString GetDomain() override { return domain_; }
  int32_t GetPriority() override { return priority_; }
  AnsiString GetNotificationEmail() override { return notificationEmail_; }
  bool GetSendEmailNotification() override { return sendEmailNotification_; }
  uint8_t GetNotificationCondition() override { return notificationCondition_; }
  double GetLastChange() override { return lastChange_; }
  uint8_t GetState() override { return state_; }
  AnsiString GetCaption() override { return caption_; }
  AnsiString GetStatus() override { return status_; }
  bool GetSeenByUser() override { return seenByUser_; }
  int32_t GetDaysToStayInQueue() override { return daysToStayInQueue_; }
  double GetStartTime() override { return startTime_; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  int32_t number_ = 0;
  AnsiString taskType_, user_, domain_;
  int32_t priority_ = 0;
  AnsiString notificationEmail_;
  bool sendEmailNotification_ = false;
  uint8_t notificationCondition_ = 0;
  double lastChange_ = 0;
  uint8_t state_ = 0;
  AnsiString caption_, status_;
  bool seenByUser_ = false;
  int32_t daysToStayInQueue_ = 0;
  double startTime_ = 0;
};

// A snapshot of one request of a task; its name is the request's ID. Status is the text
// of the request's state (RequestStatusText). Plain form: ShortString ID, String Progress,
// ShortString Status, Double StartTime, Double FinishTime. No lock.
class TqxTaskRequestInfo : public zb::TzbNamedObject, public virtual IqxTaskRequestInfo {
  ZB_INTERFACES(zb::TzbNamedObject, IqxTaskRequestInfo)
  ZB_CLASS(TqxTaskRequestInfo, zb::TzbNamedObject, "TaskRequestInfo")

 public:
  static Ref<TqxTaskRequestInfo> Create(IqxTaskRequest& request);

  AnsiString GetID() override { return GetName(); }
  AnsiString GetProgress() override { return progress_; }
  AnsiString GetStatus() override { return status_; }
  double GetStartTime() override { return startTime_; }
  double GetFinishTime() override { return finishTime_; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  AnsiString progress_, status_;
  double startTime_ = 0, finishTime_ = 0;
};

// The status text of a request in `state`: "Waiting for resources", "Starting",
// "Executing", and for a finished request (3) "Finished with exceptions" when it has an
// error text, else "Finished with warnings" when it has a warning text, else "Finished
// successfully"; empty for any other state.
AnsiString RequestStatusText(uint8_t state, const AnsiString& errorText,
                             const AnsiString& warningText);

}  // namespace qx
