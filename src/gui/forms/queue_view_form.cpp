#include "gui/forms/queue_view_form.h"

#include <QtCore/QAbstractTableModel>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <functional>

#include "classlib/util/date_utils.h"
#include "data/utils/message_dialog.h"
#include "gui/forms/choose_priority_form.h"
#include "gui/views/task_viewer.h"
#include "widgets/grid/column_width.h"
#include "widgets/qt_text.h"

namespace qx {

namespace {

struct TQueueGridColumn {
  const char* title;
  int width;  // in characters
};
constexpr TQueueGridColumn kQueueGridColumns[] = {{"User", 15},   {"Finished", 5}, {"Priority", 5},
                                                  {"Id", 10},     {"Updated", 18}, {"Status", 17},
                                                  {"Description", 20}, {"Caption", 30}};
constexpr int kQueueGridPriorityColumn = 2;
constexpr int kQueueGridNbrColumn = 3;

QColor QueueScaledColor(const QColor& c) {
  return QColor(c.red() * 5 / 6, c.green() * 5 / 6, c.blue() * 5 / 6);
}

}  // namespace

// The task grid: a table view that tells whether a cell editor is open.
class TQueueTaskView : public QTableView {
 public:
  using QTableView::QTableView;
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
};

// The task grid's rows: the model's filtered list.
class TQueueTaskTableModel : public QAbstractTableModel {
 public:
  explicit TQueueTaskTableModel(TQueueViewModel& model) : model_(model) {}
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(model_.Visible().size());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(std::size(kQueueGridColumns));
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < int(std::size(kQueueGridColumns)))
      return QString::fromLatin1(kQueueGridColumns[section].title);
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (model_.AdminRights() && index.column() == kQueueGridPriorityColumn) f |= Qt::ItemIsEditable;
    return f;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || size_t(index.row()) >= model_.Visible().size()) return {};
    const TQueueTaskRecord& r = model_.Records()[model_.Visible()[size_t(index.row())]];
    if (role == Qt::CheckStateRole && index.column() == 1)
      return r.Finished ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::BackgroundRole && index.column() == kQueueGridNbrColumn &&
        TQueueViewModel::NbrCellDarkened(r))
      return QueueScaledColor(QColor(Qt::white));
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (index.column()) {
      case 0: return zb::ToQString(r.UserName);
      case 2: return r.Priority;
      case 3: return r.Nbr;
      case 4: return zb::ToQString(zb::DateTimeToStr(r.TimeStamp));
      case 5: return zb::ToQString(r.Status);
      case 6: return zb::ToQString(r.TaskType);
      case 7: return zb::ToQString(r.Caption);
      default: return {};
    }
  }
  // The editor's value goes to the queue; the window shows the outcome once the editor
  // has closed (the list may be filtered and counted anew).
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || index.column() != kQueueGridPriorityColumn) return false;
    bool ok = false;
    int priority = value.toInt(&ok);
    if (!ok) return false;
    if (onPriority) onPriority(index.row(), priority);
    return true;
  }
  std::function<void(int row, int priority)> onPriority;

 private:
  TQueueViewModel& model_;
};

TTQueueViewForm::TTQueueViewForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TQueueViewForm");
  setWindowTitle("Your queue tasks");
  timer_.setInterval(200);
  timer_.setSingleShot(true);
  model_ = std::make_unique<TQueueViewModel>([this] { timer_.start(); }, [this] { timer_.stop(); });
  tableModel_ = std::make_unique<TQueueTaskTableModel>(*model_);
  connect(&timer_, &QTimer::timeout, this, [this] { TimerTimer(); });

  auto* root = new QVBoxLayout(this);
  auto* toolbar = new QHBoxLayout;
  auto button = [this, toolbar](QToolButton*& b, const char* name, const char* text,
                                const char* hint, std::function<void()> action) {
    b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    toolbar->addWidget(b);
    connect(b, &QToolButton::clicked, this, [this, action] { RunGuarded(action); });
  };
  button(btnNavFirst_, "btnNavFirst", "|<", "First record (Alt+Home)", [this] { model_->First(); });
  button(btnNavPrevious_, "btnNavPrevious", "<", "Prior record (Alt+Left)", [this] { model_->Prior(); });
  button(btnNavNext_, "btnNavNext", ">", "Next record (Alt+Right)", [this] { model_->Next(); });
  button(btnNavLast_, "btnNavLast", ">|", "Last Record (Alt+End)", [this] { model_->Last(); });
  button(btnRefresh_, "qxSpeedButton1", "Refresh", "Refresh (F5)", [this] { model_->RefreshTaskList(); });
  button(btnNavDelete_, "btnNavDelete", "Delete", "Delete current record (Alt+Del)",
         [this] { model_->DeleteCurrent(); });
  btnNavFirst_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
  btnNavPrevious_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
  btnNavNext_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
  btnNavLast_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_End));
  btnNavDelete_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Delete));
  toolbar->addStretch();
  tabs_ = new QTabBar(this);
  tabs_->setObjectName("Tabs");
  for (const char* t : {"List View", "Split View", "Detail View", "Full Screen"}) tabs_->addTab(t);
  toolbar->addWidget(tabs_);
  root->addLayout(toolbar);

  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setObjectName("qxSplitter1");
  topListPanel_ = new QWidget(splitter_);
  topListPanel_->setObjectName("TopListPanel");
  topListPanel_->setMinimumHeight(80);
  auto* top = new QVBoxLayout(topListPanel_);
  top->setContentsMargins(0, 0, 0, 0);
  auto* gridRow = new QHBoxLayout;
  dbgTasks_ = new TQueueTaskView(topListPanel_);
  dbgTasks_->setObjectName("dbgTasks");
  dbgTasks_->setModel(tableModel_.get());
  dbgTasks_->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgTasks_->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgTasks_->verticalHeader()->hide();
  stGrid_ = new QTableWidget(6, 4, topListPanel_);
  stGrid_->setObjectName("StGrid");
  stGrid_->horizontalHeader()->hide();
  stGrid_->verticalHeader()->hide();
  stGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  stGrid_->setCursor(Qt::PointingHandCursor);
  stGrid_->setWordWrap(false);
  gridRow->addWidget(dbgTasks_, 1);
  gridRow->addWidget(stGrid_);
  listFilter_ = new QTabBar(topListPanel_);
  listFilter_->setObjectName("tListFilter");
  listFilter_->setShape(QTabBar::RoundedSouth);
  listFilter_->addTab("Personal");
  listFilter_->addTab("All");
  top->addLayout(gridRow);
  top->addWidget(listFilter_);

  auto* lower = new QWidget(splitter_);
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  briefInfoPanel_ = new QWidget(lower);
  briefInfoPanel_->setObjectName("BriefInfoPanel");
  auto* brief = new QFormLayout(briefInfoPanel_);
  description_ = new QLabel(briefInfoPanel_);
  caption_ = new QLabel(briefInfoPanel_);
  status_ = new QLabel(briefInfoPanel_);
  changed_ = new QLabel(briefInfoPanel_);
  message_ = new QLabel(briefInfoPanel_);
  message_->setTextFormat(Qt::PlainText);
  for (QLabel* l : {description_, caption_, status_, changed_}) l->setTextFormat(Qt::PlainText);
  brief->addRow("Description:", description_);
  brief->addRow("Caption:", caption_);
  brief->addRow("Status:", status_);
  brief->addRow("Changed:", changed_);
  brief->addRow("Message:", message_);
  auto* emailRow = new QHBoxLayout;
  cbUseEmail_ = new QCheckBox("Send A Note When Finished (EMail):", briefInfoPanel_);
  cbUseEmail_->setObjectName("cbUseEmail");
  sbSetEmail_ = new QToolButton(briefInfoPanel_);
  sbSetEmail_->setObjectName("sbSetEmail");
  sbSetEmail_->setText("...");
  sbSetEmail_->setToolTip("Change Email Address");
  sbSetEmail_->setShortcut(QKeySequence(Qt::Key_F4));
  emailRow->addWidget(cbUseEmail_);
  emailRow->addWidget(sbSetEmail_);
  emailRow->addStretch();
  brief->addRow(emailRow);
  detailPanel_ = new QWidget(lower);
  detailPanel_->setObjectName("DetailPanel");
  auto* detail = new QVBoxLayout(detailPanel_);
  detail->setContentsMargins(0, 0, 0, 0);
  taskViewer_ = new QWidget(detailPanel_);
  taskViewer_->setObjectName("TaskViewer");
  auto* viewerLayout = new QVBoxLayout(taskViewer_);
  viewerLayout->setContentsMargins(0, 0, 0, 0);
  components_ = zb::TComponent::Create<zb::TComponent>(nullptr);
  viewer_ = TTaskViewer::Make<TTaskViewer>(components_.get(), "TaskViewerFrame", taskViewer_);
  viewerLayout->addWidget(viewer_->Widget());
  unfinishedPanel_ = new QWidget(detailPanel_);
  unfinishedPanel_->setObjectName("UnfinishedTaskDetailPanel");
  auto* unfinished = new QVBoxLayout(unfinishedPanel_);
  unfinished->setContentsMargins(0, 0, 0, 0);
  lvTaskRequests_ = new QTreeWidget(unfinishedPanel_);
  lvTaskRequests_->setObjectName("lvTaskRequests");
  lvTaskRequests_->setRootIsDecorated(false);
  lvTaskRequests_->setHeaderLabels({"Caption", "Status", "Server", "Started", "Last Message"});
  unfinished->addWidget(lvTaskRequests_);
  detail->addWidget(taskViewer_);
  detail->addWidget(unfinishedPanel_);
  lowerLayout->addWidget(briefInfoPanel_);
  lowerLayout->addWidget(detailPanel_, 1);
  root->addWidget(splitter_, 1);

  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (syncing_) return;
    model_->SetViewTab(TQueueViewTab(index));
    Layout();
    if (index != 0) timer_.start();
  });
  connect(listFilter_, &QTabBar::currentChanged, this, [this](int index) {
    if (syncing_) return;
    RunGuarded([this, index] { model_->SetListFilter(TQueueListFilter(index)); });
  });
  connect(dbgTasks_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (syncing_ || !current.isValid()) return;
            RunGuarded([this, current] { model_->MoveTo(current.row()); });
          });
  // Qt opens the Priority editor after this signal: the rows stay as they are unless the
  // double-click switched the view.
  connect(dbgTasks_, &QTableView::doubleClicked, this, [this] {
    const TQueueViewTab before = model_->ViewTab();
    model_->GridDoubleClick();
    if (model_->ViewTab() != before) {
      Sync();
      timer_.start();
    }
  });
  tableModel_->onPriority = [this](int row, int priority) {
    QMetaObject::invokeMethod(this, [this, row, priority] {
      RunGuarded([this, row, priority] {
        model_->MoveTo(row);
        model_->ChangePriority(priority);
      });
    }, Qt::QueuedConnection);
  };
  connect(stGrid_, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) { SummaryDoubleClick(column, row); });
  connect(cbUseEmail_, &QCheckBox::clicked, this,
          [this](bool on) { RunGuarded([this, on] { model_->ChangeUseEmail(on); }); });
  connect(sbSetEmail_, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { model_->AskEmailAddress(); }); });
  resize(900, 640);
}

TTQueueViewForm::~TTQueueViewForm() {
  dbgTasks_->setModel(nullptr);
  viewer_ = nullptr;
  components_ = nullptr;
}

void TTQueueViewForm::RunGuarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    QxShowError(e.what());
  }
  Sync();
}

void TTQueueViewForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  RunGuarded([this] { model_->Show(); });
}

void TTQueueViewForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  if (event->key() == Qt::Key_F5) {
    RunGuarded([this] { model_->RefreshTaskList(); });
    return;
  }
  QDialog::keyPressEvent(event);
}

void TTQueueViewForm::Layout() {
  TQueueViewTab tab = model_->ViewTab();
  topListPanel_->setVisible(tab == TQueueViewTab::List || tab == TQueueViewTab::Split);
  briefInfoPanel_->setVisible(tab == TQueueViewTab::Split || tab == TQueueViewTab::Detail);
  detailPanel_->setVisible(tab != TQueueViewTab::List);
}

void TTQueueViewForm::SummaryDoubleClick(int32_t column, int32_t row) {
  RunGuarded([this, column, row] {
    model_->SummaryDoubleClick(column, row, [this](const std::vector<AnsiString>& list,
                                                   AnsiString& value, bool& filter) {
      TfrmChoosePriority dialog(this);
      return dialog.ChoosePriority(list, value, filter);
    });
  });
}

void TTQueueViewForm::TimerTimer() {
  RunGuarded([this] { model_->TimerTimer(); });
}

bool TTQueueViewForm::TaskGridEditing() const {
  return static_cast<const TQueueTaskView*>(dbgTasks_)->Editing();
}

void TTQueueViewForm::FitColumns() {
  for (int c = 0; c < int(std::size(kQueueGridColumns)); ++c) {
    QStringList values;
    for (int row = 0; row < tableModel_->rowCount({}); ++row)
      values << tableModel_->index(row, c).data().toString();
    dbgTasks_->setColumnWidth(
        c, zb::FittedColumnWidth(dbgTasks_->fontMetrics(), dbgTasks_->horizontalHeader()->fontMetrics(),
                                 kQueueGridColumns[c].width,
                                 QString::fromLatin1(kQueueGridColumns[c].title), values));
  }
}

void TTQueueViewForm::FitSummaryAndRequests() {
  // The summary's columns at their designed widths at least, each as wide as its cells.
  constexpr int kSummaryWidths[] = {83, 35, 91, 36};
  int total = 4;
  for (int c = 0; c < 4; ++c) {
    QStringList values;
    for (int row = 0; row < stGrid_->rowCount(); ++row)
      if (QTableWidgetItem* cell = stGrid_->item(row, c)) values << cell->text();
    const QFontMetrics metrics = stGrid_->fontMetrics();
    const int width = std::max(kSummaryWidths[c], zb::FittedColumnWidth(metrics, metrics, 0, {}, values));
    stGrid_->setColumnWidth(c, width);
    total += width;
  }
  stGrid_->setFixedWidth(total);
  // The request list's first four columns likewise; "Last Message" takes the rest.
  constexpr int kRequestWidths[] = {150, 150, 90, 130};
  for (int c = 0; c < 4; ++c) {
    QStringList values;
    for (int row = 0; row < lvTaskRequests_->topLevelItemCount(); ++row)
      values << lvTaskRequests_->topLevelItem(row)->text(c);
    lvTaskRequests_->setColumnWidth(
        c, std::max(kRequestWidths[c],
                    zb::FittedColumnWidth(lvTaskRequests_->fontMetrics(),
                                          lvTaskRequests_->header()->fontMetrics(), 0,
                                          lvTaskRequests_->headerItem()->text(c), values)));
  }
}

void TTQueueViewForm::Sync() {
  syncing_ = true;
  // An open editor stays open: the rows are read again after it closed.
  const bool editing = TaskGridEditing();
  if (!editing) {
    tableModel_->Reset();
    FitColumns();
  }
  tabs_->setCurrentIndex(int(model_->ViewTab()));
  listFilter_->setVisible(model_->AdminRights());
  listFilter_->setCurrentIndex(int(model_->ListFilter()));
  dbgTasks_->setEditTriggers(model_->AdminRights() ? QAbstractItemView::DoubleClicked
                                                   : QAbstractItemView::NoEditTriggers);
  if (model_->Current() >= 0 && !editing)
    dbgTasks_->selectionModel()->setCurrentIndex(
        tableModel_->index(model_->Current(), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  for (int row = 0; row < 6; ++row)
    for (int column = 0; column < 4; ++column) {
      auto* item = new QTableWidgetItem(zb::ToQString(model_->CellText(column, row)));
      item->setForeground(model_->CellSelected(column, row) ? Qt::red : Qt::black);
      stGrid_->setItem(row, column, item);
    }
  lvTaskRequests_->clear();
  for (const TQueueRequestRow& row : model_->RequestRows())
    lvTaskRequests_->addTopLevelItem(new QTreeWidgetItem(
        QStringList{zb::ToQString(row.Caption), zb::ToQString(row.Status), zb::ToQString(row.Server),
                    zb::ToQString(row.Started), zb::ToQString(row.LastMessage)}));
  FitSummaryAndRequests();
  bool any = model_->CurrentRecord() != nullptr;
  btnNavDelete_->setEnabled(model_->DeleteEnabled());
  btnNavFirst_->setEnabled(model_->FirstPriorEnabled());
  btnNavPrevious_->setEnabled(model_->FirstPriorEnabled());
  btnNavNext_->setEnabled(model_->NextLastEnabled());
  btnNavLast_->setEnabled(model_->NextLastEnabled());
  const TQueueTaskRecord* r = model_->CurrentRecord();
  description_->setText(any ? zb::ToQString(r->TaskType) : QString());
  caption_->setText(any ? zb::ToQString(r->Caption) : QString());
  status_->setText(any ? zb::ToQString(r->Status) : QString());
  QFont font = status_->font();
  font.setBold(model_->StatusBold());
  status_->setFont(font);
  changed_->setText(any ? zb::ToQString(zb::DateTimeToStr(r->TimeStamp)) : QString());
  message_->setText(any ? zb::ToQString(r->Message) : QString());
  cbUseEmail_->setChecked(any && r->UseEmail);
  cbUseEmail_->setText(zb::ToQString(model_->EmailCaption()));
  cbUseEmail_->setEnabled(model_->EmailControlsEnabled());
  sbSetEmail_->setEnabled(model_->EmailControlsEnabled());

  const Ref<IqxTask>& task = model_->ViewerTask();
  taskViewer_->setVisible(task != nullptr);
  unfinishedPanel_->setVisible(task == nullptr);
  if (viewer_->GetTask() != task) {
    try {
      viewer_->ShowTask(task, 0);
    } catch (const std::exception& e) {
      QxShowError(e.what());
    }
  }
  Layout();
  syncing_ = false;
}

}  // namespace qx
