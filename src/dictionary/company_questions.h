#pragma once
// Questions about the current client and company, answered from the client database's
// shared CL and CO tables as they stand (nothing is loaded here). Used on the thread of the
// calling context.

#include "classlib/base/ansi_text.h"

namespace qx {

// True when the client table is open and none of the six mail-box group columns of its
// current record is Null.
bool ClientHasAllMailBoxGroups();

// Whether the tax service code is full tax service ("Y"); an empty value reads TAX_SERVICE
// of the current company record.
bool TaxServiceCompany(const zb::AnsiString& value);

}  // namespace qx
