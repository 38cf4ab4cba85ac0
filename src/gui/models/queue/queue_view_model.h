#pragma once
// The queue view without its window: the user's task list as records, the summary counts
// and their clickable cells, the list filter, the current record with what it allows, and
// the queue calls behind edits, deletion and the detail panel.
//
// The window shows what this model holds and forwards its handlers here. The model reaches
// the task queue of the mainboard and the current context (user, rights, waits), asks
// questions through the dialog service and reports failing queue calls with QxShowError.
// The detail timer is injected: a record change restarts it, its expiry calls TimerTimer.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "framework/services/common_interfaces.h"

namespace qx {

// One row of the task list, in the dataset's field order.
struct TQueueTaskRecord {
  AnsiString ID;
  int32_t Nbr = 0;
  AnsiString TaskType, Caption, Status;
  bool Finished = false, Seen = false;
  double TimeStamp = 0;
  int32_t Priority = 0;
  bool UseEmail = false;
  AnsiString EMail, Message, UserName;
  bool NewTask = false, WaitForResTask = false, ExecTask = false, FinishedSucs = false,
       FinishedExcep = false, FinishedWarn = false, FailedExcep = false;
  AnsiString UserNameHide;
};

// "Queued", "Waiting for resources", "Executing", or the task's own status once finished.
AnsiString QueueTaskStatusText(uint8_t state, const AnsiString& status);
// The status while unfinished, "" once finished.
AnsiString QueueTaskMessageText(uint8_t state, const AnsiString& status);
// The seven state flags of a task into the record (FailedExcep stays false).
void QueueTaskStatusFlags(uint8_t state, const AnsiString& status, TQueueTaskRecord& record);

// The summary counters.
struct TQueueCounters {
  int32_t total = 0, queued = 0, waiting = 0, executing = 0, failed = 0, finished = 0,
          finishedSucs = 0, finishedExcep = 0, finishedWarn = 0;
};

// One clickable summary cell.
struct TStatType {
  bool Selected = false;
  AnsiString FieldName, Value;
};

enum class TQueueViewTab : uint8_t { List, Split, Detail, FullScreen };
enum class TQueueListFilter : uint8_t { Personal, All };

// What the detail panel shows.
struct TQueueRequestRow {
  AnsiString Caption, Status, Server, Started, LastMessage;
};

// The choice of the priority dialog: the list (sorted texts), the current value and the
// filter flag; true on OK (value and flag changed), false otherwise.
using TChoosePriorityFunc =
    std::function<bool(const std::vector<AnsiString>& priorities, AnsiString& value, bool& filter)>;

class TQueueViewModel {
 public:
  // restartTimer: stops and starts the 200 ms detail timer; stopTimer: stops it.
  TQueueViewModel(std::function<void()> restartTimer, std::function<void()> stopTimer);

  // The task queue the model uses (default: the mainboard's).
  std::function<Ref<IqxTaskQueue>()> queueSource;

  // --- Showing and loading ---
  // The form is shown: Split View, a refresh, the personal filter.
  void Show();
  // Reads the user's task list again (under a wait level); keeps the current task.
  void RefreshTaskList();
  bool AdminRights() const { return admin_; }
  // The lower-cased user name of the current context.
  const AnsiString& CurrentUserLower() const { return userLower_; }

  // --- Records ---
  // Every record, in the queue's order.
  const std::vector<TQueueTaskRecord>& Records() const { return records_; }
  // The indices into Records() of the filtered list, Nbr descending (the index "SORT").
  const std::vector<size_t>& Visible() const { return visible_; }
  // The current record's position in Visible(), -1 on an empty list.
  int32_t Current() const { return current_; }
  const TQueueTaskRecord* CurrentRecord() const;
  // Moves to that position of the filtered list (clamped); a record change.
  void MoveTo(int32_t position);
  void First() { MoveTo(0); }
  void Prior() { MoveTo(current_ - 1); }
  void Next() { MoveTo(current_ + 1); }
  void Last() { MoveTo(int32_t(visible_.size()) - 1); }
  // No record is current (the window shows none of the list); a record change.
  void ClearCurrent();

  // --- Filters and summary ---
  TQueueListFilter ListFilter() const { return listFilter_; }
  // A change of the "Personal"/"All" tab: the user part, a recount, then the status part.
  void SetListFilter(TQueueListFilter filter);
  // The status filter text (" ( NewTask  or  Finished  )", maybe with the priority).
  const AnsiString& StatusFilter() const { return statusFilter_; }
  // The whole filter as applied to the list ("" means no filtering).
  const AnsiString& FilterText() const { return filterText_; }
  const TQueueCounters& Counters() const { return counters_; }
  // The text of a summary grid cell (column 0-3, row 0-5).
  AnsiString CellText(int32_t column, int32_t row) const;
  // True for a selected cell (drawn red).
  bool CellSelected(int32_t column, int32_t row) const;
  // A double-click on a summary cell: toggles rows 0-3 of columns 0 and 2, asks the
  // priority on (0,4); then filters again.
  void SummaryDoubleClick(int32_t column, int32_t row, const TChoosePriorityFunc& choose);
  // The priorities of executing tasks, sorted as text, and their counts.
  const std::map<AnsiString, int32_t>& PriorityList() const { return priorities_; }

  // --- View tabs ---
  TQueueViewTab ViewTab() const { return tab_; }
  void SetViewTab(TQueueViewTab tab);
  // A double-click in the grid: in List View, switches to Split View.
  void GridDoubleClick();

  // --- What the current record allows ---
  bool DeleteEnabled() const;
  bool FirstPriorEnabled() const { return current_ > 0; }
  bool NextLastEnabled() const { return current_ >= 0 && current_ + 1 < int32_t(visible_.size()); }
  // The status line is bold for a finished task.
  bool StatusBold() const;
  // "Send Updates to <address>" or "Send Updates to * Not defined *".
  AnsiString EmailCaption() const;
  // The Nbr cell of a finished task not yet seen is drawn darker.
  static bool NbrCellDarkened(const TQueueTaskRecord& record) {
    return record.Finished && !record.Seen;
  }
  // The name allowed to delete executing tasks (setting Misc\General\QueueAdminUser).
  static AnsiString QueueAdminUser();

  // --- Edits (each a queue call; a failing one shows its error, the record unchanged) ---
  // closing: sent as the window closes; a failure then says which priority of which task
  // was not saved.
  void ChangePriority(int32_t priority, bool closing = false);
  void ChangeUseEmail(bool useEmail);
  // The "Update Notification Settings" input box; a different answer is sent.
  void AskEmailAddress();
  // Asks, removes the task from the queue and drops its record; true when it went.
  bool DeleteCurrent();

  // --- Details ---
  // The detail timer expired.
  void TimerTimer();
  // The finished task the viewer shows (nil: the viewer is hidden).
  const Ref<IqxTask>& ViewerTask() const { return viewerTask_; }
  bool RequestPanelVisible() const { return requestPanel_; }
  bool EmailControlsEnabled() const { return emailEnabled_; }
  const std::vector<TQueueRequestRow>& RequestRows() const { return requestRows_; }

 private:
  void RebuildList(std::optional<AnsiString> keepID);
  void CountTask(const TQueueTaskRecord& r);
  void RecountStatistics();
  void BuildStatusFilter();
  void ApplyListFilter(bool withStatus);
  bool RecordMatches(const TQueueTaskRecord& r, bool withStatus) const;
  void RecordMoved();
  Ref<IqxTaskQueue> Queue() const;
  // ModifyTaskProperty; a failure is shown (after `unsaved`, when given) and gives false.
  bool SendProperty(const AnsiString& id, const AnsiString& name, const zb::Variant& value,
                    const AnsiString& unsaved = {});
  TQueueTaskRecord* MutableCurrent();
  TStatType& Cell(int32_t column, int32_t row);
  const TStatType* FindCell(int32_t column, int32_t row) const;

  std::function<void()> restartTimer_, stopTimer_;
  std::vector<TQueueTaskRecord> records_;
  std::vector<size_t> visible_;
  int32_t current_ = -1;
  AnsiString userLower_;
  bool admin_ = false;
  TQueueListFilter listFilter_ = TQueueListFilter::Personal;
  TQueueViewTab tab_ = TQueueViewTab::Split;
  AnsiString statusFilter_, filterText_;
  TQueueCounters counters_;
  std::map<AnsiString, int32_t> priorities_;
  // Cells (0..3, 0..4) of columns 0 and 2, and (1,4), keyed column * 8 + row.
  std::map<int32_t, TStatType> cells_;
  // Task proxies of finished tasks and request lists of unfinished ones, by task ID.
  std::map<AnsiString, Ref<IqxTask>> taskCache_;
  std::map<AnsiString, Ref<zb::IzbListOfValues>> requestCache_;
  Ref<IqxTask> viewerTask_;
  bool requestPanel_ = false, emailEnabled_ = true;
  std::vector<TQueueRequestRow> requestRows_;
};

}  // namespace qx
