/*
 * Checks the payload transforms against outside references where there are some (published
 * Blowfish and MD5 values, the openssl tool, Python's zlib) and by round trips elsewhere. A
 * Blowfish body is the two bytes 01 00 followed by ECB blocks, the last plain byte telling how
 * many pad bytes to drop. String, stream and in-place forms are compared with one another, so the
 * string form, tied to the outside values, vouches for the others. The machine key setting and the
 * inflate limits are process-wide, and a test that changes one puts it back before it ends.
 */
#include "transport/payload_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/transport/in_memory_link.h"
#include "transport/crypto_peer_util.h"

namespace qx {
namespace {

// The value itself is not read here: the initialiser is what matters, as it installs the
// environment during static initialisation, before a test body of this file runs.
const bool kPayloadCodecEnv = qx::test::InstallTransportEnvironment();

using peer_util::FromHex;
using peer_util::ReadFile;
using peer_util::RunCommand;
using peer_util::SampleBytes;
using peer_util::TempFolder;
using peer_util::ToHex;
using peer_util::WriteFile;

// --- key normalisation -------------------------------------------------------------------

TEST(BlowfishKey, NormalisationAppendsXoredCopiesUpTo16Bytes) {
  // Copy number k of the key is appended with each byte XORed with k, until there are at least 16
  // bytes. Copies go in whole and nothing is trimmed: "12345" gains "03254" (k=1), "30167" (k=2)
  // and "21076" (k=3) and ends at 20 bytes. A key that already has 16 bytes stays as it is.
  struct Case {
    std::string key, normalised;
  } cases[] = {
      {"A", "A@CBEDGFIHKJMLON"},
      {"abcdefgh", "abcdefgh`cbedgfi"},
      {"12345", "12345032543016721076"},
      {"0123456789abcdef", "0123456789abcdef"},
      {std::string("\0\0\0\0\0\0\0\0", 8), FromHex("0000000000000000 0101010101010101")},
  };
  for (const Case& c : cases) {
    std::string key = c.key;
    NormalizeBlowfishKey(key);
    EXPECT_EQ(key, c.normalised) << c.key;
  }
}

TEST(BlowfishKey, EmptyKeyIsRefused) {
  std::string key;
  try {
    NormalizeBlowfishKey(key);
    // Reached only if the call returned normally. FAIL leaves the test by returning, not by
    // throwing, so the handler below does not take it for the expected exception.
    FAIL();
  } catch (const zb::Exception& e) {
    EXPECT_STREQ(e.what(), "Key cannot be empty!");
  }
  EXPECT_THROW(BlowfishEncryptString("x", ""), zb::Exception);
}

// --- Blowfish stream form ----------------------------------------------------------------

// Published Blowfish ECB vectors. Blowfish cycles its key over the 72 key bytes, so an 8-byte
// key K schedules exactly as K repeated to 16 bytes, which our normalisation leaves alone;
// the 16- to 24-byte keys are prefixes of F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677.
struct BlockVector {
  // Hex text for FromHex; the spaces only group the digits.
  std::string key, plain, cipher;
};
// Keep the order: the guard-byte test below takes entry 5 by its index. The last four keys have
// 16, 17, 20 and 24 bytes, so lengths that are no multiple of 8 are covered too.
const BlockVector kBlockVectors[] = {
    {"0000000000000000 0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000 3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111 1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF 0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111 1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210 FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"F0E1D2C3B4A59687 78695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
    {"F0E1D2C3B4A59687 78695A4B3C2D1E0F 00", "FEDCBA9876543210", "03429E838CE2D14B"},
    {"F0E1D2C3B4A59687 78695A4B3C2D1E0F 00112233", "FEDCBA9876543210", "10851C0E3858DA9F"},
    {"F0E1D2C3B4A59687 78695A4B3C2D1E0F 0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

TEST(BlowfishStream, FirstBlockMatchesPublishedVectors) {
  for (const BlockVector& v : kBlockVectors) {
    std::string out = BlowfishEncryptString(FromHex(v.plain), FromHex(v.key));
    // Eight plain bytes fill a block exactly, and since at least one pad byte is always added, a
    // whole block of padding follows: 2 + 8 + 8 = 18 bytes. Only the first block can be compared
    // with a published value.
    ASSERT_EQ(out.size(), 2u + 16u);
    EXPECT_EQ(ToHex(out.substr(0, 2)), "0100");
    EXPECT_EQ(ToHex(out.substr(2, 8)), v.cipher) << v.key;
  }
}

TEST(BlowfishStream, OneScheduleServesEveryMessageUnderItsKey) {
  // Each schedule encrypts three messages in a row, through every form; each first block is
  // the published cipher block of its key and each message decrypts back.
  for (const BlockVector& v : kBlockVectors) {
    const BlowfishSchedule schedule(FromHex(v.key));
    const std::string plain = FromHex(v.plain);
    // Repeated rounds show that a message leaves the schedule unchanged. With state carried over
    // from one message to the next, the first block would stop matching from round 1 on.
    for (int round = 0; round < 3; ++round) {
      std::string out = BlowfishEncryptString(plain, schedule);
      EXPECT_EQ(ToHex(out.substr(0, 2)), "0100");
      EXPECT_EQ(ToHex(out.substr(2, 8)), v.cipher) << v.key << " message " << round;
      EXPECT_EQ(BlowfishDecryptString(out, schedule), plain) << v.key;

      zb::Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
      stream->SetAsString(plain);
      ASSERT_TRUE(BlowfishEncryptInPlace(*stream, schedule));
      // The in-place form writes the prefix into the stream as well, so the first cipher block
      // again starts at offset 2.
      EXPECT_EQ(ToHex(stream->GetAsString().substr(2, 8)), v.cipher) << v.key;
      ASSERT_TRUE(BlowfishDecryptInPlace(*stream, schedule));
      EXPECT_EQ(stream->GetAsString(), plain) << v.key;
    }
  }
  // Short keys are normalised before the schedule is set up, as for text keys.
  const std::string plain = SampleBytes(100);
  EXPECT_EQ(BlowfishEncryptString(plain, BlowfishSchedule("abcdefgh")),
            BlowfishEncryptString(plain, "abcdefgh`cbedgfi"));
  EXPECT_THROW(BlowfishSchedule(""), zb::Exception);
}

// ECB blocks in place over a buffer of exactly the blocks given, 1 to 7 (the blocks beyond
// the last group of four taken one by one): each block becomes its published cipher block
// and back, and the bytes right after the buffer stay as they were.
TEST(BlowfishStream, BlocksInPlaceWriteNoByteBeyondTheirBuffer) {
  // 32 bytes are four blocks, as wide as one whole group, so a group of four written where fewer
  // blocks remain would show up in the guard.
  constexpr size_t kGuard = 32;
  const BlockVector& v = kBlockVectors[5];  // plain 0123456789ABCDEF
  const BlowfishSchedule schedule(FromHex(v.key));
  const std::string plain = FromHex(v.plain), cipher = FromHex(v.cipher);
  // Counts 1 to 3 have single blocks only, 4 is one group with nothing left over, and 5 to 7 are a
  // group followed by one to three single blocks.
  for (size_t blocks = 1; blocks <= 7; ++blocks) {
    SCOPED_TRACE(testing::Message() << blocks << " blocks");
    const size_t count = blocks * 8;
    std::vector<uint8_t> buffer(count + kGuard, 0xA5);
    for (size_t b = 0; b < blocks; ++b) std::memcpy(buffer.data() + b * 8, plain.data(), 8);
    // Captures the buffer by reference, so the same check serves after Encrypt and again after
    // Decrypt. One expected block is enough because all blocks start equal and ECB turns equal
    // blocks into equal blocks.
    const auto blocksAre = [&](const std::string& block) {
      for (size_t b = 0; b < blocks; ++b)
        if (std::memcmp(buffer.data() + b * 8, block.data(), 8) != 0) return false;
      return true;
    };
    const auto guardKept = [&] {
      return std::all_of(buffer.begin() + long(count), buffer.end(),
                         [](uint8_t byte) { return byte == 0xA5; });
    };
    schedule.Encrypt(buffer.data(), count);
    EXPECT_TRUE(blocksAre(cipher));
    EXPECT_TRUE(guardKept());
    schedule.Decrypt(buffer.data(), count);
    EXPECT_TRUE(blocksAre(plain));
    EXPECT_TRUE(guardKept());
  }
}

TEST(BlowfishStream, DecryptsHandMadeBodiesAndRefusesBadPadCounts) {
  // One block under the published vector "3000..": plain 10 00 00 00 00 00 00 | pad 01.
  std::string key = FromHex("3000000000000000 3000000000000000");
  // The last byte of the decrypted block, 01, says that one byte is padding, which leaves seven of
  // the eight.
  EXPECT_EQ(ToHex(BlowfishDecryptString(FromHex("0100 7D856F9A613063F2"), key)), "10000000000000");
  // The prefix is skipped without looking at it.
  EXPECT_EQ(BlowfishDecryptString(FromHex("FFFF 7D856F9A613063F2"), key).size(), 7u);

  // The first three bodies decrypt to published plain blocks that end in 00, FF and 11 (17), all
  // outside the 1 to 8 that encryption writes. The others fail on length alone: after the two
  // prefix bytes there must be at least one block and no partial one. All of them raise the same
  // error with the same text.
  struct Bad {
    const char* what;
    std::string key, body;
  } bad[] = {
      {"pad count 0", "0000000000000000 0000000000000000", "0100 4EF997456198DD78"},
      {"pad count 0xFF", "FFFFFFFFFFFFFFFF FFFFFFFFFFFFFFFF", "0100 51866FD5B85ECB8A"},
      {"pad count 0x11", "1111111111111111 1111111111111111", "0100 2466DD878B963C9D"},
      {"empty body", "1111111111111111 1111111111111111", "0100"},
      {"no prefix", "1111111111111111 1111111111111111", "01"},
      {"body of 7 bytes", "1111111111111111 1111111111111111", "0100 2466DD878B963C"},
      {"body of 9 bytes", "1111111111111111 1111111111111111", "0100 2466DD878B963C9D 00"},
  };
  for (const Bad& b : bad) {
    try {
      BlowfishDecryptString(FromHex(b.body), FromHex(b.key));
      // Unlike FAIL, this records the failure without leaving the test, so the remaining bodies
      // are still tried.
      ADD_FAILURE() << b.what;
    } catch (const zb::EReadError& e) {
      EXPECT_STREQ(e.what(), "Stream read error") << b.what;
    }
    // The same over a stream's own bytes.
    zb::Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
    stream->SetAsString(FromHex(b.body));
    EXPECT_THROW(BlowfishDecryptInPlace(*stream, FromHex(b.key)), zb::EReadError) << b.what;
  }
}

TEST(BlowfishStream, InPlaceFormsGiveTheSameBytes) {
  const std::string key = "session key 16 b";
  // The sizes sit on and beside the 8-byte block and the 4096-byte chunk: 7 fits its pad byte into
  // the block, 8 needs a further block, and 4095 to 4097 do the same at the end of a chunk.
  for (size_t n : {0, 1, 7, 8, 9, 31, 47, 4095, 4096, 4097, 70001}) {
    std::string plain = SampleBytes(n, unsigned(n));
    zb::Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
    stream->SetAsString(plain);
    ASSERT_TRUE(BlowfishEncryptInPlace(*stream, key)) << n;
    // The in-place forms leave the stream at its start, so a caller can read the result without
    // seeking first.
    EXPECT_EQ(stream->Position(), 0) << n;
    EXPECT_EQ(stream->GetAsString(), BlowfishEncryptString(plain, key)) << n;
    ASSERT_TRUE(BlowfishDecryptInPlace(*stream, key)) << n;
    EXPECT_EQ(stream->Position(), 0) << n;
    EXPECT_EQ(stream->GetAsString(), plain) << n;
  }
  // Content in a file is left to the copying forms.
  zb::Ref<zb::IQxDualStream> file = zb::TQxDualStreamHolder::Create(-1, false);
  file->SetAsString("in a file");
  // A false result is a refusal, not an error: nothing is raised and the content stays untouched,
  // so the caller can still turn to a copying form.
  EXPECT_FALSE(BlowfishEncryptInPlace(*file, key));
  EXPECT_FALSE(BlowfishDecryptInPlace(*file, key));
  EXPECT_EQ(file->GetAsString(), "in a file");
}

TEST(BlowfishStream, SizesAroundTheChunkBoundary) {
  // The encrypted size is 2 + 8 * (n / 8 + 1) with whole-number division. For 7 that is 2 + 8 =
  // 10, for 8 it is 2 + 16 = 18, and for 4096 it is 2 + 8 * 513 = 4106. 4097 gives the same 4106,
  // as it only uses up padding room in that last block.
  struct Case {
    size_t plain, encrypted;
  } cases[] = {{0, 10},      {1, 10},      {7, 10},      {8, 18},
               {4095, 4098}, {4096, 4106}, {4097, 4106}, {3 * 4096 + 13, 2 + 3 * 4096 + 16}};
  for (const Case& c : cases) {
    std::string plain = SampleBytes(c.plain, unsigned(c.plain));
    std::string enc = BlowfishEncryptString(plain, "session key 16 b");
    EXPECT_EQ(enc.size(), c.encrypted) << c.plain;
    EXPECT_EQ(BlowfishDecryptString(enc, "session key 16 b"), plain) << c.plain;
  }
}

TEST(BlowfishStream, LastPlainByteIsThePadCount) {
  // Decrypting the body as raw blocks under a key whose schedule we know shows the layout.
  std::string key = FromHex("0000000000000000 0000000000000000");
  std::string enc = BlowfishEncryptString("", key);
  ASSERT_EQ(enc.size(), 10u);
  // An empty input encrypts the block 08 08 08 08 08 08 08 08; decrypting it gives nothing,
  // and the same block with the pad count 8 written by hand decrypts identically.
  EXPECT_EQ(BlowfishDecryptString(enc, key), "");
  // Eight data bytes of 08 make the same first block as pure padding does, and ECB enciphers equal
  // blocks alike. This message has a second block, its own padding, so only bytes 2 to 9 are
  // compared.
  std::string eight = BlowfishEncryptString(std::string(8, '\x08'), key);
  EXPECT_EQ(eight.substr(2, 8), enc.substr(2, 8));
}

TEST(BlowfishStream, ShortKeyEncryptsAsItsNormalisedForm) {
  std::string plain = SampleBytes(100);
  EXPECT_EQ(BlowfishEncryptString(plain, "abcdefgh"),
            BlowfishEncryptString(plain, "abcdefgh`cbedgfi"));
  // The characters h and i are 0x68 and 0x69, so the two keys differ in a single bit of their last
  // byte, and that must be enough to change the result.
  EXPECT_NE(BlowfishEncryptString(plain, "abcdefgh"), BlowfishEncryptString(plain, "abcdefgi"));
}

TEST(BlowfishStream, OpensslEncReadsAndWritesTheBody) {
  // A missing tool fails the test instead of skipping it, so a passing run means that the
  // comparison with openssl took place.
  if (!peer_util::HaveTool("openssl"))
    FAIL() << "openssl tool missing (scripts/install-deps.sh installs it)";
  TempFolder dir;
  // Sixteen bytes: normalisation leaves such a key alone, and it is the key length openssl uses
  // for bf-ecb, so both sides schedule the same bytes.
  const std::string keyHex = "00112233445566778899AABBCCDDEEFF";
  const std::string enc =
      "openssl enc -bf-ecb -provider legacy -provider default -nosalt -K " + keyHex;
  // Bodies of 1 to 4 blocks and of many, ending on each place of a group of blocks.
  for (size_t n : {0, 5, 8, 17, 31, 4095, 4096, 4097, 20000}) {
    std::string plain = SampleBytes(n, unsigned(n) + 7);
    WriteFile(dir / "plain", plain);
    ASSERT_EQ(RunCommand(enc + " -in " + (dir / "plain") + " -out " + (dir / "peer")), 0);
    std::string ours = BlowfishEncryptString(plain, FromHex(keyHex));
    const std::string peer = ReadFile(dir / "peer");
    // The tool's output is the blocks alone, padded in the same way, so our two prefix bytes are
    // cut off for the comparison and put back before its body is decrypted here.
    EXPECT_EQ(ours.substr(2), peer) << n;
    // We decrypt the peer's body.
    EXPECT_EQ(BlowfishDecryptString(std::string("\x01\x00", 2) + peer, FromHex(keyHex)), plain)
        << n;
    // And the peer decrypts our body back.
    WriteFile(dir / "ours", ours.substr(2));
    ASSERT_EQ(RunCommand(enc + " -d -in " + (dir / "ours") + " -out " + (dir / "back")), 0);
    EXPECT_EQ(ReadFile(dir / "back"), plain) << n;
  }
}

// --- machine-bound key -------------------------------------------------------------------

TEST(MachineKey, BuiltFromTheIdentifierAsUpperCaseHexThenNormalised) {
  // The identifier becomes the eight characters "12AB00FF", too short for a key, so one copy XORed
  // with 1 follows: 1 becomes 0, A becomes @ and F becomes G.
  EXPECT_EQ(MachineKeyFromIdentifier({0x12, 0xAB, 0x00, 0xFF}), "12AB00FF03@C11GG");
  std::string key = MachineBoundKey();
  // Holds only while no key setting is in force, which is why the next test must clear the one it
  // makes.
  EXPECT_EQ(key, MachineKeyFromIdentifier(MachineIdentifier()));
}

TEST(MachineKey, SettingReplacesTheDefaultAndDecryptDefFallsBack) {
  std::string secret = EncryptForMachine("db password");
  EXPECT_EQ(DecryptForMachine(secret), "db password");
  // From here until the setting is cleared, the machine key is this text in normalised form: "site
  // key" has 8 bytes, so "rhud!jdx", its copy XORed with 1, completes it to 16.
  SetMachineBoundKeySetting("site key");
  EXPECT_EQ(MachineBoundKey(), "site keyrhud!jdx");
  EXPECT_EQ(DecryptForMachine(EncryptForMachine("x")), "x");
  // Both sides use the same key although only one is handed the raw setting: the string form
  // normalises "site key" itself, and an already normalised key passes through unchanged.
  EXPECT_EQ(EncryptForMachine("db password"), BlowfishEncryptString("db password", "site key"));
  // Clearing the setting brings the identifier's key back. The secret made before the setting can
  // then be read again, and later tests find the default in place.
  SetMachineBoundKeySetting("");
  EXPECT_EQ(DecryptForMachine(secret), "db password");

  EXPECT_EQ(DecryptForMachineDef("", "dflt"), "dflt");
  EXPECT_EQ(DecryptForMachineDef("\x01\x00\x01\x02\x03", "dflt"), "dflt");
  EXPECT_EQ(DecryptForMachineDef(secret, "dflt"), "db password");
}

// --- deflate -----------------------------------------------------------------------------

TEST(Deflate, RoundTripsAtEveryLevelAndSize) {
  for (uint8_t level = 0; level <= 3; ++level)
    for (size_t n : {0, 1, 4095, 4096, 4097, 200000}) {
      std::string plain = SampleBytes(n, unsigned(n));
      std::string packed = DeflateBytes(plain, level);
      EXPECT_EQ(InflateBytes(packed), plain) << int(level) << "/" << n;
      // Shrinking is demanded only above level 0 and for larger inputs, since the block framing
      // can make a tiny input longer than it was.
      if (level > 0 && n > 4096) {
        EXPECT_LT(packed.size(), plain.size());
      }
    }
  // Levels end at 3; a higher one is refused, not lowered to the nearest valid level.
  EXPECT_THROW(DeflateBytes("x", 4), zb::Exception);
}

TEST(Deflate, StreamsGiveTheBytesOfTheByteRoutinesWhereverTheyLie) {
  for (uint8_t level = 0; level <= 3; ++level)
    for (size_t n : {0, 65535, 65536, 65537, 200000}) {
      SCOPED_TRACE(::testing::Message() << "level " << int(level) << " size " << n);
      std::string plain = SampleBytes(n, unsigned(n));
      std::string expected = DeflateBytes(plain, level);
      for (bool inFile : {false, true}) {
        zb::Ref<zb::IQxDualStream> source =
            inFile ? zb::Ref<zb::IQxDualStream>(zb::TQxDualStreamHolder::Create(-1, false))
                   : zb::Ref<zb::IQxDualStream>(zb::TMemStream::Create());
        // The four bytes before the position must not be packed. If the routine started from the
        // beginning of the stream, "head" would change the output and the comparison with the
        // expected bytes would fail.
        source->SetAsString("head" + plain);
        source->SetPosition(4);
        zb::Ref<zb::IQxDualStream> packed = zb::TMemStream::Create();
        DeflateStream(*source, *packed, level);
        EXPECT_EQ(source->Position(), source->Size());
        EXPECT_EQ(packed->GetAsString(), expected);
        // Packing leaves the position behind the bytes just written and unpacking moves it to
        // where reading stopped, so the stream is rewound before each of the two readers.
        packed->SetPosition(0);
        zb::Ref<zb::IQxDualStream> unpacked = zb::TMemStream::Create();
        InflateStream(*packed, *unpacked);
        EXPECT_EQ(unpacked->GetAsString(), plain);
        packed->SetPosition(0);
        EXPECT_EQ(InflatePayload(*packed)->GetAsString(), plain);
      }
    }
}

TEST(Deflate, ACodecUsedInsideAnotherOnTheSameThreadGetsItsOwn) {
  std::string outer = SampleBytes(150000, 1), inner = SampleBytes(90000, 2);
  std::string packed, innerPacked;
  // The sink runs while the outer compressor is half way through its input. If the nested call on
  // this thread took over the same codec state, the rest of the outer output would be wrong.
  Deflate(
      SourceOf(outer),
      [&](const void* data, size_t n) {
        packed.append(static_cast<const char*>(data), n);
        // Nested once only, at the first output: from then on innerPacked holds data and the
        // condition is false.
        if (innerPacked.empty()) innerPacked = DeflateBytes(inner, 1);
      },
      1);
  // The reference comes from a run with nothing nested in it, so a disturbance shows even if the
  // damaged bytes could still be unpacked.
  EXPECT_EQ(packed, DeflateBytes(outer, 1));
  EXPECT_EQ(InflateBytes(innerPacked), inner);
  std::string unpacked, innerUnpacked;
  Inflate(SourceOf(packed), [&](const void* data, size_t n) {
    unpacked.append(static_cast<const char*>(data), n);
    if (innerUnpacked.empty()) innerUnpacked = InflateBytes(innerPacked);
  });
  EXPECT_EQ(unpacked, outer);
  EXPECT_EQ(innerUnpacked, inner);
}

TEST(Deflate, InflatesStreamsWhoseOutputRoomFillsJustAsTheInputEnds) {
  // A run of one byte packs into a few matches; with these sizes a 65536-byte output chunk
  // (or a string's room) fills in the middle of the last match, once all input is read.
  std::vector<std::string> plains = {std::string(65537, 'z'), std::string(65600, 'z'),
                                     std::string(131073, 'z')};
  // Alternating y and z makes the repeats lie two bytes back instead of one, with an odd total
  // that ends on y.
  std::string pairs(65541, 'z');
  for (size_t i = 0; i < pairs.size(); i += 2) pairs[i] = 'y';
  plains.push_back(pairs);
  // The sizes run 1, 8, 15 and so on up to 2997. As 7 and 258, the longest deflate match, have no
  // common factor, these 429 sizes leave every possible remainder by 258, so the last match comes
  // in many lengths.
  for (size_t n = 1; n <= 3000; n += 7) plains.push_back(std::string(n, 'z'));
  for (const std::string& plain : plains)
    for (uint8_t level = 1; level <= 3; ++level) {
      SCOPED_TRACE(::testing::Message() << "level " << int(level) << " size " << plain.size());
      std::string packed = DeflateBytes(plain, level);
      std::string unpacked;
      // The three ways of unpacking manage their output room differently (chunks to a sink, a
      // string, a payload stream), so each is tried on the same input.
      EXPECT_NO_THROW(Inflate(SourceOf(packed), SinkInto(unpacked)));
      EXPECT_EQ(unpacked, plain);
      EXPECT_EQ(InflateBytes(packed), plain);
      zb::Ref<zb::IQxDualStream> source = zb::TMemStream::Create();
      source->SetAsString(packed);
      source->SetPosition(0);
      EXPECT_EQ(InflatePayload(*source)->GetAsString(), plain);
    }
}

// The lowest bit of a block's first byte marks the final block and the next two bits give its
// type: 01 is final and stored, 00 is stored with more to come, 03 is final with fixed codes. LEN
// and NLEN are stored low byte first, and NLEN is the bitwise complement of LEN, so 0005 goes with
// FFFA.
TEST(Deflate, InflatesHandMadeRawStreams) {
  // A final stored block: 01 | LEN 0005 | NLEN FFFA | "hello".
  EXPECT_EQ(InflateBytes(FromHex("01 0500 FAFF 68656C6C6F")), "hello");
  // A final fixed-Huffman block holding only the end code: 03 00.
  EXPECT_EQ(InflateBytes(FromHex("0300")), "");
  // Two stored blocks, the first not final: "ab" then "c".
  EXPECT_EQ(InflateBytes(FromHex("00 0200 FDFF 6162 01 0100 FEFF 63")), "abc");
  // Bytes after the final block are ignored.
  EXPECT_EQ(InflateBytes(FromHex("0300 DEAD")), "");
}

TEST(Deflate, BadTruncatedAndExplodingStreamsRaise) {
  // 07 sets the final bit and block type 3, which deflate reserves. The mismatch case has 0000
  // where the complement of 0005 should be, the short one announces 5 bytes and brings 2, and the
  // last one is a valid block after which the input ends although a further block was promised.
  struct Bad {
    const char* what;
    std::string data;
  } bad[] = {
      {"empty", ""},
      {"reserved block type", FromHex("07")},
      {"stored length mismatch", FromHex("01 0500 0000 68656C6C6F")},
      {"stored block cut short", FromHex("01 0500 FAFF 6865")},
      {"no final block", FromHex("00 0200 FDFF 6162")},
  };
  for (const Bad& b : bad) EXPECT_THROW(InflateBytes(b.data), EzbDeflateError) << b.what;

  // A bomb: 16 MiB of zeros packs into a few KiB; the limit stops it early.
  std::string bomb = DeflateBytes(std::string(16 << 20, '\0'), 3);
  ASSERT_LT(bomb.size(), 64u * 1024);
  size_t produced = 0;
  EXPECT_THROW(Inflate(
                   SourceOf(bomb), [&](const void*, size_t n) { produced += n; }, 1 << 20),
               EzbDeflateError);
  // The sink may have received data before the error, but never more than the limit of 1048576
  // bytes.
  EXPECT_LE(produced, size_t(1) << 20);
  // The limit is inclusive: output of exactly 16 MiB under a limit of 16 MiB is accepted.
  EXPECT_EQ(InflateBytes(bomb, 16 << 20).size(), size_t(16) << 20);
}

TEST(Deflate, PayloadsStayInMemoryUpToTheLimitThenMoveToAFileAndAreRefusedPastTheMaximum) {
  std::string plain = SampleBytes(300000);
  std::string packed = DeflateBytes(plain, 1);
  // The limits are the bytes kept in memory, then the maximum size, and both are inclusive for the
  // 300000 bytes unpacked here: a memory limit of 300000 keeps them in memory, 299999 moves them
  // to a file, and a maximum of 299999 refuses them. For a refused case inFile is not looked at.
  struct Case {
    const char* what;
    InflateLimits limits;
    bool inFile;
    bool refused;
  } cases[] = {
      {"defaults", {}, false, false},
      {"exactly the memory bytes", {300000, kMaxInflatedSize}, false, false},
      {"one byte over the memory bytes", {299999, kMaxInflatedSize}, true, false},
      {"nothing in memory", {0, kMaxInflatedSize}, true, false},
      {"exactly the maximum", {0, 300000}, true, false},
      {"one byte over the maximum", {kInflateMemoryBytes, 299999}, false, true},
  };
  for (const Case& c : cases) {
    zb::Ref<zb::IQxDualStream> source = zb::TMemStream::Create();
    source->SetAsString("xyz" + packed);
    source->SetPosition(3);  // from the position on
    if (c.refused) {
      EXPECT_THROW(InflatePayload(*source, c.limits), EzbDeflateError) << c.what;
      continue;
    }
    zb::Ref<zb::IQxDualStream> out = InflatePayload(*source, c.limits);
    EXPECT_EQ(out->Position(), 0) << c.what;
    // A payload held in a file has a file name and one in memory has none; this is how the test
    // tells them apart.
    EXPECT_EQ(!out->FileName().empty(), c.inFile) << c.what;
    EXPECT_EQ(out->GetAsString(), plain) << c.what;
  }

  // The process-wide setting is what InflatePayload uses by default.
  InflateLimits saved = GetInflateLimits();
  EXPECT_EQ(saved.memoryBytes, kInflateMemoryBytes);
  EXPECT_EQ(saved.maxBytes, kMaxInflatedSize);
  // The 300000 bytes exceed this maximum of 100000, so the call without limits can only fail if it
  // reads the setting.
  SetInflateLimits({1000, 100000});
  zb::Ref<zb::IQxDualStream> source = zb::TMemStream::Create();
  source->SetAsString(packed);
  source->SetPosition(0);
  EXPECT_THROW(InflatePayload(*source), EzbDeflateError);
  // Without this, later payloads in the same process would be refused above 100000 bytes. The
  // check before it does not end the test when it fails, so the restore is still reached.
  SetInflateLimits(saved);
}

TEST(Deflate, PythonZlibReadsOursAndWeReadPythons) {
  if (!peer_util::HaveTool("python3"))
    FAIL() << "python3 missing (scripts/install-deps.sh installs it)";
  TempFolder dir;
  for (uint8_t level = 0; level <= 3; ++level) {
    std::string plain = SampleBytes(70000, level);
    WriteFile(dir / "plain", plain);
    WriteFile(dir / "packed", DeflateBytes(plain, level));
    // The window bits of -15 mean raw deflate without zlib header or checksum. The eof test proves
    // that our final block was found, and a failed assert gives a nonzero exit status. Levels 0 to
    // 3 become Python's 0, 3, 6 and 9. The script is passed inside double quotes, so it may
    // contain only single ones.
    std::string script =
        "import zlib,sys; d=zlib.decompressobj(-15); "
        "out=d.decompress(open(sys.argv[1],'rb').read()); "
        "assert d.eof and out==open(sys.argv[2],'rb').read(); "
        "c=zlib.compressobj(" +
        std::to_string(level * 3) +
        ", zlib.DEFLATED, -15); "
        "open(sys.argv[3],'wb').write(c.compress(out)+c.flush())";
    ASSERT_EQ(RunCommand("python3 -c \"" + script + "\" " + (dir / "packed") + " " +
                         (dir / "plain") + " " + (dir / "theirs")),
              0)
        << int(level);
    EXPECT_EQ(InflateBytes(ReadFile(dir / "theirs")), plain) << int(level);
  }
}

// --- MD5 ---------------------------------------------------------------------------------

TEST(MD5, Rfc1321TestSuite) {
  // Digests are expected in upper case. The last two texts, of 62 and 80 characters, need a second
  // 64-byte block once MD5 has added its padding and length.
  struct Case {
    std::string text, digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) EXPECT_EQ(MD5Hex(SourceOf(c.text)), c.digest) << c.text;
}

TEST(MD5, StopCheckRunsBetweenChunksAndCancels) {
  // Three full pieces of 65536 bytes and one of a single byte: the check runs once for each, hence
  // 4.
  std::string data(3 * 65536 + 1, 'x');
  int checks = 0;
  MD5Hex(SourceOf(data), [&] { ++checks; });
  EXPECT_EQ(checks, 4);
  checks = 0;
  EXPECT_THROW(MD5Hex(SourceOf(data),
                      [&] {
                        // An exception thrown by the check comes out of MD5Hex with its own type,
                        // which is how a caller cancels a long run. Here it stops at the second
                        // piece.
                        if (++checks == 2) throw zb::EAbort("Operation aborted");
                      }),
               zb::EAbort);
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// Sets only the content. Tests that depend on the position set it themselves afterwards.
zb::Ref<zb::IQxDualStream> PayloadStreamOf(const std::string& bytes) {
  zb::Ref<zb::IQxDualStream> s = zb::TMemStream::Create();
  s->SetAsString(bytes);
  return s;
}

TEST(PayloadStreams, StreamRoutinesMatchTheByteRoutines) {
  std::string plain = SampleBytes(9000);
  zb::Ref<zb::IQxDualStream> source = PayloadStreamOf(plain);
  // The destination held more bytes before: they do not survive.
  zb::Ref<zb::IQxDualStream> encrypted = PayloadStreamOf(std::string(20000, 'z'));
  source->SetPosition(1234);  // the Blowfish routines work on whole streams
  // The 9000 plain bytes become 2 + 9008 = 9010, so the destination has to shrink from 20000. The
  // decryption below has to grow its own from 3 to 9000.
  BlowfishEncryptStream(*source, *encrypted, "key");
  EXPECT_EQ(encrypted->GetAsString(), BlowfishEncryptString(plain, "key"));
  zb::Ref<zb::IQxDualStream> decrypted = PayloadStreamOf("old");
  BlowfishDecryptStream(*encrypted, *decrypted, "key");
  EXPECT_EQ(decrypted->GetAsString(), plain);

  // Deflate works from the current position on and appends at the destination's.
  zb::Ref<zb::IQxDualStream> packed = zb::TMemStream::Create();
  source->SetPosition(1000);
  DeflateStream(*source, *packed, 2);
  packed->SetPosition(0);
  zb::Ref<zb::IQxDualStream> unpacked = zb::TMemStream::Create();
  InflateStream(*packed, *unpacked);
  EXPECT_EQ(unpacked->GetAsString(), plain.substr(1000));

  // The digest covers the whole stream wherever its position is, as the Blowfish routines do and
  // unlike deflate, which packed only the 8000 bytes after position 1000.
  source->SetPosition(500);
  EXPECT_EQ(StreamMD5Hex(*source), MD5Hex(SourceOf(plain)));
}

}  // namespace
}  // namespace qx
