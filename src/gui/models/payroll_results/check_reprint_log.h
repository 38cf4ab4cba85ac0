#pragma once
// The record of every reprint of payroll checks: one PR_REPRINT_HISTORY row per reprint with
// its date and reason, and one PR_REPRINT_HISTORY_DETAIL row per range of consecutive check
// numbers, saved together in one transaction. Main thread (it may ask the user).

#include <cstdint>
#include <vector>

#include "classlib/base/ansi_text.h"

namespace qx {

using zb::AnsiString;

struct TCheckReprintRange {
  int32_t Begin = 0, End = 0;
  bool operator==(const TCheckReprintRange&) const = default;
};

// The check numbers in the order of their nine-digit texts filled with leading zeros, cut
// into ranges wherever a number is not the previous one plus 1. A text that is not a number
// raises EConvertError before anything is recorded.
std::vector<TCheckReprintRange> CheckReprintRanges(const std::vector<AnsiString>& checkNumbers);

// Records one reprint of the payroll's checks. checkNumbers nullptr: nothing happens and
// reason is empty. The reason is givenReason when that is not empty; otherwise the user is
// asked through the Payroll Expert dialog until one is entered (closing the dialog without
// OK raises the silent EAbort, and nothing of this call is saved). reason receives the
// reason recorded.
void LogCheckReprint(const std::vector<AnsiString>* checkNumbers, bool miscellaneous, int32_t prNbr,
                     AnsiString& reason, const AnsiString& givenReason);

// The entries of a comma-separated list of check numbers, trimmed, without empty entries.
std::vector<AnsiString> SplitCheckNumberList(const AnsiString& commaText);

}  // namespace qx
