/*
 * Each getter hands back either a public field or a fixed answer, so a test sets a stub up by
 * plain assignment and has no order of calls to keep. A changed field shows at the next call of
 * its getter. The fields are independent: nothing ties, say, state to status, so a test sets both
 * when it needs them to agree.
 */
#pragma once
// A task summary held in memory, its values set field by field (the queue's answers to the
// client windows' tests and benchmarks).

#include "framework/values/task_info.h"

namespace qx::test {

class TStubTaskInfo : public zb::TInterfacedObject, public virtual IqxTaskInfo {
  ZB_INTERFACES(zb::TInterfacedObject, IqxTaskInfo)
 public:
  AnsiString id, taskType = "Task Test", user = "alice", caption, status;
  int32_t number = 0, priority = 1000;
  uint8_t state = 0;
  bool seen = false;
  double lastChange = 0;

  AnsiString GetID() override { return id; }
  int32_t GetNumber() override { return number; }
  AnsiString GetTaskType() override { return taskType; }
  AnsiString GetUser() override { return user; }
  // A constant with no field behind it, so two stubs cannot differ in their domain.
  AnsiString GetDomain() override { return "dom"; }
  int32_t GetPriority() override { return priority; }
  AnsiString GetNotificationEmail() override { return ""; }
  bool GetSendEmailNotification() override { return false; }
  uint8_t GetNotificationCondition() override { return 0; }
  double GetLastChange() override { return lastChange; }
  uint8_t GetState() override { return state; }
  AnsiString GetCaption() override { return caption; }
  AnsiString GetStatus() override { return status; }
  bool GetSeenByUser() override { return seen; }
  int32_t GetDaysToStayInQueue() override { return 3; }
  double GetStartTime() override { return 0; }
};

}  // namespace qx::test
