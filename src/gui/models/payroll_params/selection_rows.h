#pragma once
// Marking and collecting selected rows of the temporary payroll (TMP_PR) and company
// (TMP_CO) tables by their SELECTED column ("Y" selected, "N" not).
//
// Both walks run with the dataset's controls disabled and its lookups switched off, and
// put both back as they were on every path (also when a row fails to post).

#include <functional>

#include "data/datasets/client_dataset.h"
#include "gui/models/payroll_params/payroll_selection.h"

namespace qx {

inline constexpr char kSelectedField[] = "SELECTED";

// Walks the rows from the last to the first: a row listed in `list` (by CL_NBR and the
// number column `nbrField`) is edited and posted with SELECTED "Y"; an unlisted row whose
// SELECTED is "Y" is edited and posted with "N".
void MarkRowsFromList(TqxClientDataSet& dataSet, const char* nbrField, const AnsiString& list);

// What a walk over the selected rows gathered.
struct TCollectedSelection {
  AnsiString list;          // the selection string, rows in table order
  AnsiString descriptions;  // the rows' descriptions, concatenated
  bool Empty() const noexcept { return list.empty(); }
};

// Walks the rows from the first; each row with SELECTED "Y" adds its entry (CL_NBR and
// `nbrField`) and, when `describe` is given, its description. The current record is kept.
using TSelectionDescriber = std::function<AnsiString(TqxClientDataSet& dataSet)>;
TCollectedSelection CollectSelection(TqxClientDataSet& dataSet, const char* nbrField,
                                     const TSelectionDescriber& describe = {});

// The payroll description of the current TMP_PR row (COMPANY_NUMBER_Lookup, CHECK_DATE,
// RUN_NUMBER).
AnsiString DescribePayrollRow(TqxClientDataSet& payrolls);

}  // namespace qx
