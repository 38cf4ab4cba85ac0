/*
 * Declares two client-side classes that implement service interfaces by sending requests, one for
 * payroll processing and one for check printing. Callers work through the interfaces and get the
 * proxies from the module register, once the two registration functions have been called. Results
 * arrive either as the return value or through non-const reference parameters, while const
 * references are inputs only. Many signatures hold long runs of equal types, so the order of
 * arguments matters more than the compiler can check.
 */
#pragma once
// The client's payroll processing and check printing: proxies of the server's
// "PayrollProcess" and "PrCheckPrinting" modules. Every request ends with "ClientID".

#include "client/proxies/service_proxy.h"
#include "framework/services/common_interfaces.h"

namespace qx {

// Each method is one request; stateless. Outputs that a request also names among its
// inputs travel empty and are read back from the answer.
class TqxPayrollProcessingProxy : public TqxServiceProxy, public virtual IqxPayrollProcessing {
  // Names the base class and the one service interface this class adds.
  ZB_INTERFACES(TqxServiceProxy, IqxPayrollProcessing)
 public:
  // The server module's name is given once to the base, so the methods pass Call only their own
  // names.
  TqxPayrollProcessingProxy() : TqxServiceProxy("PayrollProcess", true) {}

  void ProcessBilling(int32_t prNumber, bool forPayroll, int32_t invoiceNumber,
                      bool returnDS) override;
  // Returns the server's yes or no. The double is a plain number, not a scaled amount.
  bool DoQuarterEndCleanup(int32_t coNbr, TDateTime qtrEndDate, double minTax,
                           int32_t cleanupAction, const AnsiString& reportFilePath,
                           const AnsiString& eeCustomNbr, bool forceCleanup, bool printReports,
                           bool currentQuarterOnly, uint8_t lockType,
                           const zb::Variant& extraOptions) override;
  // The return value and the log are two separate texts from the same answer.
  AnsiString ProcessPayroll(int32_t payrollNumber, bool justPreProcess, uint8_t lockType,
                            AnsiString& log) override;
  Ref<IStream> PrintPayroll(int32_t prNbr, bool printChecks, bool useSbMiskCheckForm) override;
  // Six strings and later five flags stand side by side, so two swapped arguments still compile
  // and would be sent under each other's keys. Both message parameters lose their earlier content
  // even if the request fails.
  Ref<IStream> ReprintPayroll(int32_t prNbr, bool printReports, bool printInvoices, bool currentTOA,
                              const AnsiString& payrollChecks, const AnsiString& agencyChecks,
                              const AnsiString& taxChecks, const AnsiString& billingChecks,
                              const AnsiString& checkForm, const AnsiString& miscCheckForm,
                              TDateTime checkDate, bool skipCheckStubCheck, bool dontPrintBankInfo,
                              bool hideBackground, bool dontUseVMRSettings, bool forcePrintVoucher,
                              AnsiString& aWarnings, AnsiString& aErrors) override;
  void RecreateVmrHistory(int32_t coNbr, TDateTime periodBeginDate,
                          TDateTime periodEndDate) override;
  void ReRunPayrolReportsForVmr(int32_t prNbr) override;
  Ref<IStream> RebuildTempTables(const AnsiString& clientNumbers) override;
  void DoERTaxAdjPayroll(TDateTime aDate) override;
  void DoQtrEndTaxLiabAdj(int32_t coNbr, TDateTime aDate, double minLiability) override;
  void CreateTaxAdjCheck(TDateTime aDate) override;
  void CleanupTaxableTips(TDateTime periodBegin, TDateTime periodEnd) override;
  int32_t CreatePR(int32_t co_Nbr, TDateTime checkDate) override;
  // Both file objects are inputs, and nothing is returned, so a caller cannot tell from this call
  // how many checks were created.
  void CreatePRBatchDetails(int32_t prBatchNumber, bool twoChecksPerEE, bool calcCheckLines,
                            const AnsiString& checkType, const AnsiString& check945Type,
                            int32_t numberOfChecks, int32_t salaryOrHourly,
                            const zb::Variant& eeNumbers, const Ref<IObject>& tcFileIn,
                            const Ref<IObject>& tcFileOut, uint8_t tcLookupOption,
                            uint8_t tcDBDTOption, bool tcFourDigitYear, uint8_t tcFileFormat,
                            bool tcAutoImportJobCodes, bool tcUseEmployeePayRates) override;
  void LoadYTD(int32_t cl_Nbr, int32_t co_Nbr, int32_t year, int32_t eeNbr) override;
  void ProcessBillingForServices(int32_t clNbr, int32_t coNbr, const AnsiString& list,
                                 TDateTime effDate, const AnsiString& notes) override;
  bool IsQuarterEndCleanupNecessary(int32_t coNbr, TDateTime qtrEndDate) override;
  // Fills six outputs, which keep their old values if the request throws.
  void ProcessPrenoteACH(const Ref<IObject>& achOptions, const AnsiString& achFolder,
                         bool aPrenoteCLAccounts, const Ref<IObject>& achDataStream,
                         Ref<IStream>& achFile, Ref<IStream>& achRegularReport,
                         Ref<IStream>& achDetailedReport, Ref<zb::IzbListOfValues>& achSave,
                         AnsiString& achFileName, AnsiString& aExceptions) override;
  // Has the same six outputs as ProcessPrenoteACH in the same order, but takes the folder before
  // the options.
  void ProcessManualACH(bool bPreprocess, bool bVRQ, const AnsiString& achFolder,
                        const AnsiString& batchBANK_REGISTER_TYPE, const Ref<IObject>& achOptions,
                        const Ref<IObject>& achDataStream, Ref<IStream>& achFile,
                        Ref<IStream>& achRegularReport, Ref<IStream>& achDetailedReport,
                        Ref<zb::IzbListOfValues>& achSave, AnsiString& achFileName,
                        AnsiString& aExceptions) override;
  // Ends with exceptions, then warnings, and has no file name. In the two ACH methods above the
  // exceptions text comes last, so code copied from them can swap two strings without a compile
  // error. The threshold is an int64 currency amount, and the four object outputs are set to null
  // before the request is sent.
  void ProcessSBACH(const AnsiString& achFolder, const Ref<IObject>& achOptions, bool reversalACH,
                    TDateTime dtFrom, TDateTime dtTo, int32_t statusFromIndex,
                    int32_t statusToIndex, bool blockNegativeChecks, bool blockTrustImpound,
                    bool blockTaxImpound, bool blockBillingImpound, bool blockCompanyDD,
                    int32_t includeOffsets, int32_t iSB_BANK_ACCOUNTS_NBR, int32_t combine,
                    int64_t fThreshold, bool bUseSBEIN, bool bVRQ, bool bPreprocess,
                    const Ref<IObject>& achDataStream, Ref<IStream>& achFile,
                    Ref<IStream>& achRegularReport, Ref<IStream>& achDetailedReport,
                    Ref<zb::IzbListOfValues>& achSave, AnsiString& aExceptions,
                    AnsiString& aWarnings) override;
  void CopyPayroll(int32_t aPayrollNbr) override;
  // Three check flags in a row, then three more flags: name them at the call site or check their
  // order with care.
  void VoidPayroll(int32_t aPayrollNbr, bool voidTaxChecks, bool voidAgencyChecks,
                   bool voidBillingChecks, bool printReports, bool deleteInvoice,
                   bool blockBilling) override;
  void DeletePayroll(int32_t aPayrollNbr) override;
};

// "PrCheckPrinting.PrintChecks": the check-number list's text travels as "CheckNumbers.Text"
// and the answer's text replaces it.
class TPrCheckPrintingProxy : public TqxServiceProxy, public virtual IqxPayrollCheckPrint {
  // Without this interface entry the class would list only what its base offers.
  ZB_INTERFACES(TqxServiceProxy, IqxPayrollCheckPrint)
 public:
  // Uses a different server module from the payroll proxy, so its request cannot simply be moved
  // into that class.
  TPrCheckPrintingProxy() : TqxServiceProxy("PrCheckPrinting", true) {}

  // The check numbers are a non-const reference because the caller's list is rewritten from the
  // answer. It must be a real list object, since it cannot be null. The method returns no report
  // stream, even when preview or printReports is set.
  void PrintChecks(int32_t payrollNbr, zb::IzbStringList& checkNumbers, uint8_t checkType,
                   bool currentTOA, bool printReports, const AnsiString& checkForm, bool preview,
                   TDateTime checkDate, bool skipCheckStubCheck, bool dontPrintBankInfo,
                   bool hideBackground, bool forcePrintVoucher) override;
};

// Register the proxies (a new one per look-up) as "Payroll Processing Module" and "Payroll
// Check Printing".
void RegisterPayrollProcessingModule(IqxModuleRegister& reg);
// Each function registers one proxy only, so a client that needs both services has to call both.
void RegisterPayrollCheckPrintingModule(IqxModuleRegister& reg);

}  // namespace qx
