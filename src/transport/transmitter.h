#pragma once
// The transmitter: between the datagram layer (sessions, dispatcher) and the framed
// connections. Outgoing messages wait in the outbound queue until a connection of their
// session takes them; incoming messages that the dispatcher does not take at once wait in
// the inbound queue until the dispatching loop hands them on. A message is its session
// ID, its frame header text ("ZBM" request, "ZBR" response) and its body.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "classlib/runtime/guarded.h"
#include "classlib/runtime/reactive_thread.h"
#include "classlib/stream/dual_stream.h"

namespace qx {

using zb::AnsiString;
using zb::IQxDualStream;
using zb::Ref;

class IzbTCPStreamCommunicator;

class IzbStreamQueueItem : public virtual zb::IInterface {
 public:
  ZB_IID("{90D9ECBB-4E92-4D15-866E-35900E49B1D3}");
  virtual AnsiString GetSessionID() = 0;
  virtual Ref<IQxDualStream> GetData() = 0;
  virtual AnsiString GetHeader() = 0;
};

// One queued message; immutable after creation, so any thread may read it.
class TzbStreamQueueItem : public zb::TInterfacedObject, public virtual IzbStreamQueueItem {
  ZB_INTERFACES(zb::TInterfacedObject, IzbStreamQueueItem)
 public:
  static Ref<TzbStreamQueueItem> Create(const AnsiString& sessionID, const AnsiString& header,
                                        const Ref<IQxDualStream>& data);
  AnsiString GetSessionID() override { return sessionID_; }
  Ref<IQxDualStream> GetData() override { return data_; }
  AnsiString GetHeader() override { return header_; }

 private:
  AnsiString sessionID_;
  AnsiString header_;
  Ref<IQxDualStream> data_;
};

using StreamQueueItems = std::vector<Ref<IzbStreamQueueItem>>;

// First-in-first-out queue of messages with its own (reentrant) lock; every operation
// takes it.
class TzbStreamQueue {
 public:
  ZB_DISALLOW_COPY(TzbStreamQueue);
  TzbStreamQueue() = default;

  void Add(const Ref<IzbStreamQueueItem>& item);
  void AddFirst(const Ref<IzbStreamQueueItem>& item);
  // The first item, removed; null when the queue is empty.
  Ref<IzbStreamQueueItem> TakeFirst();
  // Raises EAssertionFailed when the item is not queued.
  void Remove(const Ref<IzbStreamQueueItem>& item);
  int32_t Count();
  Ref<IzbStreamQueueItem> Item(int32_t index);

 private:
  friend class TzbTCPStreamTransmitter;
  struct Data {
    std::deque<Ref<IzbStreamQueueItem>> items;
    // Queued messages per session ID, so that a pass can stop once every session is
    // blocked.
    std::unordered_map<AnsiString, int32_t> sessions;
    void Counted(const Ref<IzbStreamQueueItem>& item);
    void Uncounted(const Ref<IzbStreamQueueItem>& item);
  };
  // Reentrant: the transmitter holds the outbound queue for a whole pass, and a frame
  // finished during the pass reports DataSent, which takes it again on the same thread.
  zb::Guarded<Data, std::recursive_mutex> data_;
};

// What the transmitter calls in its owner, the datagram dispatcher. Calls arrive on the
// socket-event threads (DataArrived, CheckHeader, ConnectionLost, ItemUndelivered from the
// sender) and on the dispatching loop (DispatchInbound).
class IzbTransmitterCallbacks : public virtual zb::IInterface {
 public:
  ZB_IID("{69988002-AE4B-4074-A47E-56B4AC85843B}");
  // Sets handled to take the message at once (a response); otherwise it is queued inbound.
  virtual void DataArrived(const AnsiString& sessionID, const AnsiString& header, bool& handled,
                           const Ref<IQxDualStream>& data) = 0;
  virtual void CheckHeader(const AnsiString& sessionID, const AnsiString& header,
                           bool& accepted) = 0;
  virtual void DispatchInbound(const AnsiString& sessionID, const AnsiString& header,
                               const Ref<IQxDualStream>& data) = 0;
  virtual void ConnectionLost(const AnsiString& sessionID) = 0;
  // Messages removed from the outbound queue because their session had no connection.
  virtual void ItemUndelivered(const StreamQueueItems& items) = 0;
};

// What the transmitter needs of one connection of the communicator.
class IzbTransmitterConnection : public virtual zb::IInterface {
 public:
  ZB_IID("{3C1F6E52-8B0D-4F7A-9E21-5D4A7C90B6E3}");
  virtual AnsiString GetSessionID() = 0;
  virtual void SetSessionID(const AnsiString& sessionID) = 0;
  // 0 both ways, 1 incoming only, 2 outgoing only.
  virtual uint8_t GetDirection() = 0;
  // False when the connection takes no more now (its socket is full, or it is closing).
  virtual bool StartSend(const Ref<IQxDualStream>& data, const AnsiString& header) = 0;
};
using TransmitterConnections = std::vector<Ref<IzbTransmitterConnection>>;

// The communicator's five events as the transmitter handles them. The communicator calls
// them on its own threads.
class IzbTransmitterEvents {
 public:
  virtual ~IzbTransmitterEvents() = default;
  virtual void Connected(const Ref<IzbTransmitterConnection>& connection) = 0;
  virtual void Disconnected(const Ref<IzbTransmitterConnection>& connection) = 0;
  virtual void CheckHeader(const Ref<IzbTransmitterConnection>& connection,
                           const AnsiString& header, bool& accept) = 0;
  virtual void DataReceived(const Ref<IzbTransmitterConnection>& connection,
                            const AnsiString& header, const Ref<IQxDualStream>& data) = 0;
  virtual void DataSent(const Ref<IzbTransmitterConnection>& connection, const AnsiString& header,
                        bool failed, const Ref<IQxDualStream>& data) = 0;
};

// What the transmitter needs of the communicator that owns the connections.
class IzbTransmitterCommunicator : public virtual zb::IInterface {
 public:
  ZB_IID("{A7D25B1E-4C93-4E08-B6F1-2E8D9C3A5F74}");
  // A new list of the session's connections.
  virtual TransmitterConnections GetSessionConnections(const AnsiString& sessionID) = 0;
  // How many connections GetSessionConnections would list.
  virtual int32_t CountSessionConnections(const AnsiString& sessionID) {
    return int32_t(GetSessionConnections(sessionID).size());
  }
  // Installs the five events; null clears them. The communicator keeps the object alive
  // as long as it may still call it.
  virtual void SetEvents(std::shared_ptr<IzbTransmitterEvents> events) = 0;
};

// The framed TCP stream client seen through the transmitter's needs.
Ref<IzbTransmitterCommunicator> AdaptStreamCommunicator(
    const Ref<IzbTCPStreamCommunicator>& communicator);

class IzbStreamTransmitter : public virtual zb::IInterface {
 public:
  ZB_IID("{6F6F6E30-CFBB-41D4-BE32-0CB9754625E8}");
  // Queues a message; waits while the outbound queue is full (any thread).
  virtual void Send(const AnsiString& sessionID, const AnsiString& header,
                    const Ref<IQxDualStream>& data) = 0;
  // Takes the first inbound message; false (results untouched) when there is none.
  virtual bool Receive(AnsiString& sessionID, AnsiString& header, Ref<IQxDualStream>& data) = 0;
  // The owner's callbacks (not counted: the owner clears them before it goes); null for none.
  virtual void SetCallbacks(IzbTransmitterCallbacks* callbacks) = 0;
  virtual IzbTransmitterCallbacks* GetCallbacks() = 0;
  virtual void GetQueueLengths(int32_t& inbound, int32_t& outbound) = 0;
};

class IzbTCPStreamTransmitter : public virtual IzbStreamTransmitter {
 public:
  ZB_IID("{BE26A298-6F29-4876-8A4A-80EFF5AB74B3}");
  virtual Ref<IzbTransmitterCommunicator> GetCommunicator() = 0;
  // Installs this transmitter's events on the communicator (clearing the previous one's).
  virtual void SetCommunicator(const Ref<IzbTransmitterCommunicator>& communicator) = 0;
  virtual void WakeSender() = 0;
  // True while both loops run (a loop not yet started counts as running, a stopped
  // transmitter's never).
  virtual bool GetRunning() = 0;
  // Stops both loops and waits until they have ended; no loop starts again. What is still
  // queued stays until the transmitter goes. Idempotent. On a loop's own thread that loop
  // is only asked to stop (it cannot wait for itself).
  virtual void Stop() {}
};

// The transmitter over framed TCP connections, with its two loops on the global pool,
// each started on its first wake and stopped when the transmitter goes: "Send outbound data" (one
// pass over the outbound queue per wake) and "Dispatch inbound data". Per session, messages leave
// in the order they were queued; a connection with direction 1 (incoming only) carries messages
// only when its session has no other. The outbound queue holds at most kOutboundLimit messages;
// producers wait for room, serialised on the producer lock. A message of a session with nothing
// queued goes to a connection at once on the producer's thread, after the producer lock and the
// queue's are let go; only what no connection takes is queued. The sender holds the outbound
// queue's lock for a whole pass. Messages still queued at destruction are dropped.
//
// Lifetime: a loop's pass works on the transmitter's queues without holding a reference,
// so the loops must have ended before any member goes. The owner calls Stop on its own
// thread before it lets go (the client's destructor does); the destructor stops them too,
// but its wait needs the global pool, which is gone once the program's shut-down has begun,
// and cannot be done on a loop's own thread: the last reference must not be dropped there.
class TzbTCPStreamTransmitter : public zb::TInterfacedObject,
                                public virtual IzbTCPStreamTransmitter {
  ZB_INTERFACES(zb::TInterfacedObject, IzbStreamTransmitter, IzbTCPStreamTransmitter)
 public:
  static constexpr int32_t kOutboundLimit = 100000;

  TzbTCPStreamTransmitter();
  ~TzbTCPStreamTransmitter() override;
  void DoOnConstruction() override;

  void Send(const AnsiString& sessionID, const AnsiString& header,
            const Ref<IQxDualStream>& data) override;
  bool Receive(AnsiString& sessionID, AnsiString& header, Ref<IQxDualStream>& data) override;
  void SetCallbacks(IzbTransmitterCallbacks* callbacks) override;
  IzbTransmitterCallbacks* GetCallbacks() override;
  void GetQueueLengths(int32_t& inbound, int32_t& outbound) override;
  Ref<IzbTransmitterCommunicator> GetCommunicator() override;
  void SetCommunicator(const Ref<IzbTransmitterCommunicator>& communicator) override;
  void WakeSender() override;
  bool GetRunning() override;
  void Stop() override;
  void WakeDispatcher();

  // The communicator's events.
  void Connected(const Ref<IzbTransmitterConnection>& connection);
  void Disconnected(const Ref<IzbTransmitterConnection>& connection);
  void CheckHeader(const Ref<IzbTransmitterConnection>& connection, const AnsiString& header,
                   bool& accept);
  void DataReceived(const Ref<IzbTransmitterConnection>& connection, const AnsiString& header,
                    const Ref<IQxDualStream>& data);
  void DataSent(const Ref<IzbTransmitterConnection>& connection, const AnsiString& header,
                bool failed, const Ref<IQxDualStream>& data);

 protected:
  // One pass of the sender (outbound loop only).
  virtual void SendPass();
  // Hands every inbound message to the callbacks (inbound loop only).
  void DispatchPass();

 private:
  class EventGate;
  // Hands the message to a connection of its session; false when none takes it.
  bool SendNow(IzbStreamQueueItem& item);

  // Serialises the producers; it guards no data of its own.
  std::mutex producerLock_;
  // With roomFreed_: producers waiting for room. Guards no data: the count waited for is
  // the outbound queue's, read under the queue's own lock.
  std::mutex roomLock_;
  std::condition_variable roomFreed_;
  TzbStreamQueue inbound_;
  TzbStreamQueue outbound_;
  // Runs call(callbacks) when callbacks are set, without holding any lock during the call:
  // the callbacks call back into the transport, which takes its own locks.
  template <class Call>
  void WithCallbacks(Call&& call, bool keepAlive = false);

  struct CallbackState {
    IzbTransmitterCallbacks* callbacks = nullptr;
    // The counted object behind the callbacks (or null), found once when they are set.
    zb::TInterfacedObject* object = nullptr;
    int32_t inUse = 0;  // calls running; SetCallbacks waits for none
  };
  zb::Guarded<CallbackState> callbacks_;
  std::condition_variable callbacksIdle_;  // inUse went down
  zb::Guarded<Ref<IzbTransmitterCommunicator>> communicator_;
  // Set once by the construction hook, before any other thread knows the transmitter.
  std::shared_ptr<EventGate> gate_;
  // The two loops start on their first wake: a transmitter whose messages all leave at
  // once and whose peer sends no requests runs no thread of its own. A loop, once made,
  // lives as long as the transmitter, so its address is published in the slot for wakes
  // that take no lock.
  // Wakes the loop of the kind, made and started on the first wake (none once stopped).
  void WakeLoop(std::atomic<zb::TReactiveThread*>& slot, char kind);
  std::atomic<zb::TReactiveThread*> inboundLoop_{nullptr};
  std::atomic<zb::TReactiveThread*> outboundLoop_{nullptr};
  struct Loops {
    bool stopped = false;  // set by Stop: no loop is made any more
    std::unique_ptr<zb::TReactiveThread> outbound;
    std::unique_ptr<zb::TReactiveThread> inbound;  // declared last: stopped first
  };
  // Last: the loops' task owners stop and wait for them before any other member goes.
  zb::Guarded<Loops> loops_;
};

}  // namespace qx
