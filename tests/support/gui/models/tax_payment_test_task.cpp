#include "support/gui/models/tax_payment_test_task.h"

namespace qx::test {

TTaxPaymentTestTask::TTaxPaymentTestTask() : params_(zb::Construct<TqxTaxPaymentsTaskParams>()) {}

void TTaxPaymentTestTask::SetResultText(int index, const AnsiString& text) {
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  stream->SetAsString(text);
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

void TTaxPaymentTestTask::AddException(const AnsiString& text) {
  if (!text.empty()) exceptions += "\r" + text;
}

void TTaxPaymentTestTask::AddNote(const AnsiString& text) {
  if (!text.empty()) notes += "\r" + text;
}

}  // namespace qx::test
