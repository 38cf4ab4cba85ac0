#pragma once
// A real FTPS server for the upload tests: Debian's vsftpd (/usr/sbin/vsftpd) started on a
// free 127.0.0.1 port as the user running the test, serving one folder to anonymous logins
// (any password; new folders and uploads allowed), TLS required on the control and every
// data connection, and with require_ssl_reuse: a data connection whose TLS session is not
// the control connection's is refused (522) and the session ends.

#include <cstdint>
#include <string>

#include "classlib/test_files.h"
#include "support/run_program.h"

namespace qx::test {

class TFtpVsftpdPeer {
 public:
  // Starts the server on root with the PEM certificate and key, and waits until it takes
  // connections; std::runtime_error (with vsftpd's own words when it said any) when it
  // cannot.
  TFtpVsftpdPeer(const std::string& root, const std::string& cert, const std::string& key);
  // Ends the server and its sessions.
  ~TFtpVsftpdPeer();
  TFtpVsftpdPeer(const TFtpVsftpdPeer&) = delete;
  TFtpVsftpdPeer& operator=(const TFtpVsftpdPeer&) = delete;
  uint16_t Port() const { return port_; }
  // What the server logged so far (connections, logins, uploads and their failures).
  std::string Log() const;

 private:
  // One start on a port of its own; false when the port was taken before vsftpd bound it.
  bool Start(const std::string& root, const std::string& cert, const std::string& key);
  void Stop();
  zb::testfiles::TempFolder folder_{"qx-vsftpd"};  // configuration, log, empty folder
  TestChild server_;
  uint16_t port_ = 0;
};

}  // namespace qx::test
