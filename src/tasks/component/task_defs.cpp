/*
 * Declares the published parameters of the component task types and moves their stream parameters
 * in and out of the component stream. Simple values go through the property tables, while streams
 * go through the ReadParams and WriteParams2 hooks that TBasicQueueTask calls from its
 * DefineProperties. The payroll creation task instead defines a binary property of its own for its
 * import file. Streams and option objects that reading or publishing relies on are made in
 * DoOnConstruction or just before the read. Each reader must take blocks in the order its writer
 * puts them.
 */
#include "tasks/component/task_defs.h"

#include "classlib/component/property_stream.h"
#include "classlib/component/published.h"

namespace qx {

// The names here and in the next two lists follow the enumerators in declaration order, so
// loByName is 0 and loBySSN is 2. A new enumerator needs its name added at the same place.
ZB_DEFINE_ENUM_INFO(TCImportLookupOption, "loByName", "loByNumber", "loBySSN")
ZB_DEFINE_ENUM_INFO(TCImportDBDTOption, "loFull", "loSmart")
ZB_DEFINE_ENUM_INFO(TCFileFormatOption, "loFixed", "loCommaDelimited")

// ---- TDefCreatePayrollsQueueTask

using TDefCreatePR = TDefCreatePayrollsQueueTask;
// TcImportSourceFile is missing from this table because it is a stream; DefineProperties below
// handles it. AsDateTime marks the three date values as dates instead of leaving them to be
// treated by their C++ type.
ZB_PUBLISHED(TDefCreatePayrollsQueueTask, TParallelQueueTask,
             zb::Published("CLNbr", &TDefCreatePR::CLNbr),
             zb::Published("CONbr", &TDefCreatePR::CONbr),
             zb::Published("PrList", &TDefCreatePR::PrList),
             zb::Published("CheckDate", &TDefCreatePR::CheckDate).AsDateTime(),
             zb::Published("PeriodBeginDate", &TDefCreatePR::PeriodBeginDate).AsDateTime(),
             zb::Published("PeriodEndDate", &TDefCreatePR::PeriodEndDate).AsDateTime(),
             zb::Published("BatchFreq", &TDefCreatePR::BatchFreq),
             zb::Published("CheckDateReplace", &TDefCreatePR::CheckDateReplace),
             zb::Published("SalaryOrHourly", &TDefCreatePR::SalaryOrHourly),
             zb::Published("EEList", &TDefCreatePR::EEList),
             zb::Published("CheckComments", &TDefCreatePR::CheckComments),
             zb::Published("BlockAgencies", &TDefCreatePR::BlockAgencies),
             zb::Published("Block401K", &TDefCreatePR::Block401K),
             zb::Published("BlockACH", &TDefCreatePR::BlockACH),
             zb::Published("BlockBilling", &TDefCreatePR::BlockBilling),
             zb::Published("BlockTaxDeposits", &TDefCreatePR::BlockTaxDeposits),
             zb::Published("BlockChecks", &TDefCreatePR::BlockChecks),
             zb::Published("BlockTimeOff", &TDefCreatePR::BlockTimeOff),
             zb::Published("CheckFreq", &TDefCreatePR::CheckFreq),
             zb::Published("PaySalary", &TDefCreatePR::PaySalary),
             zb::Published("PayHours", &TDefCreatePR::PayHours),
             zb::Published("LoadDefaults", &TDefCreatePR::LoadDefaults),
             zb::Published("PRTemplateNbr", &TDefCreatePR::PRTemplateNbr),
             zb::Published("PRFilterNbr", &TDefCreatePR::PRFilterNbr),
             zb::Published("AutoCommit", &TDefCreatePR::AutoCommit),
             zb::Published("TcImportSource", &TDefCreatePR::TcImportSource),
             zb::Published("TcLookupOption", &TDefCreatePR::TcLookupOption),
             zb::Published("TcDBDTOption", &TDefCreatePR::TcDBDTOption),
             zb::Published("TcFileFormat", &TDefCreatePR::TcFileFormat),
             zb::Published("TcFourDigitYear", &TDefCreatePR::TcFourDigitYear),
             zb::Published("TcAutoImportJobCodes", &TDefCreatePR::TcAutoImportJobCodes),
             zb::Published("TcUseEmployeePayRates", &TDefCreatePR::TcUseEmployeePayRates))

void TDefCreatePayrollsQueueTask::DefineProperties(zb::TFiler& filer) {
  // The inherited properties are defined first, so "Params" and "Params2" come before
  // "TcSourceFile".
  TParallelQueueTask::DefineProperties(filer);
  filer.DefineBinaryProperty(
      "TcSourceFile",
      [this](zb::TStream& block) {
        // The content goes into a new stream that is assigned only at the end, so a failed copy
        // leaves the previous file in place and other holders of the old stream do not see it
        // change. There is no length prefix as in the "Params2" blocks: whatever remains in the
        // property's block is the file.
        Ref<zb::IQxDualStream> file = zb::TMemStream::Create();
        file->RealStream().CopyBytesFrom(block, block.Remaining());
        // Copying leaves the position at the end; without the rewind the next reader would find no
        // bytes.
        file->SetPosition(0);
        TcImportSourceFile = file;
      },
      [this](zb::TStream& block) {
        // The last argument of DefineBinaryProperty already keeps the writer from being needed
        // when no file is set; the assertion states that condition before the stream is used.
        zb::ZbAssert(TcImportSourceFile != nullptr, "No import file to write");
        // A count of 0 asks for the whole file, wherever its position stands. The rewind
        // afterwards lets the task's next reader start at the first byte.
        block.CopyFrom(TcImportSourceFile->RealStream(), 0);
        TcImportSourceFile->SetPosition(0);
      },
      TcImportSourceFile != nullptr);
}

// ---- TDefPreprocessPayrollsQueueTask

using TDefPreprocessPR = TDefPreprocessPayrollsQueueTask;
// Has no stream parameters, so it keeps the base hooks and its "Params2" block stays empty.
ZB_PUBLISHED(TDefPreprocessPayrollsQueueTask, TParallelQueueTask,
             zb::Published("PrList", &TDefPreprocessPR::PrList),
             zb::Published("PRMessage", &TDefPreprocessPR::PRMessage),
             zb::Published("CompanyName", &TDefPreprocessPR::CompanyName),
             zb::Published("CheckDate", &TDefPreprocessPR::CheckDate).AsDateTime(),
             zb::Published("RunNumber", &TDefPreprocessPR::RunNumber),
             zb::Published("CoNbr", &TDefPreprocessPR::CoNbr))

// ---- TDefProcessPayrollsQueueTask

using TDefProcessPR = TDefProcessPayrollsQueueTask;
// PrintStream is not in this table; it travels as the single block of "Params2".
ZB_PUBLISHED(TDefProcessPayrollsQueueTask, TParallelQueueTask,
             zb::Published("bAllPayrolls", &TDefProcessPR::bAllPayrolls),
             zb::Published("PayrollAge", &TDefProcessPR::PayrollAge).AsDateTime(),
             zb::Published("PrList", &TDefProcessPR::PrList),
             zb::Published("PrintChecks", &TDefProcessPR::PrintChecks),
             zb::Published("PRMessage", &TDefProcessPR::PRMessage),
             zb::Published("CoList", &TDefProcessPR::CoList),
             zb::Published("Destination", &TDefProcessPR::Destination),
             zb::Published("CompanyName", &TDefProcessPR::CompanyName),
             zb::Published("CheckDate", &TDefProcessPR::CheckDate).AsDateTime(),
             zb::Published("RunNumber", &TDefProcessPR::RunNumber),
             zb::Published("CoNbr", &TDefProcessPR::CoNbr))

void TDefProcessPayrollsQueueTask::ReadParams(zb::TStream& block) { ReadParams2(block); }

void TDefProcessPayrollsQueueTask::ReadParams2(zb::TStream& block) {
  // ReadQueueTaskBlock asserts that it has a target, and this class makes no stream at
  // construction. An existing stream is refilled in place, so others holding a reference to it see
  // the new content.
  if (!PrintStream) PrintStream = zb::TMemStream::Create();
  ReadQueueTaskBlock(block, PrintStream);
}

// PrintStream may still be nil here. It is then written as length 0, and a task read from that
// gets an empty stream instead of nil.
void TDefProcessPayrollsQueueTask::WriteParams2(zb::TStream& block) {
  WriteQueueTaskBlock(block, PrintStream);
}

// ---- TDefRunReportQueueTask

ZB_PUBLISHED(TDefRunReportQueueTask, TParallelQueueTask,
             zb::Published("ClientID", &TDefRunReportQueueTask::ClientID),
             zb::Published("Destination", &TDefRunReportQueueTask::Destination)
                 .Default(int64_t(TrwReportDestination::rdtPreview)))

void TDefRunReportQueueTask::DoOnConstruction() {
  // The base construction runs first, then both streams are made. ReadParams2 passes them straight
  // to ReadQueueTaskBlock, which asserts on nil, so they must exist before the component is read.
  TParallelQueueTask::DoOnConstruction();
  ReportList = zb::TMemStream::Create();
  ReportResults = zb::TMemStream::Create();
}

// The older "Params" block has the same layout as "Params2", so one reader serves both. Should a
// component stream hold both, the one read later replaces the content of the earlier.
void TDefRunReportQueueTask::ReadParams(zb::TStream& block) { ReadParams2(block); }

// The blocks carry no names, so only their order tells them apart. A list of 5 bytes with empty
// results takes 4 + 5 + 4 = 13 bytes: length 5, the bytes, then length 0. The second read starts
// where the first stopped.
void TDefRunReportQueueTask::ReadParams2(zb::TStream& block) {
  ReadQueueTaskBlock(block, ReportList);
  ReadQueueTaskBlock(block, ReportResults);
}

// Must keep the same order as ReadParams2; swapping the two calls would load the results as the
// report list without any error.
void TDefRunReportQueueTask::WriteParams2(zb::TStream& block) {
  WriteQueueTaskBlock(block, ReportList);
  WriteQueueTaskBlock(block, ReportResults);
}

// ---- TDefReprintPayrollQueueTask

using TDefReprintPR = TDefReprintPayrollQueueTask;
// Only the added values are listed. ClientID, Destination and the two stream blocks, with their
// construction and hooks, come from the Run Report class.
ZB_PUBLISHED(TDefReprintPayrollQueueTask, TDefRunReportQueueTask,
             zb::Published("CheckDate", &TDefReprintPR::CheckDate).AsDateTime(),
             zb::Published("PrNbr", &TDefReprintPR::PrNbr),
             zb::Published("PrintReports", &TDefReprintPR::PrintReports),
             zb::Published("PrintInvoices", &TDefReprintPR::PrintInvoices),
             zb::Published("CurrentTOA", &TDefReprintPR::CurrentTOA),
             zb::Published("PayrollChecks", &TDefReprintPR::PayrollChecks),
             zb::Published("AgencyChecks", &TDefReprintPR::AgencyChecks),
             zb::Published("TaxChecks", &TDefReprintPR::TaxChecks),
             zb::Published("BillingChecks", &TDefReprintPR::BillingChecks),
             zb::Published("CheckForm", &TDefReprintPR::CheckForm),
             zb::Published("MiscCheckForm", &TDefReprintPR::MiscCheckForm),
             zb::Published("SkipCheckStubCheck", &TDefReprintPR::SkipCheckStubCheck))

// ---- TDefACHQueueTask

ZB_PUBLISHED(TDefACHQueueTask, TBasicQueueTask,
             zb::Published("ACHOptions", &TDefACHQueueTask::ACHOptions),
             zb::Published("ReversalACH", &TDefACHQueueTask::ReversalACH),
             zb::Published("dtFrom", &TDefACHQueueTask::dtFrom).AsDateTime(),
             zb::Published("dtTo", &TDefACHQueueTask::dtTo).AsDateTime(),
             zb::Published("StatusFromIndex", &TDefACHQueueTask::StatusFromIndex),
             zb::Published("StatusToIndex", &TDefACHQueueTask::StatusToIndex),
             zb::Published("BlockNegativeChecks", &TDefACHQueueTask::BlockNegativeChecks),
             zb::Published("BlockTrustImpound", &TDefACHQueueTask::BlockTrustImpound),
             zb::Published("BlockTaxImpound", &TDefACHQueueTask::BlockTaxImpound),
             zb::Published("BlockBillingImpound", &TDefACHQueueTask::BlockBillingImpound),
             zb::Published("BlockCompanyDD", &TDefACHQueueTask::BlockCompanyDD),
             zb::Published("IncludeOffsets", &TDefACHQueueTask::IncludeOffsets),
             zb::Published("iSB_BANK_ACCOUNTS_NBR", &TDefACHQueueTask::iSB_BANK_ACCOUNTS_NBR),
             zb::Published("Combine", &TDefACHQueueTask::Combine),
             zb::Published("fThreshold", &TDefACHQueueTask::fThreshold).AsCurrency().NoDefault(),
             zb::Published("bUseSBEIN", &TDefACHQueueTask::bUseSBEIN),
             zb::Published("bVRQ", &TDefACHQueueTask::bVRQ),
             zb::Published("bPreprocess", &TDefACHQueueTask::bPreprocess))

void TDefACHQueueTask::DoOnConstruction() {
  TBasicQueueTask::DoOnConstruction();
  // ACHOptions is published as an object, so it is made here to give the property an instance from
  // the start. ACHDataStream is not made here and stays nil until something assigns it.
  ACHOptions = zb::Construct<TACHOptions>();
}

}  // namespace qx
