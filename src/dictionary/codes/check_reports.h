#pragma once
// The system reports that print checks, by check format: indexed by the character code of a
// check-format code (the codes of the bureau's DEFAULT_CHECK_FORMAT and MISC_CHECK_FORM and
// the company's CHECK_FORM and MISC_CHECK_FORM), the number of the report that prints
// payroll checks in that format and of the one that prints miscellaneous (agency and tax)
// checks. Formats without their own reports answer 220 and 221. Constant; any thread.

#include <array>
#include <cstdint>

namespace qx {

using TCheckReportTable = std::array<int32_t, 256>;

extern const TCheckReportTable PayrollCheckReports;
extern const TCheckReportTable MiscCheckReports;

}  // namespace qx
