// The connection file as the client reads it: the port of its first line, and the files
// it refuses to read or must read again later.

#include "reportwriter/connection_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "classlib/test_files.h"

namespace qx {
namespace {

TEST(ConnectionFilePort, FirstLineInDecimalFrom1To65535) {
  struct Case {
    std::string content;
    int32_t port;  // 0: refused
  } cases[] = {
      {"1234\r\n", 1234},          // the writer's form
      {"1234", 1234},              // no carriage return: the whole content
      {"1234\r\nrest\r\n", 1234},  // bytes after the first line do not count
      {"1234\r", 1234},
      {"1\r\n", 1},
      {"65535\r\n", 65535},
      {"65536\r\n", 0},        // too large for a port
      {"99999999999\r\n", 0},  // would overflow a 32-bit number
      {"0\r\n", 0},
      {"12a4\r\n", 0},  // not digits
      {" 1234\r\n", 0},
      {"1234 \r\n", 0},
      {"-1234\r\n", 0},
      {"1234\n", 0},        // a line feed alone does not end the line
      {"\r\n1234\r\n", 0},  // an empty first line
      {std::string("12\0"
                   "34\r\n",
                   7),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    std::string reason;
    EXPECT_EQ(ParseConnectionPort(c.content, reason), c.port);
    EXPECT_EQ(reason.empty(), c.port != 0);
  }
}

class ConnectionFileRead : public ::testing::Test {
 protected:
  std::string Write(const std::string& content, mode_t mode = 0600) {
    const std::string file = folder.Path("conn.tmp");
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
    ::fchmod(fd, mode);
    ::close(fd);
    return file;
  }
  static bool Exists(const std::string& file) {
    struct stat st;
    return ::lstat(file.c_str(), &st) == 0;
  }
  zb::testfiles::TempFolder folder{"qx-rwconn"};
};

TEST_F(ConnectionFileRead, ReadsAndRemovesTheFile) {
  std::string file = Write("4321\r\n");
  TrwConnectionFileRead r = ReadConnectionFile(file);
  EXPECT_EQ(r.status, TrwConnectionFileRead::Status::kRead);
  EXPECT_EQ(r.text, "4321\r\n");
  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(ReadConnectionFile(file).status, TrwConnectionFileRead::Status::kMissing);
}

TEST_F(ConnectionFileRead, AFileItsWriterStillHoldsOrHasNotWrittenIsReadAgainLater) {
  std::string file = Write("");
  EXPECT_EQ(ReadConnectionFile(file).status, TrwConnectionFileRead::Status::kBusy);
  EXPECT_TRUE(Exists(file));  // left for its writer

  file = Write("4321\r\n");
  int writer = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  TrwConnectionFileRead r = ReadConnectionFile(file);
  EXPECT_EQ(r.status, TrwConnectionFileRead::Status::kBusy);
  EXPECT_NE(r.reason.find("locked"), std::string::npos) << r.reason;
  EXPECT_TRUE(Exists(file));
  ::flock(writer, LOCK_UN);
  EXPECT_EQ(ReadConnectionFile(file).status, TrwConnectionFileRead::Status::kRead);
  ::close(writer);
}

TEST_F(ConnectionFileRead, RefusesLinksOthersFilesAndFilesOthersMayWrite) {
  // A link is never followed, even to a good file.
  std::string target = folder.Path("real.tmp");
  std::ofstream(target) << "4321\r\n";
  std::string link = folder.Path("link.tmp");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  TrwConnectionFileRead r = ReadConnectionFile(link);
  EXPECT_EQ(r.status, TrwConnectionFileRead::Status::kRejected);
  EXPECT_NE(r.reason.find("symbolic link"), std::string::npos) << r.reason;
  EXPECT_TRUE(Exists(target));

  std::string file = Write("4321\r\n", 0666);
  r = ReadConnectionFile(file);
  EXPECT_EQ(r.status, TrwConnectionFileRead::Status::kRejected);
  EXPECT_NE(r.reason.find("written by other users"), std::string::npos) << r.reason;

  file = Write(std::string(5000, '1'));
  EXPECT_EQ(ReadConnectionFile(file).status, TrwConnectionFileRead::Status::kRejected);

  r = ReadConnectionFile(folder.Dir());
  EXPECT_EQ(r.status, TrwConnectionFileRead::Status::kRejected);

  if (::geteuid() == 0) {  // only the superuser can give a file away
    file = Write("4321\r\n");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    r = ReadConnectionFile(file);
    EXPECT_EQ(r.status, TrwConnectionFileRead::Status::kRejected);
    EXPECT_NE(r.reason.find("not owned by the current user"), std::string::npos) << r.reason;
  }
}

}  // namespace
}  // namespace qx
