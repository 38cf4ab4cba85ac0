/*
 * Supplies what engine tests run and run against: a scriptable task, recording fakes for flags and
 * asynchronous calls, settings with a fixed notification domain, and a harness that drives tasks
 * on threads. The harness gives each task a thread that opens its state file and calls RunTask
 * until the task is finished. Between steps the thread sleeps on a sink that the task notifies of
 * changes. Exceptions from a run are collected for the test to read through Errors after Join, and
 * the fakes guard their records with a mutex because several runs may use them at once.
 */
#include "support/tasks/engine_harness.h"

#include <chrono>

#include "classlib/object/object_factory.h"
#include "classlib/util/text_utils.h"
#include "framework/core/mainboard.h"
#include "framework/settings/settings_objects.h"
#include "tasks/engine/ach_engine_tasks.h"

namespace qx::test {

// ---- TqxTestEngineTask

void TqxTestEngineTask::DoOnConstruction() {
  TqxCustomTask::DoOnConstruction();
  // Doubles "Value", with missing parameters counting as 0, and reports progress on the way so
  // that tests have wait messages to observe.
  AsyncCalls()->RegisterEntryPoint(
      "Double", [](const Ref<zb::IzbListOfValues>& params, Ref<zb::IzbListOfValues>& results) {
        StartWait("Doubling", 2);
        UpdateWait("Doubled", 2, -1);
        EndWait();
        results = zb::Construct<zb::TzbListOfValues>();
        const int32_t value = params ? params->GetValue("Value").AsInteger() : 0;
        results->AddValue("Value", zb::Variant(value * 2));
      });
  AsyncCalls()->RegisterEntryPoint(
      "Warn", [](const Ref<zb::IzbListOfValues>&, Ref<zb::IzbListOfValues>& results) {
        results = zb::Construct<zb::TzbListOfValues>();
        // The warning travels in the results under a reserved name instead of being raised as an
        // error.
        results->AddValue("$WARNING", zb::Variant(AnsiString("Watch out")));
      });
  AsyncCalls()->RegisterEntryPoint("Fail",
                                   [](const Ref<zb::IzbListOfValues>&, Ref<zb::IzbListOfValues>&) {
                                     throw zb::Exception("Call failed");
                                   });
}

int32_t TqxTestEngineTask::GetOutcome() {
  std::lock_guard guard(TaskMutex());
  return outcome_;
}

void TqxTestEngineTask::SetOutcome(int32_t value) {
  std::lock_guard guard(TaskMutex());
  outcome_ = value;
}

void TqxTestEngineTask::SetScript(Script script) {
  std::lock_guard guard(TaskMutex());
  script_ = std::move(script);
}

std::vector<std::pair<AnsiString, std::vector<AnsiString>>> TqxTestEngineTask::PhasesRun() {
  std::lock_guard guard(TaskMutex());
  return phasesRun_;
}

Ref<TqxTaskRequest> TqxTestEngineTask::Add(const AnsiString& method, const AnsiString& route,
                                           int32_t value, const AnsiString& flag,
                                           const AnsiString& id) {
  // A request without a method keeps null parameters; its value then travels only in the request
  // itself.
  Ref<zb::IzbListOfValues> params;
  if (!method.empty()) {
    params = zb::Construct<zb::TzbListOfValues>();
    params->AddValue("Value", zb::Variant(value));
  }
  Ref<TqxTaskRequest> request = TqxTaskRequest::Create(id, method, params, route, value, flag);
  AddRequest(request);
  return request;
}

void TqxTestEngineTask::RegisterPhases() {
  TqxCustomTask::RegisterPhases();
  RegisterPhase("Work", [this](const TqxTaskRequests& r) { RunPhase("Work", r); });
  RegisterPhase("Collect", [this](const TqxTaskRequests& r) { RunPhase("Collect", r); });
}

void TqxTestEngineTask::PhaseBegin(const TqxTaskRequests& requests) {
  TqxCustomTask::PhaseBegin(requests);
  RunPhase("Begin", requests);
}

// Records the phase and its request IDs, then runs either the test's script or the built-in flow,
// never both. In the built-in flow Begin asks for the doubles of 1 and 2, Work gets 2 and 4 and
// has them doubled again, and Collect adds 4 and 8 and notes "Sum = 12".
void TqxTestEngineTask::RunPhase(const AnsiString& phase, const TqxTaskRequests& requests) {
  std::vector<AnsiString> ids;
  for (const Ref<TqxTaskRequest>& request : requests) ids.push_back(request->GetID());
  phasesRun_.emplace_back(phase, ids);
  if (script_) {
    script_(*this, phase, requests);
    return;
  }
  if (phase == "Begin") {
    Add("Double", "Work.Fork", 1);
    Add("Double", "Work.Fork", 2);
  } else if (phase == "Work") {
    for (const Ref<TqxTaskRequest>& request : requests)
      Add("Double", "Collect.Merge", request->GetResults()->GetValue("Value").AsInteger());
  } else if (phase == "Collect") {
    // The merged requests arrive together, or one by one when the first came back before
    // the second was made.
    for (const Ref<TqxTaskRequest>& request : requests) {
      collectedSum_ += request->GetResults()->GetValue("Value").AsInteger();
      ++collected_;
    }
    // Waits for both values, however many calls of this phase they take; the note and the outcome
    // must be added once, with the full sum.
    if (collected_ < 2) return;
    AddNote("Sum = " + std::to_string(collectedSum_));
    if (outcome_ == 1) AddWarning("Outcome warning");
    if (outcome_ == 2) AddException("Outcome failure");
  }
}

void TqxTestEngineTask::WriteSelfToStream(zb::IQxDualStream& stream) {
  std::lock_guard guard(TaskMutex());
  TqxCustomTask::WriteSelfToStream(stream);
  // The outcome follows the base's data, and ReadSelfFromStream must read in the same order. The
  // collected sum and count are not written here.
  stream.WriteInteger(outcome_);
}

void TqxTestEngineTask::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  std::lock_guard guard(TaskMutex());
  TqxCustomTask::ReadSelfFromStream(stream, revision);
  outcome_ = stream.ReadInteger();
}

void RegisterEngineTestTypes() {
  // Lets the object factory create the test task from its type ID, next to the engine's own types.
  zb::ObjectFactory()->RegisterObjectType(&TqxTestEngineTask::ClassType());
  RegisterEngineTaskTypes();
}

// ---- TFakeTaskFlags

void TFakeTaskFlags::Unsupported() { throw zb::Exception("Not supported by the fake"); }

bool TFakeTaskFlags::TryLock2(const AnsiString& flagName) {
  std::lock_guard guard(mutex_);
  calls_.push_back("lock " + flagName);
  // The insert reports whether the flag was new, so a flag already held gives false. The attempt
  // is logged either way.
  return held_.insert(flagName).second;
}

bool TFakeTaskFlags::TryUnLock2(const AnsiString& flagName) {
  std::lock_guard guard(mutex_);
  calls_.push_back("unlock " + flagName);
  // A refused unlock leaves the flag held. Without refusal the answer is true even for a flag
  // nobody held.
  if (refuseUnlocks_) return false;
  held_.erase(flagName);
  return true;
}

// Ignores the refusal setting, so it frees a flag that TryUnLock2 would not.
void TFakeTaskFlags::ForcedUnlock2(const AnsiString& flagName) {
  std::lock_guard guard(mutex_);
  calls_.push_back("force " + flagName);
  held_.erase(flagName);
}

// Takes a flag as if another owner had it, without an entry in the call log, so that Calls shows
// only what went through the lock and unlock methods.
void TFakeTaskFlags::Hold(const AnsiString& flagName) {
  std::lock_guard guard(mutex_);
  held_.insert(flagName);
}

bool TFakeTaskFlags::Held(const AnsiString& flagName) {
  std::lock_guard guard(mutex_);
  return held_.count(flagName) > 0;
}

std::vector<std::string> TFakeTaskFlags::Calls() {
  std::lock_guard guard(mutex_);
  return calls_;
}

// ---- TFakeAsyncFunctions

AnsiString TFakeAsyncFunctions::MakeCall(const AnsiString& name, const Ref<zb::IzbListOfValues>&,
                                         int32_t) {
  // The call is logged before its fate is decided, so refused and failing calls show up too.
  // "Boom" throws even while all calls are refused, and an empty ID means refused. Only an
  // accepted call takes the next number, so refusals leave no gap in the IDs.
  std::lock_guard guard(mutex_);
  calls_.push_back("call " + name);
  if (name == "Boom") throw zb::Exception("Service refused");
  if (refuse_ || name == "Busy") return "";
  return "S" + std::to_string(++counter_);
}

void TFakeAsyncFunctions::ChangePriority(const AnsiString& callID, int32_t priority) {
  std::lock_guard guard(mutex_);
  calls_.push_back("priority " + callID + " " + std::to_string(priority));
}

void TFakeAsyncFunctions::Terminate(const AnsiString& callID) {
  std::lock_guard guard(mutex_);
  calls_.push_back("terminate " + callID);
}

std::vector<std::string> TFakeAsyncFunctions::Calls() {
  std::lock_guard guard(mutex_);
  return calls_;
}

// ---- TFakeTaskSettings

TFakeTaskSettings::TFakeTaskSettings() {
  Ref<TqxEMailInfo> info = zb::Construct<TqxEMailInfo>();
  info->SetNotificationDomain("example.org");
  emailInfo_ = info;
}

// ---- TEngineHarness

class TEngineHarness::Sink : public zb::TInterfacedObject, public virtual IqxTaskChangeSink {
  ZB_INTERFACES(zb::TInterfacedObject, IqxTaskChangeSink)
 public:
  void TaskStateChanged() override {
    std::lock_guard guard(mutex_);
    ++count_;
    changed_.notify_all();
  }
  uint64_t Count() {
    std::lock_guard guard(mutex_);
    return count_;
  }
  // Until a change after `seen`, or a short slice (a step may find work without one).
  void WaitBeyond(uint64_t seen) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so a change that came between reading the count
    // and this call returns at once. Otherwise the wait ends after 20 ms.
    changed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return count_ > seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t count_ = 0;
};

TEngineHarness::TEngineHarness(std::string queueFolder) : folder_(std::move(queueFolder)) {}

TEngineHarness::~TEngineHarness() {
  // Must be set before Join: a run whose task never finishes leaves its loop only on this flag.
  stopping_ = true;
  Join();
}

void TEngineHarness::Start(const Ref<TqxCustomTask>& task, int32_t number, const AnsiString& domain,
                           const AnsiString& user, const AnsiString& password) {
  std::lock_guard guard(mutex_);
  auto run = std::make_unique<Run>();
  run->task = task;
  run->sink = zb::Construct<Sink>();
  // The run lives on the heap, so this reference stays good when runs_ grows. The strings are
  // captured by value, since the caller's may be gone before the thread reads them.
  Run& r = *run;
  runs_.push_back(std::move(run));
  r.thread = std::thread(
      [this, &r, number, domain, user, password] { Body(r, number, domain, user, password); });
}

void TEngineHarness::Body(Run& run, int32_t number, AnsiString domain, AnsiString user,
                          AnsiString password) {
  // Runs on the task's own thread, which needs its own user context before the task is touched.
  // The context is cleared at the end, also after a caught exception.
  Ref<IqxContextManager> manager = Mainboard()->ContextManager();
  try {
    manager->CreateThreadContext(zb::MakeUserAtDomain(user, domain), password, "",
                                 "Engine harness");
    TqxCustomTask& task = *run.task;
    task.SetCredentials(domain, user, password);
    task.SetNumber(number);
    task.SetChangeSink(run.sink);
    task.SetSharedDatabaseCheck([] { return false; });
    // ApplyDefaults may replace the address, so one the test had set is kept and put back; an
    // empty one leaves the default in place.
    const AnsiString address = task.GetNotificationEmail();
    task.ApplyDefaults();
    if (!address.empty()) task.SetNotificationEmail(address);
    // The file is named after the number: task 7 uses "7.tsk" in the queue folder.
    task.Open(folder_ + "/" + std::to_string(number) + ".tsk");
    while (task.GetState() != kTaskFinished) {
      if (stopping_) {
        task.Terminate();
        break;
      }
      // Read before the step, not after it. If the count is 5 here and RunTask raises it to 6,
      // WaitBeyond(5) returns at once; read afterwards, that change would be taken as seen and the
      // thread would sleep.
      const uint64_t seen = run.sink->Count();
      task.RunTask();
      if (task.GetState() != kTaskFinished) run.sink->WaitBeyond(seen);
    }
  } catch (const std::exception& e) {
    std::lock_guard guard(mutex_);
    errors_.push_back(e.what());
  }
  manager->ClearThreadContext();
}

Ref<TqxCustomTask> TEngineHarness::Engine(const AnsiString& id) {
  std::lock_guard guard(mutex_);
  // Gives null when no started task has the ID.
  for (const std::unique_ptr<Run>& run : runs_)
    if (run->task->GetID() == id) return run->task;
  return nullptr;
}

void TEngineHarness::Join() {
  // The pointers are copied under the lock and the threads joined without it, because a failing
  // run needs the same mutex to record its error and would otherwise never end. Runs are not
  // removed from the list, so the pointers stay valid, and the joinable test lets the destructor
  // call this again after a test has.
  std::vector<Run*> runs;
  {
    std::lock_guard guard(mutex_);
    for (const std::unique_ptr<Run>& run : runs_) runs.push_back(run.get());
  }
  for (Run* run : runs)
    if (run->thread.joinable()) run->thread.join();
}

std::vector<std::string> TEngineHarness::Errors() {
  std::lock_guard guard(mutex_);
  return errors_;
}

}  // namespace qx::test
