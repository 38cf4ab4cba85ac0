#pragma once
// The plain HTTP peer of the self-update tests: update_http_peer.py (Python's http.server)
// run by /usr/bin/python3 on a free 127.0.0.1 port, serving <root>/files and writing the
// paths asked for into <root>/requests.log.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qx::test {

class TUpdateHttpPeer {
 public:
  // Creates <root>/files, starts the peer and waits for its port; raises
  // std::runtime_error when it cannot start.
  explicit TUpdateHttpPeer(const std::string& root);
  ~TUpdateHttpPeer();
  TUpdateHttpPeer(const TUpdateHttpPeer&) = delete;
  TUpdateHttpPeer& operator=(const TUpdateHttpPeer&) = delete;

  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>/"
  std::string Url() const;
  // The folder it serves.
  std::string Files() const { return root_ + "/files"; }
  // The paths asked for so far, in order.
  std::vector<std::string> Requests() const;

 private:
  void Stop();
  std::string root_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace qx::test
