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
#include "classlib/base/exception.h"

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
using StackInfoHook = AnsiString (*)(const std::exception* exceptObject, const void* exceptAddress);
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
// at a time; an exception of the class library gives the stack where it was raised),
// thread names kept by the platform, the handler of errors nobody handled (std::terminate)
// and the fatal-signal report. Start-up code, after the thread pool.
void InstallCrashReporterAdapter();

// The crash reporter's handlers of an error nobody handled; true when handled.
// - On a secondary thread: when a global event log exists, one event of type 4, class
//   "Internal", text "Unexpected error in thread \"<name, else ID>\"", details the stack
//   text (or the message, "\r", "Stack info is unavailable").
// - On the main thread: the extended message with the crash report and a time stamp goes
//   to the application's exception handler (with the message replaced by it) or, when
//   there is none or it raises, to the error-dialog hook.
bool HandleUnhandledException(std::exception_ptr error) noexcept;

// Shows an extended error message (the error dialog). The default writes the readable text
// as one line to stderr; a GUI installs its dialog. Null restores the default.
using ErrorDialogHook = void (*)(const AnsiString& extendedMessage);
void SetErrorDialogHook(ErrorDialogHook hook);
// The application's exception handler (null: none).
using ApplicationExceptionHandler = void (*)(Exception& error);
void SetApplicationExceptionHandler(ApplicationExceptionHandler handler);

// The thread's description in crash texts: its name, else its ID in decimal.
AnsiString ThreadDescription(uint32_t threadId);

}  // namespace zb
