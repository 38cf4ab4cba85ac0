#include "classlib/runtime/reactive_thread.h"

#include "classlib/base/defer.h"

namespace zb {

void TReactiveThread::Start(const AnsiString& name) {
  if (running_.load()) return;
  task_.Stop();  // a loop that ended on its own leaves its task ID behind
  // Active from here on: a started task always runs, and the loop clears the flag when it
  // ends.
  running_.store(true);
  zb::Defer notStarted([this] { running_.store(false); });
  if (task_.Start([this] { Loop(); }, name) == 0) running_.store(false);
  notStarted.Cancel();
}

void TReactiveThread::Loop() {
  zb::Defer ended([this] { running_.store(false); });
  try {
    OnStart();
    TEvent* events[2] = {detail::CurrentTaskStopEvent(), &wake_};
    for (;;) {
      TEvent::WaitForAny(events, 2, -1);
      if (CurrentTaskIsStopping()) break;
      WorkStep();
    }
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    try {
      OnStop();
    } catch (...) {
    }
    std::rethrow_exception(error);
  }
  OnStop();
}

}  // namespace zb
