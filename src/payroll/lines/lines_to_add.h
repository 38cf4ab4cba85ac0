#pragma once
// The queue of check lines that the shift and minimum-wage step of the check-line
// calculation decides to add while it walks a check, applied to the check later, first in
// first out; and the calling thread's payroll filter text.

#include <array>
#include <cstdint>
#include <deque>

#include "classlib/dataset/kbm_mem_dataset.h"
#include "classlib/stream/variant.h"

namespace qx {

using zb::AnsiString;

class TLinesToAdd {
 public:
  // The line fields copied from the source line, in this order.
  static constexpr std::array<const char*, 11> kCopiedFields = {
      "CO_DIVISION_NBR", "CO_BRANCH_NBR", "CO_DEPARTMENT_NBR", "CO_TEAM_NBR",
      "CO_JOBS_NBR",     "EE_STATES_NBR", "EE_SUI_STATES_NBR", "CO_WORKERS_COMP_NBR",
      "CO_SHIFTS_NBR",   "CL_PIECES_NBR", "LINE_ITEM_DATE"};

  int32_t Count() const noexcept { return int32_t(lines_.size()); }
  // Appends a record with the eleven fields of sourceLine's current record (Null stays
  // Null).
  void Add(int32_t edNbr, zb::TZBKbmMemDataSet& sourceLine, double amount);
  // The first record's E/D number and amount; EListError "List index out of bounds (0)"
  // on an empty queue.
  int32_t FirstEDNbr() const;
  double FirstAmount() const;
  // Writes the first record's eleven fields into target's current record (the caller has
  // it in edit or insert state).
  void ApplyFirst(zb::TZBKbmMemDataSet& target) const;
  void RemoveFirst();

 private:
  struct LineToAdd {
    int32_t edNbr = 0;
    double amount = 0;
    std::array<zb::Variant, kCopiedFields.size()> fields;
  };
  const LineToAdd& First() const;

  std::deque<LineToAdd> lines_;
};

// The calling thread's payroll filter text (the employee filter applied when a payroll's
// checks are opened). Nothing in the program assigns it, so it reads empty and lets every
// employee through.
const AnsiString& PayrollFilterText() noexcept;

}  // namespace qx
