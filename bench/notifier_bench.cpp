// The event notifier sees every event the program log adds. An event that no rule watches
// (type, class and text prefix checked against the default rule) against plain C++ making
// the same three checks on a struct under a mutex.

#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

#include "classlib/base/ansi_text.h"
#include "classlib/runtime/startup.h"
#include "classlib/util/text_utils.h"
#include "framework/notifier/event_notifier.h"

namespace notifier_bench {

using zb::Ref;

Ref<zb::ILogEvent> UnwatchedEvent() {
  // The watched type and class, but not the watched text: every check runs.
  return zb::TLogEvent::Create(3, "Communication", "Timeout while reading from RP", "");
}

void BM_NotifierUnwatchedEvent(benchmark::State& state) {
  zb::InitClassLibrary();
  Ref<qx::TQxEventNotifier> notifier = qx::TQxEventNotifier::Create(qx::TqxNotifierEnvironment{});
  notifier->SetActive(true);
  Ref<zb::ILogEvent> event = UnwatchedEvent();
  for (auto _ : state) notifier->OnNewEvent(event);
}
BENCHMARK(BM_NotifierUnwatchedEvent);

struct RawRule {
  int severity = 3;
  std::string eventClass = "Communication";
  std::string pattern = "Cannot connect to RP";
};

void BM_RawUnwatchedEvent(benchmark::State& state) {
  std::mutex mutex;
  RawRule rule;
  Ref<zb::ILogEvent> event = UnwatchedEvent();
  for (auto _ : state) {
    std::lock_guard<std::mutex> guard(mutex);
    bool watched =
        rule.severity <= event->GetEventType() && rule.eventClass == event->GetEventClass() &&
        zb::StrStartsWith(event->GetText(), rule.pattern, zb::CaseSensitivity::Insensitive);
    benchmark::DoNotOptimize(watched);
  }
}
BENCHMARK(BM_RawUnwatchedEvent);

}  // namespace notifier_bench
