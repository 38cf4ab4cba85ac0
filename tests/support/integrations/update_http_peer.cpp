/*
 * Runs a Python HTTP server as a child process for the lifetime of the object. The constructor
 * spawns it with standard output on a pipe, reads the port from the first line and then closes the
 * pipe. Requests reads the log file afresh on each call, and Stop ends and reaps the child.
 */
#include "support/integrations/update_http_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern "C" char** environ;

namespace qx::test {

TUpdateHttpPeer::TUpdateHttpPeer(const std::string& root) : root_(root) {
  ::mkdir(root_.c_str(), 0700);
  ::mkdir(Files().c_str(), 0700);
  std::vector<std::string> words = {
      "/usr/bin/python3",
      std::string(QX_SOURCE_DIR) + "/tests/support/integrations/update_http_peer.py", Files()};
  std::vector<char*> argv;
  // These pointers refer into words, which must not change until posix_spawn returns.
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
  std::string line;
  char c;
  // The write end is closed on this side, so a peer that exits early gives end of file instead of
  // using up the 30 s allowed per byte.
  while (line.find('\n') == std::string::npos) {
    pollfd wait{out[0], POLLIN, 0};
    if (::poll(&wait, 1, 30000) != 1 || ::read(out[0], &c, 1) != 1) break;
    line += c;
  }
  ::close(out[0]);
  port_ = uint16_t(std::atoi(line.c_str()));
  // An empty or non-numeric line also gives 0. The destructor does not run when a constructor
  // throws, so the child is stopped here.
  if (port_ == 0) {
    Stop();
    throw std::runtime_error("the http peer did not start");
  }
}

TUpdateHttpPeer::~TUpdateHttpPeer() { Stop(); }

std::string TUpdateHttpPeer::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::vector<std::string> TUpdateHttpPeer::Requests() const {
  std::vector<std::string> lines;
  std::ifstream in(root_ + "/requests.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void TUpdateHttpPeer::Stop() {
  // Calling kill with 0 or -1 would signal a whole group of processes; this guard also makes a
  // second Stop harmless.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace qx::test
