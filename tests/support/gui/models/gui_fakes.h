#pragma once
// Stand-ins for the GUI's tests: a task whose values a test sets, a task queue that
// records ModifyTaskProperty (and fails it on demand), the wait screen and the "Current
// status" window as recorders, and a clock a test moves.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/services/common_interfaces.h"
#include "framework/values/task_interfaces.h"
#include "gui/models/waits/wait_objects.h"

namespace qx::test {

// Every value settable; notes, warnings and exceptions are appended as the queue's tasks
// do (a carriage return before each entry). Task fakes of a kind derive from it.
class TFakeGuiTask : public zb::TInterfacedObject, public virtual IqxTask {
  ZB_INTERFACES(zb::TInterfacedObject, IqxTask)
 public:
  AnsiString id = "{TASK-1}", type = "Task Test", caption, status, log, exceptions, warnings, notes,
             user = "ann", domain = "D";
  uint8_t state = 3;
  int32_t number = 1, priority = 1000, daysToStay = 3;
  double startTime = 0;

  AnsiString GetID() override { return id; }
  void SetID(const AnsiString& value) override { id = value; }
  int32_t GetNumber() override { return number; }
  AnsiString GetTaskType() override { return type; }
  AnsiString GetUser() override { return user; }
  AnsiString GetDomain() override { return domain; }
  int32_t GetPriority() override { return priority; }
  void SetPriority(int32_t) override {}
  AnsiString GetNotificationEmail() override { return {}; }
  void SetNotificationEmail(const AnsiString&) override {}
  bool GetSendEmailNotification() override { return false; }
  void SetSendEmailNotification(bool) override {}
  uint8_t GetNotificationCondition() override { return 0; }
  void SetNotificationCondition(uint8_t) override {}
  double GetLastChange() override { return 0; }
  uint8_t GetState() override { return state; }
  AnsiString GetCaption() override { return caption; }
  void SetCaption(const AnsiString& value) override { caption = value; }
  AnsiString GetStatus() override { return status; }
  AnsiString GetLog() override { return log; }
  AnsiString GetExceptions() override { return exceptions; }
  AnsiString GetWarnings() override { return warnings; }
  AnsiString GetNotes() override { return notes; }
  bool GetSeenByUser() override { return true; }
  int32_t GetDaysToStayInQueue() override { return daysToStay; }
  double GetStartTime() override { return startTime; }
  void AddException(const AnsiString& text) override { Append(exceptions, text); }
  void AddWarning(const AnsiString& text) override { Append(warnings, text); }
  void AddNote(const AnsiString& text) override { Append(notes, text); }
  zb::Ref<zb::IQxDualStream> GetAsStream() override { return nullptr; }
  void SetAsStream(zb::IQxDualStream&) override {}

  // The number of live fake tasks (released ones are gone).
  static int Alive();
  TFakeGuiTask();
  ~TFakeGuiTask() override;

 private:
  static void Append(AnsiString& text, const AnsiString& entry) {
    if (!entry.empty()) text += "\r" + entry;
  }
};

// Records ModifyTaskProperty as "id|name|value"; with failModify set it raises instead.
// Everything else is outside what the frames use and raises.
class TRecordingGuiTaskQueue : public zb::TInterfacedObject, public virtual IqxTaskQueue {
  ZB_INTERFACES(zb::TInterfacedObject, IqxTaskQueue)
 public:
  std::vector<std::string> modified;
  bool failModify = false;

  void ModifyTaskProperty(const AnsiString& id, const AnsiString& propName,
                          const zb::Variant& newValue) override;
  Ref<IqxTask> CreateTask(const AnsiString&, bool) override { Unused(); }
  void AddTask(const Ref<IqxTask>&) override { Unused(); }
  void RemoveTask(const AnsiString&) override { Unused(); }
  Ref<IqxTaskInfo> GetTaskInfo(const AnsiString&) override { Unused(); }
  Ref<IqxTask> GetTask(const AnsiString&) override { Unused(); }
  Ref<zb::IzbListOfValues> GetTaskRequests(const AnsiString&) override { Unused(); }
  bool GetActive() override { Unused(); }
  void SetActive(bool) override { Unused(); }
  void TaskStateChanged() override { Unused(); }
  Ref<zb::IzbListOfValues> GetUserTaskStatus() override { Unused(); }
  Ref<zb::IzbListOfValues> GetUserTaskInfoList() override { Unused(); }

 private:
  [[noreturn]] static void Unused();
};

// A clock that stands still until a test moves it.
struct FakeWaitClock {
  TDateTime now = 46000.5;
  void AddSeconds(double seconds) { now += seconds / 86400; }
  TWaitClock Clock() {
    return [this] { return now; };
  }
};

// The screen's cursor and the main form's repaints, recorded.
class RecordingWaitScreen : public IWaitScreen {
 public:
  int16_t cursor = crDefault;
  std::vector<int16_t> cursorsSet;
  int repaints = 0;
  int16_t Cursor() override { return cursor; }
  void SetCursor(int16_t c) override {
    cursor = c;
    cursorsSet.push_back(c);
  }
  void RepaintMainForm() override { ++repaints; }
};

// The windows made: each records the states shown; `live` counts those not yet freed.
struct WaitWindowLog {
  int made = 0;
  int live = 0;
  std::vector<TWaitWindowState> shown;
  TWaitWindowFactory Factory();
};

}  // namespace qx::test
