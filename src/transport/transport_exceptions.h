#pragma once
// The transport's exception classes and the socket layer's error.
//
// EqxTransport and its descendants travel inside error responses and are raised again
// on the peer with their own class (InitTransportExceptions registers them by name).
// EzbSocketError reports a failed socket call with the fixed text of SocketErrorText.

#include <cstdint>
#include <memory>
#include <string>

#include "classlib/base/exception.h"
#include "classlib/base/interface.h"
#include "classlib/runtime/zb_exceptions.h"

namespace qx {

class IzbSocket;

using zb::EzbException;

ZB_EXCEPTION(EqxTransport, EzbException);
ZB_EXCEPTION(EqxConnection, EqxTransport);
ZB_EXCEPTION(EqxProtocol, EqxTransport);
ZB_EXCEPTION(EqxRequestTimeOut, EqxProtocol);
ZB_EXCEPTION(EqxSessionLost, EqxProtocol);

// A failed socket call or an error reported with a network event. Carries the system
// error code, the socket concerned (may be empty) and the event during which the error
// was reported (0 outside events).
class EzbSocketError : public zb::EzbException {
 public:
  using zb::EzbException::EzbException;
  EzbSocketError() = default;
  EzbSocketError(zb::AnsiString message, int32_t errorCode, const zb::Ref<IzbSocket>& socket,
                 int32_t eventCode);

  const char* ClassName() const noexcept override { return "EzbSocketError"; }
  std::unique_ptr<zb::Exception> Clone() const override {
    return std::unique_ptr<zb::Exception>(new EzbSocketError(*this));
  }
  [[noreturn]] void Raise() const override { throw *this; }
  [[noreturn]] void RaiseMoved() override { throw std::move(*this); }

  int32_t ErrorCode() const noexcept { return errorCode_; }
  void SetErrorCode(int32_t code) noexcept { errorCode_ = code; }
  int32_t EventCode() const noexcept { return eventCode_; }
  zb::Ref<IzbSocket> Socket() const;
  void SetSocket(const zb::Ref<IzbSocket>& socket);

 private:
  int32_t errorCode_ = 0;
  int32_t eventCode_ = 0;
  zb::Ref<zb::IInterface> socket_;  // the IzbSocket, held by its identity
};

// "Windows socket error: <system message> (<code>), on API '<api>'".
zb::AnsiString SocketErrorText(int errorCode, const char* apiName);
// The system's message for an error code.
zb::AnsiString SystemErrorMessage(int errorCode);
// Raises EzbSocketError with SocketErrorText (no socket, event 0).
[[noreturn]] void RaiseSocketError(int errorCode, const char* apiName);

// Registers the transport's exception classes with the exception registry. Part of the
// start-up sequence; idempotent.
void InitTransportExceptions();

}  // namespace qx
