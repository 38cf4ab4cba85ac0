#pragma once
// The vocabulary every side of the task queue shares: the task types with their queue
// method names, task IDs, states and status texts, the notification rule, the
// accumulated texts and the properties the queue may change by name; and the task
// interfaces beside IqxTask (framework/values/task_interfaces.h).

#include <array>
#include <cstdint>
#include <optional>

#include "classlib/object/list.h"
#include "framework/values/task_interfaces.h"

namespace qx {

using zb::Ref;

// A task whose results are reports. The destination byte holds a TrwReportDestination.
class IqxPrintableTask : public virtual IqxTask {
 public:
  ZB_IID("{77F47396-A7E2-46CD-AEAC-FA5A83C97209}");
  // The report results in their stream form, or nil.
  virtual Ref<zb::IQxDualStream> GetReportResults() = 0;
  virtual uint8_t GetDestination() = 0;
  virtual void SetDestination(uint8_t value) = 0;
};

// The task account in one call; the only way to set the password.
class IqxTaskCredentials : public virtual zb::IInterface {
 public:
  ZB_IID("{4B5EC126-CC80-4C21-9E7B-77EF33C144A7}");
  virtual void SetCredentials(const AnsiString& domain, const AnsiString& user,
                              const AnsiString& password) = 0;
};

// How the server's queue drives a task; implemented by the task engine only.
class IqxTaskControl : public virtual IqxTask {
 public:
  ZB_IID("{CB3819E1-1F5F-4B51-9172-184679116152}");
  // Sets the notification address and the default priority.
  virtual void ApplyDefaults() = 0;
  // Runs one step.
  virtual bool RunTask() = 0;
  // Stops the task and its requests.
  virtual void Terminate() = 0;
  virtual void SetNumber(int32_t value) = 0;
  // The task's requests (IqxTaskRequest).
  virtual Ref<zb::IzbList> GetRequests() = 0;
  // Binds the task to its state file.
  virtual void Open(const AnsiString& stateFileName) = 0;
  // The property table of TaskPropertyOf.
  virtual void ModifyProperty(const AnsiString& name, const zb::Variant& value) = 0;
  virtual void SaveState() = 0;
};

// One task type: its type ID (also the type ID its proxy class registers under), the
// proxy class, and the queue method name (the component-form class that the queue's
// priority tables are keyed by); nullptr for the two engine-based ACH types.
struct TqxTaskTypeInfo {
  const char* typeID;
  const char* proxyClass;
  const char* queueMethod;
};
extern const std::array<TqxTaskTypeInfo, 14> kTaskTypes;

// The queue method name of the first type whose ID equals taskType without regard to
// case; the type ID itself for a type without one, and any other name unchanged.
AnsiString TaskTypeToQueueMethod(const AnsiString& taskType);

// The type ID of a task request.
inline constexpr char kTaskRequestTypeID[] = "TaskRequest";

// A new task (or request) ID: a new GUID's 32 upper-case hexadecimal digits.
AnsiString NewTaskID();

// Task states.
inline constexpr uint8_t kTaskQueued = 0;
inline constexpr uint8_t kTaskWaitingForResources = 1;
inline constexpr uint8_t kTaskExecuting = 2;
inline constexpr uint8_t kTaskFinished = 3;

// The status texts of a finished task.
inline constexpr char kStatusFinishedSuccessfully[] = "Finished Successfully";
inline constexpr char kStatusFinishedWithWarnings[] = "Finished with Warnings";
inline constexpr char kStatusFinishedWithExceptions[] = "Finished with Exceptions";

// The text the queue views show for a task's state: "Queued", "Waiting for resources",
// "Executing", and for a finished task its status text; empty for any other state.
AnsiString TaskStateText(uint8_t state, const AnsiString& status);

// Whether a finished task's notification mail is sent under the condition (given that
// sending is on and an address is set): 0 always; 1 only with no exceptions and no
// warnings; 2 only with exceptions; 3 with exceptions or warnings; never otherwise.
bool NotificationMailDue(uint8_t condition, const AnsiString& exceptions,
                         const AnsiString& warnings);

// Appends an entry to an accumulated text: a carriage return and the entry; an empty entry
// changes nothing.
void AppendTaskText(AnsiString& text, const AnsiString& entry);

// The properties the queue changes on a stored task by name.
enum class TqxTaskProperty {
  Priority,
  NotificationEmail,
  SendEmailNotification,
  SeenByUser,
  Notes
};
// "Priority", "NotificationEmail", "SendEmailNotification", "SeenByUser", "Notes", compared
// without regard to case; nullopt for any other name.
std::optional<TqxTaskProperty> TaskPropertyOf(const AnsiString& name);

}  // namespace qx
