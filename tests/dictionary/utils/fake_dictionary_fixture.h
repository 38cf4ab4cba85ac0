#pragma once
// The fake database server behind the real database-access proxy, with the context's data
// access service, the global flags manager proxy held by the mainboard and the dictionary
// started: client 1 is current.

#include <gtest/gtest.h>

#include "client/proxies/global_flags_proxy.h"
#include "data/access/data_access.h"
#include "dictionary/databases.h"
#include "framework/core/mainboard.h"
#include "support/data/fake_db_fixture.h"

namespace qx::test {

class FakeDictionaryFixture : public FakeDBFixture {
 protected:
  void SetUp() override {
    FakeDBFixture::SetUp();
    InitDictionary();
    Mainboard()->ActivateModules();
  }
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    FakeDBFixture::RegisterDBAccess(reg);
    RegisterDataAccessModule(reg);
    RegisterGlobalFlagsManagerModule(reg);
  }
};

}  // namespace qx::test
