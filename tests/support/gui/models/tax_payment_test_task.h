#pragma once
// A "Task Process Tax Payments" for the result frame's tests: every value settable, the
// eight result streams given as texts or streams, notes and exceptions appended as the
// queue's tasks do (a carriage return before each entry).

#include <array>

#include "support/classlib/scripted_dialogs.h"
#include "tasks/types/tax_payments_task.h"

namespace qx::test {

class TTaxPaymentTestTask : public zb::TInterfacedObject, public virtual IqxProcessTaxPaymentsTask {
  ZB_INTERFACES(zb::TInterfacedObject, IqxProcessTaxPaymentsTask)

 public:
  TTaxPaymentTestTask();

  // Stream i (0 checks ... 7 further files) as the bytes given; nil for none.
  void SetResult(int index, Ref<zb::IQxDualStream> stream) { results_[size_t(index)] = std::move(stream); }
  void SetResultText(int index, const AnsiString& text);
  // Adds one client to the parameters.
  Ref<IqxTaxPaymentsTaskParam> AddClient(int32_t clNbr, const AnsiString& custom,
                                         const AnsiString& fed, const AnsiString& state = "",
                                         const AnsiString& sui = "", const AnsiString& local = "");
  double startTime = 0;
  AnsiString notes, exceptions;

  AnsiString GetID() override { return "{TAX-TEST}"; }
  void SetID(const AnsiString&) override {}
  int32_t GetNumber() override { return 7; }
  AnsiString GetTaskType() override { return kProcessTaxPaymentsTaskType; }
  AnsiString GetUser() override { return "TESTER"; }
  AnsiString GetDomain() override { return "Default"; }
  int32_t GetPriority() override { return 0; }
  void SetPriority(int32_t) override {}
  AnsiString GetNotificationEmail() override { return {}; }
  void SetNotificationEmail(const AnsiString&) override {}
  bool GetSendEmailNotification() override { return false; }
  void SetSendEmailNotification(bool) override {}
  uint8_t GetNotificationCondition() override { return 0; }
  void SetNotificationCondition(uint8_t) override {}
  double GetLastChange() override { return 0; }
  uint8_t GetState() override { return 3; }
  AnsiString GetCaption() override { return "Tax payment"; }
  void SetCaption(const AnsiString&) override {}
  AnsiString GetStatus() override { return {}; }
  AnsiString GetLog() override { return {}; }
  AnsiString GetExceptions() override { return exceptions; }
  AnsiString GetWarnings() override { return {}; }
  AnsiString GetNotes() override { return notes; }
  bool GetSeenByUser() override { return true; }
  int32_t GetDaysToStayInQueue() override { return 10; }
  double GetStartTime() override { return startTime; }
  void AddException(const AnsiString& text) override;
  void AddWarning(const AnsiString&) override {}
  void AddNote(const AnsiString& text) override;
  Ref<zb::IQxDualStream> GetAsStream() override { return nullptr; }
  void SetAsStream(zb::IQxDualStream&) override {}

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
