// Task requests: their stream form, the start with its four results, the lock flag, the
// return with "$ERROR" and "$WARNING", progress, and ending a call through the registry
// that started it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "classlib/object_stream_bytes.h"
#include "support/tasks/engine_fixture.h"
#include "tasks/engine/task_files.h"

namespace qx::test {
namespace {

const bool kEngineRequestEnv = InstallFrameworkEnvironment();

using zb::Variant;

// Requests are found by their place in the order they were added. The cast goes from the interface
// to the class, because the tests use members such as LockHeld() and Execute() on the object
// itself.
Ref<TqxTaskRequest> NthRequest(TqxCustomTask& task, int32_t index) {
  return Ref<TqxTaskRequest>(dynamic_cast<TqxTaskRequest*>(task.GetRequests()->Get(index).get()));
}

TEST(TaskRequestForm, DefaultRouteAndNilListsBytes) {
  // The arguments are ID, method, params, route, value and lock flag. An empty route is replaced
  // by the default, which is why the bytes below hold "End.Merge".
  Ref<TqxTaskRequest> request = TqxTaskRequest::Create("ABC", "", nullptr, "", 5, "");
  // The size is given because of the zero bytes inside: 1 + 4 + 10 + 4 + 3 + 4 x 4 = 38. The
  // length bytes are separate literals, since the A of "ABC" and the E of "End" are hex digits and
  // would be drawn into the escape.
  const std::string expected{
      "\x00"  // revision
      "\x03"
      "ABC"  // ID
      "\x09"
      "End.Merge"          // RouteName (the default)
      "\x05\x00\x00\x00"   // Value 5
      "\x00"               // LockFlagName ""
      "\x00"               // MethodName ""
      "\x00"               // State 0
      "\x00\x00\x00\x00"   // Params: nil
      "\x00\x00\x00\x00"   // ErrorText ""
      "\x00\x00\x00\x00"   // WarningText ""
      "\x00\x00\x00\x00",  // Results: nil
      38};
  EXPECT_EQ(zb::PlainForm(*request), expected);
  // The reader is made with other values, a generated ID and a value of 0, so "ABC" and 5 can have
  // come only from the bytes.
  Ref<TqxTaskRequest> back = TqxTaskRequest::Create("", "", nullptr, "", 0, "");
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  stream->SetAsString(expected);
  // Reading begins at the stream's position, so it is put back to the start first.
  stream->SetPosition(0);
  back->ReadFromStream(*stream);
  EXPECT_EQ(back->GetID(), "ABC");
  EXPECT_EQ(back->GetValue(), 5);
  EXPECT_EQ(back->GetParams(), nullptr);
  EXPECT_EQ(back->GetResults(), nullptr);
}

TEST(TaskRequestForm, NewRequestGetsAnIDAndTheEndRoute) {
  Ref<TqxTaskRequest> request = TqxTaskRequest::Create("", "M", nullptr, "", 0, "");
  EXPECT_EQ(request->GetID().size(), 32u);
  EXPECT_EQ(request->GetRouteName(), "End.Merge");
}

TEST(TaskRequestForm, ParamsTravelInTheirSelfDescribingForm) {
  Ref<zb::TzbListOfValues> params = zb::Construct<zb::TzbListOfValues>();
  // The list must arrive in a request that was made without one, with its value still found by
  // name and readable as the integer 3.
  params->AddValue("Value", Variant(int32_t{3}));
  Ref<TqxTaskRequest> request = TqxTaskRequest::Create("R", "Double", params, "Work.Fork", 1, "F");
  Ref<TqxTaskRequest> back = TqxTaskRequest::Create("", "", nullptr, "", 0, "");
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  request->WriteToStream(*stream);
  stream->SetPosition(0);
  back->ReadFromStream(*stream);
  EXPECT_EQ(back->GetMethodName(), "Double");
  EXPECT_EQ(back->GetRouteName(), "Work.Fork");
  EXPECT_EQ(back->GetLockFlagName(), "F");
  ASSERT_NE(back->GetParams(), nullptr);
  EXPECT_EQ(back->GetParams()->GetValue("Value").AsInteger(), 3);
}

TEST(TaskRequestProgress, LevelsStack) {
  Ref<TqxTaskRequest> request = TqxTaskRequest::Create("R", "", nullptr, "", 0, "");
  request->StartWait("Outer", 10);
  request->StartWait("", 5);
  EXPECT_EQ(request->GetProgress(), "Outer");  // an empty text keeps the outer one
  // The update changes the text of the innermost level alone: the levels go from "Outer", "" to
  // "Outer", "Inner", and taking the last one back brings "Outer" out again.
  request->UpdateWait("Inner", 2, -1);
  EXPECT_EQ(request->GetProgress(), "Inner");
  request->EndWait();
  EXPECT_EQ(request->GetProgress(), "Outer");
  request->EndWait();
  request->EndWait();  // nothing left to take back
  EXPECT_EQ(request->GetProgress(), "");
}

// A task whose "Begin" adds the requests (method, flag) given, with IDs R0, R1, ..., routed
// "Collect.Merge", after its first step.
class TaskRequestsTest : public EngineFixture {
 protected:
  // The list is copied into the function given to the task, because the task may call it after
  // this method has returned. A pair {"Remote", "F"} at index 0 becomes request R0 with method
  // Remote and lock flag F.
  Ref<TqxTestEngineTask> Started(std::vector<std::pair<AnsiString, AnsiString>> specs) {
    Ref<TqxTestEngineTask> task =
        NewTask([specs](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
          if (phase != "Begin") return;
          for (size_t i = 0; i < specs.size(); ++i)
            t.Add(specs[i].first, "Collect.Merge", 0, specs[i].second, "R" + std::to_string(i));
        });
    // This one call activates "Begin" and also makes the first pass over the added requests, so on
    // return each has been started, refused or not reached.
    task->RunTask();
    return task;
  }
};

TEST_F(TaskRequestsTest, ReportedErrorAndWarningLeaveTheResults) {
  // The third case puts the two reserved names side by side between ordinary ones: taking both out
  // must skip neither, and must leave A and B in their order.
  const struct {
    std::vector<std::pair<const char*, const char*>> values;
    const char* error;
    const char* warning;
    std::vector<AnsiString> left;
  } cases[] = {
      {{{"$ERROR", "x"}, {"A", "1"}}, "x", "", {"A"}},
      {{{"$WARNING", "w"}}, "", "w", {}},
      {{{"A", "1"}, {"$ERROR", "e"}, {"$WARNING", "w"}, {"B", "2"}}, "e", "w", {"A", "B"}},
      {{}, "", "", {}},
  };
  for (const auto& c : cases) {
    // The fake service accepts "Remote" and sends no answer of its own, so the request stays
    // executing until the test plays the return itself.
    Ref<TqxTestEngineTask> task = Started({{"Remote", ""}});
    Ref<TqxTaskRequest> request = NthRequest(*task, 0);
    Ref<zb::TzbListOfValues> results = zb::Construct<zb::TzbListOfValues>();
    for (const auto& [name, value] : c.values) results->AddValue(name, Variant(AnsiString(value)));
    // The return must carry the request's current call ID; one with another ID is ignored, as the
    // next test shows.
    request->AsyncCallReturn(request->GetCallID(), results);
    EXPECT_EQ(request->GetState(), kRequestFinished);
    EXPECT_EQ(request->GetErrorText(), c.error);
    EXPECT_EQ(request->GetWarningText(), c.warning);
    std::vector<AnsiString> left;
    for (int32_t i = 0; i < request->GetResults()->GetCount(); ++i)
      left.push_back(request->GetResults()->GetItem(i)->GetName());
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(request->GetCallID(), "");
    task->Terminate();
  }
}

TEST_F(TaskRequestsTest, ReturnWithoutResultsKeepsNil) {
  Ref<TqxTestEngineTask> task = Started({{"Remote", ""}});
  Ref<TqxTaskRequest> request = NthRequest(*task, 0);
  request->AsyncCallReturn(request->GetCallID(), nullptr);
  EXPECT_EQ(request->GetState(), kRequestFinished);
  EXPECT_EQ(request->GetResults(), nullptr);
  // A late return of a call that is no longer the request's changes nothing.
  Ref<zb::TzbListOfValues> late = zb::Construct<zb::TzbListOfValues>();
  late->AddValue("$ERROR", Variant(AnsiString("late")));
  // S1 is the ID the fake service gave to this call. The first return cleared it from the request,
  // so it no longer matches and the "$ERROR" inside is not taken over.
  request->AsyncCallReturn("S1", late);
  EXPECT_EQ(request->GetErrorText(), "");
}

TEST_F(TaskRequestsTest, MethodlessRequestFinishesDuringItsStart) {
  Ref<TqxTestEngineTask> task = Started({{"", ""}});
  Ref<TqxTaskRequest> request = NthRequest(*task, 0);
  EXPECT_EQ(request->GetState(), kRequestFinished);
  // Having no method gives an empty list, unlike the return without results above, which leaves
  // nil.
  ASSERT_NE(request->GetResults(), nullptr);
  EXPECT_EQ(request->GetResults()->GetCount(), 0);
  EXPECT_NE(task->GetLog().find("Request \"R0\" finished"), std::string::npos);
  // Nothing was sent out, so the log goes straight to "finished" without a "started" line for this
  // request.
  EXPECT_EQ(task->GetLog().find("Request \"R0\" started"), std::string::npos);
  EXPECT_EQ(task->GetState(), kTaskExecuting);
}

TEST_F(TaskRequestsTest, BusyFlagWaitsAndThePassGoesOn) {
  // The flag is taken before the task runs. A busy flag holds up just the request that needs it:
  // R0 waits and says for what, while R1 is started in the same pass.
  flags->Hold("F");
  Ref<TqxTestEngineTask> task = Started({{"Remote", "F"}, {"Remote", ""}});
  Ref<TqxTaskRequest> first = NthRequest(*task, 0), second = NthRequest(*task, 1);
  EXPECT_EQ(first->GetState(), kRequestWaiting);
  EXPECT_EQ(first->GetProgress(), "Waiting for locked flag F");
  EXPECT_FALSE(first->LockHeld());
  EXPECT_EQ(second->GetState(), kRequestExecuting);
  EXPECT_NE(task->GetLog().find("Request \"R1\" started"), std::string::npos);
  EXPECT_EQ(task->GetState(), kTaskExecuting);
  task->Terminate();
}

TEST_F(TaskRequestsTest, HeldFlagIsReleasedOnReturn) {
  Ref<TqxTestEngineTask> task = Started({{"Remote", "F"}});
  Ref<TqxTaskRequest> request = NthRequest(*task, 0);
  // Both sides are checked, the request's own record and the flag service, since either could be
  // out of step with the other.
  EXPECT_TRUE(request->LockHeld());
  EXPECT_TRUE(flags->Held("F"));
  request->AsyncCallReturn(request->GetCallID(), nullptr);
  EXPECT_FALSE(request->LockHeld());
  EXPECT_FALSE(flags->Held("F"));
}

// A call that is not accepted leaves its request waiting to be tried again, while a start that
// fails finishes it with an error. In both cases the pass ends there and the requests after it are
// left untouched.
TEST_F(TaskRequestsTest, RefusedOrFailedStartStopsThePass) {
  {
    // Only the first call is not accepted (result 2): the next request, which the service
    // would take, is not tried in this pass.
    Ref<TqxTestEngineTask> task = Started({{"Busy", ""}, {"Remote", ""}});
    EXPECT_EQ(NthRequest(*task, 0)->GetState(), kRequestWaiting);
    EXPECT_EQ(NthRequest(*task, 1)->GetState(), kRequestWaiting);
    const std::vector<std::string> calls = asyncFunctions->Calls();
    // The waiting state alone would not tell a request that was never tried from one that was
    // refused; the service's list of calls does.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "call Remote"), 0);
    EXPECT_EQ(task->GetState(), kTaskWaitingForResources);
    task->Terminate();
  }
  {
    // The flag is locked before the service is asked, so a refusal has to unlock it again, or it
    // would stay held by a request that is not running.
    asyncFunctions->Refuse();
    Ref<TqxTestEngineTask> task = Started({{"Remote", "F"}, {"Remote", ""}});
    EXPECT_EQ(NthRequest(*task, 0)->GetState(), kRequestWaiting);  // not accepted
    EXPECT_FALSE(flags->Held("F"));                                // the flag went back
    EXPECT_EQ(NthRequest(*task, 1)->GetState(), kRequestWaiting);  // never tried
    EXPECT_EQ(task->GetState(), kTaskWaitingForResources);
    task->Terminate();
  }
  {
    Ref<TqxTestEngineTask> task = Started({{"Boom", ""}, {"Remote", ""}});
    Ref<TqxTaskRequest> failed = NthRequest(*task, 0);
    EXPECT_EQ(failed->GetState(), kRequestFinished);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves the rest open.
    EXPECT_EQ(failed->GetErrorText().rfind("Service refused", 0), 0u);
    EXPECT_EQ(failed->GetResults(), nullptr);
    EXPECT_EQ(NthRequest(*task, 1)->GetState(), kRequestWaiting);
    task->Terminate();
  }
}

// A refused call would normally leave the request waiting. When its flag cannot be given back
// either, the request is finished with an error instead.
TEST_F(TaskRequestsTest, FlagThatCannotBeUnlockedFailsTheStart) {
  asyncFunctions->Refuse();
  flags->RefuseUnlocks();
  Ref<TqxTestEngineTask> task = Started({{"Remote", "F"}});
  Ref<TqxTaskRequest> request = NthRequest(*task, 0);
  EXPECT_EQ(request->GetState(), kRequestFinished);
  EXPECT_EQ(request->GetErrorText().rfind("Flag unlocking failed", 0), 0u);
}

TEST_F(TaskRequestsTest, ExecuteOfARequestNotWaitingIsAnAssertion) {
  Ref<TqxTestEngineTask> task = Started({{"Remote", ""}});
  // Execute() demands a waiting request, and this one is already executing after the first pass.
  EXPECT_THROW(NthRequest(*task, 0)->Execute(), zb::EAssertionFailed);
  task->Terminate();
}

TEST_F(TaskRequestsTest, ServiceCallsAreReprioritisedAndEndedThroughTheService) {
  Ref<TqxTestEngineTask> task = Started({{"Remote", "F"}});
  Ref<TqxTaskRequest> request = NthRequest(*task, 0);
  task->SetPriority(5);
  task->Terminate();
  // The priority and the end of the call reach the service under the ID it gave out, S1, in the
  // order the task was told of them.
  EXPECT_EQ(asyncFunctions->Calls(),
            (std::vector<std::string>{"call Remote", "priority S1 5", "terminate S1"}));
  EXPECT_EQ(request->GetState(), kRequestFinished);
  EXPECT_FALSE(flags->Held("F"));
  // Ending the task while the call is out unlocks the flag by force.
  EXPECT_EQ(flags->Calls().back(), "force F");
  EXPECT_EQ(task->GetExceptions(), "\rTask has been terminated");
}

TEST_F(TaskRequestsTest, FatalReturnFailureStillWritesTheFile) {
  // The task is made here and not by Started(), because it has to be opened on its state file
  // before its first run.
  Ref<TqxTestEngineTask> task = NewTask([](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
    if (phase == "Begin") t.Add("Remote", "Collect.Merge", 0, "F", "R0");
  });
  task->Open(StateFile());
  task->RunTask();
  Ref<TqxTaskRequest> request = NthRequest(*task, 0);
  // The snapshot cannot be written: a folder stands where it is written first.
  ::mkdir(queue->Path("7/new_state.tmp").c_str(), 0700);
  // Saving the state fails inside this call, yet no exception comes out: the request is finished
  // and the failure becomes its error text.
  request->AsyncCallReturn(request->GetCallID(), nullptr);
  ::rmdir(queue->Path("7/new_state.tmp").c_str());
  EXPECT_EQ(request->GetState(), kRequestFinished);
  EXPECT_EQ(request->GetErrorText().rfind("Fatal request failure:Cannot create file", 0), 0u)
      << request->GetErrorText();
  // The request has a file of its own next to the snapshot, and that file must hold the error even
  // though the snapshot could not be written.
  const std::string bytes = ReadOwnerOnlyFile(queue->Path("7/Phase1/request0.tmp"));
  EXPECT_NE(bytes.find("Fatal request failure:"), std::string::npos);
  task->Terminate();
}

// Turns the service off before the base SetUp() builds the environment, so calls with no entry
// point in the task's registry have nowhere to go.
class TaskRequestsWithoutService : public TaskRequestsTest {
 protected:
  void SetUp() override {
    withAsyncFunctions = false;
    TaskRequestsTest::SetUp();
  }
};

TEST_F(TaskRequestsWithoutService, NeitherRegistryNorServiceDoesNothing) {
  Ref<TqxTestEngineTask> task = Started({{"Remote", ""}, {"Remote", ""}});
  Ref<TqxTaskRequest> request = NthRequest(*task, 0);
  EXPECT_EQ(request->GetState(), kRequestFinished);
  EXPECT_EQ(
      request->GetErrorText().rfind("No asynchronous-functions service for the call \"Remote\"", 0),
      0u);
  // The failed start of the first request ends the pass, so the second is still waiting and has no
  // error.
  EXPECT_EQ(NthRequest(*task, 1)->GetState(), kRequestWaiting);
  task->SetPriority(9);  // nothing runs: nobody to tell
  task->Terminate();
  EXPECT_EQ(task->GetStatus(), kStatusFinishedWithExceptions);
}

}  // namespace
}  // namespace qx::test
