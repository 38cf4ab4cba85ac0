#pragma once
// A small key/text table and a lookup field over it, shared by the dataset tests.

#include "classlib/dataset/kbm_mem_dataset.h"

namespace zb::testing {

// K (integer) -> TEXT (string): the single row (1, "one").
inline Ref<TZBKbmMemDataSet> KeyTextTable() {
  auto names = Construct<TZBKbmMemDataSet>();
  names->FieldDefs().Add("K", TFieldType::ftInteger);
  names->FieldDefs().Add("TEXT", TFieldType::ftString, 10);
  names->CreateDataSet();
  names->AppendRecord({Variant(1), Variant("one")});
  return names;
}

// Adds the lookup field NTEXT to `ds`: its field N looked up as K in `names`, giving TEXT.
inline TzbField* AddTextLookup(TzbMemTable& ds, TzbMemTable& names) {
  TzbField* lk = ds.AddField("NTEXT", TFieldType::ftString, 10, TFieldKind::fkLookup);
  lk->LookupDataSet = &names;
  lk->KeyFields = "N";
  lk->LookupKeyFields = "K";
  lk->LookupResultField = "TEXT";
  return lk;
}

}  // namespace zb::testing
