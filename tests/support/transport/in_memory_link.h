#pragma once
// An in-memory pair of communicators for tests of sessions and dispatchers: connections
// come in pairs (a client end and a server end) and frames travel between them on one
// delivery thread, in order, with the communicator's five events fired as a framed TCP
// stream would fire them. No sockets.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/datagram_dispatcher.h"
#include "transport/framed_stream.h"
#include "transport/transmitter.h"

namespace qx::test {

// Starts the transport once for the test program (a GoogleTest environment); call it from
// a namespace-scope initialiser in each test file.
bool InstallTransportEnvironment();

// A TDateTime clock that tests move by hand. The time lives on the heap, shared with every
// clock function handed out, so a dispatcher released late by a pool thread never reads a
// fixture that is already gone.
struct FakeClock {
  std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(46000.5);
  void Advance(int seconds) { now->store(now->load() + seconds / 86400.0); }
  TqxClock Function() {
    return [now = now] { return now->load(); };
  }
};

class InMemoryLink;
class TInMemoryCommunicator;

// One end of an in-memory connection. Takes one frame at a time, like a framed connection.
class TInMemoryConnection : public zb::TInterfacedObject,
                            public virtual IzbTransmitterConnection,
                            public virtual IzbTCPStreamAsyncConnection {
 public:
  void* QueryInterface(const zb::Guid& iid) noexcept override;

  int GetHandle() override { return -1; }
  AnsiString GetID() override;
  void SetID(const AnsiString& id) override;
  AnsiString GetSessionID() override;
  void SetSessionID(const AnsiString& sessionId) override;
  void LockReceive() override {}
  void UnlockReceive() override {}
  void LockSend() override {}
  void UnlockSend() override {}
  AnsiString GetLocalAddress() override { return "127.0.0.1"; }
  int32_t GetLocalPort() override { return 0; }
  int32_t Receive(void*, int32_t) override { return 0; }
  int32_t Send(const void*, int32_t) override { return 0; }
  AnsiString GetHost() override { return host_; }
  int32_t GetPort() override { return 0; }
  bool GetConnected() override;
  AnsiString GetLastErrorText() override { return {}; }
  uint8_t GetDirection() override { return direction_.load(); }
  void SetDirection(uint8_t value) override { direction_.store(value); }
  bool StartSend(const Ref<IQxDualStream>& data, const AnsiString& header) override;

 private:
  friend class InMemoryLink;
  InMemoryLink* link_ = nullptr;
  TInMemoryCommunicator* side_ = nullptr;
  TInMemoryConnection* peer_ = nullptr;  // the link keeps both ends alive
  AnsiString host_;
  std::atomic<uint8_t> direction_{0};
  std::mutex lock_;
  AnsiString id_;
  AnsiString sessionId_;
  bool busy_ = false;
  bool closed_ = false;
};

// One side's communicator: answers as a transmitter communicator and, through a tear-off,
// as a framed-stream communicator (the connection lists and Disconnect the dispatcher uses).
class TInMemoryCommunicator : public zb::TInterfacedObject,
                              public virtual IzbTransmitterCommunicator {
 public:
  ~TInMemoryCommunicator() override;
  void* QueryInterface(const zb::Guid& iid) noexcept override;
  TransmitterConnections GetSessionConnections(const AnsiString& sessionID) override;
  void SetEvents(std::shared_ptr<IzbTransmitterEvents> events) override;
  std::shared_ptr<IzbTransmitterEvents> Events();
  std::vector<Ref<TInMemoryConnection>> Connections();

 private:
  friend class InMemoryLink;
  class StreamView;
  InMemoryLink* link_ = nullptr;
  std::unique_ptr<StreamView> view_;
  std::mutex lock_;
  std::shared_ptr<IzbTransmitterEvents> events_;
  std::vector<Ref<TInMemoryConnection>> connections_;
};

// Both sides and the delivery thread. Destroy the transmitters and dispatchers first.
class InMemoryLink {
 public:
  InMemoryLink();
  ~InMemoryLink();
  InMemoryLink(const InMemoryLink&) = delete;
  InMemoryLink& operator=(const InMemoryLink&) = delete;

  Ref<TInMemoryCommunicator> Client() { return client_; }
  Ref<TInMemoryCommunicator> Server() { return server_; }

  struct Pair {
    Ref<TInMemoryConnection> client;
    Ref<TInMemoryConnection> server;
  };
  // A new connection: both ends are listed and told (Connected) before this returns. The
  // client end's host is the host it "connected to", the server end's the peer address.
  Pair Connect(const AnsiString& clientHost = "broker.test",
               const AnsiString& serverHost = "10.1.2.3");
  // Closes both ends; Disconnected is fired for each on the delivery thread.
  void Close(TInMemoryConnection& connection);
  // Sees every delivered frame: true when it came from the client; the body's bytes.
  using Observer =
      std::function<void(bool fromClient, const AnsiString& header, const std::string& body)>;
  // Replaces the observer; returns once a call of the old one that is running has ended, so
  // what the old observer captured may go away afterwards. Not for the observer itself.
  void SetObserver(Observer observer);
  // Sets an observer for a scope and removes it (waiting for a running call) at its end:
  // declare it after everything the observer captures.
  class ScopedObserver {
   public:
    ScopedObserver(InMemoryLink& link, Observer observer) : link_(link) {
      link_.SetObserver(std::move(observer));
    }
    ~ScopedObserver() { link_.SetObserver(nullptr); }
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;

   private:
    InMemoryLink& link_;
  };
  // Waits until every frame posted so far has been delivered.
  void Flush();

 private:
  friend class TInMemoryConnection;
  bool Deliver(TInMemoryConnection& from, const Ref<IQxDualStream>& data, const AnsiString& header);
  void Post(std::function<void()> job);
  void Run();

  Ref<TInMemoryCommunicator> client_;
  Ref<TInMemoryCommunicator> server_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  int64_t posted_ = 0;
  int64_t done_ = 0;
  bool stop_ = false;
  std::mutex observerLock_;  // held while the observer runs; never taken under lock_
  Observer observer_;
  std::vector<Pair> pairs_;  // keeps both ends of every connection alive
  std::thread worker_;
};

// A client and a server dispatcher, each with its own transmitter, over one link.
template <class ServerDispatcher = TqxDatagramDispatcher,
          class ClientDispatcher = TqxDatagramDispatcher>
struct LinkedDispatchers {
  InMemoryLink link;
  Ref<TzbTCPStreamTransmitter> clientTransmitter = zb::Construct<TzbTCPStreamTransmitter>();
  Ref<TzbTCPStreamTransmitter> serverTransmitter = zb::Construct<TzbTCPStreamTransmitter>();
  Ref<ClientDispatcher> client = zb::Construct<ClientDispatcher>();
  Ref<ServerDispatcher> server = zb::Construct<ServerDispatcher>();

  LinkedDispatchers() {
    clientTransmitter->SetCommunicator(link.Client());
    serverTransmitter->SetCommunicator(link.Server());
    client->SetTransmitter(clientTransmitter);
    server->SetTransmitter(serverTransmitter);
  }
  ~LinkedDispatchers() {
    client = nullptr;
    server = nullptr;
    clientTransmitter = nullptr;
    serverTransmitter = nullptr;
  }
};

struct ClientLogin {
  uint8_t encryptionType = 0;
  uint8_t compressionLevel = 0;
  AnsiString appID = "ZB_TESTCLIENT";
  AnsiString user = "anna@default";
  AnsiString password = "secret";
  AnsiString sessionID;  // empty: the connection's own session ID
};

// Connects and logs in the way the TCP client does (handshake, login) and returns the
// client's active session. Raises what the server answers.
Ref<IqxSession> OpenClientSession(IqxDatagramDispatcher& client, InMemoryLink& link,
                                  const ClientLogin& login = {},
                                  InMemoryLink::Pair* connection = nullptr);

}  // namespace qx::test
