/*
 * Builds and takes down the mainboard that each framework test runs on, and answers for the
 * security module. FrameworkFixture creates the folder, then the store inside it, then the fake
 * providers, and installs the mainboard last from Options; TearDown releases the mainboard first
 * and the folder last. ContextFixture adds the FakeSecurity module and clears the thread's
 * context. What FakeSecurity answers and records is kept at namespace scope behind mutexes or an
 * atomic, because its registered factory constructs a new object each time.
 */
#include "support/framework/framework_fixture.h"

#include <atomic>

#include "framework/accounts/account_rights.h"
#include "framework/core/context.h"
#include "framework/core/framework_startup.h"
#include "platform/registry_store.h"

namespace qx::test {

using zb::Ref;

std::vector<std::string> RegisteredModuleNames(IqxModuleRegister& reg) {
  std::vector<std::string> names;
  zb::Ref<zb::IzbList> modules = reg.GetModules();
  for (int32_t i = 0; i < modules->GetCount(); ++i)
    names.push_back(zb::As<IqxModule>(modules->Get(i))->GetModuleName());
  return names;
}

bool InstallFrameworkEnvironment() {
  class FrameworkEnvironment : public ::testing::Environment {
   public:
    void SetUp() override { InitFramework(); }
  };
  // The static is initialised once per process, so several test files may call this and still add
  // a single environment. Gtest takes ownership of the object and deletes it.
  static const bool installed = [] {
    ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment);
    return true;
  }();
  return installed;
}

std::vector<AnsiString> FakePrinters::PrinterNames() {
  std::lock_guard<std::mutex> guard(mutex_);
  return names_;
}

void FakePrinters::Set(std::vector<AnsiString> names) {
  std::lock_guard<std::mutex> guard(mutex_);
  names_ = std::move(names);
}

namespace {
// Counts over the whole process and is not set back between tests, so a test should compare the
// values before and after.
std::atomic<int> g_authorisations{0};
}

// Needs a context on the calling thread, since the account is read from it unchecked. A refused
// password raises before the count goes up, so only successful authorisations are counted.
Ref<IqxUserAccount> FakeSecurity::GetAuthorization() {
  Ref<IqxUserAccount> account = Context()->GetUserAccount();
  zb::CheckCondition(account->GetPassword() != "wrong", "Invalid login");
  ++g_authorisations;
  return TqxUserAccount::Create(account->GetDomain(), account->GetUserName(),
                                account->GetPassword());
}

namespace {
// Shared by every FakeSecurity instance and not cleared by the fixtures: a list set in one test
// stays until it is set again, for instance to an empty one.
std::mutex g_grantedLock;
std::vector<AnsiString> g_granted;
std::vector<std::pair<AnsiString, char>> g_functionStates;
std::vector<std::pair<AnsiString, char>> g_menuStates;
}  // namespace

Ref<IqxSecAccountRights> FakeSecurity::GetAccountRights() {
  Ref<IqxSecAccountRights> rights = TqxSecAccountRights::Create("Authorised");
  std::lock_guard<std::mutex> guard(g_grantedLock);
  // Granted tags go in first and the individual states after them, so a tag in both lists is set
  // twice, the second time with its own state.
  for (const AnsiString& tag : g_granted) rights->SetElementState('F', tag, 'Y', false);
  for (const auto& [tag, state] : g_functionStates) rights->SetElementState('F', tag, state, false);
  for (const auto& [tag, state] : g_menuStates) rights->SetElementState('M', tag, state, false);
  return rights;
}

void FakeSecurity::SetGrantedFunctions(std::vector<AnsiString> tags) {
  std::lock_guard<std::mutex> guard(g_grantedLock);
  g_granted = std::move(tags);
}

void FakeSecurity::SetFunctionStates(std::vector<std::pair<AnsiString, char>> states) {
  std::lock_guard<std::mutex> guard(g_grantedLock);
  g_functionStates = std::move(states);
}

void FakeSecurity::SetMenuStates(std::vector<std::pair<AnsiString, char>> states) {
  std::lock_guard<std::mutex> guard(g_grantedLock);
  g_menuStates = std::move(states);
}

namespace {
std::mutex g_changesLock;
std::vector<std::pair<AnsiString, AnsiString>> g_changes;
}  // namespace

void FakeSecurity::SecurityChanged(const AnsiString& changedItem) {
  Ref<IqxContext> context = Context();
  std::lock_guard<std::mutex> guard(g_changesLock);
  // A call on a thread without a context is still recorded, with an empty ID.
  g_changes.emplace_back(context ? context->GetID() : AnsiString(), changedItem);
}

std::vector<std::pair<AnsiString, AnsiString>> FakeSecurity::TakeSecurityChanges() {
  std::lock_guard<std::mutex> guard(g_changesLock);
  // Reading and emptying happen under one lock, so a change reported meanwhile lands either in
  // this result or in the next, never in both.
  return std::exchange(g_changes, {});
}

namespace {
// Being noreturn lets the functions below that have a return type end without a return statement.
[[noreturn]] void NotSupported() { throw zb::Exception("Not supported by the fake"); }
}  // namespace

Ref<IqxSecurityStructure> FakeSecurity::GetSecStructure() { NotSupported(); }
Ref<IqxSecurityStructure> FakeSecurity::GetUserSecStructure(int32_t) { NotSupported(); }
Ref<IqxSecurityStructure> FakeSecurity::GetGroupSecStructure(int32_t) { NotSupported(); }
void FakeSecurity::SetGroupSecStructure(int32_t, const Ref<IqxSecurityStructure>&) {
  NotSupported();
}
void FakeSecurity::SetUserSecStructure(int32_t, const Ref<IqxSecurityStructure>&) {
  NotSupported();
}
Ref<IqxSecAccountRights> FakeSecurity::GetUserGroupLevelRights(int32_t) { NotSupported(); }
void FakeSecurity::CreateEEAccount(const AnsiString&, const AnsiString&, const AnsiString&,
                                   const AnsiString&, int32_t, int64_t) {
  NotSupported();
}
void FakeSecurity::ChangePassword(const AnsiString&) { NotSupported(); }

void FakeSecurity::Register(IqxModuleRegister& reg) {
  reg.RegisterModule(
      [](Ref<zb::IInterface>& instance) { instance = zb::Construct<FakeSecurity>(); },
      IqxSecurity::IID, "Security");
}

int FakeSecurity::Authorisations() { return g_authorisations.load(); }

Ref<IqxMainboard> InstallMainboardIn(const zb::testfiles::TempFolder& folder,
                                     const AnsiString& programName) {
  // Unlike FrameworkFixture::SetUp, this neither starts the framework nor sets machine facts or
  // printer providers.
  MainboardOptions options;
  options.programFolder = folder.Dir() + "/";
  options.programName = programName;
  options.userStore = std::make_shared<zb::platform::RegistryStore>(folder.Path("user.reg"));
  Ref<IqxMainboard> board = InstallMainboard(options);
  FakeSecurity::Register(*board->ModuleRegister());
  return board;
}

// Valid only after SetUp has made the folder and the store. Every call hands out the same store,
// so a mainboard reinstalled with these options shares the per-user settings of the one before.
MainboardOptions FrameworkFixture::Options() const {
  MainboardOptions options;
  options.programFolder = folder_->Dir() + "/";
  options.programName = ProgramName();
  options.userStore = store_;
  return options;
}

Ref<IqxMainboard> FrameworkFixture::Reinstall(const MainboardOptions& options) {
  // Drops the fixture's reference before the next mainboard is installed. Nothing else is renewed
  // here: a ContextFixture test has to fetch `manager` and register FakeSecurity again itself.
  board = nullptr;
  board = InstallMainboard(options);
  return board;
}

void FrameworkFixture::SetUp() {
  InitFramework();
  folder_ = std::make_unique<zb::testfiles::TempFolder>("qx-framework");
  storePath_ = folder_->Path("registry.reg");
  store_ = std::make_shared<zb::platform::RegistryStore>(storePath_);
  printers_ = std::make_shared<FakePrinters>();
  // The providers are in place before InstallMainboard, so the mainboard can use the fakes from
  // its start.
  SetMachineFactsProvider(std::make_shared<FakeMachineFacts>());
  SetPrinterProvider(printers_);
  board = InstallMainboard(Options());
}

void FrameworkFixture::TearDown() {
  board = nullptr;
  ResetMainboard();
  SetMachineFactsProvider(nullptr);
  SetPrinterProvider(nullptr);
  // Last, because the store's file lies in this folder.
  folder_.reset();
}

void ContextFixture::SetUp() {
  FrameworkFixture::SetUp();
  manager = board->ContextManager();
  FakeSecurity::Register(*board->ModuleRegister());
  // SetThreadContext returns the context it replaces, which TearDown hands back.
  saved_ = manager->SetThreadContext(nullptr);
}

void ContextFixture::TearDown() {
  // Must come before the base TearDown, while the manager and its mainboard still exist; both
  // references are then dropped so that they do not outlast the mainboard.
  manager->SetThreadContext(saved_);
  saved_ = nullptr;
  manager = nullptr;
  FrameworkFixture::TearDown();
}

}  // namespace qx::test
