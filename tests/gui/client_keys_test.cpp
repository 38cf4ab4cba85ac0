// The client by keyboard alone, keys typed to the focused widget as the keyboard sends them:
// Enter presses the focused push or tool button in the main window, the queue view and the
// dialogs, and does what the window does without one; Tab and Shift+Tab leave every grid
// and reach every button of the dialogs.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_window_fixture.h"
#include "gui/forms/choose_priority_form.h"
#include "gui/frames/dataset_grid.h"
#include "support/classlib/scripted_dialogs.h"
#include "tasks/task_model.h"
#include "widgets/grid/filter_dialog.h"

namespace qx::test {
namespace {

// Drives the client's windows by synthesized key presses and compares what each did, put into
// words, with an expected text. The fixture queues three tasks, since the queue view's cases need
// rows to move through. A case gives one widget the focus, types to whatever holds it and then
// reads a window title, the current record or the names of the widgets reached. Where a key opens
// a modal window, its answer is armed before the key is typed, because the modal loop runs before
// control comes back to the case.
class ClientKeys : public ClientWindowFixture {
 protected:
  void SetUp() override {
    // The base comes first: it sets up the context that InstallGui hooks into and the queue that
    // AddTask fills.
    ClientWindowFixture::SetUp();
    InstallGui();
    for (int i = 1; i <= 3; ++i) AddTask("t" + std::to_string(i), kTaskQueued, "");
  }
};

// Gives `widget` the focus of its active window, as Tab would.
void FocusByTab(QWidget* widget) {
  // QApplication::focusWidget() is null while no window is active, so the window is activated and
  // waited for before the focus is set.
  QWidget* window = widget->window();
  window->activateWindow();
  // A failed ASSERT leaves only this helper. The failure is recorded, but the caller carries on
  // with the focus wherever it was.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  widget->setFocus(Qt::TabFocusReason);
  // Qt hands the focus of a widget with a focus proxy to the proxy, so such a widget fails here;
  // pass the inner widget instead.
  ASSERT_EQ(QApplication::focusWidget(), widget);
}

// Presses `key` on the focused widget.
void TypeToFocus(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // The focus is looked up for each key, because the key before may have moved it.
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClick(focus, key, modifiers);
}

// The title of the next modal window goes to `seen`, and the window is closed; left over
// from a case whose window never came, it does nothing.
std::function<void(QWidget*)> NoteAndClose(const std::shared_ptr<std::string>& seen) {
  // The handler holds the string weakly. With a shared pointer a handler still waiting after its
  // case would keep the string alive and close a later case's window.
  return [weak = std::weak_ptr<std::string>(seen)](QWidget* modal) {
    if (std::shared_ptr<std::string> seen = weak.lock()) {
      *seen = "opened " + modal->windowTitle().toStdString();
      // Closing ends the modal loop, so the call that opened the window can return.
      modal->close();
    }
  };
}

// The priority dialog over the priorities 5 and 7, 5 chosen, answered by `keys`: the button
// that closed it and the priority then.
std::string ChoosePriorityByKeys(QWidget* parent,
                                 const std::function<void(TfrmChoosePriority&)>& keys) {
  TfrmChoosePriority dialog(parent);
  // The dialog reads and writes this value. "Cancel 5" therefore also proves that cancelling
  // leaves the priority as it was.
  AnsiString priority = "5";
  bool filter = false;
  // ChoosePriority returns only once the dialog is closed, so the keys have to be armed before the
  // call.
  zb::test::OnNextModal([&](QWidget*) { keys(dialog); });
  const bool ok = dialog.ChoosePriority({"5", "7"}, priority, filter);
  return std::string(ok ? "OK " : "Cancel ") + priority;
}

TEST_F(ClientKeys, EnterPressesTheFocusedButtonInEveryKindOfWindowAndElseKeepsTheWindowsOwn) {
  // SetUp has installed the GUI already; the call here serves for the module it returns, which
  // makes the main window.
  InstallGui()->CreateMainForm();
  TMainPackageForm* form = QtMainPackageForm();
  ASSERT_NE(form, nullptr);
  zb::test::ProcessPendingEvents();
  const Qt::KeyboardModifiers kKeypad = Qt::KeypadModifier;
  // One row per situation: `run` gets the row's `enter` key and returns a text, so a failure
  // prints what happened instead.
  const struct Case {
    const char* what;
    Qt::Key enter;
    // Focuses a widget and presses Enter; what then happened.
    std::function<std::string(Qt::Key)> run;
    const char* expected;
  } kCases[] = {
      {"main window, the View push button", Qt::Key_Return,
       [&](Qt::Key enter) {
         // This text stays if no window opens, and the mismatch then shows as "nothing".
         auto seen = std::make_shared<std::string>("nothing");
         FocusByTab(form->ViewButton());
         // Armed after the focus is set and before Enter, the only step meant to open a window.
         zb::test::OnNextModal(NoteAndClose(seen));
         TypeToFocus(enter);
         zb::test::ProcessPendingEvents();
         return *seen;
       },
       "opened Your queue tasks"},
      {"main window, the tip tool button, the keypad's Enter", Qt::Key_Enter,
       [&](Qt::Key enter) {
         auto seen = std::make_shared<std::string>("nothing");
         FocusByTab(form->TipOfTheDayButton());
         zb::test::OnNextModal(NoteAndClose(seen));
         TypeToFocus(enter, kKeypad);
         zb::test::ProcessPendingEvents();
         return *seen;
       },
       "opened Tip of the Day"},
      {"queue view, the Next tool button", Qt::Key_Return,
       [&](Qt::Key enter) {
         TTQueueViewForm view(form);
         view.show();
         zb::test::ProcessPendingEvents();
         // The button is found by its object name, so renaming it in the form breaks this case.
         FocusByTab(view.findChild<QToolButton*>("btnNavNext"));
         TypeToFocus(enter);
         zb::test::ProcessPendingEvents();
         // The number comes from the record's Nbr, not from the caption. The expected texts fit a
         // view that opens on t3 with t2 as the next row.
         return "current t" + std::to_string(view.Model().CurrentRecord()->Nbr);
       },
       "current t2"},
      {"queue view, no button: the task grid moves to the next cell", Qt::Key_Return,
       [&](Qt::Key enter) {
         TTQueueViewForm view(form);
         view.show();
         zb::test::ProcessPendingEvents();
         FocusByTab(view.TaskGrid());
         // Only the difference is compared, so the case doesn't depend on the column in which the
         // grid starts. The record must stay t3: Enter moves across, not down.
         const int before = view.TaskGrid()->currentIndex().column();
         TypeToFocus(enter);
         zb::test::ProcessPendingEvents();
         return "column +" + std::to_string(view.TaskGrid()->currentIndex().column() - before) +
                ", current t" + std::to_string(view.Model().CurrentRecord()->Nbr);
       },
       "column +1, current t3"},
      {"dialog, Cancel reached instead of the default OK", Qt::Key_Return,
       [&](Qt::Key enter) {
         return ChoosePriorityByKeys(form, [enter](TfrmChoosePriority& dialog) {
           // The button is matched by its exact text. If none matched, Enter would go to the
           // default OK and the case would read "OK 5".
           for (QPushButton* b : dialog.findChildren<QPushButton*>())
             if (b->text() == "Cancel") FocusByTab(b);
           TypeToFocus(enter);
         });
       },
       "Cancel 5"},
      {"dialog, no button: the list's Enter is the default OK's", Qt::Key_Return,
       [&](Qt::Key enter) {
         return ChoosePriorityByKeys(form, [enter](TfrmChoosePriority& dialog) {
           FocusByTab(dialog.PriorityList());
           // The move from 5 to 7 comes before Enter, so "OK 7" shows that the dialog was accepted
           // with the row just reached and not with the initial one.
           TypeToFocus(Qt::Key_Down);
           TypeToFocus(enter);
         });
       },
       "OK 7"},
      // The filter dialog's Enter is Ok wherever the focus is, its buttons included.
      {"filter dialog, Clear all focused: Ok", Qt::Key_Return,
       [&](Qt::Key enter) {
         zb::TFilterDialog dialog(form);
         dialog.SetRows({"Name"});
         // The value tells the two buttons apart: Ok has to return "SMI" untouched, although Clear
         // all has the focus.
         dialog.SetValue(0, "SMI");
         zb::test::OnNextModal([&](QWidget*) {
           FocusByTab(dialog.ClearButton()->Widget());
           TypeToFocus(enter);
         });
         const bool ok = dialog.exec() == QDialog::Accepted;
         return std::string(ok ? "Ok " : "Cancel ") + dialog.Value(0);
       },
       "Ok SMI"},
  };
  for (const Case& c : kCases) {
    // EXPECT and the trace let the remaining cases run after a failure and name the one that
    // failed.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(c.enter), c.expected);
  }
}

// The view opened as the main window opens it, by keys alone: the grid's own keys work at
// once, with nothing focused by hand first.
TEST_F(ClientKeys, TheQueueViewOpensWithTheTaskGridFocusedSoItsKeysWorkAtOnce) {
  const struct {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* expected;
  } kCases[] = {
      {"Down moves to the next task", Qt::Key_Down, Qt::NoModifier, "current t2"},
      {"Ctrl+R opens the grid's filter", Qt::Key_R, Qt::ControlModifier,
       "opened Filter records to view"},
      {"Ctrl+F opens the grid's locate", Qt::Key_F, Qt::ControlModifier, "opened Locate Value"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A new view for each case, so a move made by one key doesn't shift the starting record of the
    // next.
    TTQueueViewForm view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    zb::test::ProcessPendingEvents();
    // FocusByTab is left out on purpose: the view itself has to put the focus on the grid when it
    // opens.
    EXPECT_EQ(QApplication::focusWidget(), view.TaskGrid());
    auto seen = std::make_shared<std::string>("nothing");
    zb::test::OnNextModal(NoteAndClose(seen));
    TypeToFocus(c.key, c.modifiers);
    zb::test::ProcessPendingEvents();
    // Down opens no window, so the text is still "nothing" and the current record is reported
    // instead. A Ctrl+R that did nothing would show up as a record too.
    if (*seen == "nothing") *seen = "current t" + std::to_string(view.Model().CurrentRecord()->Nbr);
    EXPECT_EQ(*seen, c.expected);
  }
}

// The object name of the focused widget, the text of an unnamed button, or the filter
// dialog's value cell it is.
std::string FocusName(zb::TFilterDialog* dialog = nullptr) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return "(none)";
  // Without a dialog the loop ends at once. The value cells are checked first, so they are
  // reported by row and not by object name.
  for (int row = 0; dialog && row < dialog->RowCount(); ++row)
    if (focus == dialog->ValueEdit(row)) return "value " + std::to_string(row);
  auto* button = qobject_cast<QAbstractButton*>(focus);
  // The mnemonic mark is dropped, so "&OK" is reported as "OK". An unnamed widget that is no
  // button gives an empty text.
  if (focus->objectName().isEmpty() && button) return button->text().remove('&').toStdString();
  return focus->objectName().toStdString();
}

// Tab (or Shift+Tab) `steps` times from `start`; the focus after each.
std::vector<std::string> TabWalk(QWidget* start, Qt::Key key, int steps,
                                 zb::TFilterDialog* dialog = nullptr) {
  std::vector<std::string> seen;
  FocusByTab(start);
  for (int i = 0; i < steps; ++i) {
    // Qt reports Shift+Tab as Key_Backtab with Shift held, so both are sent.
    TypeToFocus(key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    // The start itself isn't recorded: two steps give two names.
    seen.push_back(FocusName(dialog));
  }
  return seen;
}

TEST_F(ClientKeys, TabAndShiftTabLeaveEveryGridAndReachEveryButtonOfTheDialogs) {
  // The first two cases share this view. The walks capture it by reference and run in the loop
  // below, while it still exists.
  TTQueueViewForm view;
  view.show();
  zb::test::ProcessPendingEvents();
  QTableView* tasks = view.TaskGrid();
  QTableWidget* summary = view.SummaryGrid();
  const struct {
    const char* what;
    std::function<std::vector<std::string>()> walk;
    std::vector<std::string> expected;
  } kCases[] = {
      {"queue view: Tab out of the task grid, through the summary",
       [&] { return TabWalk(tasks, Qt::Key_Tab, 2); },
       {"StGrid", "cbUseEmail"}},
      {"queue view: Shift+Tab out of the summary, then out of the task grid",
       [&] { return TabWalk(summary, Qt::Key_Backtab, 2); },
       {"dbgTasks", "Tabs"}},
      {"filter dialog: the values in row order, then every control and button",
       [&] {
         zb::TFilterDialog dialog;
         dialog.SetRows({"Name", "Amount"});
         // Shown without exec(), so the walk can run straight on without a modal handler.
         dialog.show();
         // Seven steps go once round the dialog: the other value, two check boxes, three buttons
         // and back to value 0, which proves that the ring closes.
         return TabWalk(dialog.ValueEdit(0), Qt::Key_Tab, 7, &dialog);
       },
       {"value 1", "cbNot", "cbExact", "BitBtn3", "BitBtn1", "BitBtn2", "value 0"}},
      {"filter dialog: Shift+Tab leaves the values backwards",
       [&] {
         zb::TFilterDialog dialog;
         dialog.SetRows({"Name", "Amount"});
         dialog.show();
         // Backwards from the first control after the grid: both values, then round to the last
         // button.
         return TabWalk(dialog.NotBox()->Widget(), Qt::Key_Backtab, 3, &dialog);
       },
       {"value 1", "value 0", "BitBtn2"}},
      {"filter dialog: a value reached by Tab below the grid's height comes into sight",
       [&] {
         zb::TFilterDialog dialog;
         // Twenty rows are meant to overflow the grid, so that row 15, reached by 15 Tabs from row
         // 0, has to be scrolled to.
         dialog.SetRows(std::vector<AnsiString>(20, "Field"));
         dialog.show();
         std::string last = TabWalk(dialog.ValueEdit(0), Qt::Key_Tab, 15, &dialog).back();
         QTableWidget* grid = dialog.Grid();
         // visualRect is in viewport coordinates, hence the comparison with the viewport's
         // rectangle. A cell cut off at the edge counts as out of sight, because the whole of it
         // must fit.
         const QRect cell = grid->visualRect(grid->model()->index(15, 1));
         return std::vector<std::string>{
             last, grid->viewport()->rect().contains(cell) ? "in sight" : "out of sight"};
       },
       {"value 15", "in sight"}},
      {"a result frame's grid: Tab on past it, Shift+Tab back before it",
       [&] {
         Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
         rows->DefaultAsOfDate = false;
         rows->FieldDefs().Add("NAME", zb::TFieldType::ftString, 20);
         rows->CreateDataSet();
         for (const char* name : {"A", "B"}) rows->AppendRecord({zb::Variant(AnsiString(name))});
         // Declared after the data set, so the page and the grid on it are destroyed before the
         // rows the grid was given.
         QWidget page;
         auto* layout = new QVBoxLayout(&page);
         // Qt's default tab order follows creation, not the layout, so the three widgets must be
         // made in this order: before, grid, after.
         auto* before = new QLineEdit(&page);
         before->setObjectName("before");
         const TFrameGridColumn kColumns[] = {{"NAME", 20, "Name"}};
         auto* grid = new TDataSetGrid(&page, "qxDBGrid1", *rows, kColumns);
         auto* after = new QPushButton("after", &page);
         after->setObjectName("after");
         for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(grid),
                            static_cast<QWidget*>(after)})
           layout->addWidget(w);
         page.show();
         std::vector<std::string> seen = TabWalk(grid, Qt::Key_Tab, 1);
         // TabWalk focuses the grid again first, so this step starts from the grid and not from
         // "after".
         seen.push_back(TabWalk(grid, Qt::Key_Backtab, 1).front());
         return seen;
       },
       {"after", "before"}},
      {"choose priority: the list, the check box and both buttons",
       [&] {
         TfrmChoosePriority dialog;
         // Fill sets the dialog up without the blocking ChoosePriority. Four steps then lead back
         // to the list.
         dialog.Fill({"5"}, "5", false);
         dialog.show();
         return TabWalk(dialog.PriorityList(), Qt::Key_Tab, 4);
       },
       {"EnableFiltering", "OK", "Cancel", "lbxPriority"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.walk(), c.expected);
  }
}

}  // namespace
}  // namespace qx::test
