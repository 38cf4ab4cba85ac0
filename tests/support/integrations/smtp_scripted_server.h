#pragma once
// A scripted SMTP peer on 127.0.0.1 for the client's dialogue tests: it accepts one
// connection on a free port, sends its first reply (the greeting) at once and each later
// reply after one complete command (a line ending in CR LF, or after a "354" reply the
// data up to CR LF "." CR LF), and records every byte the client sent.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace qx::test {

class TSmtpScriptedServer {
 public:
  // A reply that is never sent: the server waits until the client closes.
  static constexpr const char* kSilent = "<silent>";
  // The server closes the connection instead of replying.
  static constexpr const char* kClose = "<close>";

  explicit TSmtpScriptedServer(std::vector<std::string> replies);
  ~TSmtpScriptedServer();
  TSmtpScriptedServer(const TSmtpScriptedServer&) = delete;
  TSmtpScriptedServer& operator=(const TSmtpScriptedServer&) = delete;

  uint16_t Port() const { return port_; }
  // Waits for the session to end (the client closed, or nobody connected) and returns
  // what the client sent.
  std::string Transcript();

 private:
  void Run();
  void Session(int peer);

  std::vector<std::string> replies_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::string transcript_;
  std::thread thread_;
};

// The number of open file descriptors of this process.
int OpenDescriptorCount();
// A port on 127.0.0.1 that nobody listens on (bound, then released).
uint16_t UnusedLoopbackPort();
// The local host name as gethostname gives it.
std::string LocalHostNameForTest();

}  // namespace qx::test
