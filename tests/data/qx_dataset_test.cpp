// The dataset objects: index on demand, clearing, the table stream form and the object
// stream forms of the query result sets.
#include "data/qx_dataset.h"

#include <gtest/gtest.h>

#include <cstring>

#include "classlib/object/object_factory.h"
#include "classlib/object_stream_bytes.h"
#include "data/query_objects.h"
#include "support/framework/framework_fixture.h"
#include "support/golden_bytes.h"

namespace qx::test {
namespace {

// Fills small in-memory datasets and checks how they are ordered, cleared and written to streams.
// Filled stores its records out of key order, and Names joins the NAME values in the current
// order, so a short text shows which order is active: "bca" for storage, "acb" for the company and
// employee index. The stream tests put the expected bytes together by hand around the table's own
// stream. The constant installs the environment during static initialization.
const bool kQxDatasetEnv = InstallFrameworkEnvironment();

// CO_NBR, EE_NBR, NAME with three records.
template <class T>
Ref<T> Filled() {
  Ref<T> ds = zb::Construct<T>();
  // The fields are defined on the underlying table before it is opened, and records can be added
  // only after that.
  zb::TzbMemTable* t = ds->GetVCLDataSet();
  t->FieldDefs().Add("CO_NBR", zb::TFieldType::ftInteger);
  t->FieldDefs().Add("EE_NBR", zb::TFieldType::ftInteger);
  t->FieldDefs().Add("NAME", zb::TFieldType::ftString, 10);
  t->Open();
  ds->AppendRecord({zb::Variant(2), zb::Variant(20), zb::Variant("b")});
  ds->AppendRecord({zb::Variant(1), zb::Variant(30), zb::Variant("c")});
  ds->AppendRecord({zb::Variant(1), zb::Variant(10), zb::Variant("a")});
  return ds;
}

std::string Names(IDataSet& ds) {
  std::string out;
  // Follows whatever index is set and leaves the cursor at the end, so a test that needs a current
  // record has to position it again.
  for (ds.First(); !ds.Eof(); ds.Next()) out += ds.FieldByName("NAME")->AsString();
  return out;
}

TEST(DataSetObject, AnIndexIsAddedOnceForAnyLetterCaseAndOnlyOnAnOpenTable) {
  Ref<TzbDataSet> ds = Filled<TzbDataSet>();
  ds->SetIndexFieldNames("CO_NBR;EE_NBR");
  ASSERT_EQ(ds->GetVCLDataSet()->IndexDefs().Count(), 1u);
  // The index name is IND_ followed by the field names, with each semicolon turned into two
  // underscores.
  EXPECT_EQ(ds->GetVCLDataSet()->IndexDefs()[0].Name, "IND_CO_NBR__EE_NBR");
  // By company and then employee the records are (1,10) a, (1,30) c and (2,20) b.
  EXPECT_EQ(Names(*ds), "acb");
  ds->SetIndexFieldNames("co_nbr;ee_nbr");
  EXPECT_EQ(ds->GetVCLDataSet()->IndexDefs().Count(), 1u);
  // The key values follow the order of the index fields: company 1, employee 30. The found record
  // becomes current, and the reads below depend on that.
  EXPECT_TRUE(ds->FindKey({zb::Variant(1), zb::Variant(30)}));
  EXPECT_EQ(ds->GetFieldValues("NAME").AsString(), "c");
  // Several names separated by semicolons give an array with one element per name, in the order
  // asked for.
  zb::Variant both = ds->GetFieldValues("EE_NBR;NAME");
  EXPECT_EQ(both.ElementAt(0).AsInteger(), 30);
  EXPECT_EQ(both.ElementAt(1).AsString(), "c");

  Ref<TzbDataSet> closed = zb::Construct<TzbDataSet>();
  // On a closed table the field names are remembered but no index is defined.
  closed->SetIndexFieldNames("CO_NBR");
  EXPECT_EQ(closed->GetVCLDataSet()->IndexDefs().Count(), 0u);
  EXPECT_EQ(closed->GetIndexFieldNames(), "CO_NBR");
}

TEST(DataSetObject, ClearLeavesAnOpenEmptyTableInStorageOrderWithoutIndexes) {
  Ref<TzbDataSet> ds = Filled<TzbDataSet>();
  ds->SetIndexFieldNames("NAME");
  // Clear removes the records, the index and the chosen order, yet keeps the three fields and
  // leaves the table open.
  ds->Clear();
  EXPECT_TRUE(ds->GetVCLDataSet()->Active());
  EXPECT_EQ(ds->RecordCount(), 0);
  EXPECT_EQ(ds->GetIndexFieldNames(), "");
  EXPECT_EQ(ds->GetVCLDataSet()->IndexDefs().Count(), 0u);
  EXPECT_TRUE(ds->GetVCLDataSet()->LiveIndexDefs(false).empty());
  EXPECT_EQ(ds->FieldCount(), 3);
}

TEST(DataSetObject, TheDataStreamCarriesFieldsAndRecords) {
  Ref<TzbDataSet> from = Filled<TzbDataSet>();
  Ref<zb::IQxDualStream> s = from->GetAsDataStream();
  // The stream comes back at its start, so it can be loaded without rewinding.
  EXPECT_EQ(s->Position(), 0);
  Ref<TzbDataSet> to = zb::Construct<TzbDataSet>();
  to->LoadFromDataStream(s);
  EXPECT_EQ(to->FieldCount(), 3);
  // Storage order survives the trip.
  EXPECT_EQ(Names(*to), "bca");
  EXPECT_EQ(to->FieldByName("NAME")->Size(), 10);
}

using zb::testing::PlainForm;

using zb::testing::StreamOf;

TEST(DataSetObject, ObjectFormsOfThePlainTheQueryAndTheTableDataSet) {
  // A plain dataset object carries no table: only its revision.
  Ref<TzbDataSet> plain = Filled<TzbDataSet>();
  EXPECT_EQ(PlainForm(*plain), Bytes("00"));
  Ref<TzbDataSet> empty = zb::Construct<TzbDataSet>();
  // Reading just the revision byte succeeds and gives the dataset no fields.
  empty->ReadFromStream(*StreamOf(Bytes("00")));
  EXPECT_EQ(empty->FieldCount(), 0);

  // qxDataSet: revision, then the table stream as a nested stream.
  Ref<TqxDataSet> data = Filled<TqxDataSet>();
  std::string table = data->GetAsDataStream()->GetAsString();
  // Builds the four-byte length that precedes the nested table stream, copied in the machine's own
  // byte order.
  std::string count(4, '\0');
  int32_t n = int32_t(table.size());
  std::memcpy(count.data(), &n, 4);
  EXPECT_EQ(PlainForm(*data), Bytes("00") + count + table);

  // qxTableData: the same, then the table name as a short string and the date as a double.
  std::string tableData = Bytes("00") + count + table +
                          Bytes(
                              "02 \"CO\""
                              " 00 00 00 00 00 00 08 40");  // 3.0
  Ref<TqxTableData> read = zb::Construct<TqxTableData>();
  read->ReadFromStream(*StreamOf(tableData));
  EXPECT_EQ(read->GetTableName(), "CO");
  EXPECT_EQ(read->GetTableDate(), 3.0);
  EXPECT_EQ(Names(*read), "bca");
  // Writing the object again must give exactly the bytes it was read from.
  EXPECT_EQ(PlainForm(*read), tableData);

  // Rebuilt from the self-describing form by the object factory.
  InitQueryObjects();
  Ref<zb::IQxDualStream> s = read->GetAsStream();
  s->SetPosition(0);
  // The type ID is read first to choose the class; the rest of the stream then fills the new
  // object.
  Ref<zb::IzbInterfacedObject> rebuilt = zb::ObjectFactory()->CreateByTypeID(s->ReadString());
  rebuilt->ReadFromStream(*s);
  Ref<IqxTableData> copy = zb::Supports<IqxTableData>(rebuilt);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTableName(), "CO");
  EXPECT_EQ(Names(*copy), "bca");
  FiniQueryObjects();
}

}  // namespace
}  // namespace qx::test
