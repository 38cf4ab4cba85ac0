#pragma once
// The one QApplication of a GUI test program, made on first use. Tests run on the
// offscreen platform unless the environment names another (ctest sets it per test; the
// screenshot program runs under xvfb-run on xcb).

#include <QtWidgets/QApplication>

namespace zb::test {

QApplication& TestApplication();

// Runs the application's pending events (posted events, deferred deletes) once.
void ProcessPendingEvents();

}  // namespace zb::test
