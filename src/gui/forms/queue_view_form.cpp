#include "gui/forms/queue_view_form.h"

#include <QtGui/QColor>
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
#include <cstdlib>
#include <functional>

#include "classlib/base/defer.h"
#include "classlib/component/published.h"
#include "classlib/util/date_utils.h"
#include "data/utils/message_dialog.h"
#include "gui/forms/choose_priority_form.h"
#include "gui/views/task_viewer.h"
#include "widgets/grid/column_width.h"
#include "widgets/qt_text.h"

namespace qx {

namespace {

// The grid's columns: field, width in characters, title (in the design's order).
struct TQueueGridColumn {
  const char* field;
  int width;
  const char* title;
};
constexpr TQueueGridColumn kQueueGridColumns[] = {
    {"UserName", 15, "User"},       {"Finished", 5, "Finished"}, {"Priority", 5, "Priority"},
    {"Nbr", 10, "Id"},              {"TimeStamp", 18, "Updated"}, {"Status", 17, "Status"},
    {"TaskType", 20, "Description"}, {"Caption", 30, "Caption"}};
constexpr int kQueueGridNbrColumn = 3;

QColor QueueScaledColor(const QColor& c) {
  return QColor(c.red() * 5 / 6, c.green() * 5 / 6, c.blue() * 5 / 6);
}

std::shared_ptr<zb::TGridLayoutStore>& QueueViewLayoutStore() {
  static std::shared_ptr<zb::TGridLayoutStore> store;
  return store;
}

// The task list's fields, in record order: name, type, size.
struct TQueueTaskListField {
  const char* name;
  zb::TFieldType type;
  int32_t size;
};
constexpr TQueueTaskListField kQueueTaskListFields[] = {
    {"ID", zb::TFieldType::ftString, 32},         {"Nbr", zb::TFieldType::ftInteger, 0},
    {"TaskType", zb::TFieldType::ftString, 255},  {"Caption", zb::TFieldType::ftString, 255},
    {"Status", zb::TFieldType::ftString, 255},    {"Finished", zb::TFieldType::ftBoolean, 0},
    {"Seen", zb::TFieldType::ftBoolean, 0},       {"TimeStamp", zb::TFieldType::ftDateTime, 0},
    {"Priority", zb::TFieldType::ftInteger, 0},   {"UseEmail", zb::TFieldType::ftBoolean, 0},
    {"EMail", zb::TFieldType::ftString, 100},     {"Message", zb::TFieldType::ftString, 256},
    {"UserName", zb::TFieldType::ftString, 128}};

void QueueViewTaskListFields(zb::TZBBasicClientDataSet& ds) {
  for (const TQueueTaskListField& f : kQueueTaskListFields) ds.FieldDefs().Add(f.name, f.type, f.size);
  // The index "SORT": Nbr descending, the model's order of the filtered list.
  ds.IndexDefs().Add({"SORT", "Nbr", 0, "Nbr", ""});
  ds.CreateDataSet();
  ds.SetIndexName("SORT");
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
  components_ = zb::TComponent::Create<queue_view::TTQueueViewForm>(nullptr);
  dsTaskList_ = zb::Construct<zb::TZBBasicClientDataSet>();
  dsTaskList_->SetName("dsTaskList");
  QueueViewTaskListFields(*dsTaskList_);
  dataSource_ = zb::TComponent::Create<zb::TZBDataSource>(components_.get());
  dataSource_->SetName("DataSource");
  dataSource_->AutoEdit = false;
  dataSource_->SetDataSet(dsTaskList_.get());
  dataSource_->OnDataChange = [this](zb::TZBDataSource&, zb::TzbField* field) { DataSourceDataChange(field); };
  dbgTasks_ = zb::TZBControl::Make<TqxDBGrid>(components_.get(), "dbgTasks", topListPanel_);
  dbgTasks_->SetDataSource(dataSource_.get());
  zb::TGridColumns design;
  for (const TQueueGridColumn& c : kQueueGridColumns)
    design.push_back({c.field, c.width, c.title, std::string_view(c.field) != "Priority"});
  dbgTasks_->SetColumns(std::move(design));
  dbgTasks_->SetCheckField("Finished", "True", "False");
  // The grid may be sorted otherwise than the model's list: rows are found by their Nbr.
  dbgTasks_->Model()->CellBackground = [this](int row, int column) {
    if (column != kQueueGridNbrColumn) return QColor();
    const int32_t nbr = int32_t(std::strtol(dbgTasks_->Model()->CellText(row, column).c_str(), nullptr, 10));
    return darkened_.count(nbr) ? QueueScaledColor(QColor(Qt::white)) : QColor();
  };
  if (const auto& store = QueueViewLayoutStore()) dbgTasks_->SetLayoutStore(store);
  dbgTasks_->Loaded();
  stGrid_ = new QTableWidget(6, 4, topListPanel_);
  stGrid_->setObjectName("StGrid");
  stGrid_->horizontalHeader()->hide();
  stGrid_->verticalHeader()->hide();
  stGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  stGrid_->setCursor(Qt::PointingHandCursor);
  stGrid_->setWordWrap(false);
  gridRow->addWidget(dbgTasks_->Widget(), 1);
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
  connect(cbUseEmail_, &QCheckBox::clicked, this,
          [this](bool on) { RunGuarded([this, on] { model_->ChangeUseEmail(on); }); });
  connect(sbSetEmail_, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { model_->AskEmailAddress(); }); });
  resize(900, 640);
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
    const int32_t row = ListPosition();
    if (row < 0 || row == model_->Current()) return;
    try {
      model_->MoveTo(row);
    } catch (const std::exception& e) {
      QxShowError(e.what());
    }
    SyncDetails();
    return;
  }
  if (!zb::AnsiSameText(field->FieldName(), "Priority")) return;
  // An administrator's edit: the value goes to the queue once the grid is done with the
  // record; the model's list (changed or not) is shown again.
  const int32_t row = ListPosition();
  const int32_t priority = field->AsInteger();
  QMetaObject::invokeMethod(this, [this, row, priority] {
    if (dsTaskList_->State() == zb::TDataSetState::dsEdit) dsTaskList_->Cancel();
    RunGuarded([this, row, priority] {
      model_->MoveTo(row);
      model_->ChangePriority(priority);
    });
  }, Qt::QueuedConnection);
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
      dsTaskList_->AppendRecord({zb::Variant(r.ID), zb::Variant(r.Nbr), zb::Variant(r.TaskType),
                                 zb::Variant(r.Caption), zb::Variant(r.Status), zb::Variant(r.Finished),
                                 zb::Variant(r.Seen), zb::Variant(r.TimeStamp), zb::Variant(r.Priority),
                                 zb::Variant(r.UseEmail), zb::Variant(r.EMail), zb::Variant(r.Message),
                                 zb::Variant(r.UserName)});
    }
    if (const TQueueTaskRecord* current = model_->CurrentRecord())
      dsTaskList_->Locate("ID", zb::Variant(current->ID), {});
  }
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
  // Cell editors are children of the view's viewport.
  for (QWidget* w : dbgTasks_->View()->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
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
