/*
 * Checks the buffered file streams, the heap memory stream and the read-only stream over a byte
 * array. The file cases compare the stream's own position and size with what a second look at the
 * file on disk shows, which tells when buffered bytes are flushed. Other cases cover how files are
 * named, created and deleted, and how the heap stream grows. Each fixture case works on its own
 * file name, and streams sit in inner blocks where closing them must come before the check.
 */
#include "classlib/stream/file_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "classlib/util/basic_utils.h"

namespace zb {
namespace {

// What reached the file, seen through a second descriptor.
int64_t SizeOnDisk(const AnsiString& name) {
  struct stat st;
  // -1 stands for a file that cannot be found, which the cases use to prove deletion; an existing
  // empty file gives 0.
  return ::stat(name.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

AnsiString ReadOnDisk(const AnsiString& name) {
  int fd = ::open(name.c_str(), O_RDONLY);
  AnsiString out;
  char buf[4096];
  // If the open failed, the loop does not start and the result is empty, the same as for an empty
  // file.
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  if (fd >= 0) ::close(fd);
  return out;
}

class FileStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override { name = AppTempFolder() + "fs_" + GetUniqueID() + ".dat"; }
  // The result is ignored because a case may have had its file deleted already.
  void TearDown() override { ::unlink(name.c_str()); }
  AnsiString name;
};

// Written bytes wait in the buffer, yet Position and Size count them at once. Moving the position
// writes them out, so a read after it sees them.
TEST_F(FileStreamsTest, SeekFlushesWrittenBytes) {
  TQxFileStream f(name, TFileMode::Create());
  f.WriteBuffer("0123456789", 10);
  EXPECT_EQ(SizeOnDisk(name), 0);  // still in the buffer
  EXPECT_EQ(f.Position(), 10);     // asking the position flushes nothing
  EXPECT_EQ(f.Size(), 10);
  f.SetPosition(0);
  EXPECT_EQ(SizeOnDisk(name), 10);
  char buf[10];
  f.ReadBuffer(buf, 10);
  EXPECT_EQ(AnsiString(buf, 10), "0123456789");
  EXPECT_THROW(f.ReadBuffer(buf, 1), EReadError);
}

// The read takes 3 bytes but fills the buffer with all 10, so the file's own offset is 10 while
// the stream stands at 3. The write must go to 3, giving "abc" + "XY" + "fghij".
TEST_F(FileStreamsTest, WriteAfterReadLandsAtTheLogicalPosition) {
  {
    TQxFileStream f(name, TFileMode::Create());
    f.WriteBuffer("abcdefghij", 10);
    f.SetPosition(0);
    char buf[3];
    f.ReadBuffer(buf, 3);  // reads ahead the whole file into the buffer
    f.WriteBuffer("XY", 2);
    EXPECT_EQ(f.Position(), 5);
  }
  EXPECT_EQ(ReadOnDisk(name), "abcXYfghij");
}

// A write of more than the 4096-byte buffer goes straight to the file only when nothing is
// buffered; otherwise the earlier bytes must go out first to keep the order.
TEST_F(FileStreamsTest, LargeWritesBypassTheBuffer) {
  TQxFileStream f(name, TFileMode::Create());
  AnsiString big(5000, 'x');
  f.WriteBuffer(big.data(), big.size());
  EXPECT_EQ(SizeOnDisk(name), 5000);  // straight to the file

  f.WriteBuffer(AnsiString(100, 'a').data(), 100);
  EXPECT_EQ(SizeOnDisk(name), 5000);
  // With 100 bytes waiting, 3996 of the 5000 fill the buffer to 4096; the other 1004 stay behind.
  f.WriteBuffer(big.data(), big.size());  // fills to 4096, flushes, keeps 1004 buffered
  EXPECT_EQ(SizeOnDisk(name), 5000 + 4096);
  EXPECT_EQ(f.Size(), 10100);
  f.SetPosition(0);
  EXPECT_EQ(SizeOnDisk(name), 10100);
}

TEST_F(FileStreamsTest, ReadsLargerThanTheBufferAndShortReads) {
  AnsiString data;
  for (int i = 0; i < 10000; ++i) data += char('a' + i % 26);
  {
    TQxFileStream f(name, TFileMode::Create());
    f.WriteBuffer(data.data(), data.size());
  }
  TQxFileStream f(name, TFileMode::Open(TFileMode::Access::ReadOnly));
  AnsiString got(10, '\0');
  f.ReadBuffer(got.data(), 10);
  AnsiString rest(9990 + 5, '\0');
  // Five bytes more than remain are asked for. Read returns the shorter count, whereas ReadBuffer
  // would throw.
  EXPECT_EQ(f.Read(rest.data(), rest.size()), 9990u);
  EXPECT_EQ(got + rest.substr(0, 9990), data);
  f.WriteBuffer("z", 1);                     // buffered
  EXPECT_THROW(f.SetPosition(0), EOSError);  // read-only descriptor: the flush fails
}

// SetSize on a plain file stream moves the position to the new end, here from 2 to 6. The
// auto-deleting stream keeps its position while it still lies inside the file, and pulls it back
// only when the cut passes it.
TEST_F(FileStreamsTest, SetSizeMovesThePositionOnlyForPlainFiles) {
  {
    TQxFileStream f(name, TFileMode::Create());
    f.WriteBuffer("0123456789", 10);
    f.SetPosition(2);
    f.SetSize(6);
    EXPECT_EQ(f.Position(), 6);
    EXPECT_EQ(f.Size(), 6);
  }
  {
    TAutoDeleteFileStream f(name, TFileMode::Open(TFileMode::Access::ReadWrite));
    f.SetPosition(2);
    f.SetSize(4);
    EXPECT_EQ(f.Position(), 2);
    f.SetPosition(4);
    f.SetSize(3);
    EXPECT_EQ(f.Position(), 3);
    EXPECT_EQ(SizeOnDisk(name), 3);
  }
  EXPECT_EQ(SizeOnDisk(name), -1);  // auto-deleted
}

TEST_F(FileStreamsTest, UniqueFileTakesAFreshNameWhenTaken) {
  // Neither of these two folder levels exists yet; the stream has to create both.
  AnsiString folder = AppTempFolder() + "unique_" + GetUniqueID() + "/sub/";
  AnsiString wanted = folder + "fixed.tmp";
  AnsiString second;
  {
    TQxUniqueFileStream first(wanted, true, true);
    EXPECT_EQ(first.FileName(), wanted);
    struct stat st;
    ASSERT_EQ(::stat(wanted.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
      // The first stream still holds the wanted name. With true as the last argument a new name is
      // made in the same folder; with false, further down, the taken name is an error.
      TQxUniqueFileStream other(wanted, true, true);
      second = other.FileName();
      EXPECT_TRUE(std::regex_match(second.substr(folder.size()), std::regex("[0-9A-F]{32}\\.tmp")))
          << second;
      EXPECT_EQ(second.substr(0, folder.size()), folder);
      EXPECT_GE(SizeOnDisk(second), 0);
    }
    EXPECT_EQ(SizeOnDisk(second), -1);
    EXPECT_THROW(TQxUniqueFileStream(wanted, true, false), EOSError);
  }
  // Both files are gone by now, so the folders are empty and can be removed. Cutting four
  // characters drops "sub/" and leaves the parent.
  EXPECT_EQ(SizeOnDisk(wanted), -1);
  ::rmdir(folder.c_str());
  ::rmdir(folder.substr(0, folder.size() - 4).c_str());
}

// The link points to a file that does not exist. A create that followed the link would make the
// target, so the name must count as taken.
TEST_F(FileStreamsTest, UniqueFileRefusesASymbolicLink) {
  AnsiString target = name + ".target";
  ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
  EXPECT_THROW(TQxUniqueFileStream(name, true, false), EOSError);
  EXPECT_EQ(SizeOnDisk(target), -1);  // nothing created through the link
}

// An explicit capacity is rounded up to a multiple of 32768. The position may be set past the end
// without changing the size; the write at 10 then makes it 11, and the bytes 3 to 9 between are
// zero.
TEST(HeapMemoryStreamTest, GrowsInStepsAndKeepsThePosition) {
  TQxHeapMemoryStream m;
  m.SetCapacity(1);
  EXPECT_EQ(m.Capacity(), 32768u);
  m.SetCapacity(32769);
  EXPECT_EQ(m.Capacity(), 65536u);
  m.WriteBuffer("abc", 3);
  m.SetPosition(10);
  m.WriteBuffer("z", 1);  // the gap reads as zeros
  EXPECT_EQ(m.Size(), 11);
  EXPECT_EQ(AnsiString(reinterpret_cast<char*>(m.Memory()), 11),
            AnsiString("abc\0\0\0\0\0\0\0z", 11));
  m.SetSize(2);
  EXPECT_EQ(m.Position(), 2);
  EXPECT_THROW(m.SetPosition(-1), EStreamError);
}

// Limits both costs of growing: few changes of capacity while 4000000 bytes are written, and at
// most about half of the content size left unused.
TEST(HeapMemoryStreamTest, WritingGrowsTheCapacityGeometrically) {
  TQxHeapMemoryStream m;
  const std::string piece(1000, 'p');
  size_t changes = 0, last = 0;
  for (int i = 0; i < 4000; ++i) {
    m.WriteBuffer(piece.data(), piece.size());
    if (m.Capacity() == last) continue;
    ++changes;
    last = m.Capacity();
    EXPECT_EQ(last % 32768, 0u);
  }
  EXPECT_EQ(m.Size(), 4000000);
  // Half again per step from 32768: about 13 steps; steps of 32768 would take 123.
  EXPECT_LE(changes, 16u);
  EXPECT_LT(m.Capacity(), 6000000u);
}

// The stream reads the array's own memory, so writing or resizing would change or outgrow the
// Variant; both are refused by assertions.
TEST(VarArrayStreamTest, ReadOnlyViewOfAByteArray) {
  Variant bytes = Variant::ByteArray("hello", 5);
  TVarArrayStream s(bytes);
  EXPECT_EQ(s.Memory(), bytes.ArrayData());  // no copy
  EXPECT_EQ(s.Size(), 5);
  char buf[5];
  s.ReadBuffer(buf, 5);
  EXPECT_EQ(AnsiString(buf, 5), "hello");
  try {
    s.WriteBuffer("x", 1);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Write is not implemented");
  }
  try {
    s.SetSize(3);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "SetSize is not allowed 3");
  }
  try {
    TVarArrayStream bad(Variant(1));
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Variant has to be an array of bytes, VarType: Integer");
  }
}

}  // namespace
}  // namespace zb
