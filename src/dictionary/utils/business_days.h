#pragma once
// Business days of a tax agency, on the system tables SY_GL_AGENCY_HOLIDAYS (the agency's
// own closing days) and SY_GL_AGENCY_HOLIDAY_EXPS (the federal holidays it pays on).
//
// A day is a business day when it is no Saturday or Sunday; when it is a federal holiday,
// the agency has an exception for the holiday's code whose HOLIDAY_RULE begins with "3"
// ("Pay taxes on the date"); and when the agency lists the day among its holidays, that
// record's rule begins with "3" too (an empty or Null rule is not "3").
// AddBusinessDays (Agency, Count, Date): Count <= 0 gives the first business day on or
// after the day of Date, Count n the n-th after it; SubtractBusinessDays walks backwards.
// The day of Date is its day part: a time of day is dropped. The two shared tables of the
// calling context's system database are opened in full when closed; the searches look
// records up without moving their current records.

#include <cstdint>

#include "classlib/util/date_utils.h"

namespace qx {

zb::TDateTime AddBusinessDays(int32_t agency, int32_t count, zb::TDateTime date);
zb::TDateTime SubtractBusinessDays(int32_t agency, int32_t count, zb::TDateTime date);

}  // namespace qx
