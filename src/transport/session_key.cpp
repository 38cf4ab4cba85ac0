/*
 * Exchanges a Blowfish session key between two peers under RSA and then encrypts payload streams
 * with it. One side keeps an RSA key pair and gives out its public half as a blob; the other
 * imports the blob, draws a random session key, keeps it and returns it wrapped for the first side
 * to unwrap. After that both hold the same key and its schedule, without which the encrypting and
 * decrypting methods raise. Key pairs can be made ahead on a pool thread, because generating one
 * is slow. The wrapper and the supply of pairs each guard their state with a mutex.
 */
#include "transport/session_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>

#include "classlib/base/exception.h"
#include "classlib/runtime/thread_manager.h"
#include "transport/payload_codec.h"
#include "transport/transport_exceptions.h"

namespace qx {
namespace {

// Blob layout: type, version and two zero bytes, then algorithm, magic, bit count and exponent as
// 32-bit little-endian numbers at offsets 4, 8, 12 and 16, then the modulus from offset 20, least
// significant byte first.
constexpr uint8_t kBlobType = 0x06;  // public-key blob
constexpr uint8_t kBlobVersion = 0x02;
constexpr uint32_t kAlgRsaKeyExchange = 0xA400;
constexpr uint32_t kRsaMagic = 0x31415352;  // "RSA1"
constexpr size_t kBlobHeaderSize = 20;
// Bounds on an imported modulus. The upper one also limits how much of a peer's public key stream
// is read: 20 + 16384 / 8 = 2068 bytes.
constexpr uint32_t kMinBlobBits = 512;
constexpr uint32_t kMaxBlobBits = 16384;
// PKCS#1 v1.5 padding takes at least 11 bytes of a block, so a 128-byte block carries at most 117
// bytes of plain text.
constexpr size_t kPkcs1Overhead = 11;
// A received session key holds a few RSA blocks at most.
constexpr int32_t kMaxWrappedKeySize = 65536;

using PKeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using zb::Ref;
using BigNumPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// Least significant byte first: 0xA400 is written as 00 A4 00 00.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}

// Does no range check: the caller must know that four bytes exist at pos. The cast to uint8_t
// keeps bytes from 0x80 up from being sign-extended into the result.
uint32_t GetU32(std::string_view in, size_t pos) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(in[pos + i]);
  return v;
}

// Given a null BIGNUM, OpenSSL allocates one, which the returned pointer then owns.
BigNumPtr GetBigParam(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) RaiseCryptoError(CryptoError::BadKey);
  return BigNumPtr(bn, BN_free);
}

PKeyCtxPtr NewKeyContext(EVP_PKEY* key) {
  PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), EVP_PKEY_CTX_free);
  if (!ctx) RaiseCryptoError(CryptoError::Fail);
  return ctx;
}

std::string ExportPublicKeyBlob(EVP_PKEY* key) {
  BigNumPtr n = GetBigParam(key, OSSL_PKEY_PARAM_RSA_N);
  BigNumPtr e = GetBigParam(key, OSSL_PKEY_PARAM_RSA_E);
  int bits = EVP_PKEY_get_bits(key);
  // The blob has 32 bits for the exponent and holds the modulus in whole bytes; a key that does
  // not fit is refused rather than cut.
  if (bits <= 0 || bits % 8 != 0 || BN_num_bits(e.get()) > 32)
    RaiseCryptoError(CryptoError::BadKey);
  std::string blob;
  blob.push_back(char(kBlobType));
  blob.push_back(char(kBlobVersion));
  blob.append(2, '\0');
  PutU32(blob, kAlgRsaKeyExchange);
  PutU32(blob, kRsaMagic);
  PutU32(blob, uint32_t(bits));
  PutU32(blob, uint32_t(BN_get_word(e.get())));
  std::string modulus(size_t(bits / 8), '\0');
  // Pads with zeros to the full length, so the blob's size follows from its bit count: 1024 bits
  // give 20 + 128 = 148 bytes.
  if (BN_bn2lebinpad(n.get(), reinterpret_cast<unsigned char*>(modulus.data()),
                     int(modulus.size())) < 0)
    RaiseCryptoError(CryptoError::BadKey);
  return blob + modulus;
}

PKeyPtr ImportPublicKeyBlob(std::string_view blob) {
  // The size test comes first: the header reads after it rely on at least 20 bytes being there.
  if (blob.size() < kBlobHeaderSize || uint8_t(blob[0]) != kBlobType ||
      uint8_t(blob[1]) != kBlobVersion || GetU32(blob, 8) != kRsaMagic)
    RaiseCryptoError(CryptoError::BadData);
  if (GetU32(blob, 4) != kAlgRsaKeyExchange) RaiseCryptoError(CryptoError::BadAlgID);
  uint32_t bits = GetU32(blob, 12);
  uint32_t exponent = GetU32(blob, 16);
  // The length must match the bit count exactly, so neither a truncated blob nor one with trailing
  // bytes passes. RSA needs an odd exponent of at least 3.
  if (bits < kMinBlobBits || bits > kMaxBlobBits || bits % 8 != 0 ||
      blob.size() != kBlobHeaderSize + bits / 8 || exponent < 3 || exponent % 2 == 0)
    RaiseCryptoError(CryptoError::BadData);
  BigNumPtr n(BN_lebin2bn(reinterpret_cast<const unsigned char*>(blob.data()) + kBlobHeaderSize,
                          int(bits / 8), nullptr),
              BN_free);
  BigNumPtr e(BN_new(), BN_free);
  // An RSA modulus is a product of odd primes, so an even one means damaged data.
  if (!n || !e || !BN_set_word(e.get(), exponent) || !BN_is_odd(n.get()))
    RaiseCryptoError(CryptoError::BadData);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                        OSSL_PARAM_BLD_free);
  if (!build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
    RaiseCryptoError(CryptoError::Fail);
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
      OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
  PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  // Only the public half is built: the resulting key can wrap a session key but not unwrap one.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    RaiseCryptoError(CryptoError::BadData);
  return PKeyPtr(key, EVP_PKEY_free);
}

// The whole stream, when it holds at most maxSize bytes.
std::string ReadWhole(const Ref<zb::IQxDualStream>& stream, int32_t maxSize, CryptoError tooBig) {
  if (!stream) RaiseCryptoError(CryptoError::InvalidParameter);
  int32_t size = stream->Size();
  if (size > maxSize) RaiseCryptoError(tooBig);
  // A negative size counts as empty. The limit was checked before this allocation.
  std::string bytes(size_t(std::max(size, 0)), '\0');
  stream->SetPosition(0);
  if (size > 0) stream->ReadBuffer(bytes.data(), size);
  return bytes;
}

Ref<zb::IQxDualStream> NewStreamOf(std::string_view bytes) {
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), int32_t(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

size_t BlockLength(EVP_PKEY* key) { return size_t(EVP_PKEY_get_size(key)); }

void SetPkcs1Padding(EVP_PKEY_CTX* ctx) {
  if (EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1)
    RaiseCryptoError(CryptoError::Fail);
  // Report a bad padding as an error where the library would otherwise hide it.
  EVP_PKEY_CTX_ctrl_str(ctx, "rsa_pkcs1_implicit_rejection", "0");
}

}  // namespace

// Unknown, and a value with no case of its own, end at the last line, so the result is never null.
const char* CryptoErrorText(CryptoError error) noexcept {
  switch (error) {
    case CryptoError::InvalidHandle:
      return "Invalid handle";
    case CryptoError::InvalidParameter:
      return "Invalid parameter";
    case CryptoError::BadUID:
      return "Bad UID";
    case CryptoError::BadHash:
      return "Bad hash";
    case CryptoError::BadKey:
      return "Bad key";
    case CryptoError::BadLength:
      return "Bad length";
    case CryptoError::BadData:
      return "Bad data";
    case CryptoError::BadAlgID:
      return "Bad ALGID";
    case CryptoError::BadFlags:
      return "Bad flags";
    case CryptoError::NoKey:
      return "No key";
    case CryptoError::DoubleEncrypt:
      return "Double encrypt";
    case CryptoError::Fail:
      return "Fail";
    case CryptoError::Unknown:
      break;
  }
  return "Unknown error";
}

// The code travels only as its text: callers catch a zb::Exception and cannot read the enumerator
// from it.
void RaiseCryptoError(CryptoError error) { throw zb::Exception(CryptoErrorText(error)); }

struct SessionKeyPair {
  PKeyPtr key{nullptr, EVP_PKEY_free};
};

void SessionKeyPairDeleter::operator()(SessionKeyPair* pair) const noexcept { delete pair; }

namespace {
// OpenSSL calls this repeatedly while it searches for primes. Returning 0 makes the generation
// fail, which MakeSessionKeyPair reports as null.
int KeyGenerationProgress(EVP_PKEY_CTX* ctx) {
  auto* stop = static_cast<const std::function<bool()>*>(EVP_PKEY_CTX_get_app_data(ctx));
  return (*stop)() ? 0 : 1;
}
}  // namespace

// Gives null, without raising, when OpenSSL fails or stop answers true; UseKeyPair turns that null
// into an error.
SessionKeyPairPtr MakeSessionKeyPair(const std::function<bool()>& stop) {
  PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kSessionRsaBits) != 1)
    return nullptr;
  // An empty function gets no callback, since calling it would throw. The context keeps only a
  // pointer to stop, which is enough because the generation ends before this function returns.
  if (stop) {
    EVP_PKEY_CTX_set_app_data(ctx.get(), const_cast<std::function<bool()>*>(&stop));
    EVP_PKEY_CTX_set_cb(ctx.get(), KeyGenerationProgress);
  }
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_generate(ctx.get(), &key) != 1) return nullptr;
  SessionKeyPairPtr pair(new SessionKeyPair);
  pair->key.reset(key);
  return pair;
}

// ---- key pairs made ahead --------------------------------------------------------------

struct TzbSessionKeyPairSupply::State {
  // Guards ready, making and given. closing is atomic instead, because a running generation polls
  // it without the lock.
  std::mutex lock;
  std::condition_variable changed;
  SessionKeyPairPtr ready;
  // True from Prepare's claim until the task has stored its result or turned out not to start.
  // Whoever waits on changed waits for this to become false.
  bool making = false;
  Given given;
  std::atomic<bool> closing{false};
};

TzbSessionKeyPairSupply::TzbSessionKeyPairSupply() : state_(std::make_shared<State>()) {}

TzbSessionKeyPairSupply::~TzbSessionKeyPairSupply() {
  // Set before the wait, so a running generation gives up at its next progress call instead of
  // being waited for to its end.
  state_->closing.store(true);
  std::unique_lock<std::mutex> guard(state_->lock);
  state_->changed.wait(guard, [this] { return !state_->making; });
}

// Starts making one pair and returns without waiting for it. Does nothing while a pair is ready or
// in the making, so at most one is held in stock.
void TzbSessionKeyPairSupply::Prepare() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->ready || state_->making || state_->closing.load()) return;
    // Claimed under the lock before the task starts: a second Prepare then starts nothing, and a
    // Take right after this one waits for the pair.
    state_->making = true;
  }
  // The task shares ownership of the state, because it still uses the mutex and the condition
  // while the destructor, once woken, may already be finishing.
  std::shared_ptr<State> state = state_;
  auto make = [state] {
    SessionKeyPairPtr pair;
    // An exception must not skip the lines below: with making left true, the waiters would never
    // wake. The pair is then null and Take makes one itself.
    try {
      pair = MakeSessionKeyPair([&state] { return state->closing.load(); });
    } catch (...) {
    }
    std::lock_guard<std::mutex> guard(state->lock);
    state->ready = std::move(pair);
    state->making = false;
    state->changed.notify_all();
  };
  // Stays 0 when RunTask raises, which leads to the same path as a pool that starts nothing.
  int32_t task = 0;
  try {
    task = zb::GlobalThreadManager()->RunTask(make, "Make session key pair",
                                              zb::ThreadPriority::Lower);
  } catch (...) {  // no pool (the program is ending)
  }
  if (task != 0) return;
  // The pool runs nothing (it is gone, or its capacity is 0): nothing is made ahead, and
  // Take makes the pair on its caller's thread.
  std::lock_guard<std::mutex> guard(state_->lock);
  // Takes back the claim made above; otherwise Take, WaitPrepared and the destructor would wait
  // for ever.
  state_->making = false;
  state_->changed.notify_all();
}

// Returns at once when nothing is in the making; false means that no pair is in stock.
bool TzbSessionKeyPairSupply::WaitPrepared() {
  std::unique_lock<std::mutex> guard(state_->lock);
  state_->changed.wait(guard, [this] { return !state_->making; });
  return state_->ready != nullptr;
}

SessionKeyPairPtr TzbSessionKeyPairSupply::Take() {
  {
    std::unique_lock<std::mutex> guard(state_->lock);
    // Waits for a pair already in the making rather than generating a second one beside it.
    state_->changed.wait(guard, [this] { return !state_->making; });
    if (state_->ready) {
      ++state_->given.ahead;
      // Moving the pair out leaves ready null, so it goes to one taker only and the next Prepare
      // can make another.
      return std::move(state_->ready);
    }
    ++state_->given.onDemand;
  }
  // Runs outside the lock, so that a slow generation does not block other callers. May give null;
  // the request has been counted as onDemand either way.
  return MakeSessionKeyPair();
}

TzbSessionKeyPairSupply::Given TzbSessionKeyPairSupply::GivenPairs() {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->given;
}

// ---- the wrapper -----------------------------------------------------------------------

TzbCryptoApiWrapperBlowfish::TzbCryptoApiWrapperBlowfish() = default;
TzbCryptoApiWrapperBlowfish::~TzbCryptoApiWrapperBlowfish() = default;

// The blob is exported before the pair is stored, so a failed export leaves the former pair in
// place. A new pair replaces the former one, and a session key wrapped for the former blob can
// then no longer be unwrapped.
std::string TzbCryptoApiWrapperBlowfish::UseKeyPair(SessionKeyPairPtr pair) {
  if (!pair || !pair->key) RaiseCryptoError(CryptoError::Fail);
  std::string blob = ExportPublicKeyBlob(pair->key.get());
  std::lock_guard<std::mutex> guard(lock_);
  keyPair_ = std::move(pair);
  return blob;
}

std::string TzbCryptoApiWrapperBlowfish::GetPublicKeyBlob() {
  return UseKeyPair(MakeSessionKeyPair());
}

Ref<zb::IQxDualStream> TzbCryptoApiWrapperBlowfish::GetPublicKeyOf(SessionKeyPairPtr pair) {
  return NewStreamOf(UseKeyPair(std::move(pair)));
}

// Takes the lock itself, so callers must not hold it. The schedule is computed before locking,
// then key and schedule are replaced together, so no reader sees one without the other.
void TzbCryptoApiWrapperBlowfish::KeepSessionKey(std::string key) {
  auto schedule = std::make_shared<const BlowfishSchedule>(key);
  std::lock_guard<std::mutex> guard(lock_);
  sessionKey_ = std::move(key);
  schedule_ = std::move(schedule);
}

void TzbCryptoApiWrapperBlowfish::SetSessionKeyBytes(std::string_view encrypted) {
  // Held through the decryption, because key points into keyPair_, which a concurrent UseKeyPair
  // would free.
  std::unique_lock<std::mutex> guard(lock_);
  if (!keyPair_) RaiseCryptoError(CryptoError::InvalidHandle);
  EVP_PKEY* key = keyPair_->key.get();
  size_t block = BlockLength(key);
  // Wrapped keys come in whole blocks: with a 128-byte modulus, 128 or 256 bytes pass and 200 do
  // not.
  if (encrypted.empty() || encrypted.size() % block != 0) RaiseCryptoError(CryptoError::BadLength);
  PKeyCtxPtr ctx = NewKeyContext(key);
  if (EVP_PKEY_decrypt_init(ctx.get()) != 1) RaiseCryptoError(CryptoError::Fail);
  SetPkcs1Padding(ctx.get());
  std::string plain;
  std::string chunk(block, '\0');
  std::string out(block, '\0');
  for (size_t pos = 0; pos < encrypted.size(); pos += block) {
    // Blocks travel least significant byte first, while OpenSSL expects the most significant byte
    // first.
    std::reverse_copy(encrypted.begin() + pos, encrypted.begin() + pos + block, chunk.begin());
    // In and out: the buffer's capacity going in, the plain length coming back, so it is set anew
    // for each block.
    size_t outLen = out.size();
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen,
                         reinterpret_cast<const unsigned char*>(chunk.data()), block) != 1)
      RaiseCryptoError(CryptoError::BadData);
    plain.append(out.data(), outLen);
  }
  if (plain.size() < kSessionKeySize) zb::RaiseStreamReadError();
  // KeepSessionKey locks the same non-recursive mutex, so it must be released first. Plain bytes
  // beyond the key size are dropped.
  guard.unlock();
  KeepSessionKey(plain.substr(0, kSessionKeySize));
}

std::string TzbCryptoApiWrapperBlowfish::CreateSessionKeyBytes(std::string_view publicKeyBlob) {
  PKeyPtr peer = ImportPublicKeyBlob(publicKeyBlob);
  std::string sessionKey(kSessionKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(sessionKey.data()), int(kSessionKeySize)) != 1)
    RaiseCryptoError(CryptoError::Fail);
  size_t block = BlockLength(peer.get());
  // Cannot wrap below zero: the smallest modulus the import accepts, 512 bits, gives 64 - 11 = 53
  // bytes.
  size_t plainChunk = block - kPkcs1Overhead;
  PKeyCtxPtr ctx = NewKeyContext(peer.get());
  if (EVP_PKEY_encrypt_init(ctx.get()) != 1) RaiseCryptoError(CryptoError::Fail);
  SetPkcs1Padding(ctx.get());
  std::string encrypted;
  std::string out(block, '\0');
  // A key longer than one chunk is spread over several blocks, which SetSessionKeyBytes joins
  // again in the same order.
  for (size_t pos = 0; pos < sessionKey.size(); pos += plainChunk) {
    size_t n = std::min(plainChunk, sessionKey.size() - pos);
    size_t outLen = out.size();
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen,
                         reinterpret_cast<const unsigned char*>(sessionKey.data()) + pos, n) != 1 ||
        outLen != block)
      RaiseCryptoError(CryptoError::Fail);
    // Appended in reverse, the byte order that SetSessionKeyBytes turns back.
    encrypted.append(out.rbegin(), out.rend());
  }
  // Kept only once the wrapping has succeeded, so a failure leaves the former key in use.
  KeepSessionKey(std::move(sessionKey));
  return encrypted;
}

// Hands out shared ownership, so callers can encrypt without the lock while another thread sets a
// new key; the old schedule lives until they are done.
std::shared_ptr<const BlowfishSchedule> TzbCryptoApiWrapperBlowfish::ScheduleOrRaise() {
  std::lock_guard<std::mutex> guard(lock_);
  zb::CheckCondition<EqxProtocol>(schedule_ != nullptr, "Session key is not set");
  return schedule_;
}

std::string TzbCryptoApiWrapperBlowfish::EncryptBytes(std::string_view plain) {
  // The temporary pointer lives to the end of the full expression, so the schedule stays valid
  // throughout the call.
  return BlowfishEncryptString(plain, *ScheduleOrRaise());
}

std::string TzbCryptoApiWrapperBlowfish::DecryptBytes(std::string_view encrypted) {
  return BlowfishDecryptString(encrypted, *ScheduleOrRaise());
}

Ref<zb::IQxDualStream> TzbCryptoApiWrapperBlowfish::GetPublicKey() {
  return NewStreamOf(GetPublicKeyBlob());
}

void TzbCryptoApiWrapperBlowfish::SetSessionKey(const Ref<zb::IQxDualStream>& stream) {
  SetSessionKeyBytes(ReadWhole(stream, kMaxWrappedKeySize, CryptoError::BadLength));
}

Ref<zb::IQxDualStream> TzbCryptoApiWrapperBlowfish::CreateSessionKey(
    const Ref<zb::IQxDualStream>& publicKey) {
  return NewStreamOf(CreateSessionKeyBytes(
      ReadWhole(publicKey, int32_t(kBlobHeaderSize + kMaxBlobBits / 8), CryptoError::BadData)));
}

Ref<zb::IQxDualStream> TzbCryptoApiWrapperBlowfish::EncryptStream(
    const Ref<zb::IQxDualStream>& stream) {
  std::shared_ptr<const BlowfishSchedule> key = ScheduleOrRaise();
  zb::CheckCondition(bool(stream), "Stream is not assigned");
  // Added up in 64 bits and then capped, since a stream size near 0x7FFFFFFF plus 10 would
  // overflow an int32_t.
  int64_t expected = int64_t(stream->Size()) + 10;
  Ref<zb::IQxDualStream> out =
      zb::TQxDualStreamHolder::CreateWithSize(int32_t(std::min<int64_t>(expected, 0x7FFFFFFF)));
  BlowfishEncryptStream(*stream, *out, *key);
  out->SetPosition(0);
  return out;
}

Ref<zb::IQxDualStream> TzbCryptoApiWrapperBlowfish::DecryptStream(
    const Ref<zb::IQxDualStream>& stream) {
  std::shared_ptr<const BlowfishSchedule> key = ScheduleOrRaise();
  zb::CheckCondition(bool(stream), "Stream is not assigned");
  Ref<zb::IQxDualStream> out = zb::TQxDualStreamHolder::CreateWithSize(stream->Size());
  BlowfishDecryptStream(*stream, *out, *key);
  out->SetPosition(0);
  return out;
}

// Gives back the same stream when its bytes could be encrypted in place, otherwise a new one.
// Callers must go on with the result, not with the stream they passed.
Ref<zb::IQxDualStream> TzbCryptoApiWrapperBlowfish::EncryptOwnStream(
    const Ref<zb::IQxDualStream>& stream) {
  std::shared_ptr<const BlowfishSchedule> key = ScheduleOrRaise();
  zb::CheckCondition(bool(stream), "Stream is not assigned");
  if (BlowfishEncryptInPlace(*stream, *key)) return stream;
  return EncryptStream(stream);
}

// The decrypting counterpart: here too the result may be the passed stream or a new one.
Ref<zb::IQxDualStream> TzbCryptoApiWrapperBlowfish::DecryptOwnStream(
    const Ref<zb::IQxDualStream>& stream) {
  std::shared_ptr<const BlowfishSchedule> key = ScheduleOrRaise();
  zb::CheckCondition(bool(stream), "Stream is not assigned");
  if (BlowfishDecryptInPlace(*stream, *key)) return stream;
  return DecryptStream(stream);
}

// True once a key was created here or unwrapped from the peer; a key pair alone does not count.
bool TzbCryptoApiWrapperBlowfish::HasSessionKey() {
  std::lock_guard<std::mutex> guard(lock_);
  return !sessionKey_.empty();
}

// Returns a copy taken under the lock, empty while no key is set.
std::string TzbCryptoApiWrapperBlowfish::GetSessionKey() {
  std::lock_guard<std::mutex> guard(lock_);
  return sessionKey_;
}

}  // namespace qx
