// The client's windows offscreen: the main window over the sample screen packages and the
// fake task queue, its posted events, the queue view and the priority dialog.
#include <gtest/gtest.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableView>

#include <thread>

#include "classlib/util/basic_utils.h"
#include "framework/core/mainboard.h"
#include "gui/app/qt_quintara_gui.h"
#include "gui/forms/choose_priority_form.h"
#include "gui/forms/main_package_form.h"
#include "gui/forms/queue_view_form.h"
#include "client_window_fixture.h"
#include "support/gui/models/gui_module_fakes.h"
#include "support/gui/models/sample_screen_package.h"
#include "support/tasks/task_queue_fixture.h"
#include "support/tasks/test_task_types.h"
#include "support/widgets/qt_test_app.h"
#include "tasks/task_model.h"
#include "widgets/qt_text.h"

namespace qx::test {
namespace {

class MainWindow : public ClientWindowFixture {
 protected:
  void SetUp() override {
    ClientWindowFixture::SetUp();
    InstallQtQuintaraGUI();
    gui = QuintaraGUIInstance();
    context->SetCallbacks(Ref<IqxContextCallbacks>(gui));
  }
  void TearDown() override {
    context->SetCallbacks(nullptr);
    gui = nullptr;
    ClientWindowFixture::TearDown();
  }

  Ref<TqxQuintaraGUI> gui;
};

TEST_F(MainWindow, OpensWithTheQueueCountsAndThePackagesTabs) {
  AddTask("a", 0, "");
  AddTask("b", kTaskFinished, "Finished successfully");
  gui->CreateMainForm();
  TMainPackageForm* form = QtMainPackageForm();
  ASSERT_NE(form, nullptr);
  form->Model().tabAllowed = nullptr;
  form->Model().classRegistered = SampleScreenClass;
  form->LoadScreenPackages();
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(form->QueuePanel()->text(), "Task Queue:  New Finished: 1  Total: 2  Finished: 1");
  EXPECT_TRUE(form->QueuePanel()->font().bold());
  EXPECT_EQ(form->UserPanel()->text(), " UserID: alice");
  EXPECT_EQ(form->windowTitle(), QApplication::applicationDisplayName() + " " + zb::ToQString(zb::AppVersion()));
  ASSERT_EQ(form->TabButtons().size(), 3u);
  EXPECT_EQ(form->TabButtons()[1]->text(), "&Payroll");
  QMenu* menu = form->TabMenu(1);
  ASSERT_NE(menu, nullptr);
  QStringList captions;
  for (QAction* a : menu->actions()) captions << a->text();
  EXPECT_EQ(captions, (QStringList{"&Imports", "&Batches", "Checks"}));

  // A tab with its own screen opens it; the dirty screen keeps the window on its tab.
  form->TabClicked(0);
  EXPECT_EQ(packages.b->openScreen, "TEmployeeScreen");
  EXPECT_TRUE(form->windowTitle().endsWith(" - Employees"));
  packages.b->dirty = true;
  form->TabClicked(2);
  EXPECT_EQ(form->CurrentTab(), 0);
  EXPECT_TRUE(form->TabButtons()[0]->isChecked());
  packages.b->dirty = false;

  // Notices of other threads arrive as posted events.
  AddTask("c", kTaskFinished, "Finished with warnings");
  std::thread worker([this] { gui->RefreshStatus(); });
  worker.join();
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(form->QueuePanelText(), "* New Finished: 2  Total: 3  Finished: 2");

  zb::test::OnNextModal([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "<b>not bold</b>");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    box->accept();
  });
  gui->ShowPopupMessage("<b>not bold</b>", "bob", "alice@dom");
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(form->LastPopupTitle(), "Message from bob");
}

TEST_F(MainWindow, WaitsOfAPoolThreadReachTheWindowInOrder) {
  TGuiCallLog log;
  gui = nullptr;
  ReleaseQuintaraGUI();
  InstallQtQuintaraGUI([&log] { return std::make_unique<TLoggingWait>(log); });
  gui = QuintaraGUIInstance();
  context->SetCallbacks(Ref<IqxContextCallbacks>(gui));
  gui->CreateMainForm();
  std::thread worker([this] {
    Mainboard()->ContextManager()->SetThreadContext(context);
    gui->StartWait("Copy", 100);
    for (int i = 1; i <= 50; ++i) gui->UpdateWait("Copy", i, -1);
    gui->EndWait();
    Mainboard()->ContextManager()->SetThreadContext(nullptr);
  });
  worker.join();
  EXPECT_EQ(log.Take(), std::vector<std::string>{});  // all of it waits in the window's queue
  gui->ProcessWaitMessages();
  // The updates not yet dispatched were merged into the latest; start and end stay apart.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"start Copy 100", "update Copy 50 -1", "end",
                                                   "elapsed"}));
}

TEST_F(MainWindow, QueueViewInSplitViewWithItsSummary) {
  AddTask("queued", 0, "");
  AnsiString running = AddTask("running", kTaskExecuting, "page 2");
  fake.AddTaskRequest(running, {"R1", "page\r2", "", "", 2, 45000.25, 0});
  AddTask("done", kTaskFinished, "Finished successfully");
  TTQueueViewForm view;
  view.show();
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(view.windowTitle(), "Your queue tasks");
  EXPECT_EQ(view.ViewTabs()->currentIndex(), 1);
  EXPECT_FALSE(view.ListFilterTabs()->isVisible());
  EXPECT_EQ(view.SummaryGrid()->item(5, 1)->text(), "3");
  EXPECT_EQ(view.SummaryGrid()->item(0, 2)->text(), "Finished");
  EXPECT_EQ(view.SummaryGrid()->item(0, 3)->text(), "1");
  EXPECT_EQ(view.Model().CurrentRecord()->Caption, "done");
  view.Model().Next();  // "running"
  view.TimerTimer();
  ASSERT_EQ(view.RequestView()->topLevelItemCount(), 1);
  EXPECT_EQ(view.RequestView()->topLevelItem(0)->text(4), "page 2");
  EXPECT_TRUE(view.DeleteButton()->isEnabled() == false);
  view.SummaryDoubleClick(2, 0);
  EXPECT_EQ(view.SummaryGrid()->item(0, 2)->foreground().color(), QColor(Qt::red));
  EXPECT_EQ(view.TaskGrid()->model()->rowCount(), 1);
}

TEST_F(MainWindow, PriorityDialogReturnsTheChoiceOnlyOnOk) {
  TfrmChoosePriority dialog;
  AnsiString value = "7";
  bool filter = false;
  zb::test::OnNextModal([](QWidget* modal) {
    auto* d = static_cast<TfrmChoosePriority*>(modal);
    EXPECT_EQ(d->PriorityList()->currentItem()->text(), "7");
    d->PriorityList()->setCurrentRow(0);
    d->EnableFiltering()->setChecked(true);
    d->OkButton()->click();
  });
  EXPECT_TRUE(dialog.ChoosePriority({"5", "7"}, value, filter));
  EXPECT_EQ(value, "5");
  EXPECT_TRUE(filter);
  zb::test::OnNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  EXPECT_FALSE(dialog.ChoosePriority({"5", "7"}, value, filter));
  EXPECT_EQ(value, "5");
}

}  // namespace
}  // namespace qx::test
