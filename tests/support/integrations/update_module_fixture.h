#pragma once
// The self-update module in a test program: a mainboard whose version update service is a
// scripted fake and whose client connection has a settable host and port, a context whose
// wait levels are recorded, a scripted dialog service, an application folder and a module
// whose program file is the stand-in program (update_helper_peer) copied there.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "classlib/object/params_collection.h"
#include "integrations/update/version_update_module.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/client/fake_client.h"
#include "support/framework/log_event_recorder.h"
#include "support/integrations/email_module_fixture.h"

namespace qx::test {

// The server's version update service: answers Check with `current` and a copy of
// `updateInfo` (or raises `checkError`), GetUpdatePack with a copy of `pack`, and keeps a
// copy of every AppFileInfo it was sent for a pack.
class TFakeVersionUpdateRemote : public zb::TInterfacedObject,
                                 public virtual IqxVersionUpdateRemote {
  ZB_INTERFACES(zb::TInterfacedObject, IqxVersionUpdateRemote)
 public:
  Ref<zb::IzbListOfValues> GetVersionInfo() override { return nullptr; }
  bool Check(const Ref<zb::IzbParamsCollection>& appFileInfo,
             Ref<zb::IzbParamsCollection>& updateInfo) override;
  Ref<zb::IzbParamsCollection> GetUpdatePack(
      const Ref<zb::IzbParamsCollection>& appFileInfo) override;

  bool current = false;
  std::string checkError;
  Ref<zb::IzbParamsCollection> updateInfo, pack;
  std::vector<Ref<zb::IzbParamsCollection>> checks, packRequests;
};

// The client connection: host and port as set; counts the calls of GetDispatcher (the way
// to the connection factory).
class TUpdateTCPClient : public TFakeTCPClient {
 public:
  AnsiString GetHost() override { return host; }
  AnsiString GetPort() override { return port; }
  Ref<IqxDatagramDispatcher> GetDispatcher() override {
    ++dispatcherCalls;
    return nullptr;
  }
  AnsiString host = "127.0.0.1", port = "9502";
  std::atomic<int> dispatcherCalls{0};
};

// A pack entry.
Ref<zb::IzbListOfValues> UpdateEntry(const std::string& operation, const std::string& data = {},
                                     const std::string& compression = {});
// A collection with "Description" / "Version" = version.
Ref<zb::IzbParamsCollection> UpdateCollection(const std::string& version);
// The stand-in program's path in the test binaries' folder.
std::string UpdateHelperProgram();
// Waits (up to 20 s) for "<program>.started" and returns its lines; empty when none came.
std::vector<std::string> WaitForUpdateHelperStart(const std::string& program);

class UpdateModuleFixture : public EMailModuleFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The application folder (ending in "/") and the program file in it ("app").
  std::string AppFolder() const { return appFolder_; }
  std::string AppFile() const { return appFolder_ + "app"; }
  // The module's update folder (ending in "/").
  std::string UpdateDir() const { return module->UpdateFolder; }
  std::string Scratch() const;
  // The process log's events of the class "Version Update" added since set-up, one per line as
  // "<type> <text> | <details>".
  std::vector<std::string> UpdateEvents();
  zb::test::TScriptedDialogs& Dialogs() { return *dialogs->dialogs; }

  Ref<TFakeVersionUpdateRemote> remote;
  Ref<TUpdateTCPClient> client;
  Ref<TqxVersionUpdateLocal> module;
  std::unique_ptr<zb::test::ScopedScriptedDialogs> dialogs;
  Ref<TLogEventRecorder> events;

 private:
  std::unique_ptr<zb::testfiles::TempFolder> temp_;
  std::string appFolder_;
  std::string savedTemp_;
};

}  // namespace qx::test
