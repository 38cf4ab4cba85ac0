#pragma once
// The update side of the field-map engine: applying mapped values to the client database
// as row versions (ImportMappedRecord), and reading the changes of a database since a
// moment for export (GetChangesSince, CollectKeyValues). Runs on the calling thread with
// that thread's engine state (MapInit); the caller keeps a transaction around a whole
// ImportMappedRecord call.

#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "integrations/hr/field_map.h"

namespace qx {

// A key list that does not single out one row: "Cannot uniquely identify record in
// <dataset> using condition <condition>".
ZB_EXCEPTION(ENotEnoughKeys, zb::Exception);

// One target field value with its record's keys. NewValue Empty: the row is found or
// inserted but no field written. NewValue an array (lookup table, key fields, key values,
// result field): the value is looked up first.
struct TUpdateRecord {
  TMapNames KeyTables;
  TMapNames KeyFields;
  TMapValues KeyValues;
  AnsiString Table;
  AnsiString Field;
  zb::Variant OldValue;
  zb::Variant NewValue;
  zb::TDateTime EffectiveDate = 0;
};
using TUpdateRecordArray = std::vector<TUpdateRecord>;

// Applies the updates in order: finds each target row through its keys (inserting parent
// and target rows that do not exist), keeps every touched row as one queued row version
// effective at the update's date, and writes the queued versions at the end, in order,
// each in its own client-database transaction. Raises on failure (the versions queued
// after a failing one are not written).
void ImportMappedRecord(const TUpdateRecordArray& updates);

// The field changes of a database ('C' client, 'B' bureau, 'S' system) whose change-log
// rows are effective after `since`, of the tables the map names, in log order: one update
// record per changed field (every field, new value Null, for a deleted row).
void GetChangesSince(char database, TUpdateRecordArray& updates, zb::TDateTime since);

// Appends every value of valueField that the row of table found by keyField = keyValue
// reaches: its own field, else through stopTable's number field, else the stopTable rows
// whose keyField is keyValue.
void CollectKeyValues(const AnsiString& table, const AnsiString& keyField,
                      const zb::Variant& keyValue, TMapValues& values, const AnsiString& valueField,
                      const AnsiString& stopTable);

// The next value of the table's generator (table + "_GEN") in the database that holds it.
int32_t NextTableKey(const AnsiString& table);

}  // namespace qx
