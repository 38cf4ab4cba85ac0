// Data sources keep children on the master's key; shadow cursors search by key without
// moving the visible cursor and never answer from a stale key; the holder; the server's
// time through the mainboard's time source.
#include <gtest/gtest.h>

#include <optional>

#include "classlib/component/class_registry.h"
#include "data/access/client_components.h"
#include "data/access/time_source.h"
#include "data/datasets/data_source.h"
#include "data/datasets/dataset_holder.h"
#include "data/datasets/shadow_dataset.h"
#include "support/client/fake_client.h"

namespace qx::test {
namespace {

using zb::TFieldType;
using zb::Variant;

const bool kDataSourcesEnv = InstallFrameworkEnvironment();

// An open client dataset named `name` with integer columns and rows.
Ref<TqxClientDataSet> Rows(const char* name, std::vector<const char*> columns,
                           std::vector<std::vector<int32_t>> rows, int32_t clientID = 0) {
  auto ds = zb::Construct<TqxClientDataSet>();
  ds->SetName(name);
  ds->SetClientID(clientID);
  for (const char* c : columns) ds->FieldDefs().Add(c, TFieldType::ftInteger);
  ds->CreateDataSet();
  for (const auto& row : rows) {
    std::vector<Variant> values;
    for (int32_t v : row) values.emplace_back(v);
    ds->AppendRecord(values);
  }
  ds->CheckPointChanges();
  ds->First();
  return ds;
}

TEST(DataSources, AChildFollowsTheMastersKey) {
  // Of one client: a child given another client is closed by it.
  auto co = Rows("CO", {"CO_NBR", "CL_NBR"}, {{1, 1}, {2, 1}, {3, 1}}, 4);
  auto ee = Rows("EE", {"EE_NBR", "CO_NBR"}, {{10, 1}, {11, 1}, {12, 2}}, 4);
  auto master = zb::Construct<TqxDataSource>();
  auto child = zb::Construct<TqxDataSource>();
  master->SetDataSet(co.get());
  child->SetDataSet(ee.get());
  int changes = 0;
  master->OnDataChange = [&](TqxDataSource&, zb::TzbField*) { ++changes; };
  child->SetMasterDataSource(master.get());
  // Attached to an open master: the master's key at once.
  EXPECT_EQ(ee->RetrieveCondition(), "CO_NBR = 1");
  EXPECT_EQ(ee->RecordCount(), 2);
  EXPECT_EQ(master->MasterKey(), 1);

  co->Next();
  EXPECT_EQ(ee->RetrieveCondition(), "CO_NBR = 2");
  EXPECT_EQ(ee->RecordCount(), 1);
  EXPECT_GT(changes, 0);
  // A change of another column than CO_NBR refreshes no child.
  ee->SetRetrieveCondition("EE_NBR = 11");
  master->RefreshChildren(*master, co->FieldByName("CL_NBR"));
  EXPECT_EQ(ee->RetrieveCondition(), "EE_NBR = 11");
  master->RefreshChildren(*master, co->FieldByName("CO_NBR"));
  EXPECT_EQ(ee->RetrieveCondition(), "CO_NBR = 2");

  // Without a master the child's condition is emptied.
  child->SetMasterDataSource(nullptr);
  EXPECT_EQ(ee->RetrieveCondition(), "");
  EXPECT_TRUE(master->Children().empty());

  // The temporary company table links its children by CO_NBR.
  auto tmp = Rows("TMP_CO", {"CL_NBR", "CO_NBR"}, {{1, 7}}, 4);
  auto tmpMaster = zb::Construct<TqxDataSource>();
  tmpMaster->SetDataSet(tmp.get());
  child->SetMasterDataSource(tmpMaster.get());
  EXPECT_EQ(ee->RetrieveCondition(), "CO_NBR = 7");
  child = nullptr;  // a destroyed child leaves its master's list
  EXPECT_TRUE(tmpMaster->Children().empty());
}

TEST(DataSources, EditingTheMastersKeyRefreshesTheChildrenWithoutAScroll) {
  auto co = Rows("CO", {"CO_NBR", "CL_NBR"}, {{1, 1}, {2, 1}}, 4);
  auto ee = Rows("EE", {"EE_NBR", "CO_NBR"}, {{10, 1}, {11, 5}, {12, 9}}, 4);
  auto master = zb::Construct<TqxDataSource>();
  auto child = zb::Construct<TqxDataSource>();
  master->SetDataSet(co.get());
  child->SetDataSet(ee.get());
  child->SetMasterDataSource(master.get());
  std::vector<zb::TzbField*> fields;
  master->OnDataChange = [&](TqxDataSource&, zb::TzbField* field) { fields.push_back(field); };
  int scrolls = 0;
  co->AfterScroll = [&](zb::TzbMemTable&) { ++scrolls; };

  co->Edit();
  ee->SetRetrieveCondition("EE_NBR = 11");
  fields.clear();
  co->FieldByName("CL_NBR")->SetAsInteger(2);  // another column: the child stays
  EXPECT_EQ(ee->RetrieveCondition(), "EE_NBR = 11");
  EXPECT_EQ(fields, (std::vector<zb::TzbField*>{co->FieldByName("CL_NBR")}));
  co->FieldByName("CO_NBR")->SetAsInteger(5);
  EXPECT_EQ(ee->RetrieveCondition(), "CO_NBR = 5");
  EXPECT_EQ(ee->RecordCount(), 1);
  EXPECT_EQ(master->MasterKey(), 5);
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ(fields.back(), co->FieldByName("CO_NBR"));
  EXPECT_EQ(scrolls, 0);
  co->Post();
  EXPECT_EQ(ee->RetrieveCondition(), "CO_NBR = 5");

  // A new master record's key reaches the children as it is typed.
  co->Append();
  co->FieldByName("CO_NBR")->SetValue(Variant(9));
  EXPECT_EQ(ee->RetrieveCondition(), "CO_NBR = 9");
  co->Cancel();
}

TEST(ShadowDataSets, AreIndexedByTheTableKeyAndNeverAnswerFromAStaleKey) {
  struct Case {
    const char* name;
    const char* provider;
    std::vector<const char*> columns;
    const char* index;
  } cases[] = {
      {"CO", "", {"CO_NBR"}, "CO_NBR"},
      {"X", "EE_PROV", {"EE_NBR"}, "EE_NBR"},
      {"TMP_CL", "", {"CL_NBR"}, "CL_NBR"},
      {"TMP_CO", "", {"CL_NBR", "CO_NBR"}, "CL_NBR;CO_NBR"},
      {"OTHER", "", {"A"}, ""},
  };
  for (const Case& c : cases) {
    auto ds = Rows(c.name, c.columns, {});
    ds->SetProviderName(c.provider);
    EXPECT_EQ(GetShadowDataSet(*ds)->IndexFieldNames(), c.index) << c.name;
    EXPECT_EQ(GetShadowDataSet(*ds).get(), ds->Shadow());  // kept until closed
  }

  auto co = Rows("CO", {"CO_NBR", "CL_NBR"}, {{5, 1}, {-1, 1}, {9, 2}});
  auto shadow = GetShadowDataSet(*co);
  AnsiString text;
  LookupShadowString(*shadow, 9, "CL_NBR", text);
  EXPECT_EQ(text, "2");
  EXPECT_EQ(co->FieldByName("CO_NBR")->AsInteger(), 5);  // the visible cursor stays
  EXPECT_TRUE(ShadowFindKey(*shadow, 9));
  EXPECT_EQ(shadow->ShadowLastKey, 9);
  // The key of the found row changes (as a key map does): the same key is not found again.
  co->Last();
  co->Edit();
  co->FieldByName("CO_NBR")->SetAsInteger(90);
  co->Post();
  EXPECT_FALSE(ShadowFindKey(*shadow, 9));
  EXPECT_TRUE(ShadowFindKey(*shadow, 90));
  // So is a deleted row.
  co->Locate("CO_NBR", Variant(90), 0);
  co->Delete();
  EXPECT_FALSE(ShadowFindKey(*shadow, 90));
  LookupShadowString(*shadow, 77, "CL_NBR", text);
  EXPECT_EQ(text, "");
  co->Close();
  EXPECT_EQ(co->Shadow(), nullptr);
  EXPECT_THROW(GetShadowDataSet(*co), zb::EDatabaseError);
}

// The mainboard's time source of these tests: a fixed server time.
class TStubTimeSource : public zb::TInterfacedObject, public virtual IqxTimeSource {
  ZB_INTERFACES(zb::TInterfacedObject, IqxTimeSource)
 public:
  zb::TDateTime GetDateTime() override { return 45123.625; }
};

class ServerClock : public ProxyFixture {
 protected:
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    ProxyFixture::RegisterDBAccess(reg);
    reg.RegisterModule([](Ref<zb::IInterface>& out) { out = zb::Construct<TStubTimeSource>(); },
                       IqxTimeSource::IID, "Time Source");
  }
  void TearDown() override {
    FiniClientComponents();
    ProxyFixture::TearDown();
  }
};

TEST_F(ServerClock, ServerTimeIsTheMainboardsTimeAndStampsTheStatusDate) {
  EXPECT_THROW(ServerNow(), zb::Exception);
  InitClientComponents();
  InitClientComponents();  // idempotent
  EXPECT_EQ(ServerNow(), 45123.625);
  EXPECT_EQ(ServerTime(), 45123.625);
  const char* const registered[] = {"TqxComputerConfiguration",
                                    "TStringField",
                                    "TDateTimeField",
                                    "TFloatField",
                                    "TAutoIncField",
                                    "TBytesField",
                                    "TCurrencyField",
                                    "TBooleanField",
                                    "TIntegerField",
                                    "TNumericField",
                                    "TWordField",
                                    "TSmallintField"};
  for (const char* name : registered) EXPECT_NE(zb::GetClass(name), nullptr) << name;
  // The configuration component is made by name, as a form that holds one is read.
  const zb::RttiClass* configuration = zb::GetClass("TqxComputerConfiguration");
  ASSERT_NE(configuration, nullptr);
  Ref<zb::TComponent> made = configuration->CreateComponent(nullptr);
  EXPECT_NE(dynamic_cast<zb::TZbStringGridHwInfo*>(made.get()), nullptr);

  auto ds = zb::Construct<TqxClientDataSet>();
  ds->FieldDefs().Add("STATUS", TFieldType::ftString, 1);
  ds->FieldDefs().Add("STATUS_DATE", TFieldType::ftDateTime);
  ds->CreateDataSet();
  ds->AppendRecord({Variant("A"), Variant::Null()});
  EXPECT_EQ(ds->FieldByName("STATUS_DATE")->AsDateTime(), 45123.625);

  FiniClientComponents();
  for (const char* name : registered) EXPECT_EQ(zb::GetClass(name), nullptr) << name;
  EXPECT_THROW(ServerTime(), zb::Exception);
}

TEST(GridLayoutSettings, AreEnabledSavedToTheRegistryAndCheckNewFieldsByDefault) {
  auto settings = zb::Construct<TqxIniAttributes>();
  EXPECT_TRUE(settings->Enabled);
  EXPECT_TRUE(settings->SaveToRegistry);
  EXPECT_TRUE(settings->CheckNewFields);
  const zb::RttiClass& info = TqxIniAttributes::StaticClass();
  EXPECT_TRUE(info.InheritsFrom(zb::TZBIniAttributes::StaticClass()));
  for (const char* name : {"Enabled", "SaveToRegistry", "CheckNewFields"}) {
    const zb::TPropInfo* prop = info.FindProperty(name);
    ASSERT_NE(prop, nullptr) << name;
    EXPECT_EQ(prop->defaultValue, std::optional<int64_t>(1)) << name;  // not stored while on
  }
}

TEST(DataSetHolders, HoldADataSetLikeATableAndOpenThroughTheInstalledHook) {
  auto table = zb::Construct<TddTable>();
  table->SetProviderName("CO_PROV");
  table->SetClientID(12);
  Ref<TQxClientDataSetHolder> like = TQxClientDataSetHolder::CreateLike(*table);
  Ref<IQxClientDataSetHolder> held(like.get());
  EXPECT_EQ(held->GetDataSet()->ProviderName(), "CO_PROV");
  EXPECT_EQ(held->GetDataSet()->ClientID(), 12);
  EXPECT_EQ(held->GetDataSet()->Owner(), nullptr);

  EXPECT_THROW(TQxClientDataSetHolder::CreateForTable(*table, "ALL"), zb::Exception);
  AnsiString opened;
  SetHolderOpenHook([&](TqxClientDataSet& ds, const AnsiString& condition) {
    opened = ds.ProviderName() + " " + condition;
  });
  TQxClientDataSetHolder::CreateForTable(*table, "CO_NBR = 1");
  SetHolderOpenHook(nullptr);
  EXPECT_EQ(opened, "CO_PROV CO_NBR = 1");
}

}  // namespace
}  // namespace qx::test
