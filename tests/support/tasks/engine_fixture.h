#pragma once
// The fixture of the task engine's tests: the data fixture's real database-access proxy in
// front of the fake database server (in process), the fakes an engine task reaches
// (global flags, e-mailer, global settings and, unless a test says otherwise, the
// asynchronous-functions service), a temporary queue folder and a fixed clock.

#include "classlib/test_files.h"
#include "support/data/fake_db_fixture.h"
#include "support/framework/fake_services.h"
#include "support/tasks/engine_harness.h"

namespace qx::test {

// 17 December 2026, 12:00:00 (noon).
inline constexpr double kEngineTestNow = 46373.5;

class EngineFixture : public FakeDBFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  void RegisterDBAccess(IqxModuleRegister& reg) override;

  // A new "Task Test Engine" with the fixed clock, shared databases on, and the script.
  Ref<TqxTestEngineTask> NewTask(TqxTestEngineTask::Script script = nullptr);
  std::string StateFile(const std::string& name = "7.tsk") const { return queue->Path(name); }

  // Whether the fixture registers the asynchronous-functions service (before SetUp).
  bool withAsyncFunctions = true;
  Ref<TFakeTaskFlags> flags = zb::Construct<TFakeTaskFlags>();
  Ref<TFakeEMailer> mailer = zb::Construct<TFakeEMailer>();
  Ref<TFakeAsyncFunctions> asyncFunctions = zb::Construct<TFakeAsyncFunctions>();
  std::unique_ptr<zb::testfiles::TempFolder> queue;
};

// The permission bits of a file or folder.
unsigned ModeOf(const std::string& path);

}  // namespace qx::test
