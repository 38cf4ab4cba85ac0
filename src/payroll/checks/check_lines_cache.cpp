// The module's check-lines cache: the lines of one check reached by a range on
// "PR_CHECK_NBR;LINE_TYPE".
#include "classlib/base/exception.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

constexpr const char kCheckLinesCacheIndex[] = "PR_CHECK_NBR;LINE_TYPE";

}  // namespace

// Lifts the range before copying, so no bounds from an earlier check apply to the new rows, then
// sets the index PositionCheckLinesCache insists on.
void TqxPayrollCalculation::SetCheckLinesCache(zb::TZBKbmMemDataSet& lines) {
  checkLinesCache_->CancelRange();
  checkLinesCache_->CopyDataFrom(&lines);
  checkLinesCache_->SetIndexFieldNames(kCheckLinesCacheIndex);
}

// Narrows the cache to one check and returns true when that check differs from the one positioned
// before. The active state and index are verified first, so a failure leaves both the range and
// the remembered number unchanged.
bool TqxPayrollCalculation::PositionCheckLinesCache(int32_t checkNbr) {
  if (!checkLinesCache_->Active() ||
      !zb::SameText(checkLinesCache_->IndexFieldNames(), kCheckLinesCacheIndex))
    throw zb::EAssertionFailed(
        "Assertion failure",
        AnsiString("The check-lines cache is not indexed by ") + kCheckLinesCacheIndex +
            " (payroll/checks/check_lines_cache.cpp:" + std::to_string(__LINE__) + ")");
  // One value is given for a two-field index, so the bounds apply to PR_CHECK_NBR alone and lines
  // of every LINE_TYPE stay visible.
  checkLinesCache_->SetRange({zb::Variant(checkNbr)}, {zb::Variant(checkNbr)});
  const bool changed = checkNbr != cachedCheckNbr_;
  cachedCheckNbr_ = checkNbr;
  return changed;
}

void TqxPayrollCalculation::ClearCheckLinesCache() {
  checkLinesCache_->CancelRange();
  // With -1 remembered, positioning on a real check number afterwards reports a change, even for
  // the check used last.
  cachedCheckNbr_ = -1;
  checkLinesCache_->Close();
}

// Returns the stored payroll dataset only when it and the cache stand on the same
// PR_CHECK_LINES_NBR; otherwise the cache. The result depends on both cursors, so it should be
// asked for again after either moves.
zb::TZBKbmMemDataSet& TqxPayrollCalculation::CurrentCheckLinesDataSet() {
  if (!storedCheckLines_)
    storedCheckLines_ = zb::Ref<TqxClientDataSet>(DM_PAYROLL()->GetPR_CHECK_LINES());
  TqxClientDataSet* lines = storedCheckLines_.get();
  if (lines->Active() && !lines->IsEmpty() && checkLinesCache_->Active() &&
      !checkLinesCache_->IsEmpty()) {
    const zb::Variant cached = checkLinesCache_->FieldByName("PR_CHECK_LINES_NBR")->Value();
    const zb::Variant current = lines->FieldByName("PR_CHECK_LINES_NBR")->Value();
    if (!cached.IsNull() && !current.IsNull() && zb::VarSameValue(cached, current)) return *lines;
  }
  return *checkLinesCache_;
}

zb::Variant TqxPayrollCalculation::GetCheckLineValue(const AnsiString& fieldName) {
  return CurrentCheckLinesDataSet().FieldByName(fieldName)->Value();
}

}  // namespace qx
