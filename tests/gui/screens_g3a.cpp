// Screenshots of the "Current status" window and of a result frame with every page.

#include <gtest/gtest.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "gui/frames/task_frames.h"
#include "gui/waits/waiting_form.h"
#include "support/gui/models/gui_fakes.h"
#include "support/widgets/qt_test_app.h"
#include "support/widgets/window_screenshot.h"

namespace qx {
namespace {

// Builds two windows from fixed data, checks a few texts and flags, and saves a picture of each.
// The wait window is reached through its wait object, and a fake clock supplies the time, so the
// elapsed label reads the same on every run. The result frame takes its content from a fake task
// that is filled before the frame is created.
TEST(Screenshot, CurrentStatus) {
  zb::test::TestApplication();
  test::FakeWaitClock clock;
  TQtWaitScreen screen;
  std::unique_ptr<TAdvancedWait> wait = MakeAdvancedWait(screen, clock.Clock());
  wait->StartWait("Processing payrolls of ACME Manufacturing", 0);
  wait->StartWait("Calculating check 17 of 240", 240);
  // 75 seconds is one minute and 15 seconds, hence the 0:01:15 expected in the label.
  clock.AddSeconds(75);
  wait->UpdateWait("Calculating check 112 of 240", 112, -1);
  auto* form = dynamic_cast<TWaitingObjectForm*>(wait->Window());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle().toStdString(), "Current status");
  EXPECT_EQ(form->TimerLabel()->text().toStdString(), "Elapsed time: 0:01:15");
  zb::test::SaveWindowScreenshot(*form, "current_status");
  // Two waits were started, one inside the other, and this ends both.
  wait->EndAll();
}

TEST(Screenshot, ResultFrameWithEveryPage) {
  zb::test::TestApplication();
  RegisterTaskFrameBases();
  auto task = zb::Construct<test::TFakeGuiTask>();
  task->type = "Task Process Payrolls";
  task->caption = "Payrolls of ACME Manufacturing";
  task->exceptions = "Check 12 could not be posted|The employee has no bank account";
  // A carriage return leads each entry, so this text holds two warnings.
  task->warnings = "\rW-2 address missing for Ann Lee\rW-2 address missing for Bob Stone";
  task->notes = "\rann 3/9/2026 2:30:00 PM : Checks reviewed";
  task->log = "\r3/9/26 2:00:01 pm Started\r3/9/26 2:04:12 pm Finished";
  QWidget window;
  window.setWindowTitle("Task results");
  // The layout installs itself on the window, which then owns it, so no pointer is kept.
  new QVBoxLayout(&window);
  window.resize(640, 360);
  Ref<zb::TComponent> owner = zb::Construct<zb::TComponent>();
  Ref<TTaskResultFrame> frame =
      TTaskResultFrame::Create("TTaskResultFrame", owner.get(), task, &window);
  for (int i = 0; i < kTaskResultPageCount; ++i)
    EXPECT_TRUE(frame->PageVisible(TTaskResultPage(i)));
  zb::test::SaveWindowScreenshot(window, "task_result_frame");
}

}  // namespace
}  // namespace qx
