/*
 * Builds the surroundings in which the update module runs under test: a fake remote service, a
 * fake client connection, scripted dialogs, a log recorder and a private application folder. Tests
 * set the answers of the fakes, drive the module, and then look at the recorded requests and log
 * events. SetUp registers both fakes before the board initializes its modules and creates the
 * update module last; TearDown lets go of them before the base fixture shuts down.
 */
#include "support/integrations/update_module_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "classlib/stream/dual_stream.h"
#include "classlib/util/basic_utils.h"
#include "framework/core/mainboard.h"
#include "support/test_build.h"

namespace qx::test {

// The request is recorded before the error is raised, so failed checks count too, and info is then
// left untouched. The parameter is called info here because the name updateInfo would hide the
// member that holds the scripted answer.
bool TFakeVersionUpdateRemote::Check(const Ref<zb::IzbParamsCollection>& appFileInfo,
                                     Ref<zb::IzbParamsCollection>& info) {
  checks.push_back(appFileInfo->CloneCollection());
  if (!checkError.empty()) throw zb::Exception(checkError);
  info = updateInfo ? updateInfo->CloneCollection() : nullptr;
  return current;
}

Ref<zb::IzbParamsCollection> TFakeVersionUpdateRemote::GetUpdatePack(
    const Ref<zb::IzbParamsCollection>& appFileInfo) {
  // Copies are kept and returned, so later changes on either side do not alter the record or the
  // scripted pack.
  packRequests.push_back(appFileInfo->CloneCollection());
  return pack ? pack->CloneCollection() : nullptr;
}

Ref<zb::IzbListOfValues> UpdateEntry(const std::string& operation, const std::string& data,
                                     const std::string& compression) {
  Ref<zb::IzbListOfValues> entry = zb::Construct<zb::TzbListOfValues>();
  entry->AddValue("Operation", operation);
  // Empty data or compression leaves the value out altogether, so an entry with present but empty
  // data cannot be built here.
  if (!data.empty()) {
    Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
    stream->SetAsString(data);
    entry->AddValue("Data", stream);
  }
  if (!compression.empty()) entry->AddValue("Compression", compression);
  return entry;
}

Ref<zb::IzbParamsCollection> UpdateCollection(const std::string& version) {
  Ref<zb::IzbParamsCollection> c = zb::Construct<zb::TzbParamsCollection>();
  c->AddItem("Description")->AddValue("Version", version);
  return c;
}

std::string UpdateHelperProgram() { return qx::test::TestBinDir() + "/update_helper_peer"; }

std::vector<std::string> WaitForUpdateHelperStart(const std::string& program) {
  std::string marker = program + ".started";
  // 400 rounds of 50 ms make the 20 s limit. The lines are read as soon as the file exists, and a
  // timeout gives an empty list because the file cannot be opened.
  for (int i = 0; i < 400 && ::access(marker.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::string> lines;
  std::ifstream in(marker);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void UpdateModuleFixture::SetUp() {
  EMailModuleFixture::SetUp();
  temp_ = std::make_unique<zb::testfiles::TempFolder>("qx-update");
  savedTemp_ = zb::AppTempFolder();
  zb::SetAppTempFolder(temp_->Dir() + "/tmp/");
  appFolder_ = temp_->Dir() + "/app/";
  std::filesystem::create_directories(appFolder_);
  std::filesystem::create_directories(Scratch());
  std::filesystem::copy_file(UpdateHelperProgram(), AppFile());
  ::chmod(AppFile().c_str(), 0755);

  remote = zb::Construct<TFakeVersionUpdateRemote>();
  client = zb::Construct<TUpdateTCPClient>();
  Start("");
  // The factories capture references of their own, so the fakes stay alive for the register even
  // after the fixture drops its members.
  Ref<TFakeVersionUpdateRemote> theRemote = remote;
  Ref<TUpdateTCPClient> theClient = client;
  board->ModuleRegister()->RegisterModule(
      [theRemote](Ref<zb::IInterface>& out) { out = Ref<IqxVersionUpdateRemote>(theRemote); },
      IqxVersionUpdateRemote::IID, "Version Update Remote");
  board->ModuleRegister()->RegisterModule(
      [theClient](Ref<zb::IInterface>& out) { out = Ref<IqxTCPClient>(theClient); },
      IqxTCPClient::IID, "TCP Client");
  board->InitializeModules();
  dialogs = std::make_unique<zb::test::ScopedScriptedDialogs>();
  // The recorder is attached after the modules are initialized, so start-up events are not in its
  // list, but before the update module is created.
  events = zb::Construct<TLogEventRecorder>();
  MainboardLogFile()->RegisterCallback(events);
  module = zb::Construct<TqxVersionUpdateLocal>();
  module->ProgramFile = AppFile();
}

void UpdateModuleFixture::TearDown() {
  // A test may have taken the mainboard down already; its log is touched only while it exists.
  if (MainboardExists()) MainboardLogFile()->UnregisterCallback(events);
  events = nullptr;
  module = nullptr;
  dialogs.reset();
  remote = nullptr;
  client = nullptr;
  EMailModuleFixture::TearDown();
  // The base fixture is down by now, so the temporary folder can be switched back and deleted
  // last.
  zb::SetAppTempFolder(savedTemp_);
  temp_.reset();
}

std::string UpdateModuleFixture::Scratch() const { return temp_->Dir() + "/scratch/"; }

std::vector<std::string> UpdateModuleFixture::UpdateEvents() {
  std::vector<std::string> lines;
  for (const Ref<zb::ILogEvent>& e : events->Events()) {
    if (e->GetEventClass() != "Version Update") continue;
    // The separator is written even without details: type 1 with text "A" gives "1 A | ".
    lines.push_back(std::to_string(e->GetEventType()) + " " + e->GetText() + " | " +
                    e->GetDetails());
  }
  return lines;
}

}  // namespace qx::test
