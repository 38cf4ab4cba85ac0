// A whole SMTP delivery against a server whose replies are the fuzz input: the client's
// reply reader gets them through its own receive seam (ReceiveBuffer), one piece per
// receive, exactly as recv would hand them over; what the client sends is swallowed. Any
// failure must be an exception of the class library, never a crash, a read past the bytes
// or memory beyond what arrived.
//
// Input: one byte of options (bits 0-1 the TLS mode, 2-4 the authentication, 5 a header
// text, 6 two recipients), then the pieces, separated by 0xFF bytes. Once the pieces are
// used up the server has closed the connection. The connection itself goes to a listener
// of this process on 127.0.0.1, closed again at once: a STARTTLS handshake fails there
// without waiting.
//
// fuzz-links: qx_integrations
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/runtime/startup.h"
#include "fuzz_loopback.h"
#include "integrations/email/smtp_client.h"

namespace {

constexpr uint8_t kPieceEnd = 0xFF;

// A listening socket on a free port of 127.0.0.1, made once.
int SmtpFuzzListener(uint16_t& port) {
  static uint16_t listenPort = 0;
  static int listener = qx::fuzz::FuzzLoopbackListener(listenPort, SOCK_NONBLOCK, 16);
  port = listenPort;
  return listener;
}

// Closes every connection waiting on the listener.
void DropSmtpFuzzPeers(int listener) {
  for (int peer; (peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(peer);
}

class FuzzSmtpClient : public qx::TZbSMTPClient {
 public:
  FuzzSmtpClient(std::string_view pieces, int listener) : rest_(pieces), listener_(listener) {}

  int32_t ReceiveBuffer(void* buffer, int32_t size) override {
    if (current_.empty()) {
      if (rest_.empty()) return 0;
      size_t end = rest_.find(char(kPieceEnd));
      current_ = rest_.substr(0, end);
      rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
      // An empty piece: nothing more arrived before the server closed.
      if (current_.empty()) {
        rest_ = {};
        return 0;
      }
    }
    size_t n = std::min(current_.size(), size_t(size));
    std::memcpy(buffer, current_.data(), n);
    current_.remove_prefix(n);
    return int32_t(n);
  }
  int32_t SendBuffer(const void*, int32_t length) override { return length; }
  void Connect(const zb::AnsiString& host, uint16_t port, zb::AnsiString& reply) override {
    try {
      qx::TZbSMTPClient::Connect(host, port, reply);
    } catch (...) {
      DropSmtpFuzzPeers(listener_);
      throw;
    }
    DropSmtpFuzzPeers(listener_);
  }

 private:
  std::string_view rest_;
  std::string_view current_;
  int listener_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (zb::InitClassLibrary(), true);
  (void)started;
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t options = data[0];
  uint16_t port = 0;
  int listener = SmtpFuzzListener(port);
  FuzzSmtpClient client(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                        listener);
  client.Tls = qx::TZbSMTPTls((options & 3) % 3);
  client.Timeout = 2000;
  const uint8_t auth = (options >> 2) & 7;
  const qx::TZbSMTPAuthType authType =
      auth <= qx::satAuto ? qx::TZbSMTPAuthType(auth) : qx::satAuto;
  std::vector<zb::AnsiString> recipients = {"bob@example.com"};
  if (options & 0x40) recipients.push_back("Carl <carl@example.com>");
  const zb::AnsiString user = authType == qx::satNone ? "" : "bob";
  try {
    if (options & 0x20)
      client.SendMailText("127.0.0.1", port, "Ann <ann@example.com>", recipients, user, "secret",
                          authType, "Subject: Hi\r\n", "Body\r\n.dot line\r\n");
    else
      client.SendMail("127.0.0.1", port, "ann@example.com", recipients, user, "secret", authType,
                      "Hi\r\n");
  } catch (const zb::Exception&) {
  }
  return 0;
}
