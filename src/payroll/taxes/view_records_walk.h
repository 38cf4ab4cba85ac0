#pragma once
// A walk over the records of a dataset's view without scrolling its cursor, for the tax
// routines that read every check (or every check row) of the payroll for each check.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "classlib/base/defer.h"
#include "data/datasets/client_dataset.h"

namespace qx {

// Calls visit() for each record of the view, in the view's order (as First and Next would
// reach them), each made in turn the record that the fields read: stored fields only, no
// calculated field is computed. visit() returns false to stop. The former direct record
// and state are put back however the walk ends. The cursor itself does not move.
template <class Visit>
void ForEachViewRecord(TqxClientDataSet& dataSet, Visit&& visit) {
  // A copy: the view may be rebuilt while the walk runs; the records stay.
  const std::vector<zb::TRecord*> records = dataSet.ViewRecords();
  zb::TRecord* const formerDirect = dataSet.DirectRecord();
  const zb::TDataSetState formerState = dataSet.State();
  zb::Defer backOnCursor([&]() noexcept { dataSet.SetDirectRecord(formerDirect, formerState); });
  for (zb::TRecord* record : records) {
    dataSet.SetDirectRecord(record, zb::TDataSetState::dsBrowse);
    if (!visit()) break;
  }
}

// Calls counted(number) for each check of the view before the check checkNbr (in the view's
// order) that belongs to the payroll prNbr and to one of the employees (sorted), with that
// check as the record the fields read.
template <class Counted>
void ForEachEarlierCheckOfPerson(TqxClientDataSet& checks, int32_t checkNbr, int32_t prNbr,
                                 const std::vector<int32_t>& employees, Counted&& counted) {
  const zb::TzbField* checkField = checks.FieldByName("PR_CHECK_NBR");
  const zb::TzbField* payrollField = checks.FieldByName("PR_NBR");
  const zb::TzbField* employeeField = checks.FieldByName("EE_NBR");
  ForEachViewRecord(checks, [&] {
    const int32_t number = checkField->AsInteger();
    if (number == checkNbr) return false;
    if (payrollField->AsInteger() == prNbr &&
        std::binary_search(employees.begin(), employees.end(), employeeField->AsInteger()))
      counted(number);
    return true;
  });
}

}  // namespace qx
