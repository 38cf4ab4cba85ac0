#pragma once
// Session-key exchange for encryption type 1: the client makes an RSA-2048 key pair and
// sends its public key as a public-key blob; the server draws a 16-byte session key and
// returns it RSA-encrypted (PKCS #1 v1.5, least significant byte first); both sides then
// encrypt every payload with the Blowfish stream form under that key.
//
// Public-key blob (little-endian): 06 02 00 00 | ALG_ID 0000A400 | "RSA1" | bit length (u32)
// | public exponent (u32) | modulus, bit length / 8 bytes, least significant byte first.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "classlib/base/interface.h"
#include "classlib/stream/dual_stream.h"

namespace qx {

// Failures of the key exchange, named as the messages they raise.
enum class CryptoError {
  InvalidHandle,
  InvalidParameter,
  BadUID,
  BadHash,
  BadKey,
  BadLength,
  BadData,
  BadAlgID,
  BadFlags,
  NoKey,
  DoubleEncrypt,
  Fail,
  Unknown,
};
// "Invalid handle", "Bad data", ... "Unknown error".
const char* CryptoErrorText(CryptoError error) noexcept;
// Raises a plain zb::Exception with the error's text.
[[noreturn]] void RaiseCryptoError(CryptoError error);

inline constexpr size_t kSessionKeySize = 16;
inline constexpr int kSessionRsaBits = 2048;

class BlowfishSchedule;

// A client's RSA key pair for one session.
struct SessionKeyPair;
struct SessionKeyPairDeleter {
  void operator()(SessionKeyPair* pair) const noexcept;
};
using SessionKeyPairPtr = std::unique_ptr<SessionKeyPair, SessionKeyPairDeleter>;
// Makes a new RSA-2048 key pair (exponent 65537) on the calling thread. `stop`, when given,
// is asked while the primes are searched; when it says so the search ends and the result
// is null. A failed generation is null too.
SessionKeyPairPtr MakeSessionKeyPair(const std::function<bool()>& stop = {});

// A client's next key pair, made ahead on the global pool ("Make session key pair") so that
// a handshake does not wait the quarter of a second the generation takes. It holds one pair
// at most and gives each pair out once, so sessions never share one. Thread-safe; its lock is
// taken last. The destructor stops a generation in progress and waits for its task.
class TzbSessionKeyPairSupply {
 public:
  TzbSessionKeyPairSupply();
  ~TzbSessionKeyPairSupply();
  TzbSessionKeyPairSupply(const TzbSessionKeyPairSupply&) = delete;
  TzbSessionKeyPairSupply& operator=(const TzbSessionKeyPairSupply&) = delete;

  // Starts making a pair on the global pool unless one is ready or being made. When the pool
  // runs nothing (gone, or its capacity 0) nothing is made ahead: Take makes the pair.
  void Prepare();
  // The pair that is ready, else the one being made (waited for), else one made now on
  // the calling thread.
  SessionKeyPairPtr Take();
  // Waits while a pair is being made; true when one is ready.
  bool WaitPrepared();
  // The pairs Take gave out: made ahead, and made on its caller's thread.
  struct Given {
    int32_t ahead = 0;
    int32_t onDemand = 0;
  };
  Given GivenPairs();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A session's key material as the handshake and the payload pipeline use it.
class IzbCryptoApiWrapper : public virtual zb::IInterface {
 public:
  ZB_IID("{C83FBC88-4A6C-4094-BDDB-B62A14B7E07D}");
  // Makes a new key pair and gives its public-key blob in a new stream, rewound.
  virtual zb::Ref<zb::IQxDualStream> GetPublicKey() = 0;
  // Decrypts a received "SessionKey" stream (whole, from its start) and keeps the key.
  virtual void SetSessionKey(const zb::Ref<zb::IQxDualStream>& stream) = 0;
  // The Blowfish stream form under the session key, in a new stream, rewound.
  virtual zb::Ref<zb::IQxDualStream> EncryptStream(const zb::Ref<zb::IQxDualStream>& stream) = 0;
  virtual zb::Ref<zb::IQxDualStream> DecryptStream(const zb::Ref<zb::IQxDualStream>& stream) = 0;
  // The same for a stream nobody else uses: its own bytes are replaced when they are in
  // memory (the stream itself comes back, rewound); otherwise as above.
  virtual zb::Ref<zb::IQxDualStream> EncryptOwnStream(const zb::Ref<zb::IQxDualStream>& stream) = 0;
  virtual zb::Ref<zb::IQxDualStream> DecryptOwnStream(const zb::Ref<zb::IQxDualStream>& stream) = 0;
  // Imports the peer's public key (whole stream), makes a new session key and gives it
  // encrypted with that key in a new stream, rewound.
  virtual zb::Ref<zb::IQxDualStream> CreateSessionKey(
      const zb::Ref<zb::IQxDualStream>& publicKey) = 0;
};

// One session's key material: the client's RSA key pair (once made) and the 16-byte
// session key (once made or received). Thread-safe: a session encrypts and decrypts from
// several threads while the handshake sets the key once.
class TzbCryptoApiWrapperBlowfish : public zb::TInterfacedObject,
                                    public virtual IzbCryptoApiWrapper {
  ZB_INTERFACES(zb::TInterfacedObject, IzbCryptoApiWrapper)
 public:
  TzbCryptoApiWrapperBlowfish();
  ~TzbCryptoApiWrapperBlowfish() override;

  // Client: makes a new RSA-2048 key pair (exponent 65537) and gives its public-key blob.
  std::string GetPublicKeyBlob();
  // Client: GetPublicKey with a new pair made elsewhere (never one another session used).
  zb::Ref<zb::IQxDualStream> GetPublicKeyOf(SessionKeyPairPtr pair);
  // Client: decrypts a received session key (chunks of the modulus length, each least
  // significant byte first) with the private key and keeps its first 16 bytes.
  void SetSessionKeyBytes(std::string_view encrypted);
  // Server: imports a peer's public-key blob, draws a new session key and gives it encrypted
  // with that key.
  std::string CreateSessionKeyBytes(std::string_view publicKeyBlob);
  // The Blowfish stream form under the session key; raises when no session key exists.
  std::string EncryptBytes(std::string_view plain);
  std::string DecryptBytes(std::string_view encrypted);

  zb::Ref<zb::IQxDualStream> GetPublicKey() override;
  void SetSessionKey(const zb::Ref<zb::IQxDualStream>& stream) override;
  zb::Ref<zb::IQxDualStream> EncryptStream(const zb::Ref<zb::IQxDualStream>& stream) override;
  zb::Ref<zb::IQxDualStream> DecryptStream(const zb::Ref<zb::IQxDualStream>& stream) override;
  zb::Ref<zb::IQxDualStream> EncryptOwnStream(const zb::Ref<zb::IQxDualStream>& stream) override;
  zb::Ref<zb::IQxDualStream> DecryptOwnStream(const zb::Ref<zb::IQxDualStream>& stream) override;
  zb::Ref<zb::IQxDualStream> CreateSessionKey(const zb::Ref<zb::IQxDualStream>& publicKey) override;

  bool HasSessionKey();
  std::string GetSessionKey();

 private:
  std::string UseKeyPair(SessionKeyPairPtr pair);
  // Keeps the session key and sets up its Blowfish schedule, once for every payload.
  void KeepSessionKey(std::string key);
  std::shared_ptr<const BlowfishSchedule> ScheduleOrRaise();

  std::mutex lock_;
  SessionKeyPairPtr keyPair_;
  std::string sessionKey_;  // empty until made or received
  // The session key's schedule; a payload in progress keeps the one it started with.
  std::shared_ptr<const BlowfishSchedule> schedule_;
};

}  // namespace qx
