#include "support/integrations/smtp_aiosmtpd_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/run_program.h"

extern "C" char** environ;

namespace qx::test {

namespace {

std::string ReadWholeFileForSmtp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void RunOpensslForSmtp(const std::vector<std::string>& args) {
  ProgramOutput run = RunForOutput("/usr/bin/openssl", args);
  if (run.exitCode != 0) throw std::runtime_error("openssl " + args.at(0) + " failed");
}

// A CA (name.pem, name.key) and a server certificate for 127.0.0.1 signed by it.
void MakeSmtpCertificatePair(const std::string& folder, const std::string& name) {
  const std::string ca = folder + "/" + name;
  const std::string server = folder + "/" + name + "-server";
  RunOpensslForSmtp({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", ca + ".key", "-out", ca + ".pem", "-days", "2", "-subj",
                     "/CN=" + name});
  RunOpensslForSmtp({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", server + ".key", "-out", server + ".csr", "-subj", "/CN=127.0.0.1"});
  std::ofstream(folder + "/san.cnf") << "subjectAltName=IP:127.0.0.1\n";
  RunOpensslForSmtp({"x509", "-req", "-in", server + ".csr", "-CA", ca + ".pem", "-CAkey",
                     ca + ".key", "-CAcreateserial", "-out", server + ".pem", "-days", "2",
                     "-extfile", folder + "/san.cnf"});
}

}  // namespace

TAiosmtpdPeer::TAiosmtpdPeer(const std::string& outFolder, const TAiosmtpdOptions& options)
    : folder_(outFolder) {
  std::vector<std::string> words = {"/usr/bin/python3",
                                    std::string(QX_SOURCE_DIR) +
                                        "/tests/support/integrations/smtp_aiosmtpd_peer.py",
                                    "--out", outFolder};
  if (!options.user.empty()) {
    words.insert(words.end(), {"--user", options.user, "--password", options.password});
    if (options.loginOnly) words.push_back("--login-only");
  }
  if (!options.cert.empty()) words.insert(words.end(), {"--cert", options.cert, "--key", options.key});
  if (options.greetingBytes)
    words.insert(words.end(), {"--greeting-bytes", std::to_string(options.greetingBytes)});
  if (options.ehloBytes) words.insert(words.end(), {"--ehlo-bytes", std::to_string(options.ehloBytes)});
  if (!options.dropAt.empty())
    words.insert(words.end(), {"--drop", options.dropAt + ":" + std::to_string(options.dropNth)});
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (error != 0) {
    ::close(out[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start /usr/bin/python3");
  }
  // The first line is the port.
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos) {
    pollfd wait{out[0], POLLIN, 0};
    if (::poll(&wait, 1, 30000) != 1 || ::read(out[0], &c, 1) != 1) break;
    line += c;
  }
  ::close(out[0]);
  port_ = uint16_t(std::atoi(line.c_str()));
  if (port_ == 0) {
    Stop();
    throw std::runtime_error("the aiosmtpd peer did not start");
  }
}

TAiosmtpdPeer::~TAiosmtpdPeer() { Stop(); }

void TAiosmtpdPeer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::vector<std::string> TAiosmtpdPeer::Summary(int n) const {
  std::vector<std::string> lines;
  std::istringstream in(ReadWholeFileForSmtp(folder_ + "/" + std::to_string(n) + ".txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string TAiosmtpdPeer::Raw(int n) const {
  return ReadWholeFileForSmtp(folder_ + "/" + std::to_string(n) + ".eml");
}

TSmtpTestCertificates MakeSmtpTestCertificates(const std::string& folder) {
  MakeSmtpCertificatePair(folder, "test-ca");
  MakeSmtpCertificatePair(folder, "other-ca");
  return {folder + "/test-ca.pem",  folder + "/test-ca-server.pem",  folder + "/test-ca-server.key",
          folder + "/other-ca.pem", folder + "/other-ca-server.pem", folder + "/other-ca-server.key"};
}

}  // namespace qx::test
