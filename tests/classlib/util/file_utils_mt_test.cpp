/*
 * Runs a child through RunProcess on a pool task and then stops that task. The child ignores
 * SIGTERM, so ending it takes more than a polite request. RunProcess must still return normally,
 * and no process of that name may remain.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "classlib/runtime/thread_manager.h"
#include "classlib/test_files.h"
#include "classlib/util/file_utils.h"
#include "platform/process.h"
#include "support/test_build.h"

namespace zb {
namespace {

namespace fs = std::filesystem;

TEST(RunProcessInATask, StopRequestEndsTheChildAndReturns) {
  testfiles::TempFolder temp("qx-runstop");
  const std::string dir = temp.Dir();
  const std::string name = "qxstop" + std::to_string(getpid());
  fs::copy_file(qx::test::TestBinDir() + "/process_child_peer", dir + "/" + name);
  chmod((dir + "/" + name).c_str(), 0755);
  const std::string fifo = dir + "/ready";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  Ref<TThreadManager> pool = TThreadManager::Create("RunProcess test");
  std::atomic<bool> returned{false};
  int32_t id = pool->RunTask(
      [&] {
        RunProcess(dir + "/" + name, "stubborn " + fifo, kRunWait);
        returned = true;
      },
      "run");
  ASSERT_NE(id, 0);
  std::string line;
  // Opening the fifo blocks until the child opens its end. The child ignores SIGTERM before it
  // does so, hence the stop request cannot arrive too early.
  std::getline(std::ifstream(fifo), line);
  ASSERT_EQ(line, "ready");  // the child runs
  pool->StopTask(id);
  pool->WaitForTaskEnd(id);
  EXPECT_TRUE(returned);
  for (const platform::ProcessEntry& p : platform::ListOwnProcesses()) EXPECT_NE(p.name, name);
}

}  // namespace
}  // namespace zb
