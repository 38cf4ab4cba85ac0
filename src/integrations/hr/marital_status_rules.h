#pragma once
// The state marital-status code of an employee's state withholding, worked out from what
// the HR product says about it: a fixed rule per state. A pure function; any thread.

#include <cstdint>

#include "classlib/base/ansi_text.h"

namespace qx {

using zb::AnsiString;

// state: the two-letter state code; status: the HR product's marital status ("S", "M",
// "H"); option: a further HR code ("*" + a code gives that code for any state); count: a
// number of allowances; county: a county name in capitals (Maryland only). code becomes
// the state's code, or stays empty when no rule applies.
void RapidMaritalStatusCode(const AnsiString& state, const AnsiString& status,
                            const AnsiString& option, AnsiString& code, int32_t count,
                            const AnsiString& county);

}  // namespace qx
