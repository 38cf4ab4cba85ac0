#pragma once
// A recording execution helper for the component tasks' execution: numbers sub-tasks from 1,
// records every AddSubTask (with a copy of its parameter stream taken at the call and the
// task's Priority then), the calls of slots 12 (ParamsStored) and 16 (HandSubTaskText), and
// answers a scripted status text (slot 13). Finish hands a scripted finished sub-task to the
// task that owns the helper.
//
// Install with TSubTaskHelperScope; each task then makes its own helper, found with
// SubTaskHelperOf(task).

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tasks/component/queue_task.h"

namespace qx::test {

class TSubTaskRecordingHelper : public zb::TComponent, public virtual IBasicQueueTaskHelper {
  ZB_INTERFACES(zb::TComponent, IBasicQueueTaskHelper)
  ZB_RTTI(TSubTaskRecordingHelper, zb::TComponent)

 public:
  struct AddedSubTask {
    int32_t number = 0;
    AnsiString caption;
    int32_t kind = 0;
    int32_t clientNumber = 0;
    AnsiString methodName;
    AnsiString paramText;
    // The parameter stream's content when it was added; none for no stream.
    std::optional<std::string> paramStream;
    AnsiString paramText2;
    AnsiString text;
    int32_t last = 0;
    uint16_t priority = 0;  // the task's Priority at the call
  };
  // What a finished sub-task answers.
  struct Outcome {
    Ref<zb::IQxDualStream> results;
    AnsiString message;
    AnsiString serverName = "srv1";
    bool ignoreResults = false;
  };

  std::vector<AddedSubTask> added;
  std::vector<int32_t> paramsStored;   // slot 12
  std::vector<AnsiString> handedTexts;  // slot 16
  AnsiString statusText;               // slot 13

  bool GetActive() override { return active_; }
  void SetActive(bool value) override { active_ = value; }
  int32_t AddSubTask(const AnsiString& caption, int32_t kind, int32_t clientNumber,
                     const AnsiString& methodName, const AnsiString& paramText,
                     const Ref<zb::IQxDualStream>& paramStream, const AnsiString& paramText2,
                     const AnsiString& text, int32_t last) override;
  int32_t SubTasksRunning() override { return int32_t(added.size() - finished_.size()); }
  void ParamsStored(int32_t value) override { paramsStored.push_back(value); }
  AnsiString StatusText() override { return statusText; }
  void HandSubTaskText(const AnsiString& text) override { handedTexts.push_back(text); }

  // Marks sub-task `number` finished (any number, also one never added) and hands it to
  // the owning task's SubTaskFinished with the scripted outcome and the Text it was added
  // with.
  void Finish(int32_t number, const Outcome& outcome);
  // The sub-tasks added with that method name, in order.
  std::vector<AddedSubTask> AddedWithMethod(const AnsiString& methodName) const;

 private:
  bool active_ = false;
  std::set<int32_t> finished_;
};

// The recording helper of a task (made on first use); fails the test when it has none.
TSubTaskRecordingHelper& SubTaskHelperOf(TBasicQueueTask& task);

// Registers the helper class and makes it the helper class of every task made meanwhile.
class TSubTaskHelperScope {
 public:
  TSubTaskHelperScope();
  ~TSubTaskHelperScope();
  TSubTaskHelperScope(const TSubTaskHelperScope&) = delete;
  TSubTaskHelperScope& operator=(const TSubTaskHelperScope&) = delete;
};

}  // namespace qx::test
