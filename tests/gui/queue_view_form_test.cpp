// The queue view window offscreen over the fake task queue: the buttons, the details and
// Delete act on the record the task grid highlights, under the grid's own filter and
// order; the main window's queue counts follow a delete; a task without a time shows
// blank time cells; an administrator's priority typed into the grid reaches the queue
// once, however the edit ends, also when the window closes on an open editor, and the row
// the edit ended on is selected; closing raises no connection error of its own; neither
// half of Split View collapses, and the current row stays in sight however the grid's
// height changes; after a delete the row that took the deleted one's place is selected; a
// summary label shows its own colour once the focus leaves the summary.
#include "gui/forms/queue_view_form.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>
#include <functional>
#include <map>

#include "classlib/dataset/basic_client_dataset.h"
#include "client_window_fixture.h"
#include "gui/app/qt_quintara_gui.h"
#include "gui/controls/qx_db_grid.h"
#include "gui/forms/main_package_form.h"
#include "support/classlib/scripted_dialogs.h"
#include "tasks/task_model.h"
#include "transport/transport_exceptions.h"
#include "widgets/grid/filter_dialog.h"
#include "widgets/qt_text.h"
#include "widgets/show_message.h"

namespace qx::test {
namespace {

class QueueViewForm : public ClientWindowFixture {
 protected:
  // Tasks 1 to `count`: the odd ones queued, the even ones finished; caption "t<number>".
  void AddAlternatingTasks(int count = 6) {
    for (int i = 1; i <= count; ++i)
      AddTask("t" + std::to_string(i), i % 2 ? kTaskQueued : kTaskFinished,
              i % 2 ? "" : "Finished successfully");
  }
  std::vector<int32_t> StoredNumbers() {
    std::vector<int32_t> out;
    for (const FakeTaskRecord& r : fake.Tasks()) out.push_back(r.number);
    return out;
  }
};

// The grid's filter dialog answered with one value in the row of that column title.
void FilterGrid(TTQueueViewForm& view, const char* title, const char* value) {
  zb::test::OnNextModal([title, value](QWidget* modal) {
    auto* dialog = dynamic_cast<zb::TFilterDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    for (int row = 0; row < dialog->RowCount(); ++row)
      if (dialog->Title(row) == title) dialog->SetValue(row, value);
    dialog->OkButton()->Click();
  });
  view.TaskDBGrid()->FilterCommand();
  zb::test::ProcessPendingEvents();
}

// The text beside a title of the brief information ("Caption:", "Changed:", ...).
std::string BriefText(TTQueueViewForm& view, const char* title) {
  auto* panel = view.findChild<QWidget*>("BriefInfoPanel");
  auto* form = panel ? qobject_cast<QFormLayout*>(panel->layout()) : nullptr;
  for (int row = 0; form && row < form->rowCount(); ++row) {
    QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
    QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
    auto* l = label ? qobject_cast<QLabel*>(label->widget()) : nullptr;
    if (l && l->text() == title && field)
      return qobject_cast<QLabel*>(field->widget())->text().toStdString();
  }
  return std::string("(no ") + title + ")";
}

// The Id column's texts, top to bottom, and the Id of the highlighted row.
constexpr int kIdColumn = 3;
constexpr int kCaptionColumn = 7;
std::vector<int> GridIds(TTQueueViewForm& view) {
  std::vector<int> ids;
  QAbstractItemModel* rows = view.TaskGrid()->model();
  for (int row = 0; row < rows->rowCount(); ++row)
    ids.push_back(rows->index(row, kIdColumn).data().toInt());
  return ids;
}
int HighlightedId(TTQueueViewForm& view) {
  const QModelIndex current = view.TaskGrid()->currentIndex();
  return current.isValid()
             ? view.TaskGrid()->model()->index(current.row(), kIdColumn).data().toInt()
             : 0;
}

constexpr int kPriorityColumn = 2;
// The grid's row of the task with that caption (-1: not shown).
int GridRowOf(TTQueueViewForm& view, const char* caption) {
  QAbstractItemModel* rows = view.TaskGrid()->model();
  for (int row = 0; row < rows->rowCount(); ++row)
    if (rows->index(row, kCaptionColumn).data().toString() == caption) return row;
  return -1;
}
QPoint GridCellCentre(TTQueueViewForm& view, int row, int column) {
  return view.TaskGrid()->visualRect(view.TaskGrid()->model()->index(row, column)).center();
}
// Clicks the Priority cell of the task with that caption and double-clicks it, as a user
// does; the detail timer then fires. The cell editor that has the focus, or null.
QWidget* QueueGridPriorityEditor(TTQueueViewForm& view, const char* caption) {
  const int row = GridRowOf(view, caption);
  if (row < 0) return nullptr;
  view.activateWindow();  // a dialog that just closed may have taken the activation along
  if (!QTest::qWaitForWindowActive(&view)) return nullptr;
  QTableView* grid = view.TaskGrid();
  const QPoint at = GridCellCentre(view, row, kPriorityColumn);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
  zb::test::ProcessPendingEvents();
  view.TimerTimer();  // the details of the clicked task load while the editor is open
  QWidget* editor = QApplication::focusWidget();
  return editor && grid->isAncestorOf(editor) && view.TaskGridEditing() ? editor : nullptr;
}

TEST_F(QueueViewForm, ButtonsDetailsAndDeleteFollowTheHighlightedRecordUnderTheGridFilterAndOrder) {
  AddAlternatingTasks();
  zb::test::ScopedScriptedDialogs dialogs;
  TTQueueViewForm view;
  view.show();
  zb::test::ProcessPendingEvents();
  ASSERT_EQ(view.Model().CurrentRecord()->Nbr, 6);
  auto* first = view.findChild<QToolButton*>("btnNavFirst");
  auto* prior = view.findChild<QToolButton*>("btnNavPrevious");
  auto* next = view.findChild<QToolButton*>("btnNavNext");
  auto* last = view.findChild<QToolButton*>("btnNavLast");
  ASSERT_TRUE(first && prior && next && last);

  struct Step {
    QToolButton* press;  // null: nothing pressed
    int nbr;             // the task highlighted, shown and current
    bool firstPrior, nextLast;
  };
  auto walk = [&](const char* phase, std::initializer_list<Step> steps) {
    for (const Step& s : steps) {
      SCOPED_TRACE(std::string(phase) + ", pressed " +
                   (s.press ? s.press->text().toStdString() : "none") + ", expecting task " +
                   std::to_string(s.nbr));
      if (s.press) s.press->click();
      zb::test::ProcessPendingEvents();
      EXPECT_EQ(HighlightedId(view), s.nbr);
      ASSERT_NE(view.Model().CurrentRecord(), nullptr);
      EXPECT_EQ(view.Model().CurrentRecord()->Nbr, s.nbr);
      EXPECT_EQ(BriefText(view, "Caption:"), "t" + std::to_string(s.nbr));
      EXPECT_EQ(first->isEnabled(), s.firstPrior);
      EXPECT_EQ(prior->isEnabled(), s.firstPrior);
      EXPECT_EQ(next->isEnabled(), s.nextLast);
      EXPECT_EQ(last->isEnabled(), s.nextLast);
    }
  };

  // Status = Queued hides the finished tasks, the current one (6) among them.
  FilterGrid(view, "Status", "QUEUED");
  ASSERT_EQ(GridIds(view), (std::vector<int>{5, 3, 1}));
  walk("filtered", {{nullptr, 5, false, true},
                    {first, 5, false, true},
                    {next, 3, true, true},
                    {prior, 5, false, true},
                    {last, 1, true, false},
                    {prior, 3, true, true}});
  dialogs->Answer(zb::mrOk);
  view.DeleteButton()->click();
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(dialogs->shown,
            (std::vector<std::string>{"question: Do you want delete selected task?"}));
  EXPECT_EQ(StoredNumbers(), (std::vector<int32_t>{1, 2, 4, 5, 6}));
  ASSERT_EQ(GridIds(view), (std::vector<int>{5, 1}));
  EXPECT_EQ(view.Model().CurrentRecord()->Nbr, HighlightedId(view));

  // Sorted by Caption ascending, the buttons follow the grid's order.
  view.TaskDBGrid()->TitleClick(kCaptionColumn, false);
  ASSERT_EQ(GridIds(view), (std::vector<int>{1, 5}));
  walk("sorted", {{first, 1, false, true}, {next, 5, true, false}, {prior, 1, false, true}});
  dialogs->Answer(zb::mrOk);
  view.DeleteButton()->click();
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(StoredNumbers(), (std::vector<int32_t>{2, 4, 5, 6}));
  walk("one left", {{nullptr, 5, false, false}});

  // A filter that hides every row leaves no task to show or delete.
  FilterGrid(view, "Caption", "NONE");
  EXPECT_EQ(GridIds(view), std::vector<int>{});
  EXPECT_EQ(view.Model().CurrentRecord(), nullptr);
  EXPECT_EQ(BriefText(view, "Caption:"), "");
  for (QToolButton* b : {first, prior, next, last, view.DeleteButton()})
    EXPECT_FALSE(b->isEnabled());
}

TEST_F(QueueViewForm, TheMainWindowsQueueCountsFollowADeleteWhileTheViewIsOpen) {
  AddTask("queued", kTaskQueued, "");
  AddTask("done", kTaskFinished, "Finished successfully");
  AddTask("warned", kTaskFinished, "Finished with warnings");
  InstallGui()->CreateMainForm();
  TMainPackageForm* form = QtMainPackageForm();
  ASSERT_NE(form, nullptr);
  zb::test::ProcessPendingEvents();
  ASSERT_EQ(form->QueuePanelText(), "* New Finished: 2  Total: 3  Finished: 2");
  zb::test::ScopedScriptedDialogs dialogs;
  AnsiString whileOpen;
  zb::test::OnNextModal([&](QWidget* modal) {
    auto* view = dynamic_cast<TTQueueViewForm*>(modal);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Model().CurrentRecord()->Caption, "warned");
    dialogs->Answer(zb::mrOk);
    view->DeleteButton()->click();
    zb::test::ProcessPendingEvents();
    whileOpen = form->QueuePanelText();
    view->close();
  });
  form->ShowQueueView();
  EXPECT_EQ(whileOpen, "* New Finished: 1  Total: 2  Finished: 1");
}

TEST_F(QueueViewForm, TheTaskListHoldsEachTaskInItsFieldsAndTheGridShowsItsColumns) {
  const AnsiString running = AddTask("printing", kTaskExecuting, "Page 3");
  Ref<IqxTaskQueue> queue = MainboardTaskQueue();
  queue->ModifyTaskProperty(running, "SeenByUser", zb::Variant(true));
  queue->ModifyTaskProperty(running, "Priority", zb::Variant(7));
  queue->ModifyTaskProperty(running, "NotificationEmail",
                            zb::Variant(AnsiString("clerk@example.com")));
  const AnsiString done = AddTask("done", kTaskFinished, "Finished successfully");
  fake.SetTaskLastChange(done, 45000.5);
  TTQueueViewForm view;
  view.show();
  zb::test::ProcessPendingEvents();
  // Each record, field by field in record order.
  const char* const kNames[] = {"ID",       "Nbr",     "TaskType",  "Caption",  "Status",
                                "Finished", "Seen",    "TimeStamp", "Priority", "UseEmail",
                                "EMail",    "Message", "UserName"};
  const std::vector<AnsiString> kRecords[] = {
      {running, "1", "Task Test", "printing", "Executing", "False", "True", "", "7", "False",
       "clerk@example.com", "Page 3", "alice"},
      {done, "2", "Task Test", "done", "Finished successfully", "True", "False",
       "3/15/2023 12:00:00 PM", "1000", "False", "", "", "alice"}};
  zb::TZBBasicClientDataSet& list = view.TaskList();
  ASSERT_EQ(list.FieldCount(), std::size(kNames));
  for (const std::vector<AnsiString>& record : kRecords) {
    SCOPED_TRACE(record[3]);
    ASSERT_TRUE(list.Locate("ID", zb::Variant(record[0]), {}));
    for (size_t i = 0; i < std::size(kNames); ++i) {
      EXPECT_EQ(list.Field(i)->FieldName(), kNames[i]);
      EXPECT_EQ(list.Field(i)->AsString(), record[i]) << kNames[i];
    }
  }
  // The grid's columns: field, width in characters, title; only Priority can be edited.
  const zb::TGridColumns kColumns = {
      {"UserName", 15, "User", true},        {"Finished", 5, "Finished", true},
      {"Priority", 5, "Priority", false},    {"Nbr", 10, "Id", true},
      {"TimeStamp", 18, "Updated", true},    {"Status", 17, "Status", true},
      {"TaskType", 20, "Description", true}, {"Caption", 30, "Caption", true}};
  EXPECT_EQ(view.TaskDBGrid()->Columns(), kColumns);
}

TEST_F(QueueViewForm, ATaskWithoutATimeShowsBlankTimes) {
  // 45000.5 is noon of March 15, 2023 (day 0 is December 30, 1899).
  const struct {
    double lastChange;
    const char* shown;
  } kCases[] = {{0, ""}, {45000.5, "3/15/2023 12:00:00 PM"}};
  for (const auto& c : kCases)
    fake.SetTaskLastChange(AddTask(c.shown, kTaskQueued, ""), c.lastChange);
  constexpr int kUpdatedColumn = 4;
  TTQueueViewForm view;
  view.show();
  zb::test::ProcessPendingEvents();
  QAbstractItemModel* rows = view.TaskGrid()->model();
  ASSERT_EQ(rows->headerData(kUpdatedColumn, Qt::Horizontal).toString(), "Updated");
  for (int row = 0; row < 2; ++row) {
    const QString caption = rows->index(row, kCaptionColumn).data().toString();
    SCOPED_TRACE(caption.toStdString());
    view.TaskGrid()->setCurrentIndex(rows->index(row, 0));
    zb::test::ProcessPendingEvents();
    EXPECT_EQ(rows->index(row, kUpdatedColumn).data().toString(), caption);
    EXPECT_EQ(BriefText(view, "Changed:"), caption.toStdString());
  }
}

// The values of every ModifyTaskProperty of "Priority" the client sent, as "<ID>=<value>".
std::vector<std::string> SentPriorities(TFakeTCPClient& client) {
  std::vector<std::string> out;
  for (const Ref<IqxDatagram>& request : client.Requests()) {
    if (request->GetHeader()->GetMethod() != "TaskQueue.ModifyTaskProperty") continue;
    Ref<zb::IzbListOfValues> params = request->GetParams();
    if (params->GetValue("APropName").AsString() != "Priority") continue;
    out.push_back(params->GetValue("AID").AsString() + "=" +
                  params->GetValue("ANewValue").AsString());
  }
  return out;
}

TEST_F(QueueViewForm,
       AnAdministratorsPriorityTypedIntoTheGridReachesTheQueueOnceHoweverTheEditEnds) {
  const AnsiString queued = AddTask("queued", kTaskQueued, "");
  const AnsiString finished = AddTask("finished", kTaskFinished, "Finished successfully");
  AddTask("other", kTaskQueued, "");
  FakeSecurity::SetGrantedFunctions({"ALLOW_ADMIN_QUEUE"});
  zb::test::ScopedScriptedDialogs dialogs;
  InstallGui();
  TTQueueViewForm view;
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  zb::test::ProcessPendingEvents();
  QTableView* grid = view.TaskGrid();
  ASSERT_EQ(grid->model()->headerData(kPriorityColumn, Qt::Horizontal).toString(), "Priority");

  enum class End { Enter, Tab, ClickElsewhere, RowChange };
  const struct {
    const char* caption;
    const AnsiString& id;
    End end;
    const char* typed;
  } kCases[] = {{"queued", queued, End::Enter, "500"},
                {"finished", finished, End::Tab, "501"},
                {"queued", queued, End::ClickElsewhere, "502"},
                {"finished", finished, End::RowChange, "503"}};
  size_t sentBefore = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.caption) + " typed " + c.typed);
    QWidget* editor = QueueGridPriorityEditor(view, c.caption);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, c.typed);
    switch (c.end) {
      case End::Enter:
        QTest::keyClick(editor, Qt::Key_Return);
        break;
      case End::Tab:
        QTest::keyClick(editor, Qt::Key_Tab);
        break;
      case End::ClickElsewhere:
        QTest::mouseClick(view.SummaryGrid()->viewport(), Qt::LeftButton);
        break;
      case End::RowChange:
        QTest::keyClick(editor, Qt::Key_Down);
        break;
    }
    for (int i = 0; i < 3; ++i) zb::test::ProcessPendingEvents();
    EXPECT_EQ(dialogs->shown, std::vector<std::string>{});
    EXPECT_FALSE(view.TaskGridEditing());
    EXPECT_EQ(view.TaskList().State(), zb::TDataSetState::dsBrowse);
    const std::vector<std::string> sent = SentPriorities(*client);
    ASSERT_EQ(sent.size(), sentBefore + 1);
    EXPECT_EQ(sent.back(), c.id + "=" + c.typed);
    sentBefore = sent.size();
    for (const FakeTaskRecord& r : fake.Tasks()) {
      if (r.id == c.id) {
        EXPECT_EQ(std::to_string(r.priority), c.typed);
      }
    }
    EXPECT_EQ(grid->model()->index(GridRowOf(view, c.caption), kPriorityColumn).data().toString(),
              c.typed);
    // The queue holds the value: a refresh shows it again.
    view.findChild<QToolButton*>("qxSpeedButton1")->click();
    zb::test::ProcessPendingEvents();
    EXPECT_EQ(grid->model()->index(GridRowOf(view, c.caption), kPriorityColumn).data().toString(),
              c.typed);
    dialogs->shown.clear();
  }
  EXPECT_EQ(fake.Tasks()[2].priority, 1000);  // "other" was never edited

  // Letters are no priority: the field refuses them in one message, nothing is sent, the
  // cell shows the value again and the grid goes on editing.
  QWidget* editor = QueueGridPriorityEditor(view, "queued");
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "x7");
  QTest::keyClick(editor, Qt::Key_Return);
  for (int i = 0; i < 3; ++i) zb::test::ProcessPendingEvents();
  EXPECT_EQ(dialogs->shown,
            std::vector<std::string>{"message: 'x7' is not a valid value for field 'Priority'"});
  EXPECT_EQ(SentPriorities(*client).size(), sentBefore);
  EXPECT_EQ(view.TaskList().State(), zb::TDataSetState::dsBrowse);
  EXPECT_EQ(grid->model()->index(GridRowOf(view, "queued"), kPriorityColumn).data().toString(),
            "502");
  editor = QueueGridPriorityEditor(view, "queued");
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "504");
  QTest::keyClick(editor, Qt::Key_Return);
  for (int i = 0; i < 3; ++i) zb::test::ProcessPendingEvents();
  ASSERT_EQ(SentPriorities(*client).size(), sentBefore + 1);
  EXPECT_EQ(SentPriorities(*client).back(), queued + "=504");
  FakeSecurity::SetGrantedFunctions({});
}

TEST_F(QueueViewForm, TheGridsOwnInsertAndDeleteKeysLeaveTheTasksAlone) {
  AddAlternatingTasks();
  FakeSecurity::SetGrantedFunctions({"ALLOW_ADMIN_QUEUE"});
  zb::test::ScopedScriptedDialogs dialogs;
  TTQueueViewForm view;
  view.show();
  zb::test::ProcessPendingEvents();
  ASSERT_TRUE(view.Model().AdminRights());
  QTableView* grid = view.TaskGrid();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, GridCellCentre(view, 1, kIdColumn));
  zb::test::ProcessPendingEvents();
  ASSERT_EQ(HighlightedId(view), 5);
  dialogs->Answer(zb::mrYes);
  QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
  QTest::keyClick(grid, Qt::Key_Insert);
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(dialogs->shown, std::vector<std::string>{});
  EXPECT_EQ(GridIds(view), (std::vector<int>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(HighlightedId(view), 5);
  EXPECT_EQ(view.TaskList().State(), zb::TDataSetState::dsBrowse);
  EXPECT_EQ(StoredNumbers(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  FakeSecurity::SetGrantedFunctions({});
}

TEST_F(QueueViewForm, APriorityTypedForATaskDeletedMeanwhileChangesNoOtherTask) {
  AddTask("first", kTaskQueued, "");
  AddTask("edited", kTaskQueued, "");
  AddTask("last", kTaskQueued, "");
  FakeSecurity::SetGrantedFunctions({"ALLOW_ADMIN_QUEUE"});
  zb::test::ScopedScriptedDialogs dialogs;
  TTQueueViewForm view;
  view.show();
  zb::test::ProcessPendingEvents();
  QWidget* editor = QueueGridPriorityEditor(view, "edited");
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "321");
  // The Delete button takes no focus: the editor stays open while its task goes.
  dialogs->Answer(zb::mrYes);
  view.DeleteButton()->click();
  zb::test::ProcessPendingEvents();
  ASSERT_EQ(StoredNumbers(), (std::vector<int32_t>{1, 3}));
  QTest::keyClick(editor, Qt::Key_Return);
  for (int i = 0; i < 3; ++i) zb::test::ProcessPendingEvents();
  EXPECT_EQ(SentPriorities(*client), std::vector<std::string>{});
  for (const FakeTaskRecord& r : fake.Tasks()) EXPECT_EQ(r.priority, 1000) << r.caption;
  EXPECT_EQ(GridIds(view), (std::vector<int>{3, 1}));
  EXPECT_EQ(view.TaskList().State(), zb::TDataSetState::dsBrowse);
  FakeSecurity::SetGrantedFunctions({});
}

// A message dialog of the program's own dialog service: its text and the caption of its
// default button, then the button with that caption pressed.
std::string AnswerShownMessage(QWidget* modal, const char* press) {
  auto* dialog = dynamic_cast<zb::TShowMessage*>(modal);
  if (!dialog) return "(not a message dialog)";
  std::string seen = dialog->TextArea()->toPlainText().toStdString();
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->isDefault()) seen += " [" + b->text().remove('&').toStdString() + "]";
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text().remove('&') == press) {
      b->click();
      return seen;
    }
  return seen + " (no " + press + " button)";
}

TEST_F(QueueViewForm, AfterADeleteTwoPriorityEditsAndANotificationAddressExitStillAsksAndEnds) {
  AddTask("queued", kTaskQueued, "");
  AddTask("finished", kTaskFinished, "Finished successfully");
  AddTask("doomed", kTaskFinished, "Finished with warnings");
  // A report run of the user still queued: Exit asks about its print jobs.
  Ref<IqxTask> report = MainboardTaskQueue()->CreateTask(kTestTaskType, false);
  const FakeTaskRecord owner = fake.Tasks()[0];
  fake.Store(*zb::As<zb::IzbInterfacedObject>(report), [&owner](FakeTaskRecord& r) {
    r.typeID = "Task Run Report";
    r.caption = "report";
    r.user = owner.user;
    r.domain = owner.domain;
    r.priority = 1000;
  });
  FakeSecurity::SetGrantedFunctions({"ALLOW_ADMIN_QUEUE"});
  zb::InstallQtDialogs(true);
  InstallGui()->CreateMainForm();
  TMainPackageForm* form = QtMainPackageForm();
  ASSERT_NE(form, nullptr);
  zb::test::ProcessPendingEvents();

  std::vector<std::string> asked;
  zb::test::OnNextModal([&](QWidget* modal) {
    auto* view = dynamic_cast<TTQueueViewForm*>(modal);
    ASSERT_NE(view, nullptr);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    zb::test::ProcessPendingEvents();
    QTest::mouseClick(view->TaskGrid()->viewport(), Qt::LeftButton, {},
                      GridCellCentre(*view, GridRowOf(*view, "doomed"), kIdColumn));
    zb::test::OnNextModal([&](QWidget* m) { asked.push_back(AnswerShownMessage(m, "Yes")); });
    view->DeleteButton()->click();
    zb::test::ProcessPendingEvents();
    const std::pair<const char*, Qt::Key> kEdits[] = {{"queued", Qt::Key_Return},
                                                      {"finished", Qt::Key_Tab}};
    for (const auto& [caption, key] : kEdits) {
      QWidget* editor = QueueGridPriorityEditor(*view, caption);
      ASSERT_NE(editor, nullptr) << caption;
      QTest::keyClicks(editor, "700");
      QTest::keyClick(editor, key);
      for (int i = 0; i < 3; ++i) zb::test::ProcessPendingEvents();
    }
    QTest::mouseClick(view->TaskGrid()->viewport(), Qt::LeftButton, {},
                      GridCellCentre(*view, GridRowOf(*view, "queued"), kIdColumn));
    zb::test::ProcessPendingEvents();
    view->TimerTimer();
    zb::test::OnNextModal([&](QWidget* m) {
      auto* dialog = dynamic_cast<zb::TShowMessage*>(m);
      ASSERT_TRUE(dialog && dialog->InputLine());
      dialog->InputLine()->setText("admin@example.com");
      asked.push_back(AnswerShownMessage(m, "OK"));
    });
    view->findChild<QToolButton*>("sbSetEmail")->click();
    zb::test::ProcessPendingEvents();
    QTest::keyClick(view, Qt::Key_Escape);
  });
  form->ShowQueueView();
  zb::test::ProcessPendingEvents();
  ASSERT_EQ(asked, (std::vector<std::string>{"Do you want delete selected task? [No]",
                                             "Email Address: [OK]"}));
  std::map<AnsiString, FakeTaskRecord> stored;
  for (const FakeTaskRecord& r : fake.Tasks()) stored[r.caption] = r;
  EXPECT_EQ(stored.count("doomed"), 0u);
  EXPECT_EQ(stored["queued"].priority, 700);
  EXPECT_EQ(stored["finished"].priority, 700);
  EXPECT_EQ(stored["queued"].notificationEmail, "admin@example.com");

  // Exit asks twice, Cancel the default both times; Cancel keeps the window, OK ends it.
  const std::string kWarning =
      "You have tasks in a queue which may be required to print through your workstation. If "
      "you close Quintara, you will have to reprint them manually. Do you still want to exit? "
      "[Cancel]";
  const std::string kConfirmation =
      "Are you sure you want to exit and lose your print jobs? [Cancel]";
  auto* exitButton = form->findChild<QPushButton*>("btnExit");
  ASSERT_NE(exitButton, nullptr);
  asked.clear();
  zb::test::OnNextModal([&](QWidget* m) { asked.push_back(AnswerShownMessage(m, "Cancel")); });
  QTest::mouseClick(exitButton, Qt::LeftButton);
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(asked, std::vector<std::string>{kWarning});
  EXPECT_TRUE(form->isVisible());
  asked.clear();
  zb::test::OnNextModal([&](QWidget* m) {
    zb::test::OnNextModal([&](QWidget* m2) { asked.push_back(AnswerShownMessage(m2, "OK")); });
    asked.push_back(AnswerShownMessage(m, "OK"));
  });
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  QTest::keyClick(form, Qt::Key_X, Qt::AltModifier);
  (void)QTest::qWaitFor([form] { return !form->isVisible(); }, 5000);  // the mnemonic clicks later
  EXPECT_EQ(asked, (std::vector<std::string>{kWarning, kConfirmation}));
  EXPECT_FALSE(form->isVisible());
  zb::InstallQtDialogs(false);
  FakeSecurity::SetGrantedFunctions({});
}

// The queue view opened from the main window and closed, the server up or down when it
// closes: a close with nothing to save asks the server nothing that could fail aloud; a
// priority still in its editor is sent, and when it cannot be the message names it.
TEST_F(QueueViewForm, ClosingRaisesNoConnectionErrorAndNamesAPriorityThatWasNotSaved) {
  AddTask("queued", kTaskQueued, "");
  AddTask("other", kTaskQueued, "");
  FakeSecurity::SetGrantedFunctions({"ALLOW_ADMIN_QUEUE"});
  zb::test::ScopedScriptedDialogs dialogs;
  InstallGui()->CreateMainForm();
  TMainPackageForm* form = QtMainPackageForm();
  ASSERT_NE(form, nullptr);
  zb::test::ProcessPendingEvents();
  const std::string kDown = "Cannot connect to Quintara server";
  const struct {
    const char* what;
    const char* typed;  // into the Priority editor of "queued", left open; null: no edit
    bool serverDown;
    bool escape;     // closed by Escape (the first drops an open edit), else the close button
    int32_t stored;  // the priority the queue holds afterwards
    std::vector<std::string> shown;
  } kCases[] = {
      {"nothing edited, server down", nullptr, true, true, 1000, {}},
      {"an open edit, server up", "500", false, false, 500, {}},
      {"an edit dropped by Escape, server down", "700", true, true, 500, {}},
      {"an open edit, server down",
       "600",
       true,
       false,
       500,
       {"message: The priority 600 of task \"queued\" was not saved.\r" + kDown}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    dialogs->shown.clear();
    zb::test::OnNextModal([&](QWidget* modal) {
      auto* view = dynamic_cast<TTQueueViewForm*>(modal);
      ASSERT_NE(view, nullptr);
      zb::test::ProcessPendingEvents();
      if (c.typed) {
        QWidget* editor = QueueGridPriorityEditor(*view, "queued");
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, c.typed);
      }
      if (c.serverDown)
        client->SetScript(
            [&](const Ref<IqxDatagram>&) -> Ref<IqxDatagram> { throw EqxConnection(kDown); });
      if (!c.escape) {
        view->close();  // the title bar's close button
        return;
      }
      if (c.typed) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(view->TaskGridEditing());
        EXPECT_TRUE(view->isVisible());
      }
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      EXPECT_FALSE(view->isVisible());
    });
    try {
      form->ShowQueueView();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "closing raised " << e.what();
    }
    zb::test::ProcessPendingEvents();
    fake.ServeInProcess(*client);
    EXPECT_EQ(dialogs->shown, c.shown);
    EXPECT_EQ(fake.Tasks()[0].priority, c.stored);
    EXPECT_EQ(fake.Tasks()[1].priority, 1000);
  }
  FakeSecurity::SetGrantedFunctions({});
}

// Split View's two halves pushed to nothing from either side: each keeps its minimum height,
// the splitter's 80 pixels at least, and the top list keeps the summary's six rows in sight.
TEST_F(QueueViewForm, NeitherHalfOfTheSplitCollapses) {
  AddAlternatingTasks();
  TTQueueViewForm view;
  view.show();
  zb::test::ProcessPendingEvents();
  ASSERT_EQ(view.ViewTabs()->currentIndex(), 1);  // Split View
  auto* splitter = view.findChild<QSplitter*>("qxSplitter1");
  ASSERT_NE(splitter, nullptr);
  ASSERT_EQ(splitter->count(), 2);
  QWidget* top = splitter->widget(0);
  QWidget* lower = splitter->widget(1);
  QTableWidget* summary = view.SummaryGrid();
  int summaryRows = 2 * summary->frameWidth();
  for (int row = 0; row < summary->rowCount(); ++row) summaryRows += summary->rowHeight(row);
  for (const QList<int>& sizes : {QList<int>{0, 4000}, QList<int>{4000, 0}}) {
    SCOPED_TRACE(std::to_string(sizes[0]) + ", " + std::to_string(sizes[1]));
    splitter->setSizes(sizes);
    zb::test::ProcessPendingEvents();
    EXPECT_GE(top->height(), std::max(80, top->minimumSizeHint().height()));
    EXPECT_GE(lower->height(), std::max(80, lower->minimumSizeHint().height()));
    EXPECT_GE(summary->height(), summaryRows);
  }
}

// The clerk's Status = Queued filter in the grid, Alt+Del on a row, Yes: the row that took
// the deleted one's place is highlighted, shown and current (the previous row once the last
// one went).
TEST_F(QueueViewForm, AfterADeleteUnderTheGridFilterTheRowThatTookItsPlaceIsSelected) {
  AddAlternatingTasks(8);
  zb::test::ScopedScriptedDialogs dialogs;
  TTQueueViewForm view;
  view.show();
  zb::test::ProcessPendingEvents();
  FilterGrid(view, "Status", "QUEUED");
  ASSERT_EQ(GridIds(view), (std::vector<int>{7, 5, 3, 1}));
  const struct {
    const char* deleted;
    int selected;  // 0: none left
    std::vector<int> left;
  } kSteps[] = {{"t5", 3, {7, 3, 1}},  // a middle row
                {"t1", 3, {7, 3}},     // the last row
                {"t7", 3, {3}},        // the first row
                {"t3", 0, {}}};
  for (const auto& s : kSteps) {
    SCOPED_TRACE(std::string("deleting ") + s.deleted);
    QTest::mouseClick(view.TaskGrid()->viewport(), Qt::LeftButton, {},
                      GridCellCentre(view, GridRowOf(view, s.deleted), kIdColumn));
    zb::test::ProcessPendingEvents();
    ASSERT_EQ("t" + std::to_string(HighlightedId(view)), s.deleted);
    dialogs->Answer(zb::mrOk);
    const size_t asked = dialogs->shown.size();
    view.activateWindow();  // the filter dialog may have taken the activation along
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::keyClick(view.TaskGrid(), Qt::Key_Delete, Qt::AltModifier);
    // The button's short cut clicks it a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs->shown.size() > asked; }, 10000));
    zb::test::ProcessPendingEvents();
    EXPECT_EQ(GridIds(view), s.left);
    EXPECT_EQ(HighlightedId(view), s.selected);
    const TQueueTaskRecord* current = view.Model().CurrentRecord();
    EXPECT_EQ(current ? current->Nbr : 0, s.selected);
    EXPECT_EQ(BriefText(view, "Caption:"), s.selected ? "t" + std::to_string(s.selected) : "");
  }
  EXPECT_EQ(StoredNumbers(), (std::vector<int32_t>{2, 4, 6, 8}));
}

// The grid's current row is wholly inside its viewport's height.
bool CurrentRowInSight(TTQueueViewForm& view) {
  QTableView* grid = view.TaskGrid();
  const QModelIndex current = grid->currentIndex();
  const QRect row = grid->visualRect(current);
  return current.isValid() && row.top() >= 0 && row.bottom() < grid->viewport()->height();
}

// A long list, its last row current: the split pushed up to its limit or the window made
// low keeps that row in sight, and the columns where they were scrolled to.
TEST_F(QueueViewForm, TheCurrentRowStaysInSightWhenTheGridIsResizedOrTheSplitMoved) {
  for (int i = 1; i <= 40; ++i) AddTask("t" + std::to_string(i), kTaskQueued, "");
  TTQueueViewForm view;
  view.show();
  zb::test::ProcessPendingEvents();
  auto* splitter = view.findChild<QSplitter*>("qxSplitter1");
  ASSERT_NE(splitter, nullptr);
  const QSize normal = view.size();
  const struct {
    const char* what;
    std::function<void()> shrink;
    bool scrolledRight;
  } kCases[] = {{"split moved up",
                 [&] {
                   splitter->setSizes({0, 4000});
                 },
                 false},
                {"window made low, the columns scrolled to the right",
                 [&] { view.resize(normal.width(), 0); }, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    view.resize(normal);
    splitter->setSizes({4000, 0});
    zb::test::ProcessPendingEvents();
    view.findChild<QToolButton*>("btnNavLast")->click();
    zb::test::ProcessPendingEvents();
    const int before = view.TaskGrid()->viewport()->height();
    ASSERT_TRUE(CurrentRowInSight(view));
    ASSERT_EQ(HighlightedId(view), 1);
    // Columns scrolled to the right stay there.
    QScrollBar* columns = view.TaskGrid()->horizontalScrollBar();
    ASSERT_GT(columns->maximum(), 0);
    columns->setValue(c.scrolledRight ? columns->maximum() : 0);
    const int scrolled = columns->value();
    c.shrink();
    zb::test::ProcessPendingEvents();
    ASSERT_LT(view.TaskGrid()->viewport()->height(), before / 2);
    EXPECT_TRUE(CurrentRowInSight(view));
    EXPECT_EQ(HighlightedId(view), 1);
    EXPECT_EQ(columns->value(), scrolled);
  }
}

// An administrator's priority edit ended on another row (a click on it, or the Down key):
// the priority reaches the queue and that row is the highlighted and current one.
TEST_F(QueueViewForm, EndingAPriorityEditOnAnotherRowSelectsThatRow) {
  const AnsiString queued = AddTask("queued", kTaskQueued, "");
  AddTask("finished", kTaskFinished, "Finished successfully");
  const AnsiString other = AddTask("other", kTaskQueued, "");
  FakeSecurity::SetGrantedFunctions({"ALLOW_ADMIN_QUEUE"});
  zb::test::ScopedScriptedDialogs dialogs;
  InstallGui();
  TTQueueViewForm view;
  view.show();
  zb::test::ProcessPendingEvents();
  ASSERT_EQ(GridIds(view), (std::vector<int>{3, 2, 1}));
  const struct {
    const char* edited;
    const AnsiString& id;
    const char* typed;
    const char* clicked;  // null: the Down key
    int selected;
  } kCases[] = {{"queued", queued, "600", "other", 3},
                {"other", other, "601", nullptr, 2},
                {"other", other, "602", "queued", 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.edited) + " ended on " + (c.clicked ? c.clicked : "Down"));
    QWidget* editor = QueueGridPriorityEditor(view, c.edited);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, c.typed);
    if (c.clicked)
      QTest::mouseClick(view.TaskGrid()->viewport(), Qt::LeftButton, {},
                        GridCellCentre(view, GridRowOf(view, c.clicked), kIdColumn));
    else
      QTest::keyClick(editor, Qt::Key_Down);
    for (int i = 0; i < 3; ++i) zb::test::ProcessPendingEvents();
    ASSERT_FALSE(SentPriorities(*client).empty());
    EXPECT_EQ(SentPriorities(*client).back(), c.id + "=" + c.typed);
    EXPECT_EQ(HighlightedId(view), c.selected);
    ASSERT_NE(view.Model().CurrentRecord(), nullptr);
    EXPECT_EQ(view.Model().CurrentRecord()->Nbr, c.selected);
  }
  EXPECT_EQ(dialogs->shown, std::vector<std::string>{});
  FakeSecurity::SetGrantedFunctions({});
}

// A double-clicked summary label ("Queued") filters the list and, once the focus leaves
// the summary (by Tab or by a click in the task grid), shows its own red, no highlight.
TEST_F(QueueViewForm, ADoubleClickedSummaryLabelShowsItsRedOnceTheFocusLeavesIt) {
  AddAlternatingTasks();
  TTQueueViewForm view;
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  zb::test::ProcessPendingEvents();
  QTableWidget* summary = view.SummaryGrid();
  const struct {
    const char* what;
    std::function<void()> leave;
  } kCases[] = {{"Tab", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }},
                {"a click in the task grid", [&] {
                   QTest::mouseClick(view.TaskGrid()->viewport(), Qt::LeftButton, {},
                                     GridCellCentre(view, 0, kIdColumn));
                 }}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const QRect cell = summary->visualRect(summary->model()->index(0, 0));
    QTest::mouseClick(summary->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(summary->viewport(), Qt::LeftButton, {}, cell.center());
    zb::test::ProcessPendingEvents();
    ASSERT_TRUE(view.Model().CellSelected(0, 0));
    ASSERT_EQ(GridIds(view), (std::vector<int>{5, 3, 1}));
    ASSERT_EQ(QApplication::focusWidget(), summary);
    c.leave();
    zb::test::ProcessPendingEvents();
    ASSERT_FALSE(summary->hasFocus());
    EXPECT_TRUE(summary->selectedItems().isEmpty());
    // The label's text is drawn red.
    const QImage shown = summary->viewport()->grab(cell).toImage();
    int red = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QColor p = shown.pixelColor(x, y);
        if (p.red() > 160 && p.green() < 90 && p.blue() < 90) ++red;
      }
    EXPECT_GT(red, 5);
    // The second double-click takes the filter off again.
    QTest::mouseDClick(summary->viewport(), Qt::LeftButton, {}, cell.center());
    zb::test::ProcessPendingEvents();
    ASSERT_FALSE(view.Model().CellSelected(0, 0));
  }
}

}  // namespace
}  // namespace qx::test
