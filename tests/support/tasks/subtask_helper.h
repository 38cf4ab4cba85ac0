#pragma once
// A recording execution helper for the component tasks' execution: numbers sub-tasks from
// 1 (or firstNumber), records every AddSubTask (with a copy of its parameter stream taken at
// the call and the task's Priority then), the calls of slots 12 (ParamsStored) and 16
// (HandSubTaskText), and answers a scripted status text (slot 13). Finish hands a scripted finished
// sub-task to the task that owns the helper.
//
// Install with TSubTaskHelperScope; each task then makes its own helper, found with
// SubTaskHelperOf(task).

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/services/common_interfaces.h"
#include "framework/values/report_results.h"
#include "support/tasks/recording_task_queue.h"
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
    // The stream itself, to see later whether the task changed it after the call.
    Ref<zb::IQxDualStream> stream;
    AnsiString paramText2;
    AnsiString text;
    int32_t last = 0;
    uint16_t priority = 0;  // the task's Priority at the call
  };
  // What a finished sub-task answers.
  struct Outcome {
    Outcome() = default;
    Outcome(Ref<zb::IQxDualStream> results_, AnsiString message_ = "",
            AnsiString serverName_ = "srv1", bool ignoreResults_ = false,
            std::optional<AnsiString> text_ = std::nullopt)
        : results(std::move(results_)),
          message(std::move(message_)),
          serverName(std::move(serverName_)),
          ignoreResults(ignoreResults_),
          text(std::move(text_)) {}
    Ref<zb::IQxDualStream> results;
    AnsiString message;
    AnsiString serverName = "srv1";
    bool ignoreResults = false;
    // The sub-task's Text; by default the one it was added with.
    std::optional<AnsiString> text;
  };

  std::vector<AddedSubTask> added;
  std::vector<int32_t> paramsStored;    // slot 12
  std::vector<AnsiString> handedTexts;  // slot 16
  AnsiString statusText;                // slot 13
  int32_t firstNumber = 1;              // the number of the first sub-task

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

  // Marks sub-task `number` finished (a number never added changes no count) and hands it
  // to the owning task's SubTaskFinished with the scripted outcome.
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

// The mail room's engine for tests: counts the submissions, keeps the last stream's content
// and answers `answer`, leaving the stream as it is. With `delivers` set it works as the
// real engine does: it reads the set (keeping its report names), takes out the results
// `delivers` accepts, hands back a new stream of the rest and answers whether it took any.
class TFakeVmrEngine : public zb::TInterfacedObject, public virtual IqxVmrEngine {
  ZB_INTERFACES(zb::TInterfacedObject, IqxVmrEngine)

 public:
  bool SubmitResultsStream(Ref<zb::IQxDualStream>& results) override;
  bool SubmitResults(TrwReportResults&) override { return answer; }
  bool SubmitResultsStreamMode1(const Ref<zb::IQxDualStream>&) override { return answer; }
  bool SubmitResultsMode1(TrwReportResults&) override { return answer; }
  void CheckAndReleaseMailBoxes(int32_t, int32_t) override {}
  void RevertTopMailBox(int32_t) override {}
  void RemoveMissingMailBoxContent(const std::vector<int32_t>&) override {}
  // Writes "<mail-box group>" into each entry's FixedMailBoxGroupNbr: 100 + its index.
  void AssignMailBoxGroups(TrwReportList& reportList) override;
  int assignCalls = 0;
  bool answer = true;
  int calls = 0;
  std::string lastResults;
  std::function<bool(const TrwReportResult&)> delivers;
  std::vector<std::vector<AnsiString>> submittedNames;  // with `delivers`: per call, in order
  std::vector<AnsiString> deliveredNames;               // every result taken out
};

// A TaskQueueFixture with the recording helper as every task's helper, a fixed task clock
// (45000.75), and a thread context of its own that InstallMailRoom can give a mail room.
class ExecTaskFixture : public TaskQueueFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Registers a fake mail room engine and makes a thread context that reaches it.
  Ref<TFakeVmrEngine> InstallMailRoom(bool answer);
  // A thread context without a mail room.
  void EnterContextWithoutMailRoom();

 private:
  std::optional<TSubTaskHelperScope> helperScope_;
  Ref<IqxContextManager> manager_;
  Ref<IqxContext> saved_;
};

}  // namespace qx::test
