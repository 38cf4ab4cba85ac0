#pragma once
// A "Task Process Tax Payments" for the result frame's tests: the common task values of
// TFakeGuiTask, the parameters and the eight result streams given as texts or streams.

#include <array>

#include "support/classlib/scripted_dialogs.h"
#include "support/gui/models/gui_fakes.h"
#include "tasks/types/tax_payments_task.h"

namespace qx::test {

class TTaxPaymentTestTask : public TFakeGuiTask, public virtual IqxProcessTaxPaymentsTask {
  ZB_INTERFACES(TFakeGuiTask, IqxProcessTaxPaymentsTask)

 public:
  TTaxPaymentTestTask();

  // Stream i (0 checks ... 7 further files) as the bytes given; nil for none.
  void SetResult(int index, Ref<zb::IQxDualStream> stream) {
    results_[size_t(index)] = std::move(stream);
  }
  void SetResultText(int index, const AnsiString& text);
  // Adds one client to the parameters.
  Ref<IqxTaxPaymentsTaskParam> AddClient(int32_t clNbr, const AnsiString& custom,
                                         const AnsiString& fed, const AnsiString& state = "",
                                         const AnsiString& sui = "", const AnsiString& local = "");

  Ref<IqxTaxPaymentsTaskParams> GetParams() override { return params_; }
  bool GetForceChecks() override { return false; }
  void SetForceChecks(bool) override {}
  AnsiString GetEftpReference() override { return {}; }
  void SetEftpReference(const AnsiString&) override {}
  Ref<zb::IQxDualStream> GetCheckResults() override { return results_[0]; }
  Ref<zb::IQxDualStream> GetAchFile() override { return results_[1]; }
  Ref<zb::IQxDualStream> GetAchReportResults() override { return results_[2]; }
  Ref<zb::IQxDualStream> GetEftpFile() override { return results_[3]; }
  Ref<zb::IQxDualStream> GetNyDebitFile() override { return results_[4]; }
  Ref<zb::IQxDualStream> GetMaDebitFile() override { return results_[5]; }
  Ref<zb::IQxDualStream> GetCaDebitFile() override { return results_[6]; }
  Ref<zb::IQxDualStream> GetAsciiFiles() override { return results_[7]; }

 private:
  Ref<TqxTaxPaymentsTaskParams> params_;
  std::array<Ref<zb::IQxDualStream>, 8> results_;
};

// Scripted dialogs that also record, per input query, its prompt and whether the input was
// masked (never the text entered).
class TaxPasswordDialogs : public zb::test::TScriptedDialogs {
 public:
  std::vector<bool> masked;
  std::vector<AnsiString> prompts;
  bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value,
                  bool mask) override {
    masked.push_back(mask);
    prompts.push_back(prompt);
    return TScriptedDialogs::InputQuery(caption, prompt, value, mask);
  }
};

}  // namespace qx::test
