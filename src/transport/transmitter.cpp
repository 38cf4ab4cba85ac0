#include "transport/transmitter.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>

#include "classlib/base/exception.h"
#include "classlib/util/basic_utils.h"
#include "transport/framed_stream.h"

namespace qx {
namespace {

constexpr auto kProducerStep = std::chrono::milliseconds(10);
constexpr uint8_t kDirectionBoth = 0;
constexpr uint8_t kDirectionIncoming = 1;
constexpr uint8_t kDirectionOutgoing = 2;

// The transmitters whose callbacks the current thread is inside, innermost first.
struct CallbackFrame {
  const void* owner;
  const CallbackFrame* previous;
};
thread_local const CallbackFrame* tCallbackFrames = nullptr;

// Connections of directions 0 and 2 carry the session's messages; direction-1 connections
// only when no other exists.
void KeepSendingConnections(TransmitterConnections& connections) {
  bool outgoing = std::any_of(connections.begin(), connections.end(), [](const auto& c) {
    uint8_t d = c->GetDirection();
    return d == kDirectionBoth || d == kDirectionOutgoing;
  });
  if (outgoing)
    std::erase_if(connections,
                  [](const auto& c) { return c->GetDirection() == kDirectionIncoming; });
}

// A framed TCP connection seen as a transmitter connection.
class TStreamConnectionAdapter : public zb::TInterfacedObject,
                                 public virtual IzbTransmitterConnection {
  ZB_INTERFACES(zb::TInterfacedObject, IzbTransmitterConnection)
 public:
  static Ref<IzbTransmitterConnection> Wrap(const ConnectionRef& connection) {
    if (!connection) return nullptr;
    Ref<TStreamConnectionAdapter> a = zb::Construct<TStreamConnectionAdapter>();
    a->connection_ = connection;
    return a;
  }
  AnsiString GetSessionID() override { return connection_->GetSessionID(); }
  void SetSessionID(const AnsiString& sessionID) override { connection_->SetSessionID(sessionID); }
  uint8_t GetDirection() override { return connection_->GetDirection(); }
  bool StartSend(const Ref<IQxDualStream>& data, const AnsiString& header) override {
    return connection_->StartSend(data, header);
  }

 private:
  ConnectionRef connection_;
};

// A framed TCP communicator seen as a transmitter communicator. Asked for the framed
// communicator's own interface, it answers with the communicator it adapts.
class TStreamCommunicatorAdapter : public zb::TInterfacedObject,
                                   public virtual IzbTransmitterCommunicator {
 public:
  Ref<IzbTCPStreamCommunicator> communicator;

  void* QueryInterface(const zb::Guid& iid) noexcept override {
    if (iid == IzbTCPStreamCommunicator::IID && communicator)
      return communicator->QueryInterface(iid);
    if (void* p = zb::detail::QueryList<TStreamCommunicatorAdapter, IzbTransmitterCommunicator>(
            this, iid))
      return p;
    return zb::TInterfacedObject::QueryInterface(iid);
  }

  TransmitterConnections GetSessionConnections(const AnsiString& sessionID) override {
    TransmitterConnections result;
    for (const ConnectionRef& c : communicator->GetSessionConnections(sessionID))
      if (c) result.push_back(TStreamConnectionAdapter::Wrap(c));
    return result;
  }
  int32_t CountSessionConnections(const AnsiString& sessionID) override {
    return communicator->CountSessionConnections(sessionID);
  }

  void SetEvents(std::shared_ptr<IzbTransmitterEvents> events) override {
    if (!events) {
      communicator->SetOnConnect(nullptr);
      communicator->SetOnDisconnect(nullptr);
      communicator->SetOnCheckHeader(nullptr);
      communicator->SetOnDataReceived(nullptr);
      communicator->SetOnDataSent(nullptr);
      return;
    }
    using A = TStreamConnectionAdapter;
    communicator->SetOnConnect([events](const ConnectionRef& c) { events->Connected(A::Wrap(c)); });
    communicator->SetOnDisconnect(
        [events](const ConnectionRef& c) { events->Disconnected(A::Wrap(c)); });
    communicator->SetOnCheckHeader(
        [events](const ConnectionRef& c, const AnsiString& h, bool& accept) {
          events->CheckHeader(A::Wrap(c), h, accept);
        });
    communicator->SetOnDataReceived(
        [events](const ConnectionRef& c, const AnsiString& h, const Ref<IQxDualStream>& d) {
          events->DataReceived(A::Wrap(c), h, d);
        });
    communicator->SetOnDataSent(
        [events](const ConnectionRef& c, const AnsiString& h, bool failed,
                 const Ref<IQxDualStream>& d) { events->DataSent(A::Wrap(c), h, failed, d); });
  }
};

}  // namespace

Ref<IzbTransmitterCommunicator> AdaptStreamCommunicator(
    const Ref<IzbTCPStreamCommunicator>& communicator) {
  if (!communicator) return nullptr;
  Ref<TStreamCommunicatorAdapter> a = zb::Construct<TStreamCommunicatorAdapter>();
  a->communicator = communicator;
  return a;
}

// ---- queue ------------------------------------------------------------------------------

Ref<TzbStreamQueueItem> TzbStreamQueueItem::Create(const AnsiString& sessionID,
                                                   const AnsiString& header,
                                                   const Ref<IQxDualStream>& data) {
  Ref<TzbStreamQueueItem> item = zb::Construct<TzbStreamQueueItem>();
  item->sessionID_ = sessionID;
  item->header_ = header;
  item->data_ = data;
  return item;
}

void TzbStreamQueue::Data::Counted(const Ref<IzbStreamQueueItem>& item) {
  ++sessions[item->GetSessionID()];
}

void TzbStreamQueue::Data::Uncounted(const Ref<IzbStreamQueueItem>& item) {
  auto it = sessions.find(item->GetSessionID());
  if (it != sessions.end() && --it->second <= 0) sessions.erase(it);
}

void TzbStreamQueue::Add(const Ref<IzbStreamQueueItem>& item) {
  auto data = data_.Lock();
  data->items.push_back(item);
  data->Counted(item);
}

void TzbStreamQueue::AddFirst(const Ref<IzbStreamQueueItem>& item) {
  auto data = data_.Lock();
  data->items.push_front(item);
  data->Counted(item);
}

Ref<IzbStreamQueueItem> TzbStreamQueue::TakeFirst() {
  auto data = data_.Lock();
  if (data->items.empty()) return nullptr;
  Ref<IzbStreamQueueItem> item = std::move(data->items.front());
  data->items.pop_front();
  data->Uncounted(item);
  return item;
}

void TzbStreamQueue::Remove(const Ref<IzbStreamQueueItem>& item) {
  auto data = data_.Lock();
  auto it = std::find(data->items.begin(), data->items.end(), item);
  zb::ZbAssert(it != data->items.end(), "Queue item is not found");
  data->items.erase(it);
  data->Uncounted(item);
}

int32_t TzbStreamQueue::Count() {
  return data_.With([](const Data& data) { return int32_t(data.items.size()); });
}

Ref<IzbStreamQueueItem> TzbStreamQueue::Item(int32_t index) {
  auto data = data_.Lock();
  zb::ZbAssert(index >= 0 && size_t(index) < data->items.size(), "List index out of bounds");
  return data->items[size_t(index)];
}

// ---- transmitter ------------------------------------------------------------------------

// The events as the communicator holds them: forwards to the transmitter while it lives,
// holding a reference for the duration of each call; closed when the transmitter goes.
class TzbTCPStreamTransmitter::EventGate : public IzbTransmitterEvents {
 public:
  explicit EventGate(TzbTCPStreamTransmitter* owner) : owner_(owner) {}
  void Close() { *owner_.Lock() = nullptr; }
  void Connected(const Ref<IzbTransmitterConnection>& c) override {
    if (auto t = Owner()) t->Connected(c);
  }
  void Disconnected(const Ref<IzbTransmitterConnection>& c) override {
    if (auto t = Owner()) t->Disconnected(c);
  }
  void CheckHeader(const Ref<IzbTransmitterConnection>& c, const AnsiString& header,
                   bool& accept) override {
    if (auto t = Owner()) t->CheckHeader(c, header, accept);
  }
  void DataReceived(const Ref<IzbTransmitterConnection>& c, const AnsiString& header,
                    const Ref<IQxDualStream>& data) override {
    if (auto t = Owner()) t->DataReceived(c, header, data);
  }
  void DataSent(const Ref<IzbTransmitterConnection>& c, const AnsiString& header, bool failed,
                const Ref<IQxDualStream>& data) override {
    if (auto t = Owner()) t->DataSent(c, header, failed, data);
  }

 private:
  Ref<TzbTCPStreamTransmitter> Owner() {
    auto owner = owner_.Lock();
    if (!*owner || !(*owner)->TryAddRef()) return nullptr;
    return Ref<TzbTCPStreamTransmitter>::Adopt(*owner);
  }
  zb::Guarded<TzbTCPStreamTransmitter*> owner_;
};

TzbTCPStreamTransmitter::TzbTCPStreamTransmitter() = default;

void TzbTCPStreamTransmitter::DoOnConstruction() {
  zb::TInterfacedObject::DoOnConstruction();
  gate_ = std::make_shared<EventGate>(this);
}

// Kind 'O' runs send passes, kind 'I' dispatches inbound messages.
void TzbTCPStreamTransmitter::WakeLoop(std::atomic<zb::TReactiveThread*>& slot, char kind) {
  if (zb::TReactiveThread* loop = slot.load(std::memory_order_acquire)) {
    loop->Wakeup();
    return;
  }
  auto loops = loops_.Lock();
  if (loops->stopped) return;
  std::unique_ptr<zb::TReactiveThread>& owner = kind == 'O' ? loops->outbound : loops->inbound;
  if (!owner) {
    AnsiString name = kind == 'O' ? "Send outbound data" : "Dispatch inbound data";
    auto loop = std::make_unique<zb::TReactiveThread>([this, kind, name] {
      try {
        if (kind == 'O')
          SendPass();
        else
          DispatchPass();
      } catch (...) {
        zb::ReportThreadException(name, std::current_exception());
      }
    });
    // A start that throws keeps nothing; a task the pool refuses leaves the loop inactive,
    // which GetRunning reports.
    loop->Start(name);
    owner = std::move(loop);
    slot.store(owner.get(), std::memory_order_release);
  }
  owner->Wakeup();
}

TzbTCPStreamTransmitter::~TzbTCPStreamTransmitter() {
  if (gate_) gate_->Close();
  SetCommunicator(nullptr);
  Stop();
  // The loops (the last member) go first when the members go; the slots keep naming them
  // until then, so a pass still running wakes no new loop.
}

void TzbTCPStreamTransmitter::Stop() {
  zb::TReactiveThread* inbound;
  zb::TReactiveThread* outbound;
  {
    auto loops = loops_.Lock();
    loops->stopped = true;
    inbound = loops->inbound.get();
    outbound = loops->outbound.get();
  }
  // Waited for without the lock: a pass that wakes the other loop may take it. The loops
  // live as long as the transmitter, so the pointers stay good.
  if (inbound) inbound->Stop();
  if (outbound) outbound->Stop();
}

void TzbTCPStreamTransmitter::Send(const AnsiString& sessionID, const AnsiString& header,
                                   const Ref<IQxDualStream>& data) {
  Ref<IzbStreamQueueItem> item = TzbStreamQueueItem::Create(sessionID, header, data);
  for (bool tryNow = true;; tryNow = false) {
    {
      std::lock_guard<std::mutex> producer(producerLock_);
      {
        std::unique_lock<std::mutex> room(roomLock_);
        while (outbound_.Count() >= kOutboundLimit) roomFreed_.wait_for(room, kProducerStep);
      }
      auto queue = outbound_.data_.Lock();
      if (!tryNow || queue->sessions.count(sessionID) != 0) {
        outbound_.Add(item);
        break;
      }
    }
    // Nothing of its session is queued: the message goes to a connection at once, on this
    // thread, after the queue's locks are let go, so that other producers hand their
    // messages over meanwhile (a connection that is still writing takes them along in its
    // next gathered write). A later message of this thread finds this one on the
    // connection or in the queue, so the order per session holds; messages sent at the same
    // time by several threads have none. Only what no connection takes now is queued.
    if (SendNow(*item)) return;
  }
  WakeSender();
}

bool TzbTCPStreamTransmitter::SendNow(IzbStreamQueueItem& item) {
  Ref<IzbTransmitterCommunicator> communicator = GetCommunicator();
  if (!communicator) return false;
  TransmitterConnections connections = communicator->GetSessionConnections(item.GetSessionID());
  KeepSendingConnections(connections);
  for (const auto& connection : connections)
    if (connection->StartSend(item.GetData(), item.GetHeader())) return true;
  // No connection (the sender reports it undelivered) or all busy: queued.
  return false;
}

bool TzbTCPStreamTransmitter::Receive(AnsiString& sessionID, AnsiString& header,
                                      Ref<IQxDualStream>& data) {
  Ref<IzbStreamQueueItem> item = inbound_.TakeFirst();
  if (!item) return false;
  sessionID = item->GetSessionID();
  header = item->GetHeader();
  data = item->GetData();
  return true;
}

void TzbTCPStreamTransmitter::SetCallbacks(IzbTransmitterCallbacks* callbacks) {
  // Calls running on this thread (the callbacks letting go of this transmitter from inside
  // a call) cannot end while it waits.
  int32_t own = 0;
  for (const CallbackFrame* f = tCallbackFrames; f; f = f->previous)
    if (f->owner == this) ++own;
  zb::TInterfacedObject* object = dynamic_cast<zb::TInterfacedObject*>(callbacks);
  auto state = callbacks_.Lock();
  state->callbacks = callbacks;
  state->object = object;
  // The previous callbacks may go once this returns: no call into them may still run.
  state.Wait(callbacksIdle_, [own](const CallbackState& s) { return s.inUse == own; });
}

IzbTransmitterCallbacks* TzbTCPStreamTransmitter::GetCallbacks() {
  return callbacks_.With([](const CallbackState& s) { return s.callbacks; });
}

template <class Call>
void TzbTCPStreamTransmitter::WithCallbacks(Call&& call, bool keepAlive) {
  IzbTransmitterCallbacks* callbacks;
  // Keeps the callbacks' object alive for the call (only where the caller holds this
  // transmitter): the call may drop its last other reference. An object already being
  // destroyed gets no more calls.
  Ref<zb::TInterfacedObject> keep;
  {
    auto state = callbacks_.Lock();
    callbacks = state->callbacks;
    if (!callbacks) return;
    if (auto* object = keepAlive ? state->object : nullptr) {
      if (!object->TryAddRef()) return;
      keep = Ref<zb::TInterfacedObject>::Adopt(object);
    }
    ++state->inUse;
  }
  struct Release {
    TzbTCPStreamTransmitter* owner;
    CallbackFrame frame{owner, tCallbackFrames};
    explicit Release(TzbTCPStreamTransmitter* o) : owner(o) { tCallbackFrames = &frame; }
    ~Release() {
      tCallbackFrames = frame.previous;
      auto state = owner->callbacks_.Lock();
      --state->inUse;
      owner->callbacksIdle_.notify_all();
    }
  } release{this};
  call(*callbacks);
}

void TzbTCPStreamTransmitter::GetQueueLengths(int32_t& inbound, int32_t& outbound) {
  inbound = inbound_.Count();
  outbound = outbound_.Count();
}

Ref<IzbTransmitterCommunicator> TzbTCPStreamTransmitter::GetCommunicator() {
  return communicator_.With([](const Ref<IzbTransmitterCommunicator>& c) { return c; });
}

void TzbTCPStreamTransmitter::SetCommunicator(const Ref<IzbTransmitterCommunicator>& communicator) {
  Ref<IzbTransmitterCommunicator> previous;
  {
    auto current = communicator_.Lock();
    if (*current == communicator) return;
    previous = std::exchange(*current, communicator);
  }
  if (previous) previous->SetEvents(nullptr);
  if (communicator) communicator->SetEvents(gate_);
}

void TzbTCPStreamTransmitter::WakeSender() { WakeLoop(outboundLoop_, 'O'); }

void TzbTCPStreamTransmitter::WakeDispatcher() { WakeLoop(inboundLoop_, 'I'); }

bool TzbTCPStreamTransmitter::GetRunning() {
  // A loop not started yet (nothing was ever queued for it) counts as running.
  return loops_.With([](const Loops& loops) {
    return !loops.stopped && (!loops.inbound || loops.inbound->Active()) &&
           (!loops.outbound || loops.outbound->Active());
  });
}

void TzbTCPStreamTransmitter::SendPass() {
  Ref<IzbTransmitterCommunicator> communicator = GetCommunicator();
  if (!communicator) return;
  const bool reportUndelivered = GetCallbacks() != nullptr;
  std::set<AnsiString> blocked;
  StreamQueueItems undelivered;
  bool removed = false;
  {
    auto queue = outbound_.data_.Lock();
    auto& items = queue->items;
    std::vector<bool> gone(items.size());
    // Items behind the point where every queued session is blocked cannot move.
    for (size_t i = 0; i < items.size() && blocked.size() < queue->sessions.size(); ++i) {
      const Ref<IzbStreamQueueItem>& item = items[i];
      AnsiString sessionID = item->GetSessionID();
      if (blocked.count(sessionID)) continue;
      bool taken = false;
      bool noConnection = false;
      try {
        TransmitterConnections connections = communicator->GetSessionConnections(sessionID);
        KeepSendingConnections(connections);
        noConnection = connections.empty();
        for (const auto& connection : connections)
          if ((taken = connection->StartSend(item->GetData(), item->GetHeader()))) break;
      } catch (...) {
        zb::ReportThreadException("Send outbound data", std::current_exception());
      }
      if (noConnection && reportUndelivered) undelivered.push_back(item);
      if (taken || noConnection) {
        gone[i] = true;
        removed = true;
        queue->Uncounted(item);
      } else {
        blocked.insert(sessionID);
      }
    }
    if (removed) {
      std::deque<Ref<IzbStreamQueueItem>> kept;
      for (size_t i = 0; i < items.size(); ++i)
        if (!gone[i]) kept.push_back(std::move(items[i]));
      items.swap(kept);
    }
  }
  if (removed) {
    std::lock_guard<std::mutex> room(roomLock_);
    roomFreed_.notify_all();
  }
  if (!undelivered.empty()) {
    WithCallbacks([&](IzbTransmitterCallbacks& c) { c.ItemUndelivered(undelivered); });
  }
}

void TzbTCPStreamTransmitter::DispatchPass() {
  AnsiString sessionID, header;
  Ref<IQxDualStream> data;
  while (Receive(sessionID, header, data)) {
    try {
      WithCallbacks(
          [&](IzbTransmitterCallbacks& c) { c.DispatchInbound(sessionID, header, data); });
    } catch (...) {
      zb::ReportThreadException("Dispatch inbound data", std::current_exception());
    }
    data = nullptr;
  }
}

void TzbTCPStreamTransmitter::Connected(const Ref<IzbTransmitterConnection>& connection) {
  connection->SetSessionID(zb::GetUniqueID());
}

void TzbTCPStreamTransmitter::Disconnected(const Ref<IzbTransmitterConnection>& connection) {
  // Messages that the closing connection handed back, and refused to take again, can now be
  // reported undelivered (or go to another connection of their session).
  if (outbound_.Count() > 0) WakeSender();
  AnsiString sessionID = connection->GetSessionID();
  WithCallbacks([&](IzbTransmitterCallbacks& c) { c.ConnectionLost(sessionID); }, true);
}

void TzbTCPStreamTransmitter::CheckHeader(const Ref<IzbTransmitterConnection>& connection,
                                          const AnsiString& header, bool& accept) {
  AnsiString sessionID = connection->GetSessionID();
  WithCallbacks([&](IzbTransmitterCallbacks& c) { c.CheckHeader(sessionID, header, accept); },
                true);
}

void TzbTCPStreamTransmitter::DataReceived(const Ref<IzbTransmitterConnection>& connection,
                                           const AnsiString& header,
                                           const Ref<IQxDualStream>& data) {
  AnsiString sessionID = connection->GetSessionID();
  bool handled = false;
  WithCallbacks(
      [&](IzbTransmitterCallbacks& c) { c.DataArrived(sessionID, header, handled, data); }, true);
  if (handled) return;
  inbound_.Add(TzbStreamQueueItem::Create(sessionID, header, data));
  WakeDispatcher();
}

void TzbTCPStreamTransmitter::DataSent(const Ref<IzbTransmitterConnection>& connection,
                                       const AnsiString& header, bool failed,
                                       const Ref<IQxDualStream>& data) {
  if (failed)
    outbound_.AddFirst(TzbStreamQueueItem::Create(connection->GetSessionID(), header, data));
  // A connection became free (or a message came back): only queued messages need a pass.
  if (outbound_.Count() > 0) WakeSender();
}

}  // namespace qx
