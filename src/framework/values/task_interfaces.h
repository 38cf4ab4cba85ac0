#pragma once
// The task queue's tasks and requests as every side sees them: the client's task proxies
// and the server's task engine implement them; the framework's summaries (task_info.h)
// only read them. Operations are in slot order.

#include <cstdint>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "classlib/object/list_of_values.h"
#include "classlib/stream/dual_stream.h"

namespace qx {

using zb::AnsiString;

// A queued task. The state byte is 0 queued, 1 waiting for resources, 2 executing,
// 3 finished; the notification condition byte 0-3 says when mail is sent on finish.
// Log, exceptions, warnings and notes are accumulated texts: each entry is a carriage
// return and the entry's text.
class IqxTask : public virtual zb::IInterface {
 public:
  ZB_IID("{B805F8BD-0B0B-4609-B539-CE0BBCE0A1B5}");
  virtual AnsiString GetID() = 0;
  virtual void SetID(const AnsiString& value) = 0;
  virtual int32_t GetNumber() = 0;
  // The task type's name (the class's type ID).
  virtual AnsiString GetTaskType() = 0;
  virtual AnsiString GetUser() = 0;
  virtual AnsiString GetDomain() = 0;
  virtual int32_t GetPriority() = 0;
  virtual void SetPriority(int32_t value) = 0;
  virtual AnsiString GetNotificationEmail() = 0;
  virtual void SetNotificationEmail(const AnsiString& value) = 0;
  virtual bool GetSendEmailNotification() = 0;
  virtual void SetSendEmailNotification(bool value) = 0;
  virtual uint8_t GetNotificationCondition() = 0;
  virtual void SetNotificationCondition(uint8_t value) = 0;
  virtual double GetLastChange() = 0;
  virtual uint8_t GetState() = 0;
  virtual AnsiString GetCaption() = 0;
  virtual void SetCaption(const AnsiString& value) = 0;
  // May exceed 255 characters.
  virtual AnsiString GetStatus() = 0;
  virtual AnsiString GetLog() = 0;
  virtual AnsiString GetExceptions() = 0;
  virtual AnsiString GetWarnings() = 0;
  virtual AnsiString GetNotes() = 0;
  virtual bool GetSeenByUser() = 0;
  virtual int32_t GetDaysToStayInQueue() = 0;
  // When the task's first phase ran.
  virtual double GetStartTime() = 0;
  // Append an entry to the accumulated text; an empty entry changes nothing.
  virtual void AddException(const AnsiString& text) = 0;
  virtual void AddWarning(const AnsiString& text) = 0;
  virtual void AddNote(const AnsiString& text) = 0;
  // The self-describing form: the type ID as a String, then the plain form.
  virtual zb::Ref<zb::IQxDualStream> GetAsStream() = 0;
  // Reads the self-describing form after checking that it names this class's type.
  virtual void SetAsStream(zb::IQxDualStream& stream) = 0;
};

// One request (unit of parallel work) of a task.
class IqxTaskRequest : public virtual zb::IInterface {
 public:
  ZB_IID("{C3298392-EB78-47AB-AFD4-F0C800459574}");
  virtual AnsiString GetID() = 0;
  // The asynchronous call that does the work.
  virtual AnsiString GetMethodName() = 0;
  // A phase name followed by ".Stop", ".Fork" or ".Merge".
  virtual AnsiString GetRouteName() = 0;
  virtual zb::Ref<zb::IzbListOfValues> GetParams() = 0;
  virtual zb::Ref<zb::IzbListOfValues> GetResults() = 0;
  // Empty when there was no error (warning).
  virtual AnsiString GetErrorText() = 0;
  virtual AnsiString GetWarningText() = 0;
  virtual double GetStartTime() = 0;
  virtual double GetFinishTime() = 0;
  // 0 waiting for resources, 1 starting, 2 executing, 3 finished.
  virtual uint8_t GetState() = 0;
  virtual AnsiString GetProgress() = 0;
};

}  // namespace qx
