#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/xbase/xbase_table.h"
#include "support/integrations/xbase_files.h"

namespace qx::test {
namespace {

using zb::platform::ParseXBaseFieldDef;
using zb::platform::XBaseTable;

// Whether /proc/locks shows a waiter blocked on a lock of the file's inode.
bool XBaseLockWaiterPresent(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string needle = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos) return true;
  return false;
}

TEST(XBaseLock, AppendWaitsForAnotherProcessHoldingTheLock) {
  XBaseTempFolder dir;
  const std::string path = dir.Path("shared.dbf");
  auto table = XBaseTable::Create(path, {ParseXBaseFieldDef("NAME;C;10;0")});

  int toPeer[2], fromPeer[2];
  ASSERT_EQ(pipe2(toPeer, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromPeer, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
  std::vector<std::string> words{kXBasePython, XBasePeerScript(), "lock-append", path, "PEER"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, kXBasePython, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(toPeer[0]);
  close(fromPeer[1]);
  std::string line;
  for (char c = 0; c != '\n';) {
    ASSERT_EQ(read(fromPeer[0], &c, 1), 1);
    line += c;
  }
  ASSERT_EQ(line, "locked\n");

  std::thread ours([&] { table->Append({{0, "OURS"}}); });
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  while (!XBaseLockWaiterPresent(st.st_ino)) std::this_thread::yield();
  ASSERT_EQ(write(toPeer[1], "go\n", 3), 3);  // the peer appends its record and unlocks
  ours.join();
  close(toPeer[1]);
  close(fromPeer[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  table->Refresh();
  ASSERT_EQ(table->RecordCount(), 2u);
  EXPECT_EQ(table->Text(0, 0), "PEER");
  EXPECT_EQ(table->Text(1, 0), "OURS");
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<size_t>(in.tellg()), 32u + 32u + 1u + 2 * 11u + 1u);
}

}  // namespace
}  // namespace qx::test
