#include "support/dictionary/fake_dictionary_tables.h"

#include <algorithm>

#include "dictionary/databases.h"

namespace qx::test {

std::vector<const TddTableClass*> DictionaryTableClasses() {
  std::vector<const TddTableClass*> classes;
  for (const auto* list : {&TemporaryTableClasses(), &BureauTableClasses(), &SystemTableClasses(),
                           &ClientTableClasses(), &AddedTableClasses()})
    classes.insert(classes.end(), list->begin(), list->end());
  return classes;
}

FakeTable FakeTableOfClass(const TddTableClass& tableClass) {
  FakeTable table;
  table.name = tableClass.GetTableName();
  table.letter = tableClass.DatabaseLetter();
  table.versioned = tableClass.Versioned();
  table.rowVersions = table.versioned;
  // Columns by their position; a column named like an inherited property (NAME) is listed
  // at the inherited place, so the published order alone is not the column order.
  std::vector<std::pair<int32_t, FakeColumn>> columns;
  for (const zb::TPropInfo* listed : tableClass.Rtti().Properties()) {
    const zb::TPropInfo* prop = tableClass.Rtti().FindProperty(listed->name);
    const zb::TFieldType type = tableClass.GetFieldType(prop->name);
    if (prop->index <= 0 || type == zb::TFieldType::ftUnknown) continue;
    columns.push_back({prop->index,
                       {prop->name, type, tableClass.GetFieldSize(prop->name),
                        tableClass.FieldRequired(prop->name)}});
  }
  std::stable_sort(columns.begin(), columns.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [position, column] : columns)
    if (!table.FindColumn(column.name)) table.columns.push_back(std::move(column));
  const FakeColumn* first = table.columns.empty() ? nullptr : &table.columns.front();
  table.keyed =
      first && first->name == table.name + "_NBR" && first->type == zb::TFieldType::ftInteger;
  if (table.versioned) {
    const FakeColumn kVersionColumns[] = {{"EFFECTIVE_DATE", zb::TFieldType::ftDateTime, 0, false},
                                          {"CREATION_DATE", zb::TFieldType::ftDateTime, 0, false},
                                          {"CHANGED_BY", zb::TFieldType::ftInteger, 0, false},
                                          {"ACTIVE_RECORD", zb::TFieldType::ftString, 1, false}};
    for (const FakeColumn& c : kVersionColumns)
      if (!table.FindColumn(c.name)) table.columns.push_back(c);
  }
  return table;
}

int RegisterDictionaryTables(TFakeDBServer& server) {
  std::vector<FakeTable> tables;
  for (const TddTableClass* tableClass : DictionaryTableClasses())
    if (!server.FindTable(tableClass->GetTableName()))
      tables.push_back(FakeTableOfClass(*tableClass));
  return server.LearnTables(std::move(tables));
}

int WidenHandWrittenTables(TFakeDBServer& server) {
  std::vector<FakeTable> tables;
  for (const TddTableClass* tableClass : DictionaryTableClasses())
    if (FindFakeTable(tableClass->GetTableName())) tables.push_back(FakeTableOfClass(*tableClass));
  return server.WidenTables(tables);
}

}  // namespace qx::test
