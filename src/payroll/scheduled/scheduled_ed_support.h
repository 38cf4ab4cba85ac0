#pragma once
// Small field readers shared by the scheduled E/D routines.

#include "data/datasets/client_dataset.h"

namespace qx {

// A field's value as a double, Null (or Unassigned) as 0.
inline double SchedNumber(const zb::Variant& value) {
  return value.IsNull() || value.IsEmpty() ? 0.0 : value.AsDouble();
}
inline double SchedNumber(TqxClientDataSet& dataSet, const char* field) {
  return SchedNumber(dataSet.FieldByName(field)->Value());
}
// A field's text, Null as empty.
inline AnsiString SchedText(const zb::Variant& value) {
  return value.IsNull() || value.IsEmpty() ? AnsiString() : value.AsString();
}
inline AnsiString SchedText(TqxClientDataSet& dataSet, const char* field) {
  return SchedText(dataSet.FieldByName(field)->Value());
}
inline bool SchedIsNull(const zb::Variant& value) { return value.IsNull() || value.IsEmpty(); }
inline int32_t SchedInteger(TqxClientDataSet& dataSet, const char* field) {
  const zb::Variant value = dataSet.FieldByName(field)->Value();
  return SchedIsNull(value) ? 0 : value.AsInteger();
}
inline void SchedSet(TqxClientDataSet& dataSet, const char* field, const zb::Variant& value) {
  dataSet.FieldByName(field)->SetValue(value);
}

}  // namespace qx
