#pragma once
// Sessions: one logged-in conversation between a client and a server. A session outlives
// its TCP connections; it keeps its state, the negotiated payload encoding, the client's
// application ID and credentials, and the requests that still wait for their answers
// (one TqxDatagramResponseHandler child per pending request, named by its datagram ID).
//
// Sessions are children of a datagram dispatcher (transport/datagram_dispatcher.h) and
// send through its transmitter.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "classlib/object/collection.h"
#include "classlib/runtime/guarded.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/stream/dual_stream.h"
#include "transport/datagram.h"
#include "transport/framed_stream.h"
#include "transport/session_key.h"
#include "transport/transmitter.h"
#include "transport/transport_exceptions.h"

namespace qx {

class TqxDatagramDispatcher;

// A session's state. The numbers are those the GUI module's OnConnectionState receives
// (SessionStateValue); code reads states by name and through the predicates below, never
// by their order.
enum class TqxSessionState : uint8_t {
  Idle = 0,               // no handshake yet, logged out, or lost its connections
  Handshake = 1,          // handshake in progress
  HandshakeAnswered = 2,  // handshake answered (server)
  Login = 3,              // login in progress
  Active = 4,
  Merging = 5,  // being merged into another session
  Invalid = 6,  // removed, failed login or merged away
};

constexpr uint8_t SessionStateValue(TqxSessionState state) { return uint8_t(state); }

// How a session in a state stands with its server, the one reading of the states that the
// client's reactions and its window share: connected only while active; connecting while a
// connection's handshake, login or merge is under way; lost when idle (its connection went)
// or invalid (ended).
enum class TqxSessionLink : uint8_t { Connected, Connecting, Lost };

constexpr TqxSessionLink SessionLink(TqxSessionState state) {
  switch (state) {
    case TqxSessionState::Active:
      return TqxSessionLink::Connected;
    case TqxSessionState::Handshake:
    case TqxSessionState::HandshakeAnswered:
    case TqxSessionState::Login:
    case TqxSessionState::Merging:
      return TqxSessionLink::Connecting;
    case TqxSessionState::Idle:
    case TqxSessionState::Invalid:
      break;
  }
  return TqxSessionLink::Lost;
}

// The handshake's datagrams travel plain: the payload encoding starts with the login.
constexpr bool InHandshake(TqxSessionState state) {
  return state == TqxSessionState::Handshake || state == TqxSessionState::HandshakeAnswered;
}

// A session entering this state is no longer lost: a handshake, a login or the session
// itself is under way again (a merge is not: the merged session goes).
constexpr bool EndsLoss(TqxSessionState state) {
  switch (state) {
    case TqxSessionState::Handshake:
    case TqxSessionState::HandshakeAnswered:
    case TqxSessionState::Login:
    case TqxSessionState::Active:
      return true;
    case TqxSessionState::Idle:
    case TqxSessionState::Merging:
    case TqxSessionState::Invalid:
      break;
  }
  return false;
}

// A session lost this long ago (whole seconds) is no longer waited for.
inline constexpr int32_t kRestoreWaitSeconds = 60;

class IqxSession : public virtual zb::IInterface {
 public:
  ZB_IID("{E43E2013-E4E6-4616-B5A8-37A7163B7CBE}");
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual AnsiString GetSessionID() = 0;
  virtual void SetSessionID(const AnsiString& value) = 0;
  virtual TqxSessionState GetState() = 0;
  virtual void SetState(TqxSessionState value) = 0;
  virtual bool GetRestorable() = 0;
  virtual Ref<IqxSession> GetMergedSession() = 0;
  virtual void SetMergedSession(const Ref<IqxSession>& value) = 0;
  virtual AnsiString GetUser() = 0;
  virtual void SetUser(const AnsiString& value) = 0;
  virtual AnsiString GetPassword() = 0;
  virtual void SetPassword(const AnsiString& value) = 0;
  virtual AnsiString GetAppID() = 0;
  virtual void SetAppID(const AnsiString& value) = 0;
  // 0 none, 1 Blowfish under an RSA-exchanged key, 2 TLS with one connection per direction.
  virtual uint8_t GetEncryptionType() = 0;
  virtual void SetEncryptionType(uint8_t value) = 0;
  // 0 none, 1 to 3 deflate levels.
  virtual uint8_t GetCompressionLevel() = 0;
  virtual void SetCompressionLevel(uint8_t value) = 0;
  virtual int32_t GetConnectionCount() = 0;
  // Moves the connection into this session; false when it belongs to another session of
  // a different application, user or host.
  virtual bool AttachConnection(const Ref<IzbTCPSocket>& connection) = 0;
  // Present exactly while the encryption type is 1.
  virtual Ref<IzbCryptoApiWrapper> GetCryptoWrapper() = 0;
  // Answers and one-way messages.
  virtual void SendDatagram(const Ref<IqxDatagram>& datagram) = 0;
  // header may be null: it is then read from the stream.
  virtual void SendStream(const Ref<IQxDualStream>& stream,
                          const Ref<IqxDatagramHeader>& header) = 0;
  virtual Ref<IQxDualStream> SendStreamRequest(const Ref<IQxDualStream>& stream, bool wait,
                                               int64_t datagramID) = 0;
  // With wait: the answer (its error raised with its own class); without: null.
  virtual Ref<IqxDatagram> SendRequest(const Ref<IqxDatagram>& datagram, bool wait) = 0;
  virtual Ref<IqxDatagram> SendRequestTimeout(const Ref<IqxDatagram>& datagram,
                                              int32_t milliseconds) = 0;
  // 0 milliseconds waits while the session lives.
  virtual Ref<IQxDualStream> WaitStreamResponse(int32_t milliseconds, int64_t datagramID) = 0;
  virtual Ref<IqxDatagram> WaitResponse(int32_t milliseconds, int64_t datagramID) = 0;
  virtual Ref<IzbTCPStreamTransmitter> GetTransmitter() = 0;
  virtual double GetLastActivity() = 0;
  virtual AnsiString GetRemoteAddress() = 0;
};

// Whether a session has lost its link once one of its connections went (the connection
// already removed): a type-2 session needs both of its connections, any other its last one.
inline bool ConnectionLossLosesSession(IqxSession& session) {
  return session.GetEncryptionType() == 2 || session.GetConnectionCount() == 0;
}

class IqxSessionExt : public virtual IqxSession {
 public:
  ZB_IID("{EA9F95A9-6BF4-4945-8478-596C820B9719}");
  virtual void AddUndeliveredItem(const Ref<IzbStreamQueueItem>& item) = 0;
  virtual void ResendUndeliveredItems() = 0;
  virtual void SetRestorable(bool value) = 0;
  virtual double GetLostTime() = 0;
  virtual void SetLastActivity(double value) = 0;
};

class TqxSession;

// Whether a waiting caller looks for its answer before it sleeps, learnt from the answers
// before and from the processors. Looking spares the answer's path the wake-up of a
// sleeping caller (tens of microseconds on an idle machine) at the cost of the processor
// time the look spins, so callers look only where that time is spare and well spent:
// - while at least half of the recent answers were stored within a look's time of their
//   wait's start (a moving share: each answer moves it an eighth of the way). Every answer
//   counts by when it was stored, looked for or slept through, so the share follows the
//   link and the server either way;
// - while at least half a processor of those the process may run on stood idle on average
//   since the last reading of their idle time (at most every 100 ms). On a busy processor a
//   spinning caller takes the processor from the threads that bring its answer and from the
//   other programs, and the look costs more than it spares.
// One caller looks at a time, and only while no other caller waits: with several waiting
// (several threads on one session), a spinning caller would keep the others, and the threads
// their answers need, from the processors.
// Threads: any; the share is an estimate (two answers counted at once may lose one).
class TResponseLookout {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a caller looks for its answer at most.
  static constexpr std::chrono::microseconds kLook{150};
  // How often the processors' idle time is read at most.
  static constexpr std::chrono::milliseconds kIdleReading{100};

  // The share of quick answers is counted in parts of this whole.
  static constexpr uint32_t kWhole = 1024;

  // idleSeconds: the idle time of the processors the process may run on (null: the
  // system's, platform::AllowedProcessorsIdleSeconds; negative when unknown, and then nobody
  // looks). quickShare: the share to start from.
  explicit TResponseLookout(bool enabled = true, double (*idleSeconds)() noexcept = nullptr,
                            uint32_t quickShare = kWhole);
  // A caller's wait begins or ends (each BeginWait is followed by one EndWait).
  void BeginWait() noexcept { waiting_.fetch_add(1, std::memory_order_relaxed); }
  void EndWait() noexcept { waiting_.fetch_sub(1, std::memory_order_relaxed); }
  // True when the caller, whose wait has begun, is to look now (`now`: its wait's start);
  // each true is followed by one EndLook.
  bool BeginLook(Clock::time_point now) noexcept;
  void EndLook() noexcept;
  // Counts one answer: stored within a look's time of its wait's start, or not.
  void Answered(bool quickly) noexcept;
  // Whether callers may look at all, and a reading of the idle time as the lookout takes it
  // (tests see through these that the process's own lookout looks and reads the processors).
  bool Enabled() const noexcept { return enabled_; }
  double ReadIdleSeconds() const noexcept { return idleSeconds_(); }

  // The lookout of every caller of the process: the one installed, else the process's own
  // (QX_RESPONSE_LOOK=0 in the environment at start switches that one off, for comparisons).
  static TResponseLookout& Shared();
  // Makes `lookout` the shared one, until it is called again with null (tests). Not while a
  // caller waits.
  static void InstallShared(TResponseLookout* lookout) noexcept;

 private:
  const bool enabled_;
  double (*const idleSeconds_)() noexcept;
  std::atomic<uint32_t> quickShare_;
  std::atomic<bool> looking_{false};
  std::atomic<int32_t> waiting_{0};  // callers whose wait has begun and not ended
  // Kept by the caller that holds looking_: the last reading of the idle time (none yet: the
  // clock's epoch and a negative figure), and whether a processor was spare before it.
  Clock::time_point readAt_{};
  double idleAt_ = -1;
  bool spare_ = false;
};

// One pending request: the caller blocks in WaitForResponse while a dispatch task stores
// the answer with SetResponse. A child of its session (its name is the datagram ID in
// decimal); removed from it when the wait ends with an answer or with the session's end.
// Threads: one waiter; any thread may store the answer.
class TqxDatagramResponseHandler : public zb::TzbNamedObject {
 public:
  static Ref<TqxDatagramResponseHandler> Create(int64_t datagramID);

  // 0 waits in slices (one second by default) while the session lives; a time waits one
  // slice of that length. Gives the answer, or null after a timed wait on a live session
  // (the handler stays for a late answer). Raises EqxSessionLost when the session died.
  Ref<IQxDualStream> WaitForResponse(int32_t milliseconds);
  // Stores the answer and wakes the waiter; null wakes it with no answer, for good: the
  // session let go of its waiters (it died), so the wait ends as a lost session even while
  // the session's connections are still being cut. A second answer while one is stored
  // raises EAssertionFailed.
  void SetResponse(const Ref<IQxDualStream>& response);
  Ref<IQxDualStream> GetResponse();
  // The session still counts as alive for a waiting caller.
  bool SessionAlive();

 private:
  Ref<TqxSession> Session();
  // Looks for the answer (or the release) until it comes or a look's time after start,
  // without sleeping or yielding.
  void AwaitBriefly(TResponseLookout::Clock::time_point start) const;

  zb::TEvent event_{true, false};
  zb::Guarded<Ref<IQxDualStream>> response_;
  // When the answer (or the release) was stored: Clock ticks.
  std::atomic<TResponseLookout::Clock::rep> storedAt_{0};
  std::atomic<bool> released_{false};  // woken with no answer
  std::atomic<bool> settled_{false};   // an answer is stored or the waiter was released
};

// The session. Children are the response handlers (guarded by the collection's lock,
// which also serialises AttachConnection); the fields have their own small lock and the
// undelivered messages another. Client and server use the same class. The state, the
// encoding and the restorable flag are atomics, read by any thread without a lock.
class TqxSession : public zb::TzbCollection, public virtual IqxSessionExt {
  ZB_INTERFACES(zb::TzbCollection, IqxSession, IqxSessionExt)
 public:
  static Ref<TqxSession> Create(const AnsiString& sessionID);
  ~TqxSession() override;

  void Lock() override { zb::TzbCollection::Lock(); }
  void Unlock() override { zb::TzbCollection::Unlock(); }
  AnsiString GetSessionID() override { return GetName(); }
  void SetSessionID(const AnsiString& value) override { SetName(value); }
  TqxSessionState GetState() override { return state_.load(); }
  void SetState(TqxSessionState value) override;
  bool GetRestorable() override { return restorable_.load(); }
  Ref<IqxSession> GetMergedSession() override;
  void SetMergedSession(const Ref<IqxSession>& value) override;
  AnsiString GetUser() override;
  void SetUser(const AnsiString& value) override;
  AnsiString GetPassword() override;
  void SetPassword(const AnsiString& value) override;
  AnsiString GetAppID() override;
  void SetAppID(const AnsiString& value) override;
  uint8_t GetEncryptionType() override { return encryptionType_.load(); }
  void SetEncryptionType(uint8_t value) override;
  uint8_t GetCompressionLevel() override { return compressionLevel_.load(); }
  void SetCompressionLevel(uint8_t value) override { compressionLevel_.store(value); }
  int32_t GetConnectionCount() override;
  bool AttachConnection(const Ref<IzbTCPSocket>& connection) override;
  Ref<IzbCryptoApiWrapper> GetCryptoWrapper() override;
  void SendDatagram(const Ref<IqxDatagram>& datagram) override;
  void SendStream(const Ref<IQxDualStream>& stream, const Ref<IqxDatagramHeader>& header) override;
  Ref<IQxDualStream> SendStreamRequest(const Ref<IQxDualStream>& stream, bool wait,
                                       int64_t datagramID) override;
  Ref<IqxDatagram> SendRequest(const Ref<IqxDatagram>& datagram, bool wait) override;
  Ref<IqxDatagram> SendRequestTimeout(const Ref<IqxDatagram>& datagram,
                                      int32_t milliseconds) override;
  Ref<IQxDualStream> WaitStreamResponse(int32_t milliseconds, int64_t datagramID) override;
  Ref<IqxDatagram> WaitResponse(int32_t milliseconds, int64_t datagramID) override;
  Ref<IzbTCPStreamTransmitter> GetTransmitter() override;
  double GetLastActivity() override;
  AnsiString GetRemoteAddress() override;

  void AddUndeliveredItem(const Ref<IzbStreamQueueItem>& item) override;
  void ResendUndeliveredItems() override;
  void SetRestorable(bool value) override { restorable_.store(value); }
  double GetLostTime() override;
  void SetLastActivity(double value) override;
  // Stamps LostTime with now unless it is set already.
  void MarkLost();

  // Outgoing payload: unchanged during the handshake; otherwise deflated (level above 0),
  // then encrypted (type 1). The result is rewound. inPlace: the stream is the caller's
  // alone and may be encrypted over its own bytes (which then are the result).
  Ref<IQxDualStream> EncodePayload(const Ref<IQxDualStream>& stream, bool inPlace = false);
  // Incoming payload: unchanged before the handshake's answer (Handshake); otherwise decrypted,
  // then inflated within the process's inflate limits (GetInflateLimits). inPlace as for
  // EncodePayload.
  Ref<IQxDualStream> DecodePayload(const Ref<IQxDualStream>& stream, bool inPlace = false);
  // Wakes every waiting caller with no answer and drops the pending requests.
  void ReleaseWaiters();
  // The pending request's handler, or null.
  Ref<TqxDatagramResponseHandler> FindResponseHandler(int64_t datagramID);

  // The owning dispatcher, or null.
  Ref<TqxDatagramDispatcher> Dispatcher();
  // The owner's clock (TDateTime), else the system clock.
  double Now();
  // Whole seconds since the session lost its connections; -1 when it is not lost.
  int64_t SecondsSinceLost();

 private:
  // Rebuilds the answer and lets go of its stream before an error answer is raised, so a
  // large answer is not held twice while its error travels.
  Ref<IqxDatagram> ResponseFromStream(Ref<IQxDualStream> stream);
  // Encodes the stream and hands it to the transmitter. A stream the session owns (made
  // here from a datagram) is encoded over its own bytes and let go of once handed over, so a
  // large request is not held while its answer is awaited.
  void SendPayload(Ref<IQxDualStream> stream, const Ref<IqxDatagramHeader>& header, bool own);
  // SendStreamRequest for a stream the session owns. `wait` as the response handler's
  // WaitForResponse takes it (0: no time limit); none: the answer is not waited for.
  Ref<IQxDualStream> SendOwnStreamRequest(Ref<IQxDualStream> stream,
                                          const Ref<IqxDatagramHeader>& header,
                                          std::optional<int32_t> wait);
  std::atomic<TqxSessionState> state_{TqxSessionState::Idle};
  std::atomic<uint8_t> encryptionType_{0};
  std::atomic<uint8_t> compressionLevel_{0};
  std::atomic<bool> restorable_{false};
  struct Fields {  // the strings, times, crypto wrapper and merged session
    AnsiString appID, user, password;
    Ref<IzbCryptoApiWrapper> crypto;
    Ref<IqxSession> mergedSession;
    double lostTime = 0;
    double lastActivity = 0;
  };
  zb::Guarded<Fields> fields_;
  // A field, copied or stored under the fields' lock.
  template <class T>
  T Read(T Fields::*field) {
    return fields_.With([field](const Fields& f) { return f.*field; });
  }
  template <class T>
  void Write(T Fields::*field, const T& value) {
    (*fields_.Lock()).*field = value;
  }
  zb::Guarded<StreamQueueItems> undelivered_;
};

// The TqxSession behind a session interface (sessions are always TqxSession objects).
TqxSession& SessionImpl(const Ref<IqxSession>& session);

// The framed-stream communicator behind a transmitter, when it offers one.
Ref<IzbTCPStreamCommunicator> StreamCommunicatorOf(const Ref<IzbTCPStreamTransmitter>& transmitter);
// The connections that the transmitter's communicator lists for the session ID.
std::vector<ConnectionRef> StreamConnectionsOf(const Ref<IzbTCPStreamTransmitter>& transmitter,
                                               const AnsiString& sessionID);

// The stream form of a datagram in a new memory stream, rewound.
Ref<IQxDualStream> DatagramToStream(const Ref<IqxDatagram>& datagram);
// Raises the exception an error answer carries, with its own class.
[[noreturn]] void RaiseResponseError(IqxDatagram& response);
// The same, letting go of the answer once its exception is rebuilt.
[[noreturn]] void RaiseResponseError(Ref<IqxDatagram> response);

}  // namespace qx
