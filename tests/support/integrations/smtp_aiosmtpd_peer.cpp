/*
 * Runs a Python mail server as a child process, reads back the files it writes, and makes test
 * certificates with the openssl command. The constructor turns the options into command-line words
 * and keeps the port the child reports; Summary and Raw later read numbered files from the same
 * folder. Certificates have to exist before the peer that uses them starts, since only their paths
 * are passed on.
 */
#include "support/integrations/smtp_aiosmtpd_peer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "support/run_program.h"

namespace qx::test {

namespace {

// A file that cannot be opened yields an empty string, which is how a message that has not arrived
// reads as empty. Binary mode keeps the line ends as received.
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
  // The -nodes option leaves the key unencrypted, so no step stops to ask for a passphrase.
  RunOpensslForSmtp({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", ca + ".key", "-out", ca + ".pem", "-days", "2", "-subj",
                     "/CN=" + name});
  RunOpensslForSmtp({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", server + ".key", "-out", server + ".csr", "-subj",
                     "/CN=127.0.0.1"});
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // openssl reads it. The address goes in as an IP alternative name, which clients check when they
  // connect to an address.
  std::ofstream(folder + "/san.cnf") << "subjectAltName=IP:127.0.0.1\n";
  RunOpensslForSmtp({"x509", "-req", "-in", server + ".csr", "-CA", ca + ".pem", "-CAkey",
                     ca + ".key", "-CAcreateserial", "-out", server + ".pem", "-days", "2",
                     "-extfile", folder + "/san.cnf"});
}

}  // namespace

TAiosmtpdPeer::TAiosmtpdPeer(const std::string& outFolder, const TAiosmtpdOptions& options)
    : folder_(outFolder) {
  std::vector<std::string> words = {
      "/usr/bin/python3",
      std::string(QX_SOURCE_DIR) + "/tests/support/integrations/smtp_aiosmtpd_peer.py", "--out",
      outFolder};
  // Password and loginOnly have no effect without a user.
  if (!options.user.empty()) {
    words.insert(words.end(), {"--user", options.user, "--password", options.password});
    if (options.loginOnly) words.push_back("--login-only");
  }
  if (!options.cert.empty())
    words.insert(words.end(), {"--cert", options.cert, "--key", options.key});
  if (options.greetingBytes)
    words.insert(words.end(), {"--greeting-bytes", std::to_string(options.greetingBytes)});
  if (options.ehloBytes)
    words.insert(words.end(), {"--ehlo-bytes", std::to_string(options.ehloBytes)});
  // A dropAt of "MAIL" with dropNth 2 is passed as "MAIL:2".
  if (!options.dropAt.empty())
    words.insert(words.end(), {"--drop", options.dropAt + ":" + std::to_string(options.dropNth)});
  port_ = uint16_t(StartPortPeer(peer_, std::move(words), "the aiosmtpd peer"));
}

TAiosmtpdPeer::~TAiosmtpdPeer() { Stop(); }

void TAiosmtpdPeer::Stop() { peer_.Stop(); }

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
  return {folder + "/test-ca.pem",         folder + "/test-ca-server.pem",
          folder + "/test-ca-server.key",  folder + "/other-ca.pem",
          folder + "/other-ca-server.pem", folder + "/other-ca-server.key"};
}

}  // namespace qx::test
