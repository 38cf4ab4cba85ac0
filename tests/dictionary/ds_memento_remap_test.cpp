// A memento of a company and its division inserted together: restored, the division points
// at the company's new key.
#include <gtest/gtest.h>

#include "data/datasets/ds_memento.h"
#include "dictionary/databases.h"
#include "support/dictionary/fake_dictionary_fixture.h"
#include "support/framework/framework_fixture.h"

namespace qx::test {
namespace {

// Two rows are inserted but not posted, saved in a memento, cancelled and then restored, so the
// restore has to insert them anew. A second round saves only a division whose CO_NBR is 50, the
// key of the company appended at the start. Both rounds share the datasets and the manager, so
// each cancels its open inserts before the next step.
const bool kDsMementoRemapEnv = InstallFrameworkEnvironment();

using zb::TFieldType;
using zb::Variant;

class MementoRemap : public DictionaryOnFakeDB {};

// Creates the dataset locally with just the named integer columns and NAME, so nothing has to be
// loaded first.
Ref<TddTable> Open(const TddTableClass& cls, std::initializer_list<const char*> integers) {
  Ref<TddTable> table = cls.Create(nullptr);
  for (const char* name : integers) table->FieldDefs().Add(name, TFieldType::ftInteger);
  table->FieldDefs().Add("NAME", TFieldType::ftString, 20);
  table->CreateDataSet();
  return table;
}

TEST_F(MementoRemap, AChildInsertedAgainPointsAtItsParentsNewKey) {
  Ref<TddTable> co = Open(TCO::ClassType(), {"CO_NBR"});
  Ref<TddTable> division = Open(TCO_DIVISION::ClassType(), {"CO_DIVISION_NBR", "CO_NBR"});
  co->AppendRecord({Variant(50), Variant("Old Co")});
  TArrayDS group{Ref<TqxClientDataSet>(co.get()), Ref<TqxClientDataSet>(division.get())};
  Ref<IDSMementoManager> manager = CreateDSMementoManager();

  co->Insert();
  co->FieldByName("NAME")->SetAsString("New Co");
  const int32_t oldKey = co->FieldByName("CO_NBR")->AsInteger();
  // No line here assigns CO_NBR: the insert itself filled it with a negative temporary key.
  ASSERT_LT(oldKey, 0);
  division->Insert();
  division->FieldByName("CO_NBR")->SetAsInteger(oldKey);
  division->FieldByName("NAME")->SetAsString("Div");
  // Saved while both rows are still being inserted; the division's CO_NBR holds oldKey at this
  // point.
  manager->SaveMemento("M", group, "K");
  division->Cancel();
  co->Cancel();

  manager->RestoreMemento("M", group);
  ASSERT_EQ(co->State(), zb::TDataSetState::dsInsert);
  const int32_t newKey = co->FieldByName("CO_NBR")->AsInteger();
  EXPECT_LT(newKey, 0);
  // If the restore reused oldKey, the division check below would pass without any remapping.
  EXPECT_NE(newKey, oldKey);
  EXPECT_EQ(co->FieldByName("NAME")->AsString(), "New Co");
  ASSERT_EQ(division->State(), zb::TDataSetState::dsInsert);
  EXPECT_EQ(division->FieldByName("CO_NBR")->AsInteger(), newKey);
  EXPECT_EQ(division->FieldByName("NAME")->AsString(), "Div");
  division->Cancel();
  co->Cancel();

  // A reference to a record the memento does not hold keeps its saved value.
  division->Insert();
  division->FieldByName("CO_NBR")->SetAsInteger(50);
  manager->SaveMemento("M", group, "K");
  division->Cancel();
  manager->RestoreMemento("M", group);
  EXPECT_EQ(division->FieldByName("CO_NBR")->AsInteger(), 50);
  division->Cancel();
}

}  // namespace
}  // namespace qx::test
