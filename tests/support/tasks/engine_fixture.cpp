/*
 * Surrounds each engine test with a private queue folder, the engine's task types and fake
 * services in place of the real ones. SetUp creates the folder and registers the types before the
 * base fixture starts, and activates the modules last, once the mainboard is there.
 */
#include "support/tasks/engine_fixture.h"

#include <sys/stat.h>

namespace qx::test {

void EngineFixture::SetUp() {
  queue = std::make_unique<zb::testfiles::TempFolder>("qx-engine");
  ::chmod(queue->Dir().c_str(), 0700);
  RegisterEngineTestTypes();
  FakeDBFixture::SetUp();
  board->ActivateModules();  // the mainboard takes its global flags manager
}

void EngineFixture::TearDown() {
  // The base goes down first, so the folder outlives whatever the base still has running.
  FakeDBFixture::TearDown();
  queue.reset();
}

void EngineFixture::RegisterDBAccess(IqxModuleRegister& reg) {
  FakeDBFixture::RegisterDBAccess(reg);
  // The factory captures its own reference, so every request yields the same fake that the test
  // inspects through the member.
  Ref<TFakeTaskFlags> f = flags;
  reg.RegisterModule([f](Ref<zb::IInterface>& out) { out = f; }, IqxGlobalFlagsManager::IID,
                     "Global Flags Manager");
  Ref<TFakeEMailer> m = mailer;
  reg.RegisterModule([m](Ref<zb::IInterface>& out) { out = m; }, IqxEMailer::IID, "EMail Module");
  reg.RegisterModule([](Ref<zb::IInterface>& out) { out = zb::Construct<TFakeTaskSettings>(); },
                     IqxSettings::IID, "Global Settings");
  if (withAsyncFunctions) {
    Ref<TFakeAsyncFunctions> a = asyncFunctions;
    reg.RegisterModule([a](Ref<zb::IInterface>& out) { out = a; }, IqxAsyncFunctions::IID,
                       "Async Functions");
  }
}

Ref<TqxTestEngineTask> EngineFixture::NewTask(TqxTestEngineTask::Script script) {
  Ref<TqxTestEngineTask> task = zb::Construct<TqxTestEngineTask>();
  task->SetClock([] { return kEngineTestNow; });
  task->SetSharedDatabaseCheck([] { return false; });
  if (script) task->SetScript(std::move(script));
  return task;
}

unsigned ModeOf(const std::string& path) {
  struct stat info {};
  // A failed stat gives 0, the same as a file without permission bits.
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

}  // namespace qx::test
