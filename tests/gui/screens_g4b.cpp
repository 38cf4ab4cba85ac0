// Screenshots of the tax payment result frame on a real X server (Xvfb, started by
// xvfb-run in the test's command), written as PNG files into QX_SCREENSHOT_DIR: its first
// tab (a further text file, tabs on the right) and its Utils tab.

#include <gtest/gtest.h>

#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include "gui/frames/tax_payments/pay_taxes_result_frame.h"
#include "gui/views/task_viewer.h"
#include "support/gui/models/tax_payment_test_task.h"
#include "support/widgets/qt_test_app.h"
#include "support/widgets/window_screenshot.h"

namespace {

TEST(TaxPaymentScreens, ResultFrameFileTabAndUtils) {
  zb::test::TestApplication();
  qx::RegisterTaskFrameBases();
  qx::RegisterTaxPaymentFrames();
  zb::Ref<qx::test::TTaxPaymentTestTask> task = zb::Construct<qx::test::TTaxPaymentTestTask>();
  task->notes = "\rTESTER 1/2/2025 10:00:00 AM : Checks has been printed";
  task->SetResultText(1, "101 091000019 1234567890250102\r\n5200ACME PAYROLL\r\n");
  task->SetResultText(3, "EFTP HEADER\r\nEFTP DETAIL 001\r\n");
  task->SetResultText(
      7,
      "NY-45\r\nx\r\n3\r\nNY-45 return for ACME PAYROLL\r\nQuarter 4, 2024\r\nTotal 12,345.67\r\n");
  {
    QWidget window;
    window.setWindowTitle("Process Tax Payments");
    window.resize(900, 560);
    auto* layout = new QVBoxLayout(&window);
    zb::Ref<qx::TTaskViewer> viewer =
        zb::TZBPlainControl::Make<qx::TTaskViewer>(nullptr, "Viewer", &window);
    layout->addWidget(viewer->Widget());
    viewer->ShowTask(task, 0);
    auto* frame = dynamic_cast<qx::TPayTaxesReturnsResultFrame*>(viewer->ShownFrame());
    ASSERT_NE(frame, nullptr);
    zb::test::SaveWindowScreenshot(window, "tax_payment_results_file_tab");
    frame->PageControl()->Tabs()->setCurrentIndex(
        frame->TaxModel().TabIndex(qx::TTaxPaymentTabKind::tkUtils));
    zb::test::SaveWindowScreenshot(window, "tax_payment_results_utils");
    viewer->ShowTask(nullptr, 0);
  }
  qx::UnRegisterTaskFrameClasses({&qx::TPayTaxesReturnsResultFrame::StaticClass()});
}

}  // namespace
