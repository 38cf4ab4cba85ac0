#include "transport/framed_stream.h"

#include <algorithm>

namespace qx {
namespace {

AnsiString TimeoutDetails(const char* what, int32_t timeout) {
  return AnsiString("Remote side did not ") + what + " within timeout (" + std::to_string(timeout) +
         " sec). Connection is closed.";
}

}  // namespace

// ---- TzbAsyncTCPStreamConnection

TzbAsyncTCPStreamClient* TzbAsyncTCPStreamConnection::StreamClient() {
  return dynamic_cast<TzbAsyncTCPStreamClient*>(Client());
}

bool TzbAsyncTCPStreamConnection::TimedOut(std::chrono::steady_clock::time_point last) {
  TzbAsyncTCPStreamClient* c = StreamClient();
  if (!c || last == std::chrono::steady_clock::time_point{}) return false;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(c->Now() - last).count();
  return seconds > c->GetTimeout();
}

bool TzbAsyncTCPStreamConnection::StartSend(const Ref<zb::IQxDualStream>& stream,
                                            const AnsiString& header) {
  const bool tls = Layer() != nullptr;
  {
    auto out = out_.Lock();
    if (!stream || out->blocked || out->closing || (tls && !out->frames.empty())) return false;
    OutFrame frame(stream, header);
    frame.encoder.Start(header, uint64_t(std::max<int32_t>(stream->Size(), 0)));
    stream->SetPosition(0);
    out->frames.push_back(std::move(frame));
    if (out->writing) return true;  // the thread that writes takes it along
    if (!tls) out->writing = true;
  }
  if (tls) {
    PostEvent(kEventWrite);  // TLS writes stay on the socket's event tasks
    return true;
  }
  // A plain connection writes at once on this thread; what the system does not take
  // now goes out on the write events that follow.
  try {
    WriteFrames();
  } catch (const zb::Exception&) {
    PostEvent(kEventWrite);  // the event meets the error again and closes the connection
  }
  return true;
}

bool TzbAsyncTCPStreamConnection::ParseBuffered() {
  while (inPos_ < inFill_ || (decoder_.Complete() && inStream_)) {
    if (decoder_.Complete()) return true;
    FrameDecoder::Step step = decoder_.Next(inBuffer_.get() + inPos_, inFill_ - inPos_);
    inPos_ += decoder_.Consumed();
    if (step == FrameDecoder::Step::kPrefix) {
      bool accept = true;
      if (TzbAsyncTCPStreamClient* c = StreamClient())
        if (TOnCheckHeader check = c->GetOnCheckHeader())
          check(ConnectionRef(this), decoder_.Header(), accept);
      if (!accept) throw EzbSocketError("Data header is invalid");
      inStream_ = zb::TQxDualStreamHolder::CreateWithSize(int32_t(decoder_.BodyLength()));
    } else if (step == FrameDecoder::Step::kBody && decoder_.BodySize() > 0) {
      inStream_->WriteBuffer(decoder_.Body(), int32_t(decoder_.BodySize()));
    }
  }
  return decoder_.Complete() && inStream_;
}

void TzbAsyncTCPStreamConnection::OnRead() {
  // Every whole frame among the bytes at hand is delivered in this event, one after
  // the other, and a frame in progress is read for as long as bytes keep coming.
  for (bool first = true; ReadFrame(first) && GetConnected(); first = false) {
  }
  if (Layer() && Layer()->HasBufferedData()) PostEvent(kEventRead);
}

int32_t TzbAsyncTCPStreamConnection::ReceiveSome() {
  inPos_ = inFill_ = 0;
  if (inStream_ && !decoder_.InPrefix() && !decoder_.Complete()) {
    // A body in progress is received where it will stay, without passing the buffer.
    int32_t want = int32_t(std::min<uint32_t>(decoder_.BodyLeft(), kDirectReceiveLimit));
    if (uint8_t* place = inStream_->PlaceForWrite(want)) {
      int32_t n = Receive(place, want);
      if (n > 0) {
        inStream_->WrittenInPlace(n);
        decoder_.Next(place, size_t(n));  // counts the body bytes; they are in place
      }
      return n;
    }
  }
  int32_t n = Receive(inBuffer_.get(), int32_t(kIncomingBufferSize));
  if (n > 0) inFill_ = size_t(n);
  return n;
}

bool TzbAsyncTCPStreamConnection::ReadFrame(bool firstOfEvent) {
  Ref<zb::IQxDualStream> received;
  AnsiString header;
  bool timedOut = false;
  bool more = false;
  {
    std::lock_guard<std::recursive_mutex> guard(receiveLock_);
    // A frame whose last bytes came more than Timeout seconds ago is timed out, even
    // when this event brings more, and also when they come on a later read of the same
    // event (a slow peer's next bytes can arrive while the event is still reading).
    bool started = decoder_.Started();
    auto previous = inActivity_;
    bool came = inPos_ == inFill_ && ReceiveSome() > 0;
    if (came)
      if (TzbAsyncTCPStreamClient* c = StreamClient()) inActivity_ = c->Now();
    bool complete;
    try {
      complete = ParseBuffered();
    } catch (...) {
      // The connection is closed for this; nothing of the frame is kept.
      decoder_.Reset();
      inStream_ = nullptr;
      inPos_ = inFill_ = 0;
      throw;
    }
    if (complete) {
      received = std::move(inStream_);
      received->SetPosition(0);
      header = decoder_.Header();
      decoder_.Reset();
      inActivity_ = {};
      // Bytes of the next frame wait in the buffer: another call parses them.
      more = inPos_ < inFill_;
    } else if ((firstOfEvent || came) && started && TimedOut(previous)) {
      timedOut = true;
      decoder_.Reset();
      inStream_ = nullptr;
      inPos_ = inFill_ = 0;
    } else {
      more = came;  // the socket may hold more of this frame
    }
  }
  if (received) {
    if (TzbAsyncTCPStreamClient* c = StreamClient())
      if (TOnDataReceived handler = c->GetOnDataReceived())
        handler(ConnectionRef(this), header, received);
  }
  if (received && Layer()) OnWrite();
  if (timedOut) {
    TzbAsyncTCPStreamClient* c = StreamClient();
    AddSocketLogEvent(3, "Client connection was timed out",
                      TimeoutDetails("send next data fragment", c ? c->GetTimeout() : 0));
    OnClose();
    return false;
  }
  return more;
}

void TzbAsyncTCPStreamConnection::OnWrite() {
  {
    // Waits for a write in progress, which may just have asked for this event.
    std::lock_guard<std::recursive_mutex> send(sendLock_);
    auto out = out_.Lock();
    out->blocked = false;  // the thread that writes, if any, tries again
    if (out->writing || out->frames.empty()) return;
    out->writing = true;
  }
  WriteFrames();
}

void TzbAsyncTCPStreamConnection::WriteFrames() {
  // Gathered writes carry at most this many parts (two per frame).
  constexpr int kMaxGather = 64;
  // The writer's role ends with the loop, also when a send or a handler raises.
  struct Role {
    zb::Guarded<OutState>& out;
    bool held = true;
    ~Role() {
      if (held) out.Lock()->writing = false;
    }
  } role{out_};
  const bool tls = Layer() != nullptr;
  std::vector<std::pair<AnsiString, Ref<zb::IQxDualStream>>> sent;
  for (;;) {
    bool timedOut = false;
    sent.clear();
    {
      std::lock_guard<std::recursive_mutex> send(sendLock_);
      iovec parts[kMaxGather];
      int count = 0;
      OutFrame* single = nullptr;  // a first frame that goes through the buffer
      {
        auto out = out_.Lock();
        for (OutFrame& frame : out->frames) {
          if (count + FrameEncoder::kMaxParts > kMaxGather) break;
          zb::IQxDualStream* body = frame.stream.get();
          const uint8_t* memory = tls ? nullptr : body->Memory();
          if (!memory && (tls || body->Size() != 0)) {
            // A body in a temporary file, or TLS: one frame at a time through the buffer.
            if (count == 0) single = &frame;
            break;
          }
          // A body in memory leaves from where it lies, together with its prefix.
          count += frame.encoder.Unsent(reinterpret_cast<const char*>(memory), parts + count);
        }
      }
      // Frames are taken off only by this thread and by OnClose, which waits for the send
      // lock: the parts stay valid while other threads add frames.
      bool progress;
      size_t written = 0;
      if (single) {
        zb::IQxDualStream* body = single->stream.get();
        progress = single->encoder.Transfer(
            [body](char* dst, size_t max) { return size_t(body->Read(dst, int32_t(max))); },
            [this](const char* data, size_t size) { return size_t(Send(data, int32_t(size))); });
      } else {
        written = count > 0 ? SendV(parts, count) : 0;
        progress = written > 0;
      }
      auto out = out_.Lock();
      while (!out->frames.empty()) {
        OutFrame& frame = out->frames.front();
        if (!single) written -= frame.encoder.Advance(written);
        if (!frame.encoder.Complete()) break;
        sent.emplace_back(std::move(frame.header), std::move(frame.stream));
        out->frames.pop_front();
        if (single) break;
      }
      if (progress)
        if (TzbAsyncTCPStreamClient* c = StreamClient()) out->activity = c->Now();
      if (out->frames.empty()) {
        out->activity = {};
      } else if (!progress || (single && sent.empty())) {
        // The socket takes no more: the write event (or, over TLS, a later try) goes on.
        out->blocked = true;
        timedOut = TimedOut(out->activity);
      }
    }
    // Reported in order, still as the writer, so that no later frame is reported first.
    if (!sent.empty())
      if (TzbAsyncTCPStreamClient* c = StreamClient())
        if (TOnDataSent handler = c->GetOnDataSent())
          for (auto& [header, stream] : sent) handler(ConnectionRef(this), header, false, stream);
    bool blocked;
    {
      auto out = out_.Lock();
      if (!out->frames.empty() && !out->blocked) continue;
      blocked = !out->frames.empty();
      out->writing = false;
      role.held = false;
    }
    if (timedOut) {
      TzbAsyncTCPStreamClient* c = StreamClient();
      AddSocketLogEvent(
          3, "Client connection was timed out",
          TimeoutDetails("finish reading of previous data fragment", c ? c->GetTimeout() : 0));
      OnClose();
    } else if (blocked && tls) {
      PostEvent(kEventWrite, 100);
    }
    return;
  }
}

void TzbAsyncTCPStreamConnection::OnClose() {
  Ref<TzbAsyncTCPStreamConnection> self(this);
  std::deque<OutFrame> unsent;
  {
    // Waits for a write in progress; every frame still held is unsent (sent ones are taken
    // off as they complete).
    std::lock_guard<std::recursive_mutex> send(sendLock_);
    auto out = out_.Lock();
    out->closing = true;
    unsent.swap(out->frames);
  }
  bool cut = false;
  {
    // Waits for a read in progress: the read that met the end of the stream posts the close
    // event, which may run on another thread before that read has let go of its frame. (On
    // the reading thread itself the lock is taken again.)
    std::lock_guard<std::recursive_mutex> guard(receiveLock_);
    if (decoder_.Started() && GetConnected()) {
      cut = true;
      decoder_.Reset();
      inStream_ = nullptr;
    }
  }
  if (cut)
    AddSocketLogEvent(3, "Client connection was closed",
                      "Remote side closed the connection in the middle of a data fragment.");
  // The last first: a receiver that puts each back at the head of its queue keeps the order.
  for (auto frame = unsent.rbegin(); frame != unsent.rend(); ++frame) {
    try {
      if (TzbAsyncTCPStreamClient* c = StreamClient())
        if (TOnDataSent handler = c->GetOnDataSent())
          handler(ConnectionRef(this), frame->header, true, frame->stream);
    } catch (const zb::Exception& e) {
      AddSocketLogEvent(4, e.Message(), "");
    }
  }
  TzbAsyncTCPSocket::OnClose();
}

// ---- TzbAsyncTCPStreamClient

Ref<TzbAsyncTCPStreamClient> TzbAsyncTCPStreamClient::Create() {
  return zb::Construct<TzbAsyncTCPStreamClient>();
}

TzbAsyncTCPStreamClient::~TzbAsyncTCPStreamClient() { ShutDown(); }

Ref<TzbAsyncTCPSocket> TzbAsyncTCPStreamClient::CreateConnection() {
  return zb::Construct<TzbAsyncTCPStreamConnection>();
}

int32_t TzbAsyncTCPStreamClient::GetConnectionCount() { return Group().GetCount(); }

int32_t TzbAsyncTCPStreamClient::GetTimeout() {
  return settings_.With([](const Settings& s) { return s.timeout; });
}

void TzbAsyncTCPStreamClient::SetTimeout(int32_t seconds) { settings_.Lock()->timeout = seconds; }

ConnectionRef TzbAsyncTCPStreamClient::GetConnection(int32_t index) {
  return zb::Supports<IzbTCPStreamAsyncConnection>(Group().GetSocket(index));
}

ConnectionRef TzbAsyncTCPStreamClient::FindConnection(const AnsiString& connectionId) {
  return zb::Supports<IzbTCPStreamAsyncConnection>(Group().FindByID(connectionId));
}

std::vector<ConnectionRef> TzbAsyncTCPStreamClient::GetConnections() {
  std::vector<ConnectionRef> out;
  for (auto& s : Group().GetSockets())
    if (auto c = zb::Supports<IzbTCPStreamAsyncConnection>(s)) out.push_back(c);
  return out;
}

void TzbAsyncTCPStreamClient::Disconnect(const AnsiString& connectionId) {
  if (ConnectionRef c = FindConnection(connectionId)) RemoveConnection(c);
}

#define QX_EVENT_ACCESSORS(Type, Name, field)                         \
  Type TzbAsyncTCPStreamClient::Get##Name() {                         \
    return settings_.With([](const Settings& s) { return s.field; }); \
  }                                                                   \
  void TzbAsyncTCPStreamClient::Set##Name(Type handler) {             \
    settings_.Lock()->field = std::move(handler);                     \
  }
QX_EVENT_ACCESSORS(TOnDataSent, OnDataSent, onDataSent)
QX_EVENT_ACCESSORS(TOnCheckHeader, OnCheckHeader, onCheckHeader)
QX_EVENT_ACCESSORS(TOnDataReceived, OnDataReceived, onDataReceived)
QX_EVENT_ACCESSORS(TOnConnectionEvent, OnConnect, onConnect)
QX_EVENT_ACCESSORS(TOnConnectionEvent, OnDisconnect, onDisconnect)
#undef QX_EVENT_ACCESSORS

std::vector<ConnectionRef> TzbAsyncTCPStreamClient::GetSessionConnections(
    const AnsiString& sessionId) {
  std::vector<ConnectionRef> out;
  for (auto& s : Group().GetSessionSockets(sessionId))
    if (auto c = zb::Supports<IzbTCPStreamAsyncConnection>(s)) out.push_back(c);
  return out;
}

int32_t TzbAsyncTCPStreamClient::CountSessionConnections(const AnsiString& sessionId) {
  return Group().CountSessionSockets(sessionId, IzbTCPStreamAsyncConnection::IID);
}

void TzbAsyncTCPStreamClient::ReassignSession(const AnsiString& oldSessionId,
                                              const AnsiString& newSessionId) {
  for (auto& s : Group().GetSessionSockets(oldSessionId)) s->SetSessionID(newSessionId);
}

void TzbAsyncTCPStreamClient::ConnectionOpened(TzbAsyncTCPSocket* connection) {
  if (TOnConnectionEvent handler = GetOnConnect())
    handler(zb::Supports<IzbTCPStreamAsyncConnection>(connection));
}

void TzbAsyncTCPStreamClient::ConnectionClosed(TzbAsyncTCPSocket* connection) {
  if (TOnConnectionEvent handler = GetOnDisconnect())
    handler(zb::Supports<IzbTCPStreamAsyncConnection>(connection));
}

void TzbAsyncTCPStreamClient::SetClock(Clock clock) { settings_.Lock()->clock = std::move(clock); }

std::chrono::steady_clock::time_point TzbAsyncTCPStreamClient::Now() {
  Clock clock = settings_.With([](const Settings& s) { return s.clock; });
  return clock ? clock() : std::chrono::steady_clock::now();
}

}  // namespace qx
