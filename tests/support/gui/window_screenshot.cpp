/*
 * Shows a window on a real X display, copies its area from the screen and saves it as a PNG file.
 * Each ASSERT that fails ends only this function, so the calling test continues unless it checks
 * for the failure itself.
 */
#include "support/gui/window_screenshot.h"

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qx::test {

void SaveGuiScreenshot(QWidget& window, const char* name) {
  const char* dir = std::getenv("QX_SCREENSHOT_DIR");
  ASSERT_NE(dir, nullptr) << "QX_SCREENSHOT_DIR is not set";
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "screenshots need an X server";
  std::filesystem::create_directories(dir);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(100);  // the window manager's and the style's last paint
  QScreen* screen = window.screen();
  ASSERT_NE(screen, nullptr);
  // The frame geometry takes in the window manager's title bar and borders.
  QRect frame = window.frameGeometry();
  QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  ASSERT_FALSE(shot.isNull());
  std::filesystem::path file = std::filesystem::path(dir) / (std::string(name) + ".png");
  // An old picture is removed first, so the checks below can only pass on a file written by this
  // run.
  std::filesystem::remove(file);
  ASSERT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG"));
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

}  // namespace qx::test
