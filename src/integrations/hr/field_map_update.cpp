/*
 * Turns mapped field updates into row versions in the client database, and reads logged changes
 * back as such updates. On import, each update first resolves its key tables into the thread's
 * parent keys, then finds or creates its target row. It edits that row in an in-memory dataset and
 * copies the result into a local queue. Nothing is committed until all updates have been resolved;
 * then the queue is written in order through separate writer datasets. On export, the change log
 * is walked next to the logged row versions, and each version is compared with the one before it.
 */
#include "integrations/hr/field_map_update.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "classlib/base/defer.h"
#include "classlib/dataset/mem_table.h"
#include "data/access/thread_state.h"
#include "data/access/time_source.h"
#include "data/datasets/client_dataset.h"
#include "data/datasets/dataset_groups.h"
#include "data/get_data.h"
#include "data/qx_dataset.h"
#include "data/tables/dd_database.h"
#include "data/tables/sql_literals.h"
#include "data/views/custom_views.h"
#include "dictionary/codes/field_code_values.h"
#include "framework/accounts/user_account.h"
#include "framework/core/context.h"

namespace qx {

namespace {

// One row version waiting to be written: the values of the row's fields by name.
struct QueuedRowVersion {
  AnsiString table;
  // The row's key, the value of its "_NBR" field. Versions of one row at different dates share it,
  // so a queued version is identified by table, number and effective date together.
  int32_t number = 0;
  zb::TDateTime effective = 0;
  std::vector<std::pair<AnsiString, zb::Variant>> values;

  // Gives null when the version has no such field, which differs from a field held with a Null
  // value. The pointer goes into the vector, so a later Set that appends a field can invalidate
  // it.
  const zb::Variant* Find(std::string_view name) const {
    for (const auto& [field, value] : values)
      if (zb::SameText(field, name)) return &value;
    return nullptr;
  }
  // Keeps one entry per field name, compared without case: a repeated name replaces the value and
  // keeps the spelling stored first. This lets later steps override values copied from a row.
  void Set(const AnsiString& name, const zb::Variant& value) {
    for (auto& [field, v] : values)
      if (zb::SameText(field, name)) {
        v = value;
        return;
      }
    values.emplace_back(name, value);
  }
};

using RowVersionQueue = std::vector<QueuedRowVersion>;

// For example, "co_shifts" gives "CO_SHIFTS_NBR". The same name serves as a table's own key and as
// the link to it in other tables.
AnsiString NumberFieldOf(const AnsiString& table) { return zb::UpperCase(table) + "_NBR"; }

// An exact comparison, unlike the whole-second one that decides whether a shown row is newer than
// an update.
bool SameVersionDate(zb::TDateTime a, zb::TDateTime b) { return a == b; }

// Dates are counted in days, so 1.5 becomes 129600. Rounding removes the small fractions left by
// storing a time of day as a binary fraction.
int64_t WholeSeconds(zb::TDateTime date) { return std::llround(date * 86400.0); }

// Gives 0 when the thread has no context or the context has no user account.
int32_t ChangedByNumber() {
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  return account ? account->GetInternalNbr() : 0;
}

// The field code value defaults of a new row: entries of the table's class ("T" + name)
// and the field's exact name with a default.
void SetFieldCodeDefaults(TqxClientDataSet& dataSet, const AnsiString& table) {
  // The class name is compared with case, which is why the table name is upper-cased first:
  // "ee_work_shifts" becomes "TEE_WORK_SHIFTS".
  const AnsiString className = "T" + zb::UpperCase(table);
  for (const TableField& entry : FieldCodeValueTable()) {
    if (!entry.DefaultCode || !*entry.DefaultCode) continue;
    if (entry.TableClass().ClassName() != className) continue;
    if (zb::TzbField* field = dataSet.FindField(entry.FieldName))
      if (field->FieldName() == entry.FieldName) field->SetAsString(entry.DefaultCode);
  }
}

// Runs the map definition's hook for a newly inserted row, "AI_EE_WORK_SHIFTS" for example.
// Callers run it after the field code defaults and before they set keys and numbers, so the hook
// can change defaults but the keys have the last word.
void CallInsertHook(TqxClientDataSet& dataSet, const AnsiString& table,
                    const TUpdateRecord& update) {
  Ref<IIEDefinition> definition = MapDefinition();
  if (!definition) return;
  TMapHookCall call{dataSet, update.KeyValues, update.KeyFields, update.KeyTables};
  definition->CallHook("AI_" + zb::UpperCase(table), call);
}

// The stored values of the dataset's current row, field by field.
void StoreRowValues(TqxClientDataSet& dataSet, QueuedRowVersion& version) {
  for (size_t i = 0; i < dataSet.FieldCount(); ++i) {
    zb::TzbField* field = dataSet.Field(i);
    // Fields that are not stored are left out, since the queue holds only what can be written to
    // the table.
    if (field->IsStored()) version.Set(field->FieldName(), field->Value());
  }
}

// Must run after StoreRowValues, because a row loaded from the database brings its own dates, user
// and record state, which these values replace.
void StampVersion(QueuedRowVersion& version, zb::TDateTime effective, zb::TDateTime now,
                  const zb::Variant& activeRecord) {
  version.Set("EFFECTIVE_DATE", zb::Variant::Date(effective));
  version.Set("CREATION_DATE", zb::Variant::Date(now));
  version.Set("CHANGED_BY", zb::Variant(ChangedByNumber()));
  version.Set("ACTIVE_RECORD", activeRecord);
}

// Compares the values as text, so variants of different types can still match. A field the version
// lacks counts as empty text.
bool SameStoredValue(const zb::Variant* stored, const zb::Variant& value) {
  const AnsiString a = stored ? MapValueText(*stored) : AnsiString();
  return a == MapValueText(value);
}

// Sets every parent key that the dataset has as a field, in the row and the version.
void SetParentKeyFields(TqxClientDataSet& dataSet, QueuedRowVersion* version) {
  const TMapNames& names = ParentKeyNames();
  const std::vector<int32_t>& numbers = ParentKeyNumbers();
  for (size_t i = 0; i < names.size(); ++i) {
    if (zb::TzbField* field = dataSet.FindField(names[i])) {
      field->SetValue(zb::Variant(numbers[i]));
      if (version) version->Set(field->FieldName(), zb::Variant(numbers[i]));
    }
  }
}

// The first queued version of the table with the insert keys and the dataset's parent keys.
int FindPendingChange(const RowVersionQueue& queue, TqxClientDataSet& dataSet,
                      const AnsiString& table, const TMapNames& keyFields,
                      const TMapValues& keyValues) {
  // Rows inserted by earlier updates are not in the database until the import ends, so the queue
  // has to be searched too, or a second update with the same keys would insert the row again. The
  // effective date is not compared: a row queued at another date still counts as existing.
  const TMapNames& names = ParentKeyNames();
  const std::vector<int32_t>& numbers = ParentKeyNumbers();
  for (size_t q = 0; q < queue.size(); ++q) {
    const QueuedRowVersion& version = queue[q];
    if (!zb::SameText(version.table, table)) continue;
    bool same = true;
    for (size_t i = 0; same && i < keyFields.size(); ++i)
      same = SameStoredValue(version.Find(keyFields[i]), keyValues[i]);
    // Parent keys that the table has no field for are passed over, as they say nothing about its
    // rows.
    for (size_t i = 0; same && i < names.size(); ++i)
      if (dataSet.FindField(names[i]))
        same = SameStoredValue(version.Find(names[i]), zb::Variant(numbers[i]));
    if (same) return int(q);
  }
  return -1;
}

int FindQueuedRow(const RowVersionQueue& queue, const AnsiString& table, int32_t number,
                  zb::TDateTime effective) {
  for (size_t q = 0; q < queue.size(); ++q)
    if (zb::SameText(queue[q].table, table) && queue[q].number == number &&
        SameVersionDate(queue[q].effective, effective))
      return int(q);
  return -1;
}

// Reads the dataset's current row, so the dataset must be open and have a row.
int32_t ShownNumber(TqxClientDataSet& dataSet, const AnsiString& table) {
  return dataSet.FieldByName(NumberFieldOf(table))->Value().AsInteger();
}

// Key stage of one update: every key table's row is found or inserted and becomes a parent
// key.
void ResolveUpdateKeys(const TUpdateRecord& update, RowVersionQueue& queue, zb::TDateTime now) {
  // Marks entries already merged into an earlier condition. With key tables CO, EE, EE, the second
  // pass joins both EE entries into one condition and the third pass is skipped.
  std::vector<bool> handled(update.KeyTables.size(), false);
  for (size_t i = 0; i < update.KeyTables.size(); ++i) {
    if (handled[i]) continue;
    const AnsiString& table = update.KeyTables[i];
    if (table.empty() || update.KeyFields[i].empty()) continue;
    Ref<TqxClientDataSet> dataSet = MapDataSet(table);
    // Comes with a trailing " and " when it is not empty, so the first key condition can be
    // appended directly. It holds the parent keys found so far, which is why key tables must be
    // listed from parent to child.
    AnsiString condition = ParentKeyConditionFor(*dataSet);
    TMapNames insertFields;
    TMapValues insertValues;
    bool first = true;
    for (size_t j = i; j < update.KeyTables.size(); ++j) {
      if (handled[j] || !zb::SameText(update.KeyTables[j], table) || update.KeyFields[j].empty())
        continue;
      condition += (first ? "" : " and ") + KeyCondition(update.KeyFields[j], update.KeyValues[j]);
      first = false;
      handled[j] = true;
      // An Empty key value takes part in the search but is not kept for an insert, so a new row
      // keeps its default in that field.
      if (!update.KeyValues[j].IsEmpty()) {
        insertFields.push_back(update.KeyFields[j]);
        insertValues.push_back(update.KeyValues[j]);
      }
    }
    OpenMapDataSet(*dataSet, condition);
    const int32_t shown = dataSet->RecordCount();
    // Without permission for many rows, an ambiguous key stops the import. With it, the dataset's
    // current row supplies the number.
    if (!MapAllowMany() && shown > 1)
      throw ENotEnoughKeys("Cannot uniquely identify record in " + dataSet->Name() +
                           " using condition <" + condition + ">");
    // The number becomes a parent key and narrows the search in the key tables that follow and in
    // the target table.
    if (shown > 0) {
      AddParentKey(NumberFieldOf(table), ShownNumber(*dataSet, table));
      continue;
    }
    const int pending = FindPendingChange(queue, *dataSet, table, insertFields, insertValues);
    if (pending >= 0) {
      AddParentKey(NumberFieldOf(table), queue[size_t(pending)].number);
      continue;
    }
    // No stored or queued row fits, so one is created. The order matters: defaults, hook, copy
    // into the version, then keys and numbers, each step overriding the one before.
    dataSet->Insert();
    SetFieldCodeDefaults(*dataSet, table);
    CallInsertHook(*dataSet, table, update);
    QueuedRowVersion version;
    version.table = zb::UpperCase(table);
    version.effective = update.EffectiveDate;
    StoreRowValues(*dataSet, version);
    // The row has already been copied into the version, so from here each value has to be set in
    // both places.
    for (size_t k = 0; k < insertFields.size(); ++k) {
      dataSet->FieldByName(insertFields[k])->SetValue(insertValues[k]);
      version.Set(insertFields[k], insertValues[k]);
    }
    version.number = NextTableKey(table);
    dataSet->FieldByName(NumberFieldOf(table))->SetValue(zb::Variant(version.number));
    version.Set(NumberFieldOf(table), zb::Variant(version.number));
    StampVersion(version, update.EffectiveDate, now, zb::Variant::Null());
    // Registered before SetParentKeyFields runs, so the new row's own number is among the parent
    // keys written there.
    AddParentKey(NumberFieldOf(table), version.number);
    SetParentKeyFields(*dataSet, &version);
    // Leaves the new row visible in the key table's dataset, where FindTargetByKeyLink later looks
    // for a link to the target.
    dataSet->Post();
    // Key rows join the queue before the target of the same update, and the queue is written in
    // order, so a row is stored before the rows that refer to it.
    queue.push_back(std::move(version));
  }
}

// The scheduled E/D with the latest start date among the current rows of the condition.
int32_t LatestScheduledED(const AnsiString& condition) {
  // The condition appears twice so that the latest start date is taken among the same keys as the
  // row itself. It must come without a trailing " and ", since more conditions are appended.
  const AnsiString sql = "select EE_SCHEDULED_E_DS_NBR from  EE_SCHEDULED_E_DS where " + condition +
                         " and ACTIVE_RECORD ='C'" +
                         " and EFFECTIVE_START_DATE =( select MAX(EFFECTIVE_START_DATE) "
                         "EFFECTIVE_START_DATE from EE_SCHEDULED_E_DS where " +
                         condition + " and ACTIVE_RECORD ='C')";
  Ref<IqxDataSet> rows = RequiredContextDBAccess()->OpenQuery(sql, nullptr, nullptr);
  // Zero tells the caller that there is no current row and that its condition should stay as it
  // is. If several rows share the latest start date, the first one returned is used.
  if (!rows || rows->RecordCount() == 0 || rows->FieldCount() == 0) return 0;
  rows->First();
  return zb::VarToIntOrZero(rows->Fields()[0]->Value());
}

// The row as it was at the date, in the thread's "ASOFDATE" dataset.
Ref<TqxClientDataSet> LoadRowAsOf(TqxClientDataSet& target, const AnsiString& table, int32_t number,
                                  zb::TDateTime date) {
  // One named dataset per owner is reused, so a later call replaces the rows an earlier one
  // returned. ApplyOneUpdate is finished with them before the next update starts.
  zb::TComponent& owner = MapDataSetOwner();
  Ref<TqxClientDataSet> asOf;
  if (zb::TComponent* found = owner.FindComponent("ASOFDATE")) {
    asOf = Ref<TqxClientDataSet>(dynamic_cast<TqxClientDataSet*>(found));
  } else {
    asOf = zb::TComponent::Create<TqxClientDataSet>(&owner);
    asOf->SetName("ASOFDATE");
  }
  asOf->SetProviderName(target.ProviderName());
  asOf->SkipFieldChecks = true;
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("SelectLastChangeNBR");
  wrapper->SetMacro("Columns", "*");
  wrapper->SetMacro("TableName", zb::UpperCase(table));
  // One second is added so that a version dated exactly at the date lies before the moment passed.
  // GetChangesSince sends the same request with the plain date and treats the answer as the
  // previous version.
  wrapper->SetDateParam("EffectiveDate", date + 1.0 / 86400.0);
  wrapper->SetIntegerParam("RecordNbr", number);
  TGetDataParams request;
  request.AddRequest(target.ProviderName(), CurrentClientID(), Ref<IExecDSWrapper>(wrapper));
  TGetDataResults results(RequiredContextDBAccess()->GetDataSets(request));
  results.ReadDataSet(*asOf, true);
  asOf->SetLogChanges(false);
  return asOf;
}

// Where an update lands: the table's dataset opened on the target row (if any), the row's
// number, its version in the queue (-1: none yet) and a key table's version that must come
// after the target's (-1: none).
struct TUpdateTarget {
  Ref<TqxClientDataSet> dataSet;
  // Zero means that neither the parent keys nor a link gave a number; QueueTargetVersion refuses
  // to insert a row with it.
  int32_t number = 0;
  // Both indexes are positions in the queue and hold only until something is inserted ahead of
  // them.
  int found = -1;
  int keyVersion = -1;
};

// The target found by the parent keys' condition: the row the dataset shows, else a queued
// version of the same keys and date, else a new number.
void FindTargetByCondition(const TUpdateRecord& update, const RowVersionQueue& queue,
                           const AnsiString& condition, TUpdateTarget& t) {
  TqxClientDataSet& dataSet = *t.dataSet;
  OpenMapDataSet(dataSet, condition);
  if (dataSet.RecordCount() > 0) {
    t.number = ShownNumber(dataSet, update.Table);
    // Stays -1 when the stored row has no version queued at this date; QueueTargetVersion then
    // adds one.
    t.found = FindQueuedRow(queue, update.Table, t.number, update.EffectiveDate);
    return;
  }
  const TMapNames& names = ParentKeyNames();
  const std::vector<int32_t>& numbers = ParentKeyNumbers();
  // The effective date must match here and every parent key must be a field of the table, both
  // stricter than in FindPendingChange. The match is used as the version to write into, not just
  // as proof that the row exists.
  for (size_t q = 0; q < queue.size() && t.found < 0; ++q) {
    const QueuedRowVersion& version = queue[q];
    if (!zb::SameText(version.table, update.Table) ||
        !SameVersionDate(version.effective, update.EffectiveDate))
      continue;
    bool same = true;
    for (size_t i = 0; same && i < names.size(); ++i)
      same = dataSet.FindField(names[i]) &&
             SameStoredValue(version.Find(names[i]), zb::Variant(numbers[i]));
    if (same) t.found = int(q);
  }
  t.number = t.found >= 0 ? queue[size_t(t.found)].number : NextTableKey(update.Table);
}

// The target found through the first key table that links to it by number; a link that is
// still Null gets a new number (written into the key table's row and its queued version).
void FindTargetByKeyLink(const TUpdateRecord& update, RowVersionQueue& queue, TUpdateTarget& t) {
  // Serves targets that have no field for any parent key. The link then runs the other way: the
  // key table's row holds the target's number. The first key table with a row and such a field
  // decides.
  const AnsiString link = NumberFieldOf(update.Table);
  for (const AnsiString& keyTable : update.KeyTables) {
    if (keyTable.empty()) continue;
    Ref<TqxClientDataSet> keyData = MapDataSet(keyTable);
    zb::TzbField* field = keyData->FindField(link);
    if (!field || keyData->RecordCount() == 0) continue;
    // The key row has no target yet, so a number is drawn and linked now; the target row itself is
    // inserted later by QueueTargetVersion.
    if (field->IsNull()) {
      t.number = NextTableKey(update.Table);
      keyData->Edit();
      field->SetValue(zb::Variant(t.number));
      keyData->Post();
      t.keyVersion =
          FindQueuedRow(queue, keyTable, ShownNumber(*keyData, keyTable), update.EffectiveDate);
      // The version was copied from the key row before the link was known, so the queued copy
      // needs it as well.
      if (t.keyVersion >= 0) queue[size_t(t.keyVersion)].Set(link, zb::Variant(t.number));
    } else {
      t.number = field->Value().AsInteger();
    }
    // A number drawn just now belongs to no stored row, so the dataset opens without one, which
    // leads QueueTargetVersion to insert.
    OpenMapDataSet(*t.dataSet, link + " = " + SqlString(std::to_string(t.number)));
    t.found = FindQueuedRow(queue, update.Table, t.number, update.EffectiveDate);
    return;
  }
  // No key table links to the target: the dataset is opened without rows and the number stays 0,
  // so QueueTargetVersion raises.
  OpenMapDataSet(*t.dataSet, "0=1");
}

TUpdateTarget FindUpdateTarget(const TUpdateRecord& update, RowVersionQueue& queue,
                               const AnsiString& upperTable) {
  TUpdateTarget t;
  t.dataSet = MapDataSet(update.Table);
  AnsiString condition = ParentKeyConditionFor(*t.dataSet);
  // ParentKeyConditionFor ends each term with " and ", five characters, so "CO_NBR = 5 and "
  // becomes "CO_NBR = 5". An empty result means the table has no field for any parent key.
  if (condition.size() >= 5) condition.resize(condition.size() - 5);  // the last " and "
  // The keys may match several scheduled E/Ds of one employee; adding the number of the one that
  // started last leaves a single row.
  if (upperTable == "EE_SCHEDULED_E_DS" && !condition.empty())
    if (const int32_t latest = LatestScheduledED(condition); latest > 0)
      condition += " and EE_SCHEDULED_E_DS_NBR = " + SqlInteger(latest);
  if (!condition.empty())
    FindTargetByCondition(update, queue, condition, t);
  else
    FindTargetByKeyLink(update, queue, t);
  return t;
}

// A target without a queued version gets one: from its row as it was at the update's date
// (the row shown is newer), or from a row inserted for it. Gives the dataset that shows the
// target row.
Ref<TqxClientDataSet> QueueTargetVersion(const TUpdateRecord& update, RowVersionQueue& queue,
                                         zb::TDateTime now, const AnsiString& upperTable,
                                         TUpdateTarget& t) {
  Ref<TqxClientDataSet> target = t.dataSet;
  QueuedRowVersion version;
  version.table = upperTable;
  version.number = t.number;
  version.effective = update.EffectiveDate;
  bool asOf = false;
  if (target->RecordCount() > 0) {
    zb::TzbField* effective = target->FindField("EFFECTIVE_DATE");
    // Compared in whole seconds so that rounding noise in the date does not make a row look newer.
    // A row from the same second is used as it is.
    if (effective && !effective->IsNull() &&
        WholeSeconds(effective->Value().AsDouble()) > WholeSeconds(update.EffectiveDate)) {
      target = LoadRowAsOf(*target, update.Table, t.number, update.EffectiveDate);
      asOf = true;
    }
  }
  // Reached when the target has no row, or when the request for the earlier state found none. In
  // the second case the inserted row keeps the existing number.
  if (target->RecordCount() == 0) {
    if (t.number == 0)
      throw zb::EAssertionFailed("Assertion failure", "no row number for " + upperTable);
    target->Insert();
    SetFieldCodeDefaults(*target, update.Table);
    CallInsertHook(*target, update.Table, update);
    // Number, parent keys and the update's own key values are set after the defaults and the hook,
    // so that neither can change which row this is.
    target->FieldByName(NumberFieldOf(update.Table))->SetValue(zb::Variant(t.number));
    SetParentKeyFields(*target, nullptr);
    for (size_t i = 0; i < update.KeyTables.size(); ++i)
      if (zb::SameText(update.KeyTables[i], update.Table) && !update.KeyValues[i].IsEmpty())
        if (zb::TzbField* field = target->FindField(update.KeyFields[i]))
          field->SetValue(update.KeyValues[i]);
    target->Post();
  }
  // Taken after the post, so the version holds the defaults, the hook's values and the keys
  // together.
  StoreRowValues(*target, version);
  // "X" marks a version built from an earlier state, behind a newer stored one; other versions are
  // queued with Null here.
  StampVersion(version, update.EffectiveDate, now,
               asOf ? zb::Variant(AnsiString("X")) : zb::Variant::Null());
  // The key row already holds this target's number, so the target must be written first. With the
  // key version at index 2, the target goes in at 2 and the key version moves to 3.
  if (t.keyVersion >= 0) {
    t.found = t.keyVersion;
    queue.insert(queue.begin() + t.keyVersion, std::move(version));
  } else {
    t.found = int(queue.size());
    queue.push_back(std::move(version));
  }
  return target;
}

// The new value; a four-element array is a lookup (table, key fields, key values, result
// field) in the table's rows of the parent keys.
zb::Variant ResolveUpdateValue(const zb::Variant& newValue) {
  zb::Variant value = newValue;
  // For example, CL_BENEFIT_RATES, DESCRIPTION, a description and CL_BENEFIT_RATES_NBR give the
  // number of the rate with that description. Values that are not four-element arrays pass through
  // unchanged.
  if (value.IsArray() && value.ElementCount() == 4) {
    const AnsiString lookupTable = value.ElementAt(0).AsString();
    Ref<TqxClientDataSet> lookup = MapDataSet(lookupTable);
    AnsiString lookupCondition = ParentKeyConditionFor(*lookup);
    if (lookupCondition.size() >= 5) lookupCondition.resize(lookupCondition.size() - 5);
    // A lookup table without a field for any parent key is searched as a whole.
    OpenMapDataSet(*lookup, lookupCondition.empty() ? AnsiString("1=1") : lookupCondition);
    value = lookup->Lookup(value.ElementAt(1).AsString(), value.ElementAt(2),
                           value.ElementAt(3).AsString());
  }
  return value;
}

// The fields that follow the written one in the row being edited: a work shift's rate and
// percentage from its shift, a scheduled E/D's benefit rate of the same benefit (and a
// fixed calculation for an amount rate), a scheduled E/D enabled by a new start or end
// date. Gives the names of the fields it changed.
std::vector<AnsiString> SetDependentFields(TqxClientDataSet& target, const AnsiString& upperTable,
                                           const AnsiString& field, const zb::Variant& value) {
  // Works on a row that is already in edit mode; WriteUpdateValue posts it afterwards and copies
  // the named fields into the queued version.
  if (upperTable == "EE_WORK_SHIFTS" && target.FindField("SHIFT_RATE") &&
      target.FindField("SHIFT_PERCENTAGE")) {
    Ref<TqxClientDataSet> shifts = MapDataSet("CO_SHIFTS");
    // The shifts dataset is used with whatever rows it has open. If it is closed or has no such
    // shift, rate and percentage stay as they are.
    if (shifts->Active() && !value.IsNull() && shifts->Locate("CO_SHIFTS_NBR", value, 0)) {
      target.FieldByName("SHIFT_RATE")->SetValue(shifts->FieldByName("DEFAULT_AMOUNT")->Value());
      target.FieldByName("SHIFT_PERCENTAGE")
          ->SetValue(shifts->FieldByName("DEFAULT_PERCENTAGE")->Value());
      return {"SHIFT_RATE", "SHIFT_PERCENTAGE"};
    }
  } else if (upperTable == "EE_SCHEDULED_E_DS" && zb::SameText(field, "CL_BENEFIT_RATES_NBR") &&
             target.FindField("CL_BENEFITS_NBR")) {
    // The written rate is cleared first and survives only as a rate of the row's own benefit. Say
    // rate 12 belongs to benefit 3 and the row has benefit 7: the rate of benefit 7 with the same
    // description, say 15, is stored instead. Without one, the field stays Null.
    target.FieldByName("CL_BENEFIT_RATES_NBR")->SetValue(zb::Variant::Null());
    Ref<TqxClientDataSet> rates = MapDataSet("CL_BENEFIT_RATES");
    if (rates->Active() && !value.IsNull() && rates->Locate("CL_BENEFIT_RATES_NBR", value, 0)) {
      // Read before the next Locate, which moves the dataset to another rate.
      const zb::Variant description = rates->FieldByName("DESCRIPTION")->Value();
      const zb::Variant benefit = target.FieldByName("CL_BENEFITS_NBR")->Value();
      if (!benefit.IsNull() &&
          rates->Locate("CL_BENEFITS_NBR;DESCRIPTION", zb::VarArrayOf({benefit, description}), 0)) {
        target.FieldByName("CL_BENEFIT_RATES_NBR")
            ->SetValue(rates->FieldByName("CL_BENEFIT_RATES_NBR")->Value());
        if (rates->FieldByName("RATE_TYPE")->AsString() == "A" &&
            target.FindField("CALCULATION_TYPE")) {
          target.FieldByName("CALCULATION_TYPE")->SetAsString("F");
          // The rate field is not named, because WriteUpdateValue reads the written field back in
          // any case.
          return {"CALCULATION_TYPE"};
        }
      }
    }
  } else if (upperTable == "EE_SCHEDULED_E_DS" &&
             (zb::SameText(field, "EFFECTIVE_START_DATE") ||
              zb::SameText(field, "EFFECTIVE_END_DATE")) &&
             target.FindField("SCHEDULED_E_D_ENABLED")) {
    target.FieldByName("SCHEDULED_E_D_ENABLED")->SetAsString("Y");
    return {"SCHEDULED_E_D_ENABLED"};
  }
  return {};
}

// Writes the update's value into the target row and into its queued version, with the
// fields that follow it.
void WriteUpdateValue(const TUpdateRecord& update, QueuedRowVersion& version,
                      TqxClientDataSet& target, const AnsiString& upperTable) {
  const zb::Variant value = ResolveUpdateValue(update.NewValue);
  target.Edit();
  target.FieldByName(update.Field)->SetValue(value);
  const std::vector<AnsiString> alsoChanged =
      SetDependentFields(target, upperTable, update.Field, value);
  target.Post();
  // Read back after the post rather than taken from the value above, since SetDependentFields may
  // have replaced it, as it does with benefit rates.
  zb::TzbField* written = target.FieldByName(update.Field);
  version.Set(written->FieldName(), written->Value());
  for (const AnsiString& name : alsoChanged) version.Set(name, target.FieldByName(name)->Value());
}

// The update is taken by value because its date and key lists are adjusted here, while the
// caller's array must stay unchanged.
void ApplyOneUpdate(TUpdateRecord update, RowVersionQueue& queue, zb::TDateTime now) {
  // Parent keys are state of the thread; those left from the previous update would narrow this
  // one's searches.
  ClearParentKeys();
  const AnsiString upperTable = zb::UpperCase(update.Table);
  // A fallback date on the thread overrides the update's own date for tables whose names begin
  // with CO, EE or CL. Other tables keep theirs.
  if (ThreadFallbackDate() != 0 &&
      (upperTable.rfind("CO", 0) == 0 || upperTable.rfind("EE", 0) == 0 ||
       upperTable.rfind("CL", 0) == 0))
    update.EffectiveDate = ThreadFallbackDate();
  // The three key lists are read by one index, so they are brought to the length of the values.
  // Names added this way are empty, and the key stage skips them.
  update.KeyFields.resize(update.KeyValues.size());
  update.KeyTables.resize(update.KeyValues.size());
  ResolveUpdateKeys(update, queue, now);

  TUpdateTarget t = FindUpdateTarget(update, queue, upperTable);
  Ref<TqxClientDataSet> target =
      t.found < 0 ? QueueTargetVersion(update, queue, now, upperTable, t) : t.dataSet;
  const int32_t shown = target->RecordCount();
  // A single row must be shown unless many are allowed; then at least one is needed and the
  // current one is written.
  if (MapAllowMany() ? shown < 1 : shown != 1)
    throw zb::EAssertionFailed("Assertion failure", "target row of " + upperTable + " not shown");
  // Empty leaves the row found or created without writing a field. Null is a value and is written.
  if (update.NewValue.IsEmpty()) return;
  // The queue is no longer changed for this update, so a reference to its element stays valid
  // during the write. QueueTargetVersion has set the index if it was -1.
  WriteUpdateValue(update, queue[size_t(t.found)], *target, upperTable);
}

// The thread's "__" + table dataset, by which row versions are written.
Ref<TqxClientDataSet> VersionWriter(const AnsiString& table) {
  // The "__" prefix keeps these datasets apart from the ones edited while updates are resolved, so
  // a commit carries only what PostChangeRecord puts in. They are found again by name on later
  // calls.
  zb::TComponent& owner = MapDataSetOwner();
  const AnsiString name = "__" + zb::UpperCase(table);
  if (zb::TComponent* found = owner.FindComponent(name))
    return Ref<TqxClientDataSet>(dynamic_cast<TqxClientDataSet*>(found));
  Ref<TqxClientDataSet> writer = zb::TComponent::Create<TqxClientDataSet>(&owner);
  writer->SetName(name);
  writer->SetProviderName(zb::UpperCase(table) + "_PROV");
  writer->SkipFieldChecks = true;
  return writer;
}

// Loads into each "__" dataset the stored rows that the queued versions will write (by
// row number). A dataset save carries every row the dataset holds, so holding the whole
// table would make each version's save as large as the table; the rows written are the
// same either way.
void OpenVersionWriters(const RowVersionQueue& queue) {
  // A vector keeps the tables in order of first use. Versions 4 and 9 of EE_WORK_SHIFTS give
  // "EE_WORK_SHIFTS_NBR in (4,9)"; a number queued at two dates is listed twice, which does not
  // change the rows selected.
  std::vector<std::pair<AnsiString, AnsiString>> numbersByTable;
  for (const QueuedRowVersion& version : queue) {
    auto it = std::find_if(numbersByTable.begin(), numbersByTable.end(),
                           [&](const auto& entry) { return entry.first == version.table; });
    if (it == numbersByTable.end()) it = numbersByTable.insert(it, {version.table, AnsiString()});
    if (!it->second.empty()) it->second += ',';
    it->second += SqlInteger(version.number);
  }
  // One data request for all of them.
  TArrayDS writers;
  std::vector<AnsiString> conditions;
  for (const auto& [table, numbers] : numbersByTable) {
    Ref<TqxClientDataSet> writer = VersionWriter(table);
    writer->Close();
    writer->SetClientID(CurrentClientID());
    conditions.push_back(NumberFieldOf(table) + " in (" + numbers + ")");
    SetDataSetCondition(*writer, conditions.back(), true);
    writers.push_back(writer);
  }
  OpenDataSets(writers);
  for (size_t i = 0; i < writers.size(); ++i) writers[i]->SetRetrieveCondition(conditions[i]);
}

void PostChangeRecord(const QueuedRowVersion& version) {
  Ref<TqxClientDataSet> writer = VersionWriter(version.table);
  // Depends on OpenVersionWriters having loaded the stored rows: a row missing here is taken as
  // new and appended. A second version of the same row edits what the first one left.
  if (writer->Locate(NumberFieldOf(version.table), zb::Variant(version.number), 0))
    writer->Edit();
  else
    writer->Append();
  for (size_t i = 0; i < writer->FieldCount(); ++i) {
    zb::TzbField* field = writer->Field(i);
    if (!field->IsStored()) continue;
    // Fields the version does not hold keep the writer row's value.
    if (const zb::Variant* value = version.Find(field->FieldName())) field->SetValue(*value);
  }
  writer->Post();
  StartDBTransaction(TqxDBKinds::FromBits(16));
  try {
    CommitDataSets(TArrayDS{writer});
    CommitDBTransaction();
  } catch (...) {
    RollbackDBTransaction();
    // Passing the exception on ends the loop in ImportMappedRecord, so no later version is written
    // after a failed one.
    throw;
  }
}

}  // namespace

int32_t NextTableKey(const AnsiString& table) {
  // The letter tells which database holds the table, and so where its generator is advanced, by
  // one for each call.
  const char letter = GetDatabaseLetterOfTable(zb::UpperCase(table));
  return RequiredContextDBAccess()->GetGeneratorValue(zb::UpperCase(table) + "_GEN", letter, 1);
}

void ImportMappedRecord(const TUpdateRecordArray& updates) {
  // Read once, so all versions of one import carry the same creation date.
  const zb::TDateTime now = ServerNow();
  RowVersionQueue queue;
  // All updates are resolved before the first write, so a failure in this loop leaves the whole
  // queue unwritten.
  for (const TUpdateRecord& update : updates) ApplyOneUpdate(update, queue, now);
  if (queue.empty()) return;
  OpenVersionWriters(queue);
  for (const QueuedRowVersion& version : queue) PostChangeRecord(version);
}

void CollectKeyValues(const AnsiString& table, const AnsiString& keyField,
                      const zb::Variant& keyValue, TMapValues& values, const AnsiString& valueField,
                      const AnsiString& stopTable) {
  Ref<TqxClientDataSet> dataSet = MapDataSet(table);
  OpenMapDataSet(*dataSet, KeyEquals(keyField, keyValue));
  bool appended = false;
  const AnsiString stopNumber = NumberFieldOf(stopTable);
  if (dataSet->RecordCount() > 0) {
    zb::TzbField* own = dataSet->FindField(valueField);
    // Only a data field of the table itself counts; otherwise the value is sought through the
    // link. A Null in such a field is still appended and ends the search.
    if (own && own->FieldKind() == zb::TFieldKind::fkData) {
      values.push_back(own->Value());
      appended = true;
    } else if (zb::TzbField* link = dataSet->FindField(stopNumber)) {
      Ref<TqxClientDataSet> stop = MapDataSet(stopTable);
      OpenMapDataSet(*stop, KeyEquals(stopNumber, link->Value()));
      if (stop->RecordCount() > 0) {
        values.push_back(stop->FieldByName(valueField)->Value());
        appended = true;
      }
    }
  }
  if (appended) return;
  Ref<TqxClientDataSet> stop = MapDataSet(stopTable);
  // Opened without rows just to learn the fields, which the check below needs.
  if (stop->FieldCount() == 0) OpenMapDataSet(*stop, "0=1");
  if (!stop->FindField(keyField)) return;
  OpenMapDataSet(*stop, KeyEquals(keyField, keyValue));
  // This last way can append several values, while the two above append at most one.
  for (stop->First(); !stop->Eof(); stop->Next())
    values.push_back(stop->FieldByName(valueField)->Value());
}

namespace {

bool ChangedValue(const zb::Variant& a, const zb::Variant& b) {
  // Null and Empty count as the same, and either differs from any real value, an empty text
  // included. Real values are compared as text.
  const bool aNull = zb::VarIsClear(a), bNull = zb::VarIsClear(b);
  if (aNull || bNull) return aNull != bNull;
  return MapValueText(a) != MapValueText(b);
}

void LoadNamedRequest(TqxClientDataSet& dataSet, const AnsiString& provider, int32_t client,
                      const Ref<TExecDSWrapper>& wrapper) {
  TGetDataParams request;
  request.AddRequest(provider, client, Ref<IExecDSWrapper>(wrapper));
  TGetDataResults results(RequiredContextDBAccess()->GetDataSets(request));
  results.ReadDataSet(dataSet, true);
  dataSet.SetLogChanges(false);
}

}  // namespace

void GetChangesSince(char database, TUpdateRecordArray& updates, zb::TDateTime since) {
  AnsiString provider, logTable;
  switch (database) {
    case 'C':
      provider = "CL_CUSTOM_PROV", logTable = "CL_CHANGE_LOG";
      break;
    case 'B':
      provider = "SB_CUSTOM_PROV", logTable = "SB_CHANGE_LOG";
      break;
    case 'S':
      provider = "SY_CUSTOM_PROV", logTable = "SY_CHANGE_LOG";
      break;
    default:
      throw zb::EAssertionFailed("Assertion failure", "unknown database letter");
  }
  // The client number matters only for the client database; the other two are asked with -1.
  const int32_t client = database == 'C' ? CurrentClientID() : -1;
  Ref<zb::TComponent> owner = zb::Construct<zb::TComponent>();
  Ref<TqxClientDataSet> log = zb::TComponent::Create<TqxClientDataSet>(owner.get());
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelectWithCondition");
  wrapper->SetMacro("Columns",
                    "Table_Name, RECORD_NBR, EFFECTIVE_DATE, CREATION_DATE, CHANGE_LOG_NBR");
  wrapper->SetMacro("TableName", logTable);
  wrapper->SetMacro("Condition", "EFFECTIVE_DATE > :LastUpdated and Table_Name in (#EList)");
  wrapper->SetMacro("EList", MapTableList());
  wrapper->SetDateParam("LastUpdated", since);
  LoadNamedRequest(*log, provider, client, wrapper);
  if (!log->Active()) return;
  // Both the log and the versions are read in rising log number, which lets each version dataset
  // move forward only.
  log->SetIndexFieldNames("CHANGE_LOG_NBR");

  std::map<AnsiString, Ref<TqxClientDataSet>> versionsByTable;
  Ref<TqxClientDataSet> previous = zb::TComponent::Create<TqxClientDataSet>(owner.get());
  for (log->First(); !log->Eof(); log->Next()) {
    const AnsiString logged = log->FieldByName("TABLE_NAME")->AsString();
    const TMapRecord* mapped = nullptr;
    for (const TMapRecord& record : MapRecords())
      if (!record.Table.empty() && zb::SameText(record.Table, logged)) mapped = &record;
    if (!mapped) continue;
    // The map's own spelling of the table: only known names go into the requests.
    const AnsiString table = zb::UpperCase(mapped->Table);
    const int64_t logNumber = log->FieldByName("CHANGE_LOG_NBR")->Value().AsInt64();
    const zb::Variant recordNumber = log->FieldByName("RECORD_NBR")->Value();
    const zb::TDateTime effective = log->FieldByName("EFFECTIVE_DATE")->Value().AsDouble();
    // A reference to the map's slot, so the dataset created below is kept there. Its position
    // carries over to the table's next log row.
    Ref<TqxClientDataSet>& versions = versionsByTable[table];
    if (!versions) {
      versions = zb::TComponent::Create<TqxClientDataSet>(owner.get());
      Ref<TExecDSWrapper> select = TExecDSWrapper::Create("GenericSelect");
      select->SetMacro("Columns", "T1.*, T2.CHANGE_LOG_NBR");
      // The macro carries the join and its conditions along with the table names. The lower bound
      // is the table's first log number; later log rows have higher ones, so this one request
      // covers them.
      select->SetMacro("TableName",
                       logTable + " T2, " + table + " T1 WHERE " + table +
                           "_NBR = T2.RECORD_NBR AND " +
                           "T1.EFFECTIVE_DATE = T2.EFFECTIVE_DATE AND T1.CREATION_DATE = "
                           "T2.CREATION_DATE AND " +
                           "T2.TABLE_NAME = " + SqlString(table) + " AND " +
                           "CHANGE_LOG_NBR >= " + SqlInteger(logNumber));
      LoadNamedRequest(*versions, provider, client, select);
      if (!versions->Active()) continue;
      versions->SetIndexFieldNames("CHANGE_LOG_NBR");
      versions->First();
    }
    // A dataset that failed to open stays in the map, so the table's later log rows are skipped
    // without another request.
    if (!versions->Active()) continue;
    // With versions 10, 12 and 14 and log row 14, this steps over 10 and 12. If the number is not
    // found exactly, the log row has no matching version and is skipped.
    while (!versions->Eof() &&
           versions->FieldByName("CHANGE_LOG_NBR")->Value().AsInt64() < logNumber)
      versions->Next();
    if (versions->Eof() || versions->FieldByName("CHANGE_LOG_NBR")->Value().AsInt64() != logNumber)
      continue;
    Ref<TExecDSWrapper> last = TExecDSWrapper::Create("SelectLastChangeNBR");
    last->SetMacro("Columns", "*");
    last->SetMacro("TableName", table);
    last->SetDateParam("EffectiveDate", effective);
    last->SetIntegerParam("RecordNbr", recordNumber.AsInteger());
    LoadNamedRequest(*previous, provider, client, last);
    zb::TzbField* active = versions->FindField("ACTIVE_RECORD");
    const bool deleted = active && active->AsString() == "N";
    const bool hasPrevious = previous->Active() && previous->RecordCount() > 0;
    // The field list comes from the previous version's dataset even when it has no rows. For a new
    // row each old value is then Null, so its non-null fields are reported.
    for (size_t i = 0; previous->Active() && i < previous->FieldCount(); ++i) {
      zb::TzbField* field = previous->Field(i);
      const AnsiString& name = field->FieldName();
      // These fields describe the version rather than the row's data, so a difference in them is
      // not a change to export.
      if (zb::SameText(name, "EFFECTIVE_DATE") || zb::SameText(name, "CREATION_DATE") ||
          zb::SameText(name, "CHANGED_BY") || zb::SameText(name, "ACTIVE_RECORD"))
        continue;
      const zb::Variant old = hasPrevious ? field->Value() : zb::Variant::Null();
      zb::TzbField* now = versions->FindField(name);
      const zb::Variant current = now ? now->Value() : zb::Variant::Null();
      if (!deleted && !ChangedValue(current, old)) continue;
      TUpdateRecord update;
      // The row is addressed by its own number, so the record finds it without needing any parent
      // table.
      update.KeyTables = {table};
      update.KeyFields = {table + "_NBR"};
      update.KeyValues = {recordNumber};
      update.Table = table;
      update.Field = name;
      update.OldValue = old;
      update.NewValue = deleted ? zb::Variant::Null() : current;
      update.EffectiveDate = effective;
      updates.push_back(std::move(update));
    }
  }
}

}  // namespace qx
