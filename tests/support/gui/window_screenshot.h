#pragma once
// The GUI screenshot programs' name for the shared screenshot helper of
// support/widgets/window_screenshot.h (one implementation for both programs).

#include "support/widgets/window_screenshot.h"

namespace qx::test {

inline void SaveGuiScreenshot(QWidget& window, const char* name) {
  zb::test::SaveWindowScreenshot(window, name);
}

}  // namespace qx::test
