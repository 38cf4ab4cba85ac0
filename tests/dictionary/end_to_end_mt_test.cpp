// The data path end to end over loopback: the client connection logs in to the test
// broker, whose database service is the fake server; a screen's tables open in one
// request, a parent and a child are edited and inserted and saved in one commit with the
// server's keys, a payroll is unlocked and relocked, and the server's time is read.
#include <gtest/gtest.h>

#include "client/proxies/global_flags_proxy.h"
#include "client/proxies/time_source_proxy.h"
#include "data/access/data_access.h"
#include "data/access/time_source.h"
#include "data/datasets/dataset_groups.h"
#include "data/datasets/transaction_manager.h"
#include "data/db_access_proxy.h"
#include "dictionary/databases.h"
#include "dictionary/utils/payroll_locks.h"
#include "support/client/client_broker_fixture.h"
#include "support/data/fake_db_server.h"

namespace qx::test {
namespace {

const bool kEndToEndEnv = InstallFrameworkEnvironment();

using zb::Variant;

class EndToEnd : public ClientBrokerFixture {
 protected:
  void SetUp() override {
    ClientBrokerFixture::SetUp();
    server.ServeOnBroker(broker);
    InitDictionary();
    InitClientComponents();
    ContextService<IqxDBAccess>()->SetCurrentClient(1);
  }
  void TearDown() override {
    FiniClientComponents();
    ClientBrokerFixture::TearDown();
  }
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    RegisterDBAccessModule(reg);
    RegisterDataAccessModule(reg);
    RegisterTimeSourceModule(reg);
    RegisterGlobalFlagsManagerModule(reg);
  }

  TFakeDBServer server;
};

TEST_F(EndToEnd, OpenEditSaveLockAndReadTheServersTime) {
  const int32_t cl = server.Insert(1, "CL", {{"NAME", Variant("Client")}});
  const int32_t acme = server.Insert(1, "CO",
                                     {{"CUSTOM_COMPANY_NUMBER", Variant("A1")},
                                      {"NAME", Variant("Acme")},
                                      {"CITY", Variant("Springfield")},
                                      {"STATE", Variant("IL")},
                                      {"START_DATE", Variant::Date(45000)},
                                      {"TERMINATION_CODE", Variant("A")},
                                      {"FEIN", Variant("123456789")}});
  server.Insert(1, "PR",
                {{"PR_NBR", Variant(7)},
                 {"CO_NBR", Variant(acme)},
                 {"RUN_NUMBER", Variant(1)},
                 {"CHECK_DATE", Variant::Date(45000)},
                 {"STATUS", Variant("P")},
                 {"STATUS_DATE", Variant::Date(45000)},
                 {"PAYROLL_TYPE", Variant("R")}});

  // One request opens the four tables.
  Ref<TqxClientDataSet> clTable(DM_CLIENT()->GetCL());
  Ref<TqxClientDataSet> co(DM_COMPANY()->GetCO());
  Ref<TqxClientDataSet> ee(DM_EMPLOYEE()->GetEE());
  Ref<TqxClientDataSet> rates(DM_EMPLOYEE()->GetEE_RATES());
  const size_t loads = server.Loads().size();
  OpenDataSets({clTable, co, ee, rates});
  EXPECT_EQ(server.Loads().size(), loads + 1);
  ASSERT_EQ(clTable->RecordCount(), 1);
  EXPECT_EQ(clTable->FieldByName("CL_NBR")->AsInteger(), cl);
  ASSERT_EQ(co->RecordCount(), 1);

  // Edit the parent, insert a new parent and a child of it, save in one commit.
  co->Edit();
  co->FieldByName("NAME")->SetAsString("Acme Ltd");
  co->Post();
  co->Append();
  for (const char* f : {"CUSTOM_COMPANY_NUMBER", "NAME", "CITY", "STATE", "TERMINATION_CODE"})
    co->FieldByName(f)->SetAsString(zb::AnsiString(f).substr(0, 1));
  co->FieldByName("START_DATE")->SetAsDateTime(45000);
  co->FieldByName("FEIN")->SetAsString("987654321");
  co->Post();
  const int32_t temporary = co->FieldByName("CO_NBR")->AsInteger();
  ASSERT_LT(temporary, 0);
  ee->Append();
  ee->FieldByName("CO_NBR")->SetAsInteger(temporary);
  ee->FieldByName("CL_PERSON_NBR")->SetAsInteger(1);
  ee->FieldByName("CUSTOM_EMPLOYEE_NUMBER")->SetAsString("E1");
  ee->FieldByName("CURRENT_TERMINATION_CODE")->SetAsString("A");
  ee->FieldByName("PAY_FREQUENCY")->SetAsString("W");
  ee->Post();
  Ref<TTransactionManager> saver = zb::TComponent::Create<TTransactionManager>(nullptr);
  saver->SetDataSets({co, ee});
  const int32_t commits = server.Commits();
  saver->Commit();
  EXPECT_EQ(server.Commits(), commits + 1);
  const int32_t stored = ee->FieldByName("CO_NBR")->AsInteger();
  EXPECT_GT(stored, acme);  // the key map reached the child
  EXPECT_EQ(co->FieldByName("CO_NBR")->AsInteger(), stored);
  EXPECT_EQ(server.Value(1, "CO", acme, "NAME").AsString(), "Acme Ltd");
  EXPECT_EQ(server.Value(1, "EE", ee->FieldByName("EE_NBR")->AsInteger(), "CO_NBR").AsInteger(),
            stored);

  // Lock a payroll, then unlock and relock it around an edit.
  StartDBTransaction({kDBKindClient});
  LockPayroll(7);
  CommitDBTransaction();
  EXPECT_TRUE(server.PayrollLocked(1, 7));
  Ref<TqxClientDataSet> pr(DM_PAYROLL()->GetPR());
  OpenDataSets({pr});
  ASSERT_EQ(pr->FieldByName("PR_NBR")->AsInteger(), 7);
  UnlockCurrentPayroll();
  RelockCurrentPayroll(true);
  EXPECT_TRUE(server.PayrollLocked(1, 7));
  StartDBTransaction({kDBKindClient});
  UnlockPayroll(7);
  CommitDBTransaction();
  EXPECT_FALSE(server.PayrollLocked(1, 7));

  server.SetNow(45000.5);
  EXPECT_NEAR(ServerNow(), 45000.5, 1.0 / 24);
}

}  // namespace
}  // namespace qx::test
