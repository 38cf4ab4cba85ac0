/*
 * Exercises the file and process helpers against real files and real children. Each test works in
 * its own temporary folder; the process tests start the helper program process_child_peer, which
 * records what it was given or waits to be killed. Where a child is not waited for by the call, a
 * fifo synchronises with it, since reading to the end returns only once the child has closed it.
 * Tests that change the working folder or environment variables put them back, because the whole
 * test process shares them.
 */
#include "classlib/util/file_utils.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "classlib/base/exception.h"
#include "classlib/test_files.h"
#include "platform/process.h"
#include "support/test_build.h"

namespace zb {
namespace {

namespace fs = std::filesystem;

const std::string kChildPeer = qx::test::TestBinDir() + "/process_child_peer";

using testfiles::ReadFile;
using testfiles::WriteFile;

class FileUtilsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return temp_.Path(name); }
  // A folder is listed in no fixed order, so lists are sorted before comparing. The order is by
  // byte, which puts "B.TXT" before "a.txt".
  std::vector<std::string> Sorted(const Ref<IzbStringList>& list) {
    std::vector<std::string> r;
    for (int32_t i = 0; i < list->GetCount(); ++i) r.push_back(list->Get(i));
    std::sort(r.begin(), r.end());
    return r;
  }
  // A fifo the child writes its record to; reading it to the end waits for the child.
  std::string MakeFifo(const std::string& name) {
    std::string p = Path(name);
    EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
    return p;
  }
  // Must stay declared before dir_, whose initialiser calls it; members are initialised in order
  // of declaration.
  testfiles::TempFolder temp_{"qx-fileutils"};
  const std::string dir_ = temp_.Dir();
};

TEST_F(FileUtilsTest, CopyAndMove) {
  WriteFile(Path("src"), "payload");
  // Set explicitly, because the mode of a new file depends on the umask. 0640 also differs from
  // the usual 0644, so a copy with default rights would be noticed.
  chmod(Path("src").c_str(), 0640);
  CopyFileChecked(Path("src"), Path("dst"), true);
  EXPECT_EQ(ReadFile(Path("dst")), "payload");
  struct stat st;
  ASSERT_EQ(stat(Path("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  WriteFile(Path("dst"), "old");
  // With true as the last argument an existing target is an error and keeps its content; with
  // false it is replaced.
  EXPECT_THROW(CopyFileChecked(Path("src"), Path("dst"), true), EOSError);
  EXPECT_EQ(ReadFile(Path("dst")), "old");
  CopyFileChecked(Path("src"), Path("dst"), false);
  EXPECT_EQ(ReadFile(Path("dst")), "payload");
  // Copying a file onto itself must not truncate it.
  EXPECT_THROW(CopyFileChecked(Path("src"), Path("src"), false), EOSError);
  EXPECT_EQ(ReadFile(Path("src")), "payload");
  try {
    CopyFileChecked(Path("missing"), Path("x"), false);
    FAIL();
  } catch (const EOSError& e) {
    // The message has to name the file as well as give the system's reason.
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
  }

  EXPECT_THROW(MoveFileChecked(Path("src"), Path("dst")), EOSError);  // never replaces
  EXPECT_EQ(ReadFile(Path("dst")), "payload");
  MoveFileChecked(Path("src"), Path("moved"));
  EXPECT_FALSE(fs::exists(Path("src")));
  EXPECT_EQ(ReadFile(Path("moved")), "payload");
  EXPECT_THROW(MoveFileChecked(Path("src"), Path("again")), EOSError);
}

TEST_F(FileUtilsTest, FilesByMask) {
  for (const char* name : {"a.txt", "B.TXT", "c.dat", "ab.dat", "noext"})
    WriteFile(Path(name), "x");
  fs::create_directory(Path("folder.txt"));
  fs::create_symlink(Path("a.txt"), Path("link.txt"));
  fs::create_symlink(Path("folder.txt"), Path("dirlink.txt"));
  const std::string p = dir_ + "/";
  // The mask ignores case and matches a link to a file, but neither a folder nor a link to a
  // folder.
  EXPECT_EQ(Sorted(GetFilesByMask(p + "*.txt")),
            (std::vector<std::string>{p + "B.TXT", p + "a.txt", p + "link.txt"}));
  EXPECT_EQ(Sorted(GetFilesByMask(p + "?.dat")), (std::vector<std::string>{p + "c.dat"}));
  // "*.*" also matches "noext", which has no dot. The six are the five files and link.txt.
  EXPECT_EQ(GetFilesByMask(p + "*.*")->GetCount(), 6);
  EXPECT_EQ(GetFilesByMask(p + "*")->GetCount(), 6);
  EXPECT_EQ(GetFilesByMask(p + "nothing*")->GetCount(), 0);
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_EQ(GetFilesByMask(dir_ + "/missing/*")->GetCount(), 0);
}

TEST_F(FileUtilsTest, ClearDirectoryNeverFollowsLinksOrRemovesHome) {
  // Outside the tree: a folder and a file that links inside point at.
  fs::create_directories(Path("outside/deep"));
  WriteFile(Path("outside/deep/keep"), "k");
  WriteFile(Path("outside-file"), "k");
  const std::string t = Path("tree");
  fs::create_directories(t + "/sub/subsub");
  WriteFile(t + "/file", "x");
  WriteFile(t + "/sub/subsub/file", "x");
  fs::create_directory_symlink(Path("outside"), t + "/sub/dirlink");
  fs::create_symlink(Path("outside-file"), t + "/filelink");
  fs::create_symlink(Path("nowhere"), t + "/dangling");
  WriteFile(t + "/.hidden", "h");

  // The dot file stays, so the folder cannot go: false.
  EXPECT_FALSE(ClearDirectory(t, true));
  EXPECT_TRUE(fs::exists(Path("outside/deep/keep")));
  EXPECT_TRUE(fs::exists(Path("outside-file")));
  EXPECT_TRUE(fs::exists(t + "/.hidden"));
  // symlink_status looks at the link itself. A plain exists() follows it and would report the
  // dangling link as absent even if it were still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(t + "/filelink")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t + "/dangling")));
  // The subfolder held a link to the outside folder. It could go only once the link itself had
  // been removed, while the files behind the link stayed.
  EXPECT_FALSE(fs::exists(t + "/sub"));

  fs::remove(t + "/.hidden");
  fs::create_directory(t + "/again");
  // With false the folder is emptied but kept; with true it is removed as well.
  EXPECT_TRUE(ClearDirectory(t, false));
  EXPECT_TRUE(fs::is_empty(t));
  EXPECT_TRUE(ClearDirectory(t, true));
  EXPECT_FALSE(fs::exists(t));
  EXPECT_FALSE(ClearDirectory(t, true));  // no longer exists

  // The home folder is neither removed nor emptied when met inside the tree; named itself,
  // it is emptied but kept.
  const std::string home = Path("users/me");
  fs::create_directories(home);
  WriteFile(home + "/mine", "m");
  const char* oldHome = getenv("HOME");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string saved = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  // The home folder inside is left alone, so "users" cannot become empty and the result is false.
  // In the next call home is the folder named, and keeping it still counts as success.
  EXPECT_FALSE(ClearDirectory(Path("users"), true));
  EXPECT_TRUE(fs::exists(home + "/mine"));
  EXPECT_TRUE(ClearDirectory(home, true));
  EXPECT_TRUE(fs::exists(home));
  EXPECT_FALSE(fs::exists(home + "/mine"));
  if (oldHome)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
}

// Here "C:" is just an ordinary folder with a relative name, which is why the test changes the
// working folder. A name of that form is emptied but kept, and the result is true although removal
// was asked for.
TEST_F(FileUtilsTest, ClearDirectoryKeepsADrive) {
  std::string cwd = fs::current_path();
  fs::current_path(dir_);
  fs::create_directory("C:");
  WriteFile("C:/f", "x");
  EXPECT_TRUE(ClearDirectory("C:", true));
  EXPECT_TRUE(fs::exists("C:"));
  EXPECT_FALSE(fs::exists("C:/f"));
  fs::current_path(cwd);
}

TEST_F(FileUtilsTest, RunProcessDrainsLargeErrorOutput) {
  // More than a pipe holds: the child must not block while we wait.
  try {
    // The child writes 200000 bytes and exits with 3. A failing exit code raises a plain Exception
    // whose message is the complete error output; EOSError is for a program that cannot be
    // started.
    RunProcess(kChildPeer, "stderr 200000 3", kRunWait);
    FAIL() << "no exception";
  } catch (const EOSError&) {
    FAIL() << "wrong class";
  } catch (const Exception& e) {
    ASSERT_EQ(e.Message().size(), 200000u);
    EXPECT_EQ(e.Message().substr(0, 5), "abcde");
  }
  // Error output alone is no failure: with exit code 0 it raises nothing.
  EXPECT_NO_THROW(RunProcess(kChildPeer, "stderr 100 0", kRunWait));
  EXPECT_THROW(RunProcess(Path("no-such-program"), "", kRunWait), EOSError);
  // A program that cannot be started is reported even when the call does not wait for its end.
  EXPECT_THROW(RunProcess(Path("no-such-program"), "", 0), EOSError);
}

TEST_F(FileUtilsTest, RunProcessPassesArgumentsWithoutAShell) {
  const std::string rec = Path("rec");
  // Double quotes group words and a backslash keeps a quote as a character. Everything else is
  // passed as it stands, so "$(touch", ";" and "'|'" arrive as arguments of their own. A shell
  // would have run the touch and created "pwned".
  RunProcess(kChildPeer, "record " + rec + R"( "a b" c\"d $(touch )" + Path("pwned") + R"() ; '|')",
             kRunWait);
  std::string out = ReadFile(rec);
  EXPECT_NE(
      out.find("arg=a b\narg=c\"d\narg=$(touch\narg=" + Path("pwned") + ")\narg=;\narg='|'\n"),
      std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(Path("pwned")));
  EXPECT_NE(out.find("fds=0 1 2 \n"), std::string::npos) << out;  // nothing else inherited

  // Without waiting: the call returns once the child runs; the fifo tells us it ran.
  const std::string fifo = MakeFifo("fifo");
  RunProcess(kChildPeer, "record " + fifo + " x", 0);
  EXPECT_NE(ReadFile(fifo).find("arg=x\n"), std::string::npos);
}

TEST_F(FileUtilsTest, ShellOpenUsesXdgOpenWithoutAShell) {
  // A recording stand-in for xdg-open, first in PATH.
  const std::string bin = Path("bin");
  fs::create_directory(bin);
  // The script records its folder and arguments, always writes "no handler" to its error output,
  // and exits with QX_EXIT, or 0 when that is unset.
  WriteFile(bin + "/xdg-open",
            "#!/bin/sh\n{ echo \"cwd=$PWD\"; for a in \"$@\"; do echo \"arg=$a\"; done; } > "
            "\"$QX_RECORD\"\n"
            "echo 'no handler' >&2\nexit ${QX_EXIT:-0}\n");
  chmod((bin + "/xdg-open").c_str(), 0755);
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  setenv("QX_RECORD", Path("rec").c_str(), 1);

  fs::create_directory(Path("docs"));
  // The blank and the "$(id)" would be split or expanded by a shell; the record must show the name
  // as one unchanged argument.
  const std::string doc = Path("docs/report $(id).txt");
  WriteFile(doc, "x");
  // The parameters are not passed on for a document: the record holds a single argument, the
  // file's name.
  ShellOpen(doc, "ignored", kRunHidden);
  EXPECT_EQ(ReadFile(Path("rec")), "cwd=" + Path("docs") + "\narg=" + doc + "\n");

  // A relative name is made absolute before the child moves to the file's folder.
  const std::string cwd = fs::current_path();
  fs::current_path(dir_);
  WriteFile(Path("docs/plain.txt"), "x");
  ShellOpen("docs/plain.txt", "", 0);
  fs::current_path(cwd);
  EXPECT_EQ(ReadFile(Path("rec")),
            "cwd=" + Path("docs") + "\narg=" + Path("docs/plain.txt") + "\n");

  setenv("QX_EXIT", "2", 1);
  try {
    ShellOpen(doc, "", 0);
    FAIL();
  } catch (const EOSError& e) {
    // On failure the message combines the exit code with the error output.
    EXPECT_NE(std::string(e.what()).find("code 2 (no handler)"), std::string::npos) << e.what();
  }
  unsetenv("QX_EXIT");
  try {
    // Waiting is refused for a document, whereas the executable below is started without waiting.
    ShellOpen(doc, "", kRunWait);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Not implemented");
  }

  // An executable file is started itself, with its parameters, in its folder.
  const std::string fifo = MakeFifo("fifo");
  ShellOpen(kChildPeer, "record " + fifo + " \"p q\"", 0);
  // Only the beginning is compared, since the helper also writes a line with its open descriptors.
  EXPECT_EQ(ReadFile(fifo).substr(0, ("cwd=" + qx::test::TestBinDir() + "\narg=p q\n").size()),
            "cwd=" + qx::test::TestBinDir() + "\narg=p q\n");

  setenv("PATH", oldPath.c_str(), 1);
  unsetenv("QX_RECORD");
}

TEST_F(FileUtilsTest, TerminateProcessesByName) {
  // A renamed copy of the helper, so that only our children carry the name.
  const std::string name = "qxterm" + std::to_string(getpid());
  const std::string exe = Path(name);
  fs::copy_file(kChildPeer, exe);
  chmod(exe.c_str(), 0755);

  platform::ChildProcess polite, stubborn;
  platform::SpawnRequest r;
  r.file = exe;
  r.args = {"block"};
  ASSERT_EQ(polite.Start(r), 0);
  const std::string fifo = MakeFifo("ready");
  r.args = {"stubborn", fifo};
  ASSERT_EQ(stubborn.Start(r), 0);
  // Without this wait SIGTERM could reach the child before it ignores the signal, and the SIGKILL
  // case would not be tested.
  ASSERT_EQ(ReadFile(fifo), "ready\n");  // SIGTERM is ignored from here on

  Ref<TzbStringList> names = TzbStringList::Create(false);
  names->Add("some-other-program");
  names->Add(UpperCase(name));  // names compare without case
  Ref<IzbStringList> failed;
  EXPECT_TRUE(TerminateProcessesByName(names, &failed));
  // When every process could be ended the list of failures is null, not an empty list.
  EXPECT_FALSE(failed);
  ASSERT_TRUE(polite.Wait(-1));
  // An end by signal is reported as 128 plus the signal number, so the two codes show which signal
  // ended each child.
  EXPECT_EQ(polite.ExitCode(), 128 + SIGTERM);
  ASSERT_TRUE(stubborn.Wait(-1));
  EXPECT_EQ(stubborn.ExitCode(), 128 + SIGKILL);  // after the grace period

  EXPECT_TRUE(TerminateProcessesByName(names, &failed));  // nothing left to end
  EXPECT_FALSE(failed);
}

}  // namespace
}  // namespace zb
