// Screenshots of the client's main window with the sample screen packages, the queue view
// in Split View, the priority dialog and a pop-up message, on a real X server (Xvfb, started
// by xvfb-run), written as PNG files into QX_SCREENSHOT_DIR.

#include <gtest/gtest.h>

#include <QtWidgets/QMessageBox>

#include "client_window_fixture.h"
#include "framework/core/mainboard.h"
#include "gui/app/qt_quintara_gui.h"
#include "gui/forms/choose_priority_form.h"
#include "gui/forms/main_package_form.h"
#include "gui/forms/queue_view_form.h"
#include "support/gui/models/sample_screen_package.h"
#include "support/tasks/task_queue_fixture.h"
#include "support/tasks/test_task_types.h"
#include "support/widgets/qt_test_app.h"
#include "support/widgets/window_screenshot.h"
#include "tasks/task_model.h"

namespace qx::test {
namespace {

// Every test starts with the same four tasks, added before any window is opened: one queued, one
// executing and two finished with different messages.
class ClientScreens : public ClientWindowFixture {
 protected:
  void SetUp() override {
    ClientWindowFixture::SetUp();
    AddTask("Payroll 2041", kTaskQueued, "");
    AnsiString running = AddTask("Quarter end", kTaskExecuting, "Printing checks");
    // Attached through the id that AddTask returned. The time 45000.25 is a day number with a
    // fraction: a quarter of a day, so 6:00 in the morning.
    fake.AddTaskRequest(running, {"Checks 1-400", "Page 12 of 40", "", "", 2, 45000.25, 0});
    AddTask("Check reprint", kTaskFinished, "Finished successfully");
    AddTask("W-2 run", kTaskFinished, "Finished with warnings");
  }
};

TEST_F(ClientScreens, MainWindowWithTheSamplePackages) {
  InstallQtQuintaraGUI();
  QuintaraGUIInstance()->CreateMainForm();
  TMainPackageForm* form = QtMainPackageForm();
  // Stops the test here, since the lines below use the pointer.
  ASSERT_NE(form, nullptr);
  // Both hooks are set before LoadScreenPackages, so that loading already works with the sample
  // classes.
  form->Model().tabAllowed = nullptr;
  form->Model().classRegistered = SampleScreenClass;
  form->LoadScreenPackages();
  form->resize(1000, 680);
  zb::test::ProcessPendingEvents();
  zb::test::SaveWindowScreenshot(*form, "main_window");
}

TEST_F(ClientScreens, QueueViewInSplitView) {
  TTQueueViewForm view;
  view.resize(1000, 640);
  view.show();
  zb::test::ProcessPendingEvents();
  // The list runs from the highest task number down, so two steps lead from "W-2 run" (4) past
  // "Check reprint" (3) to "Quarter end" (2), the task that has a request to show.
  view.Model().Next();
  view.Model().Next();
  // Called directly, so the view catches up with the new current task without waiting for its
  // timer.
  view.TimerTimer();
  zb::test::SaveWindowScreenshot(view, "queue_view_split");
  zb::test::ExpectNoElidedHeaders(view);
}

TEST_F(ClientScreens, PriorityDialog) {
  TfrmChoosePriority dialog;
  // The current value, 500, is one of the three listed.
  dialog.Fill({"1000", "500", "7"}, "500", true);
  zb::test::SaveWindowScreenshot(dialog, "choose_priority");
}

TEST_F(ClientScreens, PopupMessage) {
  QMessageBox box;
  // With Qt's default, automatic detection, the <b> tags in the text would be taken as markup and
  // vanish from the picture.
  box.setTextFormat(Qt::PlainText);
  box.setWindowTitle("Message from bob");
  box.setText("Payroll 2041 is ready for review. <b>Plain text</b>, not markup.");
  box.setStandardButtons(QMessageBox::Ok);
  zb::test::SaveWindowScreenshot(box, "popup_message");
}

}  // namespace
}  // namespace qx::test
