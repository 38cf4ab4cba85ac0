#pragma once
// The one QApplication of a GUI test program, made on first use. Tests run on the
// offscreen platform unless the environment names another (ctest sets it per test; the
// screenshot program runs under xvfb-run on xcb).

#include <QtWidgets/QApplication>
#include <functional>

namespace zb::test {

QApplication& TestApplication();

// The modal-window watchdog: a modal window that stays open this long (its exec() waiting
// for an answer no test gives) fails the running test, naming the window, and is closed, so
// that the test goes on and the program ends. It watches from the application's event loops
// (exec() runs one), from the moment TestApplication() makes the application.
constexpr int kModalWindowBoundSeconds = 10;

// Runs the application's pending events (posted events, deferred deletes) once.
void ProcessPendingEvents();

// Acts on the next modal window once it is shown (from the event loop it runs), for tests
// of code that shows a window with exec(). The action runs once; when no modal window
// appears within a few thousand event-loop turns it is dropped and the test's own
// expectations fail instead of the test hanging.
void OnNextModal(std::function<void(QWidget* modal)> action);

}  // namespace zb::test
