#pragma once
// Extended error messages and the two process-wide hooks of error reporting.
//
// An extended message packs a user message, an optional time stamp and hidden details
// into one string with tags, so that all three survive every path that passes only
// strings on (exception messages, log texts, transported errors):
//   message ["\r$TIMEB$" time "$TIMEE$"] ["\r$DETAILB$\r" details "\r$DETAILE$"]
//
// Hooks: the stack-info hook makes a stack text for an exception ("Stack info is not
// available" by default); the thread-naming hook names a thread (does nothing by
// default). Start-up code replaces them before other threads run; reading them is
// thread-safe.

#include <cstdint>
#include <exception>

#include "classlib/base/ansi_text.h"

namespace zb {

struct TExtendedErrorMessageRecord {
  AnsiString TimeStamp;
  AnsiString Details;
  AnsiString Message;
};

// Builds an extended message. A Message that is already extended keeps its own time
// stamp and gains Details behind the details it carries ("\r\r" between them).
AnsiString MakeExtendedErrorMessage(const AnsiString& message, const AnsiString& details,
                                    bool withTimeStamp);
// Splits an extended message. The carriage returns around the tags stay with the parts.
// A begin tag without its end tag raises EAssertionFailed "Assertion failure".
TExtendedErrorMessageRecord ParseExtendedErrorMessage(const AnsiString& text);
// Display text: "$TIMEB$" becomes "\rTimeStamp: ", "$TIMEE$" goes, the detail tags
// become "\r".
AnsiString MakeReadableErrorMessage(const AnsiString& text);
// The text with the program's version and the current stack as details, time-stamped.
AnsiString MakeFullErrorMessage(const AnsiString& text);

// Stack text of an exception object (may be null: the current stack) through the hook.
using StackInfoHook = AnsiString (*)(const std::exception* exceptObject,
                                     const void* exceptAddress);
AnsiString GetStackInfo(const std::exception* exceptObject = nullptr,
                        const void* exceptAddress = nullptr);
// Null restores the default.
void SetStackInfoHook(StackInfoHook hook);

using ThreadNameHook = void (*)(uint32_t threadId, const AnsiString& name);
// Names a thread through the hook; the pool names its threads with it.
void SetThreadName(uint32_t threadId, const AnsiString& name);
// Null restores the default, which does nothing.
void SetThreadNameHook(ThreadNameHook hook);

// Installs the crash-reporter adapter: stack texts from the platform's backtrace (made one
// at a time) and thread names kept by the platform. Start-up code, after the thread pool.
void InstallCrashReporterAdapter();

}  // namespace zb
