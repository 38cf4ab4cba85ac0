// Asynchronous calls without running work: entry points, refusals and failures that reach
// the caller of MakeCall.
#include "client/async_calls_fixture.h"

namespace qx::test {
namespace {

// These cases check what MakeCall does when no call gets to run. A wrong request, such as an
// unknown name or a thread without an account, raises an exception, while lack of room gives back
// an empty ID and no error. In both cases the list of current calls stays empty and no result is
// delivered.
const bool kAsyncCallsEnv = InstallFrameworkEnvironment();

using AsyncCallsSetup = AsyncCallsFixture;

TEST_F(AsyncCallsSetup, EntryPointsByNameWithoutRegardToCase) {
  EXPECT_TRUE(calls->EntryPointExists("wait"));
  EXPECT_TRUE(calls->EntryPointExists("WAIT"));
  EXPECT_FALSE(calls->EntryPointExists("Other"));
  try {
    calls->RegisterEntryPoint("WAIT",
                              [](const Ref<zb::IzbListOfValues>&, Ref<zb::IzbListOfValues>&) {});
    // Reached only if the second registration raises nothing; the name differs from the fixture's
    // "Wait" only in case.
    ADD_FAILURE() << "a second registration was accepted";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "String list does not allow duplicates");
  }
  EXPECT_EQ(calls->GetMaxThreads(), zb::GetProcessorCount());
}

TEST_F(AsyncCallsSetup, FailuresThatReachTheCaller) {
  struct Case {
    const char* what;
    bool withAccount;
    AnsiString name;
    AnsiString message;
  } cases[] = {
      {"unregistered name", true, "Nope", "Invalid asynchronous call \"Nope\""},
      {"thread without a context", false, "Wait", "No user account in the calling context"},
  };
  for (const Case& c : cases) {
    Ref<IqxContext> saved;
    // Setting a context returns the one it replaces, which is kept so that the thread gets it back
    // before the next case.
    if (!c.withAccount) saved = manager->SetThreadContext(nullptr);
    try {
      calls->MakeCall(c.name, KeyParams("k"), 1, OnResult());
      ADD_FAILURE() << c.what << ": no error";
    } catch (const zb::Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
    if (!c.withAccount) manager->SetThreadContext(saved);
    EXPECT_EQ(calls->GetCurrentCalls()->GetCount(), 0) << c.what;
  }
}

TEST_F(AsyncCallsSetup, RefusedWithoutError) {
  // A pool that runs nothing, and a limit of no threads.
  Ref<zb::TThreadManager> closed = zb::TThreadManager::Create("Closed TM");
  // With capacity 0 the pool cannot start a task, so the refusal comes from the pool although the
  // call limit was left alone.
  closed->SetCapacity(0);
  Ref<TqxAsyncCalls> none = TqxAsyncCalls::Create(closed);
  none->RegisterEntryPoint("Wait",
                           [](const Ref<zb::IzbListOfValues>&, Ref<zb::IzbListOfValues>&) {});
  EXPECT_EQ(none->MakeCall("Wait", KeyParams("a"), 1, OnResult()), "");
  EXPECT_EQ(none->GetCurrentCalls()->GetCount(), 0);

  calls->SetMaxThreads(0);
  // Urgency does not help here: -100 would overtake a running call at an ordinary limit, but a
  // limit of 0 admits nothing.
  EXPECT_EQ(calls->MakeCall("Wait", KeyParams("b"), -100, OnResult()), "");
  // An unknown name is refused before it is looked up.
  EXPECT_EQ(calls->MakeCall("Nope", KeyParams("c"), -100, OnResult()), "");
  // An ID that is not in the list gives -1 in place of the former priority.
  EXPECT_EQ(calls->ChangePriority("00000000000000000000000000000000", 3), -1);
  calls->Terminate("00000000000000000000000000000000");  // nothing to stop
  EXPECT_TRUE(delivered.Items().empty());
}

}  // namespace
}  // namespace qx::test
