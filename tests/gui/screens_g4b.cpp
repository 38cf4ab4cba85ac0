// Screenshots of the tax payment result frame on a real X server (Xvfb, started by
// xvfb-run in the test's command), written as PNG files into QX_SCREENSHOT_DIR: its first
// tab (a further text file, tabs on the right) and its Utils tab.

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <cstdlib>
#include <filesystem>

#include "gui/frames/tax_payments/pay_taxes_result_frame.h"
#include "gui/views/task_viewer.h"
#include "support/gui/models/tax_payment_test_task.h"
#include "support/widgets/qt_test_app.h"

namespace {

// Shows the window, captures it with its frame and saves <name>.png.
void SaveTaxPaymentScreenshot(QWidget& window, const char* name) {
  const char* dir = std::getenv("QX_SCREENSHOT_DIR");
  ASSERT_NE(dir, nullptr) << "QX_SCREENSHOT_DIR is not set";
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "screenshots need an X server";
  std::filesystem::create_directories(dir);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(100);
  QScreen* screen = window.screen();
  ASSERT_NE(screen, nullptr);
  const QRect g = window.frameGeometry();
  QPixmap shot = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height());
  ASSERT_FALSE(shot.isNull());
  const std::filesystem::path file = std::filesystem::path(dir) / (std::string(name) + ".png");
  std::filesystem::remove(file);
  ASSERT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG"));
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

TEST(TaxPaymentScreens, ResultFrameFileTabAndUtils) {
  zb::test::TestApplication();
  qx::RegisterTaskFrameBases();
  qx::RegisterTaxPaymentFrames();
  zb::Ref<qx::test::TTaxPaymentTestTask> task = zb::Construct<qx::test::TTaxPaymentTestTask>();
  task->notes = "\rTESTER 1/2/2025 10:00:00 AM : Checks has been printed";
  task->SetResultText(1, "101 091000019 1234567890250102\r\n5200ACME PAYROLL\r\n");
  task->SetResultText(3, "EFTP HEADER\r\nEFTP DETAIL 001\r\n");
  task->SetResultText(
      7, "NY-45\r\nx\r\n3\r\nNY-45 return for ACME PAYROLL\r\nQuarter 4, 2024\r\nTotal 12,345.67\r\n");
  {
    QWidget window;
    window.setWindowTitle("Process Tax Payments");
    window.resize(900, 560);
    auto* layout = new QVBoxLayout(&window);
    zb::Ref<qx::TTaskViewer> viewer = zb::TZBPlainControl::Make<qx::TTaskViewer>(nullptr, "Viewer", &window);
    layout->addWidget(viewer->Widget());
    viewer->ShowTask(task, 0);
    auto* frame = dynamic_cast<qx::TPayTaxesReturnsResultFrame*>(viewer->ShownFrame());
    ASSERT_NE(frame, nullptr);
    SaveTaxPaymentScreenshot(window, "tax_payment_results_file_tab");
    frame->PageControl()->Tabs()->setCurrentIndex(frame->TaxModel().TabIndex(qx::TTaxPaymentTabKind::tkUtils));
    SaveTaxPaymentScreenshot(window, "tax_payment_results_utils");
    viewer->ShowTask(nullptr, 0);
  }
  qx::UnRegisterTaskFrameClasses({&qx::TPayTaxesReturnsResultFrame::StaticClass()});
}

}  // namespace
