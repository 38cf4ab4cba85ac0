/*
 * Plays the server side of the framed datagram protocol on a loopback port, with scripted, fixed,
 * handler-made or built-in answers, so that clients can be tested against proper and broken peers.
 * One thread accepts; each connection gets a serving thread that reads a frame, decodes it as its
 * session agreed, decides on a reply, records the request and answers. A session can span several
 * connections and is found by its upper-cased ID. The broker's lock guards the shared maps and
 * lists, and changed_ signals new requests, pushed answers, ended connections and stopping. A
 * separate raw echo peer exchanges fixed-size messages over a plain socket without the protocol.
 */
#include "support/transport/test_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "classlib/base/ansi_text.h"
#include "classlib/runtime/zb_exceptions.h"
#include "classlib/stream/dual_stream.h"
#include "transport/datagram_dispatcher.h"
#include "transport/frame_codec.h"
#include "transport/payload_codec.h"
#include "transport/session.h"
#include "transport/session_key.h"
#include "transport/ssl_connection.h"

namespace qx::test {
namespace {

// Upper bound for WaitFor, WaitForClosedConnections and PushRequest. They return as soon as their
// condition holds, so the full time is spent just when something fails to happen.
constexpr auto kWaitGuard = std::chrono::seconds(30);
// 64 MiB (67,108,864 bytes). A frame announcing a larger body ends the connection before memory is
// taken for it, and the limit also keeps the int32_t casts of the length in range.
constexpr uint32_t kMaxBody = 64u << 20;

bool Is(const AnsiString& method, const char* name) { return zb::SameText(method, name); }

Ref<zb::IQxDualStream> StreamOf(const std::string& bytes) {
  Ref<zb::TQxDualStreamHolder> s = zb::TQxDualStreamHolder::CreateInMemory();
  s->SetAsString(bytes);
  // Rewound so that a reader starts at the first byte.
  s->SetPosition(0);
  return s;
}

// `size` zero bytes deflated at the level, made once per size and level.
const std::string& DeflatedZeros(uint64_t size, uint8_t level) {
  // Guards the map for all brokers of the process. The returned reference stays valid after the
  // unlock, because map nodes do not move and a filled entry is not written again.
  static std::mutex lock;
  static std::map<std::pair<uint64_t, uint8_t>, std::string> made;
  std::lock_guard<std::mutex> guard(lock);
  std::string& packed = made[{size, level}];
  if (packed.empty()) {
    uint64_t left = size;
    Deflate(
        [&left](void* buffer, size_t count) {
          // Hands out zeros until none are left, so the plain data does not exist in memory as a
          // whole: with 100 bytes left and buffers of 64 it gives 64, then 36, then 0, which ends
          // the input.
          size_t n = size_t(std::min<uint64_t>(count, left));
          std::memset(buffer, 0, n);
          left -= n;
          return n;
        },
        SinkInto(packed), level);
  }
  return packed;
}

// A large datagram is written through a temporary file, in one linear pass.
Ref<zb::IQxDualStream> StreamOf(const Ref<IqxDatagram>& datagram, bool large) {
  if (!large) return DatagramToStream(datagram);
  Ref<zb::TQxDualStreamHolder> stream = zb::TQxDualStreamHolder::Create(-1, false);
  zb::As<zb::IzbInterfacedObject>(datagram)->WriteToStream(*stream);
  return stream;
}

std::string BytesOf(const Ref<IqxDatagram>& datagram, bool large) {
  return StreamOf(datagram, large)->GetAsString();
}

// One hook for the whole process, run at the start of each accept and serving thread. Atomic
// because a thread may start while a test sets it; threads already running do not pick up a new
// hook.
std::atomic<void (*)()> g_threadStartHook{nullptr};

void RunThreadStartHook() {
  // Loaded once, so the pointer that was tested is the one that is called.
  if (void (*hook)() = g_threadStartHook.load()) hook();
}

void WritePem(const std::string& path, const std::function<int(FILE*)>& write) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path);
  int ok = write(f);
  // Closed before the result is looked at, so a failed write does not leave the file open. The PEM
  // writers return 1 on success.
  std::fclose(f);
  if (ok != 1) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// ---- TestCertificate

TestCertificate::TestCertificate(const std::string& subjectAltNames) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/qx-cert-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  folder_ = tmpl;
  certFile_ = folder_ + "/cert.pem";
  keyFile_ = folder_ + "/key.pem";

  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // Version numbers count from zero, so 2 means X.509 v3, the version that may carry the
  // extensions added below.
  X509_set_version(cert, 2);
  static std::atomic<long> serial{1};
  // All test certificates have the same issuer name, so the serial is what tells two of them
  // apart.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  // Valid from an hour ago, so a small clock difference does not make it not yet valid, until a
  // day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("qx test broker"), -1, -1, 0);
  // Issuer equals subject: the certificate is self-signed, and a client can load the certificate
  // itself as its trust anchor. The CA constraint below goes with that.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate stands as both issuer and subject for the extension code, as it signs itself.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair<int, std::string>{NID_subject_alt_name, subjectAltNames},
                            {NID_basic_constraints, "critical,CA:TRUE"}}) {
    // Null when OpenSSL cannot parse the value; the certificate then goes without that extension.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext) {
      X509_add_ext(cert, ext, -1);
      // X509_add_ext stores a copy, so this one is still ours to free.
      X509_EXTENSION_free(ext);
    }
  }
  // Signed last, because the signature covers everything set above; a later change would
  // invalidate it.
  X509_sign(cert, key, EVP_sha256());
  WritePem(certFile_, [&](FILE* f) { return PEM_write_X509(f, cert); });
  // Written without cipher or passphrase, so the server context can load the key without asking
  // for one.
  WritePem(keyFile_, [&](FILE* f) {
    return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
  X509_free(cert);
  EVP_PKEY_free(key);
}

TestCertificate::~TestCertificate() {
  std::error_code ec;
  // The error_code form does not throw when the removal fails, which would end the program from a
  // destructor.
  std::filesystem::remove_all(folder_, ec);
}

// ---- BrokerReply

BrokerReply BrokerReply::Result(Ref<zb::IzbListOfValues> params) {
  // The kind stays at its default. Null params are allowed: HandleFrame then answers with no
  // values.
  BrokerReply r;
  r.params = std::move(params);
  return r;
}

BrokerReply BrokerReply::Value(const AnsiString& name, const zb::Variant& value) {
  return Result(MakeValues({{name, value}}));
}

// The class name is resolved when the answer is built: a name that is not registered travels as
// EzbException.
BrokerReply BrokerReply::Error(const AnsiString& message, const AnsiString& errorClass) {
  BrokerReply r;
  r.kind = Kind::kError;
  r.message = message;
  r.errorClass = errorClass;
  return r;
}

BrokerReply BrokerReply::Silence() {
  BrokerReply r;
  r.kind = Kind::kSilence;
  return r;
}

BrokerReply BrokerReply::Close() {
  BrokerReply r;
  r.kind = Kind::kClose;
  return r;
}

BrokerReply BrokerReply::Garbage(std::string bytes) {
  BrokerReply r;
  r.kind = Kind::kGarbage;
  // The default is a complete frame, as the length 4 matches "junk", but its tag is not the "ZBR"
  // of an answer and its body is not a datagram.
  r.garbage = bytes.empty() ? EncodeFramePrefix("XYR", 4) + "junk" : std::move(bytes);
  return r;
}

BrokerReply BrokerReply::WrongSignature() {
  BrokerReply r;
  r.kind = Kind::kWrongSignature;
  return r;
}

BrokerReply BrokerReply::CutShort() {
  BrokerReply r;
  r.kind = Kind::kCutShort;
  return r;
}

BrokerReply BrokerReply::BuiltIn() {
  BrokerReply r;
  r.kind = Kind::kBuiltIn;
  return r;
}

BrokerReply EchoScript(const BrokerRequest& request) {
  // From a script, BuiltIn means "not mine": Decide goes on to fixed replies, the handler and the
  // built-in methods.
  if (request.method != "Test.Echo") return BrokerReply::BuiltIn();
  return BrokerReply::Value("Echo", request.params->GetValue("Text"));
}

BrokerReply BrokerReply::Trickle(int intervalMs) {
  BrokerReply r;
  r.kind = Kind::kTrickle;
  r.trickleIntervalMs = intervalMs;
  return r;
}

BrokerReply BrokerReply::Bomb(uint64_t inflatedSize) {
  BrokerReply r;
  r.kind = Kind::kBomb;
  r.bombSize = inflatedSize;
  return r;
}

BrokerReply BrokerReply::Flood(int count) {
  BrokerReply r;
  r.kind = Kind::kFlood;
  r.floodCount = count;
  return r;
}

Ref<zb::IzbListOfValues> MakeValues(
    std::initializer_list<std::pair<AnsiString, zb::Variant>> values) {
  Ref<zb::TzbListOfValues> list = zb::Construct<zb::TzbListOfValues>();
  for (const auto& [name, value] : values) list->AddValue(name, value);
  return list;
}

// ---- connections and sessions

struct TestBroker::Connection {
  // Counts from 1 in order of acceptance, which leaves 0 free for "no connection" in
  // AnswerConnection.
  int serial = 0;
  // Serve sets this to -1 while it holds both the broker's lock and writeLock, so holding either
  // one is enough for another thread to rely on it.
  int fd = -1;
  SSL* ssl = nullptr;
  // Held for a whole frame, so that frames written by different threads do not mix. Where locks
  // nest, the order is the broker's lock, then writeLock, then sslLock.
  std::mutex writeLock;
  // Guarded by the broker's lock.
  AnsiString id;
  AnsiString sessionID;
  uint8_t direction = 0;  // the broker's view: 1 incoming only, 2 outgoing only

  // A TLS session is used by its serving thread (reads) and by any thread that answers on
  // it (writes): every OpenSSL call takes sslLock, and waits for the socket happen outside
  // it (the socket does not block once the handshake is done).
  std::mutex sslLock;

  // Runs one OpenSSL call under sslLock until it transfers bytes; false when the
  // connection ends.
  template <class Call>
  int TlsStep(Call&& call) {
    for (;;) {
      int n, error;
      {
        std::lock_guard<std::mutex> guard(sslLock);
        if (!ssl) return -1;
        // OpenSSL's error queue belongs to the thread and SSL_get_error looks at it, so an old
        // entry would make this call look failed.
        ERR_clear_error();
        n = call();
        // Asked under the same lock as the call, before another thread can change the state of the
        // session.
        error = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, n);
      }
      if (n > 0) return n;
      // Anything but a wait for the socket ends the connection here, including the peer's orderly
      // TLS close.
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return -1;
      // The event comes from OpenSSL and not from the caller's direction, since a read may have to
      // write first and the other way round. There is no timeout: Shutdown makes the poll return.
      pollfd p{fd, short(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
    }
  }

  // Bytes received and not yet parsed. The serving thread receives as much as the socket
  // holds and takes frame after frame from it, as a peer reading a stream does, instead of
  // one receive per prefix, header and body.
  std::vector<char> in = std::vector<char>(64 << 10);
  // The unread bytes are in[inBegin, inEnd); equal values mean that the buffer is empty. Just the
  // serving thread moves them.
  size_t inBegin = 0;
  size_t inEnd = 0;

  // Used by the serving thread only, and kept from frame to frame so that a large message
  // is not received or answered into fresh memory each time: the body of the frame in
  // hand (HandleFrame decodes what it needs out of it), and the answer being written.
  Ref<zb::TQxDualStreamHolder> body = zb::TQxDualStreamHolder::CreateInMemory();
  Ref<zb::TMemStream> answer = zb::TMemStream::Create();

  // One receive of at most size bytes; <= 0 when the connection ends.
  int ReceiveSome(char* data, size_t size) {
    // The TLS call takes an int length; 1 << 30 fits, and ReadExact asks again for the rest.
    size = std::min<size_t>(size, 1 << 30);
    for (;;) {
      int n = ssl ? TlsStep([&] { return SSL_read(ssl, data, int(size)); })
                  : int(::recv(fd, data, size, 0));
      // A signal interrupts a plain receive without ending the connection; for TLS, TlsStep does
      // the waiting.
      if (n < 0 && !ssl && errno == EINTR) continue;
      return n;
    }
  }

  // The next size bytes of the stream: buffered ones first; a rest as large as the buffer
  // is received straight into data.
  bool ReadExact(char* data, size_t size) {
    while (size > 0) {
      if (inBegin == inEnd) {
        // Answers held back go out before the thread waits for more requests.
        if (!Flush()) return false;
        inBegin = inEnd = 0;
        // For a body of 200,000 bytes with 1,000 buffered, the 1,000 are copied and the other
        // 199,000 are asked for straight into data. Once fewer than 65,536 are missing, receives
        // go through the buffer, which may then also catch the start of later frames. A direct
        // receive asks for no more than size, so it cannot take bytes of the next frame.
        char* into = size >= in.size() ? data : in.data();
        int n = ReceiveSome(into, into == data ? size : in.size());
        if (n <= 0) return false;
        if (into == data) {
          data += n;
          size -= size_t(n);
          continue;
        }
        inEnd = size_t(n);
      }
      size_t k = std::min(size, inEnd - inBegin);
      std::memcpy(data, in.data() + inBegin, k);
      inBegin += k;
      data += k;
      size -= k;
    }
    return true;
  }

  // Answers of the serving thread not written yet (guarded by writeLock): while requests
  // that came with the same receive wait to be handled, their answers are collected and
  // written together, as a peer answering a stream of requests does. Every other write
  // sends them first, and the serving thread sends them before it waits for the socket.
  std::string held;

  // Holds an answer back when more received bytes wait to be handled on a plain socket;
  // writes it otherwise.
  bool WriteAnswer(std::string_view prefix, std::string_view body) {
    // Called on the serving thread, which owns inBegin and inEnd. An empty buffer means no further
    // request is in hand, so there is nothing to wait for.
    if (ssl || inBegin == inEnd) return WriteAll({prefix, body});
    std::lock_guard<std::mutex> guard(writeLock);
    if (fd < 0) return false;
    // Copied, because the body may be a view into the reused answer stream, which the next answer
    // overwrites.
    held.append(prefix).append(body);
    return true;
  }

  // Writes the answers held back.
  bool Flush() {
    std::lock_guard<std::mutex> guard(writeLock);
    // Does nothing on a TLS connection, where no answers are held back. False means that the
    // connection is closed or the write failed.
    return fd >= 0 && WriteLocked({});
  }

  // Writes the parts one after the other, with no other writer in between; on a plain
  // socket gathered into one send where the socket takes them.
  bool WriteAll(std::initializer_list<std::string_view> parts) {
    std::lock_guard<std::mutex> guard(writeLock);
    return fd >= 0 && WriteLocked(parts);
  }
  // The caller holds writeLock and has checked fd. On a plain socket the held answers go first, so
  // answers keep the order of their requests.
  bool WriteLocked(std::initializer_list<std::string_view> parts) {
    if (!ssl) {
      if (held.empty() && parts.size() == 0) return true;
      std::vector<iovec> left;
      if (!held.empty()) left.push_back({held.data(), held.size()});
      for (std::string_view bytes : parts)
        if (!bytes.empty()) left.push_back({const_cast<char*>(bytes.data()), bytes.size()});
      size_t first = 0;
      while (first < left.size()) {
        msghdr m{};
        m.msg_iov = left.data() + first;
        // The kernel refuses a call with more than IOV_MAX pieces; the loop sends the rest in
        // further calls.
        m.msg_iovlen = std::min<size_t>(left.size() - first, IOV_MAX);
        ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
        if (n <= 0) {
          if (n < 0 && errno == EINTR) continue;
          return false;
        }
        // A send may stop anywhere, so the sent bytes are taken off the front: with pieces of 9
        // and 100 bytes and 50 sent, the first is done and the second moves on by 41, leaving 59.
        for (size_t done = size_t(n); done > 0;) {
          size_t k = std::min(done, left[first].iov_len);
          left[first].iov_base = static_cast<char*>(left[first].iov_base) + k;
          left[first].iov_len -= k;
          done -= k;
          if (left[first].iov_len == 0) ++first;
        }
      }
      // Cleared after the whole write, because the pieces above point into this string.
      held.clear();
      return true;
    }
    for (std::string_view bytes : parts) {
      size_t done = 0;
      while (done < bytes.size()) {
        // Fixed outside the call, so a repeat after a wait passes the same pointer and length, as
        // OpenSSL requires for an unfinished SSL_write.
        const char* at = bytes.data() + done;
        size_t left = std::min<size_t>(bytes.size() - done, 1 << 30);
        int n = TlsStep([&] { return SSL_write(ssl, at, int(left)); });
        if (n <= 0) return false;
        done += size_t(n);
      }
    }
    return true;
  }
  bool WriteAll(const std::string& bytes) { return WriteAll({std::string_view(bytes)}); }

  // Wakes the serving thread, which closes the handle.
  void Shutdown() { ::shutdown(fd, SHUT_RDWR); }
};

// What a handshake negotiated, shared by all connections of the session. Held by shared_ptr, so a
// request in hand can still encode its answer after sessions_ has dropped the entry.
struct TestBroker::Session {
  AnsiString id;
  TqxSessionState state = TqxSessionState::Idle;  // then HandshakeAnswered, Active; Idle: lost
  uint8_t encryptionType = 0;
  uint8_t compressionLevel = 0;
  // Set when encryptionType is 1 and null otherwise; Encode and Decode rely on that.
  Ref<TzbCryptoApiWrapperBlowfish> crypto;
  AnsiString user, password, appID;
  bool loggedOut = false;

  // Encryption type 2 is accepted in a handshake but changes no bytes here, so with level 0 such a
  // session travels plain.
  bool Transforms() const { return compressionLevel > 0 || encryptionType == 1; }
  std::string Encode(std::string bytes) const {
    // Compressed before it is encrypted, since encrypted bytes hardly shrink. Decode undoes the
    // steps in the opposite order, and the client has to do the same.
    if (compressionLevel > 0) bytes = DeflateBytes(bytes, compressionLevel);
    if (encryptionType == 1) bytes = crypto->EncryptBytes(bytes);
    return bytes;
  }
  std::string Decode(std::string bytes) const {
    if (encryptionType == 1) bytes = crypto->DecryptBytes(bytes);
    if (compressionLevel > 0) bytes = InflateBytes(bytes);
    return bytes;
  }
};

// ---- TestBroker

TestBroker::TestBroker(const TestCertificate* certificate, int port) : certificate_(certificate) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(uint16_t(port));
  // A broker started again on a stopped one's port: the stopped one's closed connections
  // (which took the option from its listener) may still hold the port for a while.
  int reuse = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listenFd_, 16) != 0)
    throw std::runtime_error(std::string("test broker cannot listen: ") + std::strerror(errno));
  socklen_t len = sizeof sa;
  // With port 0 the system chooses, so the real number is read back from the socket.
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  // Without a certificate there is no context, and Serve drops clients that start TLS. Made before
  // the accept thread starts, because serving threads read it without a lock.
  if (certificate_)
    sslContext_ = SSLLibrary()->CreateServerContext("", certificate_->CertificateFile(),
                                                    certificate_->KeyFile());
  acceptThread_ = std::thread([this] {
    RunThreadStartHook();
    AcceptLoop();
  });
}

void TestBroker::SetThreadStartHook(void (*hook)()) { g_threadStartHook.store(hook); }

TestBroker::~TestBroker() {
  // Joins the serving threads first, since they use the context freed below.
  Stop();
  if (sslContext_) SSLLibrary()->FreeContext(static_cast<SSL_CTX*>(sslContext_));
}

void TestBroker::Stop() {
  // The threads are moved out under the lock but joined without it, because a serving thread takes
  // that lock on its way out and the join would otherwise wait for ever.
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!stopping_) {
      stopping_ = true;
      changed_.notify_all();  // wakes trickling answers
      // Makes the blocked accept4 return with an error. The descriptor is closed after the join,
      // so the accept thread cannot meet a reused number.
      if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
      for (auto& c : connections_) c->Shutdown();
    }
    // Complete at this point: once stopping_ is set, the accept thread starts no more serving
    // threads.
    threads.swap(threads_);
  }
  if (acceptThread_.joinable()) acceptThread_.join();
  for (auto& t : threads) t.join();
  std::lock_guard<std::mutex> guard(lock_);
  // May already be -1 when AcceptLoop closed the port at the connection limit.
  if (listenFd_ >= 0) ::close(std::exchange(listenFd_, -1));
}

void TestBroker::AcceptLoop() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard<std::mutex> guard(lock_);
    if (fd < 0) {
      // An interrupted call or a peer that gave up while waiting does not end the loop; other
      // errors do.
      if (stopping_ || (errno != EINTR && errno != ECONNABORTED)) return;
      continue;
    }
    // Stop has already walked connections_, so nobody would shut this one down and its thread
    // would block the join.
    if (stopping_) {
      ::close(fd);
      return;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    c->serial = int(++accepted_);
    connections_.push_back(c);
    // The thread holds its own reference to the connection.
    threads_.emplace_back([this, c] {
      RunThreadStartHook();
      Serve(c);
    });
    // 0 means no limit. With a limit of 1, the first connection is served and the port closes
    // right after it.
    if (maxConnections_ > 0 && accepted_ >= maxConnections_) {
      // No more peers: the port is closed, not just ignored.
      ::close(std::exchange(listenFd_, -1));
      return;
    }
  }
}

void TestBroker::Serve(std::shared_ptr<Connection> c) {
  unsigned char first = 0;
  // Peeking leaves the byte in the socket, for the TLS handshake or the first frame to read.
  bool tls = ::recv(c->fd, &first, 1, MSG_PEEK) == 1 && first == 0x16;  // a TLS record
  bool ok = true;
  bool undecodable = false;
  if (tls) {
    ok = sslContext_ != nullptr;
    if (ok) {
      c->ssl = SSL_new(static_cast<SSL_CTX*>(sslContext_));
      SSL_set_fd(c->ssl, c->fd);
      // Runs while the socket still blocks, so one call completes the handshake. Non-blocking mode
      // follows, so that later calls do not hold sslLock while they wait for the peer.
      ok = SSL_accept(c->ssl) == 1;
      fcntl(c->fd, F_SETFL, fcntl(c->fd, F_GETFL) | O_NONBLOCK);
    }
  }
  while (ok) {
    char prefix[kFramePrefixSize];
    if (!c->ReadExact(prefix, sizeof prefix)) break;
    // Little-endian: bytes 0x09 0x00 give 9. The length counts the prefix itself, so a smaller
    // value is refused below; otherwise the subtraction for the header string would wrap around.
    uint16_t headerLength = uint16_t(uint8_t(prefix[0]) | uint8_t(prefix[1]) << 8);
    uint32_t bodyLength = 0;
    std::memcpy(&bodyLength, prefix + 2, 4);
    if (headerLength < kFramePrefixSize || bodyLength > kMaxBody) break;
    std::string header(headerLength - kFramePrefixSize, '\0');
    // The body is read straight into the stream it is decoded from.
    const Ref<zb::TQxDualStreamHolder>& body = c->body;
    body->SetPosition(0);
    uint8_t* place = body->PlaceForWrite(int32_t(bodyLength));
    if (!c->ReadExact(header.data(), header.size()) ||
        !c->ReadExact(reinterpret_cast<char*>(place), bodyLength))
      break;
    body->WrittenInPlace(int32_t(bodyLength));
    // The stream is reused, so after a longer frame it still has that frame's tail, which the
    // decoder must not see.
    if (body->Size() != int32_t(bodyLength)) body->SetSize(int32_t(bodyLength));
    try {
      ok = HandleFrame(c, header, body);
    } catch (const std::exception&) {
      ok = false;  // undecodable: a broker drops such a connection
      undecodable = true;
    }
  }
  // Sends answers still held back, for instance when the last request of a batch asked for the
  // connection to be closed.
  c->Flush();
  std::lock_guard<std::mutex> guard(lock_);
  if (undecodable) {
    // ... and ends its session.
    sessions_.erase(zb::UpperCase(c->sessionID));
  } else if (std::shared_ptr<Session> s = FindSession(c->sessionID)) {
    // The session counts as lost when its last open connection ends. Idle is the state in which a
    // handshake may take it up again; a session that had not logged in keeps its state.
    bool others = false;
    for (auto& o : connections_)
      if (o != c && o->fd >= 0 && zb::SameText(o->sessionID, c->sessionID)) others = true;
    if (!others && s->state == TqxSessionState::Active) s->state = TqxSessionState::Idle;
  }
  {
    // Waits for a write in progress; later writers find fd at -1 and give up.
    std::lock_guard<std::mutex> write(c->writeLock);
    {
      std::lock_guard<std::mutex> tls(c->sslLock);
      if (c->ssl) SSL_free(std::exchange(c->ssl, nullptr));
    }
    ::close(std::exchange(c->fd, -1));
  }
  // Counted after the close, so when WaitForClosedConnections returns, those sockets are really
  // closed.
  ++ended_;
  changed_.notify_all();
}

// The caller holds the broker's lock. Null when the ID is unknown.
std::shared_ptr<TestBroker::Session> TestBroker::FindSession(const AnsiString& sessionID) {
  auto it = sessions_.find(zb::UpperCase(sessionID));
  return it == sessions_.end() ? nullptr : it->second;
}

// Handles one decoded request from decision to answer. False ends the connection, and an exception
// makes Serve end the session as well.
bool TestBroker::HandleFrame(const std::shared_ptr<Connection>& c, const std::string& header,
                             const Ref<zb::IQxDualStream>& body) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> guard(lock_);
    session = FindSession(c->sessionID);
  }
  // The first message of a connection (its handshake) travels plain.
  Ref<zb::IQxDualStream> stream = body;
  // The session is found through the connection and not through the datagram, since the datagram
  // cannot be read before it is decoded.
  if (session && session->Transforms()) stream = StreamOf(session->Decode(body->GetAsString()));
  stream->SetPosition(0);
  Ref<IqxDatagram> request = TqxDatagram::CreateFromStream(*stream);
  stream = nullptr;
  Ref<IqxDatagramHeader> h = request->GetHeader();

  if (h->GetResponseFlag()) {  // the client's answer to a pushed request
    std::lock_guard<std::mutex> guard(lock_);
    // A flood repeats one datagram ID, so its answers are dropped instead of being kept for
    // PushRequest.
    if (floodIDs_.count(h->GetDatagramID())) return true;
    pushedAnswers_[h->GetDatagramID()] = request;
    changed_.notify_all();
    return true;
  }

  BrokerRequest r;
  r.connection = c->serial;
  r.tls = c->ssl != nullptr;
  r.frameHeader = header;
  r.datagramID = h->GetDatagramID();
  r.method = h->GetMethod();
  r.sessionID = h->GetSessionID();
  r.contextID = h->GetContextID();
  r.user = h->GetUser();
  r.password = h->GetPassword();
  r.params = request->GetParams();
  r.compressionLevel = session ? session->compressionLevel : 0;

  bool callsOut;
  {
    std::lock_guard<std::mutex> guard(lock_);
    callsOut = script_ || handler_;
  }
  // A script or handler may wait for what the client does with earlier answers.
  if (callsOut) c->Flush();
  BrokerReply reply = Decide(r);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Recorded after Decide, so once WaitFor sees a request its script has already run; the answer
    // may still be on its way.
    requests_.push_back(r);
    if (!recordParams_) requests_.back().params = nullptr;
    changed_.notify_all();
  }

  Ref<IqxDatagram> answer;
  switch (reply.kind) {
    case BrokerReply::Kind::kSilence:
      // No answer, but the connection stays open and further requests are served.
      return true;
    case BrokerReply::Kind::kClose:
      return false;
    case BrokerReply::Kind::kGarbage:
      return c->WriteAll(reply.garbage);
    case BrokerReply::Kind::kTrickle:
      return Trickle(c, reply.trickleIntervalMs);
    case BrokerReply::Kind::kBomb: {
      // Deflated at the session's level, or at 1 when the session does not compress, and sent
      // without encryption. The frame is small and valid; the size shows when the client inflates
      // it.
      const std::string& body = DeflatedZeros(
          reply.bombSize, session && session->compressionLevel ? session->compressionLevel : 1);
      return c->WriteAll(EncodeFramePrefix("ZBR", uint32_t(body.size()))) && c->WriteAll(body);
    }
    case BrokerReply::Kind::kWrongSignature:
    case BrokerReply::Kind::kCutShort: {
      // The damage is done before encoding and before the prefix is made, so frame, encryption and
      // compression are all sound and the fault shows up in the datagram parser.
      std::string bytes = BytesOf(TqxDatagram::CreateResponse(h), false);
      if (reply.kind == BrokerReply::Kind::kCutShort)
        bytes.pop_back();
      else
        bytes[bytes.find("ZB02")] = 'X';  // the first "ZB02" is the signature
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (session && session->Transforms()) bytes = session->Encode(std::move(bytes));
      }
      return c->WriteAll({EncodeFramePrefix("ZBR", uint32_t(bytes.size())), bytes});
    }
    case BrokerReply::Kind::kResult: {
      Ref<TqxDatagram> response = TqxDatagram::CreateResponse(h);
      if (reply.params)
        for (int32_t i = 0; i < reply.params->GetCount(); ++i) {
          Ref<zb::IzbNamedValue> v = reply.params->GetItem(i);
          response->GetParams()->AddValue(v->GetName(), v->GetValue());
        }
      answer = response;
      break;
    }
    case BrokerReply::Kind::kError: {
      // An unregistered name falls back to EzbException. A registered class that does not derive
      // from it cannot travel as an exception stream and is sent as a plain error text.
      zb::ExceptionFactory make = zb::FindExceptionClass(reply.errorClass);
      std::unique_ptr<zb::Exception> e =
          make ? make(reply.message, 0) : std::make_unique<zb::EzbException>(reply.message);
      // Sent as raised, without a stack text, so the client shows just the message.
      if (auto* traveling = dynamic_cast<zb::EzbException*>(e.get()))
        answer =
            TqxDatagram::CreateExceptionResponse(h, traveling->Message(), traveling->GetAsStream());
      else
        answer = TqxDatagram::CreateErrorResponse(h, reply.message);
      break;
    }
    case BrokerReply::Kind::kHandled: {
      // Copied under the lock and run without it, so a handler may call the broker's own methods
      // and a slow one does not hold up other connections.
      Handler handler;
      {
        std::lock_guard<std::mutex> guard(lock_);
        handler = handler_;
      }
      try {
        answer = handler(request);
      } catch (...) {
        // What the handler throws becomes an error answer, and the connection goes on.
        answer = TqxDatagramDispatcher::MakeErrorResponse(h, std::current_exception());
      }
      break;
    }
    case BrokerReply::Kind::kFlood:
    case BrokerReply::Kind::kBuiltIn:
      try {
        // session is passed by reference: a handshake sets it here, and the code below works with
        // the new session.
        answer = BuiltIn(c, request, session);
      } catch (...) {
        answer = TqxDatagramDispatcher::MakeErrorResponse(h, std::current_exception());
      }
      break;
  }
  // 64 MiB / 64 is 1 MiB: an answer counts as large when its error text is longer than that. Flood
  // requests are sent after this answer.
  if (answer) Answer(c, session, answer, r.method, reply.message.size() > kMaxBody / 64);
  if (reply.kind == BrokerReply::Kind::kFlood && !Flood(c, session, r.sessionID, reply.floodCount))
    return false;
  // Erased after the answer has gone out, because the answer to a logout is still encoded with the
  // session.
  if (session && session->loggedOut) {
    std::lock_guard<std::mutex> guard(lock_);
    sessions_.erase(zb::UpperCase(session->id));
  }
  return true;
}

bool TestBroker::Trickle(const std::shared_ptr<Connection>& c, int intervalMs) {
  // Announces a body of 1 MiB and then sends single bytes, so the client sees steady progress
  // without a finished frame: at 10 ms a byte the body would take almost three hours. It ends, and
  // the connection with it, when a write fails or the broker stops.
  const std::string prefix = EncodeFramePrefix("ZBR", 1u << 20);
  for (size_t sent = 0;; ++sent) {
    if (!c->WriteAll(std::string(1, sent < prefix.size() ? prefix[sent] : '\0'))) return false;
    std::unique_lock<std::mutex> guard(lock_);
    auto stopped = [this] { return stopping_; };
    // The predicate keeps other signals on changed_ from shortening the interval; stopping ends
    // the wait at once.
    if (changed_.wait_for(guard, std::chrono::milliseconds(intervalMs), stopped)) return false;
  }
}

bool TestBroker::Flood(const std::shared_ptr<Connection>& c,
                       const std::shared_ptr<Session>& session, const AnsiString& sessionID,
                       int count) {
  Ref<TqxDatagram> request = TqxDatagram::Create("Test.Flood");
  request->GetHeader()->SetSessionID(sessionID);
  std::string body = BytesOf(request, false);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Entered before the first frame leaves, so an answer that arrives over another connection of
    // the session is recognised too.
    floodIDs_.insert(request->GetHeader()->GetDatagramID());
    if (session && session->Transforms()) body = session->Encode(std::move(body));
  }
  // Every request is the same frame; they go out a hundred at a time.
  std::string frame = EncodeFramePrefix("ZBM", uint32_t(body.size())) + body;
  std::string batch;
  for (int sent = 0; sent < count;) {
    batch.clear();
    // For a count of 250 the batches hold 100, 100 and 50 frames.
    for (int i = 0; i < 100 && sent < count; ++i, ++sent) batch += frame;
    if (!c->WriteAll(batch)) return false;
  }
  return true;
}

// Picks the reply in a fixed order: script, fixed reply for the method, handler, then the built-in
// answer for "Transport." methods and an empty result for all others. A fixed reply can therefore
// replace a transport method.
BrokerReply TestBroker::Decide(const BrokerRequest& request) {
  Script script;
  {
    std::lock_guard<std::mutex> guard(lock_);
    script = script_;
  }
  if (script) {
    // Runs without the lock, on a copy, so a script may call the broker and be replaced while it
    // runs.
    BrokerReply r = script(request);
    if (r.kind != BrokerReply::Kind::kBuiltIn) return r;
  }
  std::lock_guard<std::mutex> guard(lock_);
  auto it = replies_.find(zb::UpperCase(request.method));
  if (it != replies_.end()) return it->second;
  // Asked under the broker's lock, so the accepting function must not call back into the broker;
  // the lock is not recursive.
  if (handler_ && handlerAccepts_(request.method)) {
    BrokerReply handled;
    handled.kind = BrokerReply::Kind::kHandled;
    return handled;
  }
  // "Transport." has 10 characters.
  return zb::SameText(request.method.substr(0, 10), "Transport.") ? BrokerReply::BuiltIn()
                                                                  : BrokerReply::Result();
}

Ref<IqxDatagram> TestBroker::BuiltIn(const std::shared_ptr<Connection>& c,
                                     const Ref<IqxDatagram>& request,
                                     std::shared_ptr<Session>& session) {
  Ref<IqxDatagramHeader> h = request->GetHeader();
  Ref<zb::IzbListOfValues> params = request->GetParams();
  AnsiString method = h->GetMethod();
  Ref<TqxDatagram> response = TqxDatagram::CreateResponse(h);
  Ref<zb::IzbListOfValues> answer = response->GetParams();
  // Held to the end of the method, so a check and the change that depends on it are one step for
  // other connections. A failed check throws, and HandleFrame turns that into an error answer.
  std::lock_guard<std::mutex> guard(lock_);
  auto sessionOf = [&](const AnsiString& id) {
    std::shared_ptr<Session> s = FindSession(id);
    zb::CheckCondition<EqxProtocol>(s != nullptr, "Session is not found");
    return s;
  };

  if (Is(method, "Transport.Handshake")) {
    // One handshake per connection: sessionID is set at the end of a successful one, so after a
    // refused one the client may try again.
    zb::CheckCondition<EqxProtocol>(c->sessionID.empty(), "Incorrect session state");
    AnsiString sid = h->GetSessionID();
    std::shared_ptr<Session> existing = FindSession(sid);
    answer->AddValue("AppID", appID_);
    if (existing) {
      // Only a lost session is taken up again, and only without a new negotiation.
      zb::CheckCondition<EqxProtocol>(
          existing->state == TqxSessionState::Idle && !params->ValueExists("EncryptionType"),
          "Incorrect session state");
      session = existing;
    } else {
      // A session this broker does not know starts afresh. A handshake without a proposal
      // (a client restoring a session that a stopped broker held) gets a plain session
      // and an answer without one, as a server's own dispatcher gives it.
      const bool proposed = params->ValueExists("EncryptionType");
      // Without a proposal the type is 0, so types 1 and 2 imply that the client proposed them.
      int32_t type = proposed ? params->GetValue("EncryptionType").AsInteger() : 0;
      int32_t level = params->GetValueDef("CompressionLevel", zb::Variant(0)).AsInteger();
      zb::CheckCondition<EqxProtocol>(type >= 0 && type <= 2, "EncryptionType is invalid");
      zb::CheckCondition<EqxProtocol>(level >= 0 && level <= 3, "CompressionLevel is invalid");
      session = std::make_shared<Session>();
      session->id = sid;
      session->encryptionType = uint8_t(type);
      // The override is used by the session and reported to the client, so both ends work at the
      // same level. It applies just to handshakes with a proposal.
      session->compressionLevel = answerLevel_ && proposed ? *answerLevel_ : uint8_t(level);
      session->appID = params->GetValue("AppID").AsString();
      if (proposed) {
        // Unlike the level, an overridden type changes what the client is told and not what the
        // session uses, which gives an answer that differs from the proposal.
        answer->AddValue("EncryptionType", answerType_ ? zb::Variant(*answerType_)
                                                       : params->GetValue("EncryptionType"));
        answer->AddValue("CompressionLevel", zb::Variant(session->compressionLevel));
      }
      if (proposed && type == 1) {
        session->crypto = zb::Construct<TzbCryptoApiWrapperBlowfish>();
        auto key = zb::As<zb::IQxDualStream>(params->GetValue("PublicKey").AsInterface());
        zb::CheckCondition<EqxProtocol>(key != nullptr, "PublicKey is missing");
        // The position may be anywhere after decoding, so the key is read from its start.
        key->SetPosition(0);
        std::string blob = key->GetAsString();
        answer->AddValue("SessionKey",
                         zb::Variant(StreamOf(session->crypto->CreateSessionKeyBytes(blob))));
      }
      // Stored after the checks above, so a refused proposal leaves no session behind.
      sessions_[zb::UpperCase(sid)] = session;
    }
    session->state = TqxSessionState::HandshakeAnswered;
    // The client's name for this connection, by which Transport.SetConDirection refers to it.
    c->id = params->GetValue("ConnectionID").AsString();
    c->sessionID = sid;
    connectionIDs_.push_back(c->id);
    return response;
  }

  zb::CheckCondition<EqxProtocol>(session != nullptr, "Session is not found");
  if (Is(method, "Transport.Login")) {
    zb::CheckCondition<EqxProtocol>(session->state == TqxSessionState::HandshakeAnswered,
                                    "Incorrect session state");
    // With no login user set, any user and password are accepted.
    zb::CheckCondition<EqxProtocol>(loginUser_.empty() || (zb::SameText(h->GetUser(), loginUser_) &&
                                                           h->GetPassword() == loginPassword_),
                                    "Invalid login");
    session->user = h->GetUser();
    session->password = h->GetPassword();
    session->state = TqxSessionState::Active;
  } else if (Is(method, "Transport.BeginMergeSessions")) {
    // Just checks that both sessions exist; the connections move in Transport.EndMergeSessions.
    sessionOf(h->GetSessionID());
    sessionOf(params->GetValue("SessionID").AsString());
  } else if (Is(method, "Transport.EndMergeSessions")) {
    std::shared_ptr<Session> target = sessionOf(h->GetSessionID());
    std::shared_ptr<Session> merged = sessionOf(params->GetValue("SessionID").AsString());
    // From here on, HandleFrame finds the target through these connections, so their next frames
    // are decoded with the target's settings and key.
    for (auto& o : connections_)
      if (zb::SameText(o->sessionID, merged->id)) o->sessionID = target->id;
    sessions_.erase(zb::UpperCase(merged->id));
  } else if (Is(method, "Transport.SetConDirection")) {
    auto list = zb::As<zb::IzbListOfValues>(params->GetValue("Directions").AsInterface());
    zb::CheckCondition<EqxProtocol>(list != nullptr, "Directions are missing");
    // Keeps the latest call's values, not a sum of all calls.
    directions_.clear();
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      Ref<zb::IzbNamedValue> v = list->GetItem(i);
      uint8_t direction = uint8_t(v->GetValue().AsInteger());
      directions_[v->GetName()] = direction;
      // A connection is matched by ID within the requesting session. Answer and PushRequest prefer
      // those with direction 2.
      for (auto& o : connections_)
        if (zb::SameText(o->id, v->GetName()) && zb::SameText(o->sessionID, session->id))
          o->direction = direction;
    }
  } else if (Is(method, "Transport.RestoreSession")) {
    zb::CheckCondition<EqxProtocol>(session->state == TqxSessionState::Active,
                                    "Incorrect session state");
  } else if (Is(method, "Transport.Logout")) {
    // Marked here and erased by HandleFrame once the answer is out.
    session->loggedOut = true;
  } else {
    throw EqxProtocol("Unknown method " + method);
  }
  return response;
}

// Encodes an answer and sends it over the session's outgoing connection if it has one, else over
// the connection the request came on. Runs on the serving thread of c, whose answer stream it
// reuses.
void TestBroker::Answer(const std::shared_ptr<Connection>& c,
                        const std::shared_ptr<Session>& session, const Ref<IqxDatagram>& answer,
                        const AnsiString& method, bool large) {
  Ref<zb::IQxDualStream> stream;
  if (large) {
    stream = StreamOf(answer, true);
  } else {
    stream = c->answer;
    stream->SetPosition(0);
    zb::As<zb::IzbInterfacedObject>(answer)->WriteToStream(*stream);
    // Cuts off what a longer earlier answer left: after one of 800 bytes, an answer of 500 ends at
    // position 500 with 300 old bytes behind it.
    if (stream->Position() < stream->Size()) stream->SetSize(stream->Position());
  }
  // Owns the bytes when they are not used straight from the stream's memory. The view then points
  // into this string, so it has to live until the write is done.
  std::string body;
  std::string_view bytes;
  if (const uint8_t* memory = stream->Memory())
    bytes = std::string_view(reinterpret_cast<const char*>(memory), size_t(stream->Size()));
  else
    bytes = body = stream->GetAsString();
  std::shared_ptr<Connection> out = c;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The handshake's answer travels plain, like its request.
    if (session && session->Transforms() && !Is(method, "Transport.Handshake"))
      bytes = body = session->Encode(std::string(bytes));
    // Direction 2 is outgoing only for the broker. If several open connections qualify, the last
    // accepted one is used.
    if (session)
      for (auto& o : connections_)
        if (o->fd >= 0 && o->direction == 2 && zb::SameText(o->sessionID, session->id)) out = o;
    answerConnections_[zb::UpperCase(method)] = out->serial;
  }
  std::string prefix = EncodeFramePrefix("ZBR", uint32_t(bytes.size()));
  if (out == c) {
    c->WriteAnswer(prefix, bytes);
  } else {
    c->Flush();  // the answers before it leave first
    out->WriteAll({prefix, bytes});
  }
}

void TestBroker::SetAppID(const AnsiString& appID) {
  std::lock_guard<std::mutex> guard(lock_);
  appID_ = appID;
}

void TestBroker::SetReply(const AnsiString& method, BrokerReply reply) {
  std::lock_guard<std::mutex> guard(lock_);
  // Holds for every later request of the method until it is replaced.
  replies_[zb::UpperCase(method)] = std::move(reply);
}

void TestBroker::SetScript(Script script) {
  std::lock_guard<std::mutex> guard(lock_);
  script_ = std::move(script);
}

void TestBroker::SetHandler(std::function<bool(const AnsiString& method)> accepts,
                            Handler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  // Set together under one lock, since Decide tests handler_ and then calls handlerAccepts_.
  handlerAccepts_ = std::move(accepts);
  handler_ = std::move(handler);
}

void TestBroker::SetAnswerEncryptionType(std::optional<int8_t> type) {
  std::lock_guard<std::mutex> guard(lock_);
  // An empty value goes back to answering with the client's own proposal.
  answerType_ = type;
}

void TestBroker::SetAnswerCompressionLevel(std::optional<uint8_t> level) {
  std::lock_guard<std::mutex> guard(lock_);
  answerLevel_ = level;
}

std::vector<BrokerRequest> TestBroker::Requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return {requests_.begin(), requests_.end()};
}

std::vector<std::string> TestBroker::Methods() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> out;
  for (auto& r : requests_) out.push_back(r.method);
  return out;
}

// Counts since the broker started, so requests from before the call are included: to wait for a
// second login, ask for 2. False when the guard time runs out.
bool TestBroker::WaitFor(const AnsiString& method, size_t count) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, kWaitGuard, [&] {
    size_t n = 0;
    for (auto& r : requests_) n += zb::SameText(r.method, method);
    return n >= count;
  });
}

bool TestBroker::WaitForClosedConnections(size_t count) {
  std::unique_lock<std::mutex> guard(lock_);
  // Also a total since the start, not the number closed during the wait.
  return changed_.wait_for(guard, kWaitGuard, [&] { return ended_ >= count; });
}

size_t TestBroker::AcceptedConnections() {
  std::lock_guard<std::mutex> guard(lock_);
  return accepted_;
}

size_t TestBroker::EndedConnections() {
  std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}

void TestBroker::SetMaxConnections(size_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  // Checked after each accept, so a limit at or below the number already accepted closes the port
  // with the next connection.
  maxConnections_ = count;
}

std::map<AnsiString, uint8_t> TestBroker::Directions() {
  std::lock_guard<std::mutex> guard(lock_);
  return directions_;
}

std::vector<AnsiString> TestBroker::ConnectionIDs() {
  std::lock_guard<std::mutex> guard(lock_);
  // In the order of the handshakes, and including connections that have ended since.
  return connectionIDs_;
}

int TestBroker::AnswerConnection(const AnsiString& method) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = answerConnections_.find(zb::UpperCase(method));
  // The serial of the connection that carried the latest answer to the method; 0 when none did.
  return it == answerConnections_.end() ? 0 : it->second;
}

void TestBroker::SetRecordParams(bool record) {
  std::lock_guard<std::mutex> guard(lock_);
  // Affects requests recorded from now on; earlier ones keep their params.
  recordParams_ = record;
}

void TestBroker::SetLogin(const AnsiString& userAtDomain, const AnsiString& password) {
  std::lock_guard<std::mutex> guard(lock_);
  loginUser_ = userAtDomain;
  loginPassword_ = password;
}

// Sends a request to the client and waits for the answer, which a serving thread files in
// pushedAnswers_ by datagram ID. Null when the session is unknown, no connection is open, the
// write fails, the time runs out or the broker stops. Do not call it from a script or handler when
// the answer comes in on the same connection: the thread that must read it would be the one
// waiting.
Ref<IqxDatagram> TestBroker::PushRequest(const AnsiString& sessionID,
                                         const Ref<IqxDatagram>& request) {
  request->GetHeader()->SetSessionID(sessionID);
  const int64_t id = request->GetHeader()->GetDatagramID();
  std::shared_ptr<Connection> out;
  std::string body = BytesOf(request, false);
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::shared_ptr<Session> session = FindSession(sessionID);
    if (!session) return nullptr;
    body = session->Encode(body);
    // Takes the first open connection of the session and gives it up for one with direction 2:
    // with directions 1, 2, 0 the second is used.
    for (auto& o : connections_)
      if (o->fd >= 0 && zb::SameText(o->sessionID, session->id) && (!out || o->direction == 2))
        out = o;
  }
  // Written without the broker's lock, so a client slow to read does not block the other
  // connections.
  if (!out || !out->WriteAll(EncodeFramePrefix("ZBM", uint32_t(body.size())) + body))
    return nullptr;
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait_for(guard, kWaitGuard, [&] { return pushedAnswers_.count(id) > 0 || stopping_; });
  auto it = pushedAnswers_.find(id);
  if (it == pushedAnswers_.end()) return nullptr;
  Ref<IqxDatagram> answer = it->second;
  // Taken out, so each stored answer is handed over once.
  pushedAnswers_.erase(it);
  return answer;
}

std::vector<AnsiString> TestBroker::ActiveSessions() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<AnsiString> out;
  for (auto& [key, session] : sessions_)
    if (session->state == TqxSessionState::Active) out.push_back(session->id);
  return out;
}

void TestBroker::DropSessionConnections(const AnsiString& sessionID) {
  std::lock_guard<std::mutex> guard(lock_);
  // Set here and not left to the serving threads, so the client can take the session up again at
  // once, even before the old connections have finished closing.
  if (std::shared_ptr<Session> s = FindSession(sessionID)) s->state = TqxSessionState::Idle;
  for (auto& c : connections_)
    if (c->fd >= 0 && zb::SameText(c->sessionID, sessionID)) c->Shutdown();
}

// ---- RawEchoPeer

bool ReadFully(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // A stream that ends before size bytes have come counts as a failure.
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

RawEchoPeer::RawEchoPeer(size_t messageSize, bool copyThrough) : echo_(messageSize, '\0') {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  // Port 0 lets the system choose; getsockname writes the chosen port into sa, which the connect
  // below uses.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    throw std::runtime_error("echo peer cannot listen");
  // Started before the client end connects; accept simply waits for it.
  thread_ = std::thread([this, messageSize, copyThrough] {
    int fd = ::accept(listener_, nullptr, nullptr);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string buf(messageSize, '\0');
    std::string decoded, answer;
    // Messages have no framing: each block of messageSize bytes is one message. The loop ends when
    // the client end shuts down.
    while (ReadFully(fd, buf.data(), buf.size())) {
      const std::string* out = &buf;
      if (copyThrough) {
        // Adds two copies per message, into a decoded and an answer buffer, and sends the second.
        decoded.assign(buf);
        answer.assign(decoded);
        out = &answer;
      }
      // The socket blocks, so a send that takes less than the whole message is treated as the end
      // of the connection.
      if (::send(fd, out->data(), out->size(), MSG_NOSIGNAL) != ssize_t(out->size())) break;
    }
    ::close(fd);
  });
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
    throw std::runtime_error("echo peer cannot connect");
}

RawEchoPeer::~RawEchoPeer() {
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  // The shutdown above ends the thread's blocked receive; without it this join would not return.
  thread_.join();
  ::close(listener_);
}

// Keeps up to window messages under way. With count 5 and window 2 it sends two, sends one more
// after each of the first three echoes, then reads the last two. Messages must have the
// constructor's size, and the window must be at least 1, or the first read waits for an echo of
// nothing.
bool RawEchoPeer::Pipeline(const std::string& message, int count, int window) {
  auto send = [&] {
    return ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size());
  };
  int sent = 0;
  for (; sent < count && sent < window; ++sent)
    if (!send()) return false;
  for (int received = 0; received < count; ++received) {
    if (!ReadFully(fd_, echo_.data(), echo_.size())) return false;
    if (sent < count) {
      if (!send()) return false;
      ++sent;
    }
  }
  return true;
}

// Reads into the member buffer, so repeated calls with messages of the same size need no new
// memory.
bool RawEchoPeer::RoundTrip(const std::string& message) { return RoundTrip(message, echo_); }

// The peer answers once it has messageSize bytes, so a shorter message would leave this call
// waiting.
bool RawEchoPeer::RoundTrip(const std::string& message, std::string& answer) {
  answer.resize(message.size());
  return ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size()) &&
         ReadFully(fd_, answer.data(), answer.size());
}

}  // namespace qx::test
