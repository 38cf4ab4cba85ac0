/*
 * Carries a time stamp and details inside a plain error string, between marker texts, and takes
 * them out again or replaces the markers for display. Extending a message that already has details
 * parses it first, so the new details join the old ones in a single block. Stack information and
 * thread naming go through two process-wide hooks, kept in atomics so that they can be exchanged
 * while other threads call them.
 */
#include "classlib/error_text.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "classlib/exception.h"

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

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again.
void ReplaceAll(AnsiString& s, std::string_view what, std::string_view with) {
  for (size_t p = s.find(what); p != AnsiString::npos; p = s.find(what, p + with.size()))
    s.replace(p, what.size(), with);
}

}  // namespace

AnsiString MakeExtendedErrorMessage(const AnsiString& message, const AnsiString& details,
                                    bool withTimeStamp) {
  TExtendedErrorMessageRecord rec;
  // The details marker alone decides whether the message counts as extended; without it the text
  // is taken whole as the message.
  if (message.find(kDetailB) == AnsiString::npos) {
    rec.TimeStamp = detail::DateTimeText(detail::CurrentDateTime());
    rec.Message = message;
    rec.Details = details;
  } else {
    rec = ParseExtendedErrorMessage(message);
    if (rec.Details.empty())
      rec.Details = details;
    else if (!details.empty())
      rec.Details += "\r\r" + details;
    // A message extended without a time part gets the current time when one is asked.
    if (rec.TimeStamp.empty()) rec.TimeStamp = detail::DateTimeText(detail::CurrentDateTime());
  }
  AnsiString result = rec.Message;
  if (withTimeStamp) {
    result += '\r';
    result += kTimeB;
    result += rec.TimeStamp;
    result += kTimeE;
  }
  // Empty details add no block at all, not an empty pair of markers.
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

// Cuts the marked parts out of the text. "x\r$TIMEB$T$TIMEE$" gives time stamp "T" and message
// "x\r": carriage returns next to the markers stay with the parts. Text without a start marker
// comes back whole as the message.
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
    // A start marker without its end marker fails the assertion.
    ZbAssert(timeE != AnsiString::npos);
    rec.TimeStamp = rec.Message.substr(timeB + kTimeB.size(), timeE - timeB - kTimeB.size());
    rec.Message.erase(timeB, timeE + kTimeE.size() - timeB);
  }
  if (hasDetails) {
    // Searched again because erasing the time part may have moved the marker.
    size_t detailB = rec.Message.find(kDetailB);
    size_t detailE = detailB == AnsiString::npos
                         ? AnsiString::npos
                         : rec.Message.find(kDetailE, detailB + kDetailB.size());
    ZbAssert(detailE != AnsiString::npos);
    rec.Details =
        rec.Message.substr(detailB + kDetailB.size(), detailE - detailB - kDetailB.size());
    // Drops everything from the details marker on, including text behind the end marker.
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
  // The null arguments tell the hook that there is no exception object or address to describe.
  AnsiString details =
      "Software version: " + detail::ProgramVersionText() + "\r\n" + GetStackInfo(nullptr, nullptr);
  return MakeExtendedErrorMessage(text, details, true);
}

AnsiString GetStackInfo(const std::exception* exceptObject, const void* exceptAddress) {
  return g_stackInfoHook.load()(exceptObject, exceptAddress);
}

void SetStackInfoHook(StackInfoHook hook) {
  // Null restores the default, so the stored pointer can be called without a check.
  g_stackInfoHook.store(hook ? hook : &DefaultStackInfo);
}

void SetThreadName(uint32_t threadId, const AnsiString& name) {
  g_threadNameHook.load()(threadId, name);
}

void SetThreadNameHook(ThreadNameHook hook) {
  g_threadNameHook.store(hook ? hook : &DefaultThreadName);
}

namespace detail {

// Local time as days since 1899-12-30, with the time of day as the fraction. 25569 is the day
// number of 1970-01-01, so noon on that day is 25569.5.
double CurrentDateTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  double seconds = static_cast<double>(ts.tv_sec + local.tm_gmtoff) + ts.tv_nsec / 1e9;
  return seconds / 86400.0 + 25569.0;
}

AnsiString DateTimeText(double dateTime) {
  // Days since 1899-12-30 -> civil date (days since 1970-01-01 first).
  double wholeDays = std::floor(dateTime);
  long long days = static_cast<long long>(wholeDays) - 25569;
  long long msOfDay = std::llround((dateTime - wholeDays) * 86400000.0);
  // Rounding to milliseconds can reach a full day: a fraction of 0.9999999999 gives 86400000,
  // which becomes midnight of the next day.
  if (msOfDay >= 86400000) {
    msOfDay -= 86400000;
    ++days;
  }
  // Counts days from March 1 of year 0 in eras of 400 years (146097 days). Years start in March,
  // so a leap day comes last. For 1970-01-01, z is 719468, era 4, yoe 369, doy 306 and mp 10,
  // which gives day 1, month 1 and year 1969.
  long long z = days + 719468;
  // Division truncates toward zero, so negative z is shifted first to round down.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long year = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long day = doy - (153 * mp + 2) / 5 + 1;
  long long month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so 1969 becomes 1970 in the
  // example.
  if (month <= 2) ++year;
  long long secs = msOfDay / 1000;
  int hour = static_cast<int>(secs / 3600);
  int minute = static_cast<int>(secs / 60 % 60);
  int second = static_cast<int>(secs % 60);
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%lld/%lld/%lld %d:%02d:%02d %s", month, day, year, hour12,
                minute, second, hour < 12 ? "AM" : "PM");
  return buf;
}

AnsiString ProgramVersionText() { return {}; }

}  // namespace detail
}  // namespace zb
