#pragma once
// The scripted HTTP(S) peer of the tests: https_stub.py run by /usr/bin/python3 on a free
// 127.0.0.1 port. It answers each path with the answers a test scripts for it (the n-th
// request to a path gets the n-th answer, the last one repeats; an unscripted path 404)
// and records every request it receives. With a certificate it speaks TLS only.
// MakeHttpsTestCertificates makes a test CA with the openssl command.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"

namespace qx::test {

struct THttpsStubAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;      // bytes
  std::string bodyFile;  // when set, the body is this file's bytes instead
  // 0 or more: the Content-Length of the whole body goes out, then only this many bytes of
  // it, and the connection is closed (a transfer cut off in its body).
  int64_t cutAfter = -1;
};

struct THttpsStubRequest {
  std::string method;
  std::string path;                                          // with its query
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  // The first header of that name (compared without case), or "" when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

class THttpsStub {
 public:
  // Starts the peer with the folder it uses for its script and records (created when
  // missing) and waits for its port; raises std::runtime_error when it cannot start.
  // Empty cert and key: plain HTTP.
  THttpsStub(const std::string& folder, const std::string& cert, const std::string& key);
  ~THttpsStub();
  THttpsStub(const THttpsStub&) = delete;
  THttpsStub& operator=(const THttpsStub&) = delete;

  uint16_t Port() const { return port_; }
  // "https://127.0.0.1:<port>" (or http:// without a certificate).
  std::string BaseUrl() const;

  // Replaces the answers of one path (taking effect with the next request to it; the
  // per-path count of requests already answered is kept).
  void Script(const std::string& path, std::vector<THttpsStubAnswer> answers);
  void Script(const std::string& path, const std::string& body, int status = 200);

  // The requests received so far, in arrival order.
  std::vector<THttpsStubRequest> Requests() const;

 private:
  void WriteScript() const;
  void Stop();

  std::string folder_;
  bool tls_ = false;
  std::map<std::string, std::vector<THttpsStubAnswer>> script_;
  TestChild peer_;
  uint16_t port_ = 0;
};

// Certificates made in `folder` by the openssl command: a CA and a server certificate for
// 127.0.0.1 (IP and DNS name "localhost") signed by it, a second CA with its own server
// certificate for the same names, and a certificate of the first CA that names only
// another host ("elsewhere.invalid").
struct THttpsTestCertificates {
  std::string ca, cert, key;
  std::string otherCa, otherCert, otherKey;
  std::string misnamedCert, misnamedKey;
};
THttpsTestCertificates MakeHttpsTestCertificates(const std::string& folder);

// A server certificate and key that a client trusting only `ca` must refuse, with the words
// of OpenSSL's reason that the client's error carries.
struct TRefusedServerCertificate {
  const char* what;
  std::string cert, key;
  const char* reason;
};
// The server certificate of a CA nobody trusts, and the trusted CA's certificate that
// names another host.
std::vector<TRefusedServerCertificate> RefusedServerCertificates(
    const THttpsTestCertificates& certs);

}  // namespace qx::test
