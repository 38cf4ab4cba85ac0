#pragma once
// Relays TCP connections from a fixed loopback port to another loopback port, byte for byte
// (TLS passes through untouched). Lets a program that uses fixed ports (the monitor uses
// 9500, 9504 and 9901) talk to a test broker listening on a port the system chose.
//
// Threads: one accepting thread, and two per relayed connection (one per direction).
// Stop (also run by the destructor) closes everything and joins them. Test support only.

#include <mutex>
#include <thread>
#include <vector>

namespace qx::test {

class PortForwarder {
 public:
  PortForwarder() = default;
  ~PortForwarder();
  PortForwarder(const PortForwarder&) = delete;
  PortForwarder& operator=(const PortForwarder&) = delete;

  // Listens on 127.0.0.1:port and relays to 127.0.0.1:targetPort. False when the port
  // cannot be bound (taken by another program).
  bool Start(int port, int targetPort);
  void Stop();

 private:
  void AcceptLoop();
  void Relay(int from, int to);

  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  int targetPort_ = 0;
  std::thread acceptThread_;
  std::mutex lock_;
  bool stopping_ = false;
  std::vector<int> fds_;
  std::vector<std::thread> relays_;
};

}  // namespace qx::test
