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

}  // namespace qx::test
