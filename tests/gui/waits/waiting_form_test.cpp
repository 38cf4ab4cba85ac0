// The waits on Qt offscreen: the hourglass as the override cursor, and the "Current status"
// window made, filled and freed by the advanced wait.

#include "gui/waits/waiting_form.h"

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

#include "support/gui/models/gui_fakes.h"
#include "support/widgets/qt_test_app.h"

namespace qx {
namespace {

TEST(WaitingFormTest, TheAdvancedWaitShowsAndFreesTheStatusWindowAndTheCursor) {
  zb::test::TestApplication();
  test::FakeWaitClock clock;
  TQtWaitScreen screen;
  std::unique_ptr<TAdvancedWait> wait = MakeAdvancedWait(screen, clock.Clock());
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);

  wait->StartWait("Posting", 0);
  auto* form = dynamic_cast<TWaitingObjectForm*>(wait->Window());
  ASSERT_NE(form, nullptr);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EXPECT_EQ(form->windowTitle().toStdString(), "Current status");
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->width(), 384);
  EXPECT_FALSE(form->ProgressBar()->isVisible());
  EXPECT_EQ(form->TimerLabel()->text().toStdString(), "");
  EXPECT_TRUE(form->AnimatedPicture()->Running());

  // Many levels: the window grows so the timer line stays 8 pixels below the texts.
  for (int i = 0; i < 6; ++i) wait->StartWait("Level " + std::to_string(i), 10);
  wait->UpdateWait("Level 5", 4, -1);
  EXPECT_EQ(form->TextLabel()->text().count('\n'), 6);
  EXPECT_EQ(form->TimerLabel()->y(), form->TextLabel()->geometry().bottom() + 1 + 8);
  EXPECT_GT(form->height(), 154);
  EXPECT_TRUE(form->ProgressBar()->isVisible());
  EXPECT_EQ(form->ProgressBar()->maximum(), 10);
  EXPECT_EQ(form->ProgressBar()->value(), 4);

  wait->Suspend();  // a modal dialog: no window, no hourglass
  EXPECT_EQ(wait->Window(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  wait->Resume();
  EXPECT_NE(wait->Window(), nullptr);
  EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);

  wait->EndAll();
  EXPECT_EQ(wait->Window(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace qx
