#pragma once
// How the gross-to-net run takes deductions out of the net pay: one check line with its
// shortfall carry-over, child support by cases (negative priorities share the net in
// proportion), garnishments in the server's order, the passes over the run's sorted lines
// before and after the taxes and the reset of the deduction lines before each pass.
//
// The routines edit the run's PR_CHECK_LINES (limited to the check) and leave every line
// posted; while they change a line behind the lines' own shortfall logic the thread's
// shortfall-idle flag is cleared, and it is set again on every path.

#include <cstdint>
#include <vector>

#include "classlib/stream/variant.h"
#include "payroll/scheduled/scheduled_ed.h"

namespace qx {

class IqxPayrollCalculation;
class TGrossToNetRun;

// The sheltered deduction amounts the run has taken, one per check line.
class TSpecTaxedDeds {
 public:
  // Position of the line's record, or -1.
  int32_t IndexOfLine(int32_t lineNbr) const;
  // True when the line is new or its amount changed (the taxes must be taken again).
  bool UpdateAmount(int32_t lineNbr, double amount);
  size_t Count() const noexcept { return items_.size(); }

 private:
  struct Item {
    int32_t line;
    double amount;
  };
  std::vector<Item> items_;
};

// The scheduled E/D calculation's arguments for the run's current line and scheduled E/D.
TScheduledEDArgs GrossToNetScheduledArgs(IqxPayrollCalculation& module, TGrossToNetRun& run,
                                         const AnsiString& codeType);

// False for child support already taken in this pass and for garnishments that the
// employee's order takes apart from the other deductions.
bool TakenInPriorityPass(const TGrossToNetRun& run, const AnsiString& codeType);
// Takes the line (AMOUNT plus its carry-over) from the net, or records the shortfall.
void DeductLine(IqxPayrollCalculation& module, TGrossToNetRun& run, int32_t lineNbr);
// Child support of the employee's cases (only after the taxes, once a pass).
void DeductChildSupport(IqxPayrollCalculation& module, TGrossToNetRun& run, bool beforeTaxes);
// The check's garnishment lines in the order of "DeductGarnishment".
void DeductGarnishments(IqxPayrollCalculation& module, TGrossToNetRun& run);
// One pass over the sorted lines: the before-tax deductions (beforeTaxes) or the remaining
// deductions and the memo lines.
void DeductSortedLines(IqxPayrollCalculation& module, TGrossToNetRun& run, bool beforeTaxes);
// The scheduled deductions applied before (beforeTaxes) or after the taxes start again from
// 0; other lines' carry-overs are emptied.
void ResetDeductionLines(TGrossToNetRun& run, bool beforeTaxes);

}  // namespace qx
