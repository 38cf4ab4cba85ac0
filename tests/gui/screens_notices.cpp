// Screenshots of what the user is told when a program the client hands work to is missing:
// the Run Report result frame without a report-writer engine and the error box of
// "Send through Email" without the mail program.

#include <gtest/gtest.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "classlib/ui/send_mail.h"
#include "gui/frames/reports/report_task_frames.h"
#include "gui/frames/rw_host/rw_container_widgets.h"
#include "support/classlib/fake_xdg_email.h"
#include "support/gui/models/payroll_result_fakes.h"
#include "support/widgets/qt_test_app.h"
#include "support/widgets/window_screenshot.h"
#include "widgets/show_message.h"

namespace qx::test {
namespace {

// The default engine is replaced before each test and emptied after it, so the state without
// programs does not reach other tests.
class NoticeScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    zb::test::TestApplication();
    RegisterReportTaskFrames();
    SetDefaultReportFrameEngine(ReportFrameEngineWithoutPrograms());
    owner = zb::TComponent::Create<zb::TComponent>(nullptr);
  }
  void TearDown() override { SetDefaultReportFrameEngine({}); }
  Ref<zb::TComponent> owner;
};

TEST_F(NoticeScreens, RunReportResultsWithoutAnEngine) {
  Ref<TRunReportTaskWithResults> task = zb::Construct<TRunReportTaskWithResults>();
  // The task does have a result, so the notice cannot be put down to an empty one.
  task->results = ReportResultsStreamOf({{"Payroll Register", TReportType::rtReport}});
  QWidget window;
  window.setWindowTitle("Report Preview");
  new QVBoxLayout(&window);
  window.resize(560, 320);
  Ref<TTaskResultFrame> frame =
      TTaskResultFrame::Create("TrfReportPreview", owner.get(), task, &window);
  zb::test::SaveWindowScreenshot(window, "run_report_no_engine");
  // The cast is to a reference, so a frame of another type throws instead of giving null. The
  // label is found by its object name; if there is none, the check below ends the test.
  auto* notice =
      dynamic_cast<TrfReportPreview&>(*frame).PreviewContainer()->findChild<QLabel*>("lNoPreview");
  ASSERT_NE(notice, nullptr);
  // Checked after the picture and before Free: isVisible is true only while the window around the
  // label is shown too.
  EXPECT_TRUE(notice->isVisible());
  // Freed before the window, a local variable, is destroyed.
  frame->Free();
}

TEST_F(NoticeScreens, EmailErrorWithoutTheMailProgram) {
  // Declared outside the block, so the message outlives both the exception and the guard.
  AnsiString text;
  {
    // Holds only for this block, so the mail program is missing for the send alone and not for the
    // box shown below.
    zb::test::ScopedNoMailProgram noMail;
    try {
      zb::SendMailByMAPI({}, {}, {}, {}, "Payrolls of ACME", "One", true);
    } catch (const zb::Exception& e) {
      // If nothing is thrown, text stays empty and it is left to the comparison below to notice.
      text = e.Message();
    }
  }
  EXPECT_EQ(text, zb::test::kMailProgramNotInstalled);
  zb::TMessageDialogInput input;
  // The box gets the message that was really caught, not a copy written here, so the picture shows
  // what the failed send reports.
  input.text = text;
  input.kind = zb::TMsgDlgType::mtError;
  input.buttons = zb::MsgButtons({zb::TMsgDlgBtn::mbOK});
  input.defaultButton = int32_t(zb::TMsgDlgBtn::mbOK);
  input.title = "Quintara";
  zb::TShowMessage box(input);
  zb::test::SaveWindowScreenshot(box, "email_error_no_mail_program");
  // Compares the whole text, so a message cut short in the box would fail even if the picture
  // looked right.
  EXPECT_EQ(box.TextArea()->toPlainText().toStdString(), zb::test::kMailProgramNotInstalled);
}

}  // namespace
}  // namespace qx::test
