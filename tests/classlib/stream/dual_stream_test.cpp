/*
 * Checks that the dual stream keeps one byte format and one set of rules whether its content lies
 * in memory or in a temporary file. The plain cases write or load content, move the position back
 * and read it again, comparing exact bytes, error texts and the position left behind. The memory
 * cases feed chosen figures through a replaced sampler, so that a stream picks a file when it is
 * created or moves to one in the middle of a write. The last cases check the memory rule by its
 * limits and the cache that decides how long a sample may be reused.
 */
#include "classlib/stream/dual_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "classlib/util/basic_utils.h"
#include "platform/memory_info.h"

namespace zb {
namespace {

using ByteVector = std::vector<uint8_t>;

// Gives the whole content as bytes even when the position stands at the end. Callers set the
// position again before they read, so they do not depend on where this call leaves it.
ByteVector Content(const Ref<IQxDualStream>& s) {
  AnsiString text = s->GetAsString();
  return ByteVector(text.begin(), text.end());
}

bool FileExists(const AnsiString& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

// Memory figures chosen by the test; every query is counted.
class DualStreamMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sampler captures this fixture by pointer, so TearDown has to replace it before the
    // fixture is destroyed; otherwise a later query would run on a dead object.
    platform::SetMemorySampler([this] {
      ++queries;
      return sample;
    });
  }
  void TearDown() override { platform::SetMemorySampler({}); }
  // The figures are, in order, total memory, available memory, memory load and working set: 16
  // GiB, 12 GiB, 25 and 100 MiB.
  void Ample() { sample = {uint64_t(16) << 30, uint64_t(12) << 30, 25, uint64_t(100) << 20}; }
  // On a 2 GiB machine a load of 80 already refuses a single byte (see FollowsBothBranches), so
  // the load of 90 here refuses every size the cases write.
  void Short() { sample = {uint64_t(2) << 30, uint64_t(200) << 20, 90, uint64_t(100) << 20}; }

  platform::MemorySample sample{uint64_t(16) << 30, uint64_t(12) << 30, 25, uint64_t(100) << 20};
  // Creating a stream may query too, so cases that count set this back to 0 just before the writes
  // they measure.
  std::atomic<int> queries{0};
};

// Fixes the byte layout. Numbers are little-endian; WriteString puts a four-byte length first,
// WriteShortString a one-byte length, and WriteLine no length but CR LF at the end. Currency is an
// integer scaled by 10000, so 1.5 is 15000, or 0x3A98, stored as 98 3A and six zeros. Reading must
// follow the order of writing, since nothing in the data marks the types.
TEST(DualStreamTest, PrimitivesHaveTheirGoldenBytes) {
  Ref<TMemStream> s = TMemStream::Create();
  s->WriteInteger(-2);
  s->WriteInt64(0x0102030405060708);
  s->WriteByte(0xAB);
  s->WriteBoolean(true);
  s->WriteBoolean(false);
  s->WriteDouble(2.0);
  s->WriteCurrency(15000);
  s->WriteString("ab");
  s->WriteString("");
  s->WriteShortString("xyz");
  s->WriteLine("hi");
  ByteVector expected = {0xFE, 0xFF, 0xFF, 0xFF,                                // Integer -2
                         0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,        // Int64
                         0xAB, 0x01, 0x00,                                      // Byte, True, False
                         0,    0,    0,    0,    0,    0,    0,    0x40,        // Double 2.0
                         0x98, 0x3A, 0,    0,    0,    0,    0,    0,           // Currency 1.5
                         2,    0,    0,    0,    'a',  'b',  0,    0,    0, 0,  // "ab", ""
                         3,    'x',  'y',  'z',                                 // ShortString
                         'h',  'i',  13,   10};                                 // line
  EXPECT_EQ(Content(s), expected);
  s->SetPosition(0);
  EXPECT_EQ(s->ReadInteger(), -2);
  EXPECT_EQ(s->ReadInt64(), 0x0102030405060708);
  EXPECT_EQ(s->ReadByte(), 0xAB);
  EXPECT_TRUE(s->ReadBoolean());
  EXPECT_FALSE(s->ReadBoolean());
  EXPECT_EQ(s->ReadDouble(), 2.0);
  EXPECT_EQ(s->ReadCurrency(), 15000);
  EXPECT_EQ(s->ReadString(), "ab");
  EXPECT_EQ(s->ReadString(), "");
  EXPECT_EQ(s->ReadShortString(), "xyz");
  EXPECT_EQ(s->ReadLine(), "hi");
  EXPECT_TRUE(s->EOS());
  // All bytes are consumed by now, so another read has to fail instead of returning a zero.
  EXPECT_THROW(s->ReadInteger(), EReadError);
}

TEST(DualStreamTest, BooleanOnlyOneIsTrue) {
  Ref<TMemStream> s = TMemStream::Create();
  // Loading a string leaves the position at the start, which lets the reads follow directly here
  // and in later cases.
  s->SetAsString("\x02\x01");
  EXPECT_FALSE(s->ReadBoolean());
  EXPECT_TRUE(s->ReadBoolean());
}

// The length has to fit in one byte. 255 characters take 1 + 255 = 256 bytes; 256 characters are
// refused before the length byte is written, which the unchanged size at the end shows.
TEST(DualStreamTest, ShortStringLimit) {
  Ref<TMemStream> s = TMemStream::Create();
  s->WriteShortString(AnsiString(255, 'a'));
  EXPECT_EQ(s->Size(), 256);
  try {
    s->WriteShortString(AnsiString(256, 'a'));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "String is long");
  }
  EXPECT_EQ(s->Size(), 256);
}

// Pairs input that is too short with the read that must refuse it. A length is compared with what
// is left: the first case announces 10 bytes but holds 5. Counts such as 0x7FFFFFFF must give the
// same read error, not an allocation failure. ReadStream also refuses the size -1, whereas
// ReadString takes a negative length as an empty string, as the end of the case shows.
TEST(DualStreamTest, ReadsCheckLengthsAgainstTheData) {
  struct Case {
    ByteVector bytes;
    std::function<void(IQxDualStream&)> read;
  } cases[] = {
      {{10, 0, 0, 0, 1, 2, 3, 4, 5}, [](IQxDualStream& s) { s.ReadString(); }},
      {{5, 'a'}, [](IQxDualStream& s) { s.ReadShortString(); }},
      {{5, 0, 0, 0, 1}, [](IQxDualStream& s) { s.ReadByteArray(); }},
      {{5, 0, 0, 0, 1}, [](IQxDualStream& s) { s.ReadStream(nullptr, false); }},
      {{0xFF, 0xFF, 0xFF, 0xFF}, [](IQxDualStream& s) { s.ReadStream(nullptr, false); }},
      {{0xFF, 0xFF, 0xFF, 0x7F}, [](IQxDualStream& s) { s.ReadVariantArray(); }},
      {{1, 2, 3}, [](IQxDualStream& s) { s.ReadInt64(); }},
      {{1, 2, 3}, [](IQxDualStream& s) { s.ReadInteger(); }},
      {{1, 2, 3, 4, 5, 6, 7}, [](IQxDualStream& s) { s.ReadDouble(); }},
      {{}, [](IQxDualStream& s) { s.ReadBoolean(); }},
      {{2, 0, 0}, [](IQxDualStream& s) { s.ReadString(); }},
      {{2, 0, 0, 0, 'a'}, [](IQxDualStream& s) { s.ReadString(); }},
      {{0xFF, 3, 0, 0, 0, 1, 2, 3}, [](IQxDualStream& s) { s.ReadVariant(); }},
      {{}, [](IQxDualStream& s) { s.ReadLine(); }},
  };
  for (const Case& c : cases) {
    Ref<TMemStream> s = TMemStream::Create();
    s->SetAsString(AnsiString(c.bytes.begin(), c.bytes.end()));
    try {
      c.read(*s);
      ADD_FAILURE() << "no error for " << c.bytes.size() << " bytes";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Stream read error");
    }
  }
  Ref<TMemStream> s = TMemStream::Create();
  s->WriteInteger(-5);
  s->SetPosition(0);
  EXPECT_EQ(s->ReadString(), "");  // a negative length is the empty string
}

// A CR ends the line and the following byte is dropped with it. In "a\rbc" the first line is "a",
// the "b" is dropped as if it were the LF, and the next line is "c".
TEST(DualStreamTest, ReadLineEdges) {
  struct Case {
    const char* text;
    std::vector<AnsiString> lines;
  } cases[] = {
      {"ab\r\ncd", {"ab", "cd"}},
      {"ab\r\n", {"ab"}},
      {"ab\r", {"ab"}},  // a CR at the end leaves the stream at its end
      {"\r\n\r\nx", {"", "", "x"}},
      {"a\rbc", {"a", "c"}},  // the byte after a CR is skipped whatever it is
  };
  for (const Case& c : cases) {
    for (bool file : {false, true}) {
      // With an unknown size (-1) the second argument decides the mode: true keeps the stream in
      // memory, false puts it on a file. Both must split lines alike.
      Ref<TQxDualStreamHolder> s = TQxDualStreamHolder::Create(-1, !file);
      ASSERT_EQ(s->IsFileMode(), file);
      s->SetAsString(c.text);
      for (const AnsiString& line : c.lines) EXPECT_EQ(s->ReadLine(), line) << c.text;
      EXPECT_TRUE(s->EOS()) << c.text;
      // At the end there is no further line, so the call fails; an empty result would look like a
      // blank line.
      EXPECT_THROW(s->ReadLine(), EReadError);
    }
  }
}

// Both kinds of value are stored as a four-byte size and then the bytes, with a Null array or a
// nil stream stored as size 0. The expected bytes are therefore 0 | 2, 7 8 | 3, x y z | 0, each
// size filling four bytes.
TEST(DualStreamTest, ByteArraysAndNestedStreams) {
  Ref<TMemStream> s = TMemStream::Create();
  s->WriteByteArray(Variant::Null());
  s->WriteByteArray(Variant::ByteArray("\x07\x08", 2));
  Ref<TMemStream> inner = TMemStream::Create();
  inner->SetAsString("xyz");
  // WriteStream stores all of the inner stream whatever its position: all three bytes are written
  // although only "z" lies ahead, and the inner stream is left at 0.
  inner->SetPosition(2);
  s->WriteStream(inner);
  EXPECT_EQ(inner->Position(), 0);
  s->WriteStream(nullptr);
  EXPECT_EQ(Content(s),
            (ByteVector{0, 0, 0, 0, 2, 0, 0, 0, 7, 8, 3, 0, 0, 0, 'x', 'y', 'z', 0, 0, 0, 0}));

  // Both refused writes must leave no bytes behind. The reads below start at 0, take the four
  // stored values and then expect the end of the stream.
  try {
    s->WriteByteArray(Variant(5));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Should be Vararray of Bytes");
  }
  // The bounds are pairs of low bound and count, so this is a two-byte array that starts at 1.
  // WriteByteArray refuses it, while SetAsVariant accepts a shifted array.
  EXPECT_THROW(s->WriteByteArray(VarArrayCreate({{1, 2}}, varByte)), EAssertionFailed);

  s->SetPosition(0);
  EXPECT_TRUE(VarIsNull(s->ReadByteArray()));
  EXPECT_EQ(s->ReadByteArray(), Variant::ByteArray("\x07\x08", 2));
  Ref<IQxDualStream> back = s->ReadStream(nullptr, true);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Position(), 0);
  EXPECT_EQ(back->GetAsString(), "xyz");
  // Size 0 does not tell a nil stream from an empty one; the second argument of ReadStream settles
  // it. The same four bytes are read twice: with true they give nil, with false an empty stream.
  int32_t at = s->Position();
  EXPECT_FALSE(s->ReadStream(nullptr, true));
  s->SetPosition(at);
  Ref<IQxDualStream> empty = s->ReadStream(nullptr, false);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Size(), 0);
  EXPECT_TRUE(s->EOS());
}

TEST(DualStreamTest, VariantsAndTheirArrays) {
  Ref<TMemStream> s = TMemStream::Create();
  s->SetAsString(AnsiString(20, 'z'));
  s->SetPosition(3);
  // An Integer takes 9 bytes: the lead byte 0xFF, four of type and four of value. Written at 3 it
  // ends at 12, and the remaining old bytes up to 20 are dropped.
  s->WriteVariant(Variant(5));
  EXPECT_EQ(s->Size(), 12);  // cut after the value
  s->SetPosition(0);
  s->WriteVariantArray({Variant("a"), Variant::Null()});
  s->SetPosition(0);
  std::vector<Variant> back = s->ReadVariantArray();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], Variant("a"));
  EXPECT_TRUE(VarIsNull(back[1]));

  s->Clear();
  s->WriteBoolean(false);
  s->WriteVariant(Variant(7));
  // The position still stands at the end after the writes, so LoadNullableVariant has to go back
  // to the start by itself. It reads a Boolean first: true means Null, false means that a Variant
  // follows.
  EXPECT_EQ(s->LoadNullableVariant(), Variant(7));
  s->SetAsString("\x01");
  EXPECT_TRUE(VarIsNull(s->LoadNullableVariant()));
  s->SetAsString("\x03");
  // A written value opens with 0xFF. The byte 3 is refused by an assertion and not reported as a
  // short read.
  EXPECT_THROW(s->ReadVariant(), EAssertionFailed);
}

// The two ways to get the content as a byte array differ in what they do to the position:
// GetAsVariant keeps it at 1, GetAsByteArray leaves it at 0.
TEST(DualStreamTest, ContentAsVariantAndString) {
  Ref<TMemStream> s = TMemStream::Create();
  s->SetAsString("abcd");
  s->SetPosition(1);
  Variant v = s->GetAsVariant();
  EXPECT_EQ(s->Position(), 1);
  EXPECT_EQ(v, Variant::ByteArray("abcd", 4));
  Variant w;
  s->GetAsByteArray(w);
  EXPECT_EQ(w, v);
  EXPECT_EQ(s->Position(), 0);

  // This array has the indices 3 and 4. Only its elements become content, so the low bound leaves
  // no gap before "pq".
  Variant shifted = VarArrayCreate({{3, 2}}, varByte);
  shifted.PutElement(3, Variant(uint8_t('p')));
  shifted.PutElement(4, Variant(uint8_t('q')));
  s->SetAsVariant(shifted);
  EXPECT_EQ(s->GetAsString(), "pq");
  EXPECT_EQ(s->Position(), 0);
  // An unassigned Variant empties the stream, while a scalar such as 1 is an error.
  s->SetAsVariant(Variant());
  EXPECT_EQ(s->Size(), 0);
  try {
    s->SetAsVariant(Variant(1));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Value is not an array");
  }

  // A stream made from a Variant can be read but not written. It is not in file mode and yet gives
  // no memory pointer, so a null Memory() does not prove that there is a file. The bytes "abcd"
  // read as the little-endian integer 0x64636261.
  Ref<TQxDualStreamHolder> view = TQxDualStreamHolder::CreateFromVariant(v);
  EXPECT_FALSE(view->IsFileMode());
  EXPECT_EQ(view->ReadInteger(), 0x64636261);
  EXPECT_THROW(view->WriteByte(1), EAssertionFailed);
  EXPECT_EQ(view->Memory(), nullptr);
}

TEST(DualStreamTest, CopyCloneAndFiles) {
  Ref<TMemStream> a = TMemStream::Create();
  a->SetAsString("0123456789");
  Ref<TMemStream> b = TMemStream::Create();
  a->SetPosition(4);
  // A count above 0 copies from the source's current position: from 4, three bytes give "456".
  EXPECT_EQ(b->CopyFrom(a, 3), 3);
  EXPECT_EQ(b->GetAsString(), "456");
  // A count of 0 means the whole source from its start, whatever its position, so ten bytes are
  // added after the "456" already there.
  EXPECT_EQ(b->CopyFrom(a, 0), 10);
  EXPECT_EQ(b->GetAsString(), "4560123456789");

  Ref<IQxDualStream> c = a->Clone();
  EXPECT_EQ(c->GetAsString(), "0123456789");

  AnsiString name = AppTempFolder() + "dual_stream_test_" + GetUniqueID() + ".bin";
  a->SaveToFile(name);
  EXPECT_EQ(a->Position(), 0);
  Ref<TMemStream> d = TMemStream::Create();
  d->LoadFromFile(name);
  EXPECT_EQ(d->GetAsString(), "0123456789");
  EXPECT_EQ(d->Position(), 0);
  {
    // The inner block makes the holder go away, and the file with it, before its absence is
    // checked.
    Ref<TQxDualStreamHolder> f = TQxDualStreamHolder::CreateFromFile(name, true, false, false);
    EXPECT_TRUE(f->IsFileMode());
    EXPECT_EQ(f->FileName(), name);
    EXPECT_EQ(f->GetAsString(), "0123456789");
  }
  EXPECT_FALSE(FileExists(name));  // deleted on close

  try {
    // This relies on the block above having removed the file; the open must fail with the system's
    // reason in the message.
    TQxDualStreamHolder::CreateFromFile(name, false, true, false);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + name + "\". No such file or directory");
  }
  // CreateNewFile does not make missing folders, so the error names the full path that was asked
  // for.
  AnsiString missingFolder = AppTempFolder() + "no-such-folder/x.bin";
  try {
    TQxDualStreamHolder::CreateNewFile(missingFolder, false, false);
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot create file \"" + missingFolder + "\". No such file or directory");
  }
}

// An unknown size goes to a file even with ample memory. A known size goes to memory while memory
// allows it, and a stream held to memory stays there even when memory is short.
TEST_F(DualStreamMemoryTest, ConstructorsChooseTheMode) {
  Ref<TQxDualStreamHolder> unknown = TQxDualStreamHolder::Create(-1, false);
  EXPECT_TRUE(unknown->IsFileMode());
  AnsiString name = unknown->FileName();
  EXPECT_EQ(name.substr(0, AppTempFolder().size()), AppTempFolder());
  EXPECT_EQ(name.size(), AppTempFolder().size() + 36);  // 32 hex digits + ".tmp"
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  // The temporary file may be read and written by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Dropping the last reference closes the stream and deletes its temporary file.
  unknown = nullptr;
  EXPECT_FALSE(FileExists(name));

  EXPECT_FALSE(TQxDualStreamHolder::Create(1000, false)->IsFileMode());
  Short();
  EXPECT_TRUE(TQxDualStreamHolder::CreateWithSize(1000)->IsFileMode());
  Ref<TQxDualStreamHolder> memOnly = TQxDualStreamHolder::Create(-1, true);
  EXPECT_FALSE(memOnly->IsFileMode());
  // 10000 integers make 40000 bytes, more than the first capacity step of 32768, so the stream has
  // to grow under short memory and still must not change to a file.
  for (int i = 0; i < 10000; ++i) memOnly->WriteInteger(i);
  EXPECT_FALSE(memOnly->IsFileMode());
  EXPECT_NE(memOnly->Memory(), nullptr);
}

// A nested stream read into a new stream: its size is known, so it stays in memory while
// memory holds it and goes to a temporary file only when memory runs short.
TEST_F(DualStreamMemoryTest, ANestedStreamOfKnownSizeIsReadIntoMemory) {
  Ref<TMemStream> outer = TMemStream::Create();
  Ref<TMemStream> nested = TMemStream::Create();
  nested->SetAsString("xyz");
  // The same stream can be written twice because WriteStream starts from its beginning each time.
  // The two copies are then read under different memory figures.
  outer->WriteStream(nested);
  outer->WriteStream(nested);
  outer->SetPosition(0);
  Ref<IQxDualStream> inMemory = outer->ReadStream(nullptr, false);
  EXPECT_EQ(inMemory->FileName(), "");
  EXPECT_NE(inMemory->Memory(), nullptr);
  EXPECT_EQ(inMemory->GetAsString(), "xyz");
  Short();
  Ref<IQxDualStream> onFile = outer->ReadStream(nullptr, false);
  EXPECT_NE(onFile->FileName(), "");
  EXPECT_EQ(onFile->Memory(), nullptr);
  EXPECT_EQ(onFile->GetAsString(), "xyz");
}

// Moving to a file during a write must keep the earlier bytes, the position and the order of the
// content, and the move is final.
TEST_F(DualStreamMemoryTest, ShortMemoryMovesTheStreamToAFile) {
  Ref<TQxDualStreamHolder> fresh = TQxDualStreamHolder::Create(1000, false);
  Short();
  fresh->WriteByte(1);  // the first write asks
  EXPECT_TRUE(fresh->IsFileMode());
  Ample();

  Ref<TQxDualStreamHolder> s = TQxDualStreamHolder::Create(1000, false);
  s->WriteString("before");
  s->WriteInteger(42);
  ASSERT_FALSE(s->IsFileMode());
  Short();
  AnsiString bulk(32768, 'B');  // passes the admitted capacity step
  // The 14 bytes already held (4 + 6 for the string, 4 for the integer) and 32768 more make 32782,
  // which passes the admitted 32768. The stream asks, is refused, and carries the 14 bytes over
  // before the bulk.
  s->WriteBuffer(bulk.data(), int32_t(bulk.size()));
  ASSERT_TRUE(s->IsFileMode());
  EXPECT_EQ(s->Memory(), nullptr);
  EXPECT_EQ(s->Position(), 14 + 32768);
  // The explicit length 14 is needed because the text holds zero bytes, at which a plain C string
  // would end.
  EXPECT_EQ(s->GetAsString(), AnsiString("\x06\0\0\0before\x2a\0\0\0", 14) + bulk);
  AnsiString name = s->FileName();
  EXPECT_TRUE(FileExists(name));
  Ample();
  s->WriteInteger(1);
  EXPECT_TRUE(s->IsFileMode());  // never back to memory
  s = nullptr;
  EXPECT_FALSE(FileExists(name));
}

// A known size is reserved when the stream is created: at least one step of 32768, and above that
// exactly the size given, so 32769 is not rounded up to 65536.
TEST_F(DualStreamMemoryTest, ExpectedSizeIsReservedAtOnce) {
  auto capacity = [](TQxDualStreamHolder& s) {
    // The cast throws if the content lies on a file, so callers make sure of memory mode first.
    return dynamic_cast<TQxBasicHeapMemoryStream&>(s.RealStream()).Capacity();
  };
  struct Case {
    int32_t expected;
    size_t capacity;
  } cases[] = {{1, 32768},
               {32768, 32768},
               {32769, 32769},
               {1 << 20, 1 << 20},
               {(16 << 20) + 100, (16 << 20) + 100}};
  for (const Case& c : cases) {
    Ref<TQxDualStreamHolder> s = TQxDualStreamHolder::CreateWithSize(c.expected);
    ASSERT_FALSE(s->IsFileMode()) << c.expected;
    EXPECT_EQ(capacity(*s), c.capacity) << c.expected;
    EXPECT_EQ(s->Size(), 0) << c.expected;
    // Written in pieces, the content never moves.
    const uint8_t* at = s->Memory();
    AnsiString piece(1000, 'p');
    // The last piece may be shorter: 32769 bytes are written as 32 pieces of 1000 and one of 769.
    for (int32_t left = c.expected; left > 0; left -= 1000)
      s->WriteBuffer(piece.data(), std::min<int32_t>(left, 1000));
    EXPECT_EQ(s->Memory(), at) << c.expected;
    EXPECT_EQ(s->Size(), c.expected);
    // Sizing the content within the exact reservation keeps it as it is.
    s->SetSize(c.expected);
    EXPECT_EQ(capacity(*s), c.capacity) << c.expected;
    EXPECT_EQ(s->Memory(), at) << c.expected;
  }
  EXPECT_EQ(capacity(*TQxDualStreamHolder::Create(0, false)), 0u);

  // The reservation is not a pass for the whole body: memory running short while the
  // stream fills still moves it to a file.
  Ref<TQxDualStreamHolder> s = TQxDualStreamHolder::CreateWithSize(1 << 20);
  AnsiString piece(40000, 'p');
  s->WriteBuffer(piece.data(), int32_t(piece.size()));
  ASSERT_FALSE(s->IsFileMode());
  Short();
  // All 26 pieces make 1040000 bytes, still below the reserved 1048576. The move to a file
  // therefore comes from asking again while the stream fills, not from running out of reserved
  // space.
  for (int i = 0; i < 25; ++i) s->WriteBuffer(piece.data(), int32_t(piece.size()));
  EXPECT_TRUE(s->IsFileMode());
  EXPECT_EQ(s->Size(), 26 * 40000);
}

// The memory figures are costly to ask for on every small write, so one answer covers a whole
// step. 8192 integers of 4 bytes fill exactly 32768 with one query; the next integer needs a
// second.
TEST_F(DualStreamMemoryTest, MemoryIsAskedOnlyAtCapacitySteps) {
  Ref<TQxDualStreamHolder> s = TQxDualStreamHolder::Create(1000, false);
  queries = 0;
  for (int i = 0; i < 8192; ++i) s->WriteInteger(i);  // 32768 bytes: one capacity step
  EXPECT_EQ(queries, 1);
  s->WriteInteger(0);
  EXPECT_EQ(queries, 2);
}

// A primitive that ends exactly at the admitted size is written in memory without asking;
// one that passes it by a byte asks, and with memory short moves the stream to a file.
TEST_F(DualStreamMemoryTest, PrimitivesAtTheEndOfTheAdmittedMemory) {
  struct Case {
    const char* name;
    size_t size;
    std::function<void(IQxDualStream&)> write;
    ByteVector bytes;
  } cases[] = {
      {"Integer", 4, [](IQxDualStream& s) { s.WriteInteger(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"Int64", 8, [](IQxDualStream& s) { s.WriteInt64(7); }, {7, 0, 0, 0, 0, 0, 0, 0}},
      {"Double", 8, [](IQxDualStream& s) { s.WriteDouble(2.0); }, {0, 0, 0, 0, 0, 0, 0, 0x40}},
      {"Boolean", 1, [](IQxDualStream& s) { s.WriteBoolean(true); }, {1}},
      {"String", 6, [](IQxDualStream& s) { s.WriteString("ab"); }, {2, 0, 0, 0, 'a', 'b'}},
  };
  constexpr size_t kStep = 32768;
  for (const Case& c : cases) {
    for (bool past : {false, true}) {
      Ample();
      Ref<TQxDualStreamHolder> s = TQxDualStreamHolder::Create(1000, false);
      // The filler ends so that the value ends at 32768, or one byte beyond it. For an Integer
      // that is 32764 bytes of filler, or 32765 in the second round.
      AnsiString fill(kStep - c.size + (past ? 1 : 0), 'f');
      s->WriteBuffer(fill.data(), int32_t(fill.size()));  // admits one capacity step
      ASSERT_FALSE(s->IsFileMode()) << c.name;
      Short();
      queries = 0;
      c.write(*s);
      EXPECT_EQ(queries, past ? 1 : 0) << c.name << past;
      EXPECT_EQ(s->IsFileMode(), past) << c.name << past;
      EXPECT_EQ(s->Position(), int32_t(fill.size() + c.size)) << c.name << past;
      // After a move the filler must be unchanged and the value complete behind it, with no part
      // lost or written twice between memory and file.
      AnsiString text = s->GetAsString();
      EXPECT_EQ(text.substr(0, fill.size()), fill) << c.name << past;
      EXPECT_EQ(ByteVector(text.begin() + fill.size(), text.end()), c.bytes) << c.name << past;
    }
  }
}

// An Integer Variant written inside the content cuts what followed it, in memory and in a
// file, and reads back whole or not at all.
TEST(DualStreamTest, IntegerVariantCutsTheStreamAfterIt) {
  Ref<TMemStream> mem = TMemStream::Create();
  Ref<TQxDualStreamHolder> file = TQxDualStreamHolder::Create(-1, false);
  for (const Ref<TQxDualStreamHolder>& s : {Ref<TQxDualStreamHolder>(mem), file}) {
    s->WriteString(AnsiString(20, 'x'));
    // Position 2 lies inside the string's length field. The bytes 20 and 0 stay, the 9 bytes of
    // the Variant follow, and the remaining old content is cut, which leaves 11.
    s->SetPosition(2);
    s->WriteVariant(Variant(int32_t(-3)));
    EXPECT_EQ(s->Size(), 11) << s->IsFileMode();
    EXPECT_EQ(Content(s), ByteVector({20, 0, 0xFF, 3, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF}));
    s->SetPosition(2);
    Variant back = s->ReadVariant();
    EXPECT_EQ(back.VarType(), varInteger);
    EXPECT_EQ(back.AsInteger(), -3);
    EXPECT_TRUE(s->EOS());
  }
}

// With 2 GiB in total, a request has to stay below half of the available memory: of 1000 bytes,
// 499 pass and 500 do not. A load of 80 refuses everything. With 16 GiB the load plays no part, as
// 99 still passes, and a reserve of 0x19999999 bytes must be left over.
TEST(MemoryRuleTest, FollowsBothBranches) {
  using platform::EnoughMemoryFor;
  platform::MemorySample small{uint64_t(2) << 30, 1000, 79, 0};
  EXPECT_TRUE(EnoughMemoryFor(small, 499));
  EXPECT_FALSE(EnoughMemoryFor(small, 500));
  small.memoryLoad = 80;
  EXPECT_FALSE(EnoughMemoryFor(small, 1));
  platform::MemorySample big{uint64_t(16) << 30, uint64_t(8) << 30, 99, 0x40000000};
  // headroom = min(2 GiB - 1 GiB, 8 GiB) = 0x40000000; n fits while 0x40000000 - n >= 0x19999999
  EXPECT_TRUE(EnoughMemoryFor(big, 0x40000000 - 0x19999999));
  EXPECT_FALSE(EnoughMemoryFor(big, 0x40000000 - 0x19999999 + 1));
  // Available memory is now below the 1 GiB left by the working set, so it becomes the smaller
  // figure and sets the limit.
  big.availPhys = 0x20000000;
  EXPECT_TRUE(EnoughMemoryFor(big, 0x20000000 - 0x19999999));
  EXPECT_FALSE(EnoughMemoryFor(big, 0x20000000 - 0x19999999 + 1));
  big.workingSet = uint64_t(3) << 30;  // beyond 2 GiB: no headroom at all
  EXPECT_FALSE(EnoughMemoryFor(big, 0));
}

// The clock is a plain variable and each sample carries its own number as totalPhys, so the value
// shows how many samples were taken. A sample is reused at an age of 49999999 ns and replaced at
// exactly 50000000.
TEST(MemoryRuleTest, CacheReusesASampleFor50Ms) {
  int64_t now = 0;
  int samples = 0;
  platform::CachedMemoryStatus cache([&] { return platform::MemorySample{uint64_t(++samples)}; },
                                     [&] { return now; }, platform::kMemorySampleMaxAgeNs);
  EXPECT_EQ(cache.Get().totalPhys, 1u);
  now = 49'999'999;
  EXPECT_EQ(cache.Get().totalPhys, 1u);
  now = 50'000'000;
  EXPECT_EQ(cache.Get().totalPhys, 2u);
  // The clock has not moved, so only the invalidation can cause the third sample.
  cache.Invalidate();
  EXPECT_EQ(cache.Get().totalPhys, 3u);
  EXPECT_GT(platform::ReadSystemMemorySample().totalPhys, 0u);
}

}  // namespace
}  // namespace zb
