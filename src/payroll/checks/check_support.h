#pragma once
// Rules of the check support operations that need no data: the printing order of checks
// and the exclusion of a scheduled line from a check.

#include "classlib/stream/variant.h"

namespace qx {

using zb::AnsiString;

// The index field list for printing checks by CO_CHECK_SECONDARY_SORT ('0' none, '1'..'4'
// division down to team) and CO_CHECK_PRIMARY_SORT ('A' name, 'E' employee number, 'S'
// social security number), ending with "CHECK_TYPE;PAYMENT_SERIAL_NUMBER". A secondary
// code outside '0'..'4' gives no secondary fields but keeps the ";" before the primary one.
AnsiString CheckSortOrderText(const zb::Variant& secondarySort, const zb::Variant& primarySort);

// The facts the exclusion rules look at.
struct TScheduledLineFacts {
  bool excludeDD = false;             // PR_CHECK.EXCLUDE_DD "Y"
  bool excludeDDExceptNet = false;    // EXCLUDE_DD_EXCEPT_NET "Y"
  bool excludeAllScheduled = false;   // EXCLUDE_ALL_SCHED_E_D_CODES "Y"
  bool excludeExceptPension = false;  // EXCLUDE_SCH_E_D_EXCEPT_PENSION "Y"
  bool hasScheduledED = false;        // the line has an EE_SCHEDULED_E_DS_NBR
  bool hasDirectDeposit = false;      // the scheduled E/D has an EE_DIRECT_DEPOSIT_NBR
  bool deductWholeCheckNo = false;    // its DEDUCT_WHOLE_CHECK is "N"
  bool hasClED = false;               // it has a CL_E_DS_NBR
  AnsiString edCodeType;              // E_D_CODE_TYPE of that E/D
};
// True when one of the four exclusion rules drops the line.
bool ScheduledLineExcluded(const TScheduledLineFacts& facts);

// " " + number + " " occurs in " " + numbers + " ".
bool NumberInBlankSeparatedText(const zb::Variant& number, const AnsiString& numbers);

}  // namespace qx
