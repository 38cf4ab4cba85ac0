// A whole FTP upload (log-in, MKD, CWD, a STOR with its size check, QUIT) against a server
// on 127.0.0.1 whose control connection sends the fuzz input: a thread of this process
// accepts the client, writes the bytes at once, ends its side and reads what the client
// sends; when the client asks for an active data connection (PORT) it connects to the
// client's listener, and it accepts a passive one on a data listener of its own, reading
// the file to its end either way. The client keeps bytes read past a reply, so replies
// sent ahead reach it as a quick server's would, and nothing waits for a time-out. Any
// failure must be an exception of the class library, never a crash, a read past the bytes
// or memory beyond what arrived.
//
// A passive client connects to whatever port the PASV reply names: this target's own
// connect sends every IPv4 connection other than the control connection to the data
// listener, so no input reaches another program.
//
// Input: one byte of options (bits 0-1 the TLS mode, 2 MKD and CWD first, 3 an empty
// file, 4 passive), then the server's bytes.
//
// fuzz-links: qx_mailroom
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "classlib/base/exception.h"
#include "classlib/runtime/startup.h"
#include "classlib/stream/dual_stream.h"
#include "fuzz_loopback.h"
#include "mailroom/ftp/zb_ftp.h"

namespace {

constexpr int kFtpFuzzWaitMs = 3000;

// The ports of the control and the data listener; the server thread's own connections go
// where they are aimed.
std::atomic<uint16_t> g_ftpControlPort{0}, g_ftpDataPort{0};
thread_local bool t_ftpConnectDirect = false;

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
  if (std::sscanf(line.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
    return;
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  FtpFuzzTimeouts(s);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t((p1 & 255) * 256 + (p2 & 255)));
  t_ftpConnectDirect = true;
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) FtpFuzzDrain(s);
  t_ftpConnectDirect = false;
  ::close(s);
}

// The server: one connection, the bytes at once, then the client's commands to their end
// and any passive data connection.
void FtpFuzzServer(int listener, int dataListener, const std::string& bytes) {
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
  for (;;) {
    pollfd ready[2] = {{s, POLLIN, 0}, {dataListener, POLLIN, 0}};
    if (::poll(ready, 2, kFtpFuzzWaitMs) <= 0) break;
    if (ready[1].revents & POLLIN) {
      int data = ::accept4(dataListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (data >= 0) {
        FtpFuzzTimeouts(data);
        FtpFuzzDrain(data);
        ::close(data);
      }
    }
    if (!ready[0].revents) continue;
    char c;
    if (::recv(s, &c, 1, 0) != 1) break;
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
  FtpFuzzServerThread(int listener, int dataListener)
      : listener_(listener), dataListener_(dataListener), thread_([this] { Run(); }) {
    thread_.detach();
  }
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
      FtpFuzzServer(listener_, dataListener_, bytes);
      std::lock_guard<std::mutex> lock(mutex_);
      pending_ = false;
      changed_.notify_all();
    }
  }
  int listener_;
  int dataListener_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string bytes_;
  bool pending_ = false;
  std::thread thread_;
};

}  // namespace

// Every IPv4 connection of this process other than the control connection goes to the data
// listener (the server thread's own connections excepted).
extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
  sockaddr_in redirected;
  if (!t_ftpConnectDirect && address && address->sa_family == AF_INET &&
      length >= sizeof redirected) {
    std::memcpy(&redirected, address, sizeof redirected);
    if (ntohs(redirected.sin_port) != g_ftpControlPort) {
      redirected.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      redirected.sin_port = htons(g_ftpDataPort);
      address = reinterpret_cast<const sockaddr*>(&redirected);
    }
  }
  return int(::syscall(SYS_connect, fd, address, length));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (zb::InitClassLibrary(), true);
  (void)started;
  // More than the socket buffers take at once would make the server wait for the client.
  if (size < 1 || size > 32768) return 0;
  const uint8_t options = data[0];
  static FtpFuzzServerThread* server = [] {
    uint16_t control = 0, data = 0;
    int listener = qx::fuzz::FuzzLoopbackListener(control, 0, 4);
    int dataListener = qx::fuzz::FuzzLoopbackListener(data, 0, 4);
    g_ftpControlPort = control;
    g_ftpDataPort = data;
    return new FtpFuzzServerThread(listener, dataListener);
  }();
  server->Start(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  {
    qx::TZbFTP ftp;
    ftp.Server = "127.0.0.1";
    ftp.Port = g_ftpControlPort;
    ftp.UserName = "payroll";
    ftp.Password = "s3cret";
    ftp.Timeout = kFtpFuzzWaitMs;
    ftp.Tls = qx::TZbFtpTls((options & 3) % 3);
    ftp.Passive = (options & 16) != 0;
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
