#pragma once
// A window's screenshot for the screenshot programs (run on an X server by xvfb-run): the
// window is shown, captured from the screen with its frame and saved as <name>.png in
// QX_SCREENSHOT_DIR. Failures are GoogleTest failures of the calling test.

#include <QtWidgets/QWidget>

namespace zb::test {

void SaveWindowScreenshot(QWidget& window, const char* name);

}  // namespace zb::test
