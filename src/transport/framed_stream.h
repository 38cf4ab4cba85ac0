#pragma once
// Whole messages over asynchronous TCP connections. A message is a short header text and
// a body held in a dual stream; on the wire it is one frame (transport/frame_codec.h).
// The stream client owns the connections and reports five events; each connection reads
// and writes frames piecewise as network events arrive. It reads one frame at a time; it
// writes the frames it has taken in order, several in one gathered write when their bodies
// lie in memory.
//
// Events are fired after the connection's locks are released, on the thread that ran the
// network event (or on the thread that writes, when frames leave at once). A
// frame is delivered only when complete; a bad prefix, a refused header, a partial frame
// older than Timeout seconds or a peer that closes mid-frame closes the connection.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "classlib/runtime/guarded.h"
#include "classlib/stream/dual_stream.h"
#include "transport/async_socket.h"
#include "transport/frame_codec.h"

namespace qx {

class IzbTCPStreamAsyncConnection : public virtual IzbTCPSocket {
 public:
  ZB_IID("{BC33F17D-5FE8-46FB-BD59-9D1900F4FE11}");
  // 0 both ways, 1 incoming only, 2 outgoing only (set by the layers above).
  virtual uint8_t GetDirection() = 0;
  virtual void SetDirection(uint8_t value) = 0;
  // Hands a message over for sending; false (and nothing changes) while the connection
  // waits for the socket to take what it already has (or, over TLS, while a frame is in
  // progress), and once it is closing. A plain connection writes at once on the caller's
  // thread (OnDataSent may fire before this returns); when another thread is writing on it,
  // the message is added behind that thread's frames and leaves with them. OnDataSent
  // reports the messages in the order they were handed over; a close reports every message
  // not sent in full as failed, the last one first, so that a receiver that puts each back
  // at the head of its queue keeps their order. The stream belongs to the connection until
  // OnDataSent reports it.
  virtual bool StartSend(const Ref<zb::IQxDualStream>& stream, const AnsiString& header) = 0;
};

using ConnectionRef = Ref<IzbTCPStreamAsyncConnection>;
using TOnCheckHeader =
    std::function<void(const ConnectionRef&, const AnsiString& header, bool& accept)>;
using TOnDataReceived = std::function<void(const ConnectionRef&, const AnsiString& header,
                                           const Ref<zb::IQxDualStream>&)>;
using TOnDataSent = std::function<void(const ConnectionRef&, const AnsiString& header, bool failed,
                                       const Ref<zb::IQxDualStream>&)>;
using TOnConnectionEvent = std::function<void(const ConnectionRef&)>;

class IzbTCPStreamCommunicator : public virtual zb::IInterface {
 public:
  ZB_IID("{9D4794AA-927C-4CB5-8FA2-F8784D25805A}");
  virtual int32_t GetConnectionCount() = 0;
  virtual int32_t GetTimeout() = 0;
  virtual void SetTimeout(int32_t seconds) = 0;
  virtual ConnectionRef GetConnection(int32_t index) = 0;
  virtual ConnectionRef FindConnection(const AnsiString& connectionId) = 0;
  virtual std::vector<ConnectionRef> GetConnections() = 0;
  virtual void Disconnect(const AnsiString& connectionId) = 0;
  virtual TOnDataSent GetOnDataSent() = 0;
  virtual TOnCheckHeader GetOnCheckHeader() = 0;
  virtual TOnDataReceived GetOnDataReceived() = 0;
  virtual void SetOnDataSent(TOnDataSent handler) = 0;
  virtual void SetOnDataReceived(TOnDataReceived handler) = 0;
  virtual void SetOnCheckHeader(TOnCheckHeader handler) = 0;
  virtual TOnConnectionEvent GetOnConnect() = 0;
  virtual void SetOnConnect(TOnConnectionEvent handler) = 0;
  virtual TOnConnectionEvent GetOnDisconnect() = 0;
  virtual void SetOnDisconnect(TOnConnectionEvent handler) = 0;
  virtual std::vector<ConnectionRef> GetSessionConnections(const AnsiString& sessionId) = 0;
  // How many connections GetSessionConnections would list.
  virtual int32_t CountSessionConnections(const AnsiString& sessionId) {
    return int32_t(GetSessionConnections(sessionId).size());
  }
  // Every connection of the old session gets the new session ID.
  virtual void ReassignSession(const AnsiString& oldSessionId, const AnsiString& newSessionId) = 0;
};

class TzbAsyncTCPStreamClient;

// One framed connection. The receive side is serialised by the receive lock, the send
// side by the send lock; StartSend may be called from any thread.
class TzbAsyncTCPStreamConnection : public TzbAsyncTCPSocket,
                                    public virtual IzbTCPStreamAsyncConnection {
  ZB_INTERFACES(TzbAsyncTCPSocket, IzbTCPStreamAsyncConnection)
 public:
  static constexpr size_t kIncomingBufferSize = 65536;
  static constexpr size_t kOutgoingBufferSize = 8192;
  // The most of a body asked for by one receive straight into its stream (the memory rule
  // is asked per receive, so a body in memory still grows by steps it admits).
  static constexpr int32_t kDirectReceiveLimit = 1 << 20;

  uint8_t GetDirection() override { return direction_.load(); }
  void SetDirection(uint8_t value) override { direction_.store(value); }
  bool StartSend(const Ref<zb::IQxDualStream>& stream, const AnsiString& header) override;

  void OnRead() override;
  void OnWrite() override;
  void OnClose() override;

 protected:
  TzbAsyncTCPStreamConnection() : decoder_(kIncomingBufferSize) {}
  template <class T>
  friend Ref<T> zb::Construct();

 private:
  TzbAsyncTCPStreamClient* StreamClient();
  bool TimedOut(std::chrono::steady_clock::time_point last);
  // Parses buffered bytes until a frame completes or they run out; receive lock held.
  bool ParseBuffered();
  // Receives (when nothing is buffered) and delivers at most one frame; true when bytes
  // of a next frame wait in the buffer, or when bytes came and the frame goes on (the
  // socket is read until it has nothing more). The partial-frame time-out is checked on
  // the first call of an event only.
  bool ReadFrame(bool firstOfEvent);
  // Receives into the buffer, or straight into the frame's stream when a body is in
  // progress and the stream is in memory; the byte count, 0 when nothing came.
  int32_t ReceiveSome();

  std::atomic<uint8_t> direction_{0};

  // Receive side, under the socket's receive lock (the base class's, which callers also
  // hold across calls and which the receive calls take again), so it stays a plain lock.
  // Left uninitialised: only the bytes a receive wrote are read, so the pages a short
  // exchange never fills are never touched.
  std::unique_ptr<uint8_t[]> inBuffer_ =
      std::make_unique_for_overwrite<uint8_t[]>(kIncomingBufferSize);
  size_t inFill_ = 0;
  size_t inPos_ = 0;
  FrameDecoder decoder_;
  Ref<zb::TQxDualStreamHolder> inStream_;
  std::chrono::steady_clock::time_point inActivity_{};

  // Writes the frames taken until none is left or the socket takes no more; the caller has
  // claimed the writer's role (OutState::writing).
  void WriteFrames();

  // Send side. One thread at a time writes (the one that claimed `writing`); it holds the
  // send lock (taken before this one) while it writes and lets go of both before it reports
  // what it sent. Others add frames behind it under this lock alone, without waiting.
  struct OutFrame {
    OutFrame(const Ref<zb::IQxDualStream>& s, const AnsiString& h)
        : encoder(kOutgoingBufferSize), stream(s), header(h) {}
    FrameEncoder encoder;
    Ref<zb::IQxDualStream> stream;
    AnsiString header;
  };
  struct OutState {
    std::deque<OutFrame> frames;  // taken, in order; the first may be partly written
    bool writing = false;         // a thread runs WriteFrames
    bool blocked = false;         // the socket took no more: the rest waits for writability
    bool closing = false;         // OnClose took the frames: no more are taken
    std::chrono::steady_clock::time_point activity{};
  };
  zb::Guarded<OutState> out_;
};

// The client of framed connections: connects, owns the connections and fires the events.
class TzbAsyncTCPStreamClient : public TzbAsyncTCPClient, public virtual IzbTCPStreamCommunicator {
  ZB_INTERFACES(TzbAsyncTCPClient, IzbTCPStreamCommunicator)
 public:
  static Ref<TzbAsyncTCPStreamClient> Create();
  ~TzbAsyncTCPStreamClient() override;

  int32_t GetConnectionCount() override;
  int32_t GetTimeout() override;
  void SetTimeout(int32_t seconds) override;
  ConnectionRef GetConnection(int32_t index) override;
  ConnectionRef FindConnection(const AnsiString& connectionId) override;
  std::vector<ConnectionRef> GetConnections() override;
  void Disconnect(const AnsiString& connectionId) override;
  TOnDataSent GetOnDataSent() override;
  TOnCheckHeader GetOnCheckHeader() override;
  TOnDataReceived GetOnDataReceived() override;
  void SetOnDataSent(TOnDataSent handler) override;
  void SetOnDataReceived(TOnDataReceived handler) override;
  void SetOnCheckHeader(TOnCheckHeader handler) override;
  TOnConnectionEvent GetOnConnect() override;
  void SetOnConnect(TOnConnectionEvent handler) override;
  TOnConnectionEvent GetOnDisconnect() override;
  void SetOnDisconnect(TOnConnectionEvent handler) override;
  std::vector<ConnectionRef> GetSessionConnections(const AnsiString& sessionId) override;
  int32_t CountSessionConnections(const AnsiString& sessionId) override;
  void ReassignSession(const AnsiString& oldSessionId, const AnsiString& newSessionId) override;

  void ConnectionOpened(TzbAsyncTCPSocket* connection) override;
  void ConnectionClosed(TzbAsyncTCPSocket* connection) override;

  // The clock of the partial-frame time-out (tests put in their own).
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  void SetClock(Clock clock);
  std::chrono::steady_clock::time_point Now();

 protected:
  TzbAsyncTCPStreamClient() = default;
  template <class T>
  friend Ref<T> zb::Construct();
  Ref<TzbAsyncTCPSocket> CreateConnection() override;

 private:
  struct Settings {  // the events, the time-out and the clock
    int32_t timeout = 120;
    TOnCheckHeader onCheckHeader;
    TOnDataReceived onDataReceived;
    TOnDataSent onDataSent;
    TOnConnectionEvent onConnect;
    TOnConnectionEvent onDisconnect;
    Clock clock;
  };
  zb::Guarded<Settings> settings_;
};

}  // namespace qx
