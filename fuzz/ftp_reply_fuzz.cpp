// A whole FTP upload (log-in, MKD, CWD, an active-mode STOR with its size check, QUIT)
// against a server on 127.0.0.1 whose control connection sends the fuzz input: a thread of
// this process accepts the client, writes the bytes at once, ends its side and reads what
// the client sends; when the client asks for a data connection (PORT) it connects to the
// client's listener and reads the file to its end. The client keeps bytes read past a
// reply, so replies sent ahead reach it as a quick server's would, and nothing waits for a
// time-out. Any failure must be an exception of the class library, never a crash, a read
// past the bytes or memory beyond what arrived.
//
// Input: one byte of options (bits 0-1 the TLS mode, 2 MKD and CWD first, 3 an empty
// file), then the server's bytes. Passive mode is left out: the client would connect to
// whatever port a reply names.
//
// fuzz-links: qx_mailroom
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "classlib/base/exception.h"
#include "classlib/runtime/startup.h"
#include "classlib/stream/dual_stream.h"
#include "mailroom/ftp/zb_ftp.h"

namespace {

constexpr int kFtpFuzzWaitMs = 3000;

int FtpFuzzListener(uint16_t& port) {
  static uint16_t listenPort = 0;
  static int listener = [] {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s, 4) != 0 || ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      __builtin_trap();
    listenPort = ntohs(address.sin_port);
    return s;
  }();
  port = listenPort;
  return listener;
}

void FtpFuzzTimeouts(int s) {
  timeval limit{kFtpFuzzWaitMs / 1000, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Reads until the end of the stream (or an error).
void FtpFuzzDrain(int s) {
  char sink[4096];
  ssize_t n;
  do {
    n = ::recv(s, sink, sizeof sink, 0);
  } while (n > 0);
}

// The client's own "PORT h1,h2,h3,h4,p1,p2": connects to that port of 127.0.0.1 and reads
// the file.
void FtpFuzzDataConnection(const std::string& line) {
  unsigned h1, h2, h3, h4, p1, p2;
  if (std::sscanf(line.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2) != 6) return;
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  FtpFuzzTimeouts(s);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t((p1 & 255) * 256 + (p2 & 255)));
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) FtpFuzzDrain(s);
  ::close(s);
}

// The server: one connection, the bytes at once, then the client's commands to their end.
void FtpFuzzServer(int listener, const std::string& bytes) {
  pollfd wait{listener, POLLIN, 0};
  if (::poll(&wait, 1, kFtpFuzzWaitMs) != 1) return;
  int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (s < 0) return;
  FtpFuzzTimeouts(s);
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  ::shutdown(s, SHUT_WR);
  std::string line;
  char c;
  while (::recv(s, &c, 1, 0) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.compare(0, 5, "PORT ") == 0) FtpFuzzDataConnection(line);
    line.clear();
  }
  ::close(s);
}

// The server thread, made once: each input hands it the bytes and waits for its session.
class FtpFuzzServerThread {
 public:
  explicit FtpFuzzServerThread(int listener) : listener_(listener), thread_([this] { Run(); }) { thread_.detach(); }
  void Start(std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_ = std::move(bytes);
    pending_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
  }

 private:
  void Run() {
    for (;;) {
      std::string bytes;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return pending_; });
        bytes = bytes_;
      }
      FtpFuzzServer(listener_, bytes);
      std::lock_guard<std::mutex> lock(mutex_);
      pending_ = false;
      changed_.notify_all();
    }
  }
  int listener_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string bytes_;
  bool pending_ = false;
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (zb::InitClassLibrary(), true);
  (void)started;
  // More than the socket buffers take at once would make the server wait for the client.
  if (size < 1 || size > 32768) return 0;
  const uint8_t options = data[0];
  uint16_t port = 0;
  int listener = FtpFuzzListener(port);
  static FtpFuzzServerThread* server = new FtpFuzzServerThread(listener);
  server->Start(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  {
    qx::TZbFTP ftp;
    ftp.Server = "127.0.0.1";
    ftp.Port = port;
    ftp.UserName = "payroll";
    ftp.Password = "s3cret";
    ftp.Timeout = kFtpFuzzWaitMs;
    ftp.Tls = qx::TZbFtpTls((options & 3) % 3);
    try {
      ftp.Connect();
    } catch (const zb::Exception&) {
    }
    if (options & 4) {
      try {
        ftp.CreateDirectory("box 1");
      } catch (const zb::Exception&) {
      }
      try {
        ftp.SetCurrentDirectory("box 1");
      } catch (const zb::Exception&) {
      }
    }
    zb::Ref<zb::IQxDualStream> file = zb::TMemStream::Create();
    if (!(options & 8)) file->SetAsString("0123456789");
    try {
      ftp.PutStream(*file, "result.pdf");
    } catch (const zb::Exception&) {
    }
    ftp.Disconnect();
  }
  server->Wait();
  return 0;
}
