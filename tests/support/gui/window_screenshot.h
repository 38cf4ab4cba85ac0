#pragma once
// Screenshots of GUI windows on a real X server (the screenshot programs run under
// xvfb-run): shows the window, captures it with its frame and saves <name>.png in
// QX_SCREENSHOT_DIR, failing the test when it cannot.

class QWidget;

namespace qx::test {

void SaveGuiScreenshot(QWidget& window, const char* name);

}  // namespace qx::test
