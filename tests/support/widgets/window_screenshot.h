#pragma once
// Screenshots of windows on a real X server (Xvfb under xvfb-run): the window shown,
// captured from the screen with its frame and saved as <name>.png in QX_SCREENSHOT_DIR.
// A window that cannot be shown or captured, or a file that is missing afterwards, fails
// the calling test.

class QWidget;

namespace zb::test {

void SaveWindowScreenshot(QWidget& window, const char* name);

}  // namespace zb::test
