// Lookup columns of a client dataset: which columns the cache and the shadow serve, the
// load-time cache (sorted pairs, one walk per lookup dataset, the list open to the
// handler), the fill outside a load, and the calculation event with lookups off.
#include <gtest/gtest.h>

#include "classlib/dataset/data_packet.h"
#include "data/datasets/client_dataset.h"
#include "data/datasets/shadow_dataset.h"

namespace qx::test {
namespace {

using zb::TFieldType;
using zb::Variant;

// CO (CO_NBR, CL_NBR, NAME) with companies 3 "c", 1 "a", 2 "b" of client 7; open.
Ref<TqxClientDataSet> LookupCompanies() {
  auto co = zb::Construct<TqxClientDataSet>();
  co->SetName("CO");
  co->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  co->FieldDefs().Add("CL_NBR", TFieldType::ftInteger);
  co->FieldDefs().Add("NAME", TFieldType::ftString, 10);
  co->CreateDataSet();
  for (auto [nbr, name] : {std::pair{3, "c"}, {1, "a"}, {2, "b"}})
    co->AppendRecord({Variant(nbr), Variant(7), Variant(name)});
  co->CheckPointChanges();
  return co;
}

zb::TzbField* AddLookup(TqxClientDataSet& ds, const char* name, TqxClientDataSet& into,
                        const char* keys, const char* lookupKeys, const char* result) {
  zb::TzbField* f = ds.AddField(name, TFieldType::ftString, 10, zb::TFieldKind::fkLookup);
  f->LookupDataSet = &into;
  f->KeyFields = keys;
  f->LookupKeyFields = lookupKeys;
  f->LookupResultField = result;
  return f;
}

// EE (EE_NBR, CO_NBR, CL_NBR) with lookup columns CO_NAME (by CO_NBR: cache and shadow),
// BY_NAME (by NAME: not the shadow's index, a default lookup) and THREE (three key columns:
// a default lookup).
Ref<TqxClientDataSet> Employees(TqxClientDataSet& co) {
  auto ee = zb::Construct<TqxClientDataSet>();
  ee->SetName("EE");
  ee->AddField("EE_NBR", TFieldType::ftInteger);
  ee->AddField("CO_NBR", TFieldType::ftInteger);
  ee->AddField("CL_NBR", TFieldType::ftInteger);
  AddLookup(*ee, "CO_NAME", co, "CO_NBR", "CO_NBR", "NAME");
  AddLookup(*ee, "BY_NAME", co, "CO_NBR", "NAME", "CO_NBR");
  AddLookup(*ee, "THREE", co, "CO_NBR;CL_NBR;EE_NBR", "CO_NBR;CL_NBR;CO_NBR", "NAME");
  return ee;
}

// A packet of EE rows (EE_NBR, CO_NBR, CL_NBR).
Ref<zb::IQxDualStream> EmployeePacket(std::vector<std::vector<Variant>> rows) {
  auto source = zb::Construct<TqxClientDataSet>();
  source->FieldDefs().Add("EE_NBR", TFieldType::ftInteger);
  source->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  source->FieldDefs().Add("CL_NBR", TFieldType::ftInteger);
  source->CreateDataSet();
  for (const auto& row : rows) source->AppendRecord(row);
  return zb::WriteDataPacket(source.get(), true, true, false);
}

// Loads the packet as a result entry is read: lookups prepared around the load.
void Load(TqxClientDataSet& ds, const Ref<zb::IQxDualStream>& packet) {
  ds.PrepareLookups();
  ds.Close();
  packet->SetPosition(0);
  ds.LoadFromDataPacket(packet);
  ds.UnprepareLookups();
}

std::string Column(TqxClientDataSet& ds, const char* name) {
  std::string out;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    zb::TzbField* f = ds.FieldByName(name);
    out += (out.empty() ? "" : ",") + (f->IsNull() ? std::string("null") : f->AsString());
  }
  return out;
}

TEST(Lookups, ALoadFillsLookupColumnsFromTheSortedCache) {
  auto co = LookupCompanies();
  auto ee = Employees(*co);
  std::vector<std::string> listed;
  ee->OnPrepareLookups = [&](TLookupArray& records) {
    for (const TLookupRecord& r : records) listed.push_back(r.KeyFields + ">" + r.ResultField);
  };
  int unprepared = 0;
  ee->OnUnPrepareLookups = [&] { ++unprepared; };
  int32_t position = co->RecNo();
  Load(*ee, EmployeePacket({{Variant(10), Variant(2), Variant(7)},
                            {Variant(11), Variant(9), Variant(7)},
                            {Variant(12), Variant::Null(), Variant(7)},
                            {Variant(13), Variant(1), Variant(7)}}));
  // The records of the cache in name order; the handler saw them before they were filled.
  EXPECT_EQ(listed,
            (std::vector<std::string>{"NAME>CO_NBR", "CO_NBR>NAME", "CO_NBR;CL_NBR;CO_NBR>NAME"}));
  EXPECT_EQ(unprepared, 1);
  EXPECT_TRUE(ee->LookupCache().empty());
  ASSERT_EQ(ee->LookupItems().size(), 1u);
  EXPECT_EQ(ee->LookupItems()[0].Field->FieldName(), "CO_NAME");
  ASSERT_EQ(ee->DefaultLookups().size(), 2u);
  // An absent or null key leaves the column null.
  EXPECT_EQ(Column(*ee, "CO_NAME"), "b,null,null,a");
  EXPECT_EQ(co->RecNo(), position);  // the lookup dataset's cursor is back where it was

  // Outside a load the shadow serves the item: a changed key shows the new name.
  ee->First();
  ee->Edit();
  ee->FieldByName("CO_NBR")->SetAsInteger(3);
  ee->Post();
  EXPECT_EQ(Column(*ee, "CO_NAME"), "c,null,null,a");

  // The cache: pairs sorted by key, integers numerically, texts byte by byte.
  TLookupRecord ints{nullptr, "K", "V", true, {{"a", 1}, {"b", 5}, {"c", 12}}, {}, true};
  EXPECT_EQ(ints.Find("12"), "c");
  EXPECT_EQ(ints.Find(" "), "");
  EXPECT_EQ(ints.Find("4"), "");
  EXPECT_THROW(ints.Find("x"), zb::EConvertError);
  TLookupRecord texts{nullptr, "K", "V", false, {}, {{"1", "B"}, {"2", "a"}, {"3", "b"}}, true};
  EXPECT_EQ(texts.Find("a"), "2");
  EXPECT_EQ(texts.Find("A"), "");
}

// Keys wider than 32 bits are cached by their text: a key that agrees with another in its
// low 32 bits finds nothing.
TEST(Lookups, WideIntegerKeysAreNotCutTo32Bits) {
  auto co = zb::Construct<TqxClientDataSet>();
  co->SetName("CO");
  co->FieldDefs().Add("CO_NBR", TFieldType::ftLargeint);
  co->FieldDefs().Add("NAME", TFieldType::ftString, 10);
  co->CreateDataSet();
  co->AppendRecord({Variant(int64_t(5000000001)), Variant("big")});
  co->AppendRecord({Variant(int64_t(1)), Variant("one")});
  co->CheckPointChanges();
  // Data packets carry no 64-bit integers: the rows are appended while the cache is ready.
  auto ee = zb::Construct<TqxClientDataSet>();
  ee->AddField("CO_NBR", TFieldType::ftLargeint);
  AddLookup(*ee, "CO_NAME", *co, "CO_NBR", "CO_NBR", "NAME");
  ee->PrepareLookups();
  ee->CreateDataSet();
  // 705032705 is 5000000001 less 2^32.
  for (int64_t key : {int64_t(5000000001), int64_t(705032705), int64_t(1)})
    ee->AppendRecord({Variant(key)});
  ASSERT_EQ(ee->LookupItems().size(), 1u);
  EXPECT_EQ(Column(*ee, "CO_NAME"), "big,null,one");
}

TEST(Lookups, ClosedLookupDataSetsAndSwitchedOffLookupsFillNothing) {
  auto co = LookupCompanies();
  co->Close();
  auto ee = Employees(*co);
  int calcs = 0;
  ee->OnCalcFields = [&](zb::TzbMemTable&) { ++calcs; };
  Load(*ee, EmployeePacket({{Variant(10), Variant(2), Variant(7)}}));
  EXPECT_TRUE(ee->LookupItems().empty());
  EXPECT_TRUE(ee->DefaultLookups().empty());
  EXPECT_EQ(Column(*ee, "CO_NAME"), "null");
  EXPECT_GT(calcs, 0);

  // Lookups off: no fill and no calculation event, unless AlwaysCallCalcFields.
  auto open = LookupCompanies();
  auto off = Employees(*open);
  off->OnCalcFields = [&](zb::TzbMemTable&) { ++calcs; };
  off->SetLookupsEnabled(false);
  calcs = 0;
  Load(*off, EmployeePacket({{Variant(10), Variant(2), Variant(7)}}));
  EXPECT_EQ(Column(*off, "CO_NAME"), "null");
  EXPECT_EQ(calcs, 0);
  off->AlwaysCallCalcFields = true;
  off->Edit();
  off->Post();
  EXPECT_GT(calcs, 0);

  // Switched on again: every row fetched reads its lookup text, until the next open.
  off->SetLookupsEnabled(true);
  EXPECT_EQ(Column(*off, "CO_NAME"), "b");
  EXPECT_EQ(off->Lookup("EE_NBR", Variant(10), "CO_NAME").AsString(), "b");
  off->SetLookupsEnabled(false);
  Load(*off, EmployeePacket({{Variant(11), Variant(3), Variant(7)}}));
  EXPECT_EQ(Column(*off, "CO_NAME"), "null");

  // A lookup dataset of another class fails the type check; the condition is kept.
  auto plain = zb::Construct<zb::TZBKbmMemDataSet>();
  auto odd = zb::Construct<TqxClientDataSet>();
  odd->AddField("K", TFieldType::ftInteger);
  zb::TzbField* f = odd->AddField("L", TFieldType::ftString, 5, zb::TFieldKind::fkLookup);
  f->LookupDataSet = plain.get();
  odd->SetRetrieveCondition("K = 1");
  EXPECT_THROW(odd->PrepareLookups(), zb::EInvalidCast);
  EXPECT_EQ(odd->RetrieveCondition(), "K = 1");
}

}  // namespace
}  // namespace qx::test
