#pragma once
// Field shortcuts of the gross-to-net steps, and a dataset positioned by its key only when it
// does not stand on it already.

#include <cstdint>

#include "classlib/stream/variant.h"
#include "data/access/thread_state.h"
#include "data/datasets/client_dataset.h"

namespace qx::g2n {

inline zb::Variant Value(TqxClientDataSet& d, const char* field) {
  return d.FieldByName(field)->Value();
}
inline void Set(TqxClientDataSet& d, const char* field, const zb::Variant& value) {
  d.FieldByName(field)->SetValue(value);
}
inline bool Begins(const AnsiString& text, char letter) {
  return !text.empty() && text[0] == letter;
}
// The employee's CUSTOM_EMPLOYEE_NUMBER as messages name it (trimmed).
AnsiString EmployeeNumber(int32_t eeNbr);

// The line's most specific organisation level that is set (team, else department, else
// branch, else division): its key field and its table, loaded with "ALL". False when the
// line has none.
bool MostSpecificLevel(TqxClientDataSet& line, const char*& keyField, TqxClientDataSet*& table);

// Positions d on the row whose field holds value; false when there is none.
inline bool Position(TqxClientDataSet& d, const char* field, int32_t value) {
  if (!d.Active()) return false;
  if (!d.IsEmpty()) {
    const zb::TzbField& current = *d.FieldByName(field);
    if (!current.IsNull() && current.AsInteger() == value) return true;
  }
  return d.Locate(field, zb::Variant(value), 0);
}
// Puts d into edit mode unless it is being edited or inserted.
inline void EnsureEditing(TqxClientDataSet& d) {
  if (d.State() == zb::TDataSetState::dsBrowse) d.Edit();
}
inline void PostIfEditing(TqxClientDataSet& d) {
  if (d.State() != zb::TDataSetState::dsBrowse) d.Post();
}

// Clears the thread's shortfall-idle flag while the steps change check lines behind the
// lines' own shortfall logic, and sets it again when the outermost scope ends, however it
// ends.
class TShortfallIdleCleared {
 public:
  TShortfallIdleCleared() noexcept {
    ++depth_;
    SetShortfallIdleFlag(false);
  }
  ~TShortfallIdleCleared() {
    if (--depth_ == 0) SetShortfallIdleFlag(true);
  }
  TShortfallIdleCleared(const TShortfallIdleCleared&) = delete;
  TShortfallIdleCleared& operator=(const TShortfallIdleCleared&) = delete;

 private:
  static inline thread_local int depth_ = 0;
};

}  // namespace qx::g2n
