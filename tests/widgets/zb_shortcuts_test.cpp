// Speed-button shortcuts (owned by the form, live only while the button is on, visible and
// on the shown page), accelerators only with Alt, page changes, and status-bar panel clicks
// posted until the mouse event has returned.

#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "support/classlib/test_line_capture.h"
#include "support/widgets/qt_test_app.h"
#include "widgets/zb_controls.h"

namespace {

using zb::TZBControl;

struct ShortcutTestForm {
  ShortcutTestForm()
      : window((zb::test::TestApplication(), new QWidget)), owner(zb::Construct<zb::TComponent>()) {
    window->resize(400, 300);
  }
  void Show() {
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void CtrlS() { QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier); }
  std::unique_ptr<QWidget> window;
  zb::Ref<zb::TComponent> owner;
};

constexpr zb::TShortCut kShortcutTestCtrlS = 0x4000 | 'S';

TEST(ZbShortcuts, ShortcutFollowsEnabledVisibleAndTheShownPage) {
  ShortcutTestForm form;
  auto pages =
      TZBControl::Make<zb::TZBPageControl>(form.owner.get(), "PageControl1", form.window.get());
  QWidget* first = pages->AddPage("General");
  QWidget* second = pages->AddPage("Taxes");
  (void)first;
  auto save = TZBControl::Make<zb::TZBSpeedButton>(form.owner.get(), "SaveButton", second);
  int clicks = 0;
  save->SetOnClick([&] { ++clicks; });
  save->SetShortCut(kShortcutTestCtrlS);
  EXPECT_EQ(save->ShortCutAction()->parent(), form.window.get());  // the form owns the action
  zb::test::ScopedTestLineCapture capture;
  pages->SetActivePage(0);  // the page shown is set again: its buttons follow and it reports
  form.Show();
  form.CtrlS();
  EXPECT_EQ(clicks, 0);  // on the hidden page
  EXPECT_FALSE(save->GetTestPropertyValue("Visible").AsBool() && save->Widget()->isEnabled());
  pages->SetActivePage(1);
  form.CtrlS();
  EXPECT_EQ(clicks, 1);
  save->SetVisible(false);
  form.CtrlS();
  EXPECT_EQ(clicks, 1);
  save->SetVisible(true);
  save->SetEnabled(false);
  form.CtrlS();
  EXPECT_EQ(clicks, 1);
  save->SetEnabled(true);
  pages->ExecuteTestAction("anything", std::vector<zb::Variant>{zb::Variant(0)});
  EXPECT_EQ(pages->ActivePage(), 0);
  EXPECT_EQ(capture.lines,
            (std::vector<std::string>{"PageControl1.Click[0];", "PageControl1.Click[1];",
                                      "SaveButton.Click;", "PageControl1.Click[0];"}));
  // A button freed before its form: the form's action stays and reaches nothing.
  pages->SetActivePage(1);
  QPointer<QAction> action = save->ShortCutAction();
  form.owner->RemoveComponent(*save);
  save = nullptr;
  ASSERT_TRUE(action);
  capture.lines.clear();
  form.CtrlS();
  action->trigger();
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(capture.lines.empty());
}

TEST(ZbShortcuts, AcceleratorOnlyWithAlt) {
  ShortcutTestForm form;
  auto button = TZBControl::Make<zb::TZBSpeedButton>(form.owner.get(), "Print", form.window.get());
  button->SetCaption("&Print");
  int clicks = 0;
  button->SetOnClick([&] { ++clicks; });
  form.Show();
  // Qt registers the underlined letter as Alt+P only; the letter alone is typed, not taken.
  EXPECT_EQ(QKeySequence::mnemonic(button->ToolButton()->text()),
            QKeySequence(Qt::ALT | Qt::Key_P));
  QTest::keyClick(form.window.get(), Qt::Key_P);
  QTest::keyClick(button->Widget(), Qt::Key_P);
  EXPECT_EQ(clicks, 0);
}

TEST(ZbShortcuts, PanelClicksArePostedAndReported) {
  ShortcutTestForm form;
  auto bar = TZBControl::Make<zb::TZBStatusBar>(form.owner.get(), "StatusBar1", form.window.get());
  bar->AddPanel("Ready", 80);
  bar->AddPanel("Company 12", 120);
  std::vector<std::string> calls;
  bar->SetOnPanelClick(
      [&](zb::TZBStatusBar&, int32_t p) { calls.push_back("click " + std::to_string(p)); });
  bar->SetOnPanelDblClick(
      [&](zb::TZBStatusBar&, int32_t p) { calls.push_back("dbl " + std::to_string(p)); });
  zb::test::ScopedTestLineCapture capture;
  QWidget* panel = bar->Panel(1);
  ASSERT_NE(panel, nullptr);
  QPointF at(5, 5);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, panel->mapToGlobal(at), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(panel, &dbl);
  EXPECT_TRUE(calls.empty());  // not while the mouse event is handled
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(calls, std::vector<std::string>{"dbl 1"});
  bar->ExecuteTestAction("click", std::vector<zb::Variant>{zb::Variant(0)});
  bar->ExecuteTestAction("Hover", std::vector<zb::Variant>{zb::Variant(0)});
  EXPECT_EQ(calls, (std::vector<std::string>{"dbl 1", "click 0"}));
  EXPECT_EQ(capture.lines,
            (std::vector<std::string>{"StatusBar1.DblClick[1];", "StatusBar1.Click[0];"}));
  EXPECT_TRUE(bar->GetTestPropertyValue("Anything").IsNull());
  EXPECT_TRUE(bar->GetTestProperties().empty());
  // A click posted for a bar freed before it arrives reaches nothing.
  QMouseEvent press(QEvent::MouseButtonPress, at, panel->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(panel, &press);
  form.owner->RemoveComponent(*bar);
  bar = nullptr;
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(calls.size(), 2u);
}

}  // namespace
