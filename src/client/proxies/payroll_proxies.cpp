/*
 * Forwards payroll, billing, quarter-end, ACH and check-printing calls to the server, each as one
 * chain of Call, In and Send. A method with a single result reads it straight off the chain; one
 * with several keeps the reply in a local and copies the values into the caller's reference
 * parameters. Those parameters are filled only after Send has returned, though two methods also
 * reset some of theirs beforehand because the same values are named in the request. The void
 * methods without output parameters drop the reply, so such a caller learns nothing from a normal
 * return except that Send came back.
 */
#include "client/proxies/payroll_proxies.h"

namespace qx {

namespace {

using IStream = zb::IQxDualStream;

// The three ACH streams and the saved values, read in this order.
void ReadAchStreams(const TqxProxyReply& reply, Ref<IStream>& achFile,
                    Ref<IStream>& achRegularReport, Ref<IStream>& achDetailedReport,
                    Ref<zb::IzbListOfValues>& achSave) {
  // Each assignment replaces what the caller's reference held. If a later read throws, the outputs
  // assigned before it keep their new values, so a caller that catches the error can be left with
  // a mix of new and old.
  achFile = reply.Stream("AchFile");
  achRegularReport = reply.Stream("AchRegularReport");
  achDetailedReport = reply.Stream("AchDetailedReport");
  // The saved values are a list rather than a stream, hence the typed Object read. The answer keys
  // are spelled "Ach...", while the request keys for options, folder and data stream start with
  // "ACH".
  achSave = reply.Object<zb::IzbListOfValues>("AchSave");
}

}  // namespace

void TqxPayrollProcessingProxy::ProcessBilling(int32_t prNumber, bool forPayroll,
                                               int32_t invoiceNumber, bool returnDS) {
  // "ReturnDS" is passed on as a flag only. Nothing is read from the answer whichever value it
  // has, and the method has no way to hand a data set back.
  Call("ProcessBilling")
      .In("prNumber", prNumber)
      .In("ForPayroll", forPayroll)
      .In("InvoiceNumber", invoiceNumber)
      .In("ReturnDS", returnDS)
      .Send();
}

bool TqxPayrollProcessingProxy::DoQuarterEndCleanup(
    int32_t coNbr, TDateTime qtrEndDate, double minTax, int32_t cleanupAction,
    const AnsiString& reportFilePath, const AnsiString& eeCustomNbr, bool forceCleanup,
    bool printReports, bool currentQuarterOnly, uint8_t lockType, const zb::Variant& extraOptions) {
  // The minimum tax is a double and travels as a plain number, without the CurrencyValue wrapper
  // used for int64 amounts. The extra options are already a Variant and go in unchanged. NonZero
  // reduces the answer to yes or no, so a Result of 0 comes back as false.
  return Call("DoQuarterEndCleanup")
      .In("CoNbr", coNbr)
      .In("QTREndDate", DateTimeValue(qtrEndDate))
      .In("MinTax", minTax)
      .In("CleanupAction", cleanupAction)
      .In("ReportFilePath", reportFilePath)
      .In("EECustomNbr", eeCustomNbr)
      .In("ForceCleanup", forceCleanup)
      .In("PrintReports", printReports)
      .In("CurrentQuarterOnly", currentQuarterOnly)
      .In("LockType", lockType)
      .In("ExtraOptions", extraOptions)
      .Send()
      .NonZero("Result");
}

AnsiString TqxPayrollProcessingProxy::ProcessPayroll(int32_t payrollNumber, bool justPreProcess,
                                                     uint8_t lockType, AnsiString& log) {
  // Two values come from this answer, so the reply is held in a local instead of being consumed at
  // the end of the chain.
  TqxProxyReply reply = Call("ProcessPayroll")
                            .In("PayrollNumber", payrollNumber)
                            .In("JustPreProcess", justPreProcess)
                            .In("LockType", lockType)
                            .Send();
  // The log is an output only: the caller's text is not sent, and it stays as it was if Send
  // throws.
  log = reply.String("Log");
  return reply.String("Result");
}

Ref<zb::IQxDualStream> TqxPayrollProcessingProxy::PrintPayroll(int32_t prNbr, bool printChecks,
                                                               bool useSbMiskCheckForm) {
  // The stream is handed over as received; unlike the tax check printing in the misc routines
  // proxy, nothing here parses it into a results collection.
  return Call("PrintPayroll")
      .In("PrNbr", prNbr)
      .In("PrintChecks", printChecks)
      .In("UseSbMiskCheckForm", useSbMiskCheckForm)
      .Send()
      .Stream("Result");
}

Ref<zb::IQxDualStream> TqxPayrollProcessingProxy::ReprintPayroll(
    int32_t prNbr, bool printReports, bool printInvoices, bool currentTOA,
    const AnsiString& payrollChecks, const AnsiString& agencyChecks, const AnsiString& taxChecks,
    const AnsiString& billingChecks, const AnsiString& checkForm, const AnsiString& miscCheckForm,
    TDateTime checkDate, bool skipCheckStubCheck, bool dontPrintBankInfo, bool hideBackground,
    bool dontUseVMRSettings, bool forcePrintVoucher, AnsiString& aWarnings, AnsiString& aErrors) {
  // Both texts are also arguments of the request below, so they must be emptied before it is
  // built. Otherwise messages left from an earlier call, say "check 12 skipped", would be sent
  // along. It also means that a caller who catches an error from Send finds them empty, not stale.
  aWarnings.clear();
  aErrors.clear();
  TqxProxyReply reply = Call("ReprintPayroll")
                            .In("PrNbr", prNbr)
                            .In("PrintReports", printReports)
                            .In("PrintInvoices", printInvoices)
                            .In("CurrentTOA", currentTOA)
                            .In("PayrollChecks", payrollChecks)
                            .In("AgencyChecks", agencyChecks)
                            .In("TaxChecks", taxChecks)
                            .In("BillingChecks", billingChecks)
                            .In("CheckForm", checkForm)
                            .In("MiscCheckForm", miscCheckForm)
                            .In("CheckDate", DateTimeValue(checkDate))
                            .In("SkipCheckStubCheck", skipCheckStubCheck)
                            .In("DontPrintBankInfo", dontPrintBankInfo)
                            .In("HideBackground", hideBackground)
                            .In("DontUseVMRSettings", dontUseVMRSettings)
                            .In("ForcePrintVoucher", forcePrintVoucher)
                            .In("AWarnings", aWarnings)
                            .In("AErrors", aErrors)
                            .Send();
  // The stream waits in a local because the two message texts still have to be copied out before
  // returning. A result and a non-empty error text can therefore arrive together, and this method
  // does not choose between them: callers should look at both.
  Ref<zb::IQxDualStream> result = reply.Stream("Result");
  aWarnings = reply.String("AWarnings");
  aErrors = reply.String("AErrors");
  return result;
}

void TqxPayrollProcessingProxy::RecreateVmrHistory(int32_t coNbr, TDateTime periodBeginDate,
                                                   TDateTime periodEndDate) {
  // The period is sent as given, with no check here that the begin date comes before the end date.
  Call("RecreateVmrHistory")
      .In("CoNbr", coNbr)
      .In("PeriodBeginDate", DateTimeValue(periodBeginDate))
      .In("PeriodEndDate", DateTimeValue(periodEndDate))
      .Send();
}

void TqxPayrollProcessingProxy::ReRunPayrolReportsForVmr(int32_t prNbr) {
  // The single "l" in "Payrol" is part of the request name as well as of the method name, so
  // correcting the spelling on this side alone would ask for a different method.
  Call("ReRunPayrolReportsForVmr").In("PrNbr", prNbr).Send();
}

Ref<zb::IQxDualStream> TqxPayrollProcessingProxy::RebuildTempTables(
    const AnsiString& clientNumbers) {
  // The client numbers travel as one string, neither split nor checked here, so the caller must
  // supply it in the form the server reads.
  return Call("RebuildTempTables").In("ClientNumbers", clientNumbers).Send().Stream("Result");
}

void TqxPayrollProcessingProxy::DoERTaxAdjPayroll(TDateTime aDate) {
  // The key is "aDate" with a small first letter, as in the other two adjustment requests that
  // take this date. Other methods capitalise the prefix, for example "APayrollNbr".
  Call("DoERTaxAdjPayroll").In("aDate", DateTimeValue(aDate)).Send();
}

void TqxPayrollProcessingProxy::DoQtrEndTaxLiabAdj(int32_t coNbr, TDateTime aDate,
                                                   double minLiability) {
  // As with the minimum tax of the quarter-end cleanup, the minimum liability is a double sent as
  // a plain number. Moving it to an int64 amount would mean adding CurrencyValue as well.
  Call("DoQtrEndTaxLiabAdj")
      .In("CoNbr", coNbr)
      .In("aDate", DateTimeValue(aDate))
      .In("MinLiability", minLiability)
      .Send();
}

void TqxPayrollProcessingProxy::CreateTaxAdjCheck(TDateTime aDate) {
  // Only the date is sent. No company or payroll number goes with it, so this call cannot be
  // narrowed to one of them from here.
  Call("CreateTaxAdjCheck").In("aDate", DateTimeValue(aDate)).Send();
}

void TqxPayrollProcessingProxy::CleanupTaxableTips(TDateTime periodBegin, TDateTime periodEnd) {
  // Both ends of the period are sent unchanged; whether the end day itself counts is not decided
  // on this side.
  Call("CleanupTaxableTips")
      .In("PeriodBegin", DateTimeValue(periodBegin))
      .In("PeriodEnd", DateTimeValue(periodEnd))
      .Send();
}

int32_t TqxPayrollProcessingProxy::CreatePR(int32_t co_Nbr, TDateTime checkDate) {
  // The answer is read as a whole number and returned as it is, with no test for zero or a
  // negative value. The company key is "Co_Nbr" here but "CoNbr" in the quarter-end requests, so
  // keys cannot be copied from one method to another.
  return Call("CreatePR")
      .In("Co_Nbr", co_Nbr)
      .In("CheckDate", DateTimeValue(checkDate))
      .Send()
      .Integer("Result");
}

void TqxPayrollProcessingProxy::CreatePRBatchDetails(
    int32_t prBatchNumber, bool twoChecksPerEE, bool calcCheckLines, const AnsiString& checkType,
    const AnsiString& check945Type, int32_t numberOfChecks, int32_t salaryOrHourly,
    const zb::Variant& eeNumbers, const Ref<IObject>& tcFileIn, const Ref<IObject>& tcFileOut,
    uint8_t tcLookupOption, uint8_t tcDBDTOption, bool tcFourDigitYear, uint8_t tcFileFormat,
    bool tcAutoImportJobCodes, bool tcUseEmployeePayRates) {
  // "TcFileOut" is an input in spite of its name: the reference is const, the object is sent like
  // "TcFileIn", and nothing is read back into it. The employee numbers are already a Variant and
  // need no wrapper. The lookup, DBDT and file format options are single bytes passed on without a
  // range check.
  Call("CreatePRBatchDetails")
      .In("PrBatchNumber", prBatchNumber)
      .In("TwoChecksPerEE", twoChecksPerEE)
      .In("CalcCheckLines", calcCheckLines)
      .In("CheckType", checkType)
      .In("Check945Type", check945Type)
      .In("NumberOfChecks", numberOfChecks)
      .In("SalaryOrHourly", salaryOrHourly)
      .In("EENumbers", eeNumbers)
      .In("TcFileIn", ObjectValue(tcFileIn))
      .In("TcFileOut", ObjectValue(tcFileOut))
      .In("TcLookupOption", tcLookupOption)
      .In("TcDBDTOption", tcDBDTOption)
      .In("TcFourDigitYear", tcFourDigitYear)
      .In("TcFileFormat", tcFileFormat)
      .In("TcAutoImportJobCodes", tcAutoImportJobCodes)
      .In("TcUseEmployeePayRates", tcUseEmployeePayRates)
      .Send();
}

void TqxPayrollProcessingProxy::LoadYTD(int32_t cl_Nbr, int32_t co_Nbr, int32_t year,
                                        int32_t eeNbr) {
  // The keys use underscores, "Cl_Nbr" and "Co_Nbr", where the services billing request below
  // writes "ClNbr" and "CoNbr" for the same kind of value.
  Call("LoadYTD")
      .In("Cl_Nbr", cl_Nbr)
      .In("Co_Nbr", co_Nbr)
      .In("Year", year)
      .In("EeNbr", eeNbr)
      .Send();
}

void TqxPayrollProcessingProxy::ProcessBillingForServices(int32_t clNbr, int32_t coNbr,
                                                          const AnsiString& list, TDateTime effDate,
                                                          const AnsiString& notes) {
  // The list is passed as one opaque string, and the notes are sent even when empty, so the
  // request has the same set of keys on each call.
  Call("ProcessBillingForServices")
      .In("ClNbr", clNbr)
      .In("CoNbr", coNbr)
      .In("List", list)
      .In("EffDate", DateTimeValue(effDate))
      .In("Notes", notes)
      .Send();
}

bool TqxPayrollProcessingProxy::IsQuarterEndCleanupNecessary(int32_t coNbr, TDateTime qtrEndDate) {
  // Uses the same two keys as the first part of DoQuarterEndCleanup, "CoNbr" and "QTREndDate", but
  // only asks the question. It does not start the cleanup, and DoQuarterEndCleanup does not call
  // it first.
  return Call("IsQuarterEndCleanupNecessary")
      .In("CoNbr", coNbr)
      .In("QTREndDate", DateTimeValue(qtrEndDate))
      .Send()
      .NonZero("Result");
}

void TqxPayrollProcessingProxy::ProcessPrenoteACH(
    const Ref<IObject>& achOptions, const AnsiString& achFolder, bool aPrenoteCLAccounts,
    const Ref<IObject>& achDataStream, Ref<IStream>& achFile, Ref<IStream>& achRegularReport,
    Ref<IStream>& achDetailedReport, Ref<zb::IzbListOfValues>& achSave, AnsiString& achFileName,
    AnsiString& aExceptions) {
  // None of the outputs is named in this request, so the caller's old streams and texts are
  // neither sent nor cleared. They keep their values if Send throws.
  TqxProxyReply reply = Call("ProcessPrenoteACH")
                            .In("ACHOptions", ObjectValue(achOptions))
                            .In("ACHFolder", achFolder)
                            .In("APrenoteCLAccounts", aPrenoteCLAccounts)
                            .In("ACHDataStream", ObjectValue(achDataStream))
                            .Send();
  // The part of the answer common to the three ACH methods is read by the shared helper; the file
  // name and the exceptions text are read here because ProcessSBACH has no file name output.
  ReadAchStreams(reply, achFile, achRegularReport, achDetailedReport, achSave);
  achFileName = reply.String("AchFileName");
  aExceptions = reply.String("AExceptions");
}

void TqxPayrollProcessingProxy::ProcessManualACH(
    bool bPreprocess, bool bVRQ, const AnsiString& achFolder,
    const AnsiString& batchBANK_REGISTER_TYPE, const Ref<IObject>& achOptions,
    const Ref<IObject>& achDataStream, Ref<IStream>& achFile, Ref<IStream>& achRegularReport,
    Ref<IStream>& achDetailedReport, Ref<zb::IzbListOfValues>& achSave, AnsiString& achFileName,
    AnsiString& aExceptions) {
  // Differs from the prenote request in its inputs only: two flags and the bank register type
  // replace "APrenoteCLAccounts". The answer is unpacked the same way, so a change to one of the
  // two usually concerns the other.
  TqxProxyReply reply = Call("ProcessManualACH")
                            .In("bPreprocess", bPreprocess)
                            .In("bVRQ", bVRQ)
                            .In("ACHFolder", achFolder)
                            .In("BatchBANK_REGISTER_TYPE", batchBANK_REGISTER_TYPE)
                            .In("ACHOptions", ObjectValue(achOptions))
                            .In("ACHDataStream", ObjectValue(achDataStream))
                            .Send();
  // Exceptions come back as text beside the streams and are not turned into a C++ error, so the
  // caller has to inspect aExceptions after a normal return.
  ReadAchStreams(reply, achFile, achRegularReport, achDetailedReport, achSave);
  achFileName = reply.String("AchFileName");
  aExceptions = reply.String("AExceptions");
}

void TqxPayrollProcessingProxy::ProcessSBACH(
    const AnsiString& achFolder, const Ref<IObject>& achOptions, bool reversalACH, TDateTime dtFrom,
    TDateTime dtTo, int32_t statusFromIndex, int32_t statusToIndex, bool blockNegativeChecks,
    bool blockTrustImpound, bool blockTaxImpound, bool blockBillingImpound, bool blockCompanyDD,
    int32_t includeOffsets, int32_t iSB_BANK_ACCOUNTS_NBR, int32_t combine, int64_t fThreshold,
    bool bUseSBEIN, bool bVRQ, bool bPreprocess, const Ref<IObject>& achDataStream,
    Ref<IStream>& achFile, Ref<IStream>& achRegularReport, Ref<IStream>& achDetailedReport,
    Ref<zb::IzbListOfValues>& achSave, AnsiString& aExceptions, AnsiString& aWarnings) {
  // These four outputs are also arguments of the request, so they are set to null first and travel
  // empty instead of carrying objects from an earlier run. The data stream must therefore not be
  // the same variable as one of them: it would be emptied here before it is sent.
  achFile = nullptr;
  achRegularReport = nullptr;
  achDetailedReport = nullptr;
  achSave = nullptr;
  // The threshold is an int64 amount and needs CurrencyValue, unlike the double amounts in the
  // quarter-end methods. The two text outputs, exceptions and warnings, are not named in the
  // request and are not cleared beforehand, so after a failed Send they still hold the caller's
  // earlier text while the four references above are null.
  TqxProxyReply reply = Call("ProcessSBACH")
                            .In("ACHFolder", achFolder)
                            .In("ACHOptions", ObjectValue(achOptions))
                            .In("ReversalACH", reversalACH)
                            .In("dtFrom", DateTimeValue(dtFrom))
                            .In("dtTo", DateTimeValue(dtTo))
                            .In("StatusFromIndex", statusFromIndex)
                            .In("StatusToIndex", statusToIndex)
                            .In("BlockNegativeChecks", blockNegativeChecks)
                            .In("BlockTrustImpound", blockTrustImpound)
                            .In("BlockTaxImpound", blockTaxImpound)
                            .In("BlockBillingImpound", blockBillingImpound)
                            .In("BlockCompanyDD", blockCompanyDD)
                            .In("IncludeOffsets", includeOffsets)
                            .In("iSB_BANK_ACCOUNTS_NBR", iSB_BANK_ACCOUNTS_NBR)
                            .In("Combine", combine)
                            .In("fThreshold", CurrencyValue(fThreshold))
                            .In("bUseSBEIN", bUseSBEIN)
                            .In("bVRQ", bVRQ)
                            .In("bPreprocess", bPreprocess)
                            .In("ACHDataStream", ObjectValue(achDataStream))
                            .In("AchFile", ObjectValue(achFile))
                            .In("AchRegularReport", ObjectValue(achRegularReport))
                            .In("AchDetailedReport", ObjectValue(achDetailedReport))
                            .In("AchSave", ObjectValue(achSave))
                            .Send();
  // Replaces the nulls set above with what the answer holds.
  ReadAchStreams(reply, achFile, achRegularReport, achDetailedReport, achSave);
  aExceptions = reply.String("AExceptions");
  aWarnings = reply.String("AWarnings");
}

void TqxPayrollProcessingProxy::CopyPayroll(int32_t aPayrollNbr) {
  // No number for the copy is returned, so a caller that needs it must find it by other means.
  Call("CopyPayroll").In("APayrollNbr", aPayrollNbr).Send();
}

void TqxPayrollProcessingProxy::VoidPayroll(int32_t aPayrollNbr, bool voidTaxChecks,
                                            bool voidAgencyChecks, bool voidBillingChecks,
                                            bool printReports, bool deleteInvoice,
                                            bool blockBilling) {
  // Each kind of check has its own flag and is sent separately; the flags are not combined or
  // checked against each other here.
  Call("VoidPayroll")
      .In("APayrollNbr", aPayrollNbr)
      .In("VoidTaxChecks", voidTaxChecks)
      .In("VoidAgencyChecks", voidAgencyChecks)
      .In("VoidBillingChecks", voidBillingChecks)
      .In("PrintReports", printReports)
      .In("DeleteInvoice", deleteInvoice)
      .In("BlockBilling", blockBilling)
      .Send();
}

void TqxPayrollProcessingProxy::DeletePayroll(int32_t aPayrollNbr) {
  // The request goes out at once, without a confirmation or a state check on this side, so any
  // such step belongs before the call.
  Call("DeletePayroll").In("APayrollNbr", aPayrollNbr).Send();
}

void TPrCheckPrintingProxy::PrintChecks(int32_t payrollNbr, zb::IzbStringList& checkNumbers,
                                        uint8_t checkType, bool currentTOA, bool printReports,
                                        const AnsiString& checkForm, bool preview,
                                        TDateTime checkDate, bool skipCheckStubCheck,
                                        bool dontPrintBankInfo, bool hideBackground,
                                        bool forcePrintVoucher) {
  // The list object itself is not sent, only its text, so other data kept in the list does not
  // reach the server. The key contains a dot, "CheckNumbers.Text", and the same key is used for
  // the answer.
  TqxProxyReply reply = Call("PrintChecks")
                            .In("PayrollNbr", payrollNbr)
                            .In("CheckNumbers.Text", checkNumbers.GetText())
                            .In("CheckType", checkType)
                            .In("CurrentTOA", currentTOA)
                            .In("PrintReports", printReports)
                            .In("CheckForm", checkForm)
                            .In("Preview", preview)
                            .In("CheckDate", DateTimeValue(checkDate))
                            .In("SkipCheckStubCheck", skipCheckStubCheck)
                            .In("DontPrintBankInfo", dontPrintBankInfo)
                            .In("HideBackground", hideBackground)
                            .In("ForcePrintVoucher", forcePrintVoucher)
                            .Send();
  // The list is both input and output. If it went out with 101 and 102 and the answer's text holds
  // only 102, the caller's list then holds only 102. Callers who need the original numbers must
  // copy them first. If Send throws, this line is not reached and the list is unchanged.
  checkNumbers.SetText(reply.String("CheckNumbers.Text"));
}

void RegisterPayrollProcessingModule(IqxModuleRegister& reg) {
  // The lambda captures nothing, so no proxy is shared between look-ups. The identifier belongs to
  // the interface named in the class's ZB_INTERFACES line, and the two should change together.
  reg.RegisterModule(
      [](Ref<zb::IInterface>& out) { out = zb::Construct<TqxPayrollProcessingProxy>(); },
      IqxPayrollProcessing::IID, "Payroll Processing Module");
}

void RegisterPayrollCheckPrintingModule(IqxModuleRegister& reg) {
  // Registered apart from payroll processing, so either service can be present without the other.
  reg.RegisterModule([](Ref<zb::IInterface>& out) { out = zb::Construct<TPrCheckPrintingProxy>(); },
                     IqxPayrollCheckPrint::IID, "Payroll Check Printing");
}

}  // namespace qx
