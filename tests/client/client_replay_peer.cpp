// Replays a recorded request file with the built monitor in a network of its own, where
// the monitor's fixed port 9500 is free: brings the loopback interface up, starts a test
// broker behind 127.0.0.1:9500 that accepts only the given login, runs
//   QuintaraMonitor -runfile <file> -rb 127.0.0.1
// and prints the monitor's output line, then one line per request the broker received
// (see DescribeRequest).
//
//   client_replay_peer <QuintaraMonitor> <file> <user@domain> <password>
// Exit code 0 when it could run the monitor, 3 when it could not get a network of its own.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "support/client/replay_description.h"
#include "support/run_program.h"
#include "support/transport/port_forwarder.h"
#include "support/transport/test_broker.h"
#include "transport/transport_startup.h"

namespace {

bool WriteFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return bool(out.flush());
}

// A network namespace of our own: directly when allowed, else inside a user namespace
// that maps the caller to root.
bool OwnNetwork() {
  if (::unshare(CLONE_NEWNET) == 0) return true;
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  WriteFile("/proc/self/setgroups", "deny");
  return WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

bool LoopbackUp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

// Runs the monitor on the file and gives what it printed on standard output.
std::string Run(const char* program, const char* file) {
  qx::test::ProgramOutput run =
      qx::test::RunForOutput(program, {"-runfile", file, "-rb", "127.0.0.1"});
  if (run.error != 0) return std::string("cannot run the monitor: ") + std::strerror(run.error);
  return run.output;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <QuintaraMonitor> <file> <user@domain> <password>\n", argv[0]);
    return 2;
  }
  if (!OwnNetwork() || !LoopbackUp()) {
    std::printf("no network of its own: %s\n", std::strerror(errno));
    return 3;
  }
  qx::InitTransport();
  {
    qx::test::TestCertificate certificate;
    qx::test::TestBroker broker(&certificate);
    broker.SetLogin(argv[3], argv[4]);
    qx::test::PortForwarder forwarder;
    if (!forwarder.Start(9500, broker.Port())) {
      std::printf("port 9500 cannot be used\n");
      return 3;
    }
    std::string output = Run(argv[1], argv[2]);
    if (!output.empty() && output.back() == '\n') output.pop_back();
    std::printf("monitor: %s\n", output.c_str());
    for (const qx::test::BrokerRequest& r : broker.Requests())
      std::printf("%s\n", qx::test::DescribeRequest(r).c_str());
    forwarder.Stop();
    broker.Stop();
  }
  qx::FiniTransport();
  return 0;
}
