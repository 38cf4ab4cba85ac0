/*
 * Turns socket and resolver failures into exceptions that carry Winsock-style numbers and texts,
 * whatever the platform's own errno values are. A failing call's errno or getaddrinfo result is
 * first translated to a code, and RaiseSmtpSocketError then looks that code up in the text table
 * and throws. An errno value without an entry passes through unchanged and gets its text from the
 * C library. The tables are constants searched from the front, so the functions share no changing
 * state.
 */
#include "integrations/email/smtp_errors.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "classlib/base/exception.h"
#include "classlib/util/text_utils.h"

namespace qx {

namespace {

struct SmtpErrorTextEntry {
  int32_t code;
  const char* text;
};

constexpr SmtpErrorTextEntry kSmtpSocketErrorTexts[] = {
    {10004, "Interrupted function call"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Resource temporarily unavailable"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on nonsocket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Cannot assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Cannot send after socket shutdown"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10067, "Too many processes"},
    {10091, "Network subsystem is unavailable"},
    {10092, "Winsock.dll version out of range"},
    {10093, "Successful WSAStartup not yet performed"},
    {10101, "Graceful shutdown in progress"},
    {11001, "Host not found"},
    {11002, "Nonauthoritative host not found"},
    {11003, "This is a nonrecoverable error"},
    {11004, "Valid name, no data record of requested type"},
};

struct SmtpErrnoEntry {
  int errnoValue;
  int32_t code;
};

// ESHUTDOWN and EPIPE both give 10058, so a code cannot be turned back into one errno value. The
// lookup takes the first match, and each code used here also has a text in the table above.
constexpr SmtpErrnoEntry kSmtpErrnoCodes[] = {
    {EINTR, 10004},        {EACCES, 10013},          {EFAULT, 10014},
    {EINVAL, 10022},       {EMFILE, 10024},          {EAGAIN, 10035},
    {EINPROGRESS, 10036},  {EALREADY, 10037},        {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
    {ENETUNREACH, 10051},  {ENETRESET, 10052},       {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {ENOBUFS, 10055},         {EISCONN, 10056},
    {ENOTCONN, 10057},     {ESHUTDOWN, 10058},       {EPIPE, 10058},
    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};

}  // namespace

AnsiString SmtpSocketErrorText(int32_t code) {
  for (const SmtpErrorTextEntry& e : kSmtpSocketErrorTexts)
    if (e.code == code) return e.text;
  return {};
}

int32_t SmtpSocketErrorOfErrno(int errnoValue) {
  for (const SmtpErrnoEntry& e : kSmtpErrnoCodes)
    if (e.errnoValue == errnoValue) return e.code;
  // Linux errno values are far below 10000, so an unmapped one does not collide with the codes
  // above. ENOENT, for instance, stays 2 and is later reported as "No such file or directory
  // (Error code:2)".
  return errnoValue;
}

// Meant for a failed getaddrinfo: a result of 0 has no case of its own and would come out as 11003
// through the default. errnoValue matters only for EAI_SYSTEM, so the caller must save errno
// before another call changes it.
int32_t SmtpSocketErrorOfResolver(int gaiResult, int errnoValue) {
  switch (gaiResult) {
    case EAI_NONAME:
      return 11001;
    case EAI_AGAIN:
      return 11002;
    case EAI_FAIL:
      return 11003;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return 11004;
    case EAI_MEMORY:
      return 10055;
    case EAI_SYSTEM:
      return SmtpSocketErrorOfErrno(errnoValue);
    default:
      return 11003;
  }
}

void RaiseSmtpSocketError(int32_t code) {
  if (code == 0) return;
  AnsiString text = SmtpSocketErrorText(code);
  // Codes outside the table are taken as raw errno values, so the system's own text applies.
  if (text.empty()) {
    char buffer[256] = {};
    // The GNU variant returns the text (possibly not in the buffer).
    const char* message = ::strerror_r(code, buffer, sizeof buffer);
    text = message ? message : "";
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  }
  throw zb::Exception(text + " (Error code:" + zb::IntToStr(code) + ")");
}

}  // namespace qx
