/*
 * A child process takes the lock on a shared table file while this process appends to the same
 * file from a second thread. The kernel's lock list shows when that append is blocked, and just
 * then the child is told to write and unlock. The record order and the file size then prove that
 * neither append overwrote the other.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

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
  // An entry names its file as major:minor:inode and a blank, so the colon and blank keep inode 12
  // from matching 112 or 123.
  const std::string needle = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos) return true;
  return false;
}

TEST(XBaseLock, AppendWaitsForAnotherProcessHoldingTheLock) {
  XBaseTempFolder dir;
  const std::string path = dir.Path("shared.dbf");
  auto table = XBaseTable::Create(path, {ParseXBaseFieldDef("NAME;C;10;0")});

  ChildSpec spec;
  spec.program = kXBasePython;
  spec.args = {XBasePeerScript(), "lock-append", path, "PEER"};
  spec.input = ChildStream::kPipe;
  spec.output = ChildStream::kPipe;
  TestChild peer;
  ASSERT_EQ(peer.Start(spec), 0);
  ASSERT_EQ(peer.ReadLine(), "locked");

  std::thread ours([&] { table->Append({{0, "OURS"}}); });
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  while (!XBaseLockWaiterPresent(st.st_ino)) std::this_thread::yield();
  ASSERT_TRUE(peer.Write("go\n"));  // the peer appends its record and unlocks
  ours.join();
  peer.CloseInput();
  EXPECT_EQ(peer.WaitForExitCode(), 0);

  table->Refresh();
  ASSERT_EQ(table->RecordCount(), 2u);
  EXPECT_EQ(table->Text(0, 0), "PEER");
  EXPECT_EQ(table->Text(1, 0), "OURS");
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Header, one descriptor, its 0D end byte, two records of 1 + 10 bytes and the end mark: 88
  // bytes.
  EXPECT_EQ(static_cast<size_t>(in.tellg()), 32u + 32u + 1u + 2 * 11u + 1u);
}

}  // namespace
}  // namespace qx::test
