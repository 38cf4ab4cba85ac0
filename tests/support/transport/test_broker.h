#pragma once
// A loopback stand-in for the server end of the transport, for tests only.
//
// It listens on 127.0.0.1 (port chosen by the system), accepts connections on threads of
// its own with blocking sockets, and speaks the wire protocol with the project's codecs
// (frames, datagrams, payload deflate and Blowfish, session keys) but with a small server
// state machine of its own, so that a fault in the product's sessions is not mirrored on
// both ends. A connection that opens with a TLS record is served as TLS with a test
// certificate (see TestCertificate).
//
// Built in: "Transport.Handshake" (encryption types 0 to 2, compression levels 0 to 3,
// restore of a lost session; a session it does not know starts afresh, plain when the
// handshake proposes nothing), "Transport.Login", "Transport.BeginMergeSessions",
// "Transport.EndMergeSessions", "Transport.SetConDirection", "Transport.RestoreSession",
// "Transport.Logout". Every other method answers "Result" without parameters unless a
// reply is scripted. A scripted reply (table or callback) replaces the built-in handling
// of any method, including the transport's own: an answer with parameters, an error, no
// answer, a closed connection, a garbage frame, a damaged answer (wrong signature, or cut
// short), an answer that trickles in one byte at a time and never ends, a deflate bomb, or
// the broker's own answer followed by a flood of requests of its own on the session.
//
// Everything received is recorded; tests wait for it with WaitFor (condition variable).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "classlib/object/list_of_values.h"
#include "classlib/object/params_collection.h"
#include "transport/datagram.h"

namespace qx::test {

// A self-signed certificate and its key as PEM files in a new temporary folder (removed
// with the object). subjectAltNames in OpenSSL's form, e.g. "IP:127.0.0.1,DNS:localhost".
class TestCertificate {
 public:
  explicit TestCertificate(const std::string& subjectAltNames = "IP:127.0.0.1,DNS:localhost");
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  const std::string& CertificateFile() const { return certFile_; }
  const std::string& KeyFile() const { return keyFile_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_, certFile_, keyFile_;
};

// What the broker does with one request.
struct BrokerReply {
  // kHandled: the handler set with SetHandler answers.
  enum class Kind {
    kResult,
    kError,
    kSilence,
    kClose,
    kGarbage,
    kBuiltIn,
    kTrickle,
    kBomb,
    kHandled,
    kWrongSignature,
    kCutShort,
    kFlood
  };
  Kind kind = Kind::kResult;
  Ref<zb::IzbListOfValues> params;        // kResult: the answer's parameters (may be null)
  AnsiString message;                     // kError: the message
  AnsiString errorClass = "EqxProtocol";  // kError: the class raised again on the client
  std::string garbage;                    // kGarbage: raw bytes written instead of an answer
  int trickleIntervalMs = 100;            // kTrickle: the pause between two bytes
  uint64_t bombSize = 0;                  // kBomb: how many zero bytes the answer inflates to
  int floodCount = 0;                     // kFlood: how many requests go before the answer

  static BrokerReply Result(Ref<zb::IzbListOfValues> params = nullptr);
  // An answer with one parameter.
  static BrokerReply Value(const AnsiString& name, const zb::Variant& value);
  static BrokerReply Error(const AnsiString& message, const AnsiString& errorClass = "EqxProtocol");
  static BrokerReply Silence();
  static BrokerReply Close();
  // Default: a frame whose header text is not the transport's.
  static BrokerReply Garbage(std::string bytes = {});
  // A well-framed answer without parameters whose datagram is damaged: its signature reads
  // "XB02" instead of "ZB02", or its last byte is missing (the frame's length says so). It
  // is compressed and encrypted as the session's answers are.
  static BrokerReply WrongSignature();
  static BrokerReply CutShort();
  // The broker's own handling (for a callback that scripts only some requests).
  static BrokerReply BuiltIn();
  // A frame announcing a 1 MiB body, written one byte per interval until the connection
  // or the broker ends; the serving thread reads nothing more meanwhile.
  static BrokerReply Trickle(int intervalMs = 100);
  // An answer frame whose body is bombSize zero bytes deflated at the session's level
  // (level 1 when the session has none; not encrypted). The body is made once per size
  // and level and kept for the process.
  static BrokerReply Bomb(uint64_t inflatedSize);
  // The broker's own handling, then `count` requests "Test.Flood" of the broker's on the
  // request's session, written back to back without waiting for their answers (which the
  // broker drops); the serving thread reads the next request only after the flood. Needs
  // a session that has shaken hands.
  static BrokerReply Flood(int count);
};

// One request as the broker received it (payload decoded).
struct BrokerRequest {
  int connection = 0;  // serial number of the accepted connection (1, 2, ...)
  bool tls = false;
  AnsiString frameHeader;  // "ZBM"
  int64_t datagramID = 0;
  AnsiString method, sessionID, contextID, user, password;
  Ref<zb::IzbListOfValues> params;
  uint8_t compressionLevel = 0;  // the level its payload was decoded with
};

// A script for SetScript: "Test.Echo" answers its "Text" parameter as "Echo"; every other
// request gets the broker's own handling.
BrokerReply EchoScript(const BrokerRequest& request);

class TestBroker {
 public:
  // Runs first on every thread of every broker started after it is set (process-wide;
  // nullptr for none). Benchmarks use it to tell the broker's threads from the client's.
  static void SetThreadStartHook(void (*hook)());

  using Script = std::function<BrokerReply(const BrokerRequest&)>;

  // certificate: needed for TLS connections (not owned; must outlive the broker). port: 0
  // for one of the system's choice, or a given one (a broker started again where a stopped
  // one listened).
  explicit TestBroker(const TestCertificate* certificate = nullptr, int port = 0);
  ~TestBroker();
  TestBroker(const TestBroker&) = delete;
  TestBroker& operator=(const TestBroker&) = delete;

  int Port() const { return port_; }
  // The application ID the broker presents ("ZB_TESTBROKER" by default).
  void SetAppID(const AnsiString& appID);

  // Scripted replies: by method name (any case), or a callback asked first.
  void SetReply(const AnsiString& method, BrokerReply reply);
  void SetScript(Script script);
  // Requests whose method `accepts` takes go to `handler`, which answers with a whole answer
  // datagram (an error answer included; what it raises becomes one) on the serving thread,
  // unless a scripted reply is set for them. A stand-in service plugs in this way.
  using Handler = std::function<Ref<IqxDatagram>(const Ref<IqxDatagram>& request)>;
  void SetHandler(std::function<bool(const AnsiString& method)> accepts, Handler handler);
  // The handshake answer names this encryption type / compression level instead of the
  // proposed one (faults and downgrades); std::nullopt restores the echo.
  void SetAnswerEncryptionType(std::optional<int8_t> type);
  void SetAnswerCompressionLevel(std::optional<uint8_t> level);

  // Every request received so far, in order of arrival.
  std::vector<BrokerRequest> Requests();
  // false: requests received from now on are listed without their parameters, so that a
  // long run of big requests does not keep every one of them (default true).
  void SetRecordParams(bool record);
  std::vector<std::string> Methods();
  // Waits until `count` requests of the method arrived (bounded by a generous guard
  // against hangs); true when they did.
  bool WaitFor(const AnsiString& method, size_t count = 1);
  // Waits until `count` connections were accepted and as many have ended.
  bool WaitForClosedConnections(size_t count);
  size_t AcceptedConnections();
  size_t EndedConnections();
  // After this many accepted connections the broker closes its listener (0: no limit, the
  // default). Set it before any peer can connect.
  void SetMaxConnections(size_t count);
  // Directions the last "Transport.SetConDirection" asked for: connection ID -> value.
  std::map<AnsiString, uint8_t> Directions();
  // Connection IDs named by handshakes, in order.
  std::vector<AnsiString> ConnectionIDs();
  // The connection serial that carried the answer to the last request of the method.
  int AnswerConnection(const AnsiString& method);

  // Only this user ("user@domain", any case) with this password logs in; any other login
  // is answered with EqxProtocol "Invalid login". Empty: every login is accepted.
  void SetLogin(const AnsiString& userAtDomain, const AnsiString& password);
  // Sends a request of the broker's own to the client on the session (a server callback)
  // and waits for the client's answer; null when none came within the guard time or the
  // session has no connection. Answers to pushed requests are not listed in Requests().
  Ref<IqxDatagram> PushRequest(const AnsiString& sessionID, const Ref<IqxDatagram>& request);
  // Sessions the broker holds in state 4 (logged in), in ID order.
  std::vector<AnsiString> ActiveSessions();

  // Marks the session lost (state 0) and closes its connections, as a broker does when
  // the client's connections drop; the session stays restorable.
  void DropSessionConnections(const AnsiString& sessionID);
  // Closes every connection and stops accepting (also done by the destructor).
  void Stop();

  struct Connection;
  struct Session;

 private:
  void AcceptLoop();
  void Serve(std::shared_ptr<Connection> connection);
  // Handles one frame; false ends the connection.
  bool HandleFrame(const std::shared_ptr<Connection>& c, const std::string& header,
                   const Ref<zb::IQxDualStream>& body);
  BrokerReply Decide(const BrokerRequest& request);
  // kTrickle: false once the connection or the broker ends.
  bool Trickle(const std::shared_ptr<Connection>& c, int intervalMs);
  // kFlood: false once the connection ends.
  bool Flood(const std::shared_ptr<Connection>& c, const std::shared_ptr<Session>& session,
             const AnsiString& sessionID, int count);
  Ref<IqxDatagram> BuiltIn(const std::shared_ptr<Connection>& c, const Ref<IqxDatagram>& request,
                           std::shared_ptr<Session>& session);
  // large: the answer is written through a temporary file.
  void Answer(const std::shared_ptr<Connection>& c, const std::shared_ptr<Session>& session,
              const Ref<IqxDatagram>& answer, const AnsiString& method, bool large = false);
  std::shared_ptr<Session> FindSession(const AnsiString& sessionID);

  const TestCertificate* certificate_;
  void* sslContext_ = nullptr;  // SSL_CTX, made on the first TLS connection
  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptThread_;

  std::mutex lock_;
  std::condition_variable changed_;
  bool stopping_ = false;
  AnsiString appID_ = "ZB_TESTBROKER";
  std::map<AnsiString, BrokerReply> replies_;  // upper-cased method names
  Script script_;
  std::function<bool(const AnsiString&)> handlerAccepts_;
  Handler handler_;
  std::optional<int8_t> answerType_;
  std::optional<uint8_t> answerLevel_;
  std::deque<BrokerRequest> requests_;  // grows without moving what it holds
  bool recordParams_ = true;
  std::map<AnsiString, int> answerConnections_;
  std::map<AnsiString, uint8_t> directions_;
  std::vector<AnsiString> connectionIDs_;
  std::map<AnsiString, std::shared_ptr<Session>> sessions_;  // upper-cased IDs
  AnsiString loginUser_, loginPassword_;
  std::map<int64_t, Ref<IqxDatagram>> pushedAnswers_;  // by datagram ID
  std::set<int64_t> floodIDs_;  // datagram IDs of flood requests, whose answers are dropped
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> threads_;
  size_t accepted_ = 0;
  size_t ended_ = 0;
  size_t maxConnections_ = 0;
};

// The raw baseline of loopback benchmarks: a thread that echoes every message of a fixed
// size straight back over one TCP connection (no delay on either end).
class RawEchoPeer {
 public:
  // copyThrough: the peer copies each message into a buffer of its own and from there into
  // its answer buffer before sending it, as a peer that decodes and re-encodes a value must
  // (both buffers kept from message to message).
  explicit RawEchoPeer(size_t messageSize, bool copyThrough = false);
  ~RawEchoPeer();
  RawEchoPeer(const RawEchoPeer&) = delete;
  RawEchoPeer& operator=(const RawEchoPeer&) = delete;

  // Sends the message (messageSize bytes) and reads its echo; false when the peer is gone.
  bool RoundTrip(const std::string& message);
  // The same, reading the echo into `answer` (resized to the message's size).
  bool RoundTrip(const std::string& message, std::string& answer);
  // Sends the message count times with up to window messages in flight, reading every
  // echo; false when the peer is gone.
  bool Pipeline(const std::string& message, int count, int window);
  // The client end of the connection (blocking), for baselines that share it between threads.
  int Socket() const { return fd_; }

 private:
  int listener_ = -1;
  int fd_ = -1;
  std::string echo_;
  std::thread thread_;
};

// Reads exactly size bytes from a blocking socket; false when it ends first.
bool ReadFully(int fd, char* data, size_t size);

// A list of values with the given entries, for scripted answers.
Ref<zb::IzbListOfValues> MakeValues(
    std::initializer_list<std::pair<AnsiString, zb::Variant>> values);

}  // namespace qx::test
