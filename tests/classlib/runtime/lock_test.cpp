/*
 * Plays the inter-process lock against other processes that take the same name, and checks how
 * names turn into lock files and what misuse does. Child runs such a process with pipes on both
 * ends, and the lines it prints serve as signals, so no test needs to sleep. A test reads the
 * peer's line, or waits for its end, before it relies on the peer's state.
 */
#include "classlib/runtime/lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "classlib/base/exception.h"
#include "platform/named_mutex.h"
#include "support/run_program.h"
#include "support/test_build.h"

namespace zb {
namespace {

// A child process with pipes on its standard input and output.
class Child {
 public:
  // argv must hold at least the program; the elements after it become the arguments. A failed
  // start is reported with EXPECT because ASSERT returns from the function, which a constructor
  // does not allow.
  explicit Child(std::vector<std::string> argv) {
    qx::test::ChildSpec spec;
    spec.program = argv[0];
    spec.args.assign(argv.begin() + 1, argv.end());
    spec.searchPath = true;
    spec.input = qx::test::ChildStream::kPipe;
    spec.output = qx::test::ChildStream::kPipe;
    EXPECT_EQ(child_.Start(spec), 0) << argv[0];
  }
  // The input is closed before the wait: a holding peer reads until its input ends, so waiting
  // first would block for ever.
  ~Child() {
    CloseInput();
    Wait();
  }

  void Write(const std::string& text) { ASSERT_TRUE(child_.Write(text)); }
  // One line of the child's output, without its end ("" at end of output).
  std::string ReadLine() { return child_.ReadLine(); }
  void CloseInput() { child_.CloseInput(); }
  // SIGKILL cannot be caught, so the peer dies without reaching its Unlock.
  void Kill() { ::kill(child_.Pid(), SIGKILL); }
  int Wait() { return child_.Wait(); }

 private:
  qx::test::TestChild child_;
};

const std::string kPeer = qx::test::TestBinDir() + "/lock_holder_peer";

// The process id keeps overlapping test runs apart, while the same word gives the same name again
// within one run.
std::string UniqueName(const char* what) {
  return std::string("C:\\Quintara\\tests\\") + what + "." + std::to_string(::getpid());
}

TEST(InterProcessLockName, NormalisesSlashesAndKeepsTheEnd) {
  struct Case {
    std::string given, expected;
  } cases[] = {
      {"C:\\Logs\\app.log", "C:/Logs/app.log"},
      {"plain", "plain"},
      {"", ""},
      {std::string(300, 'a') + "\\tail", std::string(254, 'a') + "/tail"},
      {std::string(259, 'x'), std::string(259, 'x')},
  };
  // At most 259 characters are kept, counted from the end: 300 letters plus "\tail" make 305, of
  // which the last 254 letters and the 5 characters of "/tail" remain.
  for (const Case& c : cases) {
    auto lock = TzbInterProcessLock::Create(c.given);
    EXPECT_EQ(lock->Name(), c.expected);
    EXPECT_EQ(lock->Name().size(), std::min<size_t>(c.given.size(), 259));
  }
}

TEST(InterProcessLockName, LockFileStaysInsideTheLockFolder) {
  const std::string folder = platform::NamedMutexFolder();
  for (std::string name :
       {"../../etc/passwd", "/tmp/x", "a/../../b", "..", "", "C:/Logs/app.log"}) {
    std::string path = platform::NamedMutexPath(name);
    ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << path;
    // The remainder may hold no slash, so the folder string has to end with its own separator.
    std::string file = path.substr(folder.size());
    EXPECT_EQ(file.find('/'), std::string::npos) << file;
    EXPECT_NE(file.substr(0, 2), "..") << file;
  }
  // Distinct names whose sanitised tails agree still get distinct files.
  EXPECT_NE(platform::NamedMutexFileName("a/b"), platform::NamedMutexFileName("a\\b"));
  // Equal names must meet in one file, or processes would not exclude each other.
  EXPECT_EQ(platform::NamedMutexFileName("x"), platform::NamedMutexFileName("x"));
}

TEST(InterProcessLock, LockFolderIsPrivate) {
  auto lock = TzbInterProcessLock::Create(UniqueName("private"));
  lock->Lock();
  struct stat st;
  ASSERT_EQ(::lstat(platform::NamedMutexFolder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  lock->Unlock();
}

TEST(InterProcessLock, ExcludesAnotherProcessUntilReleased) {
  std::string name = UniqueName("peer");
  auto lock = TzbInterProcessLock::Create(name);
  ASSERT_TRUE(lock->TryLock());
  {
    Child peer({kPeer, "try", name});
    EXPECT_EQ(peer.ReadLine(), "false");
  }
  lock->Unlock();
  Child peer({kPeer, "try", name});
  EXPECT_EQ(peer.ReadLine(), "true");
}

TEST(InterProcessLock, TryLockFailsWhileAPeerHoldsItAndSucceedsAfterRelease) {
  std::string name = UniqueName("holder");
  auto lock = TzbInterProcessLock::Create(name);
  Child peer({kPeer, "hold", name});
  ASSERT_EQ(peer.ReadLine(), "locked");
  EXPECT_FALSE(lock->TryLock());
  EXPECT_FALSE(lock->TryLock());  // a failed try keeps nothing open or held
  // End of input ends the peer's read loop; it prints "unlocked" only after its Unlock, so the
  // later TryLock cannot come too early.
  peer.CloseInput();
  EXPECT_EQ(peer.ReadLine(), "unlocked");
  peer.Wait();
  EXPECT_TRUE(lock->TryLock());
  lock->Unlock();
}

TEST(InterProcessLock, IsTakenOnceTheHoldingProcessIsKilled) {
  std::string name = UniqueName("killed");
  auto lock = TzbInterProcessLock::Create(name);
  Child peer({kPeer, "hold", name});
  ASSERT_EQ(peer.ReadLine(), "locked");
  EXPECT_FALSE(lock->TryLock());
  peer.Kill();
  // Reaping the peer first makes sure its descriptors are closed before the lock is requested.
  peer.Wait();
  lock->Lock();  // an abandoned mutex counts as free
  Child other({kPeer, "try", name});
  EXPECT_EQ(other.ReadLine(), "false");
  lock->Unlock();
}

// util-linux flock(1) is an independent holder of the same lock file: it runs `cat` only
// once it holds the lock, so an echoed line proves the lock is held.
TEST(InterProcessLock, AgreesWithUtilLinuxFlock) {
  std::string name = UniqueName("flock");
  auto lock = TzbInterProcessLock::Create(name);
  // The path is built from the lock's normalised name; the raw one, with its backslashes, would
  // lead to a different file.
  const std::string path = platform::NamedMutexPath(lock->Name());
  lock->Lock();  // creates the lock file
  lock->Unlock();
  Child holder({"flock", "--exclusive", path, "cat"});
  holder.Write("held\n");
  ASSERT_EQ(holder.ReadLine(), "held");
  EXPECT_FALSE(lock->TryLock());
  holder.CloseInput();
  EXPECT_EQ(holder.ReadLine(), "");
  EXPECT_EQ(WEXITSTATUS(holder.Wait()), 0);
  EXPECT_TRUE(lock->TryLock());
  // And the other way round: flock(1) cannot take what we hold.
  Child prober({"flock", "--nonblock", "--conflict-exit-code", "7", path, "true"});
  // 7 is the conflict code passed above; had flock got the lock, `true` would have ended with 0.
  EXPECT_EQ(WEXITSTATUS(prober.Wait()), 7);
  lock->Unlock();
}

TEST(InterProcessLock, UnlockWithoutLockRaisesAndRelockingIsRefused) {
  auto lock = TzbInterProcessLock::Create(UniqueName("misuse"));
  EXPECT_THROW(lock->Unlock(), EOSError);
  lock->Lock();
  EXPECT_THROW(lock->TryLock(), Exception);  // not reentrant; the held lock survives
  Child peer({kPeer, "try", UniqueName("misuse")});
  EXPECT_EQ(peer.ReadLine(), "false");
  lock->Unlock();
}

TEST(InterProcessLock, DestroyingAHeldLockReleasesIt) {
  std::string name = UniqueName("destroyed");
  {
    // The only reference goes at the end of this block, with the lock still held.
    auto lock = TzbInterProcessLock::Create(name);
    lock->Lock();
  }
  Child peer({kPeer, "try", name});
  EXPECT_EQ(peer.ReadLine(), "true");
}

TEST(InterProcessLock, IsAnIzbLock) {
  Ref<IzbLock> lock = TzbInterProcessLock::Create(UniqueName("iface"));
  ASSERT_TRUE(Supports<IzbLock>(lock));
  TzbLockGuard guard(*lock);
}

}  // namespace
}  // namespace zb
