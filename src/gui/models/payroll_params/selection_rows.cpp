/*
 * Carries selections between list strings and the SELECTED column by walking a dataset's rows.
 * MarkRowsFromList writes the marks and CollectSelection reads them back into a list with optional
 * descriptions. Both walks hold a TSelectionWalkScope, which must be restored explicitly at the
 * end so that a failure to restore reaches the caller; its destructor is there for walks that end
 * in an exception.
 */
#include "gui/models/payroll_params/selection_rows.h"

#include "classlib/base/defer.h"

namespace qx {

namespace {

// Disables the controls and switches the lookups off; Restore puts both back (and may
// raise); the destructor restores quietly when an exception left the walk early.
class TSelectionWalkScope {
 public:
  explicit TSelectionWalkScope(TqxClientDataSet& dataSet)
      : dataSet_(dataSet), lookups_(dataSet.LookupsEnabled()) {
    dataSet_.DisableControls();
    try {
      dataSet_.SetLookupsEnabled(false);
    } catch (...) {
      // The destructor does not run when the constructor throws, so the controls are enabled again
      // here.
      dataSet_.EnableControls();
      throw;
    }
  }
  TSelectionWalkScope(const TSelectionWalkScope&) = delete;
  TSelectionWalkScope& operator=(const TSelectionWalkScope&) = delete;
  ~TSelectionWalkScope() {
    if (done_) return;
    try {
      Restore();
    } catch (...) {  // the walk's own failure is the one reported
    }
  }

  void Restore() {
    // Set before the work, so that a Restore that throws is not repeated by the destructor, which
    // would enable the controls a second time.
    done_ = true;
    try {
      dataSet_.SetLookupsEnabled(lookups_);
    } catch (...) {
      // The controls come back even if the lookups cannot be switched.
      dataSet_.EnableControls();
      throw;
    }
    dataSet_.EnableControls();
  }

 private:
  TqxClientDataSet& dataSet_;
  bool lookups_;
  bool done_ = false;
};

void PostSelectedValue(TqxClientDataSet& dataSet, const char* value) {
  dataSet.Edit();
  try {
    dataSet.FieldByName(kSelectedField)->SetAsString(value);
    dataSet.Post();
  } catch (...) {
    // Takes the row out of edit mode before the error goes on, dropping the unposted value.
    dataSet.Cancel();
    throw;
  }
}

}  // namespace

void MarkRowsFromList(TqxClientDataSet& dataSet, const char* nbrField, const AnsiString& list) {
  const TSelectionSet listed(list);
  TSelectionWalkScope scope(dataSet);
  // The field objects are fetched once and read the current record as the walk moves.
  zb::TzbField* clNbr = dataSet.FieldByName("CL_NBR");
  zb::TzbField* nbr = dataSet.FieldByName(nbrField);
  zb::TzbField* selected = dataSet.FieldByName(kSelectedField);
  for (dataSet.Last(); !dataSet.Bof(); dataSet.Prior()) {
    // A listed row is posted even if it already holds "Y"; an unlisted row is posted only to clear
    // a "Y", so other values stay untouched.
    if (listed.Listed(clNbr->AsInteger(), nbr->AsInteger()))
      PostSelectedValue(dataSet, "Y");
    else if (selected->AsString() == "Y")
      PostSelectedValue(dataSet, "N");
  }
  scope.Restore();
}

TCollectedSelection CollectSelection(TqxClientDataSet& dataSet, const char* nbrField,
                                     const TSelectionDescriber& describe) {
  TCollectedSelection result;
  // Taken before the walk moves the current record.
  const int64_t bookmark = dataSet.GetBookmark();
  TSelectionWalkScope scope(dataSet);
  {
    // Runs at the end of the inner block, also on an exception, and so before the scope is
    // restored: the jump back happens while the controls are still disabled.
    zb::Defer back([&] {
      try {
        if (bookmark >= 0 && dataSet.BookmarkValid(bookmark)) dataSet.GotoBookmark(bookmark);
      } catch (...) {  // the position is a courtesy; the walk's own failure wins
      }
    });
    zb::TzbField* clNbr = dataSet.FieldByName("CL_NBR");
    zb::TzbField* nbr = dataSet.FieldByName(nbrField);
    zb::TzbField* selected = dataSet.FieldByName(kSelectedField);
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
      if (selected->AsString() != "Y") continue;
      result.list += SelectionEntry(clNbr->AsInteger(), nbr->AsInteger());
      // The describer reads the current row, so it must leave the dataset's position alone.
      if (describe) result.descriptions += describe(dataSet);
    }
  }
  scope.Restore();
  return result;
}

AnsiString DescribePayrollRow(TqxClientDataSet& payrolls) {
  return PayrollDescription(payrolls.FieldByName("COMPANY_NUMBER_Lookup")->AsString(),
                            payrolls.FieldByName("CHECK_DATE")->AsDateTime(),
                            payrolls.FieldByName("RUN_NUMBER")->AsInteger());
}

}  // namespace qx
