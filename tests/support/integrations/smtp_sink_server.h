#pragma once
// An SMTP sink on 127.0.0.1 for benchmarks: it serves one session after another, accepts
// every command (EHLO, MAIL, RCPT, ...) with 250, takes the data after DATA without
// keeping it, and counts the data bytes it received.

#include <atomic>
#include <cstdint>
#include <thread>

namespace qx::test {

class TSmtpSinkServer {
 public:
  TSmtpSinkServer();
  ~TSmtpSinkServer();
  TSmtpSinkServer(const TSmtpSinkServer&) = delete;
  TSmtpSinkServer& operator=(const TSmtpSinkServer&) = delete;

  uint16_t Port() const { return port_; }
  // Bytes received after DATA, up to and including the end-of-data line.
  uint64_t DataBytes() const { return dataBytes_.load(); }

 private:
  void Run();
  void Session(int peer);

  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> dataBytes_{0};
  std::thread thread_;
};

}  // namespace qx::test
