#pragma once
// The "in" condition over a column of record numbers that the tax-payment rollback sends
// to the server: the numbers in lists of at most 1491 entries (the first) or 1490 (the
// others), each list starting with -1 so that an empty one still selects nothing, joined
// by " or " inside parentheses when there is more than one list. Built in one pass into
// one reserved string (no repeated concatenation of the growing text).

#include <cstdint>
#include <string_view>
#include <vector>

#include "classlib/base/ansi_text.h"

namespace zb {
class TZBKbmMemDataSet;
}

namespace qx {

// "F in (-1,n1,...)" or "(F in (-1,...) or F in (-1,...) or F in (-1,...))".
zb::AnsiString TaxInListCondition(const std::vector<int32_t>& numbers, std::string_view fieldName);
// The same over the field's values of every row of the dataset, first to last (a Null
// value is left out: it matches no record); the dataset's current row is kept.
zb::AnsiString TaxInListCondition(zb::TZBKbmMemDataSet& dataSet, std::string_view fieldName);

}  // namespace qx
