// The transaction manager saves its datasets in one commit, and only when one has changes.
#include "data/datasets/transaction_manager.h"

#include "client/proxies/time_source_proxy.h"
#include "data/access/time_source.h"
#include "data/datasets/dataset_groups.h"
#include "fake_dictionary_fixture.h"

namespace qx::test {
namespace {

using zb::Variant;

// Drives the transaction manager over two client datasets backed by a fake server, and judges it
// by how far the server's commit count moves. The fixture starts and stops the client components
// around the test and adds the time source module to the base's registrations. The test goes from
// an empty list through unchanged datasets and one posted edit to a cleared list.
class TransactionManager : public FakeDictionaryFixture {
 protected:
  void SetUp() override {
    FakeDictionaryFixture::SetUp();
    InitClientComponents();
  }
  void TearDown() override {
    // Reverse order of SetUp: the client components end while what the base set up still exists.
    FiniClientComponents();
    FakeDictionaryFixture::TearDown();
  }
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    FakeDictionaryFixture::RegisterDBAccess(reg);
    RegisterTimeSourceModule(reg);
  }
};

TEST_F(TransactionManager, CommitsItsDataSetsTogetherOnlyWithChanges) {
  const int32_t acme = server.Insert(1, "CO",
                                     {{"CUSTOM_COMPANY_NUMBER", Variant("A1")},
                                      {"NAME", Variant("Acme")},
                                      {"CITY", Variant("Springfield")},
                                      {"STATE", Variant("IL")},
                                      {"START_DATE", Variant::Date(45000)},
                                      {"TERMINATION_CODE", Variant("A")},
                                      {"FEIN", Variant("123456789")}});
  Ref<TqxClientDataSet> co(DM_COMPANY()->GetCO());
  Ref<TqxClientDataSet> states(DM_SYSTEM_STATE()->GetSY_STATES());
  OpenDataSets({co, states});

  Ref<TTransactionManager> manager = zb::TComponent::Create<TTransactionManager>(nullptr);
  // Taken after the insert and the opening, so whatever those committed does not count below.
  const int32_t commits = server.Commits();
  manager->Commit();  // an empty list
  EXPECT_FALSE(manager->HasChanges());
  manager->SetDataSets({states, co});
  EXPECT_FALSE(manager->HasChanges());
  manager->Commit();
  EXPECT_EQ(server.Commits(), commits);

  co->Edit();
  co->FieldByName("NAME")->SetAsString("Acme Ltd");
  co->Post();
  EXPECT_TRUE(manager->HasChanges());
  manager->Commit();
  // Two datasets are listed but only co was edited, and the count rises by exactly one.
  EXPECT_EQ(server.Commits(), commits + 1);
  EXPECT_FALSE(manager->HasChanges());
  EXPECT_EQ(server.Value(1, "CO", acme, "NAME").AsString(), "Acme Ltd");
  manager->SetDataSets({});
  EXPECT_EQ(manager->DataSets().size(), 0u);
  EXPECT_TRUE(co->Active());  // the datasets are not the manager's
}

}  // namespace
}  // namespace qx::test
