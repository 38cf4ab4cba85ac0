#pragma once
// A proxy fixture whose "DB Access" module is the real database-access proxy and whose
// client connection hands the requests the fake database server serves ("DBAccess.*",
// "TimeSource.GetDateTime", "GlobalFlagsManager.*") to `server`, in process. The context's
// current client is 1, the fake's one client database.

#include "support/client/fake_client.h"
#include "support/data/fake_db_server.h"

namespace qx::test {

class FakeDBFixture : public ProxyFixture {
 protected:
  void SetUp() override;
  void RegisterDBAccess(IqxModuleRegister& reg) override;

  TFakeDBServer server;
};

// A FakeDBFixture whose context also has the data access service (the shared table
// objects), the time source and the global flags manager, with the client components
// (group opening, server time) and the custom views started for each test.
class DataOnFakeDB : public FakeDBFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  void RegisterDBAccess(IqxModuleRegister& reg) override;
};

}  // namespace qx::test
