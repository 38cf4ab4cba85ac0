/*
 * Puts the in-process database server behind a test's client connection and starts and stops the
 * data layer around each test.
 */
#include "support/data/fake_db_fixture.h"

#include "client/proxies/global_flags_proxy.h"
#include "client/proxies/time_source_proxy.h"
#include "data/access/data_access.h"
#include "data/access/time_source.h"
#include "data/db_access_proxy.h"
#include "data/views/custom_views.h"
#include "framework/core/context.h"

namespace qx::test {

void FakeDBFixture::SetUp() {
  ProxyFixture::SetUp();
  // Needs the client connection, so the base set-up has to run first.
  server.ServeInProcess(*client);
  DBAccess()->SetCurrentClient(1);
}

void FakeDBFixture::RegisterDBAccess(IqxModuleRegister& reg) { RegisterDBAccessModule(reg); }

void DataOnFakeDB::SetUp() {
  FakeDBFixture::SetUp();
  InitClientComponents();
  InitCustomViews();
}

void DataOnFakeDB::TearDown() {
  // Undoes the set-up in reverse, while the context is still there; the base tear-down comes last.
  FiniCustomViews();
  FiniClientComponents();
  context = nullptr;
  manager->SetThreadContext(nullptr);
  FakeDBFixture::TearDown();
}

void DataOnFakeDB::RegisterDBAccess(IqxModuleRegister& reg) {
  FakeDBFixture::RegisterDBAccess(reg);
  RegisterDataAccessModule(reg);
  RegisterTimeSourceModule(reg);
  RegisterGlobalFlagsManagerModule(reg);
}

}  // namespace qx::test
