#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "classlib/runtime/startup.h"
#include "platform/memory_info.h"
#include "support/transport/loopback_listener.h"
#include "transport/framed_stream.h"

namespace qx {
namespace {

using Listener = test::LoopbackListener;

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    done += size_t(n);
  }
}

std::string ReadExactly(int fd, size_t size) {
  std::string out(size, '\0');
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::recv(fd, out.data() + done, size - done, 0);
    if (n <= 0) break;
    done += size_t(n);
  }
  out.resize(done);
  return out;
}

// What the client reported, in order; tests wait for a count.
struct Recorder {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::string> events;
  std::vector<std::string> log;

  void Add(std::string e) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(std::move(e));
    changed.notify_all();
  }
  // Waits (bounded, as a guard against hangs) until n events arrived; returns them.
  std::deque<std::string> WaitFor(size_t n) {
    std::unique_lock<std::mutex> g(lock);
    changed.wait_for(g, std::chrono::seconds(20), [&] { return events.size() >= n; });
    return events;
  }
};

Recorder* g_recorder = nullptr;

void LogHook(int32_t type, const AnsiString& text, const AnsiString&) {
  if (g_recorder) g_recorder->Add("log " + std::to_string(type) + " " + text);
}

class FramedStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zb::InitClassLibrary(); }

  void SetUp() override {
    g_recorder = &rec_;
    SetSocketLogHook(&LogHook);
    client_ = TzbAsyncTCPStreamClient::Create();
    client_->SetOnDataReceived(
        [this](const ConnectionRef&, const AnsiString& header, const Ref<zb::IQxDualStream>& body) {
          rec_.Add("recv " + header + " " + body->GetAsString());
        });
    client_->SetOnDataSent([this](const ConnectionRef&, const AnsiString& header, bool failed,
                                  const Ref<zb::IQxDualStream>&) {
      rec_.Add(std::string(failed ? "failed " : "sent ") + header);
    });
    client_->SetOnDisconnect([this](const ConnectionRef&) { rec_.Add("disconnect"); });
    conn_ = zb::As<IzbTCPStreamAsyncConnection>(client_->Connect("127.0.0.1", listener_.Port()));
    peer_ = listener_.Accept();
    ASSERT_GE(peer_, 0);
  }

  void TearDown() override {
    conn_ = nullptr;
    client_ = nullptr;
    if (peer_ >= 0) ::close(peer_);
    SetSocketLogHook(nullptr);
    g_recorder = nullptr;
  }

  static Ref<zb::IQxDualStream> Body(const std::string& text) {
    Ref<zb::TMemStream> s = zb::TMemStream::Create();
    s->SetAsString(text);
    return s;
  }

  Listener listener_;
  Recorder rec_;
  Ref<TzbAsyncTCPStreamClient> client_;
  ConnectionRef conn_;
  int peer_ = -1;
};

const std::string kPrefixZBR5("\x09\x00\x05\x00\x00\x00ZBR", 9);

TEST_F(FramedStreamTest, SendsOneFrameAndRefusesASecondWhileBusy) {
  // Far more than the socket buffers take: the frame stays in progress until the peer reads.
  std::string body(4000000, 'b');
  ASSERT_TRUE(conn_->StartSend(Body(body), "ZBM"));
  EXPECT_FALSE(conn_->StartSend(Body("x"), "ZBM"));  // busy: nothing changes
  std::string wire = ReadExactly(peer_, 9 + body.size());
  // header length 9, body length 4,000,000 = 0x003D0900, "ZBM"
  EXPECT_EQ(wire.substr(0, 9), std::string("\x09\x00\x00\x09\x3D\x00ZBM", 9));
  EXPECT_EQ(wire.substr(9), body);
  EXPECT_EQ(rec_.WaitFor(1).front(), "sent ZBM");
}

TEST_F(FramedStreamTest, TwoFramesInOneWriteAndAnEmptyBody) {
  WriteAll(peer_, kPrefixZBR5 + "hello" + std::string("\x09\x00\x00\x00\x00\x00ZBM", 9));
  auto events = rec_.WaitFor(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "recv ZBR hello");
  EXPECT_EQ(events[1], "recv ZBM ");
}

TEST_F(FramedStreamTest, BadInputClosesWithoutDelivering) {
  struct Case {
    const char* name;
    std::string bytes;
    bool rejectHeader;
    const char* log;
  } cases[] = {
      {"header length under 6", std::string("\x02\x00\x05\x00\x00\x00", 6), false,
       "log 3 Connection was forced to closed due errors"},
      {"body above 2^31-1", std::string("\x09\x00\x00\x00\x00\x80ZBR", 9), false,
       "log 3 Connection was forced to closed due errors"},
      {"header refused", kPrefixZBR5 + "hello", true,
       "log 3 Connection was forced to closed due errors"},
      {"peer closes mid-frame", kPrefixZBR5 + "he", false, "log 3 Client connection was closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    rec_.events.clear();
    SetUp();
    if (c.rejectHeader)
      client_->SetOnCheckHeader(
          [](const ConnectionRef&, const AnsiString&, bool& accept) { accept = false; });
    WriteAll(peer_, c.bytes);
    if (std::string(c.name) == "peer closes mid-frame") {
      ::shutdown(peer_, SHUT_WR);
    }
    auto events = rec_.WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], c.log);
    EXPECT_EQ(events[1], "disconnect");
    EXPECT_EQ(client_->GetConnectionCount(), 0);
    EXPECT_EQ(ReadExactly(peer_, 1), "");  // the client has closed its side
  }
}

TEST_F(FramedStreamTest, PartialFrameTimesOutOnTheNextEvent) {
  std::mutex clockLock;
  std::condition_variable clockAsked;
  int asks = 0;
  auto now = std::chrono::steady_clock::now();
  client_->SetClock([&] {
    std::lock_guard<std::mutex> g(clockLock);
    ++asks;
    clockAsked.notify_all();
    return now;
  });
  client_->SetTimeout(120);
  // The first bytes of a prefix arrive; the client stamps them.
  WriteAll(peer_, kPrefixZBR5.substr(0, 4));
  {
    std::unique_lock<std::mutex> g(clockLock);
    ASSERT_TRUE(clockAsked.wait_for(g, std::chrono::seconds(20), [&] { return asks >= 1; }))
        << "the first bytes were never stamped";
    now += std::chrono::seconds(121);
  }
  WriteAll(peer_, kPrefixZBR5.substr(4, 1));
  auto events = rec_.WaitFor(2);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "log 3 Client connection was timed out");
  EXPECT_EQ(events[1], "disconnect");
}

TEST_F(FramedStreamTest, ClosingWithAnUnsentMessageReportsItFailedOnce) {
  // The peer never reads; fill the buffers, then close from our side.
  std::string body(8 << 20, 'z');
  ASSERT_TRUE(conn_->StartSend(Body(body), "ZBM"));
  client_->RemoveConnection(conn_);
  client_->RemoveConnection(conn_);
  auto events = rec_.WaitFor(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "failed ZBM");
  EXPECT_EQ(events[1], "disconnect");
}

// Frames handed over from inside the report of the first, while its thread is still the
// writer: the connection takes each at once and sends them behind it, in order.
TEST_F(FramedStreamTest, FramesHandedOverDuringAWriteFollowItInOrder) {
  std::vector<bool> taken;
  client_->SetOnDataSent([this, &taken](const ConnectionRef& c, const AnsiString& header,
                                        bool failed, const Ref<zb::IQxDualStream>&) {
    rec_.Add(std::string(failed ? "failed " : "sent ") + header);
    if (header == "ZB0")
      for (const char* h : {"ZB1", "ZB2", "ZB3"})
        taken.push_back(c->StartSend(Body(std::string(5, h[2])), h));
  });
  ASSERT_TRUE(conn_->StartSend(Body("00000"), "ZB0"));
  EXPECT_EQ(taken, std::vector<bool>(3, true));
  std::string expected;
  for (const char* h : {"ZB0", "ZB1", "ZB2", "ZB3"})
    expected += EncodeFramePrefix(h, 5) + std::string(5, h[2]);
  EXPECT_EQ(ReadExactly(peer_, expected.size()), expected);
  auto events = rec_.WaitFor(4);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.end()),
            (std::vector<std::string>{"sent ZB0", "sent ZB1", "sent ZB2", "sent ZB3"}));
}

// Several frames held by the connection when it closes: each is reported failed, the last
// first (the transmitter puts each back at the head of its queue), then the disconnect.
TEST_F(FramedStreamTest, ClosingWithSeveralUnsentFramesReportsEachFailedTheLastFirst) {
  std::vector<bool> taken;
  const std::string big(16 << 20, 'z');  // far more than the socket buffers take
  client_->SetOnDataSent([&](const ConnectionRef& c, const AnsiString& header, bool failed,
                             const Ref<zb::IQxDualStream>&) {
    rec_.Add(std::string(failed ? "failed " : "sent ") + header);
    if (header == "ZB0")
      for (const char* h : {"ZB1", "ZB2", "ZB3"}) taken.push_back(c->StartSend(Body(big), h));
  });
  ASSERT_TRUE(conn_->StartSend(Body("x"), "ZB0"));
  EXPECT_EQ(taken, std::vector<bool>(3, true));
  EXPECT_FALSE(conn_->StartSend(Body("y"), "ZB4"));  // the socket is full: not taken
  client_->RemoveConnection(conn_);
  EXPECT_FALSE(conn_->StartSend(Body("y"), "ZB4"));  // closed: not taken
  auto events = rec_.WaitFor(5);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.end()),
            (std::vector<std::string>{"sent ZB0", "failed ZB3", "failed ZB2", "failed ZB1",
                                      "disconnect"}));
}

// Waits (bounded, as a guard against hangs) until the client has read every byte that
// reached its socket, so the next bytes written come to it in a receive of their own.
bool WaitUntilRead(int clientFd) {
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < until; std::this_thread::yield()) {
    int queued = 0;
    if (::ioctl(clientFd, FIONREAD, &queued) != 0) return false;
    if (queued == 0) return true;
  }
  return false;
}

// A frame "ZBR" whose body bytes differ from their neighbours.
std::string PatternBody(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = char('a' + i % 23);
  return body;
}

std::string FrameZBR(const std::string& body) {
  return EncodeFramePrefix("ZBR", uint32_t(body.size())) + body;
}

TEST_F(FramedStreamTest, BodyInPiecesArrivesIntact) {
  // Cuts are offsets into the frame (prefix 9 bytes: 2 length, 4 body length, "ZBR"); each
  // piece is read by the client before the next is written. A body larger than the receive
  // buffer is received straight into its stream after the first buffered bytes.
  constexpr size_t kBig = 300000;
  struct Case {
    const char* name;
    size_t bodySize;
    std::vector<size_t> cuts;
    bool nextFrameWithTheEnd;  // a whole second frame follows the last byte of the body
  } cases[] = {
      {"inside the length bytes", kBig, {1}, false},
      {"inside the prefix", kBig, {4}, false},
      {"inside the header text", kBig, {7}, false},
      {"exactly at the end of the prefix", kBig, {9}, false},
      {"one byte before the end of the body", kBig, {9 + kBig - 1}, false},
      {"prefix byte by byte, then the body in odd pieces",
       kBig,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9 + 65536, 9 + 65537, 9 + 200001, 9 + kBig - 1},
       false},
      {"the end of the body with the next frame", kBig, {9, 9 + 70000}, true},
      {"a small body byte by byte", 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    rec_.events.clear();
    SetUp();
    const std::string body = PatternBody(c.bodySize);
    std::string wire = FrameZBR(body);
    const std::string next = kPrefixZBR5 + "hello";
    if (c.nextFrameWithTheEnd) wire += next;
    size_t from = 0;
    for (size_t cut : c.cuts) {
      WriteAll(peer_, wire.substr(from, cut - from));
      ASSERT_TRUE(WaitUntilRead(conn_->GetHandle()));
      EXPECT_EQ(rec_.events.size(), 0u) << "delivered after " << cut << " bytes";
      from = cut;
    }
    WriteAll(peer_, wire.substr(from));
    auto events = rec_.WaitFor(c.nextFrameWithTheEnd ? 2 : 1);
    ASSERT_EQ(events.size(), c.nextFrameWithTheEnd ? 2u : 1u);
    EXPECT_TRUE(events[0] == "recv ZBR " + body) << events[0].substr(0, 40);
    if (c.nextFrameWithTheEnd) {
      EXPECT_EQ(events[1], "recv ZBR hello");
    }
    EXPECT_EQ(client_->GetConnectionCount(), 1);
  }
}

TEST_F(FramedStreamTest, BodyMovesToAFileWhenMemoryRunsShortWhileArriving) {
  // Plenty of memory when the frame starts; short after its first piece: the rest of the
  // body goes to a temporary file, and the frame arrives whole.
  std::atomic<bool> shortOfMemory{false};
  zb::platform::SetMemorySampler([&] {
    zb::platform::MemorySample s;
    s.totalPhys = 1ull << 30;
    s.availPhys = shortOfMemory.load() ? 1ull << 20 : 900ull << 20;
    s.memoryLoad = shortOfMemory.load() ? 99 : 10;
    return s;
  });
  std::atomic<int> inFile{-1};
  client_->SetOnDataReceived(
      [&](const ConnectionRef&, const AnsiString& header, const Ref<zb::IQxDualStream>& received) {
        auto* holder = dynamic_cast<zb::TQxDualStreamHolder*>(received.get());
        inFile.store(holder && holder->IsFileMode() ? 1 : 0);
        rec_.Add("recv " + header + " " + received->GetAsString());
      });
  const std::string body = PatternBody(4 << 20);
  const std::string wire = FrameZBR(body);
  WriteAll(peer_, wire.substr(0, 9 + 100000));
  bool read = WaitUntilRead(conn_->GetHandle());
  shortOfMemory.store(true);
  WriteAll(peer_, wire.substr(9 + 100000));
  auto events = rec_.WaitFor(1);
  zb::platform::SetMemorySampler({});
  ASSERT_TRUE(read);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0] == "recv ZBR " + body) << events[0].substr(0, 40);
  EXPECT_EQ(inFile.load(), 1);
}

TEST_F(FramedStreamTest, DropInTheMiddleOfABodyReceivedIntoMemory) {
  // A body far larger than the receive buffer, cut after part of it went straight into its
  // stream: nothing is delivered, the cut is logged as for a small frame, the connection goes.
  const std::string body = PatternBody(1 << 20);
  const std::string wire = FrameZBR(body);
  WriteAll(peer_, wire.substr(0, 9 + 300000));
  ASSERT_TRUE(WaitUntilRead(conn_->GetHandle()));
  ::shutdown(peer_, SHUT_WR);
  auto events = rec_.WaitFor(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "log 3 Client connection was closed");
  EXPECT_EQ(events[1], "disconnect");
  EXPECT_EQ(client_->GetConnectionCount(), 0);
  EXPECT_EQ(ReadExactly(peer_, 1), "");  // the client has closed its side
}

TEST(AsyncSocket, ResolveAddressTable) {
  EXPECT_EQ(ResolveAddress(""), "0.0.0.0");
  EXPECT_EQ(ResolveAddress("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(ResolveAddress("localhost"), "127.0.0.1");
  EXPECT_EQ(ResolveAddress("no-such-host.invalid"), "");
  EXPECT_EQ(ResolveAddress("1.2.3.4.5"), "");
}

TEST(AsyncSocket, ConnectRefusedRaisesSocketError) {
  zb::InitClassLibrary();
  int port;
  {
    Listener l;
    port = l.Port();
  }
  Ref<TzbAsyncTCPStreamClient> client = TzbAsyncTCPStreamClient::Create();
  try {
    client->Connect("127.0.0.1", port);
    FAIL() << "connected";
  } catch (const EzbSocketError& e) {
    EXPECT_EQ(e.Message(), "Windows socket error: Connection refused (111), on API 'connect'");
    EXPECT_EQ(e.ErrorCode(), ECONNREFUSED);
  }
  EXPECT_EQ(client->GetConnectionCount(), 0);
  EXPECT_THROW(client->Connect("", port), EzbSocketError);  // 0.0.0.0 is refused
}

}  // namespace
}  // namespace qx
