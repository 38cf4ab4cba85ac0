/*
 * Exercises the RSA exchange that gives two crypto wrappers one Blowfish session key, and the
 * payload encryption done under that key. One wrapper, the client, exports a public key blob;
 * another, the server, turns the blob into 256 wrapped bytes and keeps the key; the client unwraps
 * those bytes, and from then on each side can decrypt what the other encrypts. The fixture tests
 * share one client and the blob it exported, so asking that client for another public key would
 * leave the shared blob out of date. The openssl tool acts as an independent peer in both
 * directions, and the key pair supply is tested both with a working pool and with one that runs
 * nothing.
 */
#include "transport/session_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "classlib/base/defer.h"
#include "classlib/runtime/thread_manager.h"
#include "transport/crypto_peer_util.h"
#include "transport/payload_codec.h"

namespace qx {
namespace {

using peer_util::FromHex;
using peer_util::ReadFile;
using peer_util::RunCommand;
using peer_util::TempFolder;
using peer_util::ToHex;
using peer_util::WriteFile;

using Wrapper = zb::Ref<TzbCryptoApiWrapperBlowfish>;

Wrapper NewWrapper() { return zb::Construct<TzbCryptoApiWrapperBlowfish>(); }

// Takes its argument by value, so the caller's blob or wrapped key keeps its own byte order.
std::string Reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

// Compares the whole message, not a part of it. A missing error is recorded without ending the
// test, so the checks after it still run; an exception that is not a zb::Exception is not caught
// here.
void ExpectCryptoError(const std::function<void()>& f, const char* text) {
  try {
    f();
    ADD_FAILURE() << "no error, expected " << text;
  } catch (const zb::Exception& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

// Public-key blob header of an RSA-2048 key-exchange key with exponent 65537.
const std::string kBlobHeader = FromHex("0602 0000 00A40000 52534131 00080000 01000100");

// Once per run: the client's key pair (key generation is the slow part).
class SessionKeyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The blob must come from this very wrapper: what is wrapped for the blob can be unwrapped
    // only with the private key that belongs to it.
    client_ = new Wrapper(NewWrapper());
    blob_ = new std::string((*client_)->GetPublicKeyBlob());
  }
  static void TearDownTestSuite() {
    delete client_;
    delete blob_;
  }
  static Wrapper* client_;
  static std::string* blob_;
};
Wrapper* SessionKeyTest::client_;
std::string* SessionKeyTest::blob_;

TEST_F(SessionKeyTest, PublicKeyBlobHasTheFixedHeaderAndAnOddModulus) {
  // 20 header bytes and a 2048-bit modulus, 2048 / 8 = 256 bytes, make 276. This is an ASSERT
  // because the checks below index up to byte 275.
  ASSERT_EQ(blob_->size(), 20u + 256u);
  EXPECT_EQ(ToHex(blob_->substr(0, 20)), ToHex(kBlobHeader));
  // Least significant byte first: an RSA modulus is odd and has its top bit set.
  EXPECT_EQ(uint8_t((*blob_)[20]) & 1, 1);
  // Byte 275 = 20 + 255 is the last of the modulus and so its most significant one.
  EXPECT_EQ(uint8_t((*blob_)[275]) & 0x80, 0x80);
  EXPECT_NE(NewWrapper()->GetPublicKeyBlob(), *blob_);
}

TEST_F(SessionKeyTest, ServerWrapsAndClientUnwrapsTheSameSessionKey) {
  Wrapper server = NewWrapper();
  std::string wrapped = server->CreateSessionKeyBytes(*blob_);
  ASSERT_EQ(wrapped.size(), 256u);
  (*client_)->SetSessionKeyBytes(wrapped);
  EXPECT_EQ(server->GetSessionKey().size(), kSessionKeySize);
  EXPECT_EQ((*client_)->GetSessionKey(), server->GetSessionKey());

  std::string payload = peer_util::SampleBytes(5000);
  EXPECT_EQ(server->DecryptBytes((*client_)->EncryptBytes(payload)), payload);
  EXPECT_EQ((*client_)->DecryptBytes(server->EncryptBytes(payload)), payload);
  // Equal output here shows that the wrapper adds nothing to the codec's format, and that the same
  // text under the same key gives the same bytes.
  EXPECT_EQ(server->EncryptBytes(payload), BlowfishEncryptString(payload, server->GetSessionKey()));
  // A second exchange makes a different key.
  EXPECT_NE(NewWrapper()->CreateSessionKeyBytes(*blob_), wrapped);
}

TEST_F(SessionKeyTest, StreamInterfaceCarriesTheHandshakeAndPayloads) {
  zb::Ref<IzbCryptoApiWrapper> client = NewWrapper();
  zb::Ref<IzbCryptoApiWrapper> server = NewWrapper();
  zb::Ref<zb::IQxDualStream> publicKey = client->GetPublicKey();
  // The stream comes back rewound, so a reader starts at its first byte.
  EXPECT_EQ(publicKey->Position(), 0);
  EXPECT_EQ(publicKey->Size(), 276);
  zb::Ref<zb::IQxDualStream> wrapped = server->CreateSessionKey(publicKey);
  EXPECT_EQ(wrapped->Size(), 256);
  client->SetSessionKey(wrapped);

  zb::Ref<zb::IQxDualStream> payload = zb::TMemStream::Create();
  payload->SetAsString(peer_util::SampleBytes(4096));
  zb::Ref<zb::IQxDualStream> sealed = client->EncryptStream(payload);
  // 4096 is a multiple of Blowfish's 8-byte block, so the padding adds a whole block: 4096 + 8 =
  // 4104, after a two-byte prefix.
  EXPECT_EQ(sealed->Size(), 2 + 4104);
  EXPECT_EQ(sealed->Position(), 0);
  // Comparing with the payload itself also shows that EncryptStream left its source as plain text.
  EXPECT_EQ(server->DecryptStream(sealed)->GetAsString(), payload->GetAsString());
}

TEST_F(SessionKeyTest, CorruptOrMisplacedInputRaisesTheErrorTexts) {
  Wrapper server = NewWrapper();
  std::string wrapped = server->CreateSessionKeyBytes(*blob_);
  std::string corrupt = wrapped;
  // Only the content changes and the length stays 256, so the error has to come from the
  // unwrapping and not from the length check. The reversed input below works the same way.
  corrupt[100] ^= 0x5A;
  ExpectCryptoError([&] { (*client_)->SetSessionKeyBytes(corrupt); }, "Bad data");
  ExpectCryptoError([&] { (*client_)->SetSessionKeyBytes(Reversed(wrapped)); }, "Bad data");
  ExpectCryptoError([&] { (*client_)->SetSessionKeyBytes(wrapped.substr(1)); }, "Bad length");
  ExpectCryptoError([&] { (*client_)->SetSessionKeyBytes(""); }, "Bad length");
  // These bytes are well formed, but the new wrapper has never made a key pair and has nothing to
  // unwrap them with.
  ExpectCryptoError([&] { NewWrapper()->SetSessionKeyBytes(wrapped); }, "Invalid handle");

  std::string blob = *blob_;
  std::string badAlg = blob;
  // Offset 5 holds the 0xA4 of the header's algorithm id; the rest of the blob stays valid, so the
  // id alone is at fault.
  badAlg[5] = char(0x24);
  ExpectCryptoError([&] { server->CreateSessionKeyBytes(badAlg); }, "Bad ALGID");
  // In turn: a header one byte short, a modulus one byte short, one byte too many, and a wrong
  // first byte with the length unchanged.
  for (std::string bad : {blob.substr(0, 19), blob.substr(0, 275), blob + "x",
                          std::string("\x07") + blob.substr(1)}) {
    ExpectCryptoError([&] { server->CreateSessionKeyBytes(bad); }, "Bad data");
  }
}

TEST(SessionKey, EncryptingWithoutASessionKeyRaises) {
  Wrapper w = NewWrapper();
  EXPECT_FALSE(w->HasSessionKey());
  ExpectCryptoError([&] { w->EncryptBytes("login"); }, "Session key is not set");
  // The input is a two-byte prefix and one full 8-byte block, so its length gives no other reason
  // to refuse it.
  ExpectCryptoError([&] { w->DecryptBytes(FromHex("0100 0000000000000000")); },
                    "Session key is not set");
}

TEST(SessionKey, ErrorTextsOfEveryCode) {
  const std::pair<CryptoError, const char*> table[] = {
      {CryptoError::InvalidHandle, "Invalid handle"},
      {CryptoError::InvalidParameter, "Invalid parameter"},
      {CryptoError::BadUID, "Bad UID"},
      {CryptoError::BadHash, "Bad hash"},
      {CryptoError::BadKey, "Bad key"},
      {CryptoError::BadLength, "Bad length"},
      {CryptoError::BadData, "Bad data"},
      {CryptoError::BadAlgID, "Bad ALGID"},
      {CryptoError::BadFlags, "Bad flags"},
      {CryptoError::NoKey, "No key"},
      {CryptoError::DoubleEncrypt, "Double encrypt"},
      {CryptoError::Fail, "Fail"},
      {CryptoError::Unknown, "Unknown error"},
  };
  // The loop sees only what the table lists, so a new code needs a row of its own.
  for (const auto& [code, text] : table) EXPECT_STREQ(CryptoErrorText(code), text);
}

// The openssl tool as the peer: it encrypts for our public key, and decrypts what we wrap
// for its key. Its byte order is most significant first, the wire's the reverse.
TEST_F(SessionKeyTest, OpensslEncryptsForOurPublicKey) {
  // A missing tool fails the test instead of skipping it, so a run cannot pass with the peer check
  // left out.
  if (!peer_util::HaveTool("openssl"))
    FAIL() << "openssl tool missing (scripts/install-deps.sh installs it)";
  TempFolder dir;
  // Drops the 20-byte header and puts the most significant byte first, as the hex INTEGER in the
  // configuration needs.
  std::string modulusHex = ToHex(Reversed(blob_->substr(20)));
  // Describes a standard RSA public key structure: the algorithm id, then a bit string that wraps
  // the modulus and the exponent. asn1parse turns it into the DER file that pkeyutl reads with
  // -pubin.
  WriteFile(dir / "pub.cnf",
            "asn1=SEQUENCE:info\n[info]\nalg=SEQUENCE:alg\nkey=BITWRAP,SEQUENCE:rsa\n"
            "[alg]\noid=OID:rsaEncryption\nparam=NULL\n"
            "[rsa]\nn=INTEGER:0x" +
                modulusHex + "\ne=INTEGER:0x010001\n");
  ASSERT_EQ(
      RunCommand("openssl asn1parse -genconf " + (dir / "pub.cnf") + " -out " + (dir / "pub.der")),
      0);
  const std::string key = FromHex("00112233445566778899AABBCCDDEEFF");
  WriteFile(dir / "key", key);
  // PKCS#1 v1.5 encryption padding is random, so the wrapped bytes differ from run to run; only
  // their length and the unwrapped key can be checked.
  ASSERT_EQ(RunCommand("openssl pkeyutl -encrypt -pubin -keyform DER -inkey " + (dir / "pub.der") +
                       " -pkeyopt rsa_padding_mode:pkcs1 -in " + (dir / "key") + " -out " +
                       (dir / "wrapped")),
            0);
  std::string wrapped = ReadFile(dir / "wrapped");
  ASSERT_EQ(wrapped.size(), 256u);
  (*client_)->SetSessionKeyBytes(Reversed(wrapped));
  EXPECT_EQ(ToHex((*client_)->GetSessionKey()), ToHex(key));
}

// A session key received after another replaces it for every payload form, and payloads
// under it are what the openssl tool makes with that key.
TEST_F(SessionKeyTest, ANewSessionKeyTakesEffectAndPayloadsMatchOpenssl) {
  if (!peer_util::HaveTool("openssl"))
    FAIL() << "openssl tool missing (scripts/install-deps.sh installs it)";
  TempFolder dir;
  const std::string plain = peer_util::SampleBytes(5000, 3);
  Wrapper server = NewWrapper();
  (*client_)->SetSessionKeyBytes(server->CreateSessionKeyBytes(*blob_));
  // Kept to show later that the same text encrypts differently once the second key is set.
  const std::string first = (*client_)->EncryptBytes(plain);
  EXPECT_EQ(server->DecryptBytes(first), plain);

  // The second key, known here, wrapped by the openssl tool for our public key.
  const std::string keyHex = "00112233445566778899AABBCCDDEEFF";
  std::string modulusHex = ToHex(Reversed(blob_->substr(20)));
  WriteFile(dir / "pub.cnf",
            "asn1=SEQUENCE:info\n[info]\nalg=SEQUENCE:alg\nkey=BITWRAP,SEQUENCE:rsa\n"
            "[alg]\noid=OID:rsaEncryption\nparam=NULL\n"
            "[rsa]\nn=INTEGER:0x" +
                modulusHex + "\ne=INTEGER:0x010001\n");
  ASSERT_EQ(
      RunCommand("openssl asn1parse -genconf " + (dir / "pub.cnf") + " -out " + (dir / "pub.der")),
      0);
  WriteFile(dir / "key", FromHex(keyHex));
  ASSERT_EQ(RunCommand("openssl pkeyutl -encrypt -pubin -keyform DER -inkey " + (dir / "pub.der") +
                       " -pkeyopt rsa_padding_mode:pkcs1 -in " + (dir / "key") + " -out " +
                       (dir / "wrapped")),
            0);
  (*client_)->SetSessionKeyBytes(Reversed(ReadFile(dir / "wrapped")));

  WriteFile(dir / "plain", plain);
  // OpenSSL 3 keeps Blowfish in its legacy provider, and naming one provider stops the default one
  // from loading by itself, so both are named. -K passes the raw key, with no password derivation.
  ASSERT_EQ(RunCommand("openssl enc -bf-ecb -provider legacy -provider default -nosalt -K " +
                       keyHex + " -in " + (dir / "plain") + " -out " + (dir / "peer")),
            0);
  // The zero byte is appended as a counted string because a literal "\x01\0" would be cut off at
  // the zero.
  const std::string expected = "\x01" + std::string(1, '\0') + ReadFile(dir / "peer");
  // 5000 = 625 * 8 fills its last block, so the padding adds 8 bytes more.
  ASSERT_EQ(expected.size(), 2u + 5000u + 8u);
  EXPECT_NE((*client_)->EncryptBytes(plain), first);
  EXPECT_EQ(ToHex((*client_)->EncryptBytes(plain)), ToHex(expected));
  EXPECT_EQ((*client_)->DecryptBytes(expected), plain);
  zb::Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  stream->SetAsString(plain);
  // The order of these three calls matters. EncryptStream leaves the stream plain for the next
  // call; EncryptOwnStream then replaces the stream's own content, which is why DecryptOwnStream
  // can take the same stream and give the plain text back.
  EXPECT_EQ(ToHex((*client_)->EncryptStream(stream)->GetAsString()), ToHex(expected));
  EXPECT_EQ(ToHex((*client_)->EncryptOwnStream(stream)->GetAsString()), ToHex(expected));
  EXPECT_EQ((*client_)->DecryptOwnStream(stream)->GetAsString(), plain);
}

// Key pairs made ahead: each is given out once, and one that was not made ahead is made for
// the caller.
TEST(SessionKeyPairs, APreparedPairIsGivenOnceThenPairsAreMadeOnDemand) {
  TzbSessionKeyPairSupply supply;
  // With nothing asked for, the wait returns false at once instead of blocking.
  EXPECT_FALSE(supply.WaitPrepared());
  supply.Prepare();
  supply.Prepare();  // one is being made already
  ASSERT_TRUE(supply.WaitPrepared());
  // The exported public key identifies the pair, so comparing blobs later tells whether two pairs
  // are the same.
  const std::string first = NewWrapper()->GetPublicKeyOf(supply.Take())->GetAsString();
  EXPECT_EQ(supply.GivenPairs().ahead, 1);
  EXPECT_EQ(supply.GivenPairs().onDemand, 0);
  // Taking the pair emptied the supply: the second Prepare had not lined up another, and Take does
  // not start one.
  EXPECT_FALSE(supply.WaitPrepared());
  const std::string second = NewWrapper()->GetPublicKeyOf(supply.Take())->GetAsString();
  EXPECT_EQ(supply.GivenPairs().ahead, 1);
  EXPECT_EQ(supply.GivenPairs().onDemand, 1);
  ASSERT_EQ(first.size(), 276u);
  ASSERT_EQ(second.size(), 276u);
  EXPECT_EQ(ToHex(first.substr(0, 20)), ToHex(kBlobHeader));
  EXPECT_NE(first, second);
  // A supply let go while it makes a pair stops the generation and ends.
  TzbSessionKeyPairSupply abandoned;
  abandoned.Prepare();
}

// A pool that runs nothing (capacity 0, as at shut-down) makes nothing ahead: Take makes the
// pair on its caller's thread and the supply ends, each within a bounded time.
TEST(SessionKeyPairs, APoolThatRunsNothingLeavesTheCallerToMakeThePair) {
  zb::Ref<zb::IThreadManager> pool = zb::GlobalThreadManager();
  const int32_t capacity = pool->GetCapacity();
  pool->SetCapacity(0);
  // The pool is shared by the whole process, so its capacity is restored even when an ASSERT
  // leaves the test early.
  zb::Defer restore([&] { pool->SetCapacity(capacity); });
  std::promise<std::string> taken;
  std::future<std::string> blob = taken.get_future();
  // The supply is used on a thread of its own so that the test can put a time limit on calls that
  // might block.
  std::thread caller([&taken] {
    std::string key;
    {
      TzbSessionKeyPairSupply supply;
      supply.Prepare();
      EXPECT_FALSE(supply.WaitPrepared());
      key = NewWrapper()->GetPublicKeyOf(supply.Take())->GetAsString();
      EXPECT_EQ(supply.GivenPairs().onDemand, 1);
      // Leaves a request that the pool will not run, so the supply's destructor must end without
      // waiting for it. The promise is set only after this scope closes, which puts the destructor
      // under the time limit too.
      supply.Prepare();
    }
    taken.set_value(key);
  });
  if (blob.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "the key pair supply still waits after 60 s\n");
    // A stuck thread cannot be joined, and destroying a joinable std::thread would call
    // std::terminate. _Exit ends the process without running destructors or waiting for that
    // thread.
    std::_Exit(1);
  }
  caller.join();
  const std::string key = blob.get();
  ASSERT_EQ(key.size(), 276u);
  EXPECT_EQ(ToHex(key.substr(0, 20)), ToHex(kBlobHeader));
}

// Every handshake offers a new public key, and the session key wrapped for the latest one
// is the one the client unwraps.
TEST(SessionKeyPairs, EachPublicKeyOfOneWrapperIsNewAndTheLatestUnwraps) {
  Wrapper client = NewWrapper();
  const std::string first = client->GetPublicKeyBlob();
  const std::string second = client->GetPublicKeyBlob();
  // The 20-byte headers are the same for every key, so only the moduli are compared.
  EXPECT_NE(first.substr(20), second.substr(20));
  Wrapper server = NewWrapper();
  client->SetSessionKeyBytes(server->CreateSessionKeyBytes(second));
  EXPECT_EQ(client->GetSessionKey(), server->GetSessionKey());
}

TEST(SessionKeyPeer, OpensslDecryptsWhatWeWrapForItsKey) {
  if (!peer_util::HaveTool("openssl"))
    FAIL() << "openssl tool missing (scripts/install-deps.sh installs it)";
  TempFolder dir;
  // genrsa uses the exponent 65537 by default, which is the one fixed in kBlobHeader.
  ASSERT_EQ(RunCommand("openssl genrsa -out " + (dir / "key.pem") + " 2048"), 0);
  ASSERT_EQ(RunCommand("openssl rsa -in " + (dir / "key.pem") + " -noout -modulus -out " +
                       (dir / "modulus")),
            0);
  std::string text = ReadFile(dir / "modulus");  // "Modulus=<hex>\n"
  // 256 modulus bytes are 512 hex digits; the count also leaves out the line end.
  std::string modulusHex = text.substr(text.find('=') + 1, 512);
  std::string blob = kBlobHeader + Reversed(FromHex(modulusHex));

  Wrapper server = NewWrapper();
  std::string wrapped = server->CreateSessionKeyBytes(blob);
  WriteFile(dir / "wrapped", Reversed(wrapped));
  ASSERT_EQ(RunCommand("openssl pkeyutl -decrypt -inkey " + (dir / "key.pem") +
                       " -pkeyopt rsa_padding_mode:pkcs1 -in " + (dir / "wrapped") + " -out " +
                       (dir / "key")),
            0);
  // Equality shows that the wrapped content is the bare session key, in its own byte order and
  // with nothing around it.
  EXPECT_EQ(ToHex(ReadFile(dir / "key")), ToHex(server->GetSessionKey()));
}

}  // namespace
}  // namespace qx
