#pragma once
// The queue view window ("Your queue tasks"): the task list, the summary grid that also
// filters it, the brief information of the current task and its details (the requests of
// an unfinished task, the result of a finished one). Every rule is TQueueViewModel's; this
// window shows it and forwards the user's actions.
//
// Threads: main (user-interface) thread only.

#include <QtCore/QTimer>
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>

#include "gui/models/queue/queue_view_model.h"

class QCheckBox;
class QLabel;
class QSplitter;
class QTabBar;
class QTableView;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class QWidget;

namespace qx {

class TQueueTaskTableModel;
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

  QTableView* TaskGrid() const { return dbgTasks_; }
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
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Layout();
  // Each column at its width in characters at least, and as wide as its title and values.
  void FitColumns();
  void FitSummaryAndRequests();
  void RunGuarded(const std::function<void()>& action);

  std::unique_ptr<TQueueViewModel> model_;
  std::unique_ptr<TQueueTaskTableModel> tableModel_;
  QTimer timer_;
  QToolButton *btnNavFirst_, *btnNavPrevious_, *btnNavNext_, *btnNavLast_, *btnRefresh_,
      *btnNavDelete_, *sbSetEmail_;
  QTabBar *tabs_, *listFilter_;
  QWidget *topListPanel_, *briefInfoPanel_, *detailPanel_, *taskViewer_, *unfinishedPanel_;
  QSplitter* splitter_;
  QTableView* dbgTasks_;
  QTableWidget* stGrid_;
  QLabel *description_, *caption_, *status_, *changed_, *message_;
  Ref<zb::TComponent> components_;
  Ref<TTaskViewer> viewer_;
  QCheckBox* cbUseEmail_;
  QTreeWidget* lvTaskRequests_;
  bool syncing_ = false;
  bool shown_ = false;
};

}  // namespace qx
