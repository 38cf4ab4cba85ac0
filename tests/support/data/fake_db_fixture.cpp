#include "support/data/fake_db_fixture.h"

#include "data/db_access_proxy.h"

namespace qx::test {

void FakeDBFixture::SetUp() {
  ProxyFixture::SetUp();
  server.ServeInProcess(*client);
  DBAccess()->SetCurrentClient(1);
}

void FakeDBFixture::RegisterDBAccess(IqxModuleRegister& reg) { RegisterDBAccessModule(reg); }

}  // namespace qx::test
