/*
 * Keeps a copy of the user's task list and derives the filtered view, the summary counts and the
 * detail panel from it. A refresh fills records_; the filter step then writes visible_, a sorted
 * list of indices into records_, and current_, a position in visible_, so a change to records_
 * needs a new filter pass before either is used again. Edits go to the queue first and reach the
 * record only once the call succeeds. Record changes merely restart the injected timer, and its
 * expiry loads the details of the row that is current by then.
 */
#include "gui/models/queue/queue_view_model.h"

#include <algorithm>
#include <string>

#include "classlib/util/date_utils.h"
#include "data/utils/message_dialog.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "tasks/task_model.h"

namespace qx {

namespace {

// Summary cells: column, row, label, field name.
struct TQueueCellSpec {
  int32_t column, row;
  const char* label;
  // The key QueueRecordFlag looks up, also written into the filter text. "Priority" is no flag
  // there; row 4 is handled separately wherever cells are read.
  const char* field;
};
// The label "Priority(" is left open on purpose: CellText appends the chosen value and the closing
// bracket, giving for example "Priority(5)".
constexpr TQueueCellSpec kQueueSummaryCells[] = {{0, 0, "Queued", "NewTask"},
                                                 {0, 1, "Waiting for Res.", "WaitForResTask"},
                                                 {0, 2, "Executing", "ExecTask"},
                                                 {0, 3, "Failed", "FailedExcep"},
                                                 {0, 4, "Priority(", "Priority"},
                                                 {2, 0, "Finished", "Finished"},
                                                 {2, 1, "Finished succ.", "FinishedSucs"},
                                                 {2, 2, "Finished w/excep.", "FinishedExcep"},
                                                 {2, 3, "Finished w/warn.", "FinishedWarn"}};

// Unique for rows 0 to 7 only: (0,4) gives 4, (1,4) gives 12 and (2,3) gives 19. A ninth row would
// collide with the next column.
int32_t QueueCellKey(int32_t column, int32_t row) { return column * 8 + row; }

// Names must match the field column of kQueueSummaryCells exactly. An unknown name counts as not
// set, so a selected cell with such a name lets no record through by itself.
bool QueueRecordFlag(const TQueueTaskRecord& r, const AnsiString& field) {
  if (field == "NewTask") return r.NewTask;
  if (field == "WaitForResTask") return r.WaitForResTask;
  if (field == "ExecTask") return r.ExecTask;
  if (field == "FailedExcep") return r.FailedExcep;
  if (field == "Finished") return r.Finished;
  if (field == "FinishedSucs") return r.FinishedSucs;
  if (field == "FinishedExcep") return r.FinishedExcep;
  if (field == "FinishedWarn") return r.FinishedWarn;
  return false;
}

// A text in the filter's quotes, quotes doubled.
AnsiString QueueQuoted(const AnsiString& text) {
  // For example, o'neil becomes 'o''neil', so a quote in a user name does not end the literal
  // early.
  AnsiString out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Zero becomes an empty text, which leaves the summary cell blank.
AnsiString QueueCountText(int32_t n) { return n == 0 ? AnsiString() : std::to_string(n); }

// Strips spaces only, not tabs or line ends. The early return for an all-blank text keeps npos out
// of the length calculation below.
AnsiString QueueTrimmed(const AnsiString& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == AnsiString::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

AnsiString QueueTaskStatusText(uint8_t state, const AnsiString& status) {
  // A state past the known ones shows the task's own text, as a finished task does.
  return state > kTaskFinished ? status : TaskStateText(state, status);
}

// Once a task is finished its own status text is shown in the Status field, so repeating it as the
// message would show it twice.
AnsiString QueueTaskMessageText(uint8_t state, const AnsiString& status) {
  return state == kTaskFinished ? AnsiString() : status;
}

// The first three flags come from the state alone, the finished ones from words in the status
// text. Finished itself is left to the caller.
void QueueTaskStatusFlags(uint8_t state, const AnsiString& status, TQueueTaskRecord& r) {
  // Upper-casing makes the word search ignore case. The searches are independent: "Success with
  // warnings" sets both FinishedSucs and FinishedWarn, and a text with none of the words sets
  // neither.
  AnsiString upper = zb::UpperCase(status);
  const bool finished = state == kTaskFinished;
  r.NewTask = state == kTaskQueued;
  r.WaitForResTask = state == kTaskWaitingForResources;
  r.ExecTask = state == kTaskExecuting;
  r.FinishedSucs = finished && upper.find("SUCCESS") != AnsiString::npos;
  r.FinishedExcep = finished && upper.find("EXCEPTION") != AnsiString::npos;
  r.FinishedWarn = finished && upper.find("WARNING") != AnsiString::npos;
  r.FailedExcep = false;
}

TQueueViewModel::TQueueViewModel(std::function<void()> restartTimer,
                                 std::function<void()> stopTimer)
    : restartTimer_(std::move(restartTimer)), stopTimer_(std::move(stopTimer)) {
  // Creating the cells here gives them their field names; BuildStatusFilter and RecordMatches
  // depend on those names and look cells up without creating them.
  for (const TQueueCellSpec& s : kQueueSummaryCells) Cell(s.column, s.row).FieldName = s.field;
  Cell(1, 4);
}

// Inserts an unselected, unnamed cell when the key is new. References stay valid across later
// insertions because a map does not move its nodes.
TStatType& TQueueViewModel::Cell(int32_t column, int32_t row) {
  return cells_[QueueCellKey(column, row)];
}

const TStatType* TQueueViewModel::FindCell(int32_t column, int32_t row) const {
  auto it = cells_.find(QueueCellKey(column, row));
  return it == cells_.end() ? nullptr : &it->second;
}

// "ADMIN" serves both when there is no configuration and as the default handed to the lookup.
AnsiString TQueueViewModel::QueueAdminUser() {
  Ref<zb::IzbSettings> config = MainboardAppConfig();
  if (!config) return "ADMIN";
  return config->GetValue("Misc\\General\\QueueAdminUser", zb::Variant(AnsiString("ADMIN")))
      .AsString();
}

// Throws rather than returning null, so callers use the result unchecked but must expect an
// exception.
Ref<IqxTaskQueue> TQueueViewModel::Queue() const {
  Ref<IqxTaskQueue> queue = queueSource ? queueSource() : MainboardTaskQueue();
  if (!queue) throw zb::Exception("The task queue is not available");
  return queue;
}

void TQueueViewModel::Show() {
  tab_ = TQueueViewTab::Split;
  listFilter_ = TQueueListFilter::Personal;
  RefreshTaskList();
  ApplyListFilter(true);
  // Replaces only the text that ApplyListFilter produced. The rows do not change, since
  // RecordMatches works from the fields and never reads this text; the next filter pass overwrites
  // it.
  filterText_ = "UserNameHide = Lower(" + QueueQuoted(userLower_) + ")";
}

void TQueueViewModel::RefreshTaskList() {
  StartWait("", 0);
  // Ends the wait level on every way out, including the rethrow below.
  struct TQueueWaitEnd {
    ~TQueueWaitEnd() { EndWait(); }
  } waitEnd;
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  // Must be set before the list is rebuilt: the personal filter compares it with each record's
  // UserNameHide, which is lower-cased too.
  userLower_ = account ? zb::LowerCase(account->GetUserName()) : AnsiString();
  Ref<IqxSecAccountRights> rights = ContextAccountRights();
  admin_ = rights && rights->GetElementState('F', "ALLOW_ADMIN_QUEUE") == 'Y';
  // The ID is copied before records_ is cleared, because CurrentRecord points into that vector.
  std::optional<AnsiString> keep;
  if (const TQueueTaskRecord* r = CurrentRecord()) keep = r->ID;
  records_.clear();
  visible_.clear();
  current_ = -1;
  counters_ = {};
  priorities_.clear();
  try {
    Ref<IqxTaskQueue> queue = Queue();
    Ref<zb::IzbListOfValues> list = queue->GetUserTaskInfoList();
    int32_t n = list ? list->GetCount() : 0;
    records_.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
      Ref<IqxTaskInfo> info = zb::As<IqxTaskInfo>(list->GetItem(i)->GetValue().AsInterface());
      // An entry that does not offer the task interface is skipped, so records_ can be shorter
      // than the queue's list.
      if (!info) continue;
      TQueueTaskRecord r;
      uint8_t state = info->GetState();
      AnsiString status = info->GetStatus();
      r.ID = info->GetID();
      r.Nbr = info->GetNumber();
      r.TaskType = info->GetTaskType();
      r.Caption = info->GetCaption();
      r.Status = QueueTaskStatusText(state, status);
      r.Finished = state == kTaskFinished;
      r.Seen = info->GetSeenByUser();
      r.TimeStamp = info->GetLastChange();
      r.Priority = info->GetPriority();
      r.UseEmail = info->GetSendEmailNotification();
      r.EMail = info->GetNotificationEmail();
      r.Message = QueueTaskMessageText(state, status);
      r.UserName = info->GetUser();
      QueueTaskStatusFlags(state, status, r);
      r.UserNameHide = zb::LowerCase(r.UserName);
      records_.push_back(std::move(r));
    }
    // Request lists of unfinished tasks go stale, so a completed load drops them and the next
    // timer expiry fetches them again. taskCache_ is kept across refreshes.
    requestCache_.clear();
  } catch (...) {
    // The records read before the failure stay, and the filter, counts and current row are rebuilt
    // to fit them before the caller sees the exception.
    RebuildList(keep);
    throw;
  }
  RebuildList(keep);
}

void TQueueViewModel::RebuildList(std::optional<AnsiString> keepID) {
  BuildStatusFilter();
  ApplyListFilter(true);
  counters_ = {};
  priorities_.clear();
  // Counts by the user part alone, so records hidden by the selected status cells are still
  // included in the numbers.
  for (const TQueueTaskRecord& r : records_)
    if (RecordMatches(r, false)) CountTask(r);
  current_ = visible_.empty() ? -1 : 0;
  // ApplyListFilter could not keep the row itself, as a refresh has already reset current_. If the
  // kept ID is gone or filtered out, the first row stays current.
  if (keepID)
    for (size_t p = 0; p < visible_.size(); ++p)
      if (records_[visible_[p]].ID == *keepID) current_ = int32_t(p);
  RecordMoved();
}

// Puts a task into one main group, testing Finished first. Within it, exception wins over success
// and success over warning: "Success with exceptions" adds one to finishedExcep only.
void TQueueViewModel::CountTask(const TQueueTaskRecord& r) {
  ++counters_.total;
  if (r.Finished) {
    ++counters_.finished;
    if (r.FinishedExcep)
      ++counters_.finishedExcep;
    else if (r.FinishedSucs)
      ++counters_.finishedSucs;
    else if (r.FinishedWarn)
      ++counters_.finishedWarn;
  } else if (r.ExecTask) {
    ++counters_.executing;
    // Only executing tasks enter this map. The text key sorts "10" before "9", and that is the
    // order the priority dialog receives.
    ++priorities_[std::to_string(r.Priority)];
  } else if (r.WaitForResTask) {
    ++counters_.waiting;
  } else if (r.NewTask) {
    ++counters_.queued;
  }
}

// Covers just the rows now in visible_, so the result depends on which filter was applied last.
void TQueueViewModel::RecountStatistics() {
  counters_ = {};
  priorities_.clear();
  for (size_t i : visible_) CountTask(records_[i]);
}

// Writes the filter as text, while RecordMatches applies the same rule to the fields; change both
// together. With Queued, Finished and priority 5 chosen the text is " ( NewTask  or  Finished  )
// and (Priority = '5')".
void TQueueViewModel::BuildStatusFilter() {
  AnsiString parts;
  for (int32_t row = 0; row <= 3; ++row)
    for (int32_t column : {0, 2}) {
      const TStatType* cell = FindCell(column, row);
      if (!cell || !cell->Selected) continue;
      if (!parts.empty()) parts += " or ";
      parts += " " + cell->FieldName + " ";
    }
  statusFilter_ = parts.empty() ? AnsiString() : " (" + parts + " )";
  const TStatType* priority = FindCell(0, 4);
  if (priority && priority->Selected) {
    if (!statusFilter_.empty()) statusFilter_ += " and ";
    statusFilter_ += "(" + priority->FieldName + " = '" + priority->Value + "')";
  }
}

bool TQueueViewModel::RecordMatches(const TQueueTaskRecord& r, bool withStatus) const {
  if (listFilter_ == TQueueListFilter::Personal && r.UserNameHide != userLower_) return false;
  if (!withStatus) return true;
  // Selected status cells are alternatives, one hit being enough, and no selection lets every
  // status through. The priority below is an additional condition: Queued plus priority 5 passes
  // only queued tasks of priority 5.
  bool anyFlag = false, flagHit = false;
  for (int32_t row = 0; row <= 3; ++row)
    for (int32_t column : {0, 2}) {
      const TStatType* cell = FindCell(column, row);
      if (!cell || !cell->Selected) continue;
      anyFlag = true;
      if (QueueRecordFlag(r, cell->FieldName)) flagHit = true;
    }
  if (anyFlag && !flagHit) return false;
  const TStatType* priority = FindCell(0, 4);
  if (priority && priority->Selected && std::to_string(r.Priority) != priority->Value) return false;
  return true;
}

void TQueueViewModel::ApplyListFilter(bool withStatus) {
  // The current task is remembered by ID because its position may shift when visible_ is rebuilt.
  // If it drops out, the first row becomes current, or -1 on an empty list.
  AnsiString keep;
  if (const TQueueTaskRecord* r = CurrentRecord()) keep = r->ID;
  AnsiString text;
  if (listFilter_ == TQueueListFilter::All) {
    text = withStatus ? statusFilter_ : AnsiString();
  } else {
    text = "UserNameHide = " + QueueQuoted(userLower_);
    if (withStatus && !statusFilter_.empty()) text += " and " + statusFilter_;
  }
  filterText_ = QueueTrimmed(text).empty() ? AnsiString() : text;
  visible_.clear();
  for (size_t i = 0; i < records_.size(); ++i)
    if (RecordMatches(records_[i], withStatus)) visible_.push_back(i);
  // Highest number first; records with equal numbers keep the queue's order.
  std::stable_sort(visible_.begin(), visible_.end(),
                   [this](size_t a, size_t b) { return records_[a].Nbr > records_[b].Nbr; });
  current_ = visible_.empty() ? -1 : 0;
  for (size_t p = 0; p < visible_.size(); ++p)
    if (records_[visible_[p]].ID == keep) current_ = int32_t(p);
}

void TQueueViewModel::SetListFilter(TQueueListFilter filter) {
  listFilter_ = filter;
  // The order matters: the first pass applies the user part only, so the recount covers tasks the
  // status cells hide. The second pass then narrows the list without touching the counts.
  ApplyListFilter(false);
  RecountStatistics();
  ApplyListFilter(true);
  RecordMoved();
}

AnsiString TQueueViewModel::CellText(int32_t column, int32_t row) const {
  if (column == 0 || column == 2) {
    if (column == 0 && row == 5) return "Total tasks";
    for (const TQueueCellSpec& s : kQueueSummaryCells)
      if (s.column == column && s.row == row) {
        if (row == 4) {
          const TStatType* cell = FindCell(1, 4);
          return AnsiString(s.label) + (cell ? cell->Value : AnsiString()) + ")";
        }
        return s.label;
      }
    return {};
  }
  const TQueueCounters& c = counters_;
  if (column == 1) {
    switch (row) {
      case 0:
        return QueueCountText(c.queued);
      case 1:
        return QueueCountText(c.waiting);
      case 2:
        return QueueCountText(c.executing);
      case 3:
        return QueueCountText(c.failed);
      case 4: {
        const TStatType* chosen = FindCell(0, 4);
        // Looks up how many executing tasks have the chosen priority; with none chosen or none
        // running at it the cell stays blank.
        auto it = chosen ? priorities_.find(chosen->Value) : priorities_.end();
        return it == priorities_.end() ? AnsiString() : QueueCountText(it->second);
      }
      case 5:
        // The total is written even when it is 0, unlike the other counts.
        return std::to_string(c.total);
    }
  }
  if (column == 3) {
    switch (row) {
      case 0:
        return QueueCountText(c.finished);
      case 1:
        return QueueCountText(c.finishedSucs);
      case 2:
        return QueueCountText(c.finishedExcep);
      case 3:
        return QueueCountText(c.finishedWarn);
    }
  }
  return {};
}

bool TQueueViewModel::CellSelected(int32_t column, int32_t row) const {
  const TStatType* cell = FindCell(column, row);
  return cell && cell->Selected;
}

void TQueueViewModel::SummaryDoubleClick(int32_t column, int32_t row,
                                         const TChoosePriorityFunc& choose) {
  if ((column == 0 || column == 2) && row >= 0 && row <= 3) {
    TStatType& cell = Cell(column, row);
    cell.Selected = !cell.Selected;
  } else if (column == 0 && row == 4) {
    TStatType& cell = Cell(0, 4);
    std::vector<AnsiString> list;
    for (const auto& [priority, count] : priorities_) list.push_back(priority);
    // The dialog works on copies, so a cancelled choice leaves the cell as it was.
    AnsiString value = cell.Value;
    bool filter = cell.Selected;
    if (choose && choose(list, value, filter)) {
      cell.Value = value;
      cell.Selected = filter;
      // CellText reads the bracketed value from (1,4), while the filter and the count use (0,4),
      // so both must hold the same value.
      Cell(1, 4).Value = value;
    }
  } else {
    return;
  }
  BuildStatusFilter();
  ApplyListFilter(true);
  // Here the counts follow the narrowed list, in contrast to SetListFilter, which counts before
  // the status part is applied.
  RecountStatistics();
  RecordMoved();
}

void TQueueViewModel::SetViewTab(TQueueViewTab tab) {
  tab_ = tab;
  if (tab == TQueueViewTab::List && stopTimer_) stopTimer_();
}

void TQueueViewModel::GridDoubleClick() {
  if (tab_ == TQueueViewTab::List) SetViewTab(TQueueViewTab::Split);
}

const TQueueTaskRecord* TQueueViewModel::CurrentRecord() const {
  // Covers -1 as well as a position past the end. The returned pointer holds only until records_
  // is changed.
  if (current_ < 0 || current_ >= int32_t(visible_.size())) return nullptr;
  return &records_[visible_[size_t(current_)]];
}

TQueueTaskRecord* TQueueViewModel::MutableCurrent() {
  // Legal because records_ is not const; the cast merely reuses the bounds check of CurrentRecord.
  return const_cast<TQueueTaskRecord*>(CurrentRecord());
}

void TQueueViewModel::MoveTo(int32_t position) {
  if (visible_.empty()) return;
  // Clamping lets Prior and Next run past the ends: from -1 after ClearCurrent, either of them
  // lands on row 0. On an empty list nothing moves and the timer is not restarted.
  current_ = std::clamp(position, 0, int32_t(visible_.size()) - 1);
  RecordMoved();
}

void TQueueViewModel::ClearCurrent() {
  current_ = -1;
  RecordMoved();
}

void TQueueViewModel::RecordMoved() {
  // Each move starts the delay again, so stepping quickly through rows loads details only for the
  // row where the user stops.
  if (restartTimer_) restartTimer_();
}

bool TQueueViewModel::DeleteEnabled() const {
  const TQueueTaskRecord* r = CurrentRecord();
  if (!r) return false;
  // Compares the displayed status text, so the wording for the executing state must stay in step
  // with this literal.
  if (r->Status != "Executing") return true;
  return zb::SameText(userLower_, QueueAdminUser());
}

bool TQueueViewModel::StatusBold() const {
  const TQueueTaskRecord* r = CurrentRecord();
  return r && r->Finished;
}

AnsiString TQueueViewModel::EmailCaption() const {
  const TQueueTaskRecord* r = CurrentRecord();
  if (!r || r->EMail.empty()) return "Send Updates to * Not defined *";
  return "Send Updates to " + r->EMail;
}

bool TQueueViewModel::SendProperty(const AnsiString& id, const AnsiString& name,
                                   const zb::Variant& value, const AnsiString& unsaved) {
  try {
    // Queue() is called inside the try, so an unavailable queue is reported like a refused change.
    Queue()->ModifyTaskProperty(id, name, value);
    return true;
  } catch (const std::exception& e) {
    QxShowError(unsaved.empty() ? AnsiString(e.what()) : unsaved + "\r" + e.what());
    return false;
  }
}

void TQueueViewModel::ChangePriority(int32_t priority, bool closing) {
  TQueueTaskRecord* r = MutableCurrent();
  // Built before the call and only when a record exists, since the text needs its caption.
  const AnsiString unsaved = closing && r ? "The priority " + std::to_string(priority) +
                                                " of task \"" + r->Caption + "\" was not saved."
                                          : AnsiString();
  if (!r || !SendProperty(r->ID, "Priority", zb::Variant(priority), unsaved)) return;
  r->Priority = priority;
  // The new priority can push the task out of a priority filter and alter the executing counts, so
  // the list and the statistics are both redone.
  ApplyListFilter(true);
  RecountStatistics();
  RecordMoved();
}

void TQueueViewModel::ChangeUseEmail(bool useEmail) {
  TQueueTaskRecord* r = MutableCurrent();
  // No new filter pass is needed, as neither the filter nor the counters use this field.
  if (r && SendProperty(r->ID, "SendEmailNotification", zb::Variant(useEmail)))
    r->UseEmail = useEmail;
}

void TQueueViewModel::AskEmailAddress() {
  TQueueTaskRecord* r = MutableCurrent();
  if (!r) return;
  AnsiString value = r->EMail;
  if (!zb::DialogService()->InputQuery("Update Notification Settings", "Email Address:", value,
                                       false) ||
      value == r->EMail)
    return;
  if (SendProperty(r->ID, "NotificationEmail", zb::Variant(value))) r->EMail = value;
}

bool TQueueViewModel::DeleteCurrent() {
  const TQueueTaskRecord* r = CurrentRecord();
  if (!r) return false;
  if (!zb::DialogService()->Confirmation("Do you want delete selected task?", false)) return false;
  // Copied because r points into records_, and the ID is still needed for the caches.
  AnsiString id = r->ID;
  try {
    Queue()->RemoveTask(id);
  } catch (const std::exception& e) {
    QxShowError(e.what());
    return false;
  }
  taskCache_.erase(id);
  requestCache_.erase(id);
  int32_t position = current_;
  size_t index = visible_[size_t(current_)];
  records_.erase(records_.begin() + std::ptrdiff_t(index));
  ApplyListFilter(true);
  // Keeps the position rather than the task: removing position 2 of 5 leaves position 2 current,
  // now the row that followed.
  if (!visible_.empty()) current_ = std::min(position, int32_t(visible_.size()) - 1);
  RecountStatistics();
  RecordMoved();
  return true;
}

void TQueueViewModel::TimerTimer() {
  // Makes the timer one-shot; it runs again only after the next record change.
  if (stopTimer_) stopTimer_();
  if (tab_ == TQueueViewTab::List) return;
  TQueueTaskRecord* r = MutableCurrent();
  if (!r) {
    requestRows_.clear();
    return;
  }
  Ref<IqxTaskQueue> queue = Queue();
  if (r->Finished) {
    StartWait("", 0);
    struct TQueueDetailWaitEnd {
      ~TQueueDetailWaitEnd() { EndWait(); }
    } waitEnd;
    // The reference is to the map's own entry, so the fetched task is cached by the assignment. An
    // entry left empty is erased again below.
    Ref<IqxTask>& cached = taskCache_[r->ID];
    if (!cached) cached = queue->GetTask(r->ID);
    if (!cached) {
      taskCache_.erase(r->ID);
      return;
    }
    // Only the owner's viewing marks a task as seen, not that of another user browsing the "All"
    // list. The local flag prevents a second call.
    if (!r->Seen && zb::SameText(r->UserName, userLower_)) {
      queue->ModifyTaskProperty(r->ID, "SeenByUser", zb::Variant(true));
      r->Seen = true;
    }
    // The viewer keeps its present object when the ID is the same, so reselecting a task does not
    // swap it.
    if (!viewerTask_ || viewerTask_->GetID() != cached->GetID()) viewerTask_ = cached;
    requestPanel_ = false;
    emailEnabled_ = false;
    return;
  }
  Ref<zb::IzbListOfValues>& requests = requestCache_[r->ID];
  // Fetched once per task and reused until a refresh clears the cache; a null result is asked for
  // again next time.
  if (!requests) requests = queue->GetTaskRequests(r->ID);
  requestRows_.clear();
  int32_t n = requests ? requests->GetCount() : 0;
  for (int32_t i = 0; i < n; ++i) {
    Ref<IqxTaskRequestInfo> info =
        zb::As<IqxTaskRequestInfo>(requests->GetItem(i)->GetValue().AsInterface());
    if (!info) continue;
    TQueueRequestRow row;
    row.Caption = info->GetID();
    row.Status = info->GetStatus();
    // The start time is shown only for a request that is running: started and not yet finished.
    if (info->GetFinishTime() == 0 && info->GetStartTime() != 0)
      row.Started = zb::FormatDateTime("mm/dd/yy hh:nn:ss am/pm", info->GetStartTime());
    row.LastMessage = info->GetProgress();
    // Carriage returns become spaces so that the message stays on one grid line.
    std::replace(row.LastMessage.begin(), row.LastMessage.end(), '\r', ' ');
    requestRows_.push_back(std::move(row));
  }
  requestPanel_ = true;
  viewerTask_ = nullptr;
  emailEnabled_ = true;
}

}  // namespace qx
