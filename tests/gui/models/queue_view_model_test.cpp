/*
 * Drives the queue view model against an in-process queue through a wrapper that can list other
 * users' tasks, logs selected calls and fails on request. Showing or refreshing the model reads
 * the task list, while details of the current record are loaded only on a timer tick, which the
 * tests trigger by calling TimerTimer themselves. The call log therefore shows what each step
 * asked of the queue. Summary cells are addressed by column and row, and they serve both as
 * counters and as filter switches.
 */
#include "gui/models/queue/queue_view_model.h"

#include <gtest/gtest.h>

#include <map>

#include "framework/core/mainboard.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/gui/models/stub_task_info.h"
#include "support/tasks/task_queue_fixture.h"
#include "support/tasks/test_task_types.h"
#include "tasks/task_model.h"

namespace qx::test {
namespace {

// The mainboard's queue with other users' tasks added to the list, every call written
// down, and calls failing on request.
class TQueueViewQueue : public zb::TInterfacedObject, public virtual IqxTaskQueue {
  ZB_INTERFACES(zb::TInterfacedObject, IqxTaskQueue)
 public:
  // Must be set before the wrapper is used, since most methods forward to it without a check.
  Ref<IqxTaskQueue> inner_;
  // Read again on each list request, so a test can add entries after the model was shown and see
  // them on the next refresh.
  std::vector<Ref<IqxTaskInfo>> foreign;
  // Task proxies of listed tasks the inner queue does not hold, by ID.
  std::map<AnsiString, Ref<IqxTask>> foreignTasks;
  // Holds only the calls that go through Note. Listing, creating and adding tasks leave no trace
  // here, so an empty log does not mean that the queue was untouched.
  std::vector<std::string> calls;
  // Affects the noted calls only, so the task list can still be read while it is set.
  bool failing = false;

  Ref<IqxTask> CreateTask(const AnsiString& t, bool d) override { return inner_->CreateTask(t, d); }
  void AddTask(const Ref<IqxTask>& task) override { inner_->AddTask(task); }
  void RemoveTask(const AnsiString& id) override {
    // Noting comes before forwarding, so with failing set the exception leaves the inner queue
    // unchanged.
    Note("RemoveTask " + id);
    inner_->RemoveTask(id);
  }
  Ref<IqxTaskInfo> GetTaskInfo(const AnsiString& id) override { return inner_->GetTaskInfo(id); }
  Ref<IqxTask> GetTask(const AnsiString& id) override {
    Note("GetTask " + id);
    // Foreign proxies take precedence. Any other ID goes to the inner queue, even that of a listed
    // foreign task without a proxy here.
    if (auto it = foreignTasks.find(id); it != foreignTasks.end()) return it->second;
    return inner_->GetTask(id);
  }
  Ref<zb::IzbListOfValues> GetTaskRequests(const AnsiString& id) override {
    Note("GetTaskRequests " + id);
    return inner_->GetTaskRequests(id);
  }
  bool GetActive() override { return true; }
  void SetActive(bool) override {}
  void TaskStateChanged() override {}
  Ref<zb::IzbListOfValues> GetUserTaskStatus() override { return inner_->GetUserTaskStatus(); }
  Ref<zb::IzbListOfValues> GetUserTaskInfoList() override {
    Ref<zb::IzbListOfValues> list = inner_->GetUserTaskInfoList();
    // Foreign entries are appended after the inner ones. This doesn't fix their place in the view,
    // which sorts the records itself.
    for (const Ref<IqxTaskInfo>& info : foreign) list->AddValue(info->GetID(), zb::Variant(info));
    return list;
  }
  void ModifyTaskProperty(const AnsiString& id, const AnsiString& name,
                          const zb::Variant& value) override {
    Note("Modify " + id + " " + name + "=" + value.AsString());
    // A change to a task with a foreign proxy ends in the log, because the inner queue does not
    // hold that ID.
    if (!foreignTasks.count(id)) inner_->ModifyTaskProperty(id, name, value);
  }

 private:
  void Note(const std::string& call) {
    // Logged before the throw, so a failed call is still recorded.
    calls.push_back(call);
    if (failing) throw zb::Exception("The queue is gone");
  }
};

// Connects the model to the wrapped queue and to a timer that only counts. The signed-in user of
// these tests is "alice".
class QueueView : public InProcessTaskQueueFixture {
 protected:
  void SetUp() override {
    InProcessTaskQueueFixture::SetUp();
    RegisterTestTaskTypes();
    queue = zb::Construct<TQueueViewQueue>();
    queue->inner_ = MainboardTaskQueue();
    // Starting and stopping the timer just raises counters. No tick ever comes on its own, so
    // nothing loads until a test calls TimerTimer.
    model = std::make_unique<TQueueViewModel>([this] { ++timerStarts; }, [this] { ++timerStops; });
    // The conversion is spelled out so that the lambda returns the interface reference and not one
    // to the wrapper class.
    model->queueSource = [this] { return Ref<IqxTaskQueue>(queue); };
  }
  void TearDown() override {
    // The model goes first, because its callbacks refer to the fixture and its queue.
    model.reset();
    queue = nullptr;
    // Granted functions are static state. Without this reset, the administrator right of one test
    // would carry over to the next.
    FakeSecurity::SetGrantedFunctions({});
    InProcessTaskQueueFixture::TearDown();
  }
  // A queued "Task Test" of alice in that state; its ID.
  AnsiString AddTask(const AnsiString& caption, uint8_t state, const AnsiString& status,
                     int32_t priority = 1000) {
    Ref<IqxTask> task = queue->CreateTask(kTestTaskType, false);
    task->SetCaption(caption);
    task->SetPriority(priority);
    queue->AddTask(task);
    // A new task is already in state 0, so nothing is reported for it, and the status argument has
    // no effect in that case.
    if (state != 0) fake.SetTaskState(task->GetID(), state, status);
    return task->GetID();
  }
  // The captions of the visible records, in order.
  std::vector<AnsiString> VisibleCaptions() const {
    std::vector<AnsiString> out;
    // Visible holds indexes into Records, not records, so a position in the view has to be
    // translated first.
    for (size_t i : model->Visible()) out.push_back(model->Records()[i].Caption);
    return out;
  }
  // The summary has six rows. Column 1 holds the counts for the captions in column 0, and column 3
  // those for column 2.
  std::vector<AnsiString> SummaryColumn(int32_t column) const {
    std::vector<AnsiString> out;
    for (int32_t row = 0; row < 6; ++row) out.push_back(model->CellText(column, row));
    return out;
  }
  void MoveToCaption(const AnsiString& caption) {
    // MoveTo expects a position among the visible records. A caption that is filtered out or
    // unknown moves nothing, so the current record stays as it was.
    for (size_t p = 0; p < model->Visible().size(); ++p)
      if (model->Records()[model->Visible()[p]].Caption == caption) model->MoveTo(int32_t(p));
  }

  Ref<TQueueViewQueue> queue;
  std::unique_ptr<TQueueViewModel> model;
  int timerStarts = 0, timerStops = 0;
};

// Before a task is finished, the state gives the text and the status becomes the message. In state
// 3 the status itself is the text and the message stays empty. The finished flags come from words
// in the status, without regard to case, and more than one can apply: "Success, with a Warning"
// sets two, while "stopped" sets none.
TEST(QueueViewTexts, StatusTextsMessagesAndFlags) {
  struct Case {
    uint8_t state;
    const char* status;
    const char* text;
    const char* message;
    const char* flags;  // New, WaitForRes, Exec, Sucs, Excep, Warn, Failed
  } cases[] = {
      {0, "ready", "Queued", "ready", "1000000"},
      {1, "no printer", "Waiting for resources", "no printer", "0100000"},
      {2, "page 3", "Executing", "page 3", "0010000"},
      {3, "Finished successfully", "Finished successfully", "", "0001000"},
      {3, "finished with warnings", "finished with warnings", "", "0000010"},
      {3, "Finished with EXCEPTIONS", "Finished with EXCEPTIONS", "", "0000100"},
      {3, "Success, with a Warning", "Success, with a Warning", "", "0001010"},
      {3, "stopped", "stopped", "", "0000000"},
  };
  for (const Case& c : cases) {
    TQueueTaskRecord r;
    QueueTaskStatusFlags(c.state, c.status, r);
    std::string flags;
    // The order here must match the one given at the flags field above, because the digits are
    // compared by position.
    for (bool f : {r.NewTask, r.WaitForResTask, r.ExecTask, r.FinishedSucs, r.FinishedExcep,
                   r.FinishedWarn, r.FailedExcep})
      flags += f ? '1' : '0';
    EXPECT_EQ(QueueTaskStatusText(c.state, c.status), c.text) << c.status;
    EXPECT_EQ(QueueTaskMessageText(c.state, c.status), c.message) << c.status;
    EXPECT_EQ(flags, c.flags) << c.status;
  }
}

TEST_F(QueueView, EmptyListDisablesEverythingAndShowsATotalOfZero) {
  model->Show();
  // The filter set by Show wraps the name in Lower. Choosing a tab through SetListFilter writes
  // the plain name instead, as the next test expects.
  EXPECT_EQ(model->FilterText(), "UserNameHide = Lower('alice')");
  EXPECT_EQ(model->ViewTab(), TQueueViewTab::Split);
  EXPECT_TRUE(model->Visible().empty());
  EXPECT_EQ(model->CurrentRecord(), nullptr);
  EXPECT_FALSE(model->DeleteEnabled());
  EXPECT_FALSE(model->FirstPriorEnabled());
  EXPECT_FALSE(model->NextLastEnabled());
  EXPECT_EQ(SummaryColumn(0), (std::vector<AnsiString>{"Queued", "Waiting for Res.", "Executing",
                                                       "Failed", "Priority()", "Total tasks"}));
  // A count of zero is shown as an empty cell. Only the total is written out as "0".
  EXPECT_EQ(SummaryColumn(1), (std::vector<AnsiString>{"", "", "", "", "", "0"}));
  EXPECT_EQ(SummaryColumn(3), (std::vector<AnsiString>{"", "", "", "", "", ""}));
  // Without a current record a tick has nothing to load and sends no logged call to the queue.
  model->TimerTimer();
  EXPECT_TRUE(model->RequestRows().empty());
  EXPECT_TRUE(queue->calls.empty());
  model->DeleteCurrent();  // nothing to delete, nothing asked
  EXPECT_TRUE(queue->calls.empty());
}

// The chosen status cells are joined with "or", while the user and priority conditions are added
// with "and". The texts are compared exactly, including the doubled blanks around the parentheses.
TEST_F(QueueView, FilterTextsOfTheSummaryCells) {
  AddTask("q", 0, "");
  AddTask("x", kTaskExecuting, "", 5);
  struct Case {
    // Column and row of the cells to double-click, in that order.
    std::vector<std::pair<int32_t, int32_t>> cells;
    AnsiString priority;  // chosen with the filter flag on when not empty
    TQueueListFilter list;
    // The first is the part made from the summary cells, the second the complete filter including
    // the user condition of the personal tab.
    AnsiString status, filter;
  } cases[] = {
      {{}, "", TQueueListFilter::Personal, "", "UserNameHide = 'alice'"},
      {{}, "", TQueueListFilter::All, "", ""},
      {{{0, 0}, {2, 0}},
       "",
       TQueueListFilter::All,
       " ( NewTask  or  Finished  )",
       " ( NewTask  or  Finished  )"},
      {{{0, 0}, {0, 2}},
       "",
       TQueueListFilter::Personal,
       " ( NewTask  or  ExecTask  )",
       "UserNameHide = 'alice' and  ( NewTask  or  ExecTask  )"},
      {{}, "5", TQueueListFilter::All, "(Priority = '5')", "(Priority = '5')"},
      {{{2, 3}},
       "5",
       TQueueListFilter::Personal,
       " ( FinishedWarn  ) and (Priority = '5')",
       "UserNameHide = 'alice' and  ( FinishedWarn  ) and (Priority = '5')"},
  };
  for (const Case& c : cases) {
    // A fresh model for each case, since a double-click toggles a cell and choices would otherwise
    // add up across cases.
    TQueueViewModel m([] {}, [] {});
    m.queueSource = [this] { return Ref<IqxTaskQueue>(queue); };
    m.Show();
    m.SetListFilter(c.list);
    for (auto [column, row] : c.cells) m.SummaryDoubleClick(column, row, nullptr);
    // The priority cell asks through a callback, which writes the value and the filter flag and
    // returns true for OK. The other cells ask nothing and get a null callback.
    if (!c.priority.empty())
      m.SummaryDoubleClick(0, 4,
                           [&](const std::vector<AnsiString>&, AnsiString& value, bool& filter) {
                             value = c.priority;
                             filter = true;
                             return true;
                           });
    EXPECT_EQ(m.StatusFilter(), c.status);
    EXPECT_EQ(m.FilterText(), c.filter);
  }
}

// Covers the summary counts, the way they follow the active filter and the switching of cells on
// and off. Captions are unique so that the visible order can be checked by name.
TEST_F(QueueView, CountsAndToggles) {
  AddTask("q1", 0, "");
  AddTask("q2", 0, "");
  AddTask("w", kTaskWaitingForResources, "no printer");
  AddTask("x5", kTaskExecuting, "page 1", 5);
  AddTask("x5b", kTaskExecuting, "page 2", 5);
  AddTask("x7", kTaskExecuting, "page 3", 7);
  AddTask("ok", kTaskFinished, "Finished successfully");
  AddTask("warn", kTaskFinished, "Finished with Warnings");
  AddTask("both", kTaskFinished, "Finished with exceptions and warnings");
  model->Show();
  // Newest first.
  EXPECT_EQ(VisibleCaptions(),
            (std::vector<AnsiString>{"both", "warn", "ok", "x7", "x5b", "x5", "w", "q2", "q1"}));
  EXPECT_EQ(SummaryColumn(1), (std::vector<AnsiString>{"2", "1", "3", "", "", "9"}));
  // The status of "both" names exceptions and warnings but is counted once, as exceptions. The
  // three finished tasks thus split into 1, 1 and 1.
  EXPECT_EQ(SummaryColumn(3), (std::vector<AnsiString>{"3", "1", "1", "1", "", ""}));
  // Only executing tasks are counted by priority. The queued, waiting and finished ones, which
  // have the default of 1000, do not appear.
  EXPECT_EQ(model->PriorityList(), (std::map<AnsiString, int32_t>{{"5", 2}, {"7", 1}}));

  model->SummaryDoubleClick(2, 0, nullptr);  // Finished
  EXPECT_TRUE(model->CellSelected(2, 0));
  EXPECT_EQ(VisibleCaptions(), (std::vector<AnsiString>{"both", "warn", "ok"}));
  // Counts cover what the filter lets through. With only finished tasks shown, the queued, waiting
  // and executing cells are empty and the total falls from 9 to 3.
  EXPECT_EQ(SummaryColumn(1), (std::vector<AnsiString>{"", "", "", "", "", "3"}));
  model->SummaryDoubleClick(0, 0, nullptr);  // and Queued
  EXPECT_EQ(VisibleCaptions(), (std::vector<AnsiString>{"both", "warn", "ok", "q2", "q1"}));
  // A second double-click switches a cell off again, so the priority check that follows starts
  // without a status filter.
  model->SummaryDoubleClick(2, 0, nullptr);
  model->SummaryDoubleClick(0, 0, nullptr);
  // The priority cell alone: executing tasks of priority 5.
  model->SummaryDoubleClick(0, 4,
                            [](const std::vector<AnsiString>&, AnsiString& value, bool& filter) {
                              value = "5";
                              filter = true;
                              return true;
                            });
  // The chosen priority appears in the caption, and the cell beside it counts its executing tasks.
  EXPECT_EQ(model->CellText(0, 4), "Priority(5)");
  EXPECT_EQ(model->CellText(1, 4), "2");
  EXPECT_EQ(VisibleCaptions(), (std::vector<AnsiString>{"x5b", "x5"}));
  // A dialog closed without OK changes nothing.
  model->SummaryDoubleClick(0, 4,
                            [](const std::vector<AnsiString>&, AnsiString& value, bool& filter) {
                              value = "7";
                              filter = false;
                              // Returning false stands for a closed dialog, so the 7 and the
                              // cleared flag written above must be discarded.
                              return false;
                            });
  EXPECT_EQ(VisibleCaptions(), (std::vector<AnsiString>{"x5b", "x5"}));
}

// Seeing other users' tasks takes both the right and the All tab. Opening such a task must not
// change its seen mark.
TEST_F(QueueView, AdminRightShowsOtherUsersOnlyOnTheAllTab) {
  AddTask("mine", kTaskFinished, "Finished successfully");
  // Another user's finished task (the server lists them to queue administrators).
  Ref<TStubTaskInfo> bobs = zb::Construct<TStubTaskInfo>();
  bobs->id = "B1";
  bobs->number = 90;
  bobs->user = "Bob";
  bobs->caption = "bob's";
  bobs->state = 3;
  bobs->status = "Finished successfully";
  queue->foreign.push_back(bobs);
  model->Show();
  EXPECT_FALSE(model->AdminRights());
  // The entry of Bob is in the list the queue returned, but the view hides it.
  EXPECT_EQ(VisibleCaptions(), std::vector<AnsiString>{"mine"});
  FakeSecurity::SetGrantedFunctions({"ALLOW_ADMIN_QUEUE"});
  // The granted right takes effect when the list is refreshed.
  model->RefreshTaskList();
  EXPECT_TRUE(model->AdminRights());
  model->SetListFilter(TQueueListFilter::All);
  // Number 90 puts Bob's task on top, although it was appended after "mine".
  EXPECT_EQ(VisibleCaptions(), (std::vector<AnsiString>{"bob's", "mine"}));
  EXPECT_EQ(model->CellText(1, 5), "2");

  // Another user's finished task is shown but not marked seen; the user's own is.
  queue->calls.clear();
  MoveToCaption("bob's");
  model->TimerTimer();
  // The log holds the request for the proxy only, with no change to the seen mark.
  EXPECT_EQ(queue->calls, std::vector<std::string>{"GetTask B1"});
  MoveToCaption("mine");
  model->TimerTimer();
  // The log was not cleared after Bob's task, so it now holds his request, the request for "mine"
  // and the seen mark. The size is asserted because entry 2 is read next.
  ASSERT_EQ(queue->calls.size(), 3u);
  EXPECT_EQ(queue->calls[2], "Modify " + model->CurrentRecord()->ID + " SeenByUser=True");
  EXPECT_TRUE(model->CurrentRecord()->Seen);
  // A finished task is opened through its proxy in the viewer, and the request panel stays hidden.
  ASSERT_NE(model->ViewerTask(), nullptr);
  EXPECT_EQ(model->ViewerTask()->GetCaption(), "mine");
  EXPECT_FALSE(model->RequestPanelVisible());
  EXPECT_FALSE(model->EmailControlsEnabled());
  // The mark has reached the task behind the queue, not just the record of the model.
  EXPECT_TRUE(fake.Tasks()[0].seenByUser);
  // The cached proxy is used again.
  queue->calls.clear();
  // The same record is still current and already seen, so neither a request nor another mark is
  // sent.
  model->TimerTimer();
  EXPECT_TRUE(queue->calls.empty());
}

// Counting on refresh has to respect the active tab. Were all listed tasks counted, the personal
// total would be 6 and not 3.
TEST_F(QueueView, ARefreshCountsOnlyTheUsersOwnTasksOnThePersonalTab) {
  // Alice's: queued, finished successfully twice; Bob's: queued, executing, finished with
  // warnings. Every summary count differs between the two tabs.
  AddTask("mine queued", kTaskQueued, "");
  AddTask("mine done", kTaskFinished, "Finished successfully");
  AddTask("mine done too", kTaskFinished, "Finished successfully");
  const struct {
    const char* id;
    uint8_t state;
    const char* status;
  } kBobs[] = {{"B1", kTaskQueued, ""},
               {"B2", kTaskExecuting, "Page 1"},
               {"B3", kTaskFinished, "Finished with warnings"}};
  int32_t number = 90;
  for (const auto& b : kBobs) {
    Ref<TStubTaskInfo> info = zb::Construct<TStubTaskInfo>();
    info->id = b.id;
    // Gives Bob's tasks the numbers 91 to 93.
    info->number = ++number;
    info->user = "Bob";
    info->caption = b.id;
    info->state = b.state;
    info->status = b.status;
    queue->foreign.push_back(info);
  }
  FakeSecurity::SetGrantedFunctions({"ALLOW_ADMIN_QUEUE"});
  model->Show();
  ASSERT_TRUE(model->AdminRights());
  // Even an administrator starts on the personal tab.
  ASSERT_EQ(model->ListFilter(), TQueueListFilter::Personal);
  // Rows: Queued, Waiting, Executing, Failed, Priority, Total; then Finished, succ., excep.,
  // warn.
  const std::vector<AnsiString> kPersonalCounts = {"1", "", "", "", "", "3"};
  // Alice has two finished tasks, both successful. The warnings cell stays empty because the only
  // such task, B3, is Bob's.
  const std::vector<AnsiString> kPersonalFinished = {"2", "2", "", "", "", ""};
  const std::vector<AnsiString> kAllCounts = {"2", "", "1", "", "", "6"};
  const std::vector<AnsiString> kAllFinished = {"3", "2", "", "1", "", ""};
  // Each check is preceded by an explicit refresh, so the counts come from a refresh with that tab
  // active, including after switching back.
  model->RefreshTaskList();
  EXPECT_EQ(SummaryColumn(1), kPersonalCounts);
  EXPECT_EQ(SummaryColumn(3), kPersonalFinished);
  model->SetListFilter(TQueueListFilter::All);
  model->RefreshTaskList();
  EXPECT_EQ(SummaryColumn(1), kAllCounts);
  // Three finished tasks: the two of Alice and B3, which fills the warnings cell.
  EXPECT_EQ(SummaryColumn(3), kAllFinished);
  model->SetListFilter(TQueueListFilter::Personal);
  model->RefreshTaskList();
  EXPECT_EQ(SummaryColumn(1), kPersonalCounts);
  EXPECT_EQ(SummaryColumn(3), kPersonalFinished);
}

// A task is marked only if it belongs to the current user and has not been seen. The right to open
// another user's task is not enough.
TEST_F(QueueView, OnlyTheUsersOwnUnseenFinishedTasksAreMarkedSeen) {
  FakeSecurity::SetGrantedFunctions({"ALLOW_ADMIN_QUEUE"});
  struct Case {
    const char* id;
    const char* user;
    bool seen, marked;
  } cases[] = {
      {"U1", "ALICE", false, true},  // the user's own (user names compare without case)
      {"U2", "Bob", false, false},   // another user's, opened by an administrator
      {"U3", "alice", true, false},  // seen already
  };
  int32_t number = 0;
  for (const Case& c : cases) {
    Ref<TStubTaskInfo> info = zb::Construct<TStubTaskInfo>();
    info->id = c.id;
    info->number = ++number;
    info->user = c.user;
    info->caption = c.id;
    info->state = 3;
    info->status = "Finished successfully";
    info->seen = c.seen;
    queue->foreign.push_back(info);
    // The proxy is created but never added to the queue, so it answers GetTask without appearing
    // in the list as a further task.
    queue->foreignTasks[c.id] = queue->CreateTask(kTestTaskType, false);
  }
  model->Show();
  // U2 belongs to Bob and would be missing from the personal tab.
  model->SetListFilter(TQueueListFilter::All);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    queue->calls.clear();
    MoveToCaption(c.id);
    model->TimerTimer();
    // The proxy is fetched first and the mark follows, so the order of the log matters here.
    std::vector<std::string> expected{"GetTask " + std::string(c.id)};
    if (c.marked) expected.push_back("Modify " + std::string(c.id) + " SeenByUser=True");
    EXPECT_EQ(queue->calls, expected);
    ASSERT_NE(model->CurrentRecord(), nullptr);
    EXPECT_EQ(model->CurrentRecord()->Caption, c.id);
    // The record shows U1 as seen after marking and U3 as before, while U2 stays unseen.
    EXPECT_EQ(model->CurrentRecord()->Seen, c.seen || c.marked);
  }
}

// Moving only restarts the timer, so paging quickly through the list costs one request, for the
// record where the user stops.
TEST_F(QueueView, DetailsLoadOnceAfterABurstOfMoves) {
  AnsiString a = AddTask("a", kTaskExecuting, "page 1");
  AddTask("b", kTaskExecuting, "page 2");
  // State 2 is shown as "Executing". Day 45000 is March 15, 2023, and the fraction .25 is a
  // quarter of a day, hence 6 am. The carriage return in the message is there to show that it
  // becomes a blank.
  fake.AddTaskRequest(a, {"R1", "half\rway", "", "", 2, 45000.25, 0});
  fake.AddTaskRequest(a, {"R2", "done", "", "", 3, 45000.25, 45000.5});
  model->Show();
  // The count is taken after Show, so a start made by Show itself is left out of the comparison.
  int starts = timerStarts;
  model->Next();
  model->Prior();
  model->Last();
  model->First();
  // Newest tasks come first, so "a", which was added before "b", is the last record.
  model->Last();  // "a"
  EXPECT_EQ(timerStarts - starts, 5);
  EXPECT_TRUE(queue->calls.empty());
  model->TimerTimer();
  // For an executing task the requests are loaded and no proxy is fetched, which is why the viewer
  // task is null below.
  EXPECT_EQ(queue->calls, std::vector<std::string>{"GetTaskRequests " + a});
  ASSERT_EQ(model->RequestRows().size(), 2u);
  const TQueueRequestRow& r1 = model->RequestRows()[0];
  EXPECT_EQ(r1.Caption, "R1");
  EXPECT_EQ(r1.Status, "Executing");
  EXPECT_EQ(r1.Server, "");
  EXPECT_EQ(r1.Started, "03/15/23 06:00:00 am");
  EXPECT_EQ(r1.LastMessage, "half way");
  EXPECT_EQ(model->RequestRows()[1].Started, "");  // finished: no start shown
  EXPECT_TRUE(model->RequestPanelVisible());
  EXPECT_EQ(model->ViewerTask(), nullptr);
  // List View loads nothing.
  queue->calls.clear();
  // The list tab shows no details, so a tick after a move there sends nothing.
  model->SetViewTab(TQueueViewTab::List);
  model->First();
  model->TimerTimer();
  EXPECT_TRUE(queue->calls.empty());
}

// An edit is sent to the queue first and the record changes only if that succeeds. The fake's
// tasks show what arrived, the current record what the view believes.
TEST_F(QueueView, EditsGoThroughTheQueueAndAFailureLeavesTheRecord) {
  AnsiString id = AddTask("a", 0, "");
  model->Show();
  zb::test::ScopedScriptedDialogs dialogs;
  model->ChangePriority(7);
  model->ChangeUseEmail(true);
  // Answers are scripted before the call that opens the dialog, because the call doesn't return
  // until the dialog is closed.
  dialogs->Answer(zb::mrOk, "ops@example.com");
  model->AskEmailAddress();
  EXPECT_EQ(fake.Tasks()[0].priority, 7);
  EXPECT_TRUE(fake.Tasks()[0].sendEmailNotification);
  EXPECT_EQ(fake.Tasks()[0].notificationEmail, "ops@example.com");
  EXPECT_EQ(model->EmailCaption(), "Send Updates to ops@example.com");
  // The same address again sends nothing.
  queue->calls.clear();
  dialogs->Answer(zb::mrOk, "ops@example.com");
  // The dialog still opens, but an unchanged address is not sent.
  model->AskEmailAddress();
  EXPECT_TRUE(queue->calls.empty());

  queue->failing = true;
  // The wrapper throws before forwarding. The model catches the exception and shows its message,
  // so nothing escapes to the test.
  model->ChangePriority(9);
  dialogs->Answer(zb::mrOk, "other@example.com");
  model->AskEmailAddress();
  EXPECT_EQ(model->CurrentRecord()->Priority, 7);
  EXPECT_EQ(model->CurrentRecord()->EMail, "ops@example.com");
  // Three address dialogs and two failure messages. The priority change opens no dialog, so its
  // message follows the second query directly.
  EXPECT_EQ(dialogs->shown,
            (std::vector<std::string>{
                "query: Update Notification Settings", "query: Update Notification Settings",
                "message: The queue is gone", "query: Update Notification Settings",
                "message: The queue is gone"}));
  EXPECT_EQ(fake.Tasks()[0].priority, 7);
}

TEST_F(QueueView, DeletingAnExecutingTaskNeedsTheQueueAdministrator) {
  AddTask("run", kTaskExecuting, "page 1");
  AddTask("done", kTaskFinished, "Finished successfully");
  model->Show();
  MoveToCaption("run");
  EXPECT_FALSE(model->DeleteEnabled());  // "alice" is not "ADMIN"
  MoveToCaption("done");
  EXPECT_TRUE(model->DeleteEnabled());
  // The user is compared with this setting without regard to case: "Alice" matches "alice". The
  // move below makes the current record "run" again before the button state is read.
  MainboardAppConfig()->SetString("Misc\\General\\QueueAdminUser", "Alice");
  MoveToCaption("run");
  EXPECT_TRUE(model->DeleteEnabled());

  zb::test::ScopedScriptedDialogs dialogs;
  // Answering no keeps the task, so both tasks are still there when the question is asked again.
  dialogs->Answer(zb::mrNo);
  model->DeleteCurrent();
  EXPECT_EQ(fake.Tasks().size(), 2u);
  dialogs->Answer(zb::mrYes);
  model->DeleteCurrent();
  EXPECT_EQ(dialogs->shown,
            (std::vector<std::string>{"question: Do you want delete selected task?",
                                      "question: Do you want delete selected task?"}));
  // The test stops here if the deletion failed, since the checks below describe a queue with one
  // task left.
  ASSERT_EQ(fake.Tasks().size(), 1u);
  EXPECT_EQ(VisibleCaptions(), std::vector<AnsiString>{"done"});
  // Deleting also renews the view: the executing count is empty, the total is 1 and the remaining
  // task becomes the current record.
  EXPECT_EQ(model->CellText(1, 2), "");
  EXPECT_EQ(model->CellText(1, 5), "1");
  EXPECT_EQ(model->CurrentRecord()->Caption, "done");
}

}  // namespace
}  // namespace qx::test
