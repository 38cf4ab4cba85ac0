#pragma once
// What the framework reads of the task queue's tasks and requests. The task queue
// implements these; the framework's summaries (task_info.h) only read them.

#include <cstdint>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"

namespace qx {

using zb::AnsiString;

// A queued task as the task queue hands it out. None of the getters changes the task.
// The state and notification-condition bytes hold the task queue's values.
class IqxTask : public virtual zb::IInterface {
 public:
  ZB_IID("{B805F8BD-0B0B-4609-B539-CE0BBCE0A1B5}");
  virtual AnsiString GetID() = 0;
  virtual int32_t GetNumber() = 0;
  // The task type's name.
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
  // May exceed 255 characters.
  virtual AnsiString GetStatus() = 0;
  virtual bool GetSeenByUser() = 0;
  virtual int32_t GetDaysToStayInQueue() = 0;
  virtual double GetStartTime() = 0;
};

// One request (unit of parallel work) of a task.
class IqxTaskRequest : public virtual zb::IInterface {
 public:
  ZB_IID("{C3298392-EB78-47AB-AFD4-F0C800459574}");
  virtual AnsiString GetID() = 0;
  virtual AnsiString GetProgress() = 0;
  virtual double GetStartTime() = 0;
  virtual double GetFinishTime() = 0;
  // 0 waiting for resources, 1 starting, 2 executing, 3 finished.
  virtual uint8_t GetState() = 0;
  // Empty when there was no error (warning).
  virtual AnsiString GetErrorText() = 0;
  virtual AnsiString GetWarningText() = 0;
};

}  // namespace qx
