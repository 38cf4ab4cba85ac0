// Contexts on one thread: creation, authorisation, the thread's stack, look-ups, service
// caches and the dummy context.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "classlib/object_stream_bytes.h"
#include "framework/core/context_manager.h"
#include "framework/settings/settings_objects.h"
#include "framework/values/global_flag_info.h"
#include "support/framework/fake_services.h"
#include "support/framework/framework_fixture.h"

namespace qx {
namespace {

using zb::Ref;
using zb::testing::ErrorText;

// The initialiser runs the install during static initialisation, before the tests below run; the
// bool only gives the call a place to happen.
const bool kContextEnv = test::InstallFrameworkEnvironment();

class IFakeMailer : public virtual zb::IInterface {
 public:
  ZB_IID("{0A1B2C3D-0000-4000-8000-0000000000A1}");
};
// Adds nothing to the interface, since the caching test only compares identities. Its one extra
// use is to be registered under a foreign ID, where the missing interface must make the cast fail.
class FakeMailer : public zb::TInterfacedObject, public virtual IFakeMailer {
  ZB_INTERFACES(zb::TInterfacedObject, IFakeMailer)
};

// Callbacks that record what reaches them.
class RecordingCallbacks : public zb::TInterfacedObject, public virtual IqxContextCallbacks {
  ZB_INTERFACES(zb::TInterfacedObject, IqxContextCallbacks)
 public:
  void StartWait(const AnsiString& text, int32_t max) override {
    // Each call appends one entry closed by a semicolon, so a single string comparison checks the
    // texts, the numbers and the order. StartWait("Loading", 10) adds "start Loading 10;".
    log += "start " + text + " " + std::to_string(max) + ";";
  }
  void UpdateWait(const AnsiString& text, int32_t cur, int32_t max) override {
    log += "update " + text + " " + std::to_string(cur) + "/" + std::to_string(max) + ";";
  }
  void EndWait() override { log += "end;"; }
  // Leaves no trace in the log, so the expected strings cover the wait calls alone.
  void AsyncCallReturn(const AnsiString&, const Ref<zb::IzbListOfValues>&) override {}
  std::string log;
};

class ContextTest : public test::ContextFixture {};

TEST_F(ContextTest, NewContextGetsAnIDAndDescription) {
  Ref<IqxContext> context = manager->CreateContext("bob@acme", "pw", "", "");
  const AnsiString id = context->GetID();
  ASSERT_EQ(id.size(), 32u);
  // The cast matters because isxdigit is undefined for negative values, which a plain char can
  // hold.
  for (char c : id) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << id;
  // An empty description falls back to the ID, here a generated one of 32 hex digits.
  EXPECT_EQ(context->GetDescription(), id);
  Ref<IqxContext> named = manager->CreateContext("bob", "pw", "Ctx-1", "Payroll run");
  EXPECT_EQ(named->GetID(), "Ctx-1");
  EXPECT_EQ(named->GetDescription(), "Payroll run");
  // An account name without an "@" part lands in the domain "default".
  EXPECT_EQ(named->GetUserAccount()->GetDomain(), "default");
}

TEST_F(ContextTest, CreateKeepsTheCallersContextAndThreadCreateSwitches) {
  Ref<IqxContext> first = manager->CreateThreadContext("amy@acme", "pw", "", "");
  EXPECT_EQ(zb::Identity(Context()), zb::Identity(first));
  // The counter is shared by all users of the fake, so the test compares with a reading taken here
  // rather than with a fixed number.
  int before = test::FakeSecurity::Authorisations();
  Ref<IqxContext> other = manager->CreateContext("bob@acme", "pw", "", "");
  EXPECT_EQ(test::FakeSecurity::Authorisations(), before + 1);
  EXPECT_EQ(zb::Identity(Context()), zb::Identity(first));
  // Creation must leave nothing on the thread's stack, both after a success and, as checked
  // further down, after a refusal.
  EXPECT_EQ(ThreadContextStackDepth(), 0u);
  // Authorisation refused: the previous context is current again, the new one is gone.
  EXPECT_EQ(ErrorText([&] { manager->CreateThreadContext("eve@acme", "wrong", "Eve", ""); }),
            "Invalid login");
  EXPECT_EQ(zb::Identity(Context()), zb::Identity(first));
  // The refused context was given the explicit ID "Eve" so that this look-up can show it is no
  // longer listed.
  EXPECT_FALSE(manager->FindContextByID("Eve"));
  EXPECT_EQ(ErrorText([&] { manager->CreateContext("eve@acme", "wrong", "", ""); }),
            "Invalid login");
  EXPECT_EQ(ThreadContextStackDepth(), 0u);
  EXPECT_EQ(zb::Identity(Context()), zb::Identity(first));
}

TEST_F(ContextTest, WithoutSecurityModuleCreationFails) {
  // The qualified call picks the base fixture's version, which leaves a board without a security
  // module, as the error below shows. The manager has to be fetched again because the old
  // reference belongs to the replaced board.
  test::FrameworkFixture::Reinstall(Options());
  manager = board->ContextManager();
  EXPECT_EQ(ErrorText([&] { manager->CreateContext("bob", "pw", "", ""); }),
            "Module {9AD8F19F-50DC-4FC7-A428-AED33EDA640A} is not registered");
}

TEST_F(ContextTest, PushSetPopRestores) {
  Ref<IqxContext> a = manager->CreateContext("a", "", "", "");
  Ref<IqxContext> b = manager->CreateContext("b", "", "", "");
  manager->SetThreadContext(a);
  // Pushing saves the current context. With a saved, then b made current and saved, the stack
  // holds a and b; the first pop brings back b and the second a.
  manager->PushThreadContext();
  manager->SetThreadContext(b);
  manager->PushThreadContext();
  // Clearing empties only the current slot. The two saved contexts stay on the stack, which the
  // pops below depend on.
  manager->ClearThreadContext();
  EXPECT_FALSE(Context());
  manager->PopThreadContext();
  EXPECT_EQ(zb::Identity(Context()), zb::Identity(b));
  manager->PopThreadContext();
  EXPECT_EQ(zb::Identity(Context()), zb::Identity(a));
  // Two pushes have been matched by two pops, so the third has nothing to restore and must raise
  // an error instead of clearing the context.
  EXPECT_EQ(ErrorText([&] { manager->PopThreadContext(); }), "Context stack is empty");
}

TEST_F(ContextTest, FindingContexts) {
  Ref<IqxContext> lower = manager->CreateContext("bob@acme", "", "ctx-a", "");
  Ref<IqxContext> upper = manager->CreateContext("BOB@ACME", "", "ctx-b", "");
  Ref<IqxContext> plain = manager->CreateContext("bob", "", "ctx-c", "");
  Ref<IqxContext> other = manager->CreateContext("amy@acme", "", "ctx-d", "");
  // IDs are matched without regard to case: "CTX-A" finds "ctx-a".
  EXPECT_EQ(zb::Identity(manager->FindContextByID("CTX-A")), zb::Identity(lower));
  // User and domain both match in any case, so bob@acme and BOB@ACME are two contexts of one
  // account name. They are expected in the order of their creation.
  Ref<zb::IzbList> bobs = manager->FindContexts("Bob@Acme");
  ASSERT_EQ(bobs->GetCount(), 2);
  EXPECT_EQ(bobs->GetAs<IqxContext>(0)->GetID(), "ctx-a");
  EXPECT_EQ(bobs->GetAs<IqxContext>(1)->GetID(), "ctx-b");
  // A name without a domain is looked up in "default" only: "BOB" finds ctx-c and leaves out the
  // two contexts in acme.
  Ref<zb::IzbList> defaults = manager->FindContexts("BOB");
  ASSERT_EQ(defaults->GetCount(), 1);
  EXPECT_EQ(defaults->GetAs<IqxContext>(0)->GetID(), "ctx-c");
  // Counts ctx-a, ctx-b and ctx-d; ctx-c belongs to "default".
  EXPECT_EQ(manager->FindContextsByDomain("ACME")->GetCount(), 3);
  // The manager lists contexts without keeping them alive. Both this reference and the result
  // list, which holds another one, must go before ctx-a disappears; the acme count then drops from
  // 3 to 2.
  lower = nullptr;
  bobs = nullptr;
  EXPECT_FALSE(manager->FindContextByID("ctx-a"));
  EXPECT_EQ(manager->FindContextsByDomain("acme")->GetCount(), 2);
}

TEST_F(ContextTest, DuplicateIDFailsAndTheSurvivorStaysListed) {
  Ref<IqxContext> survivor = manager->CreateContext("bob", "", "Same", "");
  EXPECT_EQ(ErrorText([&] { manager->CreateContext("amy", "", "SAME", ""); }),
            "String list does not allow duplicates");
  // The rejected context had the same ID apart from case. Discarding it must not remove the entry
  // that belongs to the survivor.
  EXPECT_EQ(zb::Identity(manager->FindContextByID("same")), zb::Identity(survivor));
}

TEST_F(ContextTest, CloneSharesTheAccount) {
  Ref<IqxContext> source = manager->CreateContext("bob@acme", "pw", "", "");
  Ref<IqxContext> clone = manager->CloneContext(source);
  // A clone gets an ID of its own, since two listed contexts cannot share one, but it refers to
  // the very same account object.
  EXPECT_NE(clone->GetID(), source->GetID());
  EXPECT_EQ(zb::Identity(clone->GetUserAccount()), zb::Identity(source->GetUserAccount()));
}

TEST_F(ContextTest, ServicesAreCachedPerContext) {
  // Counts factory runs. Three requests follow, two on a and one on b, and the count ends at 2
  // because the second request on a is answered from its cache.
  int made = 0;
  board->ModuleRegister()->RegisterModule(
      [&made](Ref<zb::IInterface>& instance) {
        ++made;
        instance = zb::Construct<FakeMailer>();
      },
      IFakeMailer::IID, "EMail Module");
  Ref<IqxContext> a = manager->CreateContext("a", "", "", "");
  Ref<IqxContext> b = manager->CreateContext("b", "", "", "");
  Ref<IFakeMailer> mailer = a->Service<IFakeMailer>();
  EXPECT_EQ(zb::Identity(a->Service<IFakeMailer>()), zb::Identity(mailer));
  EXPECT_NE(zb::Identity(b->Service<IFakeMailer>()), zb::Identity(mailer));
  EXPECT_EQ(made, 2);
  // Not registered: the register's text, nothing cached, the same failure next time.
  const zb::Guid missing = zb::Guid::Parse("{0A1B2C3D-0000-4000-8000-0000000000A2}");
  // The second round would behave differently if the first failure had left an empty entry in the
  // cache.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(ErrorText([&] { a->GetService(missing); }),
              "Module {0A1B2C3D-0000-4000-8000-0000000000A2} is not registered");
  // An instance without the interface fails the cast.
  board->ModuleRegister()->RegisterModule(
      [](Ref<zb::IInterface>& instance) { instance = zb::Construct<FakeMailer>(); }, missing,
      "Wrong");
  // The factory now runs, as the earlier failures were not cached, but it makes a FakeMailer,
  // which does not support the ID ending in A2 that was asked for.
  EXPECT_THROW(a->GetService(missing), zb::EIntfCastError);
}

// A mailer that does nothing: the named getters hand out what the register makes.
class NullMailer : public test::TEMailerStub {
 public:
  // The one method supplied here; TEMailerStub covers the rest of the interface.
  void SendMessage(const AnsiString&, const AnsiString&, const AnsiString&,
                   const AnsiString&) override {}
};

TEST_F(ContextTest, NamedGettersAreTheCachedServices) {
  // Without a current context the free getter gives an empty reference instead of raising an
  // error.
  EXPECT_FALSE(ContextEMailer());  // no context on the thread
  board->ModuleRegister()->RegisterModule(
      [](Ref<zb::IInterface>& instance) { instance = zb::Construct<NullMailer>(); },
      IqxEMailer::IID, "EMail Module");
  Ref<IqxContext> context = manager->CreateThreadContext("bob@acme", "", "", "");
  Ref<IqxEMailer> mailer = context->GetEMailer();
  ASSERT_TRUE(mailer);
  EXPECT_EQ(zb::Identity(ContextEMailer()), zb::Identity(mailer));
  EXPECT_EQ(zb::Identity(context->Service<IqxEMailer>()), zb::Identity(mailer));
  // With a real context on the thread, a service that is not registered is an error, unlike the
  // case without a context above.
  EXPECT_EQ(ErrorText([&] { ContextVmrEngine(); }),
            "Module {24660AC5-B056-43E1-B66E-548E47FC0DFF} is not registered");
  // The dummy context has none of them.
  manager->SetThreadContext(zb::Construct<TqxDummyContext>());
  // The mailer module is still registered, so the empty result comes from the dummy context and
  // not from the register.
  EXPECT_FALSE(ContextEMailer());
  EXPECT_FALSE(Context()->GetRWLocalEngine());
}

TEST_F(ContextTest, DomainInfoComesFromTheResolver) {
  Ref<IqxContext> context = manager->CreateContext("bob@acme", "", "", "");
  // The failure is not remembered: the same context finds its domain once a resolver is installed
  // below.
  EXPECT_EQ(ErrorText([&] { context->GetDomainInfo(); }),
            "Quintara domain \"acme\" is not registered");
  Ref<IqxDomainInfo> info = zb::Construct<TqxDomainInfo>();
  SetDomainInfoResolver(
      [&](const AnsiString& domain) { return domain == "acme" ? info : nullptr; });
  EXPECT_EQ(zb::Identity(context->GetDomainInfo()), zb::Identity(info));
  // The resolver is global and its lambda refers to the local info, so it must be removed before
  // this test returns.
  SetDomainInfoResolver(nullptr);
}

TEST_F(ContextTest, CallbacksDefaultToNothingAndReachTheModule) {
  Ref<IqxContext> context = manager->CreateThreadContext("bob", "", "", "");
  Ref<IqxContextCallbacks> none = context->GetCallbacks();
  // Without a callbacks module a context still has a callbacks object, so the StartWait below has
  // something to call and simply has no visible effect.
  ASSERT_TRUE(none);
  StartWait("nobody listens", 3);
  Ref<RecordingCallbacks> recorder = zb::Construct<RecordingCallbacks>();
  context->SetCallbacks(recorder);
  StartWait("Loading", 10);
  // The maximum of -1 must reach the callbacks unchanged, as the "4/-1" in the log shows.
  UpdateWait("Loading", 4, -1);
  EndWait();
  EXPECT_EQ(recorder->log, "start Loading 10;update Loading 4/-1;end;");
  // A new context takes the "Context Callbacks" module's.
  board->ModuleRegister()->RegisterModule(
      [recorder](Ref<zb::IInterface>& instance) { instance = recorder; }, IqxContextCallbacks::IID,
      "Context Callbacks");
  Ref<IqxContext> fresh = manager->CreateContext("amy", "", "", "");
  EXPECT_EQ(zb::Identity(fresh->GetCallbacks()), zb::Identity(recorder));
}

TEST_F(ContextTest, DummyContextHasNothingAndRunsNothing) {
  Ref<IqxContext> dummy = zb::Construct<TqxDummyContext>();
  manager->SetThreadContext(dummy);
  // The dummy context has no callbacks object at all, so the free wait functions must cope with an
  // empty reference.
  StartWait("ignored", 1);
  EndWait();
  EXPECT_EQ(dummy->GetID(), "");
  EXPECT_FALSE(dummy->GetUserAccount());
  EXPECT_FALSE(dummy->GetSecurity());
  EXPECT_FALSE(dummy->GetCallbacks());
  // The task is refused with an assertion, so a caller cannot mistake the dummy context for one
  // that ran it.
  EXPECT_EQ(ErrorText([&] {
              dummy->RunParallelTask([](const TqxParallelParams&) {}, {}, "t",
                                     zb::ThreadPriority::Normal, nullptr);
            }),
            "Assertion failure");
  // The general look-up raises the register's error text, whereas the named getters of the dummy
  // context return empty references.
  EXPECT_EQ(ErrorText([&] { dummy->GetService(IqxDataAccess::IID); }),
            "Module {F57F7D0F-79AD-4B34-9300-F32E5E30D434} is not registered");
}

// A new flag takes the domain of the thread's account: none without a context, none under
// the dummy context (no account), the account's under a user's context.
TEST_F(ContextTest, NewGlobalFlagTakesTheDomainOfTheThreadsAccount) {
  EXPECT_EQ(zb::Construct<TqxGlobalFlagInfo>()->GetDomain(), "");
  manager->SetThreadContext(zb::Construct<TqxDummyContext>());
  EXPECT_EQ(zb::Construct<TqxGlobalFlagInfo>()->GetDomain(), "");
  // The result is dropped, yet the context lives on because it is the thread's current one. The
  // flag takes the domain with the spelling used here, "Acme".
  manager->CreateThreadContext("bob@Acme", "", "", "");
  EXPECT_EQ(zb::Construct<TqxGlobalFlagInfo>()->GetDomain(), "Acme");
}

}  // namespace
}  // namespace qx
