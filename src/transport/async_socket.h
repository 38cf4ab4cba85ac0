#pragma once
// Reference-counted TCP sockets whose network events are handled as pool tasks.
//
// A client (TzbAsyncTCPClient) opens outgoing connections. Its socket group indexes the
// live sockets by handle, connection ID and session ID, runs one event loop (epoll, the
// task "Sockets message loop" on the group's pool "Async Socket TM") and calls a virtual
// handler of the socket for each network event: reads and writes of a socket without a
// layer on the loop's thread, every other event as a "Socket Event" task of the pool.
// Events are keyed by a per-socket serial number that is never reused, so an event of
// a closed socket is ignored even when the system hands its descriptor number to a new
// socket at once.
//
// TLS sits between a socket's reads and writes and the network through SocketLayer (see
// below); the plain socket calls are RawReceive/RawSend.

#include <sys/uio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "classlib/runtime/guarded.h"
#include "classlib/runtime/thread_manager.h"
#include "platform/epoll_loop.h"
#include "transport/transport_exceptions.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

// Network event codes, as the handlers know them.
inline constexpr int32_t kEventRead = 1;
inline constexpr int32_t kEventWrite = 2;
inline constexpr int32_t kEventOutOfBand = 4;
inline constexpr int32_t kEventAccept = 8;
inline constexpr int32_t kEventConnect = 16;
inline constexpr int32_t kEventClose = 32;

class IzbSocket : public virtual zb::IInterface {
 public:
  ZB_IID("{165CBEAA-D813-4D4C-9434-0EECCB9698BF}");
  virtual int GetHandle() = 0;
  virtual AnsiString GetID() = 0;
  virtual void SetID(const AnsiString& id) = 0;
  virtual AnsiString GetSessionID() = 0;
  virtual void SetSessionID(const AnsiString& sessionId) = 0;
  virtual void LockReceive() = 0;
  virtual void UnlockReceive() = 0;
  virtual void LockSend() = 0;
  virtual void UnlockSend() = 0;
  // Dotted address of the local end; empty when the system cannot tell.
  virtual AnsiString GetLocalAddress() = 0;
  // -1 when the system cannot tell.
  virtual int32_t GetLocalPort() = 0;
  // One receive of at most size bytes; 0 when it would block or the peer has closed.
  virtual int32_t Receive(void* buffer, int32_t size) = 0;
  // One send; the bytes accepted, 0 when it would block.
  virtual int32_t Send(const void* data, int32_t length) = 0;
};

class IzbTCPSocket : public virtual IzbSocket {
 public:
  ZB_IID("{89D2C7FF-56D2-4789-B2E8-B9FE9323F48C}");
  virtual AnsiString GetHost() = 0;
  virtual int32_t GetPort() = 0;
  virtual bool GetConnected() = 0;
  virtual AnsiString GetLastErrorText() = 0;
};

class IzbAsyncTCPClient : public virtual zb::IInterface {
 public:
  ZB_IID("{EAED7608-4127-4548-B4AC-A4A60F8F55CC}");
  virtual void EnableSSL(const AnsiString& host, int32_t port,
                         const AnsiString& certificateFile) = 0;
  virtual void DisableSSL(const AnsiString& host, int32_t port) = 0;
  virtual int32_t GetThreadCount() = 0;
  virtual void SetThreadCount(int32_t count) = 0;
  // Opens a connection; raises on failure.
  virtual Ref<IzbTCPSocket> Connect(const AnsiString& host, int32_t port) = 0;
  // Closes the connection (runs its OnClose).
  virtual void RemoveConnection(const Ref<IzbTCPSocket>& connection) = 0;
};

// Adds an event of class "Async Sockets" to the global event log when one exists (type 3
// for forced closes and time-outs, 4 for unexpected errors). Errors while logging are
// ignored. A hook, when set, sees every event instead (tests).
void AddSocketLogEvent(int32_t type, const AnsiString& text, const AnsiString& details);
using SocketLogHook = void (*)(int32_t type, const AnsiString& text, const AnsiString& details);
void SetSocketLogHook(SocketLogHook hook);

// Host names and addresses (IPv4).
// "" gives "0.0.0.0"; a dotted address is returned as it is; any other text is looked up
// (also when it begins with a digit); a name that cannot be resolved gives "".
AnsiString ResolveAddress(const AnsiString& name);
// The host name of a dotted address; "" when there is none.
AnsiString ResolveName(const AnsiString& address);

class TzbAsyncSocket;
class TzbAsyncSocketGroup;
class TzbAsyncTCPClient;

// A layer between a socket's reads and writes and the network (TLS). Attached to one
// socket for its lifetime; called on the socket's event tasks, so it guards its own state.
class SocketLayer {
 public:
  virtual ~SocketLayer() = default;
  // Offered every network event before its handler; true when the layer consumed it.
  virtual bool ContinueEvent(TzbAsyncSocket& socket, int32_t event) = 0;
  virtual int32_t Receive(TzbAsyncSocket& socket, void* buffer, int32_t size) = 0;
  virtual int32_t Send(TzbAsyncSocket& socket, const void* data, int32_t length) = 0;
  // True while the layer's own handshake has not finished.
  virtual bool HandshakePending() = 0;
  // True when the layer holds received bytes that no network event will announce.
  virtual bool HasBufferedData() = 0;
  // The socket is closing: free the session (no shutdown message).
  virtual void Close(TzbAsyncSocket& socket) = 0;
};

// Makes the TLS layer of a new connection to host:port with the certificate file given
// to EnableSSL. Installed by the TLS unit at start-up; without it EnableSSL raises.
using SocketLayerFactory = std::function<std::unique_ptr<SocketLayer>(
    const AnsiString& host, int32_t port, const AnsiString& certificateFile)>;
void SetSocketLayerFactory(SocketLayerFactory factory);

// A socket handle with its IDs and locks. Threads: Receive and Send serialise on the
// receive and send locks; the destructor takes both (receive first) and closes the handle.
class TzbSocket : public zb::TInterfacedObject, public virtual IzbSocket {
  ZB_INTERFACES(zb::TInterfacedObject, IzbSocket)
 public:
  ~TzbSocket() override;

  int GetHandle() override { return handle_.load(); }
  AnsiString GetID() override;
  void SetID(const AnsiString& id) override;
  AnsiString GetSessionID() override;
  void SetSessionID(const AnsiString& sessionId) override;
  void LockReceive() override { receiveLock_.lock(); }
  void UnlockReceive() override { receiveLock_.unlock(); }
  void LockSend() override { sendLock_.lock(); }
  void UnlockSend() override { sendLock_.unlock(); }
  AnsiString GetLocalAddress() override;
  int32_t GetLocalPort() override;
  int32_t Receive(void* buffer, int32_t size) override;
  int32_t Send(const void* data, int32_t length) override;

  // The plain socket calls, under the receive or send lock. RawReceive gives -1 when the
  // peer has closed (the caller decides what that means), 0 when it would block.
  int32_t RawReceive(void* buffer, int32_t size);
  int32_t RawSend(const void* data, int32_t length);
  // One gathered send of the parts; the bytes accepted, 0 when it would block.
  size_t RawSendV(const iovec* parts, int count);
  // True when a one-byte peek finds data waiting.
  bool DataAvailable();

  // Result other than -1: true. -1: records the error; "would block" gives false, any
  // other error raises EzbSocketError with the socket error text for apiName.
  bool CheckResult(long result, const char* apiName);
  int32_t LastError() const { return lastError_.load(); }
  void CloseHandle();

 protected:
  TzbSocket() = default;
  void DoOnConstruction() override;
  // Adopts a handle; "Socket handle is not valid" for -1.
  void SetHandle(int handle);
  // Called after the local receive sees the peer's end of stream.
  virtual void OnPeerClosed() {}

  // The receive and send locks hold no data of their own: they serialise the socket calls
  // of each direction, callers hold them across calls (LockReceive, LockSend), and derived
  // classes keep their receive and send state under them.
  std::recursive_mutex receiveLock_;
  std::recursive_mutex sendLock_;
  // Atomic, read by every socket call without a lock; taken away under both locks.
  std::atomic<int> handle_{-1};
  std::atomic<int32_t> lastError_{0};
  struct Fields {
    AnsiString id;
    AnsiString sessionId;
    AnsiString lastErrorText;
  };
  zb::Guarded<Fields> fields_;
};

// A socket driven by network events; the handlers are empty here. Belongs to one group
// (a back pointer without a count, cleared when the group goes).
class TzbAsyncSocket : public TzbSocket {
 public:
  void SetID(const AnsiString& id) override;
  void SetSessionID(const AnsiString& sessionId) override;
  int32_t Receive(void* buffer, int32_t size) override;
  int32_t Send(const void* data, int32_t length) override;
  // A gathered send on a socket without a layer; asks for a write event when it would
  // block.
  size_t SendV(const iovec* parts, int count);

  virtual void OnAccept() {}
  virtual void OnRead() {}
  virtual void OnWrite() {}
  virtual void OnConnect() {}
  virtual void OnClose() {}
  virtual void OnOutOfBand() {}
  // Raises EzbSocketError with the system's message for errorCode.
  virtual void OnSocketError(int32_t eventCode, int32_t errorCode);
  // An exception raised while handling an event; set handled to keep it from the pool.
  virtual void OnException(const zb::Exception& e, bool& handled);

  uint64_t Serial() const { return serial_; }
  TzbAsyncSocketGroup* Group() const { return group_.load(); }
  SocketLayer* Layer() const { return layer_.get(); }
  void AttachLayer(std::unique_ptr<SocketLayer> layer) { layer_ = std::move(layer); }
  std::atomic<bool>& DelayedEventPending() { return delayedEventPending_; }

  // Asks for a write event once the system can take more bytes.
  void WantWrite();
  // Posts an event for this socket to its group (delayMs < 1: now).
  void PostEvent(int32_t event, int32_t delayMs = 0, int32_t error = 0);

 protected:
  TzbAsyncSocket() = default;
  void OnPeerClosed() override;
  void FreeLayer();

 private:
  friend class TzbAsyncSocketGroup;
  // Event-loop interest.
  struct PollState {
    bool registered = false;
    bool readInFlight = false;
    bool writeInFlight = false;
    bool wantWrite = false;
    bool holdForRead = false;  // a hang-up was seen: wait for the read to finish
  };
  zb::Guarded<PollState> poll_;
  // Atomic: set by the receive that meets the end of the stream, read when arming.
  std::atomic<bool> peerClosed_{false};

  const uint64_t serial_ = NextSerial();
  std::atomic<TzbAsyncSocketGroup*> group_{nullptr};
  // Attached by Connect before the socket is watched; only read afterwards.
  std::unique_ptr<SocketLayer> layer_;
  std::atomic<bool> delayedEventPending_{false};
  static uint64_t NextSerial();
};

// An outgoing TCP connection made by TzbAsyncTCPClient::Connect.
class TzbAsyncTCPSocket : public TzbAsyncSocket, public virtual IzbTCPSocket {
  ZB_INTERFACES(TzbAsyncSocket, IzbTCPSocket)
 public:
  AnsiString GetHost() override;
  int32_t GetPort() override { return port_; }
  bool GetConnected() override { return connected_.load(); }
  AnsiString GetLastErrorText() override;

  void OnConnect() override;
  void OnClose() override;
  void OnException(const zb::Exception& e, bool& handled) override;

  TzbAsyncTCPClient* Client() const { return client_.load(); }

 protected:
  TzbAsyncTCPSocket() = default;
  template <class T>
  friend Ref<T> zb::Construct();

 private:
  friend class TzbAsyncTCPClient;
  friend class TzbAsyncSocketGroup;
  std::atomic<bool> connected_{false};
  std::atomic<bool> closed_{false};
  // Set by Connect before the socket is indexed or watched; only read afterwards.
  AnsiString host_;
  int32_t port_ = 0;
  std::atomic<TzbAsyncTCPClient*> client_{nullptr};
};

// The sockets of one client, their event loop and their event pool. Owned by the client.
// All members are thread-safe; the indexes share one lock.
class TzbAsyncSocketGroup {
 public:
  ZB_DISALLOW_COPY(TzbAsyncSocketGroup);
  explicit TzbAsyncSocketGroup(TzbAsyncTCPClient* client);
  ~TzbAsyncSocketGroup();

  void AddSocket(const Ref<TzbAsyncSocket>& socket);
  void RemoveSocket(TzbAsyncSocket* socket);
  Ref<TzbAsyncSocket> FindByHandle(int handle);
  Ref<TzbAsyncSocket> FindByID(const AnsiString& id);
  Ref<TzbAsyncSocket> FindBySerial(uint64_t serial);
  int32_t GetCount();
  Ref<TzbAsyncSocket> GetSocket(int32_t index);
  std::vector<Ref<TzbAsyncSocket>> GetSockets();
  // The sockets of a session (compared without regard to case).
  std::vector<Ref<TzbAsyncSocket>> GetSessionSockets(const AnsiString& sessionId);
  // How many of them offer the interface, without listing them.
  int32_t CountSessionSockets(const AnsiString& sessionId, const zb::Guid& iid);

  // Starts the event loop (true) or stops it and every event task (false).
  void SetActive(bool active);
  bool Active();
  // Queues an event for the socket: at once (delayMs < 1, ignored while inactive) or
  // after delayMs as a "Delayed Socket Event" task of the global pool; a second delayed
  // event while one waits is dropped.
  void PostSocketEvent(TzbAsyncSocket* socket, int32_t event, int32_t delayMs, int32_t error);

  // Starts watching a connected socket's events.
  void Watch(TzbAsyncSocket* socket);
  const Ref<zb::IThreadManager>& EventPool() const { return pool_; }
  TzbAsyncTCPClient* Client() const { return client_; }
  // True on a thread that runs one of this group's socket events (on the loop's thread or
  // as a task): the client's destructor, which waits for those events, must not run there.
  bool InEvent() const;

 private:
  friend class TzbAsyncSocket;
  void Reindex(TzbAsyncSocket* socket, const AnsiString* oldId, const AnsiString* oldSession);
  void OnLoopEvent(const zb::platform::LoopEvent& e);
  // Runs the event's handler: reads and writes of a plain socket at once on the loop's
  // thread (they never block), everything else as a "Socket Event" task of the pool.
  void Deliver(const Ref<TzbAsyncSocket>& s, int32_t event, int32_t error, int readiness);
  void RunSocketEvent(uint64_t serial, int32_t event, int32_t error, int readiness);
  // The socket's poll state, locked by the caller.
  void Arm(TzbAsyncSocket* s, TzbAsyncSocket::PollState& poll);
  void DelayedTaskEnded();

  // Set by the constructor; the pool is let go only by the destructor, after every task.
  TzbAsyncTCPClient* client_;
  Ref<zb::IThreadManager> pool_;

  struct LoopState {  // the loop's life
    std::unique_ptr<zb::platform::EpollLoop> loop;
    int32_t task = 0;
  };
  zb::Guarded<LoopState> loop_;

  // Orders texts as their AnsiUpperCase forms order, so that a look-up needs no
  // upper-cased copy of the name it looks for.
  struct UpperLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
      return zb::AnsiCompareText(a, b) < 0;
    }
  };
  struct Indexes {
    std::map<uint64_t, Ref<TzbAsyncSocket>> bySerial;
    std::map<int, TzbAsyncSocket*> byHandle;
    std::map<AnsiString, TzbAsyncSocket*, UpperLess> byId;  // upper-cased keys
    std::multimap<AnsiString, TzbAsyncSocket*, UpperLess> bySession;
  };
  zb::Guarded<Indexes, std::recursive_mutex> indexes_;

  // "Delayed Socket Event" tasks not yet ended; the destructor waits for them, since they
  // post through this group.
  zb::Guarded<int32_t> delayedTasks_{0};
  std::condition_variable delayedDone_;
};

// The client end: opens connections of ConnectionClass and owns their group.
class TzbAsyncTCPClient : public zb::TInterfacedObject, public virtual IzbAsyncTCPClient {
  ZB_INTERFACES(zb::TInterfacedObject, IzbAsyncTCPClient)
 public:
  ~TzbAsyncTCPClient() override;

  // The last reference dropped inside one of this client's own socket events (a handler
  // that lets go of what holds the client) is released on a pool thread: the destructor
  // stops and waits for those events. Elsewhere the destructor runs at once.
  int32_t Release() noexcept override;

  void EnableSSL(const AnsiString& host, int32_t port, const AnsiString& certificateFile) override;
  void DisableSSL(const AnsiString& host, int32_t port) override;
  int32_t GetThreadCount() override;
  void SetThreadCount(int32_t count) override;
  Ref<IzbTCPSocket> Connect(const AnsiString& host, int32_t port) override;
  void RemoveConnection(const Ref<IzbTCPSocket>& connection) override;

  TzbAsyncSocketGroup& Group() { return *group_; }

  // Seconds a connect may take before it fails (21 by default).
  void SetConnectTimeout(int32_t seconds) { connectTimeout_ = seconds; }

  // The connection's own hooks, on the thread that opened or closed it.
  virtual void ConnectionOpened(TzbAsyncTCPSocket* connection) { (void)connection; }
  virtual void ConnectionClosed(TzbAsyncTCPSocket* connection) { (void)connection; }

 protected:
  TzbAsyncTCPClient() = default;
  void DoOnConstruction() override;
  // The class of connection objects: a new, unconnected one.
  virtual Ref<TzbAsyncTCPSocket> CreateConnection() = 0;
  // Tears the group down; derived destructors call it first so no event task runs on a
  // half-destroyed client.
  void ShutDown();

 private:
  void OpenConnection(TzbAsyncTCPSocket* s);

  // Made by the construction hook, let go by the destructor.
  std::unique_ptr<TzbAsyncSocketGroup> group_;
  zb::Guarded<std::map<AnsiString, AnsiString>> sslCertificates_;  // "host:port" -> file
  // Set before connections are opened; read by Connect on the caller's thread.
  int32_t connectTimeout_ = 21;
};

}  // namespace qx
