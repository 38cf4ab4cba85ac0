// The client's main window, queue view and cross-thread waits against plain Qt, offscreen:
// - the main window opened with 20 screen packages of 10 entries (tabs and nested menus
//   built) against a QMainWindow given the same buttons and menus;
// - the queue view refreshed with 10,000 tasks against a QTableView over a plain table model
//   of the same rows, and one summary cell toggled against a QStandardItemModel of them
//   with a proxy filter toggled;
// - 10,000 UpdateWait calls of a pool thread of the GUI's context, dispatched by the main
//   thread, against as many plain posted events.

#include <benchmark/benchmark.h>

#include <QtCore/QAbstractTableModel>
#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <array>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "framework/core/framework_startup.h"
#include "framework/core/mainboard.h"
#include "gui/app/qt_quintara_gui.h"
#include "gui/forms/main_package_form.h"
#include "gui/forms/queue_view_form.h"
#include "support/framework/framework_fixture.h"
#include "support/gui/models/sample_screen_package.h"
#include "support/gui/models/stub_task_info.h"

namespace gui_main_bench {

// Measures the main window, the queue view and cross-thread wait updates, each beside a plain Qt
// version of the same work. GuiBenchWorld supplies the shared state: a mainboard in a temporary
// folder, a context, 20 registered screen packages and a queue of 10,000 stub tasks. The plain
// versions use the same counts and, for the queue, the same task list, so a change to one side has
// to be made on the other. Benchmarks that build rows, tabs or events also check the resulting
// count and report an error if it is wrong.
constexpr int kGuiBenchPackages = 20, kGuiBenchEntries = 10, kGuiBenchTasks = 10000,
              kGuiBenchWaits = 10000;

// A queue that lists the same 10,000 tasks on every call.
class TGuiBenchQueue : public zb::TInterfacedObject, public virtual qx::IqxTaskQueue {
  ZB_INTERFACES(zb::TInterfacedObject, qx::IqxTaskQueue)
 public:
  zb::Ref<qx::IqxTask> CreateTask(const zb::AnsiString&, bool) override { return nullptr; }
  void AddTask(const zb::Ref<qx::IqxTask>&) override {}
  void RemoveTask(const zb::AnsiString&) override {}
  zb::Ref<qx::IqxTaskInfo> GetTaskInfo(const zb::AnsiString&) override { return nullptr; }
  zb::Ref<qx::IqxTask> GetTask(const zb::AnsiString&) override { return nullptr; }
  // An empty list rather than null, so a caller can read its count without a test.
  zb::Ref<zb::IzbListOfValues> GetTaskRequests(const zb::AnsiString&) override {
    return zb::Construct<zb::TzbListOfValues>();
  }
  bool GetActive() override { return true; }
  void SetActive(bool) override {}
  void TaskStateChanged() override {}
  zb::Ref<zb::IzbListOfValues> GetUserTaskStatus() override {
    return zb::Construct<zb::TzbListOfValues>();
  }
  // Makes a new list of 10,000 entries on each call, keyed by task id. The plain and the product
  // refresh both pay this cost, so it does not favour either.
  zb::Ref<zb::IzbListOfValues> GetUserTaskInfoList() override {
    zb::Ref<zb::IzbListOfValues> list = zb::Construct<zb::TzbListOfValues>();
    for (const zb::Ref<qx::test::TStubTaskInfo>& info : infos)
      list->AddValue(info->GetID(), zb::Variant(zb::Ref<qx::IqxTaskInfo>(info)));
    return list;
  }
  void ModifyTaskProperty(const zb::AnsiString&, const zb::AnsiString&,
                          const zb::Variant&) override {}
  // Filled once by GuiBenchWorld; the task objects are shared by every list handed out.
  std::vector<zb::Ref<qx::test::TStubTaskInfo>> infos;
};

// The mainboard, context and queue used by the benchmarks. The folder is declared first so that it
// is destroyed last, after the mainboard that was installed in it has been reset.
class GuiBenchWorld {
 public:
  GuiBenchWorld() : folder_("qx-gui-bench") {
    qx::InitFramework();
    board_ = qx::test::InstallMainboardIn(folder_, "GuiBench");
    context_ = board_->ContextManager()->CreateThreadContext("bench@dom", "pw", "", "bench");
    for (int p = 0; p < kGuiBenchPackages; ++p) {
      std::vector<qx::test::SampleScreenEntry> entries;
      // Gives paths such as "Package 3\Group 1\Item 4|TBenchScreen". The remainder by 3 puts 4, 3
      // and 3 items in the groups, as in the plain menus.
      for (int e = 0; e < kGuiBenchEntries; ++e)
        entries.push_back({"Package " + std::to_string(p) + "\\Group " + std::to_string(e % 3) +
                               "\\Item " + std::to_string(e) + "|TBenchScreen",
                           std::to_string(e), 0});
      zb::Ref<qx::test::TSampleScreenPackage> package =
          zb::Construct<qx::test::TSampleScreenPackage>();
      package->SetEntries(entries);
      zb::Guid guid = qx::test::kSamplePackageA;
      // Every package needs an identifier of its own to be registered, so the first part grows by
      // 100 to 119.
      guid.d1 += uint32_t(p + 100);
      board_->ModuleRegister()->RegisterModule(
          [package](zb::Ref<zb::IInterface>& out) { out = zb::Ref<qx::IqxScreenPackage>(package); },
          guid, "Screens Bench " + std::to_string(p));
    }
    queue_ = zb::Construct<TGuiBenchQueue>();
    for (int i = 0; i < kGuiBenchTasks; ++i) {
      zb::Ref<qx::test::TStubTaskInfo> info = zb::Construct<qx::test::TStubTaskInfo>();
      int n = i + 1;
      info->id = "T" + std::to_string(n);
      info->number = n;
      info->taskType = "Task Run Report";
      info->user = "bench";
      info->priority = 1000 + n % 4;
      info->lastChange = 45000 + n / 1000.0;
      // States run through 0 to 3, so 2,500 tasks are in state 3, the one the plain rows mark as
      // finished. The status text below uses the same remainder.
      info->state = uint8_t(n % 4);
      info->caption = "Report " + std::to_string(n);
      info->status = n % 4 == 3 ? "Finished successfully" : "Running";
      // Unseen are tasks 3, 11, 19 and so on: 1,250 in total, each of them also in state 3.
      info->seen = n % 8 != 3;
      queue_->infos.push_back(info);
    }
  }
  ~GuiBenchWorld() {
    // References are dropped before the mainboard is reset, and the thread context is cleared
    // while board_ can still be used to reach its manager.
    queue_ = nullptr;
    context_ = nullptr;
    board_->ContextManager()->ClearThreadContext();
    board_ = nullptr;
    qx::ResetMainboard();
  }
  zb::Ref<TGuiBenchQueue> Queue() const { return queue_; }
  zb::Ref<qx::IqxContext> GuiContext() const { return context_; }

 private:
  zb::testfiles::TempFolder folder_;
  zb::Ref<qx::IqxMainboard> board_;
  zb::Ref<qx::IqxContext> context_;
  zb::Ref<TGuiBenchQueue> queue_;
};

std::unique_ptr<GuiBenchWorld> g_guiBenchWorld;
// Calling this before a timed loop keeps the building of packages and tasks out of the
// measurement.
GuiBenchWorld& World() { return qx::bench::SharedWorld(g_guiBenchWorld); }

// The floor for opening the main window: 20 fixed-size buttons, each with a menu of three groups
// and ten items. Building, showing and destroying the window all fall inside the timed loop.
void BM_RawMainWindowOpen(benchmark::State& state) {
  for (auto _ : state) {
    QMainWindow window;
    auto* panel = new QWidget(&window);
    auto* column = new QVBoxLayout(panel);
    // These menus have no parent widget, so the vector has to own them.
    std::vector<std::unique_ptr<QMenu>> menus;
    for (int p = 0; p < kGuiBenchPackages; ++p) {
      auto* b = new QToolButton(panel);
      b->setText("Package " + QString::number(p));
      b->setCheckable(true);
      b->setFixedSize(85, 22);
      column->addWidget(b);
      auto menu = std::make_unique<QMenu>();
      QMenu* groups[3];
      for (int g = 0; g < 3; ++g) groups[g] = menu->addMenu("Group " + QString::number(g));
      for (int e = 0; e < kGuiBenchEntries; ++e)
        groups[e % 3]->addAction("Item " + QString::number(e));
      menus.push_back(std::move(menu));
    }
    window.setCentralWidget(panel);
    window.show();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(menus.size());
  }
}
BENCHMARK(BM_RawMainWindowOpen)->Unit(benchmark::kMillisecond);

void BM_MainWindowOpen(benchmark::State& state) {
  World();
  for (auto _ : state) {
    qx::TMainPackageForm form;
    // Must be cleared before the packages are loaded, so that the tabs are built without this
    // filter.
    form.Model().tabAllowed = nullptr;  // the bench account's rights list no menus
    form.LoadScreenPackages();
    // Asks for each tab's menu because the plain window builds all of its menus too; otherwise the
    // two would not do equal work.
    for (int p = 0; p < int(form.TabButtons().size()); ++p)
      benchmark::DoNotOptimize(form.TabMenu(p));
    form.show();
    QCoreApplication::processEvents();
    if (form.TabButtons().size() != size_t(kGuiBenchPackages)) state.SkipWithError("tabs missing");
  }
}
BENCHMARK(BM_MainWindowOpen)->Unit(benchmark::kMillisecond);

// The order is that of the texts in both row builders below. Column 1 holds "1" or "0", and the
// plain filter depends on that position.
const char* const kGuiBenchColumns[] = {"User",    "Finished", "Priority",    "Id",
                                        "Updated", "Status",   "Description", "Caption"};

void FillRawQueueRows(QStandardItemModel& model, TGuiBenchQueue& queue) {
  // Clearing a QStandardItemModel also drops its columns and headers, so both are set again before
  // the rows go in.
  model.clear();
  model.setColumnCount(8);
  for (int c = 0; c < 8; ++c) model.setHeaderData(c, Qt::Horizontal, kGuiBenchColumns[c]);
  zb::Ref<zb::IzbListOfValues> list = queue.GetUserTaskInfoList();
  for (int i = 0; i < list->GetCount(); ++i) {
    zb::Ref<qx::IqxTaskInfo> info =
        zb::As<qx::IqxTaskInfo>(list->GetItem(i)->GetValue().AsInterface());
    QList<QStandardItem*> row;
    row << new QStandardItem(QString::fromStdString(info->GetUser()))
        << new QStandardItem(info->GetState() == 3 ? "1" : "0")
        << new QStandardItem(QString::number(info->GetPriority()))
        << new QStandardItem(QString::number(info->GetNumber()))
        << new QStandardItem(QString::number(info->GetLastChange()))
        << new QStandardItem(QString::fromStdString(info->GetStatus()))
        << new QStandardItem(QString::fromStdString(info->GetTaskType()))
        << new QStandardItem(QString::fromStdString(info->GetCaption()));
    // The model takes ownership of the eight items of the row.
    model.appendRow(row);
  }
}

// The plain model of the queue view's floor: the rows' eight texts in a vector, reset
// whole on each refresh (a QStandardItemModel makes 80,000 items per refresh, which is
// more than the floor of the same work).
class PlainQueueModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& parent = {}) const override {
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : 8;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // Other roles, such as fonts and colours, get an empty value and leave the view to its
    // defaults.
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return rows_[size_t(index.row())][size_t(index.column())];
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    return QString(kGuiBenchColumns[section]);
  }
  // The reset calls enclose the whole change, so attached views discard what they knew of the old
  // rows and read the new ones afterwards.
  void Refresh(TGuiBenchQueue& queue) {
    beginResetModel();
    rows_.clear();
    zb::Ref<zb::IzbListOfValues> list = queue.GetUserTaskInfoList();
    rows_.reserve(size_t(list->GetCount()));
    for (int i = 0; i < list->GetCount(); ++i) {
      zb::Ref<qx::IqxTaskInfo> info =
          zb::As<qx::IqxTaskInfo>(list->GetItem(i)->GetValue().AsInterface());
      rows_.push_back({QString::fromStdString(info->GetUser()),
                       info->GetState() == 3 ? QString("1") : QString("0"),
                       QString::number(info->GetPriority()), QString::number(info->GetNumber()),
                       QString::number(info->GetLastChange()),
                       QString::fromStdString(info->GetStatus()),
                       QString::fromStdString(info->GetTaskType()),
                       QString::fromStdString(info->GetCaption())});
    }
    endResetModel();
  }

 private:
  std::vector<std::array<QString, 8>> rows_;
};

void BM_RawQueueRefresh(benchmark::State& state) {
  // Builds the world before the loop, so the first refresh is not charged for it.
  World();
  PlainQueueModel model;
  QTableView view;
  view.setModel(&model);
  view.show();
  for (auto _ : state) {
    model.Refresh(*World().Queue());
    // Lets the shown view lay out and paint inside the timed loop, as the product benchmark does.
    QCoreApplication::processEvents();
  }
  if (model.rowCount() != kGuiBenchTasks) state.SkipWithError("tasks missing");
}
BENCHMARK(BM_RawQueueRefresh)->Unit(benchmark::kMillisecond);

// The queue view over the bench's queue, shown.
void ShowGuiBenchQueueView(qx::TTQueueViewForm& view) {
  zb::Ref<TGuiBenchQueue> queue = World().Queue();
  // The source is set before the view is shown, and the lambda's reference keeps the queue alive
  // as long as the model holds it.
  view.Model().queueSource = [queue] { return zb::Ref<qx::IqxTaskQueue>(queue); };
  view.show();
  QCoreApplication::processEvents();
}

void BM_QueueViewRefresh(benchmark::State& state) {
  qx::TTQueueViewForm view;
  ShowGuiBenchQueueView(view);
  for (auto _ : state) {
    view.Model().RefreshTaskList();
    view.Sync();
    QCoreApplication::processEvents();
  }
  if (view.Model().Counters().total != kGuiBenchTasks) state.SkipWithError("tasks missing");
}
BENCHMARK(BM_QueueViewRefresh)->Unit(benchmark::kMillisecond);

void BM_RawFilterToggle(benchmark::State& state) {
  QStandardItemModel model;
  FillRawQueueRows(model, *World().Queue());
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  // Filters on the "Finished" column: switched on, it keeps the 2,500 rows whose text holds "1".
  proxy.setFilterKeyColumn(1);
  QTableView view;
  view.setModel(&proxy);
  view.show();
  bool on = false;
  for (auto _ : state) {
    on = !on;
    proxy.setFilterFixedString(on ? "1" : "");
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_RawFilterToggle)->Unit(benchmark::kMillisecond);

void BM_SummaryToggle(benchmark::State& state) {
  qx::TTQueueViewForm view;
  ShowGuiBenchQueueView(view);
  for (auto _ : state) {
    // Each iteration is one toggle, so the reported time averages switching on and switching off,
    // as in the plain version.
    view.SummaryDoubleClick(2, 0);  // "Finished" on, then off
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_SummaryToggle)->Unit(benchmark::kMillisecond);

// Plain posted events: a pool thread posts, the main thread dispatches.
class TGuiBenchSink : public QObject {
 public:
  int received = 0;
  // Counts and consumes wait events and passes the rest on to QObject. The counter needs no lock,
  // because posted events are delivered on the sink's own thread, which is the main thread here.
  bool event(QEvent* e) override {
    if (e->type() == qx::kWaitOperationEvent) {
      ++received;
      return true;
    }
    return QObject::event(e);
  }
};

void BM_RawPostedEvents(benchmark::State& state) {
  TGuiBenchSink sink;
  for (auto _ : state) {
    sink.received = 0;
    std::thread worker([&sink] {
      for (int i = 0; i < kGuiBenchWaits; ++i)
        QCoreApplication::postEvent(&sink, new QEvent(qx::kWaitOperationEvent));
    });
    // The thread finishes before any of its events are delivered, so posting and dispatching are
    // two separate phases. The product benchmark has the same order.
    worker.join();
    // Delivers just this event type to just this receiver, so unrelated events do not add to the
    // time.
    QCoreApplication::sendPostedEvents(&sink, qx::kWaitOperationEvent);
    if (sink.received != kGuiBenchWaits) state.SkipWithError("events lost");
  }
}
BENCHMARK(BM_RawPostedEvents)->Unit(benchmark::kMillisecond);

// Sets up the GUI, its callbacks, the main form and an open wait before the loop, since the
// updates are reports on that wait. The timed part covers starting the thread, its 10,000 calls
// and their dispatch.
void BM_UpdateWaitFromPoolThread(benchmark::State& state) {
  World();
  qx::InstallQtQuintaraGUI([] { return qx::MakePlainGuiWait(); });
  zb::Ref<qx::TqxQuintaraGUI> gui = qx::QuintaraGUIInstance();
  zb::Ref<qx::IqxContext> context = World().GuiContext();
  context->SetCallbacks(zb::Ref<qx::IqxContextCallbacks>(gui));
  gui->CreateMainForm();
  gui->StartWait("Bench", kGuiBenchWaits);
  for (auto _ : state) {
    std::thread worker([&gui, &context] {
      // A new thread has no context of its own, so it takes on the GUI's before calling and gives
      // it up before it ends.
      qx::Mainboard()->ContextManager()->SetThreadContext(context);
      for (int i = 0; i < kGuiBenchWaits; ++i) gui->UpdateWait("Bench", i, -1);
      qx::Mainboard()->ContextManager()->SetThreadContext(nullptr);
    });
    // Joining before the messages are processed works only while UpdateWait returns without
    // waiting for the main thread. If it blocked on an answer, the join would never end.
    worker.join();
    gui->ProcessWaitMessages();
  }
  gui->EndWait();
  // The context belongs to the shared world and outlives this benchmark, so its link to the GUI is
  // cut before the local reference and the instance are released.
  context->SetCallbacks(nullptr);
  gui = nullptr;
  qx::ReleaseQuintaraGUI();
}
BENCHMARK(BM_UpdateWaitFromPoolThread)->Unit(benchmark::kMillisecond);

}  // namespace gui_main_bench
