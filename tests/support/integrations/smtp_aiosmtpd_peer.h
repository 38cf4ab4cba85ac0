#pragma once
// The real SMTP peer of the e-mail tests: smtp_aiosmtpd_peer.py (Debian's aiosmtpd) run by
// /usr/bin/python3 on a free 127.0.0.1 port, with optional AUTH and STARTTLS, writing
// what it receives into a folder, optionally dropping the connection at one step; and a
// test CA made with the openssl command.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace qx::test {

struct TAiosmtpdOptions {
  std::string user, password;  // AUTH required when set
  bool loginOnly = false;      // only AUTH LOGIN announced
  std::string cert, key;       // STARTTLS required when set
  size_t greetingBytes = 0;    // not 0: a greeting line of this many bytes (with CR LF)
  size_t ehloBytes = 0;        // not 0: an EHLO reply of this many bytes (with line ends)
  // Not empty: the connection is closed instead of answering the dropNth time (from 1,
  // across connections) the dialogue reaches this step: "greeting", "EHLO", "MAIL",
  // "RCPT", "DATA" (the message data read, not kept, no 250) or "QUIT" (after the 250).
  std::string dropAt = "";
  int dropNth = 1;
};

class TAiosmtpdPeer {
 public:
  // Starts the peer and waits for its port; raises std::runtime_error when it cannot start.
  TAiosmtpdPeer(const std::string& outFolder, const TAiosmtpdOptions& options);
  ~TAiosmtpdPeer();
  TAiosmtpdPeer(const TAiosmtpdPeer&) = delete;
  TAiosmtpdPeer& operator=(const TAiosmtpdPeer&) = delete;

  uint16_t Port() const { return port_; }
  // The n-th message (from 1): its summary lines and its bytes as received; empty when
  // it has not arrived.
  std::vector<std::string> Summary(int n) const;
  std::string Raw(int n) const;

 private:
  // Ends the peer this object started (by its process ID) and reaps it.
  void Stop();

  std::string folder_;
  TestChild peer_;
  uint16_t port_ = 0;
};

// Certificates made in `folder` by the openssl command: a CA and a server certificate for
// 127.0.0.1 signed by it, and a second CA with its own server certificate.
struct TSmtpTestCertificates {
  std::string ca, cert, key;
  std::string otherCa, otherCert, otherKey;
};
TSmtpTestCertificates MakeSmtpTestCertificates(const std::string& folder);

}  // namespace qx::test
