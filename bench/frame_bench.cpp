// The framed stream on loopback against a raw socket copy of the same bytes: a 64 MiB
// body, and 100-byte frames one after another.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "classlib/runtime/startup.h"
#include "transport/framed_stream.h"

namespace frame_bench {

// Measures how fast framed sends reach a loopback reader, next to plain send calls carrying equal
// bytes. The connecting end sends and a second thread drains the accepted end, so full socket
// buffers do not stall the sender for good. With the 64 MiB body the reader is started and joined
// inside each iteration, so the time includes delivery. With 100-byte frames one reader serves the
// whole run, and an iteration ends at the sent callback or when send returns.
struct Loopback {
  int listenFd = -1;
  int port = 0;
  Loopback() {
    listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listenFd, 4);
    // The port was left at zero for bind, so the kernel picks a free one; getsockname reads it
    // back for the clients.
    socklen_t len = sizeof sa;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~Loopback() { ::close(listenFd); }

  // A raw client socket connected to the listener (with send and receive buffers of
  // `bufferSize` bytes when given); `peer` receives the accepted end.
  int ConnectRaw(int& peer, int bufferSize = 0) const {
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    if (bufferSize > 0) {
      setsockopt(c, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
      setsockopt(c, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // The listen backlog lets the connect finish before accept is called, so one thread can do
    // both in turn.
    peer = ::accept(listenFd, nullptr, nullptr);
    return c;
  }
};

// Reads everything the peer sends until it has `total` bytes.
void Drain(int fd, size_t total) {
  std::string buf(1 << 16, '\0');
  size_t got = 0;
  while (got < total) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    // Zero means the stream has ended and a negative value is an error; with a total of SIZE_MAX
    // this is the way out of the loop.
    if (n <= 0) break;
    got += size_t(n);
  }
}

constexpr size_t kBig = 64u << 20;

void BM_RawSocket64MiB(benchmark::State& state) {
  Loopback lb;
  int peer = -1;
  int c = lb.ConnectRaw(peer, 65536);
  std::string body(kBig, 'x');
  for (auto _ : state) {
    // The total must match prefix plus body: if it were too high, the reader would wait in recv
    // and the join would hang.
    std::thread reader([&] { Drain(peer, kBig + 9); });
    std::string prefix = qx::EncodeFramePrefix("ZBM", uint32_t(kBig));
    ::send(c, prefix.data(), prefix.size(), 0);
    for (size_t done = 0; done < body.size();) {
      size_t n = std::min<size_t>(8192, body.size() - done);
      ssize_t s = ::send(c, body.data() + done, n, 0);
      if (s <= 0) break;
      // A send may take fewer bytes than offered, so the position advances by its result, not by
      // n.
      done += size_t(s);
    }
    reader.join();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
  ::close(peer);
  ::close(c);
}
BENCHMARK(BM_RawSocket64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

struct FramedFixture {
  Loopback lb;
  zb::Ref<qx::TzbAsyncTCPStreamClient> client;
  qx::ConnectionRef conn;
  int peer = -1;
  std::mutex lock;
  std::condition_variable cv;
  int64_t sent = 0;

  FramedFixture() {
    zb::InitClassLibrary();
    client = qx::TzbAsyncTCPStreamClient::Create();
    client->SetOnDataSent([this](const qx::ConnectionRef&, const zb::AnsiString&, bool,
                                 const zb::Ref<zb::IQxDualStream>&) {
      std::lock_guard<std::mutex> g(lock);
      ++sent;
      cv.notify_all();
    });
    conn = zb::As<qx::IzbTCPStreamAsyncConnection>(client->Connect("127.0.0.1", lb.port));
    peer = ::accept(lb.listenFd, nullptr, nullptr);
  }
  ~FramedFixture() {
    // Both references are dropped here because members die in reverse order: the lock and
    // condition variable the callback uses would otherwise go before the client.
    conn = nullptr;
    client = nullptr;
    ::close(peer);
  }
  void SendAndWait(const zb::Ref<zb::IQxDualStream>& body) {
    int64_t before;
    {
      std::lock_guard<std::mutex> g(lock);
      // The count is read before the send starts, so a callback that beats the wait is not lost:
      // with before = 4 and sent already 5, the wait returns at once. The lock is free during
      // StartSend, as the callback needs it.
      before = sent;
    }
    conn->StartSend(body, "ZBM");
    std::unique_lock<std::mutex> g(lock);
    cv.wait(g, [&] { return sent > before; });
  }
};

void BM_FramedStream64MiB(benchmark::State& state) {
  FramedFixture f;
  zb::Ref<zb::TMemStream> body = zb::TMemStream::Create();
  body->SetAsString(std::string(kBig, 'x'));
  for (auto _ : state) {
    std::thread reader([&] { Drain(f.peer, kBig + 9); });
    f.SendAndWait(body);
    reader.join();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
}
BENCHMARK(BM_FramedStream64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FramedStream100ByteFrames(benchmark::State& state) {
  FramedFixture f;
  zb::Ref<zb::TMemStream> body = zb::TMemStream::Create();
  body->SetAsString(std::string(100, 'y'));
  std::thread reader([&] { Drain(f.peer, SIZE_MAX); });
  for (auto _ : state) f.SendAndWait(body);
  state.SetItemsProcessed(state.iterations());
  ::shutdown(f.peer, SHUT_RD);
  // The reader has no byte limit to reach, so the receiving side is shut down and the sender
  // released before the join.
  f.conn = nullptr;
  f.client = nullptr;
  reader.join();
}
BENCHMARK(BM_FramedStream100ByteFrames)->UseRealTime();

void BM_RawSocket100ByteFrames(benchmark::State& state) {
  Loopback lb;
  int peer = -1;
  int c = lb.ConnectRaw(peer);
  std::thread reader([&] { Drain(peer, SIZE_MAX); });
  std::string frame = qx::EncodeFramePrefix("ZBM", 100) + std::string(100, 'y');
  for (auto _ : state) ::send(c, frame.data(), frame.size(), 0);
  state.SetItemsProcessed(state.iterations());
  ::close(c);
  // Closing the sender ends the stream, which lets the reader finish; the peer is closed only
  // after the join, when no thread uses it.
  reader.join();
  ::close(peer);
}
BENCHMARK(BM_RawSocket100ByteFrames)->UseRealTime();

}  // namespace frame_bench
