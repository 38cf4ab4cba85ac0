#pragma once
// "Task Reprint for Payroll": reprints the checks and reports of one processed payroll.
// Interface form TQxReprintPayrollTaskProxy; component form TReprintPayrollQueueTask, whose
// execution through the helper runs one "ReprintPayroll" sub-task.

#include "tasks/component/task_defs.h"
#include "tasks/task_proxy.h"
#include "tasks/types/task_fields.h"

namespace qx {

inline constexpr char kReprintPayrollTaskType[] = "Task Reprint for Payroll";

class IqxReprintPayrollTask : public virtual IqxPrintableTask {
 public:
  ZB_IID("{DD000F2C-7208-4F72-A6E3-F914371F7351}");
  virtual int32_t GetClientID() = 0;
  virtual void SetClientID(int32_t value) = 0;
  virtual int32_t GetPrNbr() = 0;
  virtual void SetPrNbr(int32_t value) = 0;
  virtual zb::TDateTime GetCheckDate() = 0;
  virtual void SetCheckDate(zb::TDateTime value) = 0;
  virtual bool GetPrintReports() = 0;
  virtual void SetPrintReports(bool value) = 0;
  virtual bool GetPrintInvoices() = 0;
  virtual void SetPrintInvoices(bool value) = 0;
  virtual bool GetCurrentTOA() = 0;
  virtual void SetCurrentTOA(bool value) = 0;
  virtual AnsiString GetPayrollChecks() = 0;
  virtual void SetPayrollChecks(const AnsiString& value) = 0;
  virtual AnsiString GetAgencyChecks() = 0;
  virtual void SetAgencyChecks(const AnsiString& value) = 0;
  virtual AnsiString GetTaxChecks() = 0;
  virtual void SetTaxChecks(const AnsiString& value) = 0;
  virtual AnsiString GetBillingChecks() = 0;
  virtual void SetBillingChecks(const AnsiString& value) = 0;
  virtual AnsiString GetCheckForm() = 0;
  virtual void SetCheckForm(const AnsiString& value) = 0;
  virtual AnsiString GetMiscCheckForm() = 0;
  virtual void SetMiscCheckForm(const AnsiString& value) = 0;
  virtual bool GetSkipCheckStubCheck() = 0;
  virtual void SetSkipCheckStubCheck(bool value) = 0;
  virtual bool GetDontPrintBankInfo() = 0;
  virtual void SetDontPrintBankInfo(bool value) = 0;
  virtual bool GetHideBackground() = 0;
  virtual void SetHideBackground(bool value) = 0;
  virtual bool GetForcePrintVoucher() = 0;
  virtual void SetForcePrintVoucher(bool value) = 0;
};

// Own fields after the printable form, in this order: Integer ClientID, Integer PrNbr,
// Double CheckDate, Booleans PrintReports, PrintInvoices, CurrentTOA, Strings
// PayrollChecks, AgencyChecks, TaxChecks, BillingChecks, CheckForm, MiscCheckForm, Booleans
// SkipCheckStubCheck, DontPrintBankInfo, HideBackground, ForcePrintVoucher.
class TQxReprintPayrollTaskProxy : public TQxPrintableTaskProxy,
                                   public virtual IqxReprintPayrollTask {
  ZB_INTERFACES(TQxPrintableTaskProxy, IqxReprintPayrollTask)
  ZB_CLASS(TQxReprintPayrollTaskProxy, TQxPrintableTaskProxy, kReprintPayrollTaskType)

 public:
  int32_t GetClientID() override { return clientID_; }
  void SetClientID(int32_t value) override { clientID_ = value; }
  int32_t GetPrNbr() override { return prNbr_; }
  void SetPrNbr(int32_t value) override { prNbr_ = value; }
  zb::TDateTime GetCheckDate() override { return checkDate_; }
  void SetCheckDate(zb::TDateTime value) override { checkDate_ = value; }
  bool GetPrintReports() override { return printReports_; }
  void SetPrintReports(bool value) override { printReports_ = value; }
  bool GetPrintInvoices() override { return printInvoices_; }
  void SetPrintInvoices(bool value) override { printInvoices_ = value; }
  bool GetCurrentTOA() override { return currentTOA_; }
  void SetCurrentTOA(bool value) override { currentTOA_ = value; }
  AnsiString GetPayrollChecks() override { return payrollChecks_; }
  void SetPayrollChecks(const AnsiString& value) override { payrollChecks_ = value; }
  AnsiString GetAgencyChecks() override { return agencyChecks_; }
  void SetAgencyChecks(const AnsiString& value) override { agencyChecks_ = value; }
  AnsiString GetTaxChecks() override { return taxChecks_; }
  void SetTaxChecks(const AnsiString& value) override { taxChecks_ = value; }
  AnsiString GetBillingChecks() override { return billingChecks_; }
  void SetBillingChecks(const AnsiString& value) override { billingChecks_ = value; }
  AnsiString GetCheckForm() override { return checkForm_; }
  void SetCheckForm(const AnsiString& value) override { checkForm_ = value; }
  AnsiString GetMiscCheckForm() override { return miscCheckForm_; }
  void SetMiscCheckForm(const AnsiString& value) override { miscCheckForm_ = value; }
  bool GetSkipCheckStubCheck() override { return skipCheckStubCheck_; }
  void SetSkipCheckStubCheck(bool value) override { skipCheckStubCheck_ = value; }
  bool GetDontPrintBankInfo() override { return dontPrintBankInfo_; }
  void SetDontPrintBankInfo(bool value) override { dontPrintBankInfo_ = value; }
  bool GetHideBackground() override { return hideBackground_; }
  void SetHideBackground(bool value) override { hideBackground_ = value; }
  bool GetForcePrintVoucher() override { return forcePrintVoucher_; }
  void SetForcePrintVoucher(bool value) override { forcePrintVoucher_ = value; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  static std::span<const TaskField<TQxReprintPayrollTaskProxy>> Fields();
  int32_t clientID_ = 0, prNbr_ = 0;
  double checkDate_ = 0;
  bool printReports_ = false, printInvoices_ = false, currentTOA_ = false;
  AnsiString payrollChecks_, agencyChecks_, taxChecks_, billingChecks_, checkForm_, miscCheckForm_;
  bool skipCheckStubCheck_ = false, dontPrintBankInfo_ = false, hideBackground_ = false,
       forcePrintVoucher_ = false;
};

// Converts ClientID, PrNbr, CheckDate, PrintReports, PrintInvoices, CurrentTOA, the six
// texts, SkipCheckStubCheck and last Destination; the report streams stay behind.
//
// Run adds one sub-task (TaskCaption, kind 3, ClientID, "ReprintPayroll") whose parameter
// text is ReprintParamText(). A finished sub-task's result stream becomes the report
// results (handed to the mail room for rdtVMR); its message gives "There were warnings"
// (unless "E") and "There were exceptions" (unless "W").
class TReprintPayrollQueueTask : public TDefReprintPayrollQueueTask {
  ZB_RTTI(TReprintPayrollQueueTask, TDefReprintPayrollQueueTask)

 public:
  Ref<IqxTask> CreateQueueTask() override;
  // The report results when Destination is rdtPrinter, else nil.
  Ref<zb::IInterface> PrintJob() override;
  AnsiString GetTaskResultFrameClass() const override { return "TrfReprintPR"; }
  void Run() override;
  void SubTaskFinished(const Ref<IBasicQueueSubTask>& subTask) override;

  // Thirteen values, each after one blank: PrNbr, PrintReports, PrintInvoices, CurrentTOA,
  // the six texts as they are (blanks inside are not escaped: the server's format),
  // CheckDate as DateToStr, SkipCheckStubCheck, and "N".
  AnsiString ReprintParamText() const;
};

}  // namespace qx
