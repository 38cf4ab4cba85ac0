// The global callbacks: the subscription table, the security change walk over the contexts
// of a domain, and the client's reactions with and without a GUI module.
#include "framework/callbacks/global_callbacks.h"

#include <gtest/gtest.h>

#include "framework/core/context_manager.h"
#include "framework/settings/settings_objects.h"
#include "framework/values/global_flag_info.h"
#include "support/framework/framework_fixture.h"
#include "transport/transport_exceptions.h"

namespace qx::test {
namespace {

// Runs the base and the client callback objects against a fake security and a fake GUI that logs
// the calls it gets. The subscription table is tested on the base class; the client class is
// tested for passing events on to the GUI, telling a domain's contexts of a security change and
// refusing to forward without a session. What gets through depends on the thread's context, the
// GUI's context and the registered module, so each test sets these before it fires events.
const bool kGlobalCallbacksEnv = InstallFrameworkEnvironment();

using Table = std::vector<std::pair<AnsiString, std::vector<AnsiString>>>;

// The GUI module of these tests: one object, whose GUI context a test sets; records calls.
class TFakeGUI : public zb::TInterfacedObject, public virtual IqxQuintaraGUI {
  ZB_INTERFACES(zb::TInterfacedObject, IqxQuintaraGUI)
 public:
  void CreateMainForm() override {}
  void DestroyMainForm() override {}
  void ApplySecurity(zb::TComponent*) override {}
  Ref<IqxContext> GetGUIContext() override { return guiContext; }
  void OnConnectionState(int32_t, int32_t) override {}
  void RefreshStatus() override { calls.push_back("refresh"); }
  void OnTaskFinished(const AnsiString& taskID) override { calls.push_back("finished " + taskID); }
  void NotifyPackageFrame(const Ref<IqxGlobalFlagInfo>& info, int32_t operation) override {
    calls.push_back("flag " + info->GetFlagName() + " " + std::to_string(operation));
  }
  void ProcessWaitMessages() override {}
  void ShowPopupMessage(const AnsiString& text, const AnsiString& from,
                        const AnsiString& to) override {
    calls.push_back("popup " + text + " " + from + " " + to);
  }
  void AddTaskToQueue(const Ref<IqxTask>&, bool) override {}
  // Null until a test sets it, which stands for a GUI that has not logged in yet.
  Ref<IqxContext> guiContext;
  // Kept in call order. The methods with empty bodies leave no entry here, so an empty list does
  // not rule out calls to those.
  std::vector<std::string> calls;
};

class GlobalCallbacks : public ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    // Taking the changes also empties the store, so leftovers of an earlier test are not counted
    // in this one.
    FakeSecurity::TakeSecurityChanges();
  }
  void TearDown() override {
    // Lets go of the context before the base tears down. The pointer is null in tests that never
    // call RegisterGUI.
    if (gui) gui->guiContext = nullptr;
    // The resolver is set outside the fixture and may hold a test's domain object, so it must not
    // stay for the next test.
    SetDomainInfoResolver(nullptr);
    ContextFixture::TearDown();
  }
  void RegisterGUI() {
    gui = zb::Construct<TFakeGUI>();
    // The lambda captures this reference and not the fixture, so each lookup gives the same object
    // and the factory keeps it alive.
    Ref<TFakeGUI> instance = gui;
    board->ModuleRegister()->RegisterModule(
        [instance](Ref<zb::IInterface>& out) { out = instance; }, IqxQuintaraGUI::IID,
        "Quintara GUI");
  }
  // Runs every reaction that may reach the GUI.
  void RunReactions(TqxGlobalCallbacks& callbacks) {
    // For a GUI of alice@dom, code 0 logs a refresh, 1 logs the finished task and 2 logs nothing.
    // The user is matched without regard to letter case, but with the domain, so T4 and T5 are
    // passed over.
    callbacks.TaskQueueEvent("alice@dom", 0, "T1");
    callbacks.TaskQueueEvent("ALICE@DOM", 1, "T2");
    callbacks.TaskQueueEvent("alice@dom", 2, "T3");
    callbacks.TaskQueueEvent("bob@dom", 1, "T4");
    callbacks.TaskQueueEvent("alice", 1, "T5");  // alice@default
    Ref<TqxGlobalFlagInfo> flag = zb::Construct<TqxGlobalFlagInfo>();
    flag->SetName("Payroll");
    callbacks.GlobalFlagChange(flag, 2);
    callbacks.PopupMessage("Hello", "bob", "alice");
    // Neither this nor the scheduler change leaves an entry in the log, even with a GUI in place.
    callbacks.GlobalSettingsChange("anything");
    callbacks.TaskSchedulerChange(zb::Variant());
  }

  Ref<TFakeGUI> gui;
};

TEST_F(GlobalCallbacks, SubscriptionTable) {
  Ref<TqxGlobalCallbacks> callbacks = zb::Construct<TqxGlobalCallbacks>();
  callbacks->Subscribe("s1", 3, "ABC");
  callbacks->Subscribe("S1", 3, "abc");  // the same key and subscriber in other letter case
  // A key is the number, a space and the text. Repeating a subscription in other letter case adds
  // nothing, and the first spelling stays.
  EXPECT_EQ(callbacks->Subscriptions(), (Table{{"3 ABC", {"s1"}}}));
  callbacks->Subscribe("s2", 3, "ABC");
  callbacks->Subscribe("s1", 12, "X");
  callbacks->Subscribe("s2", 5, "");
  // Keys sort as text, so "12 X" comes before "3 ABC". An empty text still leaves the space after
  // the number.
  EXPECT_EQ(callbacks->Subscriptions(),
            (Table{{"12 X", {"s1"}}, {"3 ABC", {"s1", "s2"}}, {"5 ", {"s2"}}}));
  callbacks->Unsubscribe("s9", 3, "ABC");  // nobody of that name
  callbacks->Unsubscribe("s1", 4, "ABC");  // no such key
  callbacks->Unsubscribe("s2", 5, "");     // the last subscriber takes the key along
  EXPECT_EQ(callbacks->Subscriptions(), (Table{{"12 X", {"s1"}}, {"3 ABC", {"s1", "s2"}}}));
  // Number 0 ignores the text and removes the subscriber everywhere. "12 X" had no one else and
  // goes, while "3 ABC" stays for s2.
  callbacks->Unsubscribe("S1", 0, "ignored");  // every key
  EXPECT_EQ(callbacks->Subscriptions(), (Table{{"3 ABC", {"s2"}}}));
}

TEST_F(GlobalCallbacks, ASecurityChangeReachesEveryContextOfTheDomain) {
  Ref<TqxDomainInfo> dom = zb::Construct<TqxDomainInfo>();
  dom->SetDomainName("dom");
  // Knows only the domain dom, in any letter case. For elsewhere it gives null, which is what
  // makes the second DoSecurityChange fail.
  SetDomainInfoResolver([dom](const AnsiString& d) -> Ref<IqxDomainInfo> {
    return zb::AnsiSameText(d, "dom") ? Ref<IqxDomainInfo>(dom) : nullptr;
  });
  Ref<IqxContext> a = manager->CreateContext("alice@dom", "", "", "");
  Ref<IqxContext> b = manager->CreateContext("bob@DOM", "", "", "");
  Ref<IqxContext> other = manager->CreateContext("carol@elsewhere", "", "", "");
  // This context becomes the thread's current one, and its domain decides who is told. The three
  // above merely exist.
  Ref<IqxContext> caller = manager->CreateThreadContext("dave@dom", "", "", "");
  Ref<TqxClientGlobalCallbacks> callbacks = zb::Construct<TqxClientGlobalCallbacks>();
  callbacks->DoSecurityChange("Rights Clerks");
  std::vector<std::pair<AnsiString, AnsiString>> changes = FakeSecurity::TakeSecurityChanges();
  std::vector<AnsiString> reached;
  for (const auto& [id, item] : changes) {
    EXPECT_EQ(item, "Rights Clerks");
    reached.push_back(id);
  }
  std::vector<AnsiString> expected{a->GetID(), b->GetID(), caller->GetID()};
  // The walk reports in ID order, which need not be the order of creation.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reached, expected);  // in ID order, the other domain left out
  // Whatever the walk does with the thread's context on its way, the caller's must be current
  // again afterwards.
  EXPECT_EQ(manager->GetThreadContext().get(), caller.get());
  EXPECT_THROW(manager->PopThreadContext(), zb::Exception);  // nothing was left pushed

  // A domain that is not registered fails before anyone is told.
  manager->CreateThreadContext("carol@elsewhere", "", "", "");
  EXPECT_THROW(callbacks->DoSecurityChange("x"), zb::Exception);
  EXPECT_TRUE(FakeSecurity::TakeSecurityChanges().empty());
}

TEST_F(GlobalCallbacks, TheClientsReactionsReachTheGUIOfItsUser) {
  RegisterGUI();
  gui->guiContext = manager->CreateContext("alice@dom", "", "", "");
  // The thread's user differs from the GUI's on purpose: T4 is addressed to bob and is still not
  // logged, so events are matched to the GUI's user.
  manager->CreateThreadContext("bob@dom", "", "", "");
  Ref<TqxClientGlobalCallbacks> callbacks = zb::Construct<TqxClientGlobalCallbacks>();
  RunReactions(*callbacks);
  EXPECT_EQ(gui->calls, (std::vector<std::string>{"refresh", "finished T2", "flag Payroll 2",
                                                  "popup Hello bob alice"}));
  // Before the GUI has its context no task-queue event reaches it.
  gui->calls.clear();
  gui->guiContext = nullptr;
  callbacks->TaskQueueEvent("alice@dom", 1, "T6");
  EXPECT_TRUE(gui->calls.empty());
  // The base reacts to none of them.
  gui->guiContext = manager->CreateContext("alice@dom", "", "", "");
  // Module and GUI context are both in place, so the empty log is due to the base class and not to
  // a missing condition.
  RunReactions(*zb::Construct<TqxGlobalCallbacks>());
  EXPECT_TRUE(gui->calls.empty());
}

TEST_F(GlobalCallbacks, WithoutAGUIModuleOrContextTheReactionsDoNothing) {
  Ref<TqxClientGlobalCallbacks> callbacks = zb::Construct<TqxClientGlobalCallbacks>();
  RunReactions(*callbacks);  // no context at all
  // The rounds add one condition at a time: no context, a dummy context, then a real one. None may
  // throw.
  manager->SetThreadContext(zb::Construct<TqxDummyContext>());
  RunReactions(*callbacks);
  manager->CreateThreadContext("alice@dom", "", "", "");
  RunReactions(*callbacks);  // a context, but no GUI module registered
  // The lookup itself answers null when no GUI module is registered, and does not throw.
  EXPECT_EQ(ContextQuintaraGUI(), nullptr);
}

TEST_F(GlobalCallbacks, TheClientNeedsASessionToForward) {
  manager->CreateThreadContext("alice@dom", "pw", "", "");
  Ref<TqxClientGlobalCallbacks> callbacks = zb::Construct<TqxClientGlobalCallbacks>();
  // The three calls that go to the server. The thread has a context with a user and password, but
  // no session was started.
  std::function<void()> calls[] = {[&] { callbacks->Subscribe("s", 3, "A"); },
                                   [&] { callbacks->Unsubscribe("s", 0, ""); },
                                   [&] { callbacks->SecurityChange("Rights X"); }};
  for (const auto& call : calls) {
    try {
      call();
      // Records the failure without throwing, so the remaining calls are still tried.
      ADD_FAILURE() << "no error";
    } catch (const EqxProtocol& e) {
      EXPECT_EQ(e.Message(), "Session is not active");
    }
  }
  // A refused call must leave no trace on the client either: no subscription is entered and no
  // context is told.
  EXPECT_TRUE(callbacks->Subscriptions().empty());
  EXPECT_TRUE(FakeSecurity::TakeSecurityChanges().empty());
}

TEST_F(GlobalCallbacks, TheModuleGivesANewClientObjectPerLookUp) {
  Ref<IqxModuleRegister> reg = board->ModuleRegister();
  RegisterGlobalCallbacksModule(*reg);
  EXPECT_EQ(reg->FindModuleByName("Global Callbacks")->GetModuleIID(), IqxGlobalCallbacks::IID);
  // Holding the first object keeps its address in use, so the second lookup can differ only by
  // being a new object.
  Ref<zb::IInterface> a = reg->GetModule(IqxGlobalCallbacks::IID, false);
  EXPECT_NE(a.get(), reg->GetModule(IqxGlobalCallbacks::IID, false).get());
  // The interface ID would fit the base class too; the cast proves that the module hands out the
  // client class.
  EXPECT_TRUE(dynamic_cast<TqxClientGlobalCallbacks*>(zb::As<IqxGlobalCallbacks>(a).get()));
}

}  // namespace
}  // namespace qx::test
