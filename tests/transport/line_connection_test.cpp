// The line reader's bounds, at and off a read-chunk boundary, and the connect time-out of the
// line connection.
#include "transport/line_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace qx {
namespace {

// A read function over fixed bytes: each call gives at most the size asked for.
class ScriptedBytes {
 public:
  explicit ScriptedBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  TzbLineReader::ReadFunction Reader() {
    return [this](char* buffer, int32_t size) {
      const size_t n = std::min(size_t(size), bytes_.size() - at_);
      bytes_.copy(buffer, n, at_);
      at_ += n;
      return int32_t(n);
    };
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

// A reply line of `length` bytes, its line end included.
std::string LineOf(size_t length) { return std::string(length - 1, 'x') + "\n"; }

TEST(LineReader, ALineIsTakenUpToItsBoundAndRefusedOneByteBeyond) {
  constexpr size_t kMax = 16;
  constexpr size_t kChunk = 8;
  struct Case {
    size_t length;  // of the line under test, its LF included
    size_t before;  // bytes of an earlier line in the same reads: 0 starts at a chunk boundary
    bool taken;
  } cases[] = {
      {kMax - 1, 0, true}, {kMax, 0, true}, {kMax + 1, 0, false},
      {kMax - 1, 3, true}, {kMax, 3, true}, {kMax + 1, 3, false},
      {kMax - 1, 5, true}, {kMax, 5, true}, {kMax + 1, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line of " << c.length << " after " << c.before);
    const std::string earlier = c.before ? LineOf(c.before) : std::string();
    const std::string line = LineOf(c.length);
    ScriptedBytes bytes(earlier + line + "250 next\r\n");
    TzbLineReader reader(kMax, 1000, kChunk);
    AnsiString got;
    if (c.before) {
      ASSERT_EQ(reader.ReadLine(bytes.Reader(), got), TzbLineReader::Result::kLine);
      EXPECT_EQ(got, earlier);
    }
    const TzbLineReader::Result result = reader.ReadLine(bytes.Reader(), got);
    if (!c.taken) {
      EXPECT_EQ(result, TzbLineReader::Result::kLineTooLong);
      continue;
    }
    ASSERT_EQ(result, TzbLineReader::Result::kLine);
    EXPECT_EQ(got, line);
    ASSERT_EQ(reader.ReadLine(bytes.Reader(), got), TzbLineReader::Result::kLine);
    EXPECT_EQ(got, "250 next\r\n");
  }
}

TEST(LineReader, AReplyIsTakenUpToItsBoundAndEndsAtTheConnectionsEnd) {
  // Two lines of 12 fill a reply bound of 24; one byte more is over it, whether the reads
  // end inside the second line (chunk 8) or bring it whole (chunk 64).
  for (size_t chunk : {8u, 64u})
    for (size_t second : {11u, 12u, 13u}) {
      SCOPED_TRACE(testing::Message() << "chunk " << chunk << ", second line " << second);
      ScriptedBytes bytes(LineOf(12) + LineOf(second));
      TzbLineReader reader(100, 24, chunk);
      reader.BeginReply();
      AnsiString got;
      ASSERT_EQ(reader.ReadLine(bytes.Reader(), got), TzbLineReader::Result::kLine);
      EXPECT_EQ(reader.ReadLine(bytes.Reader(), got),
                second <= 12 ? TzbLineReader::Result::kLine : TzbLineReader::Result::kReplyTooLong);
    }
  // A new reply counts again from 0; bytes that end without a line end are no line.
  ScriptedBytes bytes(LineOf(20) + LineOf(20) + "221 unfinished");
  TzbLineReader reader(100, 24, 8);
  AnsiString got;
  reader.BeginReply();
  ASSERT_EQ(reader.ReadLine(bytes.Reader(), got), TzbLineReader::Result::kLine);
  reader.BeginReply();
  ASSERT_EQ(reader.ReadLine(bytes.Reader(), got), TzbLineReader::Result::kLine);
  reader.BeginReply();
  EXPECT_EQ(reader.ReadLine(bytes.Reader(), got), TzbLineReader::Result::kClosed);
  // An unfinished line or reply that fills its bound fails at once, without another read.
  ScriptedBytes fullLine(std::string(100, 'x'));
  TzbLineReader lineReader(100, 1000, 50);
  EXPECT_EQ(lineReader.ReadLine(fullLine.Reader(), got), TzbLineReader::Result::kLineTooLong);
  ScriptedBytes fullReply(LineOf(12) + std::string(12, 'x'));
  TzbLineReader replyReader(100, 24, 50);
  ASSERT_EQ(replyReader.ReadLine(fullReply.Reader(), got), TzbLineReader::Result::kLine);
  EXPECT_EQ(replyReader.ReadLine(fullReply.Reader(), got), TzbLineReader::Result::kReplyTooLong);
  EXPECT_EQ(reader.OverlongText("SMTP server", TzbLineReader::Result::kReplyTooLong),
            "The SMTP server sent a reply of more than 24 bytes");
  EXPECT_EQ(reader.OverlongText("FTP server", TzbLineReader::Result::kLineTooLong),
            "The FTP server sent a reply line of more than 100 bytes");
}

// A listener whose backlog is full answers no further connection: the connect stays in
// progress until its bound passes, and reports ETIMEDOUT.
TEST(LineConnection, AConnectThatTimesOutReportsETIMEDOUT) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  TzbLineConnection first;
  ASSERT_EQ(first.Connect(address, 5000), 0);  // fills the backlog
  TzbLineConnection second;
  EXPECT_EQ(second.Connect(address, 200), ETIMEDOUT);
  EXPECT_FALSE(second.IsOpen());
  ::close(listener);
}

}  // namespace
}  // namespace qx
