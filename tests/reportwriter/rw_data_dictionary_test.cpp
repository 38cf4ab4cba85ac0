// The report writer's data dictionary: its edge cases as one table of (build, act, expected
// shape), the name indexes, assignment, and round trips through the component stream.

#include "reportwriter/rw_data_dictionary.h"

#include <gtest/gtest.h>

#include <functional>

#include "classlib/component/class_registry.h"
#include "classlib/component/property_stream.h"
#include "classlib/stream/dual_stream.h"

namespace qx::test {
namespace {

// The dictionary's shape: per table "Name(fields|pk:..|lk:..|dlk:..|fk:Table(fields);..)".
std::string DictShape(TDataDictionary& d) {
  std::string out;
  // Lists a key's fields by name. A key field whose reference is gone shows as a question mark
  // plus its stored name, so a dangling entry stays visible in the shape instead of crashing the
  // test.
  auto keyText = [](TDataDictKey* key) {
    std::string s;
    for (int32_t i = 0; i < key->Count(); ++i) {
      TDataDictField* f = key->KeyField(i)->Field();
      s += (i ? "," : "") + (f ? f->Name() : "?" + key->KeyField(i)->StoredFieldName());
    }
    return s;
  };
  for (int32_t t = 0; t < d.Tables()->Count(); ++t) {
    auto* table = d.Tables()->Item<TDataDictTable>(t);
    out += (t ? " " : "") + table->Name() + "(";
    for (int32_t f = 0; f < table->Fields()->Count(); ++f)
      out += (f ? "," : "") + table->Fields()->NamedItem(f)->Name();
    // Empty keys are left out, so a key that loses its last field disappears from the expected
    // text.
    if (table->PrimaryKey()->Count()) out += "|pk:" + keyText(table->PrimaryKey());
    if (table->LogicalKey()->Count()) out += "|lk:" + keyText(table->LogicalKey());
    if (table->DisplayLogicalKey()->Count()) out += "|dlk:" + keyText(table->DisplayLogicalKey());
    for (int32_t k = 0; k < table->ForeignKeys()->Count(); ++k) {
      TDataDictForeignKey* fk = table->ForeignKeys()->ForeignKey(k);
      out += "|fk:" + (fk->Table() ? fk->Table()->Name() : "?") + "(" + keyText(fk->Fields()) + ")";
    }
    out += ")";
  }
  return out;
}

// CO(CO_NBR,CL_NBR | pk CO_NBR,CL_NBR) and EE(EE_NBR,CO_NBR,CL_NBR,NAME | pk EE_NBR, lk NAME,
// fk CO(CO_NBR,CL_NBR)) and PR(PR_NBR,CO_NBR | fk CO(CO_NBR)).
Ref<TDataDictionary> SmallDictionary(bool dds = false) {
  // The explicit conversion gives both arms of the conditional the same type; the fields and
  // tables made below then follow the class of the dictionary.
  Ref<TDataDictionary> d = dds ? Ref<TDataDictionary>(zb::Construct<TddsDataDictionary>())
                               : zb::Construct<TDataDictionary>();
  TDataDictTable* co = d->AddTable("CO");
  co->PrimaryKey()->AddKeyField(co->AddField("CO_NBR", TrwDDType::ddtInteger));
  co->PrimaryKey()->AddKeyField(co->AddField("CL_NBR", TrwDDType::ddtInteger));
  TDataDictTable* ee = d->AddTable("EE");
  // AddField runs before AddKeyField receives its result, so the table's field order is the order
  // of these calls: EE_NBR 0, CO_NBR 1, CL_NBR 2, NAME 3. The deletion by index in the table of
  // cases depends on it.
  ee->PrimaryKey()->AddKeyField(ee->AddField("EE_NBR", TrwDDType::ddtInteger));
  TDataDictForeignKey* fk = ee->ForeignKeys()->AddForeignKey(co);
  fk->Fields()->AddKeyField(ee->AddField("CO_NBR", TrwDDType::ddtInteger));
  fk->Fields()->AddKeyField(ee->AddField("CL_NBR", TrwDDType::ddtInteger));
  ee->LogicalKey()->AddKeyField(ee->AddField("NAME", TrwDDType::ddtString, 40));
  TDataDictTable* pr = d->AddTable("PR");
  pr->AddField("PR_NBR", TrwDDType::ddtInteger);
  // This foreign key covers just the first of the two primary-key fields of CO, so removing CO_NBR
  // from that key leaves it with no fields at all, while the one in EE still has CL_NBR.
  pr->ForeignKeys()->AddForeignKey(co)->Fields()->AddKeyField(
      pr->AddField("CO_NBR", TrwDDType::ddtInteger));
  return d;
}

// Rewinds after saving, so that the caller can load from the result or take its bytes straight
// away.
Ref<zb::TMemStream> SavedDictionary(TDataDictionary& d) {
  Ref<zb::TMemStream> s = zb::TMemStream::Create();
  d.SaveToStream(*s);
  s->SetPosition(0);
  return s;
}

// Each case applies one deletion to the small dictionary and compares the whole shape, so a side
// effect on an unrelated table or key fails the test too.
TEST(RWDataDictionary, ReferencesStayConsistent) {
  const std::string kStart =
      "CO(CO_NBR,CL_NBR|pk:CO_NBR,CL_NBR) EE(EE_NBR,CO_NBR,CL_NBR,NAME|pk:EE_NBR|lk:NAME|"
      "fk:CO(CO_NBR,CL_NBR)) PR(PR_NBR,CO_NBR|fk:CO(CO_NBR))";
  struct Case {
    const char* what;
    std::function<void(TDataDictionary&)> act;
    std::string shape;
  } cases[] = {
      {"nothing", [](TDataDictionary&) {}, kStart},
      {"deleting a table removes every foreign key that points to it",
       [](TDataDictionary& d) { d.DeleteTable(d.TableByName("CO")); },
       "EE(EE_NBR,CO_NBR,CL_NBR,NAME|pk:EE_NBR|lk:NAME) PR(PR_NBR,CO_NBR)"},
      {"deleting the second primary-key field shortens the foreign keys; one field stays",
       [](TDataDictionary& d) {
         // Index 1 is CL_NBR. The field itself stays in CO; it leaves the primary key and the
         // foreign key of EE, and the one-field key of PR is untouched.
         d.DeletePrimKeyField(d.TableByName("CO")->PrimaryKey()->KeyField(1));
       },
       "CO(CO_NBR,CL_NBR|pk:CO_NBR) EE(EE_NBR,CO_NBR,CL_NBR,NAME|pk:EE_NBR|lk:NAME|"
       "fk:CO(CO_NBR)) PR(PR_NBR,CO_NBR|fk:CO(CO_NBR))"},
      {"deleting the first primary-key field frees a foreign key left without fields",
       [](TDataDictionary& d) {
         // Index 0 is CO_NBR. EE keeps a foreign key on CL_NBR alone, and PR, whose key had no
         // other field, loses the foreign key but not its own CO_NBR field.
         d.DeletePrimKeyField(d.TableByName("CO")->PrimaryKey()->KeyField(0));
       },
       "CO(CO_NBR,CL_NBR|pk:CL_NBR) EE(EE_NBR,CO_NBR,CL_NBR,NAME|pk:EE_NBR|lk:NAME|"
       "fk:CO(CL_NBR)) PR(PR_NBR,CO_NBR)"},
      {"deleting a primary-key field goes through the key and the foreign keys",
       [](TDataDictionary& d) { d.DeleteField(d.TableByName("CO")->FieldByName("cl_nbr")); },
       "CO(CO_NBR|pk:CO_NBR) EE(EE_NBR,CO_NBR,CL_NBR,NAME|pk:EE_NBR|lk:NAME|fk:CO(CO_NBR)) "
       "PR(PR_NBR,CO_NBR|fk:CO(CO_NBR))"},
      {"deleting a field frees the foreign keys of its table that contain it",
       [](TDataDictionary& d) { d.DeleteField(d.TableByName("EE")->FieldByName("CL_NBR")); },
       "CO(CO_NBR,CL_NBR|pk:CO_NBR,CL_NBR) EE(EE_NBR,CO_NBR,NAME|pk:EE_NBR|lk:NAME) "
       "PR(PR_NBR,CO_NBR|fk:CO(CO_NBR))"},
      {"a field taken out another way leaves no reference to it",
       [](TDataDictionary& d) {
         TDataDictTable* ee = d.TableByName("EE");
         // Index 3 is NAME. Deleting through the field list bypasses DeleteField, so the logical
         // key keeps its entry, but with a null field and an empty stored name; that is the lone
         // question mark in the expected shape.
         ee->Fields()->Delete(3);
       },
       "CO(CO_NBR,CL_NBR|pk:CO_NBR,CL_NBR) EE(EE_NBR,CO_NBR,CL_NBR|pk:EE_NBR|lk:?|"
       "fk:CO(CO_NBR,CL_NBR)) PR(PR_NBR,CO_NBR|fk:CO(CO_NBR))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a fresh dictionary, because the acts are destructive and must not build on
    // one another.
    Ref<TDataDictionary> d = SmallDictionary();
    c.act(*d);
    EXPECT_EQ(DictShape(*d), c.shape);
  }
}

// Covers the name index of tables, fields and parameters: look-ups ignore case, a duplicate
// throws, and a refused change leaves the list as it was.
TEST(RWDataDictionary, NamesAreUniqueWithoutRegardToCase) {
  Ref<TDataDictionary> d = SmallDictionary();
  TDataDictTable* ee = d->TableByName("ee");
  ASSERT_NE(ee, nullptr);
  EXPECT_THROW(d->AddTable("Ee"), zb::EStringListError);
  // The refused table must not stay behind half added: still CO, EE and PR.
  EXPECT_EQ(d->Tables()->Count(), 3);
  EXPECT_THROW(ee->FieldByName("NAME")->SetName("ee_nbr"), zb::EStringListError);
  ASSERT_NE(ee->FieldByName("NAME"), nullptr);  // a failed rename keeps the old name
  ee->FieldByName("NAME")->SetName("Name");     // the same name in another case
  ee->FieldByName("name")->SetName("LAST_NAME");
  // After the rename the old name has to leave the index as well, or it would still find the
  // field.
  EXPECT_EQ(ee->FieldByName("NAME"), nullptr);
  EXPECT_NE(ee->FieldByName("last_name"), nullptr);
  // Two new unnamed items collide until the first is named.
  ee->Params()->Add();
  EXPECT_THROW(ee->Params()->Add(), zb::EStringListError);
  // The second Add threw because its empty name was already taken, and it must leave no item
  // behind.
  EXPECT_EQ(ee->Params()->Count(), 1);
  ee->Params()->NamedItem(0)->SetName("AsOf");
  EXPECT_NO_THROW(ee->Params()->Add());
  // Look-ups of keys and foreign keys.
  TDataDictTable* co = d->TableByName("CO");
  EXPECT_EQ(ee->ForeignKeys()->FindByTable(co), ee->ForeignKeys()->ForeignKey(0));
  // EE has a single foreign key to CO, at index 0, so a search with 1 finds nothing.
  EXPECT_EQ(ee->ForeignKeys()->FindByTable(co, 1), nullptr);
  // CL_NBR is the second field of the foreign key, so the search has to look past the first one.
  EXPECT_EQ(ee->ForeignKeys()->FindByField(ee->FieldByName("CL_NBR")),
            ee->ForeignKeys()->ForeignKey(0));
  EXPECT_EQ(ee->PrimaryKey()->FindKeyField(ee->FieldByName("EE_NBR")),
            ee->PrimaryKey()->KeyField(0));
  EXPECT_EQ(ee->FieldByName("EE_NBR")->Dictionary(), d.get());
  // The owner is found from deep inside as well: key field, field list, foreign key, table,
  // dictionary.
  EXPECT_EQ(ee->ForeignKeys()->ForeignKey(0)->Fields()->KeyField(0)->Dictionary(), d.get());
}

TEST(RWDataDictionary, ARoundTripThroughTheComponentStreamKeepsEverything) {
  // Reading a component by the class name in its stream needs the classes in the registry. They
  // are taken out again near the end, where the same read must fail.
  RegisterRWDataDictionaryClasses();
  Ref<TDataDictionary> d = SmallDictionary(true);
  d->SetName("Dict");
  d->Notes = "report tables";
  TDataDictTable* ee = d->TableByName("EE");
  ee->SetDisplayName("Employees");
  ee->Notes = "one row per employee";
  auto* name = dynamic_cast<TddsField*>(ee->FieldByName("NAME"));
  ASSERT_NE(name, nullptr);  // the dds dictionary makes dds fields
  name->Required = true;
  name->ContextHelp = "The employee's name";
  name->DefaultValue = "none";
  // The tab inside each line has to survive the stream, as the comparison after loading shows.
  name->FieldValues()->SetLines({"A\tActive", "T\tTerminated"});
  auto* asOf = dynamic_cast<TDataDictParam*>(ee->Params()->Add());
  asOf->SetName("AsOf");
  asOf->ParamType = TrwDDType::ddtDateTime;
  asOf->ParamValues()->SetLines({"now"});
  // Gives EE a third kind of key, so that the shape compared after loading covers primary,
  // logical, display and foreign keys together.
  ee->DisplayLogicalKey()->AddKeyField(name);

  Ref<zb::TMemStream> s = SavedDictionary(*d);
  EXPECT_EQ(zb::PeekComponentClassNameInStream(s->RealStream()), "TddsDataDictionary");
  Ref<TddsDataDictionary> back = zb::Construct<TddsDataDictionary>();
  back->LoadFromStream(*s);
  // The shape covers names, order and references only; the properties it leaves out are checked
  // one by one below.
  EXPECT_EQ(DictShape(*back), DictShape(*d));
  EXPECT_EQ(back->Name(), "Dict");
  EXPECT_EQ(back->Notes, "report tables");
  TDataDictTable* ee2 = back->TableByName("EE");
  EXPECT_EQ(ee2->DisplayName(), "Employees");
  EXPECT_EQ(ee2->Notes, "one row per employee");
  EXPECT_EQ(back->TableByName("CO")->DisplayName(), "CO");  // not set: the name
  auto* name2 = dynamic_cast<TddsField*>(ee2->FieldByName("NAME"));
  ASSERT_NE(name2, nullptr);
  EXPECT_TRUE(name2->Required);
  EXPECT_EQ(name2->ContextHelp, "The employee's name");
  EXPECT_EQ(name2->DefaultValue, "none");
  EXPECT_EQ(name2->FieldType, TrwDDType::ddtString);
  EXPECT_EQ(name2->Size, 40);
  EXPECT_EQ(name2->FieldValues()->Lines(), (std::vector<AnsiString>{"A\tActive", "T\tTerminated"}));
  auto* asOf2 = dynamic_cast<TDataDictParam*>(ee2->Params()->FindByName("ASOF"));
  ASSERT_NE(asOf2, nullptr);
  EXPECT_EQ(asOf2->ParamType, TrwDDType::ddtDateTime);
  EXPECT_EQ(asOf2->ParamValues()->Lines(), (std::vector<AnsiString>{"now"}));
  // Pointer equality shows that the reference was resolved to the loaded table itself and not to a
  // second object of the same name.
  EXPECT_EQ(ee2->ForeignKeys()->ForeignKey(0)->Table(), back->TableByName("CO"));
  // Saving again gives the same bytes.
  EXPECT_EQ(SavedDictionary(*back)->GetAsString(), s->GetAsString());

  // A stream that names the class is read into a new object of it through the registry.
  s->SetPosition(0);
  Ref<zb::TComponent> made = zb::ReadComponentFromStream(s->RealStream(), nullptr, nullptr);
  auto* madeDict = dynamic_cast<TddsDataDictionary*>(made.get());
  ASSERT_NE(madeDict, nullptr);
  EXPECT_EQ(DictShape(*madeDict), DictShape(*d));
  // With the classes gone from the registry, the same bytes that were read a moment ago must now
  // raise an exception.
  UnRegisterRWDataDictionaryClasses();
  s->SetPosition(0);
  EXPECT_THROW(zb::ReadComponentFromStream(s->RealStream(), nullptr, nullptr), zb::Exception);
}

TEST(RWDataDictionary, EmptyPartsAreNotWrittenAndUnknownNamesAreLostOnLoad) {
  Ref<TDataDictionary> d = zb::Construct<TDataDictionary>();
  d->AddTable("PLAIN")->AddField("X", TrwDDType::ddtInteger);
  const std::string bytes = SavedDictionary(*d)->GetAsString();
  // Property names stand in the stream as plain text, so a byte search is enough to show that an
  // empty part was not written. The search for Fields after the loop proves the method: it must
  // find something.
  for (const char* name : {"PrimaryKey", "LogicalKey", "ForeignKeys", "DisplayLogicalKey", "Params",
                           "DisplayName", "Notes", "FieldValues"})
    EXPECT_EQ(bytes.find(name), std::string::npos) << name;
  EXPECT_NE(bytes.find("Fields"), std::string::npos);

  // A dictionary whose keys name a field the table lacks and a table it lacks: the
  // references go, the load does not fail.
  Ref<TDataDictionary> bad = SmallDictionary();
  TDataDictTable* ee = bad->TableByName("EE");
  // On loading, this entry with its empty name is dropped, and the primary key comes back as
  // EE_NBR alone.
  ee->PrimaryKey()->AddKeyField(nullptr);  // written with an empty name
  // A distinctive name makes the reference in the logical key easy to find in the saved bytes. It
  // occurs twice there, as the field's own name and as the key's reference.
  ee->FieldByName("NAME")->SetName("RENAMED_LATER");
  Ref<zb::TMemStream> s = SavedDictionary(*bad);
  std::string text = s->GetAsString();
  // Make the foreign key of PR name a table that does not exist ("CO" -> "XX" in its
  // "Table" value: the last "Table" property written) and EE's logical key a missing field.
  const size_t table = text.rfind("Table");
  ASSERT_NE(table, std::string::npos);
  // Starting at the last Table property skips the earlier uses of CO as a table name, in field
  // names and in the foreign key of EE.
  const size_t co = text.find("CO", table);
  text.replace(co, 2, "XX");
  // The search starts at the first LogicalKey, which belongs to EE since CO has none. That way it
  // hits the key's reference and leaves the field's own name alone.
  const size_t lk = text.find("RENAMED_LATER", text.find("LogicalKey"));
  ASSERT_NE(lk, std::string::npos);
  // Both replacements keep the length, 2 for 2 and 13 for 13 characters, so a length stored with
  // the text still fits and the bytes after it do not move.
  text.replace(lk, 13, "NO_SUCH_FIELD");
  Ref<zb::TMemStream> edited = zb::TMemStream::Create();
  edited->SetAsString(text);
  edited->SetPosition(0);
  Ref<TDataDictionary> loaded = zb::Construct<TDataDictionary>();
  loaded->LoadFromStream(*edited);
  // Only the broken references are gone: the null entry of the primary key, the logical key of EE
  // and the foreign key of PR. The fields and the intact foreign key of EE remain.
  EXPECT_EQ(DictShape(*loaded),
            "CO(CO_NBR,CL_NBR|pk:CO_NBR,CL_NBR) EE(EE_NBR,CO_NBR,CL_NBR,RENAMED_LATER|pk:EE_NBR|"
            "fk:CO(CO_NBR,CL_NBR)) PR(PR_NBR,CO_NBR)");
}

TEST(RWDataDictionary, AssignCopiesTablesAndResolvesTheirReferences) {
  Ref<TDataDictionary> d = SmallDictionary();
  d->Notes = "n";
  // The target is of the derived class while the source is a plain dictionary, so the copied
  // tables and fields must be made in the target's classes, not cloned from the source's.
  Ref<TddsDataDictionary> copy = zb::Construct<TddsDataDictionary>();
  copy->Assign(d.get());
  EXPECT_EQ(DictShape(*copy), DictShape(*d));
  EXPECT_EQ(copy->Notes, "n");
  TDataDictTable* ee = copy->TableByName("EE");
  EXPECT_NE(dynamic_cast<TddsTable*>(ee), nullptr);
  EXPECT_NE(dynamic_cast<TddsField*>(ee->FieldByName("EE_NBR")), nullptr);
  // The copy refers to its own objects, not to the source's.
  EXPECT_EQ(ee->ForeignKeys()->ForeignKey(0)->Table(), copy->TableByName("CO"));
  EXPECT_EQ(ee->PrimaryKey()->KeyField(0)->Field(), ee->FieldByName("EE_NBR"));
  // Releasing the source first means that a reference still pointing into it would show in the
  // shape below, which is why that shape is written out instead of compared with the source.
  d = nullptr;
  EXPECT_EQ(DictShape(*copy),
            "CO(CO_NBR,CL_NBR|pk:CO_NBR,CL_NBR) EE(EE_NBR,CO_NBR,CL_NBR,NAME|pk:EE_NBR|lk:NAME|"
            "fk:CO(CO_NBR,CL_NBR)) PR(PR_NBR,CO_NBR|fk:CO(CO_NBR))");
}

}  // namespace
}  // namespace qx::test
