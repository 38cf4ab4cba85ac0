#pragma once
// What the tests of the asynchronous calls share: a caller context of "alice@dom" whose
// callbacks record AsyncCallReturn, a private pool, entry points that wait on gates until a
// test opens them, and a recorder of the thread priorities the calls apply.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "classlib/base/defer.h"
#include "client/async_calls.h"
#include "framework/core/context_manager.h"
#include "platform/thread_name.h"
#include "support/framework/framework_fixture.h"

namespace qx::test {

using zb::Ref;

// One delivery of results.
struct Delivery {
  AnsiString callID;
  Ref<zb::IzbListOfValues> results;
};

// Deliveries with a wait for the n-th.
class Deliveries {
 public:
  void Add(const AnsiString& callID, const Ref<zb::IzbListOfValues>& results) {
    std::lock_guard<std::mutex> guard(mutex_);
    items_.push_back({callID, results});
    changed_.notify_all();
  }
  // Waits (at most a minute, a limit that only a hang reaches) until n have arrived.
  std::vector<Delivery> WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    EXPECT_TRUE(
        changed_.wait_for(lock, std::chrono::minutes(1), [&] { return items_.size() >= n; }))
        << "deliveries: " << items_.size() << " of " << n;
    return items_;
  }
  std::vector<Delivery> Items() {
    std::lock_guard<std::mutex> guard(mutex_);
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Delivery> items_;
};

// The caller's callbacks: records AsyncCallReturn.
class RecordingCallbacks : public zb::TInterfacedObject, public virtual IqxContextCallbacks {
  ZB_INTERFACES(zb::TInterfacedObject, IqxContextCallbacks)
 public:
  void StartWait(const AnsiString&, int32_t) override {}
  void UpdateWait(const AnsiString&, int32_t, int32_t) override {}
  void EndWait() override {}
  void AsyncCallReturn(const AnsiString& callID, const Ref<zb::IzbListOfValues>& results) override {
    returned.Add(callID, results);
  }
  Deliveries returned;
};

// The priorities applied to each thread, in order.
class PriorityRecorder {
 public:
  static PriorityRecorder& Instance() {
    static PriorityRecorder recorder;
    return recorder;
  }
  static void Hook(uint32_t threadId, zb::ThreadPriority priority) {
    std::lock_guard<std::mutex> guard(Instance().mutex_);
    Instance().applied_[threadId].push_back(priority);
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    applied_.clear();
  }
  std::vector<zb::ThreadPriority> Of(uint32_t threadId) {
    std::lock_guard<std::mutex> guard(mutex_);
    return applied_[threadId];
  }
  // The last priority applied, Normal when none was.
  zb::ThreadPriority Last(uint32_t threadId) {
    std::vector<zb::ThreadPriority> all = Of(threadId);
    return all.empty() ? zb::ThreadPriority::Normal : all.back();
  }

 private:
  std::mutex mutex_;
  std::map<uint32_t, std::vector<zb::ThreadPriority>> applied_;
};

// Gates by key: a routine marks itself started and waits until its gate opens (or its task
// is asked to stop, which raises EAbort out of the wait).
class Gates {
 public:
  void Start(const AnsiString& key) { Event(started_, key).Set(); }
  void WaitStarted(const AnsiString& key) {
    EXPECT_TRUE(Event(started_, key).WaitFor(60000)) << "not started: " << key;
  }
  void Open(const AnsiString& key) { Event(open_, key).Set(); }
  // Waits for the gate; EAbort when the task is stopped meanwhile.
  void Pass(const AnsiString& key) {
    while (zb::Snooze(60000, &Event(open_, key))) {
    }
  }

 private:
  zb::TEvent& Event(std::map<AnsiString, std::unique_ptr<zb::TEvent>>& events,
                    const AnsiString& key) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto& e = events[key];
    if (!e) e = std::make_unique<zb::TEvent>(true, false);
    return *e;
  }
  std::mutex mutex_;
  std::map<AnsiString, std::unique_ptr<zb::TEvent>> started_;
  std::map<AnsiString, std::unique_ptr<zb::TEvent>> open_;
};

inline Ref<zb::IzbListOfValues> KeyParams(const AnsiString& key) {
  Ref<zb::IzbListOfValues> params = zb::Construct<zb::TzbListOfValues>();
  params->AddValue("Key", key);
  return params;
}

inline AnsiString KeyOf(const Ref<zb::IzbListOfValues>& params) {
  return params->GetValue("Key").AsString();
}

// Runs the test under the context of alice@dom (authorised by the fake security), whose
// callbacks record, with asynchronous calls on a private pool of `PoolSize()` threads. The
// entry point "Wait" marks its key started, waits for its gate and gives "Done" = key.
class AsyncCallsFixture : public ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    context = manager->CreateThreadContext("alice@dom", "pw", "", "");
    callbacks = zb::Construct<RecordingCallbacks>();
    context->SetCallbacks(callbacks);
    pool = zb::TThreadManager::Create("Async test TM");
    pool->SetCapacity(PoolSize());
    PriorityRecorder::Instance().Clear();
    SetCallThreadPriorityHook(&PriorityRecorder::Hook);
    calls = NewCalls();
  }
  // Asynchronous calls on the test's pool with the entry point "Wait".
  Ref<TqxAsyncCalls> NewCalls() {
    Ref<TqxAsyncCalls> made = TqxAsyncCalls::Create(Pool());
    made->RegisterEntryPoint(
        "Wait", [this](const Ref<zb::IzbListOfValues>& params, Ref<zb::IzbListOfValues>& results) {
          zb::Defer count([this] { ++ended; });
          AnsiString key = KeyOf(params);
          gates.Start(key);
          gates.Pass(key);
          results = zb::Construct<zb::TzbListOfValues>();
          results->AddValue("Done", key);
        });
    return made;
  }
  void TearDown() override {
    calls = nullptr;  // terminates what still runs and waits for it
    pool = nullptr;
    SetCallThreadPriorityHook(nullptr);
    context = nullptr;
    ContextFixture::TearDown();
  }
  virtual int32_t PoolSize() const { return 8; }
  virtual Ref<zb::IThreadManager> Pool() { return pool; }

  // A "Wait" call of the key and priority whose results go to `delivered`; waits until its
  // routine runs.
  AnsiString Start(const AnsiString& key, int32_t priority) {
    AnsiString id = calls->MakeCall("Wait", KeyParams(key), priority, OnResult());
    if (!id.empty()) gates.WaitStarted(key);
    return id;
  }
  TqxAsyncResultProc OnResult() {
    return [this](const AnsiString& callID, const Ref<zb::IzbListOfValues>& results) {
      delivered.Add(callID, results);
    };
  }
  // The thread that runs the listed call.
  uint32_t ThreadOf(const AnsiString& callID) {
    Ref<IqxCallInfo> call = calls->GetCurrentCalls()->FindCall(callID);
    EXPECT_TRUE(call) << callID;
    auto* info = dynamic_cast<TqxCallInfo*>(call.get());
    return info ? info->ThreadID() : 0;
  }
  // Waits until every task of the pool has ended.
  void WaitIdle() { pool->WaitForTaskEnd(0); }

  Ref<IqxContext> context;
  Ref<RecordingCallbacks> callbacks;
  Ref<zb::TThreadManager> pool;
  Ref<TqxAsyncCalls> calls;
  Gates gates;
  Deliveries delivered;
  std::atomic<int> ended{0};  // "Wait" routines that have ended, however
};

}  // namespace qx::test
