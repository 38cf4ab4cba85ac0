#pragma once
// Screenshots for the programs that run under xvfb-run: shows a window, captures it from
// the screen with its frame and saves <QX_SCREENSHOT_DIR>/<name>.png; any step that fails
// fails the calling test.

class QWidget;

namespace zb::test {

void SaveWindowScreenshot(QWidget& window, const char* name);

}  // namespace zb::test
