// The client's windows offscreen: the main window over the sample screen packages and the
// fake task queue, its posted events, the queue view and the priority dialog.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtGui/QFontMetrics>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <thread>

#include "classlib/base/defer.h"
#include "classlib/util/basic_utils.h"
#include "client/client_dispatcher.h"
#include "client_window_fixture.h"
#include "framework/core/mainboard.h"
#include "gui/app/qt_quintara_gui.h"
#include "gui/controls/qx_db_grid.h"
#include "gui/forms/choose_priority_form.h"
#include "gui/forms/main_package_form.h"
#include "gui/forms/queue_view_form.h"
#include "support/gui/models/gui_module_fakes.h"
#include "support/gui/models/sample_screen_package.h"
#include "support/tasks/task_queue_fixture.h"
#include "support/tasks/test_task_types.h"
#include "support/widgets/qt_test_app.h"
#include "tasks/task_model.h"
#include "widgets/qt_text.h"
#include "widgets/zb_controls.h"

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

TEST_F(MainWindow, CreationWritesTheErrorScreenChoiceAndOffersTheTips) {
  // The bureau's ERROR_SCREEN becomes the per-user choice; without the table the last one
  // stays.
  struct Case {
    const char* errorScreen;  // null: the table cannot be read
    bool before, after;
  } cases[] = {{"Y", false, true}, {"N", true, false},    {"y", true, false},
               {"", true, false},  {nullptr, true, true}, {nullptr, false, false}};
  Ref<zb::IzbSettings> settings = MainboardAppSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorScreen ? c.errorScreen : "(no table)");
    settings->SetBoolean("Settings\\SendErrorScreen", c.before);
    TMainFormSources sources;
    sources.errorScreen = [&c]() -> AnsiString {
      if (!c.errorScreen) throw zb::Exception("No bureau database");
      return c.errorScreen;
    };
    sources.tips = [] {
      return TTipSources{MainboardAppSettings(), [] { return AnsiString("A tip"); }, 0};
    };
    SetMainFormSources(sources);
    TMainPackageForm form;
    EXPECT_EQ(settings->GetBoolean("Settings\\SendErrorScreen"), c.after);
  }

  // The tip of the day shows once when the window is first shown, unless hidden; its button
  // shows it again. The screenshot hot key is the window's.
  for (const char* hide : {"N", "Y"}) {
    SCOPED_TRACE(hide);
    settings->SetString("HideTipOfTheDay", hide);
    TMainPackageForm form;
    EXPECT_EQ(form.TipOfTheDayButton()->toolTip(), "Show Tip of the Day");
    int shown = 0;
    if (std::string(hide) == "N")
      zb::test::OnNextModal([&](QWidget* modal) {
        shown += modal == form.TipOfTheDay();
        modal->close();
      });
    form.show();
    form.hide();
    form.show();
    zb::test::ProcessPendingEvents();
    EXPECT_EQ(shown, std::string(hide) == "N" ? 1 : 0);
    zb::test::OnNextModal([&](QWidget* modal) {
      shown += modal == form.TipOfTheDay();
      modal->close();
    });
    form.TipOfTheDayButton()->click();
    EXPECT_EQ(shown, std::string(hide) == "N" ? 2 : 1);
    auto* hotKey = form.findChild<QAction*>("ScreenShotAction");
    ASSERT_NE(hotKey, nullptr);
    EXPECT_EQ(hotKey->shortcut(), QKeySequence::fromString("Ctrl+Alt+S"));
  }
}

// Counts of three digits make the task-queue panel's text wider than its design width: the
// panel grows with it, so the last count is not cut off.
TEST_F(MainWindow, TheQueuePanelShowsItsWholeText) {
  for (int i = 0; i < 120; ++i) AddTask("t", kTaskFinished, "Finished successfully");
  gui->CreateMainForm();
  TMainPackageForm* form = QtMainPackageForm();
  ASSERT_NE(form, nullptr);
  zb::test::ProcessPendingEvents();
  QLabel* panel = form->QueuePanel();
  EXPECT_EQ(panel->text(), "Task Queue: New Finished: 120  Total: 120  Finished: 120");
  EXPECT_GE(panel->contentsRect().width(),
            QFontMetrics(panel->font()).horizontalAdvance(panel->text()));
  EXPECT_GE(panel->width(), 350);
}

// The connection icon and its tooltip follow the client's session after each caption refresh
// (the GUI module posts one for every change of the connection's state): the connected icon
// (the lock when the session is encrypted) only while the session is active, the
// disconnected one while it connects, logs in, is lost or has ended.
TEST_F(MainWindow, TheConnectionIconSaysWhetherItIsConnectedAndWhere) {
  gui->CreateMainForm();
  TMainPackageForm* form = QtMainPackageForm();
  ASSERT_NE(form, nullptr);
  zb::test::ProcessPendingEvents();
  const auto image = [form](QStyle::StandardPixmap icon) {
    return form->style()->standardIcon(icon).pixmap(16, 16).toImage();
  };
  ASSERT_TRUE(image(QStyle::SP_DialogYesButton) != image(QStyle::SP_DialogNoButton));
  ASSERT_TRUE(image(QStyle::SP_DialogYesButton) != image(QStyle::SP_DialogApplyButton));
  ASSERT_TRUE(image(QStyle::SP_DialogNoButton) != image(QStyle::SP_DialogApplyButton));
  const auto shows = [form, image](QStyle::StandardPixmap icon) {
    return form->ConnectionPanel()->pixmap().toImage() == image(icon);
  };
  EXPECT_EQ(form->ConnectionPanel()->toolTip(), "Not connected: not logged in");
  EXPECT_TRUE(shows(QStyle::SP_DialogNoButton));

  // The first connection: no host has answered yet and the client has no session until the
  // login completes; its dispatcher holds the one being connected.
  Ref<TqxClientDatagramDispatcher> dispatcher = zb::Construct<TqxClientDatagramDispatcher>();
  zb::Defer closeDispatcher([&] {
    client->SetDispatcher(nullptr);
    dispatcher->Close();
  });
  Ref<IqxSession> first = dispatcher->CreateSession("S0");
  client->SetHost("10.0.0.9");
  client->SetDispatcher(dispatcher);
  struct {
    TqxSessionState state;
    const char* hint;
  } connecting[] = {{TqxSessionState::Handshake, "Not connected: connecting to 10.0.0.9"},
                    {TqxSessionState::HandshakeAnswered, "Not connected: connecting to 10.0.0.9"},
                    {TqxSessionState::Login, "Not connected: logging in"},
                    {TqxSessionState::Merging, "Not connected: connecting to 10.0.0.9"},
                    {TqxSessionState::Invalid, "Not connected: not logged in"}};
  for (const auto& c : connecting) {
    SCOPED_TRACE(int(c.state));
    first->SetState(c.state);
    form->PostCaptionRefresh();
    zb::test::ProcessPendingEvents();
    EXPECT_EQ(form->ConnectionPanel()->toolTip().toStdString(), c.hint);
    EXPECT_TRUE(shows(QStyle::SP_DialogNoButton));
  }

  Ref<TqxSession> session = TqxSession::Create("S1");
  client->SetSession(session, "10.0.0.7");
  const struct {
    TqxSessionState state;
    uint8_t encryption;
    const char* hint;
    QStyle::StandardPixmap icon;
  } own[] = {
      {TqxSessionState::Login, 0, "Not connected: logging in", QStyle::SP_DialogNoButton},
      {TqxSessionState::Active, 0, "Connected to 10.0.0.7", QStyle::SP_DialogYesButton},
      {TqxSessionState::Active, 1, "Connected to 10.0.0.7", QStyle::SP_DialogApplyButton},
      {TqxSessionState::Handshake, 1, "Not connected: connecting to 10.0.0.7",
       QStyle::SP_DialogNoButton},
      {TqxSessionState::Idle, 0, "Not connected: the connection to 10.0.0.7 was lost",
       QStyle::SP_DialogNoButton},
  };
  for (const auto& o : own) {
    SCOPED_TRACE(testing::Message() << int(o.state) << ", type " << int(o.encryption));
    session->SetEncryptionType(o.encryption);
    session->SetState(o.state);
    form->PostCaptionRefresh();
    zb::test::ProcessPendingEvents();
    EXPECT_EQ(form->ConnectionPanel()->toolTip().toStdString(), o.hint);
    EXPECT_TRUE(shows(o.icon));
  }
  client->SetSession(nullptr, "");
}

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
  EXPECT_EQ(form->QueuePanel()->text(), "Task Queue: New Finished: 1  Total: 2  Finished: 1");
  EXPECT_TRUE(form->QueuePanel()->font().bold());
  EXPECT_EQ(form->UserPanel()->text(), " UserID: alice");
  EXPECT_EQ(form->windowTitle(),
            QApplication::applicationDisplayName() + " " + zb::ToQString(zb::AppVersion()));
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

// A screen on the work panel that writes down what the window hands it.
class MainWindowScreenProbe : public QWidget {
 public:
  using QWidget::QWidget;
  std::vector<std::string> got;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == kPackageNoticeEvent) {
      auto* n = static_cast<TPackageNoticeEvent*>(e);
      got.push_back("notice " + std::to_string(n->operation) + (n->info ? " with info" : ""));
      return true;
    }
    if (e->type() == kOpenCaptionPathEvent) {
      got.push_back("path " + static_cast<TOpenCaptionPathEvent*>(e)->path);
      return true;
    }
    return QWidget::event(e);
  }
};

TEST_F(MainWindow, NoticesAndCaptionPathsReachTheShownScreen) {
  gui->CreateMainForm();
  TMainPackageForm* form = QtMainPackageForm();
  ASSERT_NE(form, nullptr);
  form->Model().tabAllowed = nullptr;
  form->Model().classRegistered = SampleScreenClass;
  form->LoadScreenPackages();
  zb::test::ProcessPendingEvents();
  Ref<TqxGlobalFlagInfo> info = zb::Construct<TqxGlobalFlagInfo>();
  // No screen shown: the notice is dropped with its reference.
  ASSERT_EQ(form->ShownScreen(), nullptr);
  gui->NotifyPackageFrame(Ref<IqxGlobalFlagInfo>(info), 3);
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(info->RefCount(), 1);

  auto* panel = dynamic_cast<zb::TZBPanel*>(form->WorkPanel());
  ASSERT_NE(panel, nullptr);
  auto* screen = new MainWindowScreenProbe(panel->Widget());
  ASSERT_EQ(form->ShownScreen(), screen);
  gui->NotifyPackageFrame(Ref<IqxGlobalFlagInfo>(info), 3);
  // A path that opens a screen is handed on; one that opens nothing is not.
  form->PostOpenCaptionPath("Payroll - Batches");
  form->PostOpenCaptionPath("Payroll - Nowhere");
  zb::test::ProcessPendingEvents();
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(screen->got,
            (std::vector<std::string>{"notice 3 with info", "path Payroll - Batches"}));
  EXPECT_EQ(packages.a->openScreen, "TBatchScreen");
  EXPECT_EQ(info->RefCount(), 1);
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
  EXPECT_EQ(log.Take(),
            (std::vector<std::string>{"start Copy 100", "update Copy 50 -1", "end", "elapsed"}));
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

// The editor of the Priority cell among the grid's children (closed editors go later).
QLineEdit* OpenPriorityEditor(QTableView* grid) {
  for (QLineEdit* edit : grid->viewport()->findChildren<QLineEdit*>())
    if (edit->isVisible()) return edit;
  return nullptr;
}

TEST_F(MainWindow, AnAdministratorEditsThePriorityInTheGridAClerkCannot) {
  AddTask("queued", 0, "");
  const int32_t before = fake.Tasks()[0].priority;
  ASSERT_NE(before, 7);
  for (bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "administrator" : "clerk");
    FakeSecurity::SetGrantedFunctions(admin ? std::vector<AnsiString>{"ALLOW_ADMIN_QUEUE"}
                                            : std::vector<AnsiString>{});
    TTQueueViewForm view;
    view.show();
    zb::test::ProcessPendingEvents();
    QTableView* grid = view.TaskGrid();
    ASSERT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), "Priority");
    const QPoint at = grid->visualRect(grid->model()->index(0, 2)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    zb::test::ProcessPendingEvents();
    QLineEdit* editor = OpenPriorityEditor(grid);
    if (!admin) {
      EXPECT_EQ(editor, nullptr);
      EXPECT_FALSE(view.TaskGridEditing());
      EXPECT_EQ(fake.Tasks()[0].priority, before);
      continue;
    }
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text().toStdString(), std::to_string(before));
    view.TimerTimer();  // the detail timer leaves the editor open
    EXPECT_EQ(OpenPriorityEditor(grid), editor);
    EXPECT_TRUE(view.TaskGridEditing());
    editor->setText("7");
    QTest::keyClick(editor, Qt::Key_Return);
    zb::test::ProcessPendingEvents();  // the editor commits its value
    zb::test::ProcessPendingEvents();  // then the window sends it and shows the outcome
    EXPECT_EQ(fake.Tasks()[0].priority, 7);
    EXPECT_EQ(view.Model().CurrentRecord()->Priority, 7);
    EXPECT_EQ(grid->model()->index(0, 2).data().toInt(), 7);
  }
  FakeSecurity::SetGrantedFunctions({});
}

TEST_F(MainWindow, TheTaskGridIsTheProductGridOverTheTaskList) {
  AddTask("a", 0, "");
  AddTask("b", kTaskFinished, "Finished successfully");
  AddTask("c", 0, "");
  TTQueueViewForm view;
  view.show();
  zb::test::ProcessPendingEvents();
  TqxDBGrid* grid = view.TaskDBGrid();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->View(), view.TaskGrid());
  EXPECT_EQ(grid->DataSource()->DataSet(), &view.TaskList());
  EXPECT_TRUE(grid->ReadOnly());  // a clerk's
  EXPECT_EQ(grid->IniAttributes().SectionName, "TTQueueViewForm\\dbgTasks");
  QAbstractItemModel* rows = grid->View()->model();
  ASSERT_EQ(rows->rowCount(), 3);
  auto caption = [rows](int row) { return rows->index(row, 7).data().toString().toStdString(); };
  EXPECT_EQ(caption(0) + caption(1) + caption(2), "cba");  // Nbr descending
  // The finished task not yet seen has its Id cell darker (5/6 of white).
  EXPECT_EQ(rows->index(1, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(212, 212, 212));
  EXPECT_FALSE(rows->index(0, 3).data(Qt::BackgroundRole).isValid());

  // Sorted by the user on Caption, a row picked in the grid is still the task the model shows.
  grid->TitleClick(7, false);
  int rowOfA = -1;
  for (int row = 0; row < 3; ++row)
    if (caption(row) == "a") rowOfA = row;
  ASSERT_NE(rowOfA, -1);
  ASSERT_NE(rowOfA, 2);  // no longer the model's order
  grid->View()->setCurrentIndex(rows->index(rowOfA, 0));
  zb::test::ProcessPendingEvents();
  ASSERT_NE(view.Model().CurrentRecord(), nullptr);
  EXPECT_EQ(view.Model().CurrentRecord()->Caption, "a");
  EXPECT_EQ(rows->index(rowOfA == 0 ? 1 : 0, 3).data(Qt::BackgroundRole).isValid(),
            caption(rowOfA == 0 ? 1 : 0) == "b");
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
