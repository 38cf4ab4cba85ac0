#pragma once
// The real FTP peer of the upload tests: ftp_pyftpdlib_peer.py (Debian's pyftpdlib) run by
// /usr/bin/python3 on a free 127.0.0.1 port, one user rooted in a folder, optionally with
// TLS; and a scripted FTP server in the test's own thread for answers pyftpdlib never gives.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"

namespace qx::test {

struct TFtpPeerOptions {
  std::string user = "payroll";
  std::string password = "s3cret-word";
  std::string cert, key;  // AUTH TLS offered when set
  bool tlsRequired = false;
  size_t greetingBytes = 0;      // not 0: a greeting of this many bytes, lines of at most 1000
  size_t greetingLineBytes = 0;  // not 0: a greeting whose first line has this many bytes
  // Not empty: the reply (e.g. "451 ...") in place of 226 at the end of the first
  // refuseCount uploads, each file stored whole all the same.
  std::string refuseStored = "";
  int refuseCount = 1;
};

class TFtpPyftpdlibPeer {
 public:
  // Starts the peer serving root and waits for its port; std::runtime_error when it cannot.
  TFtpPyftpdlibPeer(const std::string& root, const TFtpPeerOptions& options);
  ~TFtpPyftpdlibPeer();
  TFtpPyftpdlibPeer(const TFtpPyftpdlibPeer&) = delete;
  TFtpPyftpdlibPeer& operator=(const TFtpPyftpdlibPeer&) = delete;
  uint16_t Port() const { return port_; }

 private:
  void Stop();
  TestChild peer_;
  uint16_t port_ = 0;
};

// How the scripted FTP server answers.
struct TFtpScriptOptions {
  // SIZE's answer (and MLST's size); negative: both refused.
  int64_t reportedSize = 0;
  // The local address the server connects from for an active STOR.
  std::string activeDataFrom = "127.0.0.1";
  // The reply at the end of a STOR.
  std::string storedReply = "226 stored";
  // Not empty: AUTH is answered with these bytes as they stand in one write, and with cert
  // and key the server then runs the TLS handshake and speaks TLS on the control
  // connection, and after PROT P on the data connections too. Empty: AUTH is refused
  // with 502.
  std::string authReply = "";
  std::string cert, key;
  // The first refusedData data connections of TLS are refused: closed before the handshake
  // (refuseAtHandshake) or right after it, unread, and the STOR answered with refusalReply.
  int refusedData = 0;
  bool refuseAtHandshake = false;
  std::string refusalReply = "522 SSL connection failed: session reuse required";
  // A refused data connection's STOR gets no reply: the server ends the control connection.
  bool refusalEndsSession = false;
};

// Accepts one client at a time on 127.0.0.1: greets, takes any login, answers TYPE, CWD,
// MKD, PBSZ, PROT, PASV (with a data port of its own), PORT (connecting to the client's
// port for the next STOR from `activeDataFrom`) and STOR (reading the data to its end),
// and answers SIZE with `reportedSize`; it records each command line it receives.
class TFtpScriptedServer {
 public:
  explicit TFtpScriptedServer(TFtpScriptOptions options);
  explicit TFtpScriptedServer(int64_t reportedSize, std::string activeDataFrom = "127.0.0.1");
  ~TFtpScriptedServer();
  TFtpScriptedServer(const TFtpScriptedServer&) = delete;
  TFtpScriptedServer& operator=(const TFtpScriptedServer&) = delete;
  uint16_t Port() const { return port_; }
  // Bytes received by the last STOR.
  int64_t Received() const { return received_; }
  // The command lines received so far (all sessions), in order.
  std::vector<std::string> Commands() const;
  // Waits up to 10 s until `count` sessions have ended; false when they have not.
  bool WaitForSessionsEnded(int count) const;

 private:
  void Serve();
  void Session(int client);
  int listener_ = -1;
  uint16_t port_ = 0;
  TFtpScriptOptions options_;
  std::atomic<int64_t> received_{0};
  int dataRefused_ = 0;              // the server's thread only
  mutable std::mutex commandsLock_;  // guards commands_ and sessionsEnded_
  mutable std::condition_variable sessionEnded_;
  std::vector<std::string> commands_;
  int sessionsEnded_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace qx::test
