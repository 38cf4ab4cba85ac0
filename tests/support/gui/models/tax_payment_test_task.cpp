/*
 * Builds a task with fixed identity values and an empty set of result streams, which a test then
 * fills with clients and results. The parameters object is made once with the task, and GetParams
 * hands out that same object, so clients added later are seen through it as well.
 */
#include "support/gui/models/tax_payment_test_task.h"

namespace qx::test {

TTaxPaymentTestTask::TTaxPaymentTestTask() : params_(zb::Construct<TqxTaxPaymentsTaskParams>()) {
  id = "{TAX-TEST}";
  type = kProcessTaxPaymentsTaskType;
  caption = "Tax payment";
  user = "TESTER";
  domain = "Default";
  number = 7;
  priority = 0;
  daysToStay = 10;
}

void TTaxPaymentTestTask::SetResultText(int index, const AnsiString& text) {
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  stream->SetAsString(text);
  // The index must be 0 to 7, since the array does no range check. A stream set earlier for the
  // same index is replaced.
  results_[size_t(index)] = stream;
}

Ref<IqxTaxPaymentsTaskParam> TTaxPaymentTestTask::AddClient(int32_t clNbr, const AnsiString& custom,
                                                            const AnsiString& fed,
                                                            const AnsiString& state,
                                                            const AnsiString& sui,
                                                            const AnsiString& local) {
  Ref<IqxTaxPaymentsTaskParam> p = params_->AddParam();
  p->SetClNbr(clNbr);
  p->SetCustomClientNumber(custom);
  p->SetFedTaxLiabilityList(fed);
  p->SetStateTaxLiabilityList(state);
  p->SetSUITaxLiabilityList(sui);
  p->SetLocalTaxLiabilityList(local);
  return p;
}

}  // namespace qx::test
