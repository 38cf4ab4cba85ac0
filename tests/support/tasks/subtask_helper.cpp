/*
 * The helper stands between a task and its sub-tasks: the task calls AddSubTask, the test looks at
 * the record and calls Finish, and the task gets the scripted outcome through SubTaskFinished on
 * the calling thread. Both directions find the task through the helper's Owner.
 * TSubTaskHelperScope has to be alive when a task makes its helper, which is why ExecTaskFixture
 * opens it in SetUp and closes it before the base fixture is torn down.
 */
#include "support/tasks/subtask_helper.h"

#include <gtest/gtest.h>

#include "classlib/component/class_registry.h"
#include "classlib/component/published.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "framework/values/report_list.h"
#include "framework/values/report_results.h"

namespace qx::test {

namespace {

class TScriptedFinishedSubTask : public zb::TInterfacedObject, public virtual IBasicQueueSubTask {
  ZB_INTERFACES(zb::TInterfacedObject, IBasicQueueSubTask)

 public:
  void Script(int32_t number, const AnsiString& text,
              const TSubTaskRecordingHelper::Outcome& outcome) {
    number_ = number;
    text_ = text;
    outcome_ = outcome;
  }
  bool GetIgnoreResults() override { return outcome_.ignoreResults; }
  AnsiString GetMessage() override { return outcome_.message; }
  Ref<zb::IQxDualStream> GetResults() override { return outcome_.results; }
  AnsiString GetServerName() override { return outcome_.serverName; }
  int32_t GetNumber() override { return number_; }
  AnsiString GetText() override { return text_; }

 private:
  int32_t number_ = 0;
  AnsiString text_;
  TSubTaskRecordingHelper::Outcome outcome_;
};

}  // namespace

ZB_PUBLISHED(TSubTaskRecordingHelper, zb::TComponent)

int32_t TSubTaskRecordingHelper::AddSubTask(const AnsiString& caption, int32_t kind,
                                            int32_t clientNumber, const AnsiString& methodName,
                                            const AnsiString& paramText,
                                            const Ref<zb::IQxDualStream>& paramStream,
                                            const AnsiString& paramText2, const AnsiString& text,
                                            int32_t last) {
  AddedSubTask sub;
  // Numbers follow from the count of records: with firstNumber 5 and two sub-tasks already added,
  // the next is 5 + 2 = 7. Set firstNumber before the first call, since it is read again at each
  // one.
  sub.number = firstNumber + int32_t(added.size());
  sub.caption = caption;
  sub.kind = kind;
  sub.clientNumber = clientNumber;
  sub.methodName = methodName;
  sub.paramText = paramText;
  if (paramStream) {
    // The position is put back after the copy, so recording leaves the task's stream where the
    // task had it.
    const int32_t position = paramStream->Position();
    sub.paramStream = paramStream->GetAsString();
    sub.stream = paramStream;
    paramStream->SetPosition(position);
  }
  sub.paramText2 = paramText2;
  sub.text = text;
  sub.last = last;
  if (auto* task = dynamic_cast<TBasicQueueTask*>(Owner())) sub.priority = task->Priority;
  added.push_back(sub);
  return sub.number;
}

void TSubTaskRecordingHelper::Finish(int32_t number, const Outcome& outcome) {
  AnsiString text;
  for (const AddedSubTask& sub : added) {
    // The number goes into finished_ before the task is told, so SubTasksRunning is already lower
    // inside SubTaskFinished: three added and one finished gives 2. As finished_ is a set,
    // finishing the same number twice lowers it once. An unknown number is still handed over, with
    // empty text unless the outcome sets one.
    if (sub.number != number) continue;
    text = sub.text;
    finished_.insert(number);
  }
  if (outcome.text) text = *outcome.text;
  auto* task = dynamic_cast<TBasicQueueTask*>(Owner());
  // A failed ASSERT_NE returns from Finish, so the null task is not used below.
  ASSERT_NE(task, nullptr) << "the helper has no task";
  Ref<TScriptedFinishedSubTask> sub = zb::Construct<TScriptedFinishedSubTask>();
  sub->Script(number, text, outcome);
  task->SubTaskFinished(sub);
}

std::vector<TSubTaskRecordingHelper::AddedSubTask> TSubTaskRecordingHelper::AddedWithMethod(
    const AnsiString& methodName) const {
  std::vector<AddedSubTask> out;
  for (const AddedSubTask& sub : added)
    if (sub.methodName == methodName) out.push_back(sub);
  return out;
}

TSubTaskRecordingHelper& SubTaskHelperOf(TBasicQueueTask& task) {
  auto* helper = dynamic_cast<TSubTaskRecordingHelper*>(task.Helper().get());
  // The cast gives null both when the task has no helper and when its helper is of another class.
  if (!helper) throw std::logic_error("the task has no recording helper");
  return *helper;
}

TSubTaskHelperScope::TSubTaskHelperScope() {
  zb::RegisterClass(TSubTaskRecordingHelper::StaticClass());
  SetBasicQueueTaskHelperClass(&TSubTaskRecordingHelper::StaticClass());
}

TSubTaskHelperScope::~TSubTaskHelperScope() {
  // Undone in reverse order, so new tasks stop getting the class before it leaves the registry.
  SetBasicQueueTaskHelperClass(nullptr);
  zb::UnRegisterClass(TSubTaskRecordingHelper::StaticClass());
}

bool TFakeVmrEngine::SubmitResultsStream(Ref<zb::IQxDualStream>& results) {
  ++calls;
  lastResults = results ? results->GetAsString() : std::string();
  // Without `delivers` the set is never parsed, so a test may submit any content.
  if (!delivers) return answer;
  Ref<TrwReportResults> set = zb::Construct<TrwReportResults>();
  results->SetPosition(0);
  set->LoadFromStream(results);
  std::vector<AnsiString>& names = submittedNames.emplace_back();
  for (int32_t i = 0; i < set->Count(); ++i) names.push_back(set->GetItem(i)->ReportName);
  bool took = false;
  // The index moves on only past a refused result, because Delete shifts the rest down. With A, B,
  // C and only B accepted, B goes at index 1, C is then checked at index 1, and A and C remain.
  for (int32_t i = 0; i < set->Count();) {
    if (!delivers(*set->GetItem(i))) {
      ++i;
      continue;
    }
    // The name is noted before Delete, while the entry still exists.
    deliveredNames.push_back(set->GetItem(i)->ReportName);
    set->Delete(i);
    took = true;
  }
  results = set->SaveToStream();
  results->SetPosition(0);
  return took;
}

void TFakeVmrEngine::AssignMailBoxGroups(TrwReportList& reportList) {
  ++assignCalls;
  for (int32_t i = 0; i < reportList.Count(); ++i)
    reportList.GetItem(i)->FixedMailBoxGroupNbr = 100 + i;
}

void ExecTaskFixture::SetUp() {
  TaskQueueFixture::SetUp();
  helperScope_.emplace();
  SetQueueTaskClock([] { return 45000.75; });
  manager_ = board->ContextManager();
  FakeSecurity::Register(*board->ModuleRegister());
  // The thread's earlier context is put aside so each test starts with none; TearDown puts it back
  // while the board still exists. The fixed clock is removed by TaskQueueFixture::TearDown.
  saved_ = manager_->SetThreadContext(nullptr);
}

void ExecTaskFixture::TearDown() {
  manager_->SetThreadContext(saved_);
  saved_ = nullptr;
  manager_ = nullptr;
  helperScope_.reset();
  TaskQueueFixture::TearDown();
}

Ref<TFakeVmrEngine> ExecTaskFixture::InstallMailRoom(bool answer) {
  Ref<TFakeVmrEngine> engine = zb::Construct<TFakeVmrEngine>();
  engine->answer = answer;
  board->ModuleRegister()->RegisterModule([engine](Ref<zb::IInterface>& out) { out = engine; },
                                          IqxVmrEngine::IID, "VMR Engine");
  manager_->CreateThreadContext("bob", "", "", "");
  return engine;
}

void ExecTaskFixture::EnterContextWithoutMailRoom() {
  manager_->CreateThreadContext("bob", "", "", "");
}

}  // namespace qx::test
