#pragma once
// Screenshots for the programs that run under xvfb-run: shows a window, captures it from
// the screen with its frame and saves <QX_SCREENSHOT_DIR>/<name>.png; any step that fails
// fails the calling test.

class QWidget;

namespace zb::test {

void SaveWindowScreenshot(QWidget& window, const char* name);

// Fails the calling test for every visible column title of a table or tree on the window
// that its section cuts: the title's width in the header's font, with the style's margins
// on both sides, against the section's size.
void ExpectNoElidedHeaders(QWidget& window);

}  // namespace zb::test
