#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "classlib/base/name_index.h"
#include "classlib/dataset/kbm_mem_dataset.h"

using namespace zb;

namespace {

std::string FieldLookupTestName(size_t i) {
  return "Fld_" + std::to_string(i) + (i % 2 ? "_x" : "");
}

std::string FieldLookupDuplicateMessage(TzbFieldDefs& defs, const char* name) {
  try {
    defs.Add(name, TFieldType::ftInteger);
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "(no error)";
}

// The same names answered by the definitions, the table's fields and the shared data.
TEST(DataSetFieldLookup, NamesAreFoundWithoutRegardToAsciiCase) {
  auto ds = Construct<TZBKbmMemDataSet>();
  auto& defs = ds->FieldDefs();
  defs.Add("EE_NBR", TFieldType::ftInteger);
  defs.Add("Name", TFieldType::ftString, 20);
  defs.Add("\xC9t\xE9", TFieldType::ftInteger);  // "Été" in the code page
  defs.Add("", TFieldType::ftInteger);
  ds->CreateDataSet();
  struct Case {
    const char* name;
    int expected;
  } cases[] = {
      {"EE_NBR", 0},     {"ee_nbr", 0},    {"Ee_Nbr", 0},    {"NAME", 1},
      {"name", 1},       {"\xC9t\xE9", 2}, {"\xC9T\xE9", 2},  // ASCII letters fold
      {"\xE9t\xE9", -1},  // accented letters compare exactly, as SameText does
      {"", 3},           {"EE_NBR ", -1},  {"EE_NB", -1},    {"EE-NBR", -1},
      {"NAMES", -1},     {"absent", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(defs.IndexOf(c.name), c.expected);
    EXPECT_EQ(ds->Data()->FieldIndex(c.name), c.expected);
    TzbField* f = ds->FindField(c.name);
    if (c.expected < 0) {
      EXPECT_EQ(f, nullptr);
    } else {
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->Index(), c.expected);
      EXPECT_EQ(f->FieldNo(), c.expected);
    }
  }
  try {
    ds->FieldByName("absent");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'absent' not found");
  }
}

TEST(DataSetFieldLookup, DefinitionsRefuseDuplicatesAndFollowChanges) {
  TzbFieldDefs defs;
  defs.Add("AMOUNT", TFieldType::ftFloat);
  defs.Add("CODE", TFieldType::ftString, 4);
  EXPECT_EQ(FieldLookupDuplicateMessage(defs, "amount"), "Duplicate field name 'amount'");
  EXPECT_EQ(FieldLookupDuplicateMessage(defs, "Code"), "Duplicate field name 'Code'");
  ASSERT_EQ(defs.Count(), 2u);

  // A name changed through the list is found under the new name only, and frees the old.
  defs[0].Name = "Total";
  EXPECT_EQ(defs.IndexOf("AMOUNT"), -1);
  EXPECT_EQ(defs.IndexOf("TOTAL"), 0);
  EXPECT_EQ(FieldLookupDuplicateMessage(defs, "total"), "Duplicate field name 'total'");
  defs.Add("amount", TFieldType::ftFloat);
  EXPECT_EQ(defs.IndexOf("AMOUNT"), 2);

  // Renamed into a duplicate: the first of equal names wins, as before.
  defs[2].Name = "code";
  EXPECT_EQ(defs.IndexOf("CODE"), 1);
  defs[1].Name = "OTHER";
  EXPECT_EQ(defs.IndexOf("CODE"), 2);

  defs.Clear();
  EXPECT_EQ(defs.IndexOf("TOTAL"), -1);
  EXPECT_EQ(defs.IndexOf("OTHER"), -1);
  defs.Add("other", TFieldType::ftInteger);
  defs.Add("Total", TFieldType::ftInteger);
  EXPECT_EQ(defs.IndexOf("OTHER"), 0);
  EXPECT_EQ(defs.IndexOf("total"), 1);
  EXPECT_EQ(defs.IndexOf("CODE"), -1);
}

TEST(DataSetFieldLookup, ManyFieldsAreAllFoundAtTheirPlace) {
  constexpr size_t kCount = 300;
  auto ds = Construct<TZBKbmMemDataSet>();
  for (size_t i = 0; i < kCount; ++i)
    ds->FieldDefs().Add(FieldLookupTestName(i), TFieldType::ftInteger);
  EXPECT_EQ(FieldLookupDuplicateMessage(ds->FieldDefs(), "FLD_299_X"),
            "Duplicate field name 'FLD_299_X'");
  ds->CreateDataSet();
  for (size_t i = 0; i < kCount; ++i) {
    std::string upper = UpperCase(FieldLookupTestName(i));
    int want = static_cast<int>(i);
    ASSERT_EQ(ds->FieldDefs().IndexOf(upper), want) << upper;
    ASSERT_EQ(ds->Data()->FieldIndex(upper), want) << upper;
    ASSERT_NE(ds->FindField(upper), nullptr) << upper;
    ASSERT_EQ(ds->FindField(upper)->FieldNo(), want) << upper;
  }
  EXPECT_EQ(ds->FindField("FLD_300"), nullptr);
  EXPECT_EQ(ds->FindField("FLD_1"), nullptr);  // odd numbers carry "_x"

  // Reopened with other fields: the old names are gone, the new ones found.
  ds->Close();
  ds->FieldDefs().Clear();
  for (size_t i = kCount; i < 2 * kCount; ++i)
    ds->FieldDefs().Add(FieldLookupTestName(i), TFieldType::ftInteger);
  ds->CreateDataSet();
  EXPECT_EQ(ds->FindField("fld_0"), nullptr);
  EXPECT_EQ(ds->FieldDefs().IndexOf("fld_0"), -1);
  EXPECT_EQ(ds->FindField("FLD_599_X"), ds->Field(kCount - 1));
  EXPECT_EQ(ds->FindField("fld_300")->FieldNo(), 0);
}

// Persistent fields added after a look-up are found; dropping them forgets their names.
TEST(DataSetFieldLookup, PersistentFieldsComeAndGo) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->AddField("A", TFieldType::ftInteger);
  EXPECT_EQ(ds->FindField("b"), nullptr);
  TzbField* b = ds->AddField("B", TFieldType::ftString, 5);
  EXPECT_EQ(ds->FindField("b"), b);
  EXPECT_THROW(ds->AddField("a", TFieldType::ftInteger), EDatabaseError);
  ds->ClearFields();
  EXPECT_EQ(ds->FindField("A"), nullptr);
  TzbField* a = ds->AddField("a", TFieldType::ftFloat);
  EXPECT_EQ(ds->FindField("A"), a);
  EXPECT_EQ(ds->FindField("B"), nullptr);
}

// A dataset opened with fields A, B, C and each name looked up, then closed and opened with
// other fields: every field of the new set is found at its place, and a name of the old set
// that the new one lacks is found nowhere. Opened from field definitions, or as a clone of
// a table with those fields (fields made at opening either way).
TEST(DataSetFieldLookup, ReopenedWithOtherFieldsFindsTheNewNamesOnly) {
  const std::vector<std::string> before = {"A", "B", "C"};
  const struct {
    const char* name;
    std::vector<std::string> after;
    std::vector<std::string> gone;
  } cases[] = {
      {"the last field renamed", {"A", "B", "X"}, {"C"}},
      {"a middle field renamed", {"A", "X", "C"}, {"B"}},
      {"the first field renamed", {"X", "B", "C"}, {"A"}},
      {"the last field dropped", {"A", "B"}, {"C"}},
      {"a field appended", {"A", "B", "C", "D"}, {}},
      {"the last two swapped", {"A", "C", "B"}, {}},
  };
  const auto table = [](const std::vector<std::string>& names) {
    auto t = Construct<TZBKbmMemDataSet>();
    for (const std::string& n : names) t->FieldDefs().Add(n, TFieldType::ftInteger);
    t->CreateDataSet();
    return t;
  };
  for (bool cloned : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (cloned ? ", cloned" : ", from definitions"));
      auto ds = Construct<TZBKbmMemDataSet>();
      std::vector<Ref<TZBKbmMemDataSet>> sources;
      const auto open = [&](const std::vector<std::string>& names) {
        if (cloned) {
          sources.push_back(table(names));
          ds->CloneCursor(sources.back().get(), false, false);
          return;
        }
        ds->FieldDefs().Clear();
        for (const std::string& n : names) ds->FieldDefs().Add(n, TFieldType::ftInteger);
        ds->CreateDataSet();
      };
      open(before);
      for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(ds->FindField(before[i]), ds->Field(i));
      ds->Close();
      open(c.after);
      ASSERT_EQ(ds->FieldCount(), c.after.size());
      for (size_t i = 0; i < c.after.size(); ++i) {
        SCOPED_TRACE(c.after[i]);
        const TzbField* f = ds->FindField(c.after[i]);
        EXPECT_EQ(f, ds->Field(i));
        EXPECT_EQ(f ? f->FieldNo() : -1, static_cast<int>(i));
      }
      for (const std::string& n : c.gone) EXPECT_EQ(ds->FindField(n), nullptr) << n;
    }
  }
}

// A definition list cleared and filled again reuses its entries, and a dataset opened from
// it reuses its fields: each takes every setting of the new definition, none of the old.
TEST(DataSetFieldLookup, ADefinitionReusedAfterClearTakesItsNewSettings) {
  struct Def {
    const char* name;
    TFieldType type;
    int32_t size;
    bool required;
  };
  const struct {
    Def first, second;
  } cases[] = {
      {{"A", TFieldType::ftString, 10, true}, {"A", TFieldType::ftInteger, 0, false}},
      {{"A", TFieldType::ftInteger, 0, false}, {"a", TFieldType::ftString, 6, true}},
      {{"A", TFieldType::ftFloat, 0, true}, {"B", TFieldType::ftFloat, 0, false}},
  };
  for (const auto& c : cases) {
    const Def& d = c.second;
    SCOPED_TRACE(d.name);
    auto ds = Construct<TZBKbmMemDataSet>();
    ds->FieldDefs().Add("ID", TFieldType::ftInteger);
    ds->FieldDefs().Add(c.first.name, c.first.type, c.first.size, c.first.required);
    ds->CreateDataSet();
    ds->Close();
    ds->FieldDefs().Clear();
    ds->FieldDefs().Add("ID", TFieldType::ftInteger);
    ds->FieldDefs().Add(d.name, d.type, d.size, d.required);
    ASSERT_EQ(ds->FieldDefs().Count(), 2u);
    const TzbFieldDef& def = std::as_const(ds->FieldDefs())[1];
    EXPECT_EQ(def.Name, d.name);
    EXPECT_EQ(def.DataType, d.type);
    EXPECT_EQ(def.Size, d.size);
    EXPECT_EQ(def.Required, d.required);
    ds->CreateDataSet();
    TzbField* f = ds->FieldByName(d.name);
    EXPECT_EQ(f->FieldName(), d.name);
    EXPECT_EQ(f->DataType(), d.type);
    EXPECT_EQ(f->Size(), d.size);
    EXPECT_EQ(f->Required(), d.required);
    // A row without a value for the field is refused exactly when the field is required.
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(1);
    std::string refused = "(posted)";
    try {
      ds->Post();
    } catch (const EDatabaseError& e) {
      refused = e.Message();
      ds->Cancel();
    }
    EXPECT_EQ(refused, d.required ? "Field '" + std::string(d.name) + "' must have a value"
                                  : std::string("(posted)"));
    EXPECT_EQ(ds->RecordCount(), d.required ? 0 : 1);
  }
}

// A cursor with fields of its own, cloned onto a table of A = 1, B = 2 (both integers),
// reads each field from the table's field of its name, wherever it stands; a field the
// table lacks reads nothing. Written through the cursor, A reaches the table's A.
TEST(DataSetFieldLookup, ACursorsOwnFieldsBindByName) {
  auto source = Construct<TZBKbmMemDataSet>();
  source->FieldDefs().Add("A", TFieldType::ftInteger);
  source->FieldDefs().Add("B", TFieldType::ftInteger);
  source->CreateDataSet();
  source->AppendRecord({Variant(1), Variant(2)});
  source->CheckPointChanges();
  const struct {
    std::vector<const char*> fields;
    const char* reads;  // name=value per field, "-" for a field without a slot
  } cases[] = {
      {{"B", "A"}, "B=2 A=1"}, {{"A", "B"}, "A=1 B=2"}, {{"b", "a"}, "b=2 a=1"},
      {{"C", "A"}, "C=- A=1"}, {{"B"}, "B=2"},          {{"C", "B", "A"}, "C=- B=2 A=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reads);
    auto cursor = Construct<TZBKbmMemDataSet>();
    for (const char* name : c.fields) cursor->AddField(name, TFieldType::ftInteger);
    cursor->CloneCursor(source.get(), false, false);
    std::string reads;
    for (size_t i = 0; i < cursor->FieldCount(); ++i) {
      const TzbField* f = cursor->Field(i);
      reads += (i ? " " : "") + f->FieldName() + "=" + (f->FieldNo() < 0 ? "-" : f->AsString());
    }
    EXPECT_EQ(reads, c.reads);
    if (TzbField* a = cursor->FindField("A")) {
      cursor->Edit();
      a->SetAsInteger(10);
      cursor->Post();
      source->First();
      EXPECT_EQ(source->FieldByName("A")->AsInteger(), 10);
      EXPECT_EQ(source->FieldByName("B")->AsInteger(), 2);
      CancelMemTableChanges(source.get());
    }
  }
}

// Every byte at every place of a word: the hash folds exactly the letters SameText folds.
TEST(DataSetFieldLookup, NameHashFoldsAsSameText) {
  for (size_t length : {1u, 7u, 8u, 9u, 17u}) {
    for (size_t at = 0; at < length; ++at) {
      for (int b = 0; b < 256; ++b) {
        std::string name(length, 'q');
        name[at] = char(b);
        std::string other = name;
        other[at] = char(b ^ 0x20);
        std::string upper = UpperCase(name);
        ASSERT_EQ(FoldedNameHash(name), FoldedNameHash(upper)) << length << " " << at << " " << b;
        if (SameText(name, other))
          ASSERT_EQ(FoldedNameHash(name), FoldedNameHash(other)) << length << " " << at << " " << b;
        else
          ASSERT_NE(FoldedNameHash(name), FoldedNameHash(other)) << length << " " << at << " " << b;
      }
    }
  }
}

// Positions kept for a list the caller holds; the list may grow between look-ups.
TEST(DataSetFieldLookup, NameIndexKeepsTheFirstOfEqualNames) {
  std::vector<std::string> names = {"a", "B", "A", "b", "c"};
  auto nameAt = [&names](size_t i) -> std::string_view { return names[i]; };
  TNameIndex index;
  EXPECT_EQ(index.Lookup("a", 0, nameAt), -1);
  EXPECT_EQ(index.Lookup("A", names.size(), nameAt), 0);
  EXPECT_EQ(index.Lookup("b", names.size(), nameAt), 1);
  EXPECT_EQ(index.Lookup("C", names.size(), nameAt), 4);
  for (int i = 0; i < 100; ++i) names.push_back("n" + std::to_string(i));
  names.push_back("C");
  EXPECT_EQ(index.Lookup("N99", names.size(), nameAt), 104);
  EXPECT_EQ(index.Lookup("c", names.size(), nameAt), 4);
  names.resize(3);  // shorter: indexed afresh
  EXPECT_EQ(index.Lookup("c", names.size(), nameAt), -1);
  EXPECT_EQ(index.Lookup("N0", names.size(), nameAt), -1);
  EXPECT_EQ(index.Lookup("b", names.size(), nameAt), 1);
}

}  // namespace
