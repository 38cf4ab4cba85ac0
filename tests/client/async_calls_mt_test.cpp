// Asynchronous calls running on the pool: admission and throttling by priority, results by
// callback or through the caller's context, errors as "$ERROR", stopping, and a full pool.
#include <thread>

#include "classlib/runtime/error_text.h"
#include "client/async_calls_fixture.h"
#include "framework/core/module_register.h"
#include "framework/values/report_list.h"
#include "framework/values/report_results.h"

namespace qx::test {
namespace {

// Calls to "Wait" are held at named gates, so they are still running while their list entries and
// thread priorities are checked. MakeCall gives back an ID, which then finds the list entry,
// matches the delivery and names the call to change or stop. A lower priority number is more
// urgent, and it decides both who is let in at the limit and whose thread is slowed. Calls end on
// pool threads, so tests wait for a delivery or an idle state before they check the outcome. A
// recording report engine and a pool wrapper make throttling notices and task starts visible.
const bool kAsyncCallsEnv = InstallFrameworkEnvironment();

using P = zb::ThreadPriority;
using AsyncCalls = AsyncCallsFixture;

// At the limit a new call gets in only when it is more urgent than the least urgent running one.
// Against a running 5, a new 5 or 6 is refused, while 3 or 0 is admitted as a third call and the 5
// drops to the lowest thread priority.
TEST_F(AsyncCalls, AdmissionAtTheLimitThrottlesTheLeastUrgent) {
  // MaxThreads 2 with calls of priorities 1 and 5 running.
  struct Case {
    int32_t priority;
    bool admitted;
  } cases[] = {{5, false}, {6, false}, {3, true}, {0, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    // The recorder's whole history per thread is compared below, and the pool may reuse a thread,
    // so entries from the previous round have to go.
    PriorityRecorder::Instance().Clear();
    // The round number makes the keys differ between rounds, so a gate opened in one round cannot
    // let a call of the next one through.
    AnsiString k1 = std::to_string(++n) + "p1", k5 = std::to_string(n) + "p5",
               kNew = std::to_string(n) + "new";
    calls->SetMaxThreads(2);
    AnsiString one = Start(k1, 1);
    AnsiString five = Start(k5, 5);
    AnsiString added = calls->MakeCall("Wait", KeyParams(kNew), c.priority, OnResult());
    EXPECT_EQ(!added.empty(), c.admitted);
    // The thread IDs are taken while both calls are still held at their gates, because they are
    // needed after the calls have ended.
    uint32_t t1 = ThreadOf(one), t5 = ThreadOf(five);
    if (c.admitted) {
      gates.WaitStarted(kNew);
      EXPECT_EQ(PriorityRecorder::Instance().Last(ThreadOf(added)), P::Lower);
      EXPECT_EQ(PriorityRecorder::Instance().Of(t5), (std::vector<P>{P::Lower, P::Lowest}));
    } else {
      EXPECT_EQ(PriorityRecorder::Instance().Of(t5), (std::vector<P>{P::Lower}));
    }
    EXPECT_EQ(PriorityRecorder::Instance().Of(t1), (std::vector<P>{P::Lower}));
    // An admitted call takes the list over the limit: three calls run although the maximum is 2,
    // since the throttled one is slowed and not stopped.
    EXPECT_EQ(calls->GetCurrentCalls()->GetCount(), c.admitted ? 3 : 2);

    for (const AnsiString& k : {k1, k5, kNew}) gates.Open(k);
    WaitIdle();
    EXPECT_EQ(calls->GetCurrentCalls()->GetCount(), 0);
    // Every call gave its thread back at normal priority.
    EXPECT_EQ(PriorityRecorder::Instance().Last(t1), P::Normal);
    EXPECT_EQ(PriorityRecorder::Instance().Last(t5), P::Normal);
  }
  // The two refused rounds deliver two results each and the two admitted rounds three each: 2 + 2
  // + 3 + 3 = 10.
  EXPECT_EQ(delivered.Items().size(), 10u);
}

TEST_F(AsyncCalls, ACallersAccountWithoutADomainIsListedAtDomainDefault) {
  Ref<IqxContext> caller = TqxContext::Create("", "bob", "pw", "", "");
  // The listed user comes from the context of the thread that makes the call, so this has to be
  // set before Start.
  manager->SetThreadContext(caller);
  AnsiString id = Start("bob", 1);
  ASSERT_FALSE(id.empty());
  Ref<IqxCallInfo> info = calls->GetCurrentCalls()->FindCall(id);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetUser(), "bob@default");
  gates.Open("bob");
  delivered.WaitFor(1);
  manager->SetThreadContext(context);
}

// Lowering the limit below the number of running calls stops none of them; it slows the least
// urgent. Changing a priority then sorts the list again and moves the slowing to another call.
TEST_F(AsyncCalls, ChangePriorityAndLimitReorderTheCalls) {
  calls->SetMaxThreads(2);
  AnsiString a = Start("a", 1);
  AnsiString b = Start("b", 5);
  uint32_t ta = ThreadOf(a), tb = ThreadOf(b);
  Ref<IqxCurrentCalls> list = calls->GetCurrentCalls();
  // The ID is passed in lower case to show that the lookup ignores case.
  Ref<IqxCallInfo> info = list->FindCall(zb::AnsiLowerCase(b));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetName(), "Wait");
  EXPECT_EQ(info->GetUser(), "alice@dom");
  EXPECT_NE(info->GetTaskID(), 0);

  calls->SetMaxThreads(1);
  EXPECT_EQ(PriorityRecorder::Instance().Last(tb), P::Lowest);
  // ChangePriority returns the priority the call had before, here 5. With 0 the call overtakes the
  // one at 1, so under the limit of 1 their roles swap: b's thread rises to Lower and a's falls to
  // Lowest.
  EXPECT_EQ(calls->ChangePriority(b, 0), 5);
  // The list was fetched before the change and still shows the new order, so it is a live view and
  // not a snapshot.
  EXPECT_EQ(list->GetCall(0)->GetCallID(), b);
  EXPECT_EQ(PriorityRecorder::Instance().Last(tb), P::Lower);
  EXPECT_EQ(PriorityRecorder::Instance().Of(ta), (std::vector<P>{P::Lower, P::Lowest}));
  EXPECT_EQ(calls->GetMaxThreads(), 1);

  gates.Open("a");
  gates.Open("b");
  std::vector<Delivery> got = delivered.WaitFor(2);
  for (const Delivery& d : got) {
    // The two calls may end in either order, so each delivery is matched by its ID and not by its
    // position.
    EXPECT_EQ(d.results->GetValue("Done").AsString(), d.callID == a ? "a" : "b");
  }
}

// The routine sees a context with an ID of its own, but the account and callbacks are the very
// same objects as the caller's.
TEST_F(AsyncCalls, RunsUnderACloneThatSharesAccountAndCallbacks) {
  struct Seen {
    AnsiString id;
    IqxUserAccount* account = nullptr;
    IqxContextCallbacks* callbacks = nullptr;
  } seen;
  calls->RegisterEntryPoint(
      "Who", [&seen](const Ref<zb::IzbListOfValues>& params, Ref<zb::IzbListOfValues>& results) {
        Ref<IqxContext> own = Context();
        // The raw pointers are kept only to compare identity. The test reads them after the
        // delivery, when the routine has finished writing.
        seen = {own->GetID(), own->GetUserAccount().get(), own->GetCallbacks().get()};
        results = params;
      });
  Ref<zb::IzbListOfValues> params = KeyParams("who");
  AnsiString id = calls->MakeCall("Who", params, 1, OnResult());
  std::vector<Delivery> got = delivered.WaitFor(1);
  EXPECT_EQ(got[0].callID, id);
  // The routine handed its parameters back as results, and the same object arrives, not a copy.
  EXPECT_EQ(got[0].results.get(), params.get());
  EXPECT_FALSE(seen.id.empty());
  EXPECT_NE(seen.id, context->GetID());
  EXPECT_EQ(seen.account, context->GetUserAccount().get());
  EXPECT_EQ(seen.callbacks, static_cast<IqxContextCallbacks*>(callbacks.get()));
  EXPECT_TRUE(callbacks->returned.Items().empty());  // the callback took the results
}

// With no result handler given to MakeCall, the outcome goes to the callbacks of the caller's
// context. An exception does not discard results already set: "partial" arrives with "Rows" and
// "$ERROR", which makes 2 values, and "plain" with "$ERROR" alone.
TEST_F(AsyncCalls, ErrorsArriveAsFullMessagesThroughTheCallersCallbacks) {
  calls->RegisterEntryPoint(
      "Fail", [](const Ref<zb::IzbListOfValues>& params, Ref<zb::IzbListOfValues>& results) {
        if (KeyOf(params) == "partial") {
          results = zb::Construct<zb::TzbListOfValues>();
          results->AddValue("Rows", 3);
          throw zb::Exception("Disk full");
        }
        throw std::runtime_error("Disk full");
      });
  struct Case {
    AnsiString key;
    int32_t values;  // results hold "$ERROR" and what the routine had given before
  } cases[] = {{"plain", 1}, {"partial", 2}};
  size_t n = 0;
  for (const Case& c : cases) {
    AnsiString id = calls->MakeCall("Fail", KeyParams(c.key), 1, nullptr);
    // One call is made at a time, so the newest of the n deliveries belongs to this round.
    Delivery d = callbacks->returned.WaitFor(++n).back();
    EXPECT_EQ(d.callID, id) << c.key;
    ASSERT_TRUE(d.results) << c.key;
    EXPECT_EQ(d.results->GetCount(), c.values) << c.key;
    zb::TExtendedErrorMessageRecord parts =
        zb::ParseExtendedErrorMessage(d.results->GetValue("$ERROR").AsString());
    EXPECT_EQ(parts.Message, "Disk full\r\r") << c.key;  // the returns before the tags stay
    EXPECT_FALSE(parts.TimeStamp.empty()) << c.key;
    EXPECT_NE(parts.Details.find("Software version: "), AnsiString::npos) << c.key;
  }
  WaitIdle();
  EXPECT_EQ(calls->GetCurrentCalls()->GetCount(), 0);
  EXPECT_TRUE(delivered.Items().empty());
}

// A stopped call ends without delivering anything, whether it is stopped by its ID, with all
// others, or by releasing the object.
TEST_F(AsyncCalls, TerminateStopsWithoutResults) {
  // The limit is set above the number of calls made here, so none is refused or throttled.
  calls->SetMaxThreads(8);
  AnsiString a = Start("a", 1);
  AnsiString b = Start("b", 2);
  calls->Terminate(a);  // one call; does not wait
  gates.Open("b");
  std::vector<Delivery> got = delivered.WaitFor(1);
  EXPECT_EQ(got[0].callID, b);

  Start("c", 1);
  Start("d", 2);
  Start("e", 3);
  calls->Terminate("");  // every call, and waits for them
  // The five are a to e. The count is read with no further wait, so it holds only if Terminate
  // itself waited, also for a if that was still ending.
  EXPECT_EQ(ended.load(), 5);
  EXPECT_EQ(calls->GetCurrentCalls()->GetCount(), 0);

  // Releasing the object stops what runs and waits for it as well.
  Start("f", 1);
  calls = nullptr;
  EXPECT_EQ(ended.load(), 6);
  // Of the six calls only b was allowed to finish, so its delivery remains the only one.
  EXPECT_EQ(delivered.Items().size(), 1u);
  EXPECT_TRUE(callbacks->returned.Items().empty());
}

// The report-writer engine of the call's context, as a local service (told about throttling
// and stopping) or as a remote proxy (never told).
class FakeReportEngine : public zb::TInterfacedObject,
                         public virtual IqxRWRemoteEngine,
                         public virtual IqxAsyncCallRequest {
  ZB_INTERFACES(zb::TInterfacedObject, IqxRWRemoteEngine, IqxAsyncCallRequest)
 public:
  void SetThrottled(bool throttled) override { Record(throttled ? "throttled" : "unthrottled"); }
  void StopRequest() override { Record("stop"); }
  // The engine's own work is not used by these tests.
  Ref<zb::IQxDualStream> RunReports(TrwReportList&) override { return nullptr; }
  Ref<TrwReportResults> RunReportsToResults(TrwReportList&) override { return nullptr; }
  Ref<zb::IQxDualStream> RunQBQuery(const Ref<zb::IInterface>&, int32_t, int32_t) override {
    return nullptr;
  }
  void ClearReportCache() override {}
  void SetMaxReportThreads(int32_t) override {}
  // Hands out a copy made under the lock, since notices can come from another thread than the one
  // that checks them.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }

 private:
  void Record(const std::string& e) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(e);
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// It still implements the request interface by inheritance, so the proxy interface alone must keep
// the notices away.
class FakeReportEngineProxy : public FakeReportEngine, public virtual IqxProxyModule {
  ZB_INTERFACES(FakeReportEngine, IqxProxyModule)
 public:
  void ProxyModule() override {}
};

// The same sequence runs with a local engine and with a proxy. The slow call is throttled and then
// stopped, which the local engine hears in that order; the urgent call's engine hears nothing in
// either round.
TEST_F(AsyncCalls, LocalRequestsAreToldAndProxiesAreNot) {
  std::mutex mutex;
  std::vector<Ref<FakeReportEngine>> engines;  // in the order the calls asked for them
  bool remote = false;
  board->ModuleRegister()->RegisterModule(
      [&](Ref<zb::IInterface>& instance) {
        Ref<FakeReportEngine> engine;
        // The flag is read when a call asks for its engine, so one registration serves both
        // rounds.
        if (remote)
          engine = zb::Construct<FakeReportEngineProxy>();
        else
          engine = zb::Construct<FakeReportEngine>();
        std::lock_guard<std::mutex> guard(mutex);
        engines.push_back(engine);
        instance = Ref<IqxRWRemoteEngine>(engine);
      },
      IqxRWRemoteEngine::IID, "RW Remote Engine");
  using Events = std::vector<std::string>;
  struct Case {
    bool remote;
    Events told;
  } cases[] = {{false, {"throttled", "stop"}}, {true, {}}};
  int n = 0;
  for (const Case& c : cases) {
    remote = c.remote;
    engines.clear();
    AnsiString slow = std::to_string(++n) + "slow", urgent = std::to_string(n) + "urgent";
    calls->SetMaxThreads(1);
    AnsiString s = Start(slow, 5);
    Start(urgent, 1);  // throttles the first
    // The task ID has to be read before the stop, because the call's list entry may be gone
    // afterwards.
    int32_t slowTask = calls->GetCurrentCalls()->FindCall(s)->GetTaskID();
    calls->Terminate(s);
    // The slow call must be over before the urgent one is let go; otherwise the urgent call's end
    // could lift the throttling and add another notice.
    pool->WaitForTaskEnd(slowTask);
    gates.Open(urgent);
    WaitIdle();
    ASSERT_EQ(engines.size(), 2u);
    EXPECT_EQ(engines[0]->Events(), c.told) << "remote " << c.remote;
    EXPECT_EQ(engines[1]->Events(), Events{}) << "remote " << c.remote;
  }
}

// A pool that reports each start before it is made and may hold the starter until the
// task's body runs; the rest goes to the real pool.
class ObservedPool : public zb::TInterfacedObject, public virtual zb::IThreadManager {
  ZB_INTERFACES(zb::TInterfacedObject, zb::IThreadManager)
 public:
  Ref<zb::IThreadManager> inner;
  zb::TEvent starting{true, false};
  std::atomic<bool> holdUntilBodyRuns{false};

  // The event is set before the inner pool is asked, because that request can block until a thread
  // is free. In holding mode the starter returns only once the body has begun.
  int32_t RunTask(zb::TaskRoutine routine, const AnsiString& name, P priority) override {
    starting.Set();
    if (!holdUntilBodyRuns) return inner->RunTask(std::move(routine), name, priority);
    // Shared ownership keeps the event alive for whichever of the starter and the body uses it
    // last.
    auto began = std::make_shared<zb::TEvent>(true, false);
    int32_t id = inner->RunTask(
        [began, r = std::move(routine)] {
          began->Set();
          r();
        },
        name, priority);
    // An ID of 0 means that no task was started, so no body would ever set the event and the wait
    // would not end.
    if (id != 0) began->WaitFor();
    return id;
  }
  // Goes through RunTask so that starts made this way are reported and held too.
  int32_t RunMethodTask(zb::TaskRoutine method, const AnsiString& name, P priority) override {
    return RunTask(std::move(method), name, priority);
  }
  void RunInMainThread(zb::TaskRoutine r) override { inner->RunInMainThread(std::move(r)); }
  void RunMethodInMainThread(zb::TaskRoutine r) override {
    inner->RunMethodInMainThread(std::move(r));
  }
  void WaitForTaskEnd(int32_t id) override { inner->WaitForTaskEnd(id); }
  void SetCapacity(int32_t count) override { inner->SetCapacity(count); }
  int32_t GetCapacity() override { return inner->GetCapacity(); }
  AnsiString GetStatusText() override { return inner->GetStatusText(); }
  void StopTask(int32_t id) override { inner->StopTask(id); }
  bool TaskIsFinished(int32_t id) override { return inner->TaskIsFinished(id); }
  uint32_t GetTaskThreadID(int32_t id) override { return inner->GetTaskThreadID(id); }
  int32_t GetIdleThreadLifetime() override { return inner->GetIdleThreadLifetime(); }
  void SetIdleThreadLifetime(int32_t ms) override { inner->SetIdleThreadLifetime(ms); }
  bool AllThreadsBusy() override { return inner->AllThreadsBusy(); }
  bool AllThreadsIdle() override { return inner->AllThreadsIdle(); }
};

class AsyncCallsOnTwoThreads : public AsyncCallsFixture {
 protected:
  int32_t PoolSize() const override { return 2; }
  Ref<zb::IThreadManager> Pool() override {
    // The wrapper is made once and reused, so the test controls the same pool object that the
    // calls were given.
    if (!observed) {
      observed = zb::Construct<ObservedPool>();
      observed->inner = pool;
    }
    return observed;
  }
  void TearDown() override {
    // The base class takes down its objects first, while the wrapper they may still use is held
    // here.
    AsyncCallsFixture::TearDown();
    observed = nullptr;
  }
  Ref<ObservedPool> observed;
};

// The limit of 8 admits a third call, but the pool has only two threads, so MakeCall blocks inside
// the start. Running calls must still be able to leave the list then, or the thread it waits for
// would never come free.
TEST_F(AsyncCallsOnTwoThreads, ACallWaitingForAThreadLetsRunningCallsEnd) {
  calls->SetMaxThreads(8);
  AnsiString a = Start("a", 1);
  AnsiString b = Start("b", 2);
  ASSERT_TRUE(pool->AllThreadsBusy());
  // Starting a and b has already set the event; without the reset the wait below would return
  // before the third call got to the pool.
  observed->starting.Reset();
  AnsiString c;
  std::thread third([&] {
    // A new thread has no context of its own, and MakeCall fails without a user account.
    manager->SetThreadContext(context);
    c = calls->MakeCall("Wait", KeyParams("c"), 3, OnResult());
    manager->ClearThreadContext();
  });
  // The third call waits for a thread; the first one ends meanwhile and must leave the list.
  ASSERT_TRUE(observed->starting.WaitFor(60000));
  gates.Open("a");
  gates.WaitStarted("c");
  gates.Open("b");
  gates.Open("c");
  std::vector<Delivery> got = delivered.WaitFor(3);
  // The other thread writes c, so it has to be joined before c is read.
  third.join();
  std::set<AnsiString> ids;
  for (const Delivery& d : got) ids.insert(d.callID);
  EXPECT_EQ(ids, (std::set<AnsiString>{a, b, c}));
}

// The starter is held until the body runs, so the body begins while MakeCall has no task ID yet.
// By the time the routine reaches its gate, the call must be in the list.
TEST_F(AsyncCallsOnTwoThreads, ABodyThatStartsFirstWaitsForItsCall) {
  observed->holdUntilBodyRuns = true;  // the body runs before MakeCall lists the call
  AnsiString id = calls->MakeCall("Wait", KeyParams("early"), 1, OnResult());
  gates.WaitStarted("early");
  EXPECT_TRUE(calls->GetCurrentCalls()->FindCall(id));
  gates.Open("early");
  EXPECT_EQ(delivered.WaitFor(1)[0].callID, id);
}

}  // namespace
}  // namespace qx::test
