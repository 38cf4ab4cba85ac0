#include "support/dictionary/fake_dictionary_tables.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "dictionary/databases.h"

namespace qx::test {

std::vector<const TddTableClass*> DictionaryTableClasses() {
  std::vector<const TddTableClass*> classes;
  for (const auto* list : {&TemporaryTableClasses(), &BureauTableClasses(), &SystemTableClasses(),
                           &ClientTableClasses(), &AddedTableClasses()})
    classes.insert(classes.end(), list->begin(), list->end());
  return classes;
}

namespace {

// The columns a table class publishes never change (names, types, sizes and required marks
// are generated), but reading them through the class is slow; they are worked out once per
// class and process. The versioning comes from hooks that tests may replace, so it is read
// on every call.
struct FakeClassColumns {
  AnsiString name;
  std::vector<FakeColumn> columns;
};

FakeClassColumns ReadFakeClassColumns(const TddTableClass& tableClass) {
  FakeClassColumns read{tableClass.GetTableName(), {}};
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
  FakeTable unique;
  for (auto& [position, column] : columns)
    if (!unique.FindColumn(column.name)) unique.columns.push_back(std::move(column));
  read.columns = std::move(unique.columns);
  return read;
}

std::vector<FakeColumn> FakeClassColumnsOf(const TddTableClass& tableClass) {
  static std::mutex mutex;
  static std::map<const TddTableClass*, FakeClassColumns> known;
  std::lock_guard<std::mutex> guard(mutex);
  auto it = known.find(&tableClass);
  // The name guards against another class at the address of one that has gone.
  if (it == known.end() || it->second.name != tableClass.GetTableName())
    it = known.insert_or_assign(&tableClass, ReadFakeClassColumns(tableClass)).first;
  return it->second.columns;
}

}  // namespace

FakeTable FakeTableOfClass(const TddTableClass& tableClass) {
  FakeTable table;
  table.name = tableClass.GetTableName();
  table.letter = tableClass.DatabaseLetter();
  table.versioned = tableClass.Versioned();
  table.rowVersions = table.versioned;
  table.columns = FakeClassColumnsOf(tableClass);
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
