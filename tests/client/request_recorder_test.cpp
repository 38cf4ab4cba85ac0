// The request recording's file rights: a recording that already exists with wider rights is
// made private to its owner before a request (passwords included) is appended to it, and a
// file that cannot be made private gets nothing.
#include "client/request_recorder.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// Appends the request in a child process whose files may grow to `limit` bytes (the limit
// and the ignored SIGXFSZ stay there, so a write past it fails): the child's exit status, 0
// when the append raised EWriteError, 1 when it appended, 2 for another error, 3 when the
// limit could not be set.
int AppendUnderFileSizeLimit(const std::string& file, rlim_t limit,
                             const Ref<IqxDatagram>& request) {
  pid_t child = ::fork();
  EXPECT_GE(child, 0);
  if (child < 0) return -1;
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit bound{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) ::_exit(3);
    try {
      AppendRecordedRequest(file, request);
    } catch (const zb::EWriteError&) {
      ::_exit(0);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(1);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  EXPECT_EQ(AppendUnderFileSizeLimit(file, rlim_t(kEarlierRecord.size()), SecretRequest()), 0)
      << "1: appended, 2: another error, 3: no limit";
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(ReadFile(file), kEarlierRecord);
}

// A record cut short by a full disc (here a file size limit that lets part of it through) is
// taken back: the file keeps its earlier records whole, and a later record reads after them.
TEST(RequestRecorderRights, ARecordCutShortIsTakenBack) {
  TempFolder folder("qx-recorder-rights");
  std::string file = ExistingRecording(folder, 0600);
  Ref<IqxDatagram> large = SecretRequest();
  large->GetParams()->AddValue("Bulk", zb::Variant(AnsiString(200000, 'x')));
  EXPECT_EQ(AppendUnderFileSizeLimit(file, rlim_t(kEarlierRecord.size()) + 100, large), 0)
      << "1: appended, 2: another error, 3: no limit";
  EXPECT_EQ(ReadFile(file), kEarlierRecord);
  AppendRecordedRequest(file, SecretRequest());
  const std::string after = ReadFile(file);
  ASSERT_GT(after.size(), kEarlierRecord.size() + 4);
  EXPECT_EQ(after.compare(0, kEarlierRecord.size(), kEarlierRecord), 0);
  const std::string next = after.substr(kEarlierRecord.size());
  const uint32_t length = uint8_t(next[0]) | uint32_t(uint8_t(next[1])) << 8 |
                          uint32_t(uint8_t(next[2])) << 16 | uint32_t(uint8_t(next[3])) << 24;
  EXPECT_EQ(length, next.size() - 4);
}

// Makes every fchmod of this process fail with EPERM, as on a file of another owner or a
// file system without rights (a seccomp filter; no privileges needed).
bool RefuseFchmod() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchmod, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{sizeof(program) / sizeof(program[0]), program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// A recording whose rights cannot be changed is refused: nothing of the request reaches it.
// A private one needs no change and is still appended to.
TEST(RequestRecorderRights, AFileThatCannotBeMadePrivateGetsNothing) {
  TempFolder folder("qx-recorder-rights");
  std::string open = ExistingRecording(folder, 0644);
  std::string privateFile = folder.Path("Private.dat");
  WriteFile(privateFile, kEarlierRecord);
  ASSERT_EQ(::chmod(privateFile.c_str(), 0600), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!RefuseFchmod()) ::_exit(3);
    try {
      AppendRecordedRequest(open, SecretRequest());
      ::_exit(1);
    } catch (const zb::EFOpenError& e) {
      if (e.Message() != "Cannot open file \"" + open + "\". " + std::strerror(EPERM)) ::_exit(4);
    } catch (...) {
      ::_exit(2);
    }
    try {
      AppendRecordedRequest(privateFile, SecretRequest());
    } catch (...) {
      ::_exit(5);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: appended, 2: another error, 3: no filter, 4: another text, 5: private file refused";
  EXPECT_EQ(ModeOf(open), 0644u);
  EXPECT_EQ(ReadFile(open), kEarlierRecord);
  EXPECT_GT(ReadFile(privateFile).size(), kEarlierRecord.size() + 4);
}

}  // namespace
}  // namespace qx
