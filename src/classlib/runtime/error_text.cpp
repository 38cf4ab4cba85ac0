/*
 * Packs a message, a time stamp and details into one tagged string, takes it apart again, and
 * reports errors that nobody handled. A terminating process hands its current exception to
 * HandleUnhandledException, which sends main-thread errors to the application's handler or the
 * error dialog and those of other threads to the global log. Fatal signals are reported
 * separately, to stderr and the log. These reports get their stack text through a replaceable
 * hook, which yields only a placeholder text until InstallCrashReporterAdapter or other start-up
 * code sets a real one.
 */
#include "classlib/runtime/error_text.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "classlib/base/exception.h"
#include "classlib/runtime/log_file.h"
#include "classlib/runtime/zb_exceptions.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/date_utils.h"
#include "platform/fatal_signal.h"
#include "platform/stack_trace.h"
#include "platform/thread_name.h"

namespace zb {
namespace {

constexpr std::string_view kTimeB = "$TIMEB$";
constexpr std::string_view kTimeE = "$TIMEE$";
constexpr std::string_view kDetailB = "$DETAILB$";
constexpr std::string_view kDetailE = "$DETAILE$";

AnsiString DefaultStackInfo(const std::exception*, const void*) {
  return "Stack info is not available";
}
void DefaultThreadName(uint32_t, const AnsiString&) {}

// Neither hook is ever null, because the setters store the default in place of null; callers
// therefore invoke the loaded pointer without a check.
std::atomic<StackInfoHook> g_stackInfoHook{&DefaultStackInfo};
std::atomic<ThreadNameHook> g_threadNameHook{&DefaultThreadName};

// Builds the result anew, in linear time (g++ 12 at -O3 reports a false -Wstringop-overflow
// for std::string::replace here).
void ReplaceAll(AnsiString& s, std::string_view what, std::string_view with) {
  AnsiString out;
  size_t from = 0;
  // The search runs over the untouched input, so inserted text is never scanned again. The
  // searched text must not be empty, or the position would never advance.
  for (size_t p = s.find(what); p != AnsiString::npos; p = s.find(what, from)) {
    out.append(s, from, p - from).append(with);
    from = p + what.size();
  }
  out.append(s, from);
  s = std::move(out);
}

}  // namespace

AnsiString MakeExtendedErrorMessage(const AnsiString& message, const AnsiString& details,
                                    bool withTimeStamp) {
  // A plain message is read where it lies and the result is sized once, so a long text is
  // copied exactly once (into the result).
  TExtendedErrorMessageRecord rec;
  const AnsiString* text = &message;
  if (message.find(kDetailB) == AnsiString::npos) {
    rec.TimeStamp = DateTimeToStr(Now());
    rec.Details = details;
  } else {
    rec = ParseExtendedErrorMessage(message);
    text = &rec.Message;
    if (rec.Details.empty())
      rec.Details = details;
    else if (!details.empty())
      rec.Details += "\r\r" + details;
    // A message extended without a time part gets the current time when one is asked.
    if (rec.TimeStamp.empty()) rec.TimeStamp = DateTimeToStr(Now());
  }
  size_t size = text->size();
  if (withTimeStamp) size += 1 + kTimeB.size() + rec.TimeStamp.size() + kTimeE.size();
  // The 3 counts the carriage returns of the details part. For message "A", time "t" and details
  // "d" the size is 1 + (1 + 7 + 1 + 7) + (3 + 9 + 1 + 9) = 39, exactly what is appended below.
  if (!rec.Details.empty()) size += 3 + kDetailB.size() + rec.Details.size() + kDetailE.size();
  AnsiString result;
  result.reserve(size);
  result += *text;
  if (withTimeStamp) {
    result += '\r';
    result += kTimeB;
    result += rec.TimeStamp;
    result += kTimeE;
  }
  if (!rec.Details.empty()) {
    result += '\r';
    result += kDetailB;
    result += '\r';
    result += rec.Details;
    result += '\r';
    result += kDetailE;
  }
  return result;
}

TExtendedErrorMessageRecord ParseExtendedErrorMessage(const AnsiString& text) {
  TExtendedErrorMessageRecord rec;
  size_t timeB = text.find(kTimeB);
  bool hasDetails = text.find(kDetailB) != AnsiString::npos;
  if (timeB == AnsiString::npos && !hasDetails) {
    rec.Message = text;
    return rec;
  }
  rec.Message = text;
  if (timeB != AnsiString::npos) {
    size_t timeE = rec.Message.find(kTimeE, timeB + kTimeB.size());
    ZbAssert(timeE != AnsiString::npos);
    rec.TimeStamp = rec.Message.substr(timeB + kTimeB.size(), timeE - timeB - kTimeB.size());
    // Cutting out the time part moves everything behind it, so the details tag has to be searched
    // for again in the shortened message. For "A\r$TIMEB$t$TIMEE$\r$DETAILB$\rd\r$DETAILE$" this
    // leaves "A\r\r$DETAILB$\rd\r$DETAILE$", which then splits into message "A\r\r" and details
    // "\rd\r".
    rec.Message.erase(timeB, timeE + kTimeE.size() - timeB);
  }
  if (hasDetails) {
    size_t detailB = rec.Message.find(kDetailB);
    // The begin tag can be gone by now if it lay inside the time part that was cut out; that case
    // ends in the assertion too.
    size_t detailE = detailB == AnsiString::npos
                         ? AnsiString::npos
                         : rec.Message.find(kDetailE, detailB + kDetailB.size());
    ZbAssert(detailE != AnsiString::npos);
    rec.Details =
        rec.Message.substr(detailB + kDetailB.size(), detailE - detailB - kDetailB.size());
    // Drops everything from the begin tag on, including text that follows the end tag.
    rec.Message.resize(detailB);
  }
  return rec;
}

AnsiString MakeReadableErrorMessage(const AnsiString& text) {
  AnsiString s = text;
  ReplaceAll(s, kTimeB, "\rTimeStamp: ");
  ReplaceAll(s, kTimeE, "");
  ReplaceAll(s, kDetailB, "\r");
  ReplaceAll(s, kDetailE, "\r");
  return s;
}

AnsiString MakeFullErrorMessage(const AnsiString& text) {
  AnsiString details = "Software version: " + GetFileVersion(AppFileName()) + "\r\n" +
                       GetStackInfo(nullptr, nullptr);
  return MakeExtendedErrorMessage(text, details, true);
}

AnsiString GetStackInfo(const std::exception* exceptObject, const void* exceptAddress) {
  return g_stackInfoHook.load()(exceptObject, exceptAddress);
}

void SetStackInfoHook(StackInfoHook hook) {
  g_stackInfoHook.store(hook ? hook : &DefaultStackInfo);
}

void SetThreadName(uint32_t threadId, const AnsiString& name) {
  g_threadNameHook.load()(threadId, name);
}

void SetThreadNameHook(ThreadNameHook hook) {
  g_threadNameHook.store(hook ? hook : &DefaultThreadName);
}

namespace {
std::mutex g_stackLock;
// Unlike the stack and thread-name hooks, these two may be null, so each reader tests the loaded
// value before calling it.
std::atomic<ErrorDialogHook> g_errorDialogHook{nullptr};
std::atomic<ApplicationExceptionHandler> g_appHandler{nullptr};

AnsiString AdapterStackInfo(const std::exception* exceptObject, const void*) {
  try {
    std::lock_guard<std::mutex> guard(g_stackLock);
    AnsiString text;
    // Null both when there is no exception and when it is not a class library Exception. In the
    // second case the report still has the message, but names the class "std::exception" and shows
    // the current stack.
    auto* e = dynamic_cast<const Exception*>(exceptObject);
    if (exceptObject) {
      text = AnsiString("Exception class: ") + (e ? e->ClassName() : "std::exception") +
             "\r\nMessage: " + exceptObject->what() + "\r\n";
    }
    // The stack where the exception was raised, when it kept one; else the current one.
    if (e && e->RaiseFrameCount() > 0)
      return text + "Stack:\r\n" +
             platform::FormatFrames(const_cast<void* const*>(e->RaiseFrames()),
                                    e->RaiseFrameCount());
    return text + "Stack:\r\n" + platform::CaptureStackTrace(2);
  } catch (...) {
    return AnsiString(exceptObject ? exceptObject->what() : "") + "\rStack info is unavailable";
  }
}

void AdapterThreadName(uint32_t threadId, const AnsiString& name) {
  platform::SetNativeThreadName(threadId, name);
}

void WriteStderr(const AnsiString& text) {
  std::string utf8;
  // Turns each carriage return into a newline and drops a newline that directly follows one, so
  // "\r\n" gives one line break while "\r\r" still gives two.
  for (char c : AnsiToUtf8(text))
    if (c != '\n' || utf8.empty() || utf8.back() != '\n') utf8 += c == '\r' ? '\n' : c;
  utf8 += '\n';
  const char* p = utf8.data();
  size_t n = utf8.size();
  while (n > 0) {
    // A partial write continues with the remaining bytes; an error or a zero result gives up
    // silently.
    ssize_t w = ::write(STDERR_FILENO, p, n);
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

void ConsoleErrorDialog(const AnsiString& extendedMessage) {
  WriteStderr(MakeReadableErrorMessage(extendedMessage));
}

void ShowError(const AnsiString& text) {
  ErrorDialogHook hook = g_errorDialogHook.load();
  (hook ? hook : &ConsoleErrorDialog)(text);
}

// The stack text of a crash report, or the message and "Stack info is unavailable".
AnsiString CrashReport(const std::exception* e) {
  try {
    return GetStackInfo(e, nullptr);
  } catch (...) {
    return AnsiString(e ? e->what() : "") + "\rStack info is unavailable";
  }
}

void LogSecondaryThreadCrash(const std::exception* e) {
  Ref<ILogFile> log = GlobalLogFile();
  if (!log) return;
  log->AddEvent(
      4, "Internal",
      "Unexpected error in thread \"" + ThreadDescription(platform::CurrentThreadId()) + "\"",
      CrashReport(e));
}

void ShowMainThreadCrash(const std::exception* e) {
  AnsiString message = e ? e->what() : "Unknown exception";
  AnsiString text = message;
  // The "\r\r" keeps the details from being empty even if both parts are, so the detail tag is
  // always written and the call below recognises the text as already extended.
  if (auto* zbe = dynamic_cast<const EzbException*>(e))
    text = MakeExtendedErrorMessage(zbe->MessageText(), zbe->Details() + "\r\r" + zbe->StackInfo(),
                                    true);
  AnsiString report;
  try {
    report = GetStackInfo(e, nullptr);
    // For an EzbException the stack report is added behind the details already packed and the
    // first time stamp stays. Other errors get their time stamp and details here.
    text = MakeExtendedErrorMessage(text, report, true);
  } catch (...) {
    text = MakeExtendedErrorMessage(message, "Stack info is unavailable", true);
  }
  // The handler takes a modifiable Exception, hence the cast. The result is null for other
  // exception types and for unknown errors, which go straight to ShowError.
  auto* error = dynamic_cast<Exception*>(const_cast<std::exception*>(e));
  ApplicationExceptionHandler handler = g_appHandler.load();
  // If replacing the message or the handler itself throws, the same text is shown through
  // ShowError instead.
  if (handler && error) {
    try {
      error->SetMessage(text);
      handler(*error);
      return;
    } catch (...) {
    }
  }
  ShowError(text);
}

[[noreturn]] void OnTerminate() {
  // std::terminate can also be called with no exception active; there is then nothing to rethrow
  // and no report is made.
  if (std::exception_ptr error = std::current_exception()) HandleUnhandledException(error);
  // std::terminate cannot return: the process ends, with no second report for the abort.
  platform::UninstallFatalSignalHandlers();
  std::abort();
}

void OnFatalSignal(int, const char* signalName) {
  AnsiString text =
      "Unexpected error in thread \"" + ThreadDescription(platform::CurrentThreadId()) + "\"";
  AnsiString details = AnsiString("Fatal signal ") + signalName + "\r\n" + GetStackInfo();
  // Written before the log is looked up, so this output does not depend on a log being open.
  WriteStderr(text + "\r" + details);
  if (Ref<ILogFile> log = GlobalLogFile()) {
    log->AddEvent(4, "Internal", text, details);
    WaitForLogWrites(*log);
  }
}
}  // namespace

AnsiString ThreadDescription(uint32_t threadId) {
  AnsiString name = platform::NativeThreadName(threadId);
  return name.empty() ? std::to_string(threadId) : name;
}

// The error must not be null, since it is rethrown to find its type. The inner handlers pick the
// report by thread, with null standing for anything not derived from std::exception. The outer one
// catches failures of the reporting itself: escaping this noexcept function they would call
// std::terminate and so enter OnTerminate again.
bool HandleUnhandledException(std::exception_ptr error) noexcept {
  try {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      if (platform::IsMainThread())
        ShowMainThreadCrash(&e);
      else
        LogSecondaryThreadCrash(&e);
    } catch (...) {
      if (platform::IsMainThread())
        ShowMainThreadCrash(nullptr);
      else
        LogSecondaryThreadCrash(nullptr);
    }
    return true;
  } catch (...) {
    return false;
  }
}

void SetErrorDialogHook(ErrorDialogHook hook) { g_errorDialogHook.store(hook); }

void SetApplicationExceptionHandler(ApplicationExceptionHandler handler) {
  g_appHandler.store(handler);
}

// The hooks are set before the handlers that use them, so an error arriving between these steps
// already gets a real stack text.
void InstallCrashReporterAdapter() {
  SetStackInfoHook(&AdapterStackInfo);
  SetThreadNameHook(&AdapterThreadName);
  std::set_terminate(&OnTerminate);
  platform::InstallFatalSignalHandlers(&OnFatalSignal);
}
}  // namespace zb
