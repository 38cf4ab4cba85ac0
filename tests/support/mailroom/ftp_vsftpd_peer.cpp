/*
 * Runs vsftpd as a child process for as long as the peer object lives. The constructor tries Start
 * up to three times, each with a newly picked loopback port and a configuration file rewritten for
 * it. Start then polls the port until it greets with a banner made from that port number, or until
 * the child ends or ten seconds pass. A lost race for the port returns false and leads to another
 * try, while other failures throw. Configuration, log and captured output share one temporary
 * folder, and Stop ends the whole process group.
 */
#include "support/mailroom/ftp_vsftpd_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace qx::test {

namespace {

constexpr char kFtpVsftpdProgram[] = "/usr/sbin/vsftpd";

sockaddr_in FtpVsftpdLoopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A port nobody listens on right now (the kernel's pick, released again).
uint16_t FtpVsftpdFreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = FtpVsftpdLoopback(0);
  socklen_t length = sizeof address;
  // Binding to port 0 lets the kernel choose, and getsockname then writes the chosen port into
  // address, still in network byte order.
  const bool bound = s >= 0 &&
                     ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (s >= 0) ::close(s);
  if (!bound) throw std::runtime_error("no free port for vsftpd");
  return ntohs(address.sin_port);
}

// Whether the server on the port greets with the banner: this vsftpd, not whoever else
// may have taken the port first.
bool FtpVsftpdGreets(uint16_t port, const std::string& banner) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const sockaddr_in address = FtpVsftpdLoopback(port);
  timeval limit{2, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string greeting;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    char buffer[256];
    ssize_t n;
    // TCP may deliver the greeting in pieces, so reading goes on until a newline. The loop also
    // ends when the server closes or a recv waits longer than the 2 s limit, and what has arrived
    // by then is judged.
    while (greeting.find('\n') == std::string::npos &&
           (n = ::recv(s, buffer, sizeof buffer, 0)) > 0)
      greeting.append(buffer, size_t(n));
  }
  ::close(s);
  // The banner must stand at the very start: on port 40123 the greeting has to begin with "220
  // qx-vsftpd-40123".
  return greeting.find("220 " + banner) == 0;
}

}  // namespace

TFtpVsftpdPeer::TFtpVsftpdPeer(const std::string& root, const std::string& cert,
                               const std::string& key) {
  // Made once, before the first try, because each configuration names it as secure_chroot_dir.
  std::filesystem::create_directory(folder_.Path("empty"));
  // The port is free when picked; another program may bind it before vsftpd does.
  for (int attempt = 0; attempt < 3; ++attempt)
    if (Start(root, cert, key)) return;
  throw std::runtime_error("vsftpd found no free port in 3 tries");
}

TFtpVsftpdPeer::~TFtpVsftpdPeer() { Stop(); }

bool TFtpVsftpdPeer::Start(const std::string& root, const std::string& cert,
                           const std::string& key) {
  port_ = FtpVsftpdFreePort();
  const std::string banner = "qx-vsftpd-" + std::to_string(port_);
  // Standalone on loopback, in the foreground, as the user running the test: no chroot,
  // no privilege separation, no namespaces or system-call filter (none of which an
  // unprivileged test may set up).
  const std::string settings[] = {
      "listen=YES",
      "listen_ipv6=NO",
      "listen_address=127.0.0.1",
      "listen_port=" + std::to_string(port_),
      "background=NO",
      "run_as_launching_user=YES",
      "seccomp_sandbox=NO",
      "isolate=NO",
      "isolate_network=NO",
      "secure_chroot_dir=" + folder_.Path("empty"),
      "ftpd_banner=" + banner,
      "anonymous_enable=YES",
      "local_enable=NO",
      "anon_root=" + root,
      "write_enable=YES",
      "anon_upload_enable=YES",
      "anon_mkdir_write_enable=YES",
      "connect_from_port_20=NO",
      "ssl_enable=YES",
      "allow_anon_ssl=YES",
      "force_anon_logins_ssl=YES",
      "force_anon_data_ssl=YES",
      "require_ssl_reuse=YES",
      "rsa_cert_file=" + cert,
      "rsa_private_key_file=" + key,
      "idle_session_timeout=30",
      "data_connection_timeout=30",
      "xferlog_enable=YES",
      "log_ftp_protocol=YES",
      "syslog_enable=NO",
      "vsftpd_log_file=" + folder_.Path("vsftpd.log"),
  };
  std::string config;
  for (const std::string& setting : settings) config += setting + "\n";
  zb::testfiles::WriteFile(folder_.Path("vsftpd.conf"), config);

  ChildSpec spec;
  spec.program = kFtpVsftpdProgram;
  spec.args = {folder_.Path("vsftpd.conf")};
  spec.input = ChildStream::kNull;
  spec.output = ChildStream::kFile;
  spec.outputFile = folder_.Path("vsftpd.out");
  spec.error = ChildStream::kOutput;
  spec.ownProcessGroup = true;  // its sessions are ended with it
  // A program that cannot be run throws at once instead of returning false, since another port
  // would not help.
  if (const int error = server_.Start(spec); error != 0)
    throw std::runtime_error(std::string("cannot start ") + kFtpVsftpdProgram + ": " +
                             std::strerror(error));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (FtpVsftpdGreets(port_, banner)) return true;
    int status = 0;
    // Only a child that has ended is judged by its output. The words about binding mean that the
    // port was taken, so the constructor may try another; any other ending throws with the
    // captured text.
    if (server_.Ended(status)) {
      const std::string said = zb::testfiles::ReadFile(folder_.Path("vsftpd.out"));
      if (said.find("could not bind listening") != std::string::npos) return false;
      throw std::runtime_error("vsftpd did not start: " + said);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The throw below leaves the constructor, so the destructor will not run and the child has to be
  // ended here.
  Stop();
  throw std::runtime_error("vsftpd took no connection within 10 s");
}

// The negative pid signals the whole process group, which reaches the session processes too. This
// relies on ownProcessGroup being set in Start; without it there would be no group under the
// child's pid.
void TFtpVsftpdPeer::Stop() {
  if (!server_.Running()) return;
  ::kill(-server_.Pid(), SIGTERM);
  server_.Stop();
}

std::string TFtpVsftpdPeer::Log() const {
  return zb::testfiles::ReadFile(folder_.Path("vsftpd.log"));
}

}  // namespace qx::test
