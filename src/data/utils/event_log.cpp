/*
 * Delivers log texts to a replaceable writer or, when none is set, to syslog. Both public log
 * functions go through WriteEvent, which picks the destination anew for each entry.
 */
#include "data/utils/event_log.h"

#include <errno.h>
#include <syslog.h>

#include <mutex>

namespace qx {

namespace {

std::mutex& EventLogMutex() {
  static std::mutex m;
  return m;
}

EventLogWriter& EventLogHook() {
  static EventLogWriter writer;
  return writer;
}

void WriteToSyslog(bool error, const AnsiString& text) {
  // openlog keeps the ident pointer: the program's short name lives as long as the process.
  static const bool opened = [] {
    // The static's initialiser runs once, even when several threads log their first entry
    // together.
    openlog(program_invocation_short_name, LOG_PID, LOG_USER);
    return true;
  }();
  (void)opened;
  syslog(error ? LOG_ERR : LOG_INFO, "%s", text.c_str());
}

void WriteEvent(bool error, const AnsiString& text) {
  EventLogWriter writer;
  {
    std::lock_guard lock(EventLogMutex());
    // Only the copy is made under the lock, so a writer may log or replace itself without
    // deadlock.
    writer = EventLogHook();
  }
  if (writer)
    writer(error, text);
  else
    WriteToSyslog(error, text);
}

}  // namespace

void LogInfoEvent(const AnsiString& text) { WriteEvent(false, text); }
void LogErrorEvent(const AnsiString& text) { WriteEvent(true, text); }

void SetEventLogWriter(EventLogWriter writer) {
  std::lock_guard lock(EventLogMutex());
  EventLogHook() = std::move(writer);
}

}  // namespace qx
