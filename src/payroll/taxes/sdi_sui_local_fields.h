#pragma once
// Field reading shared by the SDI, SUI and local tax routines: Null (or unassigned) read as
// 0, as an empty text or as key 0.

#include <string_view>
#include <vector>

#include "data/datasets/client_dataset.h"
#include "data/utils/payroll_codes.h"
// TaxPeriodsOrRaise: the pay periods of a tax frequency, refused when there are none.
#include "payroll/taxes/employee_tax_math.h"

namespace qx {

inline double TaxNumber(const zb::Variant& v) { return zb::VarIsClear(v) ? 0.0 : v.AsDouble(); }
inline AnsiString TaxText(const zb::Variant& v) {
  return zb::VarIsClear(v) ? AnsiString() : v.AsString();
}
inline int32_t TaxKey(const zb::Variant& v) { return zb::VarIsClear(v) ? 0 : v.AsInteger(); }

// The same of a field of the dataset's current record.
template <class DataSet>
double TaxNumber(DataSet& ds, std::string_view field) {
  return TaxNumber(ds.FieldByName(field)->Value());
}
template <class DataSet>
AnsiString TaxText(DataSet& ds, std::string_view field) {
  return TaxText(ds.FieldByName(field)->Value());
}
template <class DataSet>
int32_t TaxKey(DataSet& ds, std::string_view field) {
  return TaxKey(ds.FieldByName(field)->Value());
}

// The employee records (EE_NBR, ascending) of the employee's person, from the client EE's
// shadow (index "CL_PERSON_NBR;EE_NBR" ranged to the person, put back to "EE_NBR" on every
// path); the employee alone when it has no person.
std::vector<int32_t> TaxSamePersonList(int32_t eeNbr);

// The trimmed CUSTOM_EMPLOYEE_NUMBER of the employee in that table (empty when not found).
AnsiString TaxEmployeeNumber(TqxClientDataSet& ee, int32_t eeNbr);

}  // namespace qx
