#pragma once
// The definition classes of the component tasks: abstract component classes that declare a
// task type's parameters as published properties, from which the concrete component task
// classes derive. Streams that are parameters travel in "Params2" (and are read from the
// older "Params") as length-prefixed blocks: Integer length, then the bytes.

#include "framework/values/report_destination.h"
#include "tasks/component/payment_params.h"
#include "tasks/component/queue_task.h"

namespace qx {

enum class TCImportLookupOption : uint8_t { loByName, loByNumber, loBySSN };
enum class TCImportDBDTOption : uint8_t { loFull, loSmart };
enum class TCFileFormatOption : uint8_t { loFixed, loCommaDelimited };
ZB_DECLARE_ENUM_INFO(TCImportLookupOption);
ZB_DECLARE_ENUM_INFO(TCImportDBDTOption);
ZB_DECLARE_ENUM_INFO(TCFileFormatOption);

// Published in declaration order: CLNbr .. TcUseEmployeePayRates (32 values). The import
// file TcImportSourceFile is the defined binary property "TcSourceFile": its whole content,
// written only when the file is set; reading gives a new stream with that content.
class TDefCreatePayrollsQueueTask : public TParallelQueueTask {
  ZB_RTTI(TDefCreatePayrollsQueueTask, TParallelQueueTask)

 public:
  int32_t CLNbr = 0;
  int32_t CONbr = 0;
  AnsiString PrList;
  zb::TDateTime CheckDate = 0;
  zb::TDateTime PeriodBeginDate = 0;
  zb::TDateTime PeriodEndDate = 0;
  AnsiString BatchFreq;
  int32_t CheckDateReplace = 0;
  int32_t SalaryOrHourly = 0;
  AnsiString EEList;
  AnsiString CheckComments;
  int32_t BlockAgencies = 0;
  int32_t Block401K = 0;
  int32_t BlockACH = 0;
  int32_t BlockBilling = 0;
  int32_t BlockTaxDeposits = 0;
  int32_t BlockChecks = 0;
  int32_t BlockTimeOff = 0;
  AnsiString CheckFreq;
  int32_t PaySalary = 0;
  int32_t PayHours = 0;
  int32_t LoadDefaults = 0;
  int32_t PRTemplateNbr = 0;
  int32_t PRFilterNbr = 0;
  bool AutoCommit = false;
  AnsiString TcImportSource;
  TCImportLookupOption TcLookupOption = TCImportLookupOption::loByName;
  TCImportDBDTOption TcDBDTOption = TCImportDBDTOption::loFull;
  TCFileFormatOption TcFileFormat = TCFileFormatOption::loFixed;
  bool TcFourDigitYear = false;
  bool TcAutoImportJobCodes = false;
  bool TcUseEmployeePayRates = false;
  Ref<zb::IQxDualStream> TcImportSourceFile;

  AnsiString TaskTypeDescription() const override { return "Create payroll"; }
  void DefineProperties(zb::TFiler& filer) override;
};

// Published: PrList, PRMessage, CompanyName, CheckDate, RunNumber, CoNbr.
class TDefPreprocessPayrollsQueueTask : public TParallelQueueTask {
  ZB_RTTI(TDefPreprocessPayrollsQueueTask, TParallelQueueTask)

 public:
  AnsiString PrList;
  AnsiString PRMessage;
  AnsiString CompanyName;
  zb::TDateTime CheckDate = 0;
  int32_t RunNumber = 0;
  int32_t CoNbr = 0;

  AnsiString TaskTypeDescription() const override { return "Preprocess payrolls"; }
};

// Published: bAllPayrolls, PayrollAge, PrList, PrintChecks, PRMessage, CoList, Destination,
// CompanyName, CheckDate, RunNumber, CoNbr. PrintStream is the one block of "Params2" and
// "Params"; reading fills the existing stream (made when there is none).
class TDefProcessPayrollsQueueTask : public TParallelQueueTask {
  ZB_RTTI(TDefProcessPayrollsQueueTask, TParallelQueueTask)

 public:
  bool bAllPayrolls = false;
  zb::TDateTime PayrollAge = 0;
  AnsiString PrList;
  bool PrintChecks = false;
  AnsiString PRMessage;
  AnsiString CoList;
  TrwReportDestination Destination = TrwReportDestination::rdtNone;
  Ref<zb::IQxDualStream> PrintStream;
  AnsiString CompanyName;
  zb::TDateTime CheckDate = 0;
  int32_t RunNumber = 0;
  int32_t CoNbr = 0;

  AnsiString TaskTypeDescription() const override { return "Process payrolls"; }

 protected:
  void ReadParams(zb::TStream& block) override;
  void ReadParams2(zb::TStream& block) override;
  void WriteParams2(zb::TStream& block) override;
};

// Published: ClientID, Destination (declared default rdtPreview). The report list and the
// report results, both made empty, are the two blocks of "Params2" and "Params", in that
// order.
class TDefRunReportQueueTask : public TParallelQueueTask {
  ZB_RTTI(TDefRunReportQueueTask, TParallelQueueTask)

 public:
  int32_t ClientID = 0;
  TrwReportDestination Destination = TrwReportDestination::rdtPreview;
  Ref<zb::IQxDualStream> ReportList;
  Ref<zb::IQxDualStream> ReportResults;

  AnsiString TaskTypeDescription() const override { return "Run Report"; }
  void DoOnConstruction() override;

 protected:
  void ReadParams(zb::TStream& block) override;
  void ReadParams2(zb::TStream& block) override;
  void WriteParams2(zb::TStream& block) override;
};

// Published after the Run Report ones: CheckDate, PrNbr, PrintReports, PrintInvoices,
// CurrentTOA, PayrollChecks, AgencyChecks, TaxChecks, BillingChecks, CheckForm,
// MiscCheckForm, SkipCheckStubCheck.
class TDefReprintPayrollQueueTask : public TDefRunReportQueueTask {
  ZB_RTTI(TDefReprintPayrollQueueTask, TDefRunReportQueueTask)

 public:
  zb::TDateTime CheckDate = 0;
  int32_t PrNbr = 0;
  bool PrintReports = false;
  bool PrintInvoices = false;
  bool CurrentTOA = false;
  AnsiString PayrollChecks;
  AnsiString AgencyChecks;
  AnsiString TaxChecks;
  AnsiString BillingChecks;
  AnsiString CheckForm;
  AnsiString MiscCheckForm;
  bool SkipCheckStubCheck = false;

  AnsiString TaskTypeDescription() const override { return "Reprint for payroll"; }
};

// Published: ACHOptions (held, made with the task), ReversalACH, dtFrom, dtTo,
// StatusFromIndex, StatusToIndex, BlockNegativeChecks, BlockTrustImpound, BlockTaxImpound,
// BlockBillingImpound, BlockCompanyDD, IncludeOffsets, iSB_BANK_ACCOUNTS_NBR, Combine,
// fThreshold (Currency), bUseSBEIN, bVRQ, bPreprocess. ACHDataStream is not published.
class TDefACHQueueTask : public TBasicQueueTask {
  ZB_RTTI(TDefACHQueueTask, TBasicQueueTask)

 public:
  Ref<TACHOptions> ACHOptions;
  bool ReversalACH = false;
  zb::TDateTime dtFrom = 0;
  zb::TDateTime dtTo = 0;
  int32_t StatusFromIndex = 0;
  int32_t StatusToIndex = 0;
  bool BlockNegativeChecks = false;
  bool BlockTrustImpound = false;
  bool BlockTaxImpound = false;
  bool BlockBillingImpound = false;
  bool BlockCompanyDD = false;
  int32_t IncludeOffsets = 0;
  int32_t iSB_BANK_ACCOUNTS_NBR = 0;
  int32_t Combine = 0;
  int64_t fThreshold = 0;  // Currency: the amount x 10000
  bool bUseSBEIN = false;
  bool bVRQ = false;
  bool bPreprocess = false;
  Ref<zb::IQxDualStream> ACHDataStream;

  AnsiString TaskTypeDescription() const override { return "Process SB ACH"; }
  void DoOnConstruction() override;
};

}  // namespace qx
