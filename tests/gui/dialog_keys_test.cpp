// Enter in the client's dialogs, typed as the keyboard sends it (to the focused widget): the
// push button Tab or Shift+Tab reached is the one Enter presses, in the exit confirmations,
// in a Yes/No question and in a dialog whose button is not the default's kind; the default
// button answers Enter while it has the focus itself, or while the focus is on no button.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_window_fixture.h"
#include "data/utils/client_ui_utils.h"
#include "data/utils/message_dialog.h"
#include "tasks/task_model.h"
#include "widgets/show_message.h"

namespace qx::test {
namespace {

using zb::MsgButtons;
using zb::TMsgDlgBtn;

// What one dialog showed and the result it closed with (-1: still open).
struct EnterAnswer {
  std::string text;
  int result = -1;
};

QString FocusedButtonText(QWidget* dialog) {
  auto* button = qobject_cast<QPushButton*>(dialog->focusWidget());
  return button ? button->text().remove('&') : QString("(no button)");
}

// Moves the focus with `move` (Tab, or Backtab for Shift+Tab) until the button of that text
// has it, then presses `enter`; the dialog's text and result go to `log`.
void EnterOnButton(QWidget* modal, const QString& button, Qt::Key move,
                   std::vector<EnterAnswer>& log, Qt::Key enter = Qt::Key_Return) {
  auto* dialog = dynamic_cast<zb::TShowMessage*>(modal);
  ASSERT_NE(dialog, nullptr);
  log.push_back({dialog->TextArea()->toPlainText().toStdString(), -1});
  const size_t at = log.size() - 1;
  QObject::connect(dialog, &QDialog::finished, dialog, [&log, at](int r) { log[at].result = r; });
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  for (int i = 0; i < 4 && FocusedButtonText(dialog) != button; ++i)
    QTest::keyClick(dialog->focusWidget(), move);
  ASSERT_EQ(FocusedButtonText(dialog).toStdString(), button.toStdString());
  QTest::keyClick(dialog->focusWidget(), enter,
                  enter == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
}

class DialogKeys : public ClientWindowFixture {
 protected:
  void SetUp() override {
    ClientWindowFixture::SetUp();
    zb::InstallQtDialogs(true);
  }
  void TearDown() override {
    zb::InstallQtDialogs(false);
    ClientWindowFixture::TearDown();
  }
};

// A report run of the user still queued: Exit asks twice, Cancel the default both times.
TEST_F(DialogKeys, EnterInTheExitConfirmationsPressesTheFocusedButton) {
  AddTask("plain", kTaskQueued, "");
  const FakeTaskRecord owner = fake.Tasks()[0];
  Ref<IqxTask> report = MainboardTaskQueue()->CreateTask(kTestTaskType, false);
  fake.Store(*zb::As<zb::IzbInterfacedObject>(report), [&owner](FakeTaskRecord& r) {
    r.typeID = "Task Run Report";
    r.caption = "report";
    r.user = owner.user;
    r.domain = owner.domain;
  });
  InstallGui()->CreateMainForm();
  TMainPackageForm* form = QtMainPackageForm();
  ASSERT_NE(form, nullptr);
  zb::test::ProcessPendingEvents();
  const std::string kWarning =
      "You have tasks in a queue which may be required to print through your workstation. If "
      "you close Quintara, you will have to reprint them manually. Do you still want to exit?";
  const std::string kConfirmation = "Are you sure you want to exit and lose your print jobs?";
  struct Step {
    const char* button;
    Qt::Key move;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;  // one per dialog shown
    std::vector<int> results;
    bool closes;
  } cases[] = {
      {"Cancel, the warning's default", {{"Cancel", Qt::Key_Tab}}, {zb::mrCancel}, false},
      {"OK, then Cancel reached by Tab from OK",
       {{"OK", Qt::Key_Backtab}, {"Cancel", Qt::Key_Tab}},
       {zb::mrOk, zb::mrCancel},
       false},
      {"OK by Shift+Tab, then OK by Tab",
       {{"OK", Qt::Key_Backtab}, {"OK", Qt::Key_Tab}},
       {zb::mrOk, zb::mrOk},
       true},
  };
  auto* exitButton = form->findChild<QPushButton*>("btnExit");
  ASSERT_NE(exitButton, nullptr);
  // A dialog awaited in vain (a wrong answer before it) is not answered in a later case.
  auto round = std::make_shared<int>(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int thisRound = ++*round;
    std::vector<EnterAnswer> log;
    // Each dialog, once answered, waits for the next one.
    std::function<void(size_t)> arm = [&](size_t i) {
      if (i >= c.steps.size()) return;
      zb::test::OnNextModal([&, i, round, thisRound](QWidget* modal) {
        if (*round != thisRound) return;
        EnterOnButton(modal, c.steps[i].button, c.steps[i].move, log);
        arm(i + 1);
      });
    };
    arm(0);
    QTest::mouseClick(exitButton, Qt::LeftButton);
    zb::test::ProcessPendingEvents();
    std::vector<std::string> texts;
    std::vector<int> results;
    for (const EnterAnswer& a : log) {
      texts.push_back(a.text);
      results.push_back(a.result);
    }
    std::vector<std::string> asked = {kWarning, kConfirmation};
    asked.resize(c.steps.size());
    EXPECT_EQ(texts, asked);
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(form->isVisible(), !c.closes);
  }
  ++*round;
}

// A question of the client's with Yes and No; each button is reached from either default.
TEST_F(DialogKeys, EnterInAYesNoQuestionPressesTheFocusedButton) {
  InstallGui();
  const struct {
    TMsgDlgBtn defaultButton;
    const char* press;
    Qt::Key move;
    int32_t result;
  } cases[] = {{TMsgDlgBtn::mbNo, "Yes", Qt::Key_Backtab, zb::mrYes},
               {TMsgDlgBtn::mbNo, "No", Qt::Key_Tab, zb::mrNo},
               {TMsgDlgBtn::mbYes, "No", Qt::Key_Tab, zb::mrNo},
               {TMsgDlgBtn::mbYes, "Yes", Qt::Key_Backtab, zb::mrYes}};
  // The keypad's Enter as well as Return.
  for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.press) +
                   (c.defaultButton == TMsgDlgBtn::mbNo ? " (default No)" : " (default Yes)") +
                   (enter == Qt::Key_Enter ? " by the keypad's Enter" : ""));
      std::vector<EnterAnswer> log;
      zb::test::OnNextModal(
          [&](QWidget* modal) { EnterOnButton(modal, c.press, c.move, log, enter); });
      const int32_t result =
          QxMessageDlg("Do you want delete selected task?", zb::TMsgDlgType::mtConfirmation,
                       MsgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}), c.defaultButton);
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(result, c.result);
    }
}

// The input box: Enter in its text field, where no button has the focus, is the default OK's;
// on a button reached by Tab it is that button's.
TEST_F(DialogKeys, EnterInTheInputBoxIsTheDefaultsUnlessAButtonHasTheFocus) {
  InstallGui();
  const struct {
    const char* focus;  // "" for the text field
    Qt::Key move;
    bool confirmed;
    const char* value;
  } cases[] = {{"", Qt::Key_Tab, true, "typed"},
               {"Cancel", Qt::Key_Tab, false, "before"},
               {"OK", Qt::Key_Tab, true, "typed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.focus ? c.focus : "the text field");
    std::string focused;
    zb::test::OnNextModal([&](QWidget* modal) {
      auto* dialog = dynamic_cast<zb::TShowMessage*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
      ASSERT_EQ(dialog->focusWidget(), dialog->InputLine());
      dialog->InputLine()->setText("typed");
      for (int i = 0; i < 4 && *c.focus && FocusedButtonText(dialog) != c.focus; ++i)
        QTest::keyClick(dialog->focusWidget(), c.move);
      focused = *c.focus ? FocusedButtonText(dialog).toStdString() : "";
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    });
    AnsiString value = "before";
    const bool confirmed = QxInputQuery("Caption", "Name:", value);
    EXPECT_EQ(focused, c.focus);
    EXPECT_EQ(confirmed, c.confirmed);
    EXPECT_EQ(value, c.value);
  }
}

// The tip of the day: "Next Tip" is no default button, yet Enter on it shows the next tip and
// keeps the dialog open; Enter on "Close" closes it.
TEST_F(DialogKeys, EnterOnTheTipOfTheDaysNextTipShowsTheNextTip) {
  InstallGui();
  MainboardAppSettings()->SetInteger("LastTipNbr", 0);
  TTipOfTheDay tips(TTipSources{MainboardAppSettings(), [] { return AnsiString("one\rtwo"); }, 0});
  std::vector<std::string> seen;
  bool stayedOpen = false;
  zb::test::OnNextModal([&](QWidget* modal) {
    ASSERT_EQ(modal, &tips);
    tips.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tips));
    seen.push_back(tips.TipLabel()->text().toStdString());
    auto* next = tips.findChild<QPushButton*>("btnNextTip");
    ASSERT_NE(next, nullptr);
    next->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tips.focusWidget(), Qt::Key_Return);
    stayedOpen = tips.isVisible();
    seen.push_back(tips.TipLabel()->text().toStdString());
    tips.findChild<QPushButton*>("btnClose")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tips.focusWidget(), Qt::Key_Return);
  });
  tips.exec();
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(tips.isVisible());
}

}  // namespace
}  // namespace qx::test
