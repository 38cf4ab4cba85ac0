/*
 * Turns one audit row into update records: the label decides the form of the new value, key
 * columns are gathered to locate the target row, and MapField names the target tables and fields.
 * ImportHRField adds the results to one list shared by the whole process, so several rows can be
 * collected before anything is applied. ApplyHRUpdates hands that list to ImportMappedRecord,
 * while DiscardHRUpdates drops it. Nothing here locks the list, so these calls belong on one
 * thread.
 */
#include "integrations/hr/hr_field_import.h"

#include <fstream>

#include "classlib/base/exception.h"
#include "classlib/util/text_utils.h"
#include "data/datasets/client_dataset.h"
#include "data/tables/sql_literals.h"

namespace qx {

namespace {

// Built on first use and returned by reference, so callers change the one list itself.
TUpdateRecordArray& HRUpdateQueue() {
  static TUpdateRecordArray queue;
  return queue;
}

bool IsHRLabel(const AnsiString& label, std::initializer_list<const char*> labels) {
  for (const char* l : labels)
    if (zb::SameText(label, l)) return true;
  return false;
}

// The number field of the first row the dataset shows; Null when it shows none.
zb::Variant HRFirstRowValue(const Ref<TqxClientDataSet>& dataSet, const char* field) {
  return dataSet->RecordCount() > 0 ? dataSet->FieldByName(field)->Value() : zb::Variant::Null();
}

Ref<TqxClientDataSet> OpenHRTable(const char* table, const AnsiString& condition) {
  Ref<TqxClientDataSet> dataSet = MapDataSet(table);
  OpenMapDataSet(*dataSet, condition);
  return dataSet;
}

AnsiString HREmployeeCondition(const AnsiString& employeeNumber) {
  return "CUSTOM_EMPLOYEE_NUMBER = " + SqlString(employeeNumber);
}

// A shift change: keys the employee's work-shift row of the old shift, or (when the
// employee has none) the row of the new shift.
void AddHRShiftKey(const AnsiString& companyNumber, const AnsiString& employeeNumber,
                   const AnsiString& oldValue, const AnsiString& newValue, TMapValues& keyValues,
                   TMapNames& keyFields, TMapNames& keyTables) {
  const zb::Variant coNbr = HRFirstRowValue(
      OpenHRTable("CO", "CUSTOM_COMPANY_NUMBER = " + SqlString(companyNumber)), "CO_NBR");
  // Without a company number no shift can be looked up; the caller goes on with the keys it
  // already has.
  if (coNbr.IsNull()) return;
  const AnsiString coCondition = "CO_NBR = " + SqlInteger(coNbr.AsInteger()) + " and NAME = ";
  Ref<TqxClientDataSet> shifts =
      OpenHRTable("CO_SHIFTS", coCondition + SqlString(zb::Trim(oldValue)));
  const zb::Variant oldShift = HRFirstRowValue(shifts, "CO_SHIFTS_NBR");
  const zb::Variant eeNbr =
      HRFirstRowValue(OpenHRTable("EE", HREmployeeCondition(employeeNumber)), "EE_NBR");
  bool hasOldShift = false;
  if (!oldShift.IsNull() && !eeNbr.IsNull()) {
    Ref<TqxClientDataSet> workShifts = OpenHRTable(
        "EE_WORK_SHIFTS", "EE_NBR = " + SqlInteger(eeNbr.AsInteger()) +
                              " and CO_SHIFTS_NBR = " + SqlInteger(oldShift.AsInteger()));
    hasOldShift = workShifts->RecordCount() > 0;
  }
  // For a change from "DAY" to "NIGHT", an employee with a work-shift row for DAY is keyed by
  // DAY's CO_SHIFTS_NBR, which finds that row. Otherwise `shifts` is replaced and NIGHT's number
  // is the key. If that last lookup shows no row, no key is added.
  if (!hasOldShift) shifts = OpenHRTable("CO_SHIFTS", coCondition + SqlString(zb::Trim(newValue)));
  if (shifts->RecordCount() > 0) {
    keyTables.push_back("EE_WORK_SHIFTS");
    keyFields.push_back("CO_SHIFTS_NBR");
    keyValues.push_back(shifts->FieldByName("CO_SHIFTS_NBR")->Value());
  }
}

}  // namespace

AnsiString HRDisplayCase(std::string_view text) {
  AnsiString out = zb::AnsiLowerCase(text);
  // Blanks are tested before underscores are replaced, so an underscore starts no capital:
  // "PART_TIME JOB" becomes "Part time Job".
  for (size_t i = 0; i < out.size(); ++i)
    if (i == 0 || out[i - 1] == ' ')
      out[i] = static_cast<char>(zb::AnsiUpperChar(static_cast<unsigned char>(out[i])));
  for (char& c : out)
    if (c == '_') c = ' ';
  return out;
}

bool ImportHRField(const AnsiString& companyNumber, const AnsiString& employeeNumber,
                   const AnsiString& extTable, const AnsiString& label, const AnsiString& code,
                   const AnsiString& oldValue, const AnsiString& newValue,
                   zb::TDateTime effectiveDate) {
  zb::Variant value;
  if (newValue.empty()) {
    value = zb::Variant::Null();
  } else if (IsHRLabel(label, {"DIVISION", "BRANCH", "DEPT."})) {
    // Padded on the left to 20 characters and not trimmed: "12" gets 18 blanks in front, while 20
    // characters or more pass unchanged.
    value = zb::Variant(newValue.size() < 20 ? AnsiString(20 - newValue.size(), ' ') + newValue
                                             : newValue);
  } else if (IsHRLabel(label, {"STATE", "STATE MARITAL", "STATE RMS", "PAY STATUS", "TAX FORM",
                               "SHIFT DIFF", "ED ACTIVE WEEK"})) {
    // These values keep their letter case; display case would turn "NY" into "Ny".
    value = zb::Variant(AnsiString(zb::Trim(newValue)));
  } else {
    value = zb::Variant(HRDisplayCase(zb::Trim(newValue)));
  }
  if (oldValue.empty() && newValue.empty()) return false;

  // The three lists run in parallel: entry i of each describes one key, so a push to one needs a
  // push to the other two.
  TMapNames keyTables{"CO", "EE"};
  TMapNames keyFields{"CUSTOM_COMPANY_NUMBER", "CUSTOM_EMPLOYEE_NUMBER"};
  TMapValues keyValues{zb::Variant(companyNumber), zb::Variant(employeeNumber)};
  if (!zb::SameText(label, "DIVISION") && !code.empty()) {
    if (zb::SameText(std::string_view(extTable).substr(0, 6), "CL_HR_")) {
      keyTables.push_back("CL_PERSON");
      keyFields.push_back("CL_PERSON_NBR");
      keyValues.push_back(
          HRFirstRowValue(OpenHRTable("EE", HREmployeeCondition(employeeNumber)), "CL_PERSON_NBR"));
    }
    keyTables.push_back("");
    keyFields.push_back("");
    keyValues.push_back(zb::Variant(code));
  }
  if (zb::SameText(label, "SHIFT DIFF"))
    AddHRShiftKey(companyNumber, employeeNumber, oldValue, newValue, keyValues, keyFields,
                  keyTables);

  TMapValues outValues;
  TMapNames outFields, outTables;
  if (!MapField(true, extTable, label, outValues, outFields, outTables, keyValues, keyFields,
                keyTables, value))
    return false;
  TUpdateRecordArray& queue = HRUpdateQueue();
  // One audit row can map to several targets; each record gets its own copy of the full key lists.
  for (size_t i = 0; i < outValues.size(); ++i) {
    TUpdateRecord u;
    u.KeyTables = keyTables;
    u.KeyFields = keyFields;
    u.KeyValues = keyValues;
    u.Table = outTables[i];
    u.Field = outFields[i];
    u.NewValue = outValues[i];
    u.EffectiveDate = effectiveDate;
    queue.push_back(std::move(u));
  }
  return true;
}

void ApplyHRUpdates() {
  // Swapped out before the import, so the shared list is already empty if ImportMappedRecord
  // raises and the next call does not meet these records again.
  TUpdateRecordArray updates;
  updates.swap(HRUpdateQueue());
  ImportMappedRecord(updates);
}

void DiscardHRUpdates() { HRUpdateQueue().clear(); }

const TUpdateRecordArray& HRUpdateRecords() { return HRUpdateQueue(); }

void LogImportError(const AnsiString& fileName, const AnsiString& text) {
  std::ofstream out(fileName, std::ios::binary | std::ios::app);
  out << "***************************** " << zb::DateTimeToStr(zb::Now())
      << " ******************************\r\n"
      << text << "\r\n";
  // A failed open is caught here too, because the stream stays in its failed state through the
  // writes.
  if (!out.flush()) throw zb::Exception("Cannot write " + fileName);
}

}  // namespace qx
