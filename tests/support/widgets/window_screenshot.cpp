/*
 * Checks a shown window's column titles for cuts and captures a window to a PNG file. Both
 * functions report through gtest macros and return nothing: a failed ASSERT in the capture leaves
 * that function alone, so its caller runs on with the test already marked as failed.
 */
#include "support/widgets/window_screenshot.h"

#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zb::test {

void ExpectNoElidedHeaders(QWidget& window) {
  for (QHeaderView* header : window.findChildren<QHeaderView*>()) {
    if (header->orientation() != Qt::Horizontal || !header->isVisible() || !header->model())
      continue;
    const QFontMetrics metrics = header->fontMetrics();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int section = 0; section < header->count(); ++section) {
      if (header->isSectionHidden(section) || header->sectionSize(section) == 0) continue;
      const QString title = header->model()->headerData(section, Qt::Horizontal).toString();
      // A title 40 pixels wide with a margin of 4 needs 48: a section of 48 passes, one of 47
      // fails.
      const int needed = metrics.horizontalAdvance(title) + 2 * margin;
      EXPECT_LE(needed, header->sectionSize(section))
          << header->parentWidget()->objectName().toStdString() << ": \"" << title.toStdString()
          << "\" is cut";
    }
  }
}

void SaveWindowScreenshot(QWidget& window, const char* name) {
  const char* dir = std::getenv("QX_SCREENSHOT_DIR");
  ASSERT_NE(dir, nullptr) << "QX_SCREENSHOT_DIR is not set";
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "screenshots need an X server";
  std::filesystem::create_directories(dir);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(100);  // the window manager's and the style's last paint
  QScreen* screen = window.screen();
  ASSERT_NE(screen, nullptr);
  // Window 0 means the screen itself, so the picture holds the frame around the window, and also
  // whatever covers it at that moment.
  QPixmap shot =
      screen->grabWindow(0, window.frameGeometry().x(), window.frameGeometry().y(),
                         window.frameGeometry().width(), window.frameGeometry().height());
  ASSERT_FALSE(shot.isNull());
  std::filesystem::path file = std::filesystem::path(dir) / (std::string(name) + ".png");
  // A picture left by an earlier run goes first, so that the checks on existence and size below
  // can pass only on the one saved now.
  std::filesystem::remove(file);
  ASSERT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG"));
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

}  // namespace zb::test
