// The fake database server over loopback: the real database-access proxy and service
// proxies talk to it through the client connection and the test broker.
#include <gtest/gtest.h>

#include "client/proxies/global_flags_proxy.h"
#include "client/proxies/time_source_proxy.h"
#include "data/custom_client_dataset.h"
#include "data/db_access_proxy.h"
#include "data/get_data.h"
#include "framework/values/global_flag_info.h"
#include "support/client/client_broker_fixture.h"
#include "support/data/fake_db_server.h"

namespace qx::test {
namespace {

const bool kFakeServerEnv = InstallFrameworkEnvironment();

using zb::Variant;

class FakeServerOnTheWire : public ClientBrokerFixture {
 protected:
  // The base fixture goes first because the server is then attached to its broker. The companies
  // take keys 1 and 2, which makes 3 the next key the test expects.
  void SetUp() override {
    ClientBrokerFixture::SetUp();
    server.ServeOnBroker(broker);
    ContextService<IqxDBAccess>()->SetCurrentClient(1);
    server.Insert(1, "CO", {{"CO_NBR", Variant(1)}, {"NAME", Variant("Acme")}});
    server.Insert(1, "CO", {{"CO_NBR", Variant(2)}, {"NAME", Variant("Bolt")}});
  }
  void RegisterDBAccess(IqxModuleRegister& reg) override { RegisterDBAccessModule(reg); }

  // Sends a request with a single dataset for client 1 and reads the single result into a new
  // dataset, so each call goes through the proxy and the broker.
  Ref<TqxCustomClientDataSet> Load(const AnsiString& provider, const AnsiString& name) {
    TGetDataParams request;
    request.AddRequest(provider, 1, TExecDSWrapper::Create(name)->AsExecDSWrapper());
    TGetDataResults results(ContextService<IqxDBAccess>()->GetDataSets(request));
    Ref<TqxCustomClientDataSet> rows = zb::Construct<TqxCustomClientDataSet>();
    results.ReadDataSet(*rows, true);
    return rows;
  }

  TFakeDBServer server;
};

TEST_F(FakeServerOnTheWire, LoadsCommitsFailsAndAnswersTheServices) {
  // The filter drops Bolt, leaving Acme as the one row.
  Ref<TqxCustomClientDataSet> co = Load("CO_PROV", "SELECT=\"NAME <> 'Bolt'\",LOADVALS=\"CO_NBR\"");
  ASSERT_EQ(co->RecordCount(), 1);
  EXPECT_EQ(co->FieldByName("NAME")->AsString(), "Acme");

  // A new employee of a new company, both with temporary keys, the child queued first.
  Ref<TqxCustomClientDataSet> ee = Load("EE_PROV", "SELECT=\"1=0\"");
  Ref<IqxDBAccess> db = ContextService<IqxDBAccess>();
  co->Append();
  co->FieldByName("CO_NBR")->SetValue(Variant(db->GetNewKeyValue("CO", 1)));
  co->FieldByName("NAME")->SetValue(Variant("New"));
  co->FieldByName("CUSTOM_COMPANY_NUMBER")->SetValue(Variant("N1"));
  co->Post();
  ee->Append();
  ee->FieldByName("EE_NBR")->SetValue(Variant(db->GetNewKeyValue("EE", 1)));
  // This must be the temporary key that CO was just given, since the match between the two is what
  // lets the commit put the real company key here.
  ee->FieldByName("CO_NBR")->SetValue(Variant(-1));
  ee->Post();
  // EE is queued before the CO row it refers to, so the reference can be resolved only if the keys
  // of the whole transaction are considered together.
  db->StartTransaction({kDBKindClient});
  db->ApplyDataSetChanges("EE", ee, 0);
  db->ApplyDataSetChanges("CO", co, 0);
  db->CommitTransaction();
  // The commit also writes the final keys back into the client's datasets: -1 becomes 3 in both
  // the company and the employee that points to it.
  EXPECT_EQ(co->FieldByName("CO_NBR")->AsInteger(), 3);
  EXPECT_EQ(ee->FieldByName("CO_NBR")->AsInteger(), 3);
  EXPECT_EQ(server.Value(1, "EE", ee->FieldByName("EE_NBR")->AsInteger(), "CO_NBR").AsInteger(), 3);

  // A commit that fails comes back as the fake's own class and leaves nothing behind.
  co->Append();
  co->FieldByName("CO_NBR")->SetValue(Variant(-9));
  co->Post();
  db->StartTransaction({kDBKindClient});
  db->ApplyDataSetChanges("CO", co, 0);
  // Queuing the unknown method raises nothing here; the error arrives when the commit sends the
  // work. The valid CO insert queued before it must be undone too, so the count stays at 3: Acme,
  // Bolt and New.
  db->RunInTransaction("NoSuchMethod", nullptr);
  EXPECT_THROW(db->CommitTransaction(), EFakeDatabaseError);
  db->RollbackTransaction();
  EXPECT_EQ(server.Count(1, "CO"), 3);

  server.SetNow(45000.5);
  Ref<IqxTimeSource> time = zb::Construct<TqxTimeSourceProxy>();
  // The tolerance is one hour, as the values count days.
  EXPECT_NEAR(time->GetDateTime(), 45000.5, 1.0 / 24);  // the server's clock, not the local one

  Ref<IqxGlobalFlagsManager> flags = zb::Construct<TqxGlobalFlagsManagerProxy>();
  Ref<IqxGlobalFlagInfo> info;
  EXPECT_TRUE(flags->TryLock("CoPayrollOperation", "1_3", info));
  flags->GetLockedFlag("CoPayrollOperation", "1_3", info);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetText3(), "alice");
  // The flag carries the server's set time unchanged, and 45000.5 has an exact binary form, so
  // equality needs no tolerance.
  EXPECT_EQ(info->GetFlagTime(), 45000.5);
}

}  // namespace
}  // namespace qx::test
