// The request recording's file rights: a recording that already exists with wider rights is
// made private to its owner before a request (passwords included) is appended to it.
#include "client/request_recorder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "classlib/test_files.h"
#include "transport/session.h"

namespace qx {
namespace {

using zb::testfiles::ReadFile;
using zb::testfiles::TempFolder;
using zb::testfiles::WriteFile;

// A record already in the file: its length, then its bytes.
const std::string kEarlierRecord = std::string("\x05\x00\x00\x00", 4) + "older";

Ref<IqxDatagram> SecretRequest() {
  Ref<TqxDatagram> request = TqxDatagram::Create("Test.Rec");
  request->GetHeader()->SetUser("alice@dom");
  request->GetHeader()->SetPassword("pw1");
  return request;
}

// An existing file with the given rights, holding the earlier record.
std::string ExistingRecording(const TempFolder& folder, mode_t mode) {
  std::string file = folder.Path("QxClientRequests.dat");
  WriteFile(file, kEarlierRecord);
  EXPECT_EQ(::chmod(file.c_str(), mode), 0);
  return file;
}

mode_t ModeOf(const std::string& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(RequestRecorderRights, AnExistingRecordingIsMadePrivateAndKeepsItsRecords) {
  for (mode_t mode : {0644, 0666, 0604, 0700, 0600}) {
    SCOPED_TRACE(testing::Message() << std::oct << mode);
    TempFolder folder("qx-recorder-rights");
    std::string file = ExistingRecording(folder, mode);
    AppendRecordedRequest(file, SecretRequest());
    EXPECT_EQ(ModeOf(file), 0600u);
    std::string bytes = ReadFile(file);
    ASSERT_GT(bytes.size(), kEarlierRecord.size() + 4);
    EXPECT_EQ(bytes.substr(0, kEarlierRecord.size()), kEarlierRecord);
    // The new record: its length, then the request.
    std::string record = bytes.substr(kEarlierRecord.size());
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= uint32_t(uint8_t(record[size_t(i)])) << (8 * i);
    EXPECT_EQ(length, record.size() - 4);
    Ref<zb::TMemStream> stream = zb::TMemStream::Create();
    stream->SetAsString(record.substr(4));
    EXPECT_EQ(TqxDatagram::CreateFromStream(*stream)->GetHeader()->GetPassword(), "pw1");
  }
}

// The rights change before the first byte goes out: an append that cannot write (the file
// may not grow) still leaves the file private, and unchanged.
TEST(RequestRecorderRights, TheRightsChangeBeforeAnythingIsAppended) {
  TempFolder folder("qx-recorder-rights");
  std::string file = ExistingRecording(folder, 0644);
  // In a child process: the limit on file sizes and the ignored signal stay there.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{rlim_t(kEarlierRecord.size()), rlim_t(kEarlierRecord.size())};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    try {
      AppendRecordedRequest(file, SecretRequest());
    } catch (const zb::EWriteError&) {
      ::_exit(0);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: appended, 2: another error, 3: no limit";
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(ReadFile(file), kEarlierRecord);
}

}  // namespace
}  // namespace qx
