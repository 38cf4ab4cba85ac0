/*
 * Drives a Python HTTP(S) server through files in one folder. Script updates a map of answers per
 * path and WriteScript saves the whole map as script.json, which the server reads; the server
 * records what it receives under requests, and Requests parses those files back into structs. The
 * second half of the job is certificates: openssl runs build two CAs and three server
 * certificates, one of them for a host other than the stub. RefusedServerCertificates pairs the
 * ones a client must reject with the reason it should report.
 */
#include "support/mailroom/https_stub.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "support/run_program.h"

namespace qx::test {

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string ReadStubFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A JSON string literal of 7-bit text (paths, header names and values).
std::string StubJsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// Two lower-case digits per byte, high half first: "Hi" becomes 4869. This lets a body with zeros
// or other binary bytes travel inside the JSON script unchanged.
std::string StubHex(const std::string& bytes) {
  static const char kStubHexDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kStubHexDigits[c >> 4];
    out += kStubHexDigits[c & 15];
  }
  return out;
}

void RunOpensslForHttpsStub(const std::vector<std::string>& args) {
  ProgramOutput run = RunForOutput("/usr/bin/openssl", args);
  if (run.exitCode != 0) throw std::runtime_error("openssl " + args.at(0) + " failed");
}

// -nodes leaves the private key unencrypted, so nothing has to supply a passphrase when the key is
// loaded.
const std::vector<std::string> kHttpsStubEcKey = {"-newkey", "ec", "-pkeyopt",
                                                  "ec_paramgen_curve:prime256v1", "-nodes"};

// A server certificate (<ca>-<server>.pem/.key) for subjectAltNames with the common name
// commonName, signed by the CA <ca>.pem.
void MakeHttpsStubServerCertificate(const std::string& ca, const std::string& server,
                                    const std::string& commonName,
                                    const std::string& subjectAltNames) {
  // ca already carries the folder, so "/tmp/x/stub-ca" and "misnamed" give
  // "/tmp/x/stub-ca-misnamed" as the stem of the key, request, extension and certificate files.
  const std::string file = ca + "-" + server;
  std::vector<std::string> reqArgs = {"req"};
  reqArgs.insert(reqArgs.end(), kHttpsStubEcKey.begin(), kHttpsStubEcKey.end());
  reqArgs.insert(reqArgs.end(),
                 {"-keyout", file + ".key", "-out", file + ".csr", "-subj", "/CN=" + commonName});
  RunOpensslForHttpsStub(reqArgs);
  const std::string ext = file + "-san.cnf";
  // The temporary stream is closed at the end of this statement, so the extension file is complete
  // before openssl reads it below.
  std::ofstream(ext) << "subjectAltName=" << subjectAltNames << "\n";
  RunOpensslForHttpsStub({"x509", "-req", "-in", file + ".csr", "-CA", ca + ".pem", "-CAkey",
                          ca + ".key", "-CAcreateserial", "-out", file + ".pem", "-days", "2",
                          "-extfile", ext});
}

// A CA (name.pem, name.key) and a server certificate (name-server.pem/.key) for 127.0.0.1
// signed by it.
void MakeHttpsStubCertificatePair(const std::string& folder, const std::string& name) {
  const std::string ca = folder + "/" + name;
  std::vector<std::string> caArgs = {"req", "-x509"};
  caArgs.insert(caArgs.end(), kHttpsStubEcKey.begin(), kHttpsStubEcKey.end());
  caArgs.insert(caArgs.end(), {"-keyout", ca + ".key", "-out", ca + ".pem", "-days", "2", "-subj",
                               "/CN=" + name + " test CA"});
  RunOpensslForHttpsStub(caArgs);
  MakeHttpsStubServerCertificate(ca, "server", "127.0.0.1", "IP:127.0.0.1,DNS:localhost");
}

}  // namespace

std::string THttpsStubRequest::Header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (::strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  return {};
}

bool THttpsStubRequest::HasHeader(const std::string& name) const {
  for (const auto& h : headers)
    if (::strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
  return false;
}

// The requests folder and a first script, "{}" while no path is scripted, are put in place before
// the process starts, because both are named on its command line. Only cert decides between TLS
// and plain HTTP; key is passed along with it.
THttpsStub::THttpsStub(const std::string& folder, const std::string& cert, const std::string& key)
    : folder_(folder), tls_(!cert.empty()) {
  std::filesystem::create_directories(folder_ + "/requests");
  WriteScript();
  std::vector<std::string> words = {
      "/usr/bin/python3",
      std::string(QX_SOURCE_DIR) + "/tests/support/mailroom/https_stub.py",
      "--script",
      folder_ + "/script.json",
      "--out",
      folder_ + "/requests"};
  if (tls_) words.insert(words.end(), {"--cert", cert, "--key", key});
  port_ = uint16_t(StartPortPeer(peer_, std::move(words), "the HTTPS stub"));
}

THttpsStub::~THttpsStub() { Stop(); }

void THttpsStub::Stop() { peer_.Stop(); }

std::string THttpsStub::BaseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void THttpsStub::Script(const std::string& path, std::vector<THttpsStubAnswer> answers) {
  script_[path] = std::move(answers);
  WriteScript();
}

// Scripts a single answer, which then serves every request to the path because the last answer
// repeats.
void THttpsStub::Script(const std::string& path, const std::string& body, int status) {
  THttpsStubAnswer answer;
  answer.status = status;
  answer.body = body;
  Script(path, {answer});
}

// Writes all paths afresh, not just the changed one. A path "/a" answering "ok" gives
// {"/a":[{"status":200,"headers":{},"body_hex":"6f6b"}]}.
void THttpsStub::WriteScript() const {
  std::string json = "{";
  bool firstPath = true;
  for (const auto& [path, answers] : script_) {
    if (!firstPath) json += ",";
    firstPath = false;
    json += StubJsonString(path) + ":[";
    for (size_t i = 0; i < answers.size(); ++i) {
      const THttpsStubAnswer& a = answers[i];
      if (i) json += ",";
      json += "{\"status\":" + std::to_string(a.status) + ",\"headers\":{";
      for (size_t h = 0; h < a.headers.size(); ++h) {
        if (h) json += ",";
        json += StubJsonString(a.headers[h].first) + ":" + StubJsonString(a.headers[h].second);
      }
      json += "},";
      // Exactly one of the two body keys is written, and bodyFile wins when both fields are set.
      if (!a.bodyFile.empty())
        json += "\"body_file\":" + StubJsonString(a.bodyFile);
      else
        json += "\"body_hex\":\"" + StubHex(a.body) + "\"";
      // 0 is a real value, cutting the body off before its first byte; a negative one leaves the
      // key out.
      if (a.cutAfter >= 0) json += ",\"cut_after\":" + std::to_string(a.cutAfter);
      json += "}";
    }
    json += "]";
  }
  json += "}";
  // Written whole and renamed into place: the peer reads it at any time.
  const std::string tmp = folder_ + "/script.tmp";
  // The stream is a temporary, closed at the semicolon, so the rename below moves a finished file.
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << json;
  std::filesystem::rename(tmp, folder_ + "/script.json");
}

std::vector<THttpsStubRequest> THttpsStub::Requests() const {
  std::vector<THttpsStubRequest> requests;
  // Records are numbered from 1 and the first missing .head file ends the list, so the numbering
  // gives the order of arrival and a gap would hide whatever follows it.
  for (int n = 1;; ++n) {
    const std::string base = folder_ + "/requests/" + std::to_string(n);
    if (!std::filesystem::exists(base + ".head")) break;
    THttpsStubRequest r;
    std::istringstream in(ReadStubFile(base + ".head"));
    std::getline(in, r.method);
    std::getline(in, r.path);
    for (std::string line; std::getline(in, line);) {
      size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;
      r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    r.body = ReadStubFile(base + ".body");
    requests.push_back(std::move(r));
  }
  return requests;
}

// The misnamed certificate is signed with stub-ca's key, so the first pair has to exist before it
// is made.
THttpsTestCertificates MakeHttpsTestCertificates(const std::string& folder) {
  MakeHttpsStubCertificatePair(folder, "stub-ca");
  MakeHttpsStubCertificatePair(folder, "stub-other-ca");
  MakeHttpsStubServerCertificate(folder + "/stub-ca", "misnamed", "elsewhere.invalid",
                                 "DNS:elsewhere.invalid");
  // The values fill THttpsTestCertificates by position; this order must follow the order of its
  // fields.
  return {folder + "/stub-ca.pem",
          folder + "/stub-ca-server.pem",
          folder + "/stub-ca-server.key",
          folder + "/stub-other-ca.pem",
          folder + "/stub-other-ca-server.pem",
          folder + "/stub-other-ca-server.key",
          folder + "/stub-ca-misnamed.pem",
          folder + "/stub-ca-misnamed.key"};
}

std::vector<TRefusedServerCertificate> RefusedServerCertificates(
    const THttpsTestCertificates& certs) {
  return {
      {"another CA", certs.otherCert, certs.otherKey, "(unable to get local issuer certificate)"},
      {"the trusted CA, another host", certs.misnamedCert, certs.misnamedKey,
       "(IP address mismatch)"},
  };
}

}  // namespace qx::test
