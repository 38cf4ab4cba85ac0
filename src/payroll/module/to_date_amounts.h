#pragma once
// The arguments and results of the module's to-date amounts: what a person has earned and
// paid between two dates for one tax or one E/D. Named fields, so that a caller cannot swap
// the end and the begin date or the check and the payroll by position.

#include <cstdint>

#include "classlib/util/date_utils.h"

namespace qx {

class TqxClientDataSet;

// What is summed: a federal tax (wages and tax of PR_CHECK), an SDI of an employee state
// (PR_CHECK_STATES), the SUI of a company SUI (PR_CHECK_SUI) or an E/D (hours and amount of
// the check lines).
enum class TToDateKind : int32_t {
  EeOasdi = 0,
  ErOasdi = 1,
  EeMedicare = 2,
  ErMedicare = 3,
  Fui = 4,
  EeSdi = 5,
  ErSdi = 6,
  Sui = 7,
  ED = 8,
};

struct TToDateRequest {
  int32_t PayrollNbr = 0;  // 0: no unsaved checks are added
  int32_t CheckNbr = 0;    // the check being calculated; the walk over unsaved checks ends there
  // Only the employee record EENbr counts, not every record of its person.
  bool ThisEmployeeOnly = false;
  // The taxes come from stored checks only; for an E/D the given check is not counted.
  bool ExcludeCurrentCheck = false;
  zb::TDateTime EndDate = 0;
  zb::TDateTime BeginDate = 0;
  TToDateKind Kind = TToDateKind::ED;
  // The employee state (SDI), company SUI (SUI) or E/D (CL_E_DS_NBR) summed; unused for
  // the federal kinds.
  int32_t RecordNbr = 0;
  int32_t EENbr = 0;
};

// The to-date amounts of an E/D for the current PR_CHECK record (its PR_NBR and EE_NBR).
struct TEDToDateRequest {
  int32_t CheckNbr = 0;
  int32_t RecordNbr = 0;  // CL_E_DS_NBR for an E/D
  bool ExcludeCurrentCheck = false;
  zb::TDateTime EndDate = 0;    // 0: the payroll's CHECK_DATE
  zb::TDateTime BeginDate = 0;  // 0: 1 January of the end date's year
  TToDateKind Kind = TToDateKind::ED;
};

// The client datasets the unsaved checks are read from; their positions, ranges and
// PR_CHECK's edit state are the same afterwards.
struct TToDateDataSets {
  TqxClientDataSet& CheckLines;   // PR_CHECK_LINES: its current line is never counted
  TqxClientDataSet& CheckSUI;     // PR_CHECK_SUI
  TqxClientDataSet& CheckStates;  // PR_CHECK_STATES
  TqxClientDataSet& Check;        // PR_CHECK
  TqxClientDataSet& Payroll;      // PR
};

struct TToDateAmounts {
  double Wages = 0;  // taxable wages; hours or pieces for an E/D
  double Tax = 0;    // tax; the amount for an E/D
};

}  // namespace qx
