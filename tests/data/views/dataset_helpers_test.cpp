// Copying a dataset's structure and the distinct values of a field as a variant array.
#include "data/views/dataset_helpers.h"

#include <gtest/gtest.h>

namespace qx::test {
namespace {

using zb::TFieldType;
using zb::Variant;

// Three rows with the names "a", Null and "a"; the Null and the repeat are what the
// distinct-values test needs.
Ref<TqxClientDataSet> Source() {
  auto ds = zb::Construct<TqxClientDataSet>();
  ds->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 12);
  ds->CreateDataSet();
  ds->AppendRecord({Variant(1), Variant("a")});
  ds->AppendRecord({Variant(2), Variant::Null()});
  ds->AppendRecord({Variant(3), Variant("a")});
  return ds;
}

TEST(DataSetHelpers, CopyingAStructureAddsOnlyTheMissingFields) {
  Ref<TqxClientDataSet> source = Source();
  source->FieldByName("NAME")->DisplayLabel = "Name";
  auto owner = zb::Construct<zb::TComponent>();

  // No target: a new one owned by the owner, open and empty, with the source's fields.
  Ref<TqxClientDataSet> made;
  // The target is passed by reference, so the empty one receives the new dataset.
  CopyDataSetStructure(owner.get(), made, *source);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Owner(), owner.get());
  EXPECT_TRUE(made->Active());
  EXPECT_EQ(made->RecordCount(), 0);
  ASSERT_EQ(made->FieldCount(), 2u);
  EXPECT_EQ(made->FieldByName("NAME")->Size(), 12);
  EXPECT_EQ(made->FieldByName("NAME")->DisplayLabel, "Name");
  EXPECT_FALSE(made->FieldByName("CO_NBR")->Required());

  // A target with every field keeps its fields and its records; its filter is dropped.
  Ref<TqxClientDataSet> full = Source();
  // The filter would let only one of the three records through, so it must be gone for the dataset
  // to show all of them again.
  full->SetFilter("CO_NBR = 1");
  full->SetFiltered(true);
  CopyDataSetStructure(owner.get(), full, *source);
  EXPECT_EQ(full->FieldCount(), 2u);
  EXPECT_FALSE(full->Filtered());
  EXPECT_TRUE(full->Active());
  EXPECT_EQ(full->RecordCount(), 3);

  // An open target without NAME gains it and holds its records again.
  auto partial = zb::Construct<TqxClientDataSet>();
  partial->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  partial->CreateDataSet();
  partial->AppendRecord({Variant(7)});
  // Record 7 was stored before the field existed, so after the copy it must be back with NAME as
  // Null.
  CopyDataSetStructure(owner.get(), partial, *source);
  ASSERT_TRUE(partial->Active());
  ASSERT_NE(partial->FindField("NAME"), nullptr);
  ASSERT_EQ(partial->RecordCount(), 1);
  EXPECT_EQ(partial->FieldByName("CO_NBR")->AsInteger(), 7);
  EXPECT_TRUE(partial->FieldByName("NAME")->IsNull());
}

TEST(DataSetHelpers, CopiedFieldsKeepTheirPrecisionAndFixedCharacters) {
  auto source = zb::Construct<TqxClientDataSet>();
  source->AddField("AMOUNT", TFieldType::ftBCD, 4)->Precision = 18;
  source->AddField("RATE", TFieldType::ftFMTBcd, 6)->Precision = 24;
  // Switching a text field to fixed characters also changes its type, which is why CODE is
  // expected as ftFixedChar below.
  source->AddField("CODE", TFieldType::ftString, 3)->SetFixedChar(true);
  source->AddField("NAME", TFieldType::ftString, 20);
  source->AddField("COUNT", TFieldType::ftInteger)->Precision = 5;  // no BCD: not copied
  source->CreateDataSet();
  auto owner = zb::Construct<zb::TComponent>();
  Ref<TqxClientDataSet> copy;
  CopyDataSetStructure(owner.get(), copy, *source);
  ASSERT_TRUE(copy && copy->Active());
  const struct {
    const char* name;
    TFieldType type;
    int32_t size, precision;
    bool fixed;
  } fields[] = {{"AMOUNT", TFieldType::ftBCD, 4, 18, false},
                {"RATE", TFieldType::ftFMTBcd, 6, 24, false},
                {"CODE", TFieldType::ftFixedChar, 3, 0, true},
                {"NAME", TFieldType::ftString, 20, 0, false},
                {"COUNT", TFieldType::ftInteger, 0, 0, false}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    zb::TzbField* to = copy->FieldByName(f.name);
    EXPECT_EQ(to->DataType(), f.type);
    EXPECT_EQ(to->Size(), f.size);
    EXPECT_EQ(to->Precision, f.precision);
    EXPECT_EQ(to->FixedChar(), f.fixed);
  }
  // A fixed-character field holds its values like a text field.
  copy->AppendRecord({Variant(1.5), Variant(2.5), Variant("AB"), Variant("n"), Variant(3)});
  // Only the first two characters are compared, since a fixed-character field of size 3 may pad
  // the value.
  EXPECT_EQ(copy->FieldByName("CODE")->AsString().substr(0, 2), "AB");
  // Only text fields switch, and only while closed.
  EXPECT_THROW(copy->FieldByName("CODE")->SetFixedChar(false), zb::EDatabaseError);
  copy->Close();
  copy->FieldByName("CODE")->SetFixedChar(false);
  EXPECT_EQ(copy->FieldByName("CODE")->DataType(), TFieldType::ftString);
  // On an integer field the switch does nothing and raises no error, even though the dataset is
  // closed.
  copy->FieldByName("COUNT")->SetFixedChar(true);
  EXPECT_EQ(copy->FieldByName("COUNT")->DataType(), TFieldType::ftInteger);
}

TEST(DataSetHelpers, ADataSourceIsActiveWithAnOpenDataSet) {
  // A null source and a source without a dataset both count as inactive, so callers need not test
  // for them first.
  EXPECT_FALSE(DataSourceActive(nullptr));
  auto source = zb::Construct<TqxDataSource>();
  EXPECT_FALSE(DataSourceActive(source.get()));
  Ref<TqxClientDataSet> ds = Source();
  source->SetDataSet(ds.get());
  EXPECT_TRUE(DataSourceActive(source.get()));
  // The answer follows the dataset's own state; nothing is changed on the source in between.
  ds->Close();
  EXPECT_FALSE(DataSourceActive(source.get()));
  // The local ds is declared after the source and so is released before it; the link is cut while
  // both still exist.
  source->SetDataSet(nullptr);
}

TEST(DataSetHelpers, DistinctValuesBecomeAVariantArray) {
  Ref<TqxClientDataSet> source = Source();
  // The Null and the second "a" drop out, which leaves one element and makes both bounds 0.
  Variant names = GetFieldValuesAsVarArray(*source, "NAME", zb::varOleStr, true);
  ASSERT_EQ(zb::VarArrayDimCount(names), 1);
  EXPECT_EQ(zb::VarArrayLowBound(names, 1), 0);
  EXPECT_EQ(zb::VarArrayHighBound(names, 1), 0);
  EXPECT_EQ(names.GetElement(0).AsString(), "a");

  // Three different numbers give the bounds 0 to 2, and the elements have the requested type.
  Variant numbers = GetFieldValuesAsVarArray(*source, "CO_NBR", zb::varInteger, false);
  ASSERT_EQ(zb::VarArrayHighBound(numbers, 1), 2);
  EXPECT_EQ(numbers.GetElement(2).VarType(), zb::varInteger);
  EXPECT_EQ(numbers.GetElement(2).AsInteger(), 3);

  zb::TListOfValuesStringList empty;
  // Without values the upper bound lies below the lower one, so a loop from low to high runs zero
  // times.
  Variant none = StringListToVarArray(empty, zb::varInteger);
  EXPECT_EQ(zb::VarArrayLowBound(none, 1), 0);
  EXPECT_EQ(zb::VarArrayHighBound(none, 1), -1);
  // "a" cannot become an integer, and the failure reaches the caller instead of the value being
  // skipped.
  EXPECT_ANY_THROW(GetFieldValuesAsVarArray(*source, "NAME", zb::varInteger, true));
}

}  // namespace
}  // namespace qx::test
