// The tax set-up as of a moment: which tables a refresh reloads, counted by the requests the
// fake database server receives.
#include "payroll/taxes/historical_taxes.h"

#include <gtest/gtest.h>

#include "classlib/base/exception.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

const bool kHistoricalTaxesEnv = InstallFrameworkEnvironment();

using zb::Variant;

// Measures what a refresh loads: Reloaded takes the server's log of requests past the mark of the
// previous call and keeps the SelectHist entries, so other kinds of request do not disturb the
// counts. What it returns are provider names, which several tables share.
class HistoricalTaxTables : public PayrollOnFakeDB {
 protected:
  // The tables loaded since the last call, in request order.
  std::vector<AnsiString> Reloaded() {
    std::vector<AnsiString> tables;
    auto loads = server.Loads();
    for (size_t i = seen_; i < loads.size(); ++i)
      for (const TFakeDBServer::LoadEntry& entry : loads[i])
        if (entry.second == "SelectHist") tables.push_back(entry.first);
    // The mark moves on with each call, so a test has to call Reloaded after a refresh it does not
    // want counted with the next one.
    seen_ = loads.size();
    return tables;
  }
  size_t seen_ = 0;
};

// Days, with the time as a fraction: a minute is 1/1440, so one more minute reaches the midnight
// that begins the next day.
constexpr double kCheckMoment = 45537 + 1 - 1.0 / 1440;  // 2 Sep 2024, 23:59

TEST_F(HistoricalTaxTables, RefreshReloadsOnlyWhatChanged) {
  server.AddClient(2);
  PayrollWorld(server).Insert(0, "SY_STATES",
                              {{"SY_STATES_NBR", Variant(1)}, {"STATE", Variant("NY")}});
  zb::Ref<TDM_HISTORICAL_TAXES> taxes = Module().GetHistoricalTaxes();
  EXPECT_EQ(taxes->AsOfDate(), 0);

  taxes->RefreshAsOf(kCheckMoment);
  // The 21 are the 9 client tables, counted below when the client changes, and 12 system ones.
  EXPECT_EQ(Reloaded().size(), 21u);
  EXPECT_EQ(taxes->AsOfDate(), kCheckMoment);
  EXPECT_EQ(taxes->ClientNbr(), 1);

  taxes->RefreshAsOf(kCheckMoment);
  EXPECT_TRUE(Reloaded().empty()) << "same moment and client";

  DBAccess()->SetCurrentClient(2);
  taxes->RefreshAsOf(kCheckMoment);
  std::vector<AnsiString> reloaded = Reloaded();
  EXPECT_EQ(reloaded.size(), 9u) << "every client table, no system table";
  for (const AnsiString& provider : reloaded) EXPECT_EQ(provider, "CL_CUSTOM_PROV");
  EXPECT_EQ(taxes->ClientNbr(), 2);

  // A post to the context's shared copy after the load reloads that table alone.
  TSY_STATES* shared = DM_SYSTEM_STATE()->GetSY_STATES();
  shared->Open();
  shared->Edit();
  shared->FieldByName("STATE")->SetValue(Variant("NJ"));
  shared->Post();
  taxes->RefreshAsOf(kCheckMoment);
  // The edit was posted to the shared data set and not sent to the server by the test, so the
  // refresh has to notice the change in the shared copy itself.
  EXPECT_EQ(Reloaded(), std::vector<AnsiString>{"SY_CUSTOM_PROV"});
  EXPECT_TRUE(taxes->Table("SY_STATES")->Active());

  taxes->RefreshAsOf(kCheckMoment + 1);
  EXPECT_EQ(Reloaded().size(), 21u) << "a new moment";
}

TEST_F(HistoricalTaxTables, ARowEffectiveAfterTheMomentIsNotSeen) {
  // A row effective exactly at the moment counts as seen; the other one starts a minute later and
  // shows up when the moment moves by that minute.
  server.Insert(
      0, "SY_FED_TAX_TABLE",
      {{"SY_FED_TAX_TABLE_NBR", Variant(1)}, {"EFFECTIVE_DATE", Variant::Date(kCheckMoment)}});
  server.Insert(0, "SY_FED_TAX_TABLE",
                {{"SY_FED_TAX_TABLE_NBR", Variant(2)},
                 {"EFFECTIVE_DATE", Variant::Date(kCheckMoment + 1.0 / 1440)}});
  zb::Ref<TDM_HISTORICAL_TAXES> taxes = Module().GetHistoricalTaxes();
  taxes->RefreshAsOf(kCheckMoment);
  TqxClientDataSet* fed = taxes->Table("SY_FED_TAX_TABLE");
  ASSERT_EQ(fed->RecordCount(), 1);
  EXPECT_EQ(fed->FieldByName("SY_FED_TAX_TABLE_NBR")->Value().AsInteger(), 1);
  taxes->RefreshAsOf(kCheckMoment + 1.0 / 1440);
  // The same table object is read after the second refresh: reloading fills it again and does not
  // replace it.
  EXPECT_EQ(fed->RecordCount(), 2);
}

TEST_F(HistoricalTaxTables, ATableWithoutItsClassIsAnAssertionFailure) {
  zb::Ref<TDM_HISTORICAL_TAXES> taxes = Module().GetHistoricalTaxes();
  taxes->RefreshAsOf(kCheckMoment);
  // Being owned by taxes and named like a table is what brings the stray data set into the
  // refresh. The class looked for is its name with a T in front. Moment and client are unchanged,
  // so the failure does not depend on a reload being due.
  zb::Ref<TqxClientDataSet> stray = zb::TComponent::Create<TqxClientDataSet>(taxes.get());
  stray->SetName("SY_NO_SUCH_TABLE");
  stray->FieldDefs().Add("X", zb::TFieldType::ftInteger);
  stray->CreateDataSet();
  try {
    taxes->RefreshAsOf(kCheckMoment);
    FAIL() << "no assertion failure";
  } catch (const zb::EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion failure");
    EXPECT_NE(e.Details().find("TSY_NO_SUCH_TABLE"), AnsiString::npos) << e.Details();
    EXPECT_NE(e.Details().find("historical_taxes.cpp:"), AnsiString::npos) << e.Details();
  }
  EXPECT_EQ(taxes->AsOfDate(), kCheckMoment);
}

TEST_F(HistoricalTaxTables, WithoutTheSharedTablesARefreshIsAnAssertionFailure) {
  zb::Ref<TDM_HISTORICAL_TAXES> taxes = Module().GetHistoricalTaxes();
  taxes->RefreshAsOf(kCheckMoment);
  const size_t loads = server.Loads().size();
  manager->SetThreadContext(nullptr);  // no data access, so no shared tables
  try {
    taxes->RefreshAsOf(kCheckMoment);
    // ADD_FAILURE and not FAIL, which would return from the test before the thread context is put
    // back.
    ADD_FAILURE() << "no assertion failure";
  } catch (const zb::EAssertionFailed& e) {
    EXPECT_NE(e.Details().find("No shared table of SY_FED_EXEMPTIONS"), AnsiString::npos)
        << e.Details();
  }
  manager->SetThreadContext(context);
  EXPECT_EQ(server.Loads().size(), loads);
}

}  // namespace
}  // namespace qx::test
