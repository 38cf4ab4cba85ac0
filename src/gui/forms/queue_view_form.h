#pragma once
// The queue view window ("Your queue tasks"): the task list, the summary grid that also
// filters it, the brief information of the current task and its details (the requests of
// an unfinished task, the result of a finished one). Every rule is TQueueViewModel's; this
// window shows it and forwards the user's actions. The task grid is the product's data
// grid (dbgTasks) over the in-memory task list dsTaskList, which is filled from the model's
// filtered list (not while a cell editor is open); the grid's own sorting leaves the model's
// order alone, since its records are matched to the model by task ID. The grid's highlighted
// record is the current one: the navigation buttons move in the grid's rows (its own filter
// and order), and the model's current record, the details and Delete follow it.
//
// Threads: main (user-interface) thread only.

#include <QtCore/QTimer>
#include <QtWidgets/QDialog>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "classlib/dataset/basic_client_dataset.h"
#include "classlib/ui/data_source.h"
#include "classlib/ui/grid_layout_store.h"
#include "gui/controls/qx_db_grid.h"
#include "gui/models/queue/queue_view_model.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QSplitter;
class QTabBar;
class QTableView;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class QWidget;

namespace qx {

class TTaskViewer;

class TTQueueViewForm : public QDialog {
 public:
  explicit TTQueueViewForm(QWidget* parent = nullptr);
  ~TTQueueViewForm() override;

  TQueueViewModel& Model() { return *model_; }
  // Shows the window's state of the model again (after every action).
  void Sync();
  // The detail timer fired (also called by tests instead of waiting).
  void TimerTimer();
  // A double-click on a summary cell; the priority cell opens the priority dialog.
  void SummaryDoubleClick(int32_t column, int32_t row);

  QTableView* TaskGrid() const;
  TqxDBGrid* TaskDBGrid() const { return dbgTasks_.get(); }
  zb::TZBBasicClientDataSet& TaskList() const { return *dsTaskList_; }
  // Where the task grid keeps its layout; null: the user's settings (tests give their own).
  static void SetLayoutStore(std::shared_ptr<zb::TGridLayoutStore> store);
  // A cell editor of the task grid is open.
  bool TaskGridEditing() const;
  QTableWidget* SummaryGrid() const { return stGrid_; }
  QTabBar* ViewTabs() const { return tabs_; }
  QTabBar* ListFilterTabs() const { return listFilter_; }
  QTreeWidget* RequestView() const { return lvTaskRequests_; }
  QLabel* StatusLabel() const { return status_; }
  QCheckBox* UseEmail() const { return cbUseEmail_; }
  QToolButton* DeleteButton() const { return btnNavDelete_; }
  QWidget* TaskViewerPanel() const { return taskViewer_; }
  TTaskViewer* TaskViewer() const { return viewer_.get(); }
  QTimer& DetailTimer() { return timer_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Closing: a pending priority edit is sent first.
  void done(int result) override;

 private:
  // The window's parts, made by the constructor in this order.
  QHBoxLayout* CreateToolbar();
  void CreateTaskList();
  void CreateTaskGrid();
  void CreateSummaryGrid();
  void CreateTopList();
  QWidget* CreateBriefInfo(QWidget* parent);
  QWidget* CreateDetailPanel(QWidget* parent);
  void ConnectViewSignals();

  void Layout();
  // The task list dataset again from the model's filtered list.
  void FillTaskList();
  // Everything but the task list.
  void SyncDetails();
  // The grid's record or the Priority field changed.
  void DataSourceDataChange(zb::TzbField* field);
  // The priorities typed into the grid and not yet sent, each to the task of its ID;
  // closing: the window closes (a failure names what was not saved).
  void SendPendingPriorities(bool closing);
  // The position in the model's filtered list of the grid's current record (-1: none).
  int32_t ListPosition() const;
  // The model's current record becomes the grid's (none when the grid shows none); true
  // when it changed.
  bool FollowGridRecord();
  // Delete of the highlighted record; the main window's queue counts follow.
  void DeleteGridRecord();
  void FitSummaryAndRequests();
  void RunGuarded(const std::function<void()>& action);

  std::unique_ptr<TQueueViewModel> model_;
  QTimer timer_;
  QToolButton *btnNavFirst_, *btnNavPrevious_, *btnNavNext_, *btnNavLast_, *btnRefresh_,
      *btnNavDelete_, *sbSetEmail_;
  QTabBar *tabs_, *listFilter_;
  QWidget *topListPanel_, *lowerPanel_, *briefInfoPanel_, *detailPanel_, *taskViewer_,
      *unfinishedPanel_;
  QSplitter* splitter_;
  Ref<zb::TZBBasicClientDataSet> dsTaskList_;
  Ref<zb::TZBDataSource> dataSource_;
  Ref<TqxDBGrid> dbgTasks_;
  QTableWidget* stGrid_;
  QLabel *description_, *caption_, *status_, *changed_, *message_;
  Ref<zb::TComponent> components_;
  Ref<TTaskViewer> viewer_;
  QCheckBox* cbUseEmail_;
  QTreeWidget* lvTaskRequests_;
  bool syncing_ = false;
  bool filling_ = false;
  // Of the filled list: each task's position in the model's list, the Nbrs drawn darker.
  std::map<AnsiString, int32_t> positions_;
  std::set<int32_t> darkened_;
  bool shown_ = false;
  std::vector<std::pair<AnsiString, int32_t>> pendingPriorities_;  // task ID, priority
};

}  // namespace qx
