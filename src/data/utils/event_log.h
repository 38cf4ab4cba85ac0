#pragma once
// The system's event log of the client: one entry per call, in syslog under the program's
// name, the text passed as data (never as a format). Any thread.

#include <functional>

#include "classlib/base/ansi_text.h"

namespace qx {

using zb::AnsiString;

void LogInfoEvent(const AnsiString& text);
void LogErrorEvent(const AnsiString& text);

// Where the entries go (error: true for LogErrorEvent); an empty writer restores syslog.
// For tests that check what was logged.
using EventLogWriter = std::function<void(bool error, const AnsiString& text)>;
void SetEventLogWriter(EventLogWriter writer);

}  // namespace qx
