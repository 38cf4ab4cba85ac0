/*
 * Builds the socket layer's error: a system code becomes message text, the text goes into an
 * EzbSocketError, and that is thrown.
 */
#include "transport/transport_exceptions.h"

#include <cstdio>
#include <cstring>

#include "transport/async_socket.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

EzbSocketError::EzbSocketError(AnsiString message, int32_t errorCode, const Ref<IzbSocket>& socket,
                               int32_t eventCode)
    : zb::EzbException(std::move(message)), errorCode_(errorCode), eventCode_(eventCode) {
  SetSocket(socket);
}

// Only the identity reference is stored, so the socket interface has to be queried from it again
// on each call.
Ref<IzbSocket> EzbSocketError::Socket() const { return zb::Supports<IzbSocket>(socket_); }

void EzbSocketError::SetSocket(const Ref<IzbSocket>& socket) {
  socket_ = Ref<zb::IInterface>(zb::Identity(socket));
}

AnsiString SystemErrorMessage(int errorCode) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not be in buf.
  const char* text = strerror_r(errorCode, buf, sizeof buf);
  // The text may lie in buf, so it is copied into the result before buf goes out of scope.
  return text ? AnsiString(text) : AnsiString();
}

// On Linux, code 111 from "connect" gives "Windows socket error: Connection refused (111), on API
// 'connect'".
AnsiString SocketErrorText(int errorCode, const char* apiName) {
  return "Windows socket error: " + SystemErrorMessage(errorCode) + " (" +
         std::to_string(errorCode) + "), on API '" + apiName + "'";
}

void RaiseSocketError(int errorCode, const char* apiName) {
  throw EzbSocketError(SocketErrorText(errorCode, apiName), errorCode, nullptr, 0);
}

void InitTransportExceptions() {
  zb::RegisterExceptionClasses<EqxTransport, EqxConnection, EqxProtocol, EqxRequestTimeOut,
                               EqxSessionLost, EzbSocketError>();
}

}  // namespace qx
