#pragma once
// The field-map engine: translates single field values between an outside product's
// records and rows of the client database, both ways, driven by a table of map records.
// Import turns an outside value (outside table, outside label, keys) into target values
// (table, field, value); export turns a changed database field into outside values.
// Field rules a record cannot express are map methods of a definition object, called by
// name.
//
// The engine's state (the map, the definition, the cached datasets) belongs to the calling
// thread: MapInit and MapDone pair on the thread that maps (TMapSession does both), and
// datasets of one thread are never shared.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "classlib/object/interfaced_object.h"
#include "classlib/stream/variant.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

class TqxClientDataSet;
}  // namespace qx
namespace zb {
class TComponent;
}  // namespace zb
namespace qx {

enum class TMapKind : uint8_t {
  Copy = 0,
  Lookup = 1,
  Translation = 2,
  Method = 3,
  LookupTranslation = 4,
};

// One field mapping. Which of the detail texts count depends on Kind: a lookup uses
// LookupTable/LookupField (and LookupTable2/LookupField2 for a first translation of the
// outside text), a translation Translation and DefaultValue, a method MethodName, a lookup
// with translation all four lookup and translation texts. An empty DefaultValue is none.
struct TMapRecord {
  AnsiString ExtTable;        // outside table; empty for the main employee record
  AnsiString ExtField;        // outside label
  AnsiString Table;           // target table
  AnsiString Field;           // target field
  AnsiString KeyField;        // field that tells apart several rows of one parent
  AnsiString KeyLookupTable;  // table that translates the key into the outside key code
  AnsiString KeyLookupField;  // its field holding the outside key code
  AnsiString KeyValue;        // fixed KeyField value that selects the row
  TMapKind Kind = TMapKind::Copy;
  AnsiString LookupTable;
  AnsiString LookupField;
  AnsiString LookupTable2;
  AnsiString LookupField2;
  AnsiString Translation;
  AnsiString DefaultValue;
  AnsiString MethodName;
};

using TMapNames = std::vector<AnsiString>;
using TMapValues = std::vector<zb::Variant>;

// What a map method receives: on import the value, the outside label and the outside
// table; on export the value, the target field and the target table. It may change the key
// lists and fills the three out lists in step (target or outside tables and fields).
struct TMapMethodCall {
  bool Import = true;
  TMapValues& OutValues;
  TMapNames& OutFields;
  TMapNames& OutTables;
  TMapValues& KeyValues;
  TMapNames& KeyFields;
  TMapNames& KeyTables;
  const zb::Variant& Value;
  const AnsiString& Label;
  const AnsiString& Table;
};

// What an after-insert hook receives: the dataset on its new row (in insert state) and the
// keys of the update that inserted it.
struct TMapHookCall {
  TqxClientDataSet& DataSet;
  const TMapValues& KeyValues;
  const TMapNames& KeyFields;
  const TMapNames& KeyTables;
};

// The definition object of a map: its map methods and after-insert hooks by name.
class IIEDefinition : public virtual zb::IInterface {
 public:
  ZB_IID("{92F662C9-B221-458A-B83E-C07A7A6802A8}");
  // Runs the hook of that name when the definition has one; nothing otherwise.
  virtual void CallHook(const AnsiString& hookName, TMapHookCall& call) = 0;
  // Clears the out lists and runs the map method of that name; false when there is none.
  virtual bool CallMapMethod(const AnsiString& methodName, TMapMethodCall& call) = 0;
};

// Base of definitions: derived classes publish their methods and hooks by name (compared
// without case) while they are constructed; the calls find them there.
class TIEDefinitionBase : public zb::TInterfacedObject, public virtual IIEDefinition {
  ZB_INTERFACES(zb::TInterfacedObject, IIEDefinition)
 public:
  void CallHook(const AnsiString& hookName, TMapHookCall& call) override;
  bool CallMapMethod(const AnsiString& methodName, TMapMethodCall& call) override;

 protected:
  using TMapMethod = bool (*)(TIEDefinitionBase& self, TMapMethodCall& call);
  using THook = void (*)(TIEDefinitionBase& self, TMapHookCall& call);
  void PublishMapMethod(const AnsiString& name, TMapMethod method);
  void PublishHook(const AnsiString& name, THook hook);

 private:
  std::vector<std::pair<AnsiString, TMapMethod>> methods_;
  std::vector<std::pair<AnsiString, THook>> hooks_;
};

// --- Translation texts ---

// The items of a comma text as a string list reads them: items separated by commas or
// blanks, an item in double quotes may hold both (a doubled quote stands for one), leading
// blanks skipped, and a comma at the very end adds an empty item.
std::vector<AnsiString> SplitCommaText(std::string_view text);
// Translates a value by a translation text. The pair form ("52=W,26=B") maps the code
// before "=" to the one after it on import, back on export; the choice form (lines of a
// text, a tab and a code, each ended by a carriage return) passes a value that is among
// its codes on import. Without a match the default (when not empty) serves; otherwise the
// value is not mapped (false) and becomes Null in the pair form.
bool TranslateMapValue(bool import, const AnsiString& translation, const AnsiString& defaultValue,
                       zb::Variant& value);
// A value as text: Null and Unassigned give an empty text.
AnsiString MapValueText(const zb::Variant& value);

// --- Engine state of the calling thread ---

// Copies the map into the thread's state, with the definition (may be null) and the
// AllowMany mode (several matching rows accepted, rows "C" and "N" loaded). Raises when the
// thread's engine is already initialised.
void MapInit(std::span<const TMapRecord> map, const Ref<IIEDefinition>& definition, bool allowMany);
// Frees the thread's map, definition and cached datasets. Nothing when not initialised.
void MapDone();
// Whether the calling thread's engine is initialised.
bool MapActive();

// MapInit on construction, MapDone on destruction.
class TMapSession {
 public:
  TMapSession(std::span<const TMapRecord> map, const Ref<IIEDefinition>& definition,
              bool allowMany) {
    MapInit(map, definition, allowMany);
  }
  ~TMapSession() { MapDone(); }
  TMapSession(const TMapSession&) = delete;
  TMapSession& operator=(const TMapSession&) = delete;
};

// The distinct target tables of the map, upper-cased, each in single quotes, joined by
// commas in map order (an empty target gives '').
const AnsiString& MapTableList();
const std::vector<TMapRecord>& MapRecords();
Ref<IIEDefinition> MapDefinition();
bool MapAllowMany();

// " (FIELD='value') " with the value's single quotes doubled; " (1=1) " for an empty
// value. The field must be a plain name (letters, digits, "_"), else EDatabaseError.
AnsiString KeyCondition(const AnsiString& field, const zb::Variant& value);

// Parent keys of the current mapping: names (table + "_NBR") and row numbers.
void ClearParentKeys();
void AddParentKey(const AnsiString& name, int32_t number);
// The number of that parent key name (case ignored), Null when there is none.
zb::Variant ParentKeyValue(const AnsiString& name);
const TMapNames& ParentKeyNames();
const std::vector<int32_t>& ParentKeyNumbers();

// --- Cached datasets of the calling thread ---

// The thread's dataset of the table (name without case), created on first use, named with
// the upper-cased table name and given the provider of the custom view of the database that
// holds the table (none when no database publishes it). Not opened here.
Ref<TqxClientDataSet> MapDataSet(const AnsiString& tableName);
// The component that owns the thread's cached datasets.
zb::TComponent& MapDataSetOwner();
// Makes the dataset show the rows that match the condition. A table of the client, bureau
// or system database is loaded once per thread ("C" rows, also "N" ones when AllowMany) and
// then only narrowed; a temporary table is queried with each condition. Loaded rows never
// go back as dataset changes.
void OpenMapDataSet(TqxClientDataSet& dataSet, const AnsiString& condition);
// "NAME = number and " for every parent key that is a field of the dataset (opened with
// "0=1" first when it has no fields yet).
AnsiString ParentKeyConditionFor(TqxClientDataSet& dataSet);
// "FIELD = 'value'" with the value's single quotes doubled (the field a plain name).
AnsiString KeyEquals(const AnsiString& field, const zb::Variant& value);
// Resolves the key tables to row numbers, in order, as parent keys (0 for a key that finds
// no row); entries of one table share one condition. Returns the last dataset opened.
Ref<TqxClientDataSet> FindParentKeys(const TMapValues& keyValues, const TMapNames& keyFields,
                                     const TMapNames& keyTables);
// The row of the table found by the ";"-separated key fields (those the table lacks
// dropped with their values, and on import the table's own number field): its result
// field, or with several ";"-separated result fields an array of them (a field the table
// lacks gives that parent key's value). Null when no row matches; a found row adds its
// number as a parent key.
zb::Variant LookupByKeys(bool import, const AnsiString& table, const AnsiString& keyFields,
                         const zb::Variant& keyValues, const AnsiString& resultFields);
// The export filter: true for a record without KeyValue, else when the row of the first
// key has KeyField equal to KeyValue.
bool MatchesMapCondition(const TMapRecord& record, const TMapValues& keyValues,
                         const TMapNames& keyFields, const TMapNames& keyTables);

// Maps one field (see the engine's rules): import (name1 outside table, name2 outside
// label) or export (name1 target table, name2 target field). Returns false when no record
// maps it.
bool MapField(bool import, const AnsiString& name1, const AnsiString& name2, TMapValues& outValues,
              TMapNames& outFields, TMapNames& outTables, TMapValues& keyValues,
              TMapNames& keyFields, TMapNames& keyTables, zb::Variant value);

}  // namespace qx
