#pragma once
// The result frame of "Task Process Tax Payments" (class name TPayTaxesReturnsResultFrame):
// the window of TTaxPaymentResultsModel (gui/models/tax_payments/tax_payment_results.h).
// On the base's Results page a page control with tabs on the right: one per further text
// file, then "Checks" (an empty preview container and "Print Checks And Coupons"), "Ach",
// "Ach Report" (an empty preview container), "EFTP", "Ny Debit", "MA Debit", "CA Debit" and
// "Utils" (the rollback note, "Rollback This Payment" and the hidden "Mark Liabs Paid").
// Text tabs embed a TAscFileViewer; the EFTP one saves through the EFTP split. No report
// preview is embedded: the containers stay empty.
//
// Threads: main (user-interface) thread only.

#include <memory>
#include <vector>

#include "gui/frames/task_frames.h"
#include "gui/models/tax_payments/tax_payment_results.h"

namespace qx {

class TAscFileViewer;

class TPayTaxesReturnsResultFrame : public TTaskResultFrame {
  ZB_RTTI(TPayTaxesReturnsResultFrame, TTaskResultFrame)
 public:
  TTaxPaymentResultsModel& TaxModel() const { return *taxModel_; }
  zb::TZBPageControl* PageControl() const { return pageControl_.get(); }
  zb::TZBBitBtn* PrintButton() const { return bPrint_.get(); }
  zb::TZBBitBtn* RollbackButton() const { return bRollback_.get(); }
  zb::TZBBitBtn* MarkPaidButton() const { return bMarkPaid_.get(); }
  zb::TZBMemo* UtilsNote() const { return utilsNote_.get(); }
  // The viewer of a text tab (model tab index), or null.
  TAscFileViewer* Viewer(size_t tab) const {
    return tab < viewers_.size() ? viewers_[tab].get() : nullptr;
  }

  TPayTaxesReturnsResultFrame() = default;  // for Construct only

 protected:
  void Setup() override;

 private:
  void PageControlChange(int32_t index);
  void ShowRollbackRule();

  std::unique_ptr<TTaxPaymentResultsModel> taxModel_;
  Ref<zb::TZBPageControl> pageControl_;
  Ref<zb::TZBBitBtn> bPrint_, bRollback_, bMarkPaid_;
  Ref<zb::TZBMemo> utilsNote_;
  std::vector<Ref<TAscFileViewer>> viewers_;
};

// Registers the frame class with the task frames' class registry (once at start-up).
void RegisterTaxPaymentFrames();

}  // namespace qx
