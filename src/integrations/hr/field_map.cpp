/*
 * Maps one field value at a time between outside records and database rows. MapInit puts the map,
 * the definition and an owner for cached datasets into thread-local state, which MapField needs
 * until MapDone drops it. MapField picks the first fitting record, has FindParentKeys turn the
 * given keys into row numbers, then lets the record's Kind decide how the value is converted. The
 * parent keys are shared state: FindParentKeys resets them, LookupByKeys adds to them and later
 * searches read them, so the order of these calls matters. Cached datasets are shared as well, so
 * reopening a table changes the rows seen through an earlier reference to it.
 */
#include "integrations/hr/field_map.h"

#include <cctype>
#include <memory>

#include "classlib/base/exception.h"
#include "classlib/dataset/mem_table.h"
#include "data/access/thread_state.h"
#include "data/datasets/client_dataset.h"
#include "data/datasets/dataset_groups.h"
#include "data/get_data.h"
#include "data/tables/dd_database.h"
#include "data/tables/sql_literals.h"
#include "framework/core/context.h"

namespace qx {

// ---- definitions

void TIEDefinitionBase::PublishMapMethod(const AnsiString& name, TMapMethod method) {
  // Names are not checked for duplicates. CallMapMethod searches from the front, so of two methods
  // with the same name the one published first runs.
  methods_.emplace_back(name, method);
}

void TIEDefinitionBase::PublishHook(const AnsiString& name, THook hook) {
  hooks_.emplace_back(name, hook);
}

// Runs at most one hook, the first whose name matches. The caller gets no sign that an unknown
// name ran nothing.
void TIEDefinitionBase::CallHook(const AnsiString& hookName, TMapHookCall& call) {
  for (const auto& [name, hook] : hooks_) {
    if (zb::SameText(name, hookName)) {
      hook(*this, call);
      return;
    }
  }
}

bool TIEDefinitionBase::CallMapMethod(const AnsiString& methodName, TMapMethodCall& call) {
  // The lists are emptied before the search, so an unknown method name also leaves no results from
  // an earlier call behind.
  call.OutValues.clear();
  call.OutFields.clear();
  call.OutTables.clear();
  for (const auto& [name, method] : methods_)
    if (zb::SameText(name, methodName)) return method(*this, call);
  return false;
}

// ---- translation texts

std::vector<AnsiString> SplitCommaText(std::string_view text) {
  std::vector<AnsiString> items;
  // The cast keeps bytes above 127 from counting as negative and so as blanks. A zero byte is not
  // a blank either and stays part of its item.
  auto isBlank = [](char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  // Each pass adds one item and then consumes at most one comma. For a, "b ""c""", the items are
  // a, then b "c", then an empty one for the final comma. Two commas in a row give an empty item
  // between them, because the unquoted branch stops at once on the second comma.
  while (i < n) {
    AnsiString item;
    if (text[i] == '"') {
      ++i;
      // A quoted item without a closing quote runs to the end of the text.
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      const size_t start = i;
      while (i < n && !isBlank(text[i]) && text[i] != ',') ++i;
      item.assign(text.substr(start, i - start));
    }
    items.push_back(std::move(item));
    while (i < n && isBlank(text[i])) ++i;
    if (i < n && text[i] == ',') {
      // The loop ends once the comma is consumed, so the empty item after a final comma has to be
      // added here.
      if (i + 1 == n) items.emplace_back();
      ++i;
      while (i < n && isBlank(text[i])) ++i;
    }
  }
  return items;
}

AnsiString MapValueText(const zb::Variant& value) { return zb::VarToStr(value); }

// The presence of "=" anywhere in the translation text selects the pair form. Codes are compared
// as text and with case. In both forms value is changed in place.
bool TranslateMapValue(bool import, const AnsiString& translation, const AnsiString& defaultValue,
                       zb::Variant& value) {
  if (translation.find('=') == AnsiString::npos) {
    // The choice form: codes after tabs; export passes the value as it is.
    if (!import || translation.find("\t" + MapValueText(value)) != AnsiString::npos) return true;
    // Without a match or a default, the choice form returns false and leaves value as it came,
    // unlike the pair form, which has set it to Null by then.
    if (defaultValue.empty()) return false;
    value = zb::Variant(defaultValue);
    return true;
  }
  // The text must be taken before value is set to Null, since the comparisons below need the
  // original.
  const AnsiString text = MapValueText(value);
  bool mapped = false;
  value = zb::Variant::Null();
  for (const AnsiString& item : SplitCommaText(translation)) {
    const size_t eq = item.find('=');
    // An item without "=" is skipped. A blank in an unquoted pair splits it, so 52=New York gives
    // 52=New and a stray York that is dropped here.
    if (eq == AnsiString::npos) continue;
    // Only the first "=" separates the codes. With 52=W, import turns 52 into W and export turns W
    // into 52.
    const AnsiString outside = item.substr(0, eq), inside = item.substr(eq + 1);
    if ((import ? outside : inside) == text) {
      value = zb::Variant(import ? inside : outside);
      mapped = true;
      break;
    }
  }
  // value is still Null here only when no pair matched. The default then serves in both directions
  // and counts as mapped.
  if (!defaultValue.empty() && value.IsNull()) {
    value = zb::Variant(defaultValue);
    mapped = true;
  }
  return mapped;
}

// ---- engine state

namespace {

// Everything one thread's mapping session holds. parentNames and parentNumbers are parallel lists:
// entry i of one belongs to entry i of the other, so they must be grown and cleared together.
struct MapEngineState {
  std::vector<TMapRecord> map;
  Ref<IIEDefinition> definition;
  Ref<zb::TComponent> owner;
  AnsiString tableList;
  bool allowMany = false;
  TMapNames parentNames;
  std::vector<int32_t> parentNumbers;
};

thread_local std::unique_ptr<MapEngineState> tMapEngine;

// Gives access to the thread's state and raises when MapInit has not run on this thread, so the
// accessors below fail the same way instead of using a null pointer.
MapEngineState& MapEngine() {
  if (!tMapEngine) throw zb::EAssertionFailed("Assertion failure", "field map not initialised");
  return *tMapEngine;
}

// Field names are written into SQL conditions without quotes, so only letters, digits and "_" are
// let through. An empty name is refused.
bool PlainFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

}  // namespace

void MapInit(std::span<const TMapRecord> map, const Ref<IIEDefinition>& definition,
             bool allowMany) {
  if (tMapEngine) throw zb::EAssertionFailed("Assertion failure", "field map initialised twice");
  // The state is built aside and moved into tMapEngine as the last step. If anything raises before
  // that, the thread stays uninitialised and MapInit can be called again.
  auto state = std::make_unique<MapEngineState>();
  state->map.assign(map.begin(), map.end());
  state->definition = definition;
  state->allowMany = allowMany;
  state->owner = zb::Construct<zb::TComponent>();
  std::vector<AnsiString> seen;
  for (const TMapRecord& record : state->map) {
    // Upper-casing makes ee and EE count as one table. Records for ee, CO and EE give the list
    // 'EE','CO'.
    const AnsiString table = zb::UpperCase(record.Table);
    bool known = false;
    for (const AnsiString& s : seen) known = known || s == table;
    if (known) continue;
    seen.push_back(table);
    if (!state->tableList.empty()) state->tableList += ",";
    state->tableList += SqlString(table);
  }
  tMapEngine = std::move(state);
}

void MapDone() {
  if (!tMapEngine) return;
  // Moving the state out first leaves tMapEngine null while the definition and the datasets are
  // released, so code run by their release sees an inactive engine and a nested MapDone returns at
  // once.
  std::unique_ptr<MapEngineState> state = std::move(tMapEngine);
  state->definition = nullptr;
  state->owner = nullptr;
}

bool MapActive() { return tMapEngine != nullptr; }
Ref<IIEDefinition> MapDefinition() { return MapEngine().definition; }
const std::vector<TMapRecord>& MapRecords() { return MapEngine().map; }
const AnsiString& MapTableList() { return MapEngine().tableList; }
bool MapAllowMany() { return MapEngine().allowMany; }

// The field name is checked before the value, so a bad name raises even when the value is empty.
AnsiString KeyCondition(const AnsiString& field, const zb::Variant& value) {
  if (!PlainFieldName(field))
    throw zb::EDatabaseError("Invalid field name in a key condition: \"" + field + "\"");
  const AnsiString text = MapValueText(value);
  // An empty key must not narrow the search. The neutral condition still lets callers join the
  // result with "and". KeyEquals differs here: it compares with an empty text.
  if (text.empty()) return " (1=1) ";
  return " (" + field + "=" + SqlString(text) + ") ";
}

void ClearParentKeys() {
  MapEngineState& state = MapEngine();
  state.parentNames.clear();
  state.parentNumbers.clear();
}

// Appends without looking for the same name. ParentKeyValue returns the first match, so an earlier
// number hides a later one.
void AddParentKey(const AnsiString& name, int32_t number) {
  MapEngineState& state = MapEngine();
  state.parentNames.push_back(name);
  state.parentNumbers.push_back(number);
}

zb::Variant ParentKeyValue(const AnsiString& name) {
  const MapEngineState& state = MapEngine();
  for (size_t i = 0; i < state.parentNames.size(); ++i)
    if (zb::SameText(state.parentNames[i], name)) return zb::Variant(state.parentNumbers[i]);
  return zb::Variant::Null();
}

const TMapNames& ParentKeyNames() { return MapEngine().parentNames; }
const std::vector<int32_t>& ParentKeyNumbers() { return MapEngine().parentNumbers; }

// ---- cached datasets

Ref<TqxClientDataSet> MapDataSet(const AnsiString& tableName) {
  MapEngineState& state = MapEngine();
  const AnsiString name = zb::UpperCase(tableName);
  // The owner serves as the cache: the upper-cased table name is the component name. Callers
  // asking for the same table therefore share one dataset and its current row and condition.
  if (zb::TComponent* found = state.owner->FindComponent(name)) {
    auto* dataSet = dynamic_cast<TqxClientDataSet*>(found);
    if (!dataSet) throw zb::EInvalidCast("Invalid class typecast");
    return Ref<TqxClientDataSet>(dataSet);
  }
  Ref<TqxClientDataSet> dataSet = zb::TComponent::Create<TqxClientDataSet>(state.owner.get());
  dataSet->SetName(name);
  // Rows of the cache are never saved from here: the server checks what is written.
  dataSet->SkipFieldChecks = true;
  if (const TddDatabaseClass* database = GetDatabaseClassByTableName(name)) {
    if (Ref<TqxClientDataSet> view = GetCustomViewDataSet(*database))
      dataSet->SetProviderName(view->ProviderName());
  }
  return dataSet;
}

zb::TComponent& MapDataSetOwner() { return *MapEngine().owner; }

// The provider name decides between two ways of working. A temporary table sends the condition
// with its query, while for other tables the query filters on ACTIVE_RECORD alone and the
// condition is applied afterwards to the loaded rows.
void OpenMapDataSet(TqxClientDataSet& dataSet, const AnsiString& condition) {
  const bool temporary = dataSet.ProviderName() == "TEMP_CUSTOM_PROV";
  if (!temporary) {
    dataSet.SetClientID(CurrentClientID());
    SetDataSetCondition(dataSet, "1=1", true);
  } else {
    SetDataSetCondition(dataSet, condition, true);
  }
  // A dataset that is still active keeps its rows and goes straight to the retrieve condition at
  // the end, without a request.
  if (!dataSet.Active()) {
    Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelectWithCondition");
    wrapper->SetMacro("Columns", "*");
    wrapper->SetMacro("TableName", dataSet.Name());
    if (temporary)
      wrapper->SetMacro("Condition", condition);
    else
      wrapper->SetMacro("Condition", MapEngine().allowMany ? "ACTIVE_RECORD in ('C', 'N')"
                                                           : "ACTIVE_RECORD in ('C')");
    TGetDataParams request;
    request.AddRequest(dataSet.ProviderName(), CurrentClientID(), Ref<IExecDSWrapper>(wrapper));
    TGetDataResults results(RequiredContextDBAccess()->GetDataSets(request));
    results.ReadDataSet(dataSet, true);
    // Every change goes out through its own row version, never as a dataset change.
    dataSet.SetLogChanges(false);
    if (!temporary) dataSet.SetLoadedCondition("1=1");
    if (dataSet.FindField("ACTIVE_RECORD")) dataSet.SetIndexFieldNames("ACTIVE_RECORD");
  }
  // Set on every call, also when nothing was loaded, because the shared dataset may still carry
  // the condition of an earlier caller.
  dataSet.SetRetrieveCondition(condition);
}

// The result is either empty or ends in " and ", so the caller must append one more condition.
// FindParentKeys adds a KeyCondition, which is never empty.
AnsiString ParentKeyConditionFor(TqxClientDataSet& dataSet) {
  const MapEngineState& state = MapEngine();
  // Without fields no parent key could match. A query that returns no rows is enough to learn the
  // table's fields.
  if (dataSet.FieldCount() == 0) OpenMapDataSet(dataSet, "0=1");
  AnsiString condition;
  for (size_t i = 0; i < state.parentNames.size(); ++i)
    if (dataSet.FindField(state.parentNames[i]))
      condition += state.parentNames[i] + " = " + SqlInteger(state.parentNumbers[i]) + " and ";
  return condition;
}

namespace {

// Reads the number from the dataset's current row, so the condition must already be applied. For
// table EE the field is EE_NBR.
int32_t ShownRowNumber(TqxClientDataSet& dataSet, const AnsiString& table) {
  if (dataSet.RecordCount() == 0) return 0;
  return dataSet.FieldByName(zb::UpperCase(table) + "_NBR")->Value().AsInteger();
}

}  // namespace

// Walks the keys from parent to child: each row number found narrows the tables after it, so a
// parent table must stand before its children. keyValues and keyFields must be at least as long as
// keyTables, since all three are read with the same index. Returns null when no entry has both a
// table and a field.
Ref<TqxClientDataSet> FindParentKeys(const TMapValues& keyValues, const TMapNames& keyFields,
                                     const TMapNames& keyTables) {
  ClearParentKeys();
  Ref<TqxClientDataSet> last;
  std::vector<bool> done(keyTables.size(), false);
  for (size_t i = 0; i < keyTables.size(); ++i) {
    if (done[i] || keyTables[i].empty() || keyFields[i].empty()) continue;
    Ref<TqxClientDataSet> dataSet = MapDataSet(keyTables[i]);
    // With CO_NBR 7 already found and EE holding that field, a key on EE is searched as CO_NBR = 7
    // and the key's own condition.
    AnsiString condition =
        ParentKeyConditionFor(*dataSet) + KeyCondition(keyFields[i], keyValues[i]);
    done[i] = true;
    // Gathers the later entries of the same table, so a row identified by two fields is searched
    // once with both. The done marks keep the outer loop from searching it again.
    for (size_t j = i + 1; j < keyTables.size(); ++j) {
      if (done[j] || !zb::SameText(keyTables[j], keyTables[i]) || keyFields[j].empty()) continue;
      condition += " and " + KeyCondition(keyFields[j], keyValues[j]);
      done[j] = true;
    }
    OpenMapDataSet(*dataSet, condition);
    // A key without a row is stored as 0, not left out. Child tables holding this field are then
    // searched for parent 0 instead of across all parents.
    AddParentKey(zb::UpperCase(keyTables[i]) + "_NBR", ShownRowNumber(*dataSet, keyTables[i]));
    last = dataSet;
  }
  return last;
}

namespace {

std::vector<AnsiString> SplitFieldList(std::string_view list) {
  std::vector<AnsiString> fields;
  size_t start = 0;
  // Runs one step past the end so that the last name is added without a closing ";". Empty names
  // are dropped: A;;B; gives A and B.
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == ';') {
      if (i > start) fields.emplace_back(list.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

// The elements of an array value, an element that is itself an array giving its own
// elements in order (they pair with the key fields that follow by position).
void FlattenKeyValues(const zb::Variant& value, TMapValues& out) {
  if (!value.IsArray()) {
    out.push_back(value);
    return;
  }
  for (size_t i = 0; i < value.ElementCount(); ++i) FlattenKeyValues(value.ElementAt(i), out);
}

}  // namespace

// Searches the whole table by key fields, not just the rows of the last condition. A single key
// value is used with keyFields as given; only an array is filtered against the table's fields.
zb::Variant LookupByKeys(bool import, const AnsiString& table, const AnsiString& keyFields,
                         const zb::Variant& keyValues, const AnsiString& resultFields) {
  Ref<TqxClientDataSet> dataSet = MapDataSet(table);
  OpenMapDataSet(*dataSet, "1=1");
  zb::Variant result = zb::Variant::Null();
  AnsiString kept;
  TMapValues keptValues;
  if (keyValues.IsArray()) {
    TMapValues values;
    FlattenKeyValues(keyValues, values);
    const std::vector<AnsiString> fields = SplitFieldList(keyFields);
    const AnsiString ownNumber = zb::UpperCase(table) + "_NBR";
    // Names and values pair by position, so a dropped field must take its value with it. Surplus
    // names or values are ignored.
    for (size_t i = 0; i < fields.size() && i < values.size(); ++i) {
      if (!dataSet->FindField(fields[i])) continue;
      // On import the parent keys may already hold a number for this very table. Searching by it
      // would tie the lookup to that row instead of finding one by the outside value.
      if (import && zb::SameText(fields[i], ownNumber)) continue;
      kept += (kept.empty() ? "" : ";") + fields[i];
      keptValues.push_back(values[i]);
    }
  } else {
    kept = keyFields;
    keptValues.push_back(keyValues);
  }
  if (kept.empty()) return result;
  // One missing key value ends the search with Null, before any row is located and before a parent
  // key is added.
  for (const zb::Variant& v : keptValues)
    if (v.IsNull() || v.IsEmpty()) return result;
  // One key is passed as a plain value, several as an array in the order of the names in kept.
  const zb::Variant locateValues =
      keptValues.size() == 1 ? keptValues[0] : zb::VarArrayOf(keptValues);
  if (!dataSet->Locate(kept, locateValues, zb::loCaseInsensitive)) return result;
  if (resultFields.find(';') != AnsiString::npos) {
    TMapValues parts;
    for (const AnsiString& field : SplitFieldList(resultFields)) {
      if (zb::TzbField* f = dataSet->FindField(field))
        parts.push_back(f->Value());
      else
        parts.push_back(ParentKeyValue(field));
    }
    result = zb::VarArrayOf(parts);
  } else {
    result = dataSet->FieldByName(resultFields)->Value();
  }
  // Reached only when a row was found. The number is added after the result fields are read, so a
  // result taken from the parent keys does not see it.
  AddParentKey(zb::UpperCase(table) + "_NBR",
               dataSet->FieldByName(zb::UpperCase(table) + "_NBR")->Value().AsInteger());
  return result;
}

// Looks only at the first key and reads KeyField from the first row shown. Missing keys, no row or
// a table without KeyField all mean no match. The comparison respects case.
bool MatchesMapCondition(const TMapRecord& record, const TMapValues& keyValues,
                         const TMapNames& keyFields, const TMapNames& keyTables) {
  if (record.KeyValue.empty()) return true;
  if (keyTables.empty() || keyFields.empty() || keyValues.empty()) return false;
  Ref<TqxClientDataSet> dataSet = MapDataSet(keyTables[0]);
  // Reopens the shared dataset with the first key alone. FindParentKeys later sets its own
  // condition on it.
  OpenMapDataSet(*dataSet, KeyEquals(keyFields[0], keyValues[0]));
  if (dataSet->RecordCount() == 0) return false;
  zb::TzbField* field = dataSet->FindField(record.KeyField);
  return field && field->AsString() == record.KeyValue;
}

AnsiString KeyEquals(const AnsiString& field, const zb::Variant& value) {
  if (!PlainFieldName(field))
    throw zb::EDatabaseError("Invalid field name in a condition: \"" + field + "\"");
  return field + " = " + SqlString(MapValueText(value));
}

namespace {

// The first fitting record in map order wins. On export, records for the same field can differ by
// KeyValue, and one without KeyValue fits every row, so it hides those placed after it. Import
// does not test KeyValue.
const TMapRecord* FindMapRecord(bool import, const AnsiString& name1, const AnsiString& name2,
                                const TMapValues& keyValues, const TMapNames& keyFields,
                                const TMapNames& keyTables) {
  for (const TMapRecord& r : MapEngine().map) {
    if (import) {
      if (zb::SameText(r.ExtTable, name1) && zb::SameText(r.ExtField, name2)) return &r;
    } else if (zb::SameText(r.Table, name1) && zb::SameText(r.Field, name2) &&
               MatchesMapCondition(r, keyValues, keyFields, keyTables)) {
      return &r;
    }
  }
  return nullptr;
}

}  // namespace

// Finds the record, completes and resolves the keys, then converts the value by Kind. The key
// lists are changed for the caller: missing fields and tables are filled in and one further key
// may be appended. A false result can also mean that a record was found but its translation or
// method failed.
bool MapField(bool import, const AnsiString& name1, const AnsiString& name2, TMapValues& outValues,
              TMapNames& outFields, TMapNames& outTables, TMapValues& keyValues,
              TMapNames& keyFields, TMapNames& keyTables, zb::Variant value) {
  outValues.clear();
  outFields.clear();
  outTables.clear();
  MapEngineState& state = MapEngine();
  const TMapRecord* found = FindMapRecord(import, name1, name2, keyValues, keyFields, keyTables);
  if (!found) return false;
  const TMapRecord record = *found;
  bool result = true;
  // Brings both lists to the length of keyValues, which FindParentKeys relies on. Added entries
  // are empty and get their names from the record below.
  keyFields.resize(keyValues.size());
  keyTables.resize(keyValues.size());
  for (size_t i = 0; i < keyValues.size(); ++i) {
    // An empty key gets no default names, so if its field or table is empty, FindParentKeys skips
    // it.
    if (MapValueText(keyValues[i]).empty()) continue;
    const bool viaLookup = !record.KeyLookupTable.empty();
    if (keyFields[i].empty()) keyFields[i] = viaLookup ? record.KeyLookupField : record.KeyField;
    if (keyTables[i].empty()) keyTables[i] = viaLookup ? record.KeyLookupTable : record.Table;
  }
  Ref<TqxClientDataSet> changed = FindParentKeys(keyValues, keyFields, keyTables);
  // The fixed key is appended after FindParentKeys has run, so it is handed to the caller for
  // choosing the row but has no part in the parent keys.
  if (import && !record.KeyValue.empty()) {
    const bool viaLookup = !record.KeyLookupTable.empty();
    keyTables.push_back(viaLookup ? record.KeyLookupTable : record.Table);
    keyFields.push_back(viaLookup ? record.KeyLookupField : record.KeyField);
    keyValues.push_back(zb::Variant(record.KeyValue));
  }
  // On export, a record with a KeyField but no fixed KeyValue reports which of several rows the
  // value belongs to. The key comes from the row found last, translated through the key lookup
  // table when there is one.
  if (!import && !record.KeyField.empty() && record.KeyValue.empty()) {
    zb::Variant keyValue;
    // Read before the lookup table is opened. Should that be the same table, its shared dataset
    // would move to other rows.
    const zb::Variant rowKey =
        changed && changed->RecordCount() > 0 && changed->FindField(record.KeyField)
            ? changed->FieldByName(record.KeyField)->Value()
            : zb::Variant::Null();
    if (!record.KeyLookupTable.empty()) {
      Ref<TqxClientDataSet> lookup = MapDataSet(record.KeyLookupTable);
      OpenMapDataSet(*lookup, KeyEquals(record.KeyField, rowKey));
      keyValue = lookup->RecordCount() > 0 ? lookup->FieldByName(record.KeyLookupField)->Value()
                                           : zb::Variant::Null();
    } else {
      keyValue = zb::Variant(MapValueText(rowKey));
    }
    keyTables.push_back(record.Table);
    keyFields.push_back(record.KeyField);
    keyValues.push_back(keyValue);
  }
  // The kinds other than Method give exactly one result, so the three out lists get one entry
  // each. The value itself is written after the switch.
  outValues.resize(1);
  outFields.assign(1, import ? record.Field : record.ExtField);
  outTables.assign(1, import ? record.Table : record.ExtTable);
  switch (record.Kind) {
    case TMapKind::Copy:
      break;
    case TMapKind::Translation:
      result = TranslateMapValue(import, record.Translation, record.DefaultValue, value);
      break;
    // Joins a translation with a table search. With 52=W, import turns 52 into W, finds the row
    // whose LookupField is W and takes its Field. Export goes from Field to LookupField and then
    // from W back to 52.
    case TMapKind::LookupTranslation: {
      Ref<TqxClientDataSet> lookup = MapDataSet(record.LookupTable);
      OpenMapDataSet(*lookup, "1=1");
      const std::vector<AnsiString> items = SplitCommaText(record.Translation);
      if (import) {
        const AnsiString text = MapValueText(value);
        AnsiString label;
        bool matched = false;
        for (const AnsiString& item : items) {
          const size_t eq = item.find('=');
          if (eq != AnsiString::npos && item.substr(0, eq) == text) {
            label = item.substr(eq + 1);
            matched = true;
            break;
          }
        }
        // The default is a label and still goes through the table search below; it is not the
        // final value.
        if (!matched && !record.DefaultValue.empty()) {
          label = record.DefaultValue;
          matched = true;
        }
        // True means that a label was found, even when no row carries it.
        result = matched;
        value = matched ? lookup->Lookup(record.LookupField, zb::Variant(label), record.Field)
                        : zb::Variant::Null();
      } else {
        const AnsiString text =
            MapValueText(lookup->Lookup(record.Field, value, record.LookupField));
        // Export does not use the default. Without a matching pair the incoming value stays and
        // the result is false.
        result = false;
        for (const AnsiString& item : items) {
          const size_t eq = item.find('=');
          if (eq != AnsiString::npos && item.substr(eq + 1) == text) {
            value = zb::Variant(item.substr(0, eq));
            result = true;
            break;
          }
        }
      }
      break;
    }
    case TMapKind::Lookup:
      if (import) {
        // Builds the search from the parent keys found so far. With CO_NBR 7 and lookup field
        // CODE, the names are CO_NBR;CODE and the values are 7 and the outside value. LookupByKeys
        // drops parents that the table does not hold.
        AnsiString names;
        TMapValues numbers;
        for (size_t i = 0; i < state.parentNames.size(); ++i) {
          names += state.parentNames[i] + ";";
          numbers.push_back(zb::Variant(state.parentNumbers[i]));
        }
        // Reserves the last place for the searched value, matching the lookup field appended after
        // the parent names.
        numbers.emplace_back();
        // The outside value is first found in LookupTable2, which gives the LookupField code for
        // the main search. That search also adds a parent key, but names and numbers were
        // collected before it and do not include it.
        if (!record.LookupTable2.empty()) {
          numbers.back() = value;
          value = LookupByKeys(true, record.LookupTable2, names + record.LookupField2,
                               zb::VarArrayOf(numbers), record.LookupField);
        }
        numbers.back() = value;
        value = LookupByKeys(true, record.LookupTable, names + record.LookupField,
                             zb::VarArrayOf(numbers), zb::UpperCase(record.LookupTable) + "_NBR");
      } else if (record.LookupTable2.empty()) {
        // Export starts from the row's own number, so it searches by that number and returns the
        // LookupField text.
        value = LookupByKeys(false, record.LookupTable, zb::UpperCase(record.LookupTable) + "_NBR",
                             value, record.LookupField);
      } else {
        const zb::Variant first =
            LookupByKeys(false, record.LookupTable, zb::UpperCase(record.LookupTable) + "_NBR",
                         value, record.LookupField);
        // Without a row in the first table there is no code to search for, so the Null is passed
        // on.
        value = first.IsNull() ? first
                               : LookupByKeys(false, record.LookupTable2, record.LookupField, first,
                                              record.LookupField2);
      }
      break;
    case TMapKind::Method: {
      if (!state.definition) return false;
      TMapMethodCall call{import,    outValues, outFields, outTables, keyValues,
                          keyFields, keyTables, value,     name2,     name1};
      // The definition may end the engine's state of this thread only through MapDone,
      // which it never calls; the reference keeps it alive across the call anyway.
      Ref<IIEDefinition> definition = state.definition;
      // The method fills the out lists itself, so this returns directly. Going on to the
      // assignment after the switch would overwrite its first value, or write to an empty list if
      // the name is unknown.
      return definition->CallMapMethod(record.MethodName, call);
    }
  }
  outValues[0] = value;
  return result;
}

}  // namespace qx
