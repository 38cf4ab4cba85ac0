#pragma once
// Test support of the task engine: a test-only engine task type, fakes of the services an
// engine task reaches (global flags, the asynchronous-functions service, the global
// settings' e-mail info), and the engine harness of the fake task queue, which runs
// engine tasks on their own threads in a temporary queue folder.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/settings/settings_interfaces.h"
#include "tasks/engine/custom_task.h"

namespace qx::test {

inline constexpr char kTestEngineTaskType[] = "Task Test Engine";

class IqxTestEngineTask : public virtual IqxTask {
 public:
  ZB_IID("{6C1A0B7E-3D2F-4B8A-9E51-7F0C2D4A6B93}");
  // 0 success, 1 a warning, 2 an exception, added by the "Collect" phase.
  virtual int32_t GetOutcome() = 0;
  virtual void SetOutcome(int32_t value) = 0;
};

// "Task Test Engine": the engine's phases plus "Work" and "Collect", and the entry points
// of its own registry: "Double" (result "Value" = 2 x parameter "Value", with one progress
// level), "Warn" (a "$WARNING"), "Fail" (raises "Call failed").
// Without a script its phases do the three-phase scenario: "Begin" makes two requests of
// "Double" (Values 1 and 2) routed "Work.Fork"; each "Work" makes one "Double" request of
// the forked result routed "Collect.Merge"; once "Collect" has received both (together or
// one by one), it notes "Sum = <sum of their results>" and adds the outcome's warning or
// exception. A script set by a test replaces every phase's
// own work (the engine's "Begin" and "End" still do theirs).
// Own form after the engine's: Integer Outcome.
class TqxTestEngineTask : public TqxCustomTask, public virtual IqxTestEngineTask {
  ZB_INTERFACES(TqxCustomTask, IqxTestEngineTask)
  ZB_CLASS(TqxTestEngineTask, TqxCustomTask, kTestEngineTaskType)
 public:
  using Script = std::function<void(TqxTestEngineTask& task, const AnsiString& phase,
                                    const TqxTaskRequests& requests)>;
  void DoOnConstruction() override;
  int32_t GetOutcome() override;
  void SetOutcome(int32_t value) override;

  void SetScript(Script script);
  void SetCanStart(bool value) { canStart_ = value; }
  // The phases run, with the IDs of the requests each received.
  std::vector<std::pair<AnsiString, std::vector<AnsiString>>> PhasesRun();
  // Adds a request (ID given or new).
  Ref<TqxTaskRequest> Add(const AnsiString& method, const AnsiString& route, int32_t value = 0,
                          const AnsiString& flag = "", const AnsiString& id = "");

 protected:
  void RegisterPhases() override;
  void PhaseBegin(const TqxTaskRequests& requests) override;
  bool CanStart() override { return canStart_; }
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  void RunPhase(const AnsiString& phase, const TqxTaskRequests& requests);
  Script script_;
  bool canStart_ = true;
  int32_t outcome_ = 0;
  int32_t collected_ = 0, collectedSum_ = 0;
  std::vector<std::pair<AnsiString, std::vector<AnsiString>>> phasesRun_;
};

// Registers TqxTestEngineTask and the two engine-based ACH types with the object factory.
void RegisterEngineTestTypes();

// Global flags by name (TryLock2, TryUnLock2, ForcedUnlock2); the rest raises "Not
// supported by the fake". Any thread.
class TFakeTaskFlags : public zb::TInterfacedObject, public virtual IqxGlobalFlagsManager {
  ZB_INTERFACES(zb::TInterfacedObject, IqxGlobalFlagsManager)
 public:
  void ReleaseSessionFlags(const AnsiString&) override { Unsupported(); }
  void ReleaseUserFlags(const AnsiString&) override { Unsupported(); }
  bool SetFlag(const AnsiString&) override { Unsupported(); }
  bool ReleaseFlag(const AnsiString&) override { Unsupported(); }
  bool TryLock(const AnsiString&, const AnsiString&, Ref<IqxGlobalFlagInfo>&) override {
    Unsupported();
  }
  bool TryLock2(const AnsiString& flagName) override;
  bool TryUnLock(const AnsiString&, const AnsiString&, Ref<IqxGlobalFlagInfo>&) override {
    Unsupported();
  }
  bool TryUnLock2(const AnsiString& flagName) override;
  void ForcedUnlock(const AnsiString&, const AnsiString&) override { Unsupported(); }
  void ForcedUnlock2(const AnsiString& flagName) override;
  void GetLockedFlag(const AnsiString&, const AnsiString&, Ref<IqxGlobalFlagInfo>&) override {
    Unsupported();
  }
  void GetLockedFlag2(const AnsiString&, Ref<IqxGlobalFlagInfo>&) override { Unsupported(); }
  Ref<zb::IzbList> GetLockedFlagList(const AnsiString&) override { Unsupported(); }
  Ref<zb::IzbList> GetSetFlagList(const AnsiString&) override { Unsupported(); }

  // Held as if by someone else.
  void Hold(const AnsiString& flagName);
  bool Held(const AnsiString& flagName);
  // TryUnLock2 answers false from now on.
  void RefuseUnlocks() { refuseUnlocks_ = true; }
  std::vector<std::string> Calls();

 private:
  [[noreturn]] static void Unsupported();
  std::mutex mutex_;
  std::set<std::string> held_;
  std::vector<std::string> calls_;
  std::atomic<bool> refuseUnlocks_{false};
};

// The server's asynchronous-functions service: accepts every call with the ID "S" + a
// counter (runs nothing), and records what it is asked: "call <name>", "priority <id>
// <p>", "terminate <id>". A call of "Boom" raises "Service refused"; a call of "Busy" is
// not accepted (""), nor is any call after Refuse().
class TFakeAsyncFunctions : public zb::TInterfacedObject, public virtual IqxAsyncFunctions {
  ZB_INTERFACES(zb::TInterfacedObject, IqxAsyncFunctions)
 public:
  AnsiString MakeCall(const AnsiString& name, const Ref<zb::IzbListOfValues>& params,
                      int32_t priority) override;
  void ChangePriority(const AnsiString& callID, int32_t priority) override;
  void Terminate(const AnsiString& callID) override;
  std::vector<std::string> Calls();
  void Refuse() { refuse_ = true; }

 private:
  std::mutex mutex_;
  std::atomic<bool> refuse_{false};
  int counter_ = 0;
  std::vector<std::string> calls_;
};

// Global settings that hold only e-mail info (notification domain "example.org") and an
// empty domain list.
class TFakeTaskSettings : public zb::TInterfacedObject, public virtual IqxSettings {
  ZB_INTERFACES(zb::TInterfacedObject, IqxSettings)
 public:
  TFakeTaskSettings();
  void Load() override {}
  void Save() override {}
  AnsiString GetEnvironmentID() override { return {}; }
  void SetEnvironmentID(const AnsiString&) override {}
  int32_t GetDBConPoolSize() override { return 0; }
  void SetDBConPoolSize(int32_t) override {}
  Ref<IqxDomainInfoList> GetDomainList() override { return nullptr; }
  Ref<IqxEMailInfo> GetEMailInfo() override { return emailInfo_; }
  Ref<zb::IzbStringList> GetInternalRRList() override { return nullptr; }

 private:
  Ref<IqxEMailInfo> emailInfo_;
};

// The fake task queue's engine harness. Start runs one engine task on a thread of its own:
// under a context of the queue's account for the task (the caller's), it sets the
// account, the number, the change sink and the shared-database check (never switched
// off), applies the defaults (an address the client set stands: the defaults would have
// come first on a real queue, at creation), opens the task as "<number>.tsk" in the queue
// folder and runs RunTask until the task is finished, waiting for the task's change
// notifications between steps. The destructor terminates unfinished tasks and joins.
class TEngineHarness {
 public:
  explicit TEngineHarness(std::string queueFolder);
  ~TEngineHarness();
  TEngineHarness(const TEngineHarness&) = delete;
  TEngineHarness& operator=(const TEngineHarness&) = delete;

  void Start(const Ref<TqxCustomTask>& task, int32_t number, const AnsiString& domain,
             const AnsiString& user, const AnsiString& password);
  // The engine task of that ID, or nil.
  Ref<TqxCustomTask> Engine(const AnsiString& id);
  // Waits until every started task's thread has ended (bounded by the tasks themselves).
  void Join();
  // What escaped a task's thread, in order (empty when nothing did).
  std::vector<std::string> Errors();
  const std::string& Folder() const { return folder_; }

 private:
  class Sink;
  struct Run {
    Ref<TqxCustomTask> task;
    Ref<Sink> sink;
    std::thread thread;
  };
  void Body(Run& run, int32_t number, AnsiString domain, AnsiString user, AnsiString password);

  std::string folder_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Run>> runs_;
  std::vector<std::string> errors_;
  std::atomic<bool> stopping_{false};
};

}  // namespace qx::test
