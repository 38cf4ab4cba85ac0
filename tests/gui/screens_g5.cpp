// Screenshots of the client's main window with the sample screen packages, the queue view
// in Split View, the priority dialog and a pop-up message, on a real X server (Xvfb, started
// by xvfb-run), written as PNG files into QX_SCREENSHOT_DIR.

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QMessageBox>

#include <cstdlib>
#include <filesystem>

#include "framework/core/mainboard.h"
#include "gui/app/qt_quintara_gui.h"
#include "gui/forms/choose_priority_form.h"
#include "gui/forms/main_package_form.h"
#include "gui/forms/queue_view_form.h"
#include "support/gui/models/sample_screen_package.h"
#include "support/tasks/task_queue_fixture.h"
#include "support/tasks/test_task_types.h"
#include "support/widgets/qt_test_app.h"
#include "tasks/task_model.h"

namespace qx::test {
namespace {

// Shows the window, captures it with its frame and saves <name>.png.
void SaveClientScreenshot(QWidget& window, const char* name) {
  const char* dir = std::getenv("QX_SCREENSHOT_DIR");
  ASSERT_NE(dir, nullptr) << "QX_SCREENSHOT_DIR is not set";
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "screenshots need an X server";
  std::filesystem::create_directories(dir);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(100);
  QScreen* screen = window.screen();
  ASSERT_NE(screen, nullptr);
  QRect frame = window.frameGeometry();
  QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  ASSERT_FALSE(shot.isNull());
  std::filesystem::path file = std::filesystem::path(dir) / (std::string(name) + ".png");
  std::filesystem::remove(file);
  ASSERT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG"));
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

class ClientScreens : public InProcessTaskQueueFixture {
 protected:
  void SetUp() override {
    zb::test::TestApplication();
    InProcessTaskQueueFixture::SetUp();
    RegisterTestTaskTypes();
    packages = RegisterSampleScreenPackages(*board->ModuleRegister());
    Ref<IqxTaskQueue> queue = MainboardTaskQueue();
    const char* captions[] = {"Payroll 2041", "Quarter end", "Check reprint", "W-2 run"};
    uint8_t states[] = {kTaskQueued, kTaskExecuting, kTaskFinished, kTaskFinished};
    const char* statuses[] = {"", "Printing checks", "Finished successfully",
                              "Finished with warnings"};
    for (int i = 0; i < 4; ++i) {
      Ref<IqxTask> task = queue->CreateTask(kTestTaskType, false);
      task->SetCaption(captions[i]);
      queue->AddTask(task);
      if (states[i]) fake.SetTaskState(task->GetID(), states[i], statuses[i]);
      if (states[i] == kTaskExecuting)
        fake.AddTaskRequest(task->GetID(), {"Checks 1-400", "Page 12 of 40", "", "", 2, 45000.25, 0});
    }
  }
  void TearDown() override {
    ReleaseQuintaraGUI();
    zb::test::ProcessPendingEvents();
    packages = {};
    InProcessTaskQueueFixture::TearDown();
  }
  SampleScreenPackages packages;
};

TEST_F(ClientScreens, MainWindowWithTheSamplePackages) {
  InstallQtQuintaraGUI();
  QuintaraGUIInstance()->CreateMainForm();
  TMainPackageForm* form = QtMainPackageForm();
  ASSERT_NE(form, nullptr);
  form->Model().tabAllowed = nullptr;
  form->Model().classRegistered = SampleScreenClass;
  form->LoadScreenPackages();
  form->resize(1000, 680);
  zb::test::ProcessPendingEvents();
  SaveClientScreenshot(*form, "main_window");
}

TEST_F(ClientScreens, QueueViewInSplitView) {
  TTQueueViewForm view;
  view.resize(1000, 640);
  view.show();
  zb::test::ProcessPendingEvents();
  view.Model().Next();
  view.Model().Next();
  view.TimerTimer();
  SaveClientScreenshot(view, "queue_view_split");
}

TEST_F(ClientScreens, PriorityDialog) {
  TfrmChoosePriority dialog;
  dialog.Fill({"1000", "500", "7"}, "500", true);
  SaveClientScreenshot(dialog, "choose_priority");
}

TEST_F(ClientScreens, PopupMessage) {
  QMessageBox box;
  box.setTextFormat(Qt::PlainText);
  box.setWindowTitle("Message from bob");
  box.setText("Payroll 2041 is ready for review. <b>Plain text</b>, not markup.");
  box.setStandardButtons(QMessageBox::Ok);
  SaveClientScreenshot(box, "popup_message");
}

}  // namespace
}  // namespace qx::test
