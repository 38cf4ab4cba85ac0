#include "gui/forms/queue_view_form.h"

#include <QtGui/QColor>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QAbstractItemDelegate>
#include <QtWidgets/QApplication>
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
#include <cstdlib>
#include <functional>
#include <utility>

#include "classlib/base/defer.h"
#include "classlib/component/published.h"
#include "classlib/util/date_utils.h"
#include "data/utils/message_dialog.h"
#include "gui/forms/choose_priority_form.h"
#include "gui/models/module/quintara_gui.h"
#include "gui/views/task_viewer.h"
#include "widgets/grid/column_width.h"
#include "widgets/minimum_size.h"
#include "widgets/qt_text.h"

namespace qx {

namespace {

// The task list, one row per field in record order: the field, its type and size, where
// the grid shows it (-1: not shown) with its width in characters and title, and its value
// in a task's record.
struct TQueueTaskListField {
  const char* name;
  zb::TFieldType type;
  int32_t size;
  int gridColumn;
  int width;
  const char* title;
  zb::Variant (*value)(const TQueueTaskRecord&);
};
using zb::TFieldType;
constexpr TQueueTaskListField kQueueTaskListFields[] = {
    {"ID", TFieldType::ftString, 32, -1, 0, "",
     [](const TQueueTaskRecord& r) { return zb::Variant(r.ID); }},
    {"Nbr", TFieldType::ftInteger, 0, 3, 10, "Id",
     [](const TQueueTaskRecord& r) { return zb::Variant(r.Nbr); }},
    {"TaskType", TFieldType::ftString, 255, 6, 20, "Description",
     [](const TQueueTaskRecord& r) { return zb::Variant(r.TaskType); }},
    {"Caption", TFieldType::ftString, 255, 7, 30, "Caption",
     [](const TQueueTaskRecord& r) { return zb::Variant(r.Caption); }},
    {"Status", TFieldType::ftString, 255, 5, 17, "Status",
     [](const TQueueTaskRecord& r) { return zb::Variant(r.Status); }},
    {"Finished", TFieldType::ftBoolean, 0, 1, 5, "Finished",
     [](const TQueueTaskRecord& r) { return zb::Variant(r.Finished); }},
    {"Seen", TFieldType::ftBoolean, 0, -1, 0, "",
     [](const TQueueTaskRecord& r) { return zb::Variant(r.Seen); }},
    // A task without a time shows a blank cell, not the first day of the calendar.
    {"TimeStamp", TFieldType::ftDateTime, 0, 4, 18, "Updated",
     [](const TQueueTaskRecord& r) {
       return r.TimeStamp == 0 ? zb::Variant::Null() : zb::Variant(r.TimeStamp);
     }},
    {"Priority", TFieldType::ftInteger, 0, 2, 5, "Priority",
     [](const TQueueTaskRecord& r) { return zb::Variant(r.Priority); }},
    {"UseEmail", TFieldType::ftBoolean, 0, -1, 0, "",
     [](const TQueueTaskRecord& r) { return zb::Variant(r.UseEmail); }},
    {"EMail", TFieldType::ftString, 100, -1, 0, "",
     [](const TQueueTaskRecord& r) { return zb::Variant(r.EMail); }},
    {"Message", TFieldType::ftString, 256, -1, 0, "",
     [](const TQueueTaskRecord& r) { return zb::Variant(r.Message); }},
    {"UserName", TFieldType::ftString, 128, 0, 15, "User",
     [](const TQueueTaskRecord& r) { return zb::Variant(r.UserName); }}};

// The grid's column of a field.
constexpr int QueueGridColumnOf(std::string_view field) {
  for (const TQueueTaskListField& f : kQueueTaskListFields)
    if (field == f.name) return f.gridColumn;
  return -1;
}
constexpr int kQueueGridNbrColumn = QueueGridColumnOf("Nbr");

QColor QueueScaledColor(const QColor& c) {
  return QColor(c.red() * 5 / 6, c.green() * 5 / 6, c.blue() * 5 / 6);
}

std::shared_ptr<zb::TGridLayoutStore>& QueueViewLayoutStore() {
  static std::shared_ptr<zb::TGridLayoutStore> store;
  return store;
}

void QueueViewTaskListFields(zb::TZBBasicClientDataSet& ds) {
  for (const TQueueTaskListField& f : kQueueTaskListFields)
    ds.FieldDefs().Add(f.name, f.type, f.size);
  // The index "SORT": Nbr descending, the model's order of the filtered list.
  ds.IndexDefs().Add({"SORT", "Nbr", 0, "Nbr", ""});
  ds.CreateDataSet();
  ds.SetIndexName("SORT");
}

// The grid's columns in their order; only Priority can be edited.
zb::TGridColumns QueueGridColumns() {
  zb::TGridColumns columns;
  for (const TQueueTaskListField& f : kQueueTaskListFields) {
    if (f.gridColumn < 0) continue;
    if (columns.size() <= size_t(f.gridColumn)) columns.resize(size_t(f.gridColumn) + 1);
    columns[size_t(f.gridColumn)] = {f.name, f.width, f.title,
                                     std::string_view(f.name) != "Priority"};
  }
  return columns;
}

std::vector<zb::Variant> QueueTaskListValues(const TQueueTaskRecord& r) {
  std::vector<zb::Variant> values;
  for (const TQueueTaskListField& f : kQueueTaskListFields) values.push_back(f.value(r));
  return values;
}

}  // namespace

namespace queue_view {

// The owner of the window's components: its class name names the grid's layout section
// ("TTQueueViewForm\dbgTasks").
class TTQueueViewForm : public zb::TComponent {
  ZB_RTTI(TTQueueViewForm, zb::TComponent)
 public:
  TTQueueViewForm() = default;
};
ZB_PUBLISHED(TTQueueViewForm, zb::TComponent);

}  // namespace queue_view

void TTQueueViewForm::SetLayoutStore(std::shared_ptr<zb::TGridLayoutStore> store) {
  QueueViewLayoutStore() = std::move(store);
}

TTQueueViewForm::TTQueueViewForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TQueueViewForm");
  setWindowTitle("Your queue tasks");
  timer_.setInterval(200);
  timer_.setSingleShot(true);
  model_ = std::make_unique<TQueueViewModel>([this] { timer_.start(); }, [this] { timer_.stop(); });
  connect(&timer_, &QTimer::timeout, this, [this] { TimerTimer(); });

  auto* root = new QVBoxLayout(this);
  root->addLayout(CreateToolbar());
  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setObjectName("qxSplitter1");
  // Neither side of the split collapses below its minimum (the top list's keeps the
  // summary's rows in sight).
  splitter_->setChildrenCollapsible(false);
  CreateTopList();
  lowerPanel_ = new QWidget(splitter_);
  auto* lowerLayout = new QVBoxLayout(lowerPanel_);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  lowerLayout->addWidget(CreateBriefInfo(lowerPanel_));
  lowerLayout->addWidget(CreateDetailPanel(lowerPanel_), 1);
  root->addWidget(splitter_, 1);
  ConnectViewSignals();
  resize(900, 640);
}

QHBoxLayout* TTQueueViewForm::CreateToolbar() {
  auto* toolbar = new QHBoxLayout;
  auto button = [this, toolbar](QToolButton*& b, const char* name, const char* text,
                                const char* hint, QKeySequence key, std::function<void()> action) {
    b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setShortcut(key);
    toolbar->addWidget(b);
    connect(b, &QToolButton::clicked, this, [this, action] { RunGuarded(action); });
  };
  // The buttons move in the grid's records (its filter and order): the model follows.
  button(btnNavFirst_, "btnNavFirst", "|<", "First record (Alt+Home)", Qt::ALT | Qt::Key_Home,
         [this] { dsTaskList_->First(); });
  button(btnNavPrevious_, "btnNavPrevious", "<", "Prior record (Alt+Left)", Qt::ALT | Qt::Key_Left,
         [this] { dsTaskList_->Prior(); });
  button(btnNavNext_, "btnNavNext", ">", "Next record (Alt+Right)", Qt::ALT | Qt::Key_Right,
         [this] { dsTaskList_->Next(); });
  button(btnNavLast_, "btnNavLast", ">|", "Last Record (Alt+End)", Qt::ALT | Qt::Key_End,
         [this] { dsTaskList_->Last(); });
  button(btnRefresh_, "qxSpeedButton1", "Refresh", "Refresh (F5)", QKeySequence(),
         [this] { model_->RefreshTaskList(); });
  button(btnNavDelete_, "btnNavDelete", "Delete", "Delete current record (Alt+Del)",
         Qt::ALT | Qt::Key_Delete, [this] { DeleteGridRecord(); });
  toolbar->addStretch();
  tabs_ = new QTabBar(this);
  tabs_->setObjectName("Tabs");
  // All four views stay in sight: the window is never narrower than the tabs.
  tabs_->setUsesScrollButtons(false);
  for (const char* t : {"List View", "Split View", "Detail View", "Full Screen"}) tabs_->addTab(t);
  toolbar->addWidget(tabs_);
  return toolbar;
}

void TTQueueViewForm::CreateTaskList() {
  components_ = zb::TComponent::Create<queue_view::TTQueueViewForm>(nullptr);
  dsTaskList_ = zb::Construct<zb::TZBBasicClientDataSet>();
  dsTaskList_->SetName("dsTaskList");
  QueueViewTaskListFields(*dsTaskList_);
  dataSource_ = zb::TComponent::Create<zb::TZBDataSource>(components_.get());
  dataSource_->SetName("DataSource");
  dataSource_->AutoEdit = false;
  dataSource_->SetDataSet(dsTaskList_.get());
  dataSource_->OnDataChange = [this](zb::TZBDataSource&, zb::TzbField* field) {
    DataSourceDataChange(field);
  };
}

void TTQueueViewForm::CreateTaskGrid() {
  dbgTasks_ = zb::TZBControl::Make<TqxDBGrid>(components_.get(), "dbgTasks", topListPanel_);
  dbgTasks_->SetDataSource(dataSource_.get());
  dbgTasks_->SetColumns(QueueGridColumns());
  dbgTasks_->SetCheckField("Finished", "True", "False");
  // Tasks leave the list only through the Delete button (the queue's rights and question);
  // the grid's own Insert and Ctrl+Delete would change the list alone.
  dbgTasks_->SetKeyOptions(dgEnterToTab);
  // The grid may be sorted otherwise than the model's list: rows are found by their Nbr.
  dbgTasks_->Model()->CellBackground = [this](int row, int column) {
    if (column != kQueueGridNbrColumn) return QColor();
    const int32_t nbr =
        int32_t(std::strtol(dbgTasks_->Model()->CellText(row, column).c_str(), nullptr, 10));
    return darkened_.count(nbr) ? QueueScaledColor(QColor(Qt::white)) : QColor();
  };
  if (const auto& store = QueueViewLayoutStore()) dbgTasks_->SetLayoutStore(store);
  dbgTasks_->Loaded();
}

void TTQueueViewForm::CreateSummaryGrid() {
  stGrid_ = new QTableWidget(6, 4, topListPanel_);
  stGrid_->setObjectName("StGrid");
  stGrid_->horizontalHeader()->hide();
  stGrid_->verticalHeader()->hide();
  stGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  stGrid_->setTabKeyNavigation(false);  // Tab moves on; the arrows move in the cells
  stGrid_->setCursor(Qt::PointingHandCursor);
  stGrid_->setWordWrap(false);
  // The summary's six rows are always shown whole, and the task grid beside it is as
  // tall: the top list never shrinks to a row or two.
  int rows = 2 * stGrid_->frameWidth();
  for (int row = 0; row < stGrid_->rowCount(); ++row) rows += stGrid_->rowHeight(row);
  stGrid_->setMinimumHeight(rows);
}

void TTQueueViewForm::CreateTopList() {
  topListPanel_ = new QWidget(splitter_);
  topListPanel_->setObjectName("TopListPanel");
  CreateTaskList();
  CreateTaskGrid();
  CreateSummaryGrid();
  auto* gridRow = new QHBoxLayout;
  gridRow->addWidget(dbgTasks_->Widget(), 1);
  gridRow->addWidget(stGrid_);
  listFilter_ = new QTabBar(topListPanel_);
  listFilter_->setObjectName("tListFilter");
  listFilter_->setShape(QTabBar::RoundedSouth);
  listFilter_->addTab("Personal");
  listFilter_->addTab("All");
  auto* top = new QVBoxLayout(topListPanel_);
  top->setContentsMargins(0, 0, 0, 0);
  top->addLayout(gridRow);
  top->addWidget(listFilter_);
}

QWidget* TTQueueViewForm::CreateBriefInfo(QWidget* parent) {
  briefInfoPanel_ = new QWidget(parent);
  briefInfoPanel_->setObjectName("BriefInfoPanel");
  auto* brief = new QFormLayout(briefInfoPanel_);
  const std::pair<QLabel**, const char*> rows[] = {{&description_, "Description:"},
                                                   {&caption_, "Caption:"},
                                                   {&status_, "Status:"},
                                                   {&changed_, "Changed:"},
                                                   {&message_, "Message:"}};
  for (const auto& [label, title] : rows) {
    *label = new QLabel(briefInfoPanel_);
    (*label)->setTextFormat(Qt::PlainText);
    brief->addRow(title, *label);
  }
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
  return briefInfoPanel_;
}

QWidget* TTQueueViewForm::CreateDetailPanel(QWidget* parent) {
  detailPanel_ = new QWidget(parent);
  detailPanel_->setObjectName("DetailPanel");
  auto* detail = new QVBoxLayout(detailPanel_);
  detail->setContentsMargins(0, 0, 0, 0);
  taskViewer_ = new QWidget(detailPanel_);
  taskViewer_->setObjectName("TaskViewer");
  auto* viewerLayout = new QVBoxLayout(taskViewer_);
  viewerLayout->setContentsMargins(0, 0, 0, 0);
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
  return detailPanel_;
}

void TTQueueViewForm::ConnectViewSignals() {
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
  // Qt opens the Priority editor after this signal: the rows stay as they are unless the
  // double-click switched the view.
  connect(dbgTasks_->View(), &QTableView::doubleClicked, this, [this] {
    const TQueueViewTab before = model_->ViewTab();
    model_->GridDoubleClick();
    if (model_->ViewTab() != before) {
      Sync();
      timer_.start();
    }
  });
  connect(stGrid_, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) { SummaryDoubleClick(column, row); });
  // Once the focus leaves the summary, its cells show their own colours (red: filtered),
  // not the highlight of the cell last clicked.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
    if (old == stGrid_) stGrid_->clearSelection();
  });
  connect(cbUseEmail_, &QCheckBox::clicked, this,
          [this](bool on) { RunGuarded([this, on] { model_->ChangeUseEmail(on); }); });
  connect(sbSetEmail_, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { model_->AskEmailAddress(); }); });
}

TTQueueViewForm::~TTQueueViewForm() {
  dataSource_->OnDataChange = nullptr;
  dbgTasks_->Model()->CellBackground = nullptr;
  viewer_ = nullptr;
  dbgTasks_ = nullptr;
  dataSource_ = nullptr;
  components_ = nullptr;
}

QTableView* TTQueueViewForm::TaskGrid() const { return dbgTasks_->View(); }

void TTQueueViewForm::DataSourceDataChange(zb::TzbField* field) {
  if (filling_) return;
  if (!field) {
    // A move in the grid: the model's current record follows; the rows stay.
    if (FollowGridRecord()) SyncDetails();
    return;
  }
  if (!zb::AnsiSameText(field->FieldName(), "Priority")) return;
  // An administrator's edit: the value goes to the queue once the grid is done with the
  // record; the model's list (changed or not) is shown again. The task is found by its ID:
  // while the editor was open the list may have been refreshed, or the task deleted.
  pendingPriorities_.emplace_back(dsTaskList_->FieldByName("ID")->AsString(), field->AsInteger());
  QMetaObject::invokeMethod(
      this, [this] { SendPendingPriorities(false); }, Qt::QueuedConnection);
}

void TTQueueViewForm::SendPendingPriorities(bool closing) {
  if (pendingPriorities_.empty()) return;
  if (dsTaskList_->State() == zb::TDataSetState::dsEdit) dsTaskList_->Cancel();
  // The row the edit ended on (another row clicked, or reached by a key) stays the current
  // one once the changes are made.
  const QModelIndex at = dbgTasks_->View()->currentIndex();
  const AnsiString endedOn =
      at.isValid() ? dbgTasks_->Model()->CellText(at.row(), kQueueGridNbrColumn) : "";
  for (const auto& [id, priority] : std::exchange(pendingPriorities_, {}))
    RunGuarded([this, &id = id, priority = priority, closing] {
      // The change rebuilds the list: the task's place is found first.
      const std::vector<size_t>& visible = model_->Visible();
      for (size_t p = 0; p < visible.size(); ++p)
        if (model_->Records()[visible[p]].ID == id) {
          model_->MoveTo(int32_t(p));
          model_->ChangePriority(priority, closing);
          return;
        }
    });
  RunGuarded([this, &endedOn] {
    const std::vector<size_t>& visible = model_->Visible();
    for (size_t p = 0; p < visible.size(); ++p)
      if (std::to_string(model_->Records()[visible[p]].Nbr) == endedOn) {
        model_->MoveTo(int32_t(p));
        return;
      }
  });
}

void TTQueueViewForm::done(int result) {
  // Closing posts a pending edit: a priority still in its cell editor goes to the queue now,
  // before the window (and the queued send) is gone.
  QTableView* grid = dbgTasks_->View();
  for (QWidget* editor : grid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (editor->isVisible())
      if (QAbstractItemDelegate* delegate = grid->itemDelegateForIndex(grid->currentIndex())) {
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
      }
  SendPendingPriorities(true);
  QDialog::done(result);
}

bool TTQueueViewForm::FollowGridRecord() {
  const int32_t row = ListPosition();
  if (row == model_->Current()) return false;
  if (row < 0)
    model_->ClearCurrent();
  else
    model_->MoveTo(row);
  return true;
}

void TTQueueViewForm::DeleteGridRecord() {
  FollowGridRecord();
  const int32_t recNo = dsTaskList_->RecNo();
  if (!model_->DeleteCurrent()) return;
  // The grid's row that took the deleted one's place (the previous one after the last row)
  // becomes the current record, under the grid's own filter and order. An open editor
  // keeps the rows until it closes.
  if (!TaskGridEditing()) {
    FillTaskList();
    dsTaskList_->SetRecNo(recNo);  // past the end: the last row
  }
  // The main window's queue counts follow a task that went.
  if (Ref<TqxQuintaraGUI> gui = QuintaraGUIInstance()) gui->RefreshStatus();
}

int32_t TTQueueViewForm::ListPosition() const {
  if (dsTaskList_->IsEmpty()) return -1;
  auto it = positions_.find(dsTaskList_->FieldByName("ID")->AsString());
  return it == positions_.end() ? -1 : it->second;
}

void TTQueueViewForm::FillTaskList() {
  filling_ = true;
  zb::Defer done([this] { filling_ = false; });
  if (dsTaskList_->State() != zb::TDataSetState::dsBrowse) dsTaskList_->Cancel();
  dsTaskList_->DisableControls();
  {
    zb::Defer enable([this] { dsTaskList_->EnableControls(); });
    dsTaskList_->EmptyTable();
    positions_.clear();
    darkened_.clear();
    for (size_t i : model_->Visible()) {
      const TQueueTaskRecord& r = model_->Records()[i];
      positions_[r.ID] = int32_t(positions_.size());
      if (TQueueViewModel::NbrCellDarkened(r)) darkened_.insert(r.Nbr);
      dsTaskList_->AppendRecord(QueueTaskListValues(r));
    }
    if (const TQueueTaskRecord* current = model_->CurrentRecord())
      dsTaskList_->Locate("ID", zb::Variant(current->ID), {});
  }
  // A record the grid's own filter hides cannot stay current: the highlighted one is.
  FollowGridRecord();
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
  // The list takes the keys from the start (arrows, F2, Ctrl+R, Ctrl+F), not the first
  // enabled toolbar button.
  dbgTasks_->View()->setFocus(Qt::OtherFocusReason);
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
  // In "List View" the list fills the area: the split's lower side goes with its handle.
  lowerPanel_->setVisible(tab != TQueueViewTab::List);
}

void TTQueueViewForm::SummaryDoubleClick(int32_t column, int32_t row) {
  RunGuarded([this, column, row] {
    model_->SummaryDoubleClick(
        column, row, [this](const std::vector<AnsiString>& list, AnsiString& value, bool& filter) {
          TfrmChoosePriority dialog(this);
          return dialog.ChoosePriority(list, value, filter);
        });
  });
}

void TTQueueViewForm::TimerTimer() {
  RunGuarded([this] { model_->TimerTimer(); });
}

bool TTQueueViewForm::TaskGridEditing() const {
  // Cell editors are children of the view's viewport.
  for (QWidget* w :
       dbgTasks_->View()->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->isVisible()) return true;
  return false;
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
    const int width =
        std::max(kSummaryWidths[c], zb::FittedColumnWidth(metrics, metrics, 0, {}, values));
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
  if (!TaskGridEditing()) FillTaskList();
  dbgTasks_->SetReadOnly(!model_->AdminRights());
  tabs_->setCurrentIndex(int(model_->ViewTab()));
  listFilter_->setVisible(model_->AdminRights());
  listFilter_->setCurrentIndex(int(model_->ListFilter()));
  syncing_ = false;
  SyncDetails();
}

void TTQueueViewForm::SyncDetails() {
  syncing_ = true;
  for (int row = 0; row < 6; ++row)
    for (int column = 0; column < 4; ++column) {
      auto* item = new QTableWidgetItem(zb::ToQString(model_->CellText(column, row)));
      item->setForeground(model_->CellSelected(column, row) ? Qt::red : Qt::black);
      stGrid_->setItem(row, column, item);
    }
  lvTaskRequests_->clear();
  for (const TQueueRequestRow& row : model_->RequestRows())
    lvTaskRequests_->addTopLevelItem(new QTreeWidgetItem(QStringList{
        zb::ToQString(row.Caption), zb::ToQString(row.Status), zb::ToQString(row.Server),
        zb::ToQString(row.Started), zb::ToQString(row.LastMessage)}));
  FitSummaryAndRequests();
  bool any = model_->CurrentRecord() != nullptr;
  btnNavDelete_->setEnabled(model_->DeleteEnabled());
  // Where the highlighted record stands among the grid's rows (filtered and sorted).
  const int32_t recNo = any ? dsTaskList_->RecNo() : 0;
  const int32_t count = any ? dsTaskList_->RecordCount() : 0;
  btnNavFirst_->setEnabled(recNo > 1);
  btnNavPrevious_->setEnabled(recNo > 1);
  btnNavNext_->setEnabled(recNo > 0 && recNo < count);
  btnNavLast_->setEnabled(recNo > 0 && recNo < count);
  const TQueueTaskRecord* r = model_->CurrentRecord();
  description_->setText(any ? zb::ToQString(r->TaskType) : QString());
  caption_->setText(any ? zb::ToQString(r->Caption) : QString());
  status_->setText(any ? zb::ToQString(r->Status) : QString());
  QFont font = status_->font();
  font.setBold(model_->StatusBold());
  status_->setFont(font);
  changed_->setText(any && r->TimeStamp != 0 ? zb::ToQString(zb::DateTimeToStr(r->TimeStamp))
                                             : QString());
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

void TTQueueViewForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  zb::HoldToMinimumSize(*this);
}

}  // namespace qx
