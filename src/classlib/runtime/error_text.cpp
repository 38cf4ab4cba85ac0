#include "classlib/runtime/error_text.h"

#include <atomic>
#include <mutex>

#include "classlib/util/basic_utils.h"
#include "classlib/util/date_utils.h"
#include "classlib/base/exception.h"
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

std::atomic<StackInfoHook> g_stackInfoHook{&DefaultStackInfo};
std::atomic<ThreadNameHook> g_threadNameHook{&DefaultThreadName};

void ReplaceAll(AnsiString& s, std::string_view what, std::string_view with) {
  for (size_t p = s.find(what); p != AnsiString::npos; p = s.find(what, p + with.size()))
    s.replace(p, what.size(), with);
}

}  // namespace

AnsiString MakeExtendedErrorMessage(const AnsiString& message, const AnsiString& details,
                                    bool withTimeStamp) {
  TExtendedErrorMessageRecord rec;
  if (message.find(kDetailB) == AnsiString::npos) {
    rec.TimeStamp = DateTimeToStr(Now());
    rec.Message = message;
    rec.Details = details;
  } else {
    rec = ParseExtendedErrorMessage(message);
    if (rec.Details.empty())
      rec.Details = details;
    else if (!details.empty())
      rec.Details += "\r\r" + details;
    // A message extended without a time part gets the current time when one is asked.
    if (rec.TimeStamp.empty()) rec.TimeStamp = DateTimeToStr(Now());
  }
  AnsiString result = rec.Message;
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
    rec.Message.erase(timeB, timeE + kTimeE.size() - timeB);
  }
  if (hasDetails) {
    size_t detailB = rec.Message.find(kDetailB);
    size_t detailE = detailB == AnsiString::npos
                         ? AnsiString::npos
                         : rec.Message.find(kDetailE, detailB + kDetailB.size());
    ZbAssert(detailE != AnsiString::npos);
    rec.Details =
        rec.Message.substr(detailB + kDetailB.size(), detailE - detailB - kDetailB.size());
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
  AnsiString details =
      "Software version: " + GetFileVersion(AppFileName()) + "\r\n" + GetStackInfo(nullptr, nullptr);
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

AnsiString AdapterStackInfo(const std::exception* exceptObject, const void*) {
  try {
    std::lock_guard<std::mutex> guard(g_stackLock);
    AnsiString text;
    if (exceptObject) {
      auto* e = dynamic_cast<const Exception*>(exceptObject);
      text = AnsiString("Exception class: ") + (e ? e->ClassName() : "std::exception") +
             "\r\nMessage: " + exceptObject->what() + "\r\n";
    }
    return text + "Stack:\r\n" + platform::CaptureStackTrace(2);
  } catch (...) {
    return AnsiString(exceptObject ? exceptObject->what() : "") + "\rStack info is unavailable";
  }
}

void AdapterThreadName(uint32_t threadId, const AnsiString& name) {
  platform::SetNativeThreadName(threadId, name);
}
}  // namespace

void InstallCrashReporterAdapter() {
  SetStackInfoHook(&AdapterStackInfo);
  SetThreadNameHook(&AdapterThreadName);
}
}  // namespace zb
