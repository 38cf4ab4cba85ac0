// The framework's hot paths against plain C++ doing the same work:
// - switching to a guest context for an inbound request (push, create, authorise, pop)
//   against a thread-local save, a new object listed in a locked map, and a restore;
// - a cached service of a context against a locked look-up in a small vector;
// - a rights look-up in a group of 5,000 tags against a case-insensitive std::map.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_support.h"
#include "classlib/base/ansi_text.h"
#include "framework/accounts/account_rights.h"
#include "framework/core/context_manager.h"
#include "framework/core/framework_startup.h"
#include "framework/core/mainboard.h"
#include "framework/security/security_structure.h"
#include "platform/registry_store.h"
#include "support/framework/framework_fixture.h"

namespace framework_bench {

using qx::AnsiString;
using zb::Ref;

// The local guest's authorisation: the context's own account, no server.
class GuestSecurity : public zb::TInterfacedObject, public virtual qx::IqxSecurity {
  ZB_INTERFACES(zb::TInterfacedObject, qx::IqxSecurity)
 public:
  // Reads the context current at the time of the call, so one must be in place on the calling
  // thread.
  Ref<qx::IqxUserAccount> GetAuthorization() override { return qx::Context()->GetUserAccount(); }
  Ref<qx::IqxSecAccountRights> GetAccountRights() override { return nullptr; }
  void SecurityChanged(const AnsiString&) override {}
  // The administration is not measured here.
  Ref<qx::IqxSecurityStructure> GetSecStructure() override { return nullptr; }
  Ref<qx::IqxSecurityStructure> GetUserSecStructure(int32_t) override { return nullptr; }
  Ref<qx::IqxSecurityStructure> GetGroupSecStructure(int32_t) override { return nullptr; }
  void SetGroupSecStructure(int32_t, const Ref<qx::IqxSecurityStructure>&) override {}
  void SetUserSecStructure(int32_t, const Ref<qx::IqxSecurityStructure>&) override {}
  Ref<qx::IqxSecAccountRights> GetUserGroupLevelRights(int32_t) override { return nullptr; }
  void CreateEEAccount(const AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&,
                       int32_t, int64_t) override {}
  void ChangePassword(const AnsiString&) override {}
  void EnableSystemAccountRights() override {}
  void DisableSystemAccountRights() override {}
};

// It has no methods because just its IID matters: the benchmarks time finding the service, not
// using it.
class IBenchService : public virtual zb::IInterface {
 public:
  ZB_IID("{0A1B2C3D-0000-4000-8000-0000000000B1}");
};
class BenchService : public zb::TInterfacedObject, public virtual IBenchService {
  ZB_INTERFACES(zb::TInterfacedObject, IBenchService)
};

// One mainboard for the whole run, in a temporary folder.
class Framework {
 public:
  Framework() : folder_("qx-bench") {
    qx::InitFramework();
    qx::SetMachineFactsProvider(std::make_shared<qx::test::FakeMachineFacts>());
    qx::SetPrinterProvider(std::make_shared<qx::test::FakePrinters>());
    qx::MainboardOptions options;
    options.programFolder = folder_.Dir() + "/";
    options.programName = "Bench";
    // The registry file lives in the same temporary folder, so the run keeps its settings apart
    // from the user's own.
    options.userStore = std::make_shared<zb::platform::RegistryStore>(folder_.Path("r.reg"));
    board_ = qx::InstallMainboard(options);
    // Registers a factory under the interface's IID: each call of the lambda puts a new object
    // into the reference it is given.
    board_->ModuleRegister()->RegisterModule(
        [](Ref<zb::IInterface>& i) { i = zb::Construct<GuestSecurity>(); }, qx::IqxSecurity::IID,
        "Security");
    board_->ModuleRegister()->RegisterModule(
        [](Ref<zb::IInterface>& i) { i = zb::Construct<BenchService>(); }, IBenchService::IID,
        "Bench Service");
  }
  ~Framework() {
    // The folder is declared after the board and so is destroyed before it; releasing the board
    // and resetting the mainboard here lets both happen while the folder still exists.
    board_ = nullptr;
    qx::ResetMainboard();
  }
  Ref<qx::IqxMainboard> board_;

 private:
  zb::testfiles::TempFolder folder_;
};

std::unique_ptr<Framework> g_frameworkBenchWorld;
Framework& TheFramework() { return qx::bench::SharedWorld(g_frameworkBenchWorld); }

void BM_GuestContextSwitch(benchmark::State& state) {
  Ref<qx::IqxContextManager> manager = TheFramework().board_->ContextManager();
  for (auto _ : state) {
    // Push and pop must stay paired in each iteration, or saved contexts would pile up on the
    // thread.
    manager->PushThreadContext();
    Ref<qx::IqxContext> context = manager->CreateThreadContext("Guest@default", "", "", "");
    benchmark::DoNotOptimize(context.get());
    // Drops the local reference before the pop, so that it does not keep the guest context alive
    // past the switch back.
    context = nullptr;
    manager->PopThreadContext();
  }
}
BENCHMARK(BM_GuestContextSwitch);

// Raw: save a thread-local pointer, make a listed object with a fresh 32-digit ID, restore.
struct RawContext {
  std::string id, user, domain;
};
void BM_RawContextSwitch(benchmark::State& state) {
  // Starts out null, so the first save pushes a null pointer and the restore brings it back; the
  // stack is empty again after each iteration.
  static thread_local std::shared_ptr<RawContext> current;
  static thread_local std::vector<std::shared_ptr<RawContext>> stack;
  std::mutex mutex;
  // Holds plain pointers that own nothing, so an entry has to be erased while its context is still
  // alive.
  std::map<std::string, RawContext*> listed;
  uint64_t serial = 0;
  for (auto _ : state) {
    stack.push_back(current);
    auto context = std::make_shared<RawContext>();
    // Room for 32 hexadecimal digits and the closing null.
    char id[33];
    ++serial;
    // Each half is padded to 16 digits. The first half is the serial itself, which keeps the IDs
    // distinct: serial 1 gives 0000000000000001 followed by 9E3779B97F4A7C15.
    snprintf(id, sizeof id, "%016llX%016llX", (unsigned long long)serial,
             (unsigned long long)(serial * 0x9E3779B97F4A7C15ull));
    context->id = id;
    context->user = "Guest";
    context->domain = "default";
    {
      std::lock_guard<std::mutex> guard(mutex);
      listed.emplace(context->id, context.get());
    }
    current = context;
    benchmark::DoNotOptimize(current.get());
    {
      // Taken a second time rather than held throughout, so the iteration pays for two lock
      // operations, one to list and one to unlist.
      std::lock_guard<std::mutex> guard(mutex);
      listed.erase(context->id);
    }
    // Overwriting the pointer gives up one of two owners; the local one frees the object at the
    // end of the iteration, inside the timed loop.
    current = stack.back();
    stack.pop_back();
  }
}
BENCHMARK(BM_RawContextSwitch);

void BM_CachedService(benchmark::State& state) {
  Ref<qx::IqxContextManager> manager = TheFramework().board_->ContextManager();
  Ref<qx::IqxContext> context = manager->CreateContext("bob@acme", "", "", "");
  // Asks once before the loop, so that the first request, which may have to create the service,
  // stays out of the timing.
  context->Service<IBenchService>();
  for (auto _ : state) benchmark::DoNotOptimize(context->Service<IBenchService>().get());
}
BENCHMARK(BM_CachedService);

void BM_RawCachedService(benchmark::State& state) {
  std::mutex mutex;
  std::vector<std::pair<zb::Guid, std::shared_ptr<int>>> cache;
  // A different IID comes first, so the look-up has to pass one entry that does not match.
  cache.emplace_back(zb::Guid::Parse("{0A1B2C3D-0000-4000-8000-0000000000B2}"), nullptr);
  cache.emplace_back(IBenchService::IID, std::make_shared<int>(1));
  for (auto _ : state) {
    std::shared_ptr<int> found;
    {
      std::lock_guard<std::mutex> guard(mutex);
      // The loop has no early exit and compares both entries. The shared pointer is copied under
      // the lock, so the reference count is part of the cost and the result outlives the guard.
      for (const auto& [iid, service] : cache)
        if (iid == IBenchService::IID) found = service;
    }
    benchmark::DoNotOptimize(found.get());
  }
}
BENCHMARK(BM_RawCachedService);

std::vector<std::string> Tags() {
  std::vector<std::string> tags;
  // The numbers are scattered but distinct, since 100003 is prime and i stays below it: i = 1
  // gives mnuItem7919, and i = 13 gives 102947 % 100003, so mnuItem2944. The largest product, 4999
  // * 7919, still fits an int.
  for (int i = 0; i < 5000; ++i) tags.push_back("mnuItem" + std::to_string(i * 7919 % 100003));
  return tags;
}

void BM_RightsLookup(benchmark::State& state) {
  // Called just to have the framework set up before the rights object is created.
  TheFramework();
  Ref<qx::TqxSecAccountRights> rights = qx::TqxSecAccountRights::Create("Bench");
  std::vector<std::string> tags = Tags();
  for (const std::string& tag : tags) rights->SetElementState('M', tag, 'Y', false);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rights->GetElementState('M', tags[i]));
    // 997 shares no factor with 5,000, so the walk visits every tag once before it repeats, in
    // jumps rather than in insertion order: 0, 997, and so on to 4985, then 982.
    i = (i + 997) % tags.size();
  }
}
BENCHMARK(BM_RightsLookup);

void BM_RawRightsLookup(benchmark::State& state) {
  struct Less {
    bool operator()(const std::string& a, const std::string& b) const {
      // Tags that differ only in case compare as equal, so they would share one entry and a
      // look-up finds either spelling.
      return zb::AnsiCompareText(a, b) < 0;
    }
  };
  std::map<std::string, char, Less> group;
  std::vector<std::string> tags = Tags();
  for (const std::string& tag : tags) group.emplace(tag, 'Y');
  size_t i = 0;
  for (auto _ : state) {
    auto it = group.find(tags[i]);
    // The searched tags were all inserted above, so what is timed is a successful find.
    benchmark::DoNotOptimize(it == group.end() ? 'N' : it->second);
    // Must keep the same stride as the rights benchmark, so that both look up the tags in the same
    // order.
    i = (i + 997) % tags.size();
  }
}
BENCHMARK(BM_RawRightsLookup);

}  // namespace framework_bench
