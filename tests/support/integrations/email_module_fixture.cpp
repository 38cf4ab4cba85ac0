/*
 * Starts the e-mail module on a freshly built mainboard and records the wait levels it reports.
 * Start may be called again within a test, as it drops the earlier context and mailer before
 * rebuilding.
 */
#include "support/integrations/email_module_fixture.h"

#include "classlib/test_files.h"
#include "framework/core/framework_startup.h"
#include "framework/core/program_startup.h"

namespace qx::test {

void TEMailWaitRecorder::StartWait(const AnsiString& text, int32_t maxProgress) {
  // StartWait("Sending", 3) adds "start Sending 3;" to the log.
  log += "start " + text + " " + std::to_string(maxProgress) + ";";
}

void EMailModuleFixture::TearDown() {
  mailer = nullptr;
  context = nullptr;
  waits = nullptr;
  ContextFixture::TearDown();
}

TqxEMailerObject& EMailModuleFixture::Start(const std::string& config) {
  mailer = nullptr;
  context = nullptr;
  // The configuration must be on disk before the mainboard is rebuilt over it.
  zb::testfiles::WriteFile(PathOf("Quintara.cfg"), config);
  Reinstall(Options());
  manager = board->ContextManager();
  FakeSecurity::Register(*board->ModuleRegister());
  RegisterFrameworkModules(*board->ModuleRegister());
  TqxProgramStartup startup;
  AddEMailStartup(startup);
  startup.Start(*board->ModuleRegister());
  board->InitializeModules();
  context = manager->CreateThreadContext("bob@acme", "", "", "");
  waits = zb::Construct<TEMailWaitRecorder>();
  context->SetCallbacks(waits);
  mailer = ContextEMailer();
  auto* module = dynamic_cast<TqxEMailerObject*>(mailer.get());
  if (!module) throw zb::Exception("The context's e-mailer is not the e-mail module");
  // The reference stays valid through the mailer member, so until the next Start or TearDown.
  return *module;
}

}  // namespace qx::test
