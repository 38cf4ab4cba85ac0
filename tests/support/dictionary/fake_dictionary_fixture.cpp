#include "support/dictionary/fake_dictionary_fixture.h"

#include "client/proxies/global_flags_proxy.h"
#include "client/proxies/time_source_proxy.h"
#include "data/access/data_access.h"
#include "data/access/thread_state.h"
#include "data/access/time_source.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/core/context.h"

namespace qx::test {

void DictionaryOnFakeDB::SetUp() {
  FakeDBFixture::SetUp();
  InitDictionary();
  InitCustomViews();
  savedProps_ = GetAddPropsHooks();
  savedHooks_ = ClientDataSetHooks();
  InitClientComponents();
}

void DictionaryOnFakeDB::TearDown() {
  FiniClientComponents();
  SetFieldCodeValuesHook(nullptr);
  SetAddPropsHooks(savedProps_);
  SetClientDataSetHooks(savedHooks_);
  SetThreadEffectiveDate(0);
  SetThreadFallbackDate(0);
  FiniCustomViews();
  context = nullptr;
  manager->SetThreadContext(nullptr);
  FakeDBFixture::TearDown();
}

void DictionaryOnFakeDB::RegisterDBAccess(IqxModuleRegister& reg) {
  FakeDBFixture::RegisterDBAccess(reg);
  RegisterDataAccessModule(reg);
  RegisterTimeSourceModule(reg);
  RegisterGlobalFlagsManagerModule(reg);
}

void DictionaryOnFakeDB::SetServerTime(zb::TDateTime time) {
  TqxClientDataSetHooks hooks = ClientDataSetHooks();
  hooks.ServerTime = [time] { return time; };
  SetClientDataSetHooks(hooks);
}

}  // namespace qx::test
