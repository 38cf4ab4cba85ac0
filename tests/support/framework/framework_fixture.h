#pragma once
// Test support of the framework: the framework started once per test program, and a
// fixture that gives each test its own mainboard (temporary program folder, private
// per-user store, fake machine facts and printers), released when the test ends. Tests of
// later layers derive their fixtures from FrameworkFixture.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "classlib/test_files.h"
#include "framework/core/mainboard.h"
#include "framework/services/common_interfaces.h"

namespace qx::test {

// Adds a gtest environment that runs InitFramework once; call it from a namespace-scope
// initialiser of each test file that needs the framework.
bool InstallFrameworkEnvironment();

// The names of the modules of `reg`, in the order they registered.
std::vector<std::string> RegisteredModuleNames(IqxModuleRegister& reg);

// Machine facts of a made-up workstation.
class FakeMachineFacts : public MachineFactsProvider {
 public:
  AnsiString ComputerName() override { return "WS-TEST"; }
  AnsiString IPAddress() override { return "192.0.2.7"; }
  // Reads as the int32 0x12345678 and the key text "7856341269472503".
  std::array<uint8_t, 4> MachineID() override { return {0x78, 0x56, 0x34, 0x12}; }
};

// Printers a test sets.
class FakePrinters : public PrinterProvider {
 public:
  std::vector<AnsiString> PrinterNames() override;
  void Set(std::vector<AnsiString> names);

 private:
  std::mutex mutex_;
  std::vector<AnsiString> names_;
};

// The "Security" module of tests: authorises the calling context's account unless its
// password is "wrong" ("Invalid login"); the authorised account is a new object of the
// same identity. Counts its authorisations.
class FakeSecurity : public zb::TInterfacedObject, public virtual IqxSecurity {
  ZB_INTERFACES(zb::TInterfacedObject, IqxSecurity)
 public:
  zb::Ref<IqxUserAccount> GetAuthorization() override;
  zb::Ref<IqxSecAccountRights> GetAccountRights() override;
  // Records the item with the ID of the thread's context at the call.
  void SecurityChanged(const AnsiString& changedItem) override;
  // The administration is not the framework's: each raises "Not supported by the fake".
  zb::Ref<IqxSecurityStructure> GetSecStructure() override;
  zb::Ref<IqxSecurityStructure> GetUserSecStructure(int32_t) override;
  zb::Ref<IqxSecurityStructure> GetGroupSecStructure(int32_t) override;
  void SetGroupSecStructure(int32_t, const zb::Ref<IqxSecurityStructure>&) override;
  void SetUserSecStructure(int32_t, const zb::Ref<IqxSecurityStructure>&) override;
  zb::Ref<IqxSecAccountRights> GetUserGroupLevelRights(int32_t) override;
  void CreateEEAccount(const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&,
                       int32_t, int64_t) override;
  void ChangePassword(const AnsiString&) override;
  void EnableSystemAccountRights() override {}
  void DisableSystemAccountRights() override {}
  // Registers a factory that makes a new FakeSecurity per call.
  static void Register(IqxModuleRegister& reg);
  static int Authorisations();
  // The function tags that the account rights it answers grant ("Y"); none until set.
  static void SetGrantedFunctions(std::vector<AnsiString> tags);
  // Function tags answered with a state of their own (a blank, "R", ...), besides the
  // granted ones; none until set.
  static void SetFunctionStates(std::vector<std::pair<AnsiString, char>> states);
  // Menu tags answered with a state of their own; none until set (an unlisted menu has the
  // rights' own answer).
  static void SetMenuStates(std::vector<std::pair<AnsiString, char>> states);
  // The SecurityChanged calls of every instance since the last call: (context ID, item).
  static std::vector<std::pair<AnsiString, AnsiString>> TakeSecurityChanges();
};

// A mainboard for a program that runs without gtest (a benchmark): the folder is its program
// folder, the folder's "user.reg" its per-user store; the FakeSecurity module is registered.
zb::Ref<IqxMainboard> InstallMainboardIn(const zb::testfiles::TempFolder& folder,
                                         const AnsiString& programName);

class FrameworkFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The program name of the test's mainboard.
  virtual AnsiString ProgramName() const { return "Acme"; }

  const std::string& ProgramFolder() const { return folder_->Dir(); }
  std::string PathOf(const std::string& name) const { return folder_->Path(name); }
  const std::string& StorePath() const { return storePath_; }
  std::shared_ptr<zb::platform::RegistryStore> Store() const { return store_; }
  FakePrinters& Printers() { return *printers_; }
  // Options of the test's mainboard; tests may change them and call Reinstall.
  MainboardOptions Options() const;
  zb::Ref<IqxMainboard> Reinstall(const MainboardOptions& options);

  zb::Ref<IqxMainboard> board;

 private:
  std::unique_ptr<zb::testfiles::TempFolder> folder_;
  std::string storePath_;
  std::shared_ptr<zb::platform::RegistryStore> store_;
  std::shared_ptr<FakePrinters> printers_;
};

// A FrameworkFixture whose register has the FakeSecurity module, and whose test starts on a
// thread without a context (the thread's context is put back afterwards).
class ContextFixture : public FrameworkFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  zb::Ref<IqxContextManager> manager;

 private:
  zb::Ref<IqxContext> saved_;
};

}  // namespace qx::test
