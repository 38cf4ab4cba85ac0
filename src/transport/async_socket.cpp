/*
 * Keeps TCP client connections open and turns readiness of their descriptors into events on socket
 * objects. A client connects in the calling thread, enters the socket in its group and has the
 * group's epoll loop watch it. The loop finds the socket by serial number, marks the direction as
 * in flight and runs the handler on its own thread or a pool thread; when the handler ends, the
 * descriptor is armed again. Sockets, loop and poll flags are shared between threads under
 * separate locks, with a socket's poll state locked before the loop. A failed event reaches the
 * socket's OnException, which for TCP sockets closes the connection.
 */
#include "transport/async_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "classlib/util/basic_utils.h"

namespace qx {
namespace {

constexpr int kSocketBufferSize = 65536;
// With a pause of one second between attempts, 60 attempts mean 59 pauses, so about a minute
// before OpenConnection gives up on a local address.
constexpr int kAddressInUseAttempts = 60;

std::mutex g_layerFactoryLock;
SocketLayerFactory g_layerFactory;

// POSIX allows the two codes to differ, so both are tested.
bool IsWouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

// Upper-casing makes the lookup ignore case: "Mail" and "MAIL" with port 443 both give "MAIL:443".
// Enabling, disabling and connecting must all build the key here.
AnsiString SslKey(const AnsiString& host, int32_t port) {
  return zb::UpperCase(host) + ":" + std::to_string(port);
}

// inet_aton also takes shortened forms, so "10.1" is read as 10.0.0.1. A null out merely tests the
// text.
bool ParseDotted(const AnsiString& text, in_addr* out) {
  in_addr a{};
  if (inet_aton(text.c_str(), &a) == 0) return false;
  if (out) *out = a;
  return true;
}

AnsiString Dotted(const in_addr& a) {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

std::atomic<SocketLogHook> g_logHook{nullptr};

}  // namespace

void SetSocketLogHook(SocketLogHook hook) { g_logHook.store(hook); }

void AddSocketLogEvent(int32_t type, const AnsiString& text, const AnsiString& details) {
  // Whatever the hook throws is dropped, so logging cannot interrupt the caller; OnException logs
  // before it closes the connection.
  try {
    if (SocketLogHook hook = g_logHook.load()) hook(type, text, details);
  } catch (...) {
  }
}

void SetSocketLayerFactory(SocketLayerFactory factory) {
  std::lock_guard<std::mutex> guard(g_layerFactoryLock);
  g_layerFactory = std::move(factory);
}

namespace {

// A text of digits and dots is an address; anything else (also "3com-rb") a host name.
bool IsAddressText(const AnsiString& name) {
  // An empty text passes as an address too, which is why both callers test for an empty name
  // first.
  return name.find_first_not_of("0123456789.") == AnsiString::npos;
}

// Looks the host name up (IPv4); 0 and the first address, or the resolver's error code.
int LookUpHost(const AnsiString& name, in_addr* out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type the resolver would return the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int code = getaddrinfo(name.c_str(), nullptr, &hints, &res);
  if (code != 0) return code;
  if (!res) return EAI_NONAME;
  *out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  // The address has been copied by value, so the list can go.
  freeaddrinfo(res);
  return 0;
}

}  // namespace

AnsiString ResolveAddress(const AnsiString& name) {
  if (name.empty()) return "0.0.0.0";
  in_addr a{};
  if (IsAddressText(name)) return ParseDotted(name, &a) ? Dotted(a) : AnsiString();
  return LookUpHost(name, &a) == 0 ? Dotted(a) : AnsiString();
}

// NI_NAMEREQD makes the lookup fail when there is no name; otherwise the number itself would come
// back as text. Failures give an empty text.
AnsiString ResolveName(const AnsiString& address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  if (!ParseDotted(address, &sa.sin_addr)) return {};
  char host[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0)
    return {};
  return host;
}

// ---- TzbSocket

void TzbSocket::DoOnConstruction() {
  zb::TInterfacedObject::DoOnConstruction();
  fields_.Lock()->id = zb::GetUniqueID();
}

// The locks are taken in the order receive, then send, as in the other methods that need both. The
// result of close is ignored because a destructor must not throw.
TzbSocket::~TzbSocket() {
  std::lock_guard<std::recursive_mutex> r(receiveLock_);
  std::lock_guard<std::recursive_mutex> s(sendLock_);
  int h = handle_.exchange(-1);
  if (h >= 0) ::close(h);
}

void TzbSocket::SetHandle(int handle) {
  handle_.store(handle);
  zb::CheckCondition<EzbSocketError>(handle >= 0, "Socket handle is not valid");
}

AnsiString TzbSocket::GetID() {
  return fields_.With([](const Fields& f) { return f.id; });
}

void TzbSocket::SetID(const AnsiString& id) { fields_.Lock()->id = id; }

AnsiString TzbSocket::GetSessionID() {
  return fields_.With([](const Fields& f) { return f.sessionId; });
}

void TzbSocket::SetSessionID(const AnsiString& sessionId) { fields_.Lock()->sessionId = sessionId; }

// Holding both locks keeps CloseHandle from replacing the handle during the call. A closed socket
// gives an empty text, and GetLocalPort gives -1.
AnsiString TzbSocket::GetLocalAddress() {
  std::lock_guard<std::recursive_mutex> r(receiveLock_);
  std::lock_guard<std::recursive_mutex> s(sendLock_);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(handle_.load(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return {};
  return Dotted(sa.sin_addr);
}

int32_t TzbSocket::GetLocalPort() {
  std::lock_guard<std::recursive_mutex> r(receiveLock_);
  std::lock_guard<std::recursive_mutex> s(sendLock_);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(handle_.load(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
  return ntohs(sa.sin_port);
}

// Sorts the result of a system call into three: true for success, false when the call would block,
// an exception for the rest. It reads errno, so nothing that may change errno can stand between
// the call and this check. The last error is recorded in the would-block case too.
bool TzbSocket::CheckResult(long result, const char* apiName) {
  if (result != -1) return true;
  int e = errno;
  lastError_.store(e);
  AnsiString text = SocketErrorText(e, apiName);
  fields_.Lock()->lastErrorText = text;
  if (IsWouldBlock(e)) return false;
  throw EzbSocketError(text, e, nullptr, 0);
}

// A positive result is a byte count, 0 means nothing to read now and -1 means the peer has closed.
int32_t TzbSocket::RawReceive(void* buffer, int32_t size) {
  std::lock_guard<std::recursive_mutex> guard(receiveLock_);
  if (size <= 0) return 0;
  ssize_t n;
  do {
    n = ::recv(handle_.load(), buffer, size_t(size), 0);
  } while (n < 0 && errno == EINTR);
  // recv returns 0 at the end of the stream. A request for 0 bytes would look the same, hence the
  // size test above.
  if (n == 0) return -1;
  if (!CheckResult(n, "recv")) return 0;
  return int32_t(n);
}

int32_t TzbSocket::RawSend(const void* data, int32_t length) {
  std::lock_guard<std::recursive_mutex> guard(sendLock_);
  if (length <= 0) return 0;
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a write to a closed connection into the error EPIPE; the SIGPIPE signal
    // would by default end the process.
    n = ::send(handle_.load(), data, size_t(length), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (!CheckResult(n, "send")) return 0;
  // The count may be smaller than length; the caller has to send the rest.
  return int32_t(n);
}

// Sends several buffers with one call. The count may end in the middle of a part, so the caller
// has to work out where to go on.
size_t TzbSocket::RawSendV(const iovec* parts, int count) {
  std::lock_guard<std::recursive_mutex> guard(sendLock_);
  msghdr message{};
  // msg_iov is not declared const, but sendmsg only reads the array.
  message.msg_iov = const_cast<iovec*>(parts);
  message.msg_iovlen = size_t(count);
  ssize_t n;
  do {
    n = ::sendmsg(handle_.load(), &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (!CheckResult(n, "send")) return 0;
  return size_t(n);
}

// Hides the -1 of RawReceive: the end of the stream is reported through OnPeerClosed, and the
// caller gets 0 as if no data were there.
int32_t TzbSocket::Receive(void* buffer, int32_t size) {
  int32_t n = RawReceive(buffer, size);
  if (n < 0) {
    OnPeerClosed();
    return 0;
  }
  return n;
}

int32_t TzbSocket::Send(const void* data, int32_t length) { return RawSend(data, length); }

// Peeks at one byte and leaves it in the queue, without waiting even on a blocking descriptor. A
// closed or failed connection also gives false.
bool TzbSocket::DataAvailable() {
  char c;
  ssize_t n = ::recv(handle_.load(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n > 0;
}

void TzbSocket::CloseHandle() {
  std::lock_guard<std::recursive_mutex> r(receiveLock_);
  std::lock_guard<std::recursive_mutex> s(sendLock_);
  // The exchange makes a second call harmless, and the destructor finds -1. Unlike there, a
  // failing close is reported here and may throw.
  int h = handle_.exchange(-1);
  if (h >= 0) CheckResult(::close(h), "closesocket");
}

// ---- TzbAsyncSocket

uint64_t TzbAsyncSocket::NextSerial() {
  // Descriptors and IDs can be reused, a serial is not, so a late event cannot hit a newer socket.
  // The first serial is 1.
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

// The new ID must be stored before Reindex runs, because Reindex reads it back from the socket;
// the old one is passed so that its entry can be found.
void TzbAsyncSocket::SetID(const AnsiString& id) {
  AnsiString old = GetID();
  TzbSocket::SetID(id);
  if (TzbAsyncSocketGroup* g = group_.load()) g->Reindex(this, &old, nullptr);
}

void TzbAsyncSocket::SetSessionID(const AnsiString& sessionId) {
  AnsiString old = GetSessionID();
  TzbSocket::SetSessionID(sessionId);
  if (TzbAsyncSocketGroup* g = group_.load()) g->Reindex(this, nullptr, &old);
}

int32_t TzbAsyncSocket::Receive(void* buffer, int32_t size) {
  if (layer_) return layer_->Receive(*this, buffer, size);
  return TzbSocket::Receive(buffer, size);
}

int32_t TzbAsyncSocket::Send(const void* data, int32_t length) {
  if (layer_) return layer_->Send(*this, data, length);
  int32_t n = TzbSocket::Send(data, length);
  // A result of 0 for a non-empty buffer means the send would block, so a write event is
  // requested. After a partial send none is, and the caller goes on sending.
  if (n == 0 && length > 0) WantWrite();
  return n;
}

// The parts go to the descriptor directly, not through layer_. A result of 0 requests a write
// event, as in Send.
size_t TzbAsyncSocket::SendV(const iovec* parts, int count) {
  size_t n = RawSendV(parts, count);
  if (n == 0) WantWrite();
  return n;
}

// The exchange lets one close event through however often the end of the stream is read. The event
// is posted rather than handled here because the caller may be in the middle of a receive. The
// flag also makes Arm stop asking for reads, since a stream at its end stays readable.
void TzbAsyncSocket::OnPeerClosed() {
  if (!peerClosed_.exchange(true)) PostEvent(kEventClose);
}

// RunSocketEvent calls this for an event that carries an error; the exception thrown here lands in
// its own catch and goes on to OnException.
void TzbAsyncSocket::OnSocketError(int32_t eventCode, int32_t errorCode) {
  lastError_.store(errorCode);
  AnsiString text = SystemErrorMessage(errorCode);
  fields_.Lock()->lastErrorText = text;
  throw EzbSocketError(text, errorCode, Ref<IzbSocket>(this), eventCode);
}

// Leaves handled false, so RunSocketEvent throws the exception on unless a derived class takes
// care of it.
void TzbAsyncSocket::OnException(const zb::Exception&, bool&) {}

// If a write event is running, Arm leaves EPOLLOUT out, but the flag stays set and the end of that
// event arms it. A socket without a group ignores the request.
void TzbAsyncSocket::WantWrite() {
  TzbAsyncSocketGroup* g = group_.load();
  if (!g) return;
  auto poll = poll_.Lock();
  poll->wantWrite = true;
  g->Arm(this, *poll);
}

void TzbAsyncSocket::PostEvent(int32_t event, int32_t delayMs, int32_t error) {
  if (TzbAsyncSocketGroup* g = group_.load()) g->PostSocketEvent(this, event, delayMs, error);
}

void TzbAsyncSocket::FreeLayer() {
  if (layer_) layer_->Close(*this);
}

// ---- TzbAsyncTCPSocket

AnsiString TzbAsyncTCPSocket::GetHost() { return host_; }

AnsiString TzbAsyncTCPSocket::GetLastErrorText() {
  return fields_.With([](const Fields& f) { return f.lastErrorText; });
}

void TzbAsyncTCPSocket::OnConnect() {
  connected_.store(true);
  if (TzbAsyncTCPClient* c = client_.load()) c->ConnectionOpened(this);
}

void TzbAsyncTCPSocket::OnClose() {
  FreeLayer();
  // The exchange lets a single caller through, so the client hears of the close once. FreeLayer
  // stands before it and runs even for a socket that was not connected.
  if (!connected_.exchange(false)) return;
  Ref<TzbAsyncTCPSocket> self(this);  // the group's index may hold the last reference
  if (TzbAsyncSocketGroup* g = Group()) g->RemoveSocket(this);
  // Shuts down just the sending side; the descriptor stays open until CloseHandle or the
  // destructor. ENOTCONN means the connection has already gone and is not recorded.
  int h = handle_.load();
  if (h >= 0 && ::shutdown(h, SHUT_WR) != 0 && errno != ENOTCONN) {
    // Reported like every failed socket call, but the close goes on.
    lastError_.store(errno);
  }
  if (TzbAsyncTCPClient* c = client_.load()) c->ConnectionClosed(this);
}

// Ends the connection on a failure in one of its events. Setting handled keeps RunSocketEvent from
// throwing the exception on.
void TzbAsyncTCPSocket::OnException(const zb::Exception& e, bool& handled) {
  AddSocketLogEvent(3, "Connection was forced to closed due errors", e.Message());
  handled = true;
  OnClose();
}

// ---- TzbAsyncSocketGroup

TzbAsyncSocketGroup::TzbAsyncSocketGroup(TzbAsyncTCPClient* client) : client_(client) {
  Ref<zb::TThreadManager> pool = zb::TThreadManager::Create("Async Socket TM");
  // Two threads per processor, so 8 on a machine with 4; SetThreadCount of the client changes it
  // later.
  pool->SetCapacity(2 * zb::GetProcessorCount());
  pool->SetIdleThreadLifetime(1800000);
  pool_ = pool;
}

// The order matters: first the loop stops so that no new events come, then the delayed tasks end,
// as they use this object, and then the sockets are let go.
TzbAsyncSocketGroup::~TzbAsyncSocketGroup() {
  SetActive(false);
  // Delayed tasks run in the global pool, so waiting for pool_ would not cover them.
  delayedTasks_.Lock().Wait(delayedDone_, [](int32_t tasks) { return tasks == 0; });
  std::map<uint64_t, Ref<TzbAsyncSocket>> left;
  {
    auto indexes = indexes_.Lock();
    left.swap(indexes->bySerial);
    indexes->byHandle.clear();
    indexes->byId.clear();
    indexes->bySession.clear();
  }
  // Others may still hold these sockets. Clearing the back pointers keeps them from reaching a
  // group or client that is gone. The references are dropped outside the index lock.
  for (auto& [serial, s] : left) {
    s->group_.store(nullptr);
    if (auto* tcp = dynamic_cast<TzbAsyncTCPSocket*>(s.get())) tcp->client_.store(nullptr);
  }
  pool_ = nullptr;  // the pool's destructor waits for its tasks
}

// Only bySerial owns the socket; the other indexes hold plain pointers that stay valid as long as
// its entry does. The entries must therefore be added and removed together.
void TzbAsyncSocketGroup::AddSocket(const Ref<TzbAsyncSocket>& socket) {
  auto indexes = indexes_.Lock();
  socket->group_.store(this);
  indexes->bySerial[socket->serial_] = socket;
  if (socket->GetHandle() >= 0) indexes->byHandle[socket->GetHandle()] = socket.get();
  indexes->byId[zb::AnsiUpperCase(socket->GetID())] = socket.get();
  AnsiString session = socket->GetSessionID();
  if (!session.empty()) indexes->bySession.emplace(zb::AnsiUpperCase(session), socket.get());
}

void TzbAsyncSocketGroup::RemoveSocket(TzbAsyncSocket* socket) {
  // The index may hold the last reference, and the socket is still needed below for its poll
  // state.
  Ref<TzbAsyncSocket> keep;
  {
    auto indexes = indexes_.Lock();
    auto it = indexes->bySerial.find(socket->serial_);
    // A second removal, or one of a socket that was not added, ends here.
    if (it == indexes->bySerial.end()) return;
    keep = it->second;
    indexes->bySerial.erase(it);
    // Searched by pointer and not by key, because the handle or ID may have changed since the
    // entry was made.
    for (auto h = indexes->byHandle.begin(); h != indexes->byHandle.end(); ++h)
      if (h->second == socket) {
        indexes->byHandle.erase(h);
        break;
      }
    for (auto i = indexes->byId.begin(); i != indexes->byId.end(); ++i)
      if (i->second == socket) {
        indexes->byId.erase(i);
        break;
      }
    for (auto s = indexes->bySession.begin(); s != indexes->bySession.end(); ++s)
      if (s->second == socket) {
        indexes->bySession.erase(s);
        break;
      }
  }
  auto poll = socket->poll_.Lock();
  if (poll->registered) {
    auto loop = loop_.Lock();
    // The descriptor has to leave the loop while it is still open, which is why OnClose removes
    // the socket before it is destroyed.
    if (loop->loop && socket->GetHandle() >= 0) loop->loop->Remove(socket->GetHandle());
    poll->registered = false;
  }
}

// A null old value means that this key did not change. Sockets outside the group are skipped, as
// they have no entries to move.
void TzbAsyncSocketGroup::Reindex(TzbAsyncSocket* socket, const AnsiString* oldId,
                                  const AnsiString* oldSession) {
  auto indexes = indexes_.Lock();
  if (indexes->bySerial.find(socket->serial_) == indexes->bySerial.end()) return;
  if (oldId) {
    auto it = indexes->byId.find(std::string_view(*oldId));
    // Another socket with the same ID may have taken over the entry; the pointer test leaves that
    // one in place.
    if (it != indexes->byId.end() && it->second == socket) indexes->byId.erase(it);
    indexes->byId[zb::AnsiUpperCase(socket->GetID())] = socket;
  }
  if (oldSession) {
    auto range = indexes->bySession.equal_range(std::string_view(*oldSession));
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == socket) {
        indexes->bySession.erase(it);
        break;
      }
    AnsiString session = socket->GetSessionID();
    if (!session.empty()) indexes->bySession.emplace(zb::AnsiUpperCase(session), socket);
  }
}

// The reference is made while the lock is held, so the socket cannot be destroyed between lookup
// and return. The other lookups do the same.
Ref<TzbAsyncSocket> TzbAsyncSocketGroup::FindByHandle(int handle) {
  auto indexes = indexes_.Lock();
  auto it = indexes->byHandle.find(handle);
  return it == indexes->byHandle.end() ? nullptr : Ref<TzbAsyncSocket>(it->second);
}

Ref<TzbAsyncSocket> TzbAsyncSocketGroup::FindByID(const AnsiString& id) {
  auto indexes = indexes_.Lock();
  auto it = indexes->byId.find(std::string_view(id));
  return it == indexes->byId.end() ? nullptr : Ref<TzbAsyncSocket>(it->second);
}

Ref<TzbAsyncSocket> TzbAsyncSocketGroup::FindBySerial(uint64_t serial) {
  auto indexes = indexes_.Lock();
  auto it = indexes->bySerial.find(serial);
  return it == indexes->bySerial.end() ? nullptr : it->second;
}

int32_t TzbAsyncSocketGroup::GetCount() {
  return indexes_.With([](const Indexes& i) { return int32_t(i.bySerial.size()); });
}

// The index counts in the order of the serials, oldest first, and shifts when a socket is removed.
// To visit them all, GetSockets gives a stable copy.
Ref<TzbAsyncSocket> TzbAsyncSocketGroup::GetSocket(int32_t index) {
  auto indexes = indexes_.Lock();
  if (index < 0 || size_t(index) >= indexes->bySerial.size())
    throw zb::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return std::next(indexes->bySerial.begin(), index)->second;
}

std::vector<Ref<TzbAsyncSocket>> TzbAsyncSocketGroup::GetSockets() {
  auto indexes = indexes_.Lock();
  std::vector<Ref<TzbAsyncSocket>> out;
  for (auto& [serial, s] : indexes->bySerial) out.push_back(s);
  return out;
}

std::vector<Ref<TzbAsyncSocket>> TzbAsyncSocketGroup::GetSessionSockets(
    const AnsiString& sessionId) {
  auto indexes = indexes_.Lock();
  std::vector<Ref<TzbAsyncSocket>> out;
  auto range = indexes->bySession.equal_range(std::string_view(sessionId));
  for (auto it = range.first; it != range.second; ++it) out.emplace_back(it->second);
  return out;
}

// Counts the sockets of the session that support the interface iid.
int32_t TzbAsyncSocketGroup::CountSessionSockets(const AnsiString& sessionId, const zb::Guid& iid) {
  auto indexes = indexes_.Lock();
  int32_t count = 0;
  auto range = indexes->bySession.equal_range(std::string_view(sessionId));
  for (auto it = range.first; it != range.second; ++it)
    if (it->second->QueryInterface(iid) != nullptr) ++count;
  return count;
}

bool TzbAsyncSocketGroup::Active() {
  return loop_.With([](const LoopState& l) { return l.loop != nullptr; });
}

// Starting twice or stopping twice does nothing. Stopping returns after the loop's task has ended,
// so it must not be called from an event on the loop's thread.
void TzbAsyncSocketGroup::SetActive(bool active) {
  std::unique_ptr<zb::platform::EpollLoop> loop;
  int32_t task;
  {
    auto state = loop_.Lock();
    if (active) {
      if (state->loop) return;
      state->loop = std::make_unique<zb::platform::EpollLoop>();
      // The task gets a plain pointer because a stop moves state->loop away; the object itself
      // lives until the task has ended.
      zb::platform::EpollLoop* started = state->loop.get();
      state->task = pool_->RunMethodTask(
          [this, started] {
            started->Run([this](const zb::platform::LoopEvent& e) { OnLoopEvent(e); });
          },
          "Sockets message loop", zb::ThreadPriority::Higher);
      // A task number of 0 means that no task was started. The loop is dropped again so that
      // Active stays false.
      if (state->task == 0) {
        state->loop.reset();
        throw zb::Exception("Cannot start the sockets message loop");
      }
      return;
    }
    if (!state->loop) return;
    // The loop is taken out under the lock but stopped outside it: a running event needs the same
    // lock in Arm, and waiting with it held would block both threads.
    loop = std::move(state->loop);
    task = std::exchange(state->task, 0);
  }
  loop->Stop();
  pool_->WaitForTaskEnd(task);
  pool_->StopTask(0);
  pool_->WaitForTaskEnd(0);
  auto indexes = indexes_.Lock();
  // Arm now ignores these sockets, and a loop started later does not know them until Watch adds
  // them.
  for (auto& [serial, s] : indexes->bySerial) s->poll_.Lock()->registered = false;
}

void TzbAsyncSocketGroup::Watch(TzbAsyncSocket* s) {
  auto poll = s->poll_.Lock();
  auto state = loop_.Lock();
  if (!state->loop)
    throw EzbSocketError(SocketErrorText(ENOTCONN, "WSAAsyncSelect"), ENOTCONN, nullptr, 0);
  // Cleared so that a stale code from an earlier call is not reported for this one.
  errno = 0;
  if (!state->loop->Add(s->GetHandle(), s->serial_, EPOLLIN | EPOLLRDHUP))
    throw EzbSocketError(SocketErrorText(errno, "WSAAsyncSelect"), errno, nullptr, 0);
  poll->registered = true;
}

// poll is the socket's poll state, locked by the caller. The descriptor is armed for reads
// unless a read task runs, and for writes while one is wanted and none runs.
void TzbAsyncSocketGroup::Arm(TzbAsyncSocket* s, TzbAsyncSocket::PollState& poll) {
  // epoll reports EPOLLHUP and EPOLLERR whether asked for or not, so arming after one of them
  // would bring the same event again at once. holdForRead prevents this until the read event has
  // ended.
  if (!poll.registered || poll.holdForRead) return;
  uint32_t interest = 0;
  if (!poll.readInFlight && !s->peerClosed_.load()) interest |= EPOLLIN | EPOLLRDHUP;
  if (poll.wantWrite && !poll.writeInFlight) interest |= EPOLLOUT;
  if (interest == 0) return;
  auto state = loop_.Lock();
  if (state->loop) state->loop->Arm(s->GetHandle(), s->serial_, interest);
}

// Runs plain reads and writes on the loop's own thread and passes the rest, including those of
// sockets with a layer, to the pool. readiness is 1 for a read, 2 for a write and 0 for a posted
// event, and tells RunSocketEvent which flag to clear.
void TzbAsyncSocketGroup::Deliver(const Ref<TzbAsyncSocket>& s, int32_t event, int32_t error,
                                  int readiness) {
  const uint64_t serial = s->serial_;
  if (error == 0 && (event == kEventRead || event == kEventWrite) && !s->Layer()) {
    // The client's destructor waits for the loop, hence for this event too.
    try {
      RunSocketEvent(serial, event, 0, readiness);
    } catch (...) {
      // An exception that left this method would end the loop for all its sockets, so it is
      // reported here instead.
      zb::ReportThreadException("Socket Event", std::current_exception());
    }
    return;
  }
  // The task takes the serial, not a reference: if the socket has been removed by the time it
  // runs, the event is dropped.
  pool_->RunTask(
      [this, serial, event, error, readiness] { RunSocketEvent(serial, event, error, readiness); },
      "Socket Event");
}

void TzbAsyncSocketGroup::OnLoopEvent(const zb::platform::LoopEvent& e) {
  Ref<TzbAsyncSocket> s = FindBySerial(e.key);
  if (!s) return;  // removed meanwhile
  if (e.posted) {
    Deliver(s, int32_t(e.code), e.error, 0);
    return;
  }
  bool read = false, write = false;
  int32_t error = 0;
  {
    auto poll = s->poll_.Lock();
    // The socket may have been removed after the lookup above; its flags are not touched then.
    if (!poll->registered) return;
    if (e.readiness & EPOLLERR) {
      int err = 0;
      socklen_t len = sizeof err;
      // Reading SO_ERROR also clears it, so the code has to travel with the event from here on.
      getsockopt(s->GetHandle(), SOL_SOCKET, SO_ERROR, &err, &len);
      error = err;
    }
    // Hang-up and error count as readable as well, so that the socket learns of them without a
    // write pending. With an error code the event goes out as a close.
    if ((e.readiness & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && !poll->readInFlight) {
      poll->readInFlight = true;
      read = true;
    }
    if (e.readiness & (EPOLLHUP | EPOLLERR)) poll->holdForRead = true;
    if ((e.readiness & EPOLLOUT) && poll->wantWrite && !poll->writeInFlight) {
      // One request gives one write event; a handler that still cannot send asks again through
      // WantWrite.
      poll->wantWrite = false;
      poll->writeInFlight = true;
      write = true;
    }
    // Comes after the flags are set. With data to read and a wanted write both ready, both are in
    // flight, the interest is 0 and nothing is armed; the end of each event arms its direction
    // again.
    Arm(s.get(), *poll);
  }
  // The poll lock has been released here, since an event run inline locks it again when it ends.
  if (read) Deliver(s, error ? kEventClose : kEventRead, error, 1);
  if (write) Deliver(s, kEventWrite, 0, 2);
}

namespace {
// The group whose socket event this thread runs, if any.
thread_local const TzbAsyncSocketGroup* tEventGroup = nullptr;
}  // namespace

// True just on the thread that is running an event of this group. The client's Release uses it to
// avoid destroying the group from inside.
bool TzbAsyncSocketGroup::InEvent() const { return tEventGroup == this; }

void TzbAsyncSocketGroup::RunSocketEvent(uint64_t serial, int32_t event, int32_t error,
                                         int readiness) {
  // Restores the previous mark on each way out, so an event nested in another group's event leaves
  // the outer mark intact.
  struct Mark {
    const TzbAsyncSocketGroup* previous = std::exchange(tEventGroup, nullptr);
    explicit Mark(const TzbAsyncSocketGroup* g) { tEventGroup = g; }
    ~Mark() { tEventGroup = previous; }
  } mark{this};
  Ref<TzbAsyncSocket> s = FindBySerial(serial);
  if (!s) return;
  // Has to run however the event ends: with the in-flight flag left set, Arm would not ask for
  // that direction again and the connection would fall silent.
  auto done = [&] {
    // Posted events set no flag, so there is nothing to clear.
    if (readiness == 0) return;
    auto poll = s->poll_.Lock();
    if (readiness == 1) {
      poll->readInFlight = false;
      poll->holdForRead = false;
    } else {
      poll->writeInFlight = false;
    }
    Arm(s.get(), *poll);
  };
  try {
    if (error != 0) {
      s->OnSocketError(event, error);
    } else if (!s->Layer() || !s->Layer()->ContinueEvent(*s, event)) {
      // Reached without a layer, or when the layer's ContinueEvent returned false; with true the
      // layer has used up the event.
      switch (event) {
        case kEventRead:
          s->OnRead();
          break;
        case kEventWrite:
          s->OnWrite();
          break;
        case kEventOutOfBand:
          s->OnOutOfBand();
          break;
        case kEventAccept:
          s->OnAccept();
          break;
        case kEventConnect:
          s->OnConnect();
          break;
        case kEventClose:
          s->OnClose();
          break;
        default:
          break;
      }
    }
  } catch (zb::Exception& e) {
    // CheckResult throws without naming a socket, so it is filled in here before the handler sees
    // the exception.
    if (auto* se = dynamic_cast<EzbSocketError*>(&e); se && !se->Socket())
      se->SetSocket(Ref<IzbSocket>(s.get()));
    bool handled = false;
    try {
      s->OnException(e, handled);
    } catch (...) {
      done();
      throw;
    }
    if (!handled) {
      // A throw inside this handler does not reach the catch below, so the flag must be cleared
      // here.
      done();
      throw;
    }
  } catch (...) {
    done();
    throw;
  }
  done();
}

// A delay below 1 goes straight to the loop and is dropped if none is running. A longer one waits
// in a task and then comes back here with delay 0.
void TzbAsyncSocketGroup::PostSocketEvent(TzbAsyncSocket* socket, int32_t event, int32_t delayMs,
                                          int32_t error) {
  if (delayMs < 1) {
    auto state = loop_.Lock();
    if (state->loop) state->loop->Post(socket->serial_, uint32_t(event), error);
    return;
  }
  // One delayed event per socket at a time: until it has been posted, further delayed ones are
  // dropped, whatever their event code.
  if (socket->delayedEventPending_.exchange(true)) return;
  Ref<TzbAsyncSocket> keep(socket);
  // Counted before the task starts; otherwise the destructor could see 0 while a task is about to
  // use the group.
  ++*delayedTasks_.Lock();
  int32_t task = zb::GlobalThreadManager()->RunTask(
      [this, keep, event, delayMs, error] {
        struct Clear {
          TzbAsyncSocketGroup* g;
          TzbAsyncSocket* s;
          // Runs after the event is posted and also when something throws, so the count cannot
          // stay too high and hold up the destructor.
          ~Clear() {
            s->delayedEventPending_.store(false);
            g->DelayedTaskEnded();
          }
        } clear{this, keep.get()};
        zb::Snooze(uint32_t(delayMs));
        PostSocketEvent(keep.get(), event, 0, error);
      },
      "Delayed Socket Event");
  // No task was started, so its clean-up will not run and both steps are undone here.
  if (task == 0) {
    socket->delayedEventPending_.store(false);
    DelayedTaskEnded();
  }
}

void TzbAsyncSocketGroup::DelayedTaskEnded() {
  auto tasks = delayedTasks_.Lock();
  --*tasks;
  // Notified while the lock is held: the waiting destructor needs that lock to go on, so it cannot
  // destroy delayedDone_ during this call.
  delayedDone_.notify_all();
}

// ---- TzbAsyncTCPClient

void TzbAsyncTCPClient::DoOnConstruction() {
  zb::TInterfacedObject::DoOnConstruction();
  group_ = std::make_unique<TzbAsyncSocketGroup>(this);
}

TzbAsyncTCPClient::~TzbAsyncTCPClient() { ShutDown(); }

// Dropping the last reference destroys the group, whose destructor waits for running events. Done
// inside one of them, the thread would wait for itself.
int32_t TzbAsyncTCPClient::Release() noexcept {
  if (!group_ || !group_->InEvent()) return zb::TInterfacedObject::Release();
  if (ReleaseUnlessLast()) return RefCount();
  // The last reference, inside one of this client's events: a pool thread drops it. Should
  // the pool no longer take tasks (the process is ending), the client is left as it is.
  zb::GlobalThreadManager()->RunTask([this] { zb::TInterfacedObject::Release(); },
                                     "Release socket client");
  // The reference is still counted until the pool task drops it, hence 1 and not 0.
  return 1;
}

// Waits for the loop and the delayed tasks. No new group is made afterwards, so a client that has
// been shut down cannot connect again.
void TzbAsyncTCPClient::ShutDown() { group_.reset(); }

// Has an effect on connections opened later to the same host and port. The check makes a missing
// factory show up here and not first when connecting.
void TzbAsyncTCPClient::EnableSSL(const AnsiString& host, int32_t port,
                                  const AnsiString& certificateFile) {
  {
    std::lock_guard<std::mutex> guard(g_layerFactoryLock);
    zb::CheckCondition(bool(g_layerFactory), "SSL is not available");
  }
  sslCertificates_.Lock()->emplace(SslKey(host, port), certificateFile);
}

// A connection that is already open keeps its layer.
void TzbAsyncTCPClient::DisableSSL(const AnsiString& host, int32_t port) {
  sslCertificates_.Lock()->erase(SslKey(host, port));
}

int32_t TzbAsyncTCPClient::GetThreadCount() { return group_->EventPool()->GetCapacity(); }

void TzbAsyncTCPClient::SetThreadCount(int32_t count) { group_->EventPool()->SetCapacity(count); }

Ref<IzbTCPSocket> TzbAsyncTCPClient::Connect(const AnsiString& host, int32_t port) {
  // The loop must run before OpenConnection, because Watch throws without one.
  group_->SetActive(true);
  Ref<TzbAsyncTCPSocket> s = CreateConnection();
  s->client_.store(this);
  s->host_ = host;
  s->port_ = port;
  // A new connection starts as a session of its own, named after its ID; setting another session
  // ID later groups it with others.
  s->SetSessionID(s->GetID());
  try {
    OpenConnection(s.get());
  } catch (...) {
    // If the failure came before AddSocket, this finds no entry and does nothing. The socket's
    // destructor closes the descriptor.
    group_->RemoveSocket(s.get());
    throw;
  }
  // The connection may have been closed by an event in the meantime. The socket is returned even
  // so, and the caller can ask GetConnected.
  if (!s->GetConnected()) RemoveConnection(s);
  return s;
}

// Blocks the calling thread through name lookup, connect and handshake, and throws when one of
// them fails. Clean-up of the group's index is left to Connect.
void TzbAsyncTCPClient::OpenConnection(TzbAsyncTCPSocket* s) {
  AnsiString certificate;
  bool ssl = false;
  {
    auto certificates = sslCertificates_.Lock();
    auto it = certificates->find(SslKey(s->host_, s->port_));
    if (it != certificates->end()) {
      ssl = true;
      certificate = it->second;
    }
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) RaiseSocketError(errno, "socket");
  // From here on the socket object owns the descriptor. This must precede AddSocket, which indexes
  // the socket by its handle.
  s->SetHandle(fd);
  group_->AddSocket(Ref<TzbAsyncSocket>(s));

  // Lingering is off: close returns at once and the system sends what is left in the background.
  linger noLinger{0, 0};
  int off = 0, size = kSocketBufferSize;
  s->CheckResult(setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger), "setsockopt");
  s->CheckResult(setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off), "setsockopt");
  // The buffer sizes are set before connecting because the TCP window scale is agreed on during
  // the connect.
  s->CheckResult(setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size), "setsockopt");
  s->CheckResult(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), "setsockopt");

  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(s->port_));
  if (!s->host_.empty() && !IsAddressText(s->host_)) {
    // A name that does not resolve says so, with the resolver's own reason.
    if (int code = LookUpHost(s->host_, &sa.sin_addr))
      throw EzbSocketError("Host name " + s->host_ +
                               " could not be resolved: " + gai_strerror(code) + " (" +
                               std::to_string(code) + "), on API 'getaddrinfo'",
                           code, nullptr, 0);
  } else if (!ParseDotted(ResolveAddress(s->host_), &sa.sin_addr)) {
    // A malformed address such as "1.2.3.4.5" resolves to an empty text and ends up here, to be
    // refused below.
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
  }
  // A malformed address and the "any" address both refuse: Linux would take 0.0.0.0 as
  // this machine.
  if (sa.sin_addr.s_addr == htonl(INADDR_ANY)) {
    // No system call has failed here, so errno is set by hand for CheckResult, which then throws.
    errno = EADDRNOTAVAIL;
    s->CheckResult(-1, "connect");
  }
  if (ssl) {
    SocketLayerFactory factory;
    {
      std::lock_guard<std::mutex> guard(g_layerFactoryLock);
      // Copied under the lock and called outside it, so a slow factory does not hold up others.
      factory = g_layerFactory;
    }
    zb::CheckCondition(bool(factory), "SSL is not available");
    // The layer is attached before Watch, so no read can be delivered past it.
    s->AttachLayer(factory(s->host_, s->port_, certificate));
  }

  // Non-blocking mode lets poll limit the connect time, and it stays on for the later reads and
  // writes.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  for (int attempt = 1;; ++attempt) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) break;
    int e = errno;
    if (e == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int r;
      do {
        // connectTimeout_ is in seconds and poll takes milliseconds. A signal starts the wait over
        // with the full time.
        r = ::poll(&p, 1, connectTimeout_ * 1000);
      } while (r < 0 && errno == EINTR);
      if (r == 0) {
        errno = ETIMEDOUT;
        s->CheckResult(-1, "connect");
      }
      int err = 0;
      socklen_t len = sizeof err;
      // The descriptor becomes writable after a failed connect as well; SO_ERROR tells the two
      // apart.
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err == 0) break;
      e = err;
    }
    // Attempts 1 to 59 pause and try again; the 60th falls through to the exception below.
    if ((e == EADDRINUSE || e == EADDRNOTAVAIL) && attempt < kAddressInUseAttempts) {
      zb::Snooze(1000);
      continue;
    }
    if (e == EADDRINUSE || e == EADDRNOTAVAIL)
      throw zb::Exception("Socket error 10048: Address already in use");
    // Calls made since the connect may have changed errno, so the saved code is put back for
    // CheckResult.
    errno = e;
    s->CheckResult(-1, "connect");
  }

  // Must come before Watch: OnClose ignores a socket that is not marked connected, so an early
  // close event would be lost.
  s->OnConnect();
  group_->Watch(s);
  // After 30 idle seconds the system probes once a second, and 10 unanswered probes end the
  // connection: a dead peer is noticed after about 40 seconds.
  int on = 1, idle = 30, interval = 1, count = 10;
  s->CheckResult(setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on), "WSAIoctl");
  s->CheckResult(setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle), "WSAIoctl");
  s->CheckResult(setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval),
                 "WSAIoctl");
  s->CheckResult(setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count), "WSAIoctl");
  // Frames are written whole (prefix and body in one call): holding back a small frame
  // until the previous one is acknowledged would only delay the answers of pipelined
  // requests.
  s->CheckResult(setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on), "setsockopt");

  if (SocketLayer* layer = s->Layer()) {
    s->PostEvent(kEventWrite);  // the first handshake step
    // Waits at most 300 times 100 ms, which is 30 seconds, while events on pool threads carry the
    // handshake forward. A connection closed meanwhile ends the wait early.
    for (int step = 0; step < 300 && layer->HandshakePending() && s->GetConnected(); ++step)
      zb::Snooze(100);
    // Also throws when the connection was closed with the handshake still pending; Connect then
    // removes the socket.
    zb::CheckCondition(!layer->HandshakePending(), "Cannot establish SSL connection");
  }
}

// Null and sockets of another class are ignored. Closing the same connection twice is fine, as
// OnClose does its work once.
void TzbAsyncTCPClient::RemoveConnection(const Ref<IzbTCPSocket>& connection) {
  if (!connection) return;
  auto* s = dynamic_cast<TzbAsyncTCPSocket*>(connection.get());
  if (s) s->OnClose();
}

}  // namespace qx
