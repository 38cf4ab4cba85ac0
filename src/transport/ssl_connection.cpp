/*
 * Runs client-side TLS over OpenSSL on sockets that never block, and builds and caches the
 * contexts this takes. InitSSLConnections registers a factory that gives a connection the shared
 * client context of its certificate file; Ready makes the session itself on first use. From then
 * on pending_ steers everything: while it is kConnect, events drive RunConnect and both Receive
 * and Send give 0; afterwards Receive reads directly, and a write that blocks is resumed by later
 * events or the next Send. The private helpers expect lock_ to be held by the public method that
 * calls them.
 */
#include "transport/ssl_connection.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "classlib/base/exception.h"
#include "classlib/util/basic_utils.h"

namespace qx {
namespace {

// Limits the copy Send keeps: offered 40000 bytes, it takes 16384 and reports no more than that,
// so the caller must offer the rest again.
constexpr size_t kMaxWriteChunk = 16384;

std::mutex g_libraryLock;
Ref<TzbSSLLibrary> g_library;

bool IsAddress(const AnsiString& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool FileExists(const AnsiString& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

AnsiString FolderOf(const AnsiString& path) {
  size_t slash = path.find_last_of('/');
  return slash == AnsiString::npos ? AnsiString(".") : path.substr(0, slash);
}

// Frees a context when a set-up step raises.
struct ContextGuard {
  SSL_CTX* ctx;
  ~ContextGuard() {
    if (ctx) SSL_CTX_free(ctx);
  }
  SSL_CTX* Release() { return std::exchange(ctx, nullptr); }
};

}  // namespace

// SSL_get_error also looks at this queue, so an entry left by earlier work on the thread could
// turn a harmless "want read" into a failure.
void ClearSSLErrors() {
  while (ERR_get_error() != 0) {
  }
}

AnsiString NextSSLErrorText() {
  unsigned long code = ERR_get_error();
  return code == 0 ? AnsiString() : SSLLibrary()->ErrorText(code);
}

void SetSSLPeerName(ssl_st* ssl, const AnsiString& host) {
  // The server name extension carries host names, not literal addresses, so it is set only in the
  // name branch.
  if (IsAddress(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set1_host(ssl, host.c_str());
  }
}

AnsiString SSLVerifyNote(ssl_st* ssl) {
  // X509_V_OK is also the result before any certificate has arrived, so an empty note means only
  // that no refusal was recorded.
  long verify = SSL_get_verify_result(ssl);
  return verify == X509_V_OK ? AnsiString()
                             : AnsiString(" (") + X509_verify_cert_error_string(verify) + ")";
}

AnsiString ClientCertificateFile(const AnsiString& certificateFile) {
  // A named file is not tested here; if it is missing, loading it into the context raises.
  if (!certificateFile.empty()) return certificateFile;
  AnsiString local = zb::AppDir() + "cert.pem";
  return FileExists(local) ? local : AnsiString();
}

// ---- TzbSSLLibrary

void TzbSSLLibrary::DoOnConstruction() {
  zb::TInterfacedObject::DoOnConstruction();
  zb::CheckCondition(OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr) == 1,
                     "Cannot initialize OpenSSL library");
}

AnsiString TzbSSLLibrary::ErrorText(unsigned long code) {
  char buf[1000] = {};
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// Takes the oldest queued error, so callers clear the queue before their first step. A pointer
// test arrives as 1 or 0, and a null pointer therefore raises.
void TzbSSLLibrary::Check(int result) {
  if (result >= 1) return;
  throw zb::Exception("OpenSSL error: " + ErrorText(ERR_get_error()));
}

SSLContext TzbSSLLibrary::CreateClientContext(const AnsiString& certificateFile) {
  ClearSSLErrors();
  ContextGuard guard{SSL_CTX_new(TLS_client_method())};
  Check(guard.ctx != nullptr);
  Check(SSL_CTX_set_min_proto_version(guard.ctx, TLS1_2_VERSION));
  Check(SSL_CTX_set_default_verify_paths(guard.ctx));
  AnsiString file = ClientCertificateFile(certificateFile);
  // Adds to the system's default certificates loaded above; it does not replace them.
  if (!file.empty()) Check(SSL_CTX_load_verify_locations(guard.ctx, file.c_str(), nullptr));
  SSL_CTX_set_options(guard.ctx, SSL_OP_ALL);
  // Sockets never block; the retry belongs to the event handling.
  SSL_CTX_clear_mode(guard.ctx, SSL_MODE_AUTO_RETRY);
  // Without this a client session would carry on after a failed verification; with it the
  // handshake fails.
  SSL_CTX_set_verify(guard.ctx, SSL_VERIFY_PEER, nullptr);
  return guard.Release();
}

SSLContext TzbSSLLibrary::CreateServerContext(const AnsiString& caFile,
                                              const AnsiString& certificateFile,
                                              const AnsiString& keyFile) {
  ClearSSLErrors();
  ContextGuard guard{SSL_CTX_new(TLS_server_method())};
  Check(guard.ctx != nullptr);
  Check(SSL_CTX_set_min_proto_version(guard.ctx, TLS1_2_VERSION));
  Check(SSL_CTX_set_default_verify_paths(guard.ctx));
  if (!caFile.empty())
    Check(SSL_CTX_load_verify_locations(guard.ctx, caFile.c_str(), FolderOf(caFile).c_str()));
  Check(SSL_CTX_use_certificate_file(guard.ctx, certificateFile.c_str(), SSL_FILETYPE_PEM));
  Check(SSL_CTX_use_PrivateKey_file(guard.ctx, keyFile.c_str(), SSL_FILETYPE_PEM));
  // Needs both files loaded: it compares the key with the certificate, so a mismatched pair raises
  // here and not at a handshake.
  Check(SSL_CTX_check_private_key(guard.ctx));
  SSL_CTX_set_options(guard.ctx, SSL_OP_ALL);
  return guard.Release();
}

void TzbSSLLibrary::SetContextMode(SSLContext context, long mode) {
  // OpenSSL returns the whole mask after adding the bits, so bits set earlier also count as a
  // difference. With auto-retry (4) still on, asking for 3 would give 7 and raise;
  // CreateClientContext has cleared it.
  if (SSL_CTX_set_mode(context, mode) != mode) throw zb::Exception("SSL_CTX_ctrl error");
}

// For contexts the caller owns. One from ClientContext is freed by its shared pointer and must not
// be passed here.
void TzbSSLLibrary::FreeContext(SSLContext context) {
  try {
    if (context) SSL_CTX_free(context);
  } catch (...) {
  }
}

SharedSSLContext TzbSSLLibrary::ClientContext(const AnsiString& certificateFile) {
  // The resolved name is the cache key, so an empty name and the full path of the program folder's
  // "cert.pem" share one context.
  AnsiString file = ClientCertificateFile(certificateFile);
  std::lock_guard<std::mutex> guard(lock_);
  auto it = clientContexts_.find(file);
  if (it != clientContexts_.end()) return it->second;
  // Cached only once the mode is set: if that raises, the shared pointer frees the context and the
  // next call starts afresh. A cached context does not see later changes to its certificate file.
  SharedSSLContext context(CreateClientContext(file), [](SSL_CTX* c) { SSL_CTX_free(c); });
  SetContextMode(context.get(), kSSLClientMode);
  clientContexts_.emplace(file, context);
  return context;
}

Ref<TzbSSLLibrary> SSLLibrary() {
  // Held during construction so that two threads cannot make two libraries. The construction must
  // not call SSLLibrary itself, as this lock is not recursive.
  std::lock_guard<std::mutex> guard(g_libraryLock);
  if (!g_library) g_library = zb::Construct<TzbSSLLibrary>();
  return g_library;
}

// ---- TzbSSLConnection

TzbSSLConnection::TzbSSLConnection(SharedSSLContext context, const AnsiString& host)
    : context_(std::move(context)), host_(host) {}

TzbSSLConnection::~TzbSSLConnection() {
  if (ssl_) SSL_free(ssl_);
}

bool TzbSSLConnection::Ready(TzbAsyncSocket& socket) {
  if (closed_) return false;
  if (ssl_) return true;
  ClearSSLErrors();
  ssl_ = SSL_new(context_.get());
  if (!ssl_) throw zb::Exception("OpenSSL error: " + NextSSLErrorText());
  if (SSL_set_fd(ssl_, socket.GetHandle()) <= 0) throw zb::Exception("SSL_set_fd error");
  SSL_set_connect_state(ssl_);
  // The certificate must name the host (or address) this connection was made to.
  SetSSLPeerName(ssl_, host_);
  return true;
}

void TzbSSLConnection::Await(TzbAsyncSocket& socket, int sslError) {
  // A read is always awaited by the event loop; a write only on request.
  if (sslError == SSL_ERROR_WANT_WRITE) socket.WantWrite();
}

void TzbSSLConnection::Fail(const char* step, int sslError) {
  // The queue gives the most exact reason, so it is asked first. Errno counts only for a system
  // call error, and the callers zero it beforehand so that an old value is not reported.
  AnsiString reason = NextSSLErrorText();
  if (reason.empty()) {
    if (sslError == SSL_ERROR_SYSCALL && errno != 0)
      reason = std::strerror(errno);
    else if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN)
      reason = "the peer closed the connection";
    else
      reason = ErrorTextOf(sslError);
  }
  if (ssl_) reason += SSLVerifyNote(ssl_);
  AnsiString text = step + reason;
  // The first reason a handshake fails for is the one reported: a later event (the
  // peer closing after our alert) must not replace it.
  if (pending_ == Step::kConnect && failure_.empty()) {
    failure_ = text;
    settled_.notify_all();
  }
  throw zb::Exception(text);
}

AnsiString TzbSSLConnection::ErrorTextOf(int sslError) {
  return SSLLibrary()->ErrorText(static_cast<unsigned long>(sslError));
}

void TzbSSLConnection::RunConnect(TzbAsyncSocket& socket) {
  ClearSSLErrors();
  errno = 0;
  // When the network is not ready pending_ stays kConnect, and the next event calls SSL_connect
  // again to go on from where it stopped.
  int r = SSL_connect(ssl_);
  if (r > 0) {
    pending_ = Step::kNone;
    settled_.notify_all();
    return;
  }
  int e = SSL_get_error(ssl_, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return Await(socket, e);
  Fail("SSL_connect error: ", e);
}

void TzbSSLConnection::RunWrite(TzbAsyncSocket& socket) {
  ClearSSLErrors();
  errno = 0;
  // A retry must offer the same bytes, so writeData_ stays unchanged until the write succeeds.
  // Partial writes are enabled, so r may be less than its size; it counts plain bytes, not
  // encrypted ones.
  int r = SSL_write(ssl_, writeData_.data(), int(writeData_.size()));
  if (r > 0) {
    pending_ = Step::kNone;
    writeCount_ = r;
    return;
  }
  int e = SSL_get_error(ssl_, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
    pending_ = Step::kWrite;
    return Await(socket, e);
  }
  Fail("SSL_write error: ", e);
}

void TzbSSLConnection::PeerClosed(TzbAsyncSocket& socket) {
  // The close event is posted once, however often the reader meets the end.
  if (peerClosed_) return;
  peerClosed_ = true;
  socket.PostEvent(kEventClose);
}

bool TzbSSLConnection::ContinueEvent(TzbAsyncSocket& socket, int32_t event) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!Ready(socket)) return false;
  if (pending_ == Step::kConnect) {
    // A failed handshake is not run again; every later event raises its first reason.
    if (!failure_.empty()) throw zb::Exception(failure_);
    RunConnect(socket);
    // True keeps the event from its handler. The event that completes the handshake gives false
    // and is passed on.
    return pending_ == Step::kConnect;
  }
  // TLS may have to send before it can read on. Once the socket takes bytes again, a read event
  // makes the reader retry.
  if (readWantsWrite_ && event == kEventWrite) {
    readWantsWrite_ = false;
    socket.PostEvent(kEventRead);
  }
  if (pending_ == Step::kWrite) {
    RunWrite(socket);
    // A read event still goes to its handler: reading never waits for a write.
    return pending_ == Step::kWrite && event == kEventWrite;
  }
  return false;
}

// A result of 0 means no data now, not the end of the stream; the end is announced by the close
// event.
int32_t TzbSSLConnection::Receive(TzbAsyncSocket& socket, void* buffer, int32_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  if (size <= 0 || !Ready(socket) || pending_ == Step::kConnect) return 0;
  ClearSSLErrors();
  errno = 0;
  int r = SSL_read(ssl_, buffer, size);
  if (r > 0) return r;
  int e = SSL_get_error(ssl_, r);
  switch (e) {
    case SSL_ERROR_WANT_READ:
      return 0;
    case SSL_ERROR_WANT_WRITE:
      readWantsWrite_ = true;
      socket.WantWrite();
      return 0;
    case SSL_ERROR_ZERO_RETURN:
      PeerClosed(socket);
      return 0;
    case SSL_ERROR_SYSCALL:
      // Peeking leaves a queued error in place for Fail to report.
      if (ERR_peek_error() == 0) {
        PeerClosed(socket);
        return 0;
      }
      break;
    default:
      break;
  }
  Fail("SSL_read error: ", e);
}

int32_t TzbSSLConnection::Send(TzbAsyncSocket& socket, const void* data, int32_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!Ready(socket) || pending_ == Step::kConnect) return 0;
  if (pending_ == Step::kWrite) RunWrite(socket);
  // A finished write is reported before new data is looked at. If 10000 bytes block, Send gives 0;
  // after an event completes them, the next Send returns 10000 without reading its data, so the
  // caller must offer the same bytes until they are counted.
  if (writeCount_ == 0) {
    if (pending_ == Step::kWrite || length <= 0) return 0;
    writeData_.assign(static_cast<const char*>(data), std::min(size_t(length), kMaxWriteChunk));
    RunWrite(socket);
    if (writeCount_ == 0) return 0;
  }
  int32_t n = std::exchange(writeCount_, 0);
  writeData_.clear();
  return n;
}

bool TzbSSLConnection::HandshakePending() {
  std::unique_lock<std::mutex> guard(lock_);
  if (!settleWaited_) {
    settleWaited_ = true;
    // Waiting releases lock_, which lets an event task run the handshake meanwhile. Only the first
    // call waits; later polls answer at once.
    settled_.wait_for(guard, std::chrono::milliseconds(kSettleMs), [this] {
      return pending_ != Step::kConnect || closed_ || !failure_.empty();
    });
  }
  if (!failure_.empty()) throw zb::Exception(failure_);
  return pending_ == Step::kConnect;
}

bool TzbSSLConnection::HasBufferedData() {
  std::lock_guard<std::mutex> guard(lock_);
  // Bytes already decrypted cause no network event: reading 400 bytes of a 1000-byte record leaves
  // 600 that only this check reveals.
  return ssl_ && !closed_ && pending_ != Step::kConnect && SSL_pending(ssl_) > 0;
}

void TzbSSLConnection::Close(TzbAsyncSocket&) {
  std::lock_guard<std::mutex> guard(lock_);
  // Stays set for good, so Ready cannot make a second session. Freeing the session leaves the
  // socket's handle open, since SSL_set_fd does not take it over.
  closed_ = true;
  if (ssl_) SSL_free(std::exchange(ssl_, nullptr));
  settled_.notify_all();
}

// ---- start-up

void InitSSLConnections() {
  SetSocketLayerFactory([](const AnsiString& host, int32_t, const AnsiString& certificateFile) {
    return std::unique_ptr<SocketLayer>(
        new TzbSSLConnection(SSLLibrary()->ClientContext(certificateFile), host));
  });
}

void FiniSSLConnections() {
  // The factory goes first, so that no new connection made through it brings the library back.
  // Open connections keep their context alive through their own shared pointer.
  SetSocketLayerFactory(nullptr);
  std::lock_guard<std::mutex> guard(g_libraryLock);
  g_library = nullptr;
}

}  // namespace qx
