#pragma once
// Socket error reporting of the SMTP client: the socket error codes and texts the client's
// messages use ("Connection refused (Error code:10061)"), and the mapping of the system's
// errno values and resolver results onto those codes.

#include <cstdint>

#include "classlib/base/ansi_text.h"

namespace qx {

using zb::AnsiString;

// Socket error codes the client reports.
inline constexpr int32_t kSmtpErrTimedOut = 10060;
inline constexpr int32_t kSmtpErrRefused = 10061;
inline constexpr int32_t kSmtpErrHostNotFound = 11001;

// The text of a socket error code; empty for a code outside the table.
AnsiString SmtpSocketErrorText(int32_t code);
// The socket error code of an errno value; an unmapped value stays as it is (its text then
// comes from strerror).
int32_t SmtpSocketErrorOfErrno(int errnoValue);
// The socket error code of a getaddrinfo result (EAI_SYSTEM uses errno).
int32_t SmtpSocketErrorOfResolver(int gaiResult, int errnoValue);
// Raises Exception "<text> (Error code:<code>)"; a code of 0 raises nothing.
void RaiseSmtpSocketError(int32_t code);

}  // namespace qx
