/*
 * Holds check lines in a queue: Add snapshots the copied fields of the source record, and a
 * consumer reads the head through FirstEDNbr, FirstAmount and ApplyFirst before RemoveFirst drops
 * it, so RemoveFirst must come last for each record.
 */
#include "payroll/lines/lines_to_add.h"

#include "classlib/object/list.h"

namespace qx {

void TLinesToAdd::Add(int32_t edNbr, zb::TZBKbmMemDataSet& sourceLine, double amount) {
  LineToAdd line;
  line.edNbr = edNbr;
  line.amount = amount;
  for (size_t i = 0; i < kCopiedFields.size(); ++i)
    line.fields[i] = sourceLine.FieldByName(kCopiedFields[i])->Value();
  lines_.push_back(std::move(line));
}

const TLinesToAdd::LineToAdd& TLinesToAdd::First() const {
  // front() on an empty deque is undefined behaviour, so the list index error is raised first for
  // all three readers.
  if (lines_.empty()) zb::RaiseListIndexError(0);
  return lines_.front();
}

int32_t TLinesToAdd::FirstEDNbr() const { return First().edNbr; }

double TLinesToAdd::FirstAmount() const { return First().amount; }

void TLinesToAdd::ApplyFirst(zb::TZBKbmMemDataSet& target) const {
  const LineToAdd& line = First();
  for (size_t i = 0; i < kCopiedFields.size(); ++i)
    target.FieldByName(kCopiedFields[i])->SetValue(line.fields[i]);
}

void TLinesToAdd::RemoveFirst() {
  if (lines_.empty()) zb::RaiseListIndexError(0);
  lines_.pop_front();
}

const AnsiString& PayrollFilterText() noexcept {
  static thread_local const AnsiString kThreadPayrollFilter;
  return kThreadPayrollFilter;
}

}  // namespace qx
