#pragma once
// "Task Process Tax Payments": pays the tax liabilities of a list of clients. Interface
// form TqxProcessTaxPaymentsTaskProxy; component form TPayTaxesQueueTask, whose execution
// through the helper runs per client a "PayTaxes" sub-task (then, when the server asks for
// it, a "PrintChecksAndCouponsForTaxes" one) and finally one "FinalizeTaxPayments" sub-task
// whose result holds the eight result streams.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "classlib/component/collection.h"
#include "framework/values/report_results.h"
#include "framework/values/tax_payments_params.h"
#include "tasks/component/payment_params.h"
#include "tasks/component/queue_task.h"
#include "tasks/task_proxy.h"

namespace qx {

inline constexpr char kProcessTaxPaymentsTaskType[] = "Task Process Tax Payments";

class IqxProcessTaxPaymentsTask : public virtual IqxTask {
 public:
  ZB_IID("{1FD823E3-B8C9-4FA5-BD4B-01BA1E9E4361}");
  virtual Ref<IqxTaxPaymentsTaskParams> GetParams() = 0;
  virtual bool GetForceChecks() = 0;
  virtual void SetForceChecks(bool value) = 0;
  virtual AnsiString GetEftpReference() = 0;
  virtual void SetEftpReference(const AnsiString& value) = 0;
  // Report results of the printed checks.
  virtual Ref<zb::IQxDualStream> GetCheckResults() = 0;
  virtual Ref<zb::IQxDualStream> GetAchFile() = 0;
  // Report results of the ACH report.
  virtual Ref<zb::IQxDualStream> GetAchReportResults() = 0;
  virtual Ref<zb::IQxDualStream> GetEftpFile() = 0;
  virtual Ref<zb::IQxDualStream> GetNyDebitFile() = 0;
  virtual Ref<zb::IQxDualStream> GetMaDebitFile() = 0;
  virtual Ref<zb::IQxDualStream> GetCaDebitFile() = 0;
  // Text lines in groups: a tab caption, one more line, a line count n, n lines of a file.
  virtual Ref<zb::IQxDualStream> GetAsciiFiles() = 0;
};

// Own fields after the common form: the parameter collection's plain form, Boolean
// ForceChecks, String EftpReference, then the eight result streams as nested streams
// (CheckResults, AchFile, AchReportResults, EftpFile, NyDebitFile, MaDebitFile,
// CaDebitFile, AsciiFiles; length 0 for none, which reads back as an empty stream).
class TqxProcessTaxPaymentsTaskProxy : public TqxCustomTaskProxy,
                                       public virtual IqxProcessTaxPaymentsTask {
  ZB_INTERFACES(TqxCustomTaskProxy, IqxProcessTaxPaymentsTask)
  ZB_CLASS(TqxProcessTaxPaymentsTaskProxy, TqxCustomTaskProxy, kProcessTaxPaymentsTaskType)

 public:
  void DoOnConstruction() override;

  Ref<IqxTaxPaymentsTaskParams> GetParams() override { return params_; }
  bool GetForceChecks() override { return forceChecks_; }
  void SetForceChecks(bool value) override { forceChecks_ = value; }
  AnsiString GetEftpReference() override { return eftpReference_; }
  void SetEftpReference(const AnsiString& value) override { eftpReference_ = value; }
  Ref<zb::IQxDualStream> GetCheckResults() override { return results_[0]; }
  Ref<zb::IQxDualStream> GetAchFile() override { return results_[1]; }
  Ref<zb::IQxDualStream> GetAchReportResults() override { return results_[2]; }
  Ref<zb::IQxDualStream> GetEftpFile() override { return results_[3]; }
  Ref<zb::IQxDualStream> GetNyDebitFile() override { return results_[4]; }
  Ref<zb::IQxDualStream> GetMaDebitFile() override { return results_[5]; }
  Ref<zb::IQxDualStream> GetCaDebitFile() override { return results_[6]; }
  Ref<zb::IQxDualStream> GetAsciiFiles() override { return results_[7]; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  Ref<TqxTaxPaymentsTaskParams> params_;
  bool forceChecks_ = false;
  AnsiString eftpReference_;
  std::array<Ref<zb::IQxDualStream>, 8> results_;
};

// One client of the component task. Published: ClNbr, CustomClientNumber,
// FedTaxLiabilityList, StateTaxLiabilityList, SUITaxLiabilityList, LocalTaxLiabilityList;
// the binary property "Params" (always written): byte 1, the parameter stream's Integer
// length and bytes; or the single byte 0 when there are no parameters.
class TPayTaxesTaskFilterItem : public zb::TCollectionItem {
  ZB_RTTI(TPayTaxesTaskFilterItem, zb::TCollectionItem)

 public:
  int32_t ClNbr = 0;
  AnsiString CustomClientNumber;
  AnsiString FedTaxLiabilityList;
  AnsiString StateTaxLiabilityList;
  AnsiString SUITaxLiabilityList;
  AnsiString LocalTaxLiabilityList;
  // The client's payment parameters (a TTaxPaymentParams form); nil until its "PayTaxes"
  // sub-task returns.
  Ref<zb::IQxDualStream> PaymentParams;
  // The numbers of its sub-tasks; none until they are added.
  std::optional<int32_t> PaySubTask;
  std::optional<int32_t> PrintSubTask;
  // True once finalize results that covered the client are stored: it is not finalized
  // again. FinalizedLengths: the size of the client's part of R1..R8 (the first client a
  // finalizing covered holds all it returned, the others 0), in bytes; once a finalizing
  // has joined R1's and R3's report results to those of another, theirs in reports.
  // Streamed, only for a finalized client, as the binary property "Finalized" (eight
  // Integers in bytes) or "Finalized2" (the same with R1 and R3 in reports). A task read
  // back without any, but with stored finalize results, takes every client that has
  // parameters as finalized, the first of them holding all of R1..R8.
  bool Finalized = false;
  std::array<int32_t, 8> FinalizedLengths{};
  // True while R1's and R3's lengths count bytes (each client's part of them then a
  // report-results set of its own, as its finalizing returned it).
  bool FinalizedReportBytes = false;

  void DefineProperties(zb::TFiler& filer) override;
  // From another item: the published values and a copy of the parameters.
  void Assign(const zb::TPersistent* source) override;

  TPayTaxesTaskFilterItem() = default;  // for Construct only
};

class TPayTaxesTaskFilterCollection : public zb::TCollection {
  ZB_RTTI(TPayTaxesTaskFilterCollection, zb::TCollection)

 public:
  TPayTaxesTaskFilterCollection() : zb::TCollection(TPayTaxesTaskFilterItem::StaticClass()) {}
  TPayTaxesTaskFilterItem* Add() { return AddItem<TPayTaxesTaskFilterItem>(); }
  TPayTaxesTaskFilterItem* GetItem(int32_t index) const {
    return Item<TPayTaxesTaskFilterItem>(index);
  }
};

// Published after the base's: DaysToStayInQueue again with the stream default 10 (made
// 10), Filter, ForceChecks, EftpReference, DateTimeStarted. The eight result streams R1..R8
// (Results[0..7], made empty) are "Params2" in the order R1, R6, R7, R2, R3, R8, R4, R5,
// each read back into its stream; the older "Params" holds R1, R6, R7, R2 and, when data
// remains, R8. A task finalized in several runs (a client's "PayTaxes" failed and was paid
// by a later Run) keeps the results of each, in the order of each finalizing's first
// client in the filter: R1 (check results) and R3 (ACH report results) as one
// report-results set holding every finalizing's reports, the others as every finalizing's
// bytes one after the other.
class TPayTaxesQueueTask : public TParallelQueueTask {
  ZB_RTTI(TPayTaxesQueueTask, TParallelQueueTask)

 public:
  Ref<TPayTaxesTaskFilterCollection> Filter;
  bool ForceChecks = false;
  AnsiString EftpReference;
  zb::TDateTime DateTimeStarted = 0;
  std::array<Ref<zb::IQxDualStream>, 8> Results;
  // The number of the finalizing sub-task; none until it is added (a helper may number
  // its sub-tasks from 0).
  std::optional<int32_t> FinalizingSubTask;

  void DoOnConstruction() override;
  // A new "Task Process Tax Payments" with one parameter item per filter item (ClNbr,
  // CustomClientNumber, the four lists), ForceChecks and EftpReference.
  Ref<IqxTask> CreateQueueTask() override;
  AnsiString GetTaskResultFrameClass() const override { return "TPayTaxesReturnsResultFrame"; }
  AnsiString TaskTypeDescription() const override { return "Process Tax Payments"; }
  // True only when no sub-task is outstanding.
  bool OnCancelQuery() override { return SubTasksRunning() == 0; }
  void Run() override;
  void SubTaskFinished(const Ref<IBasicQueueSubTask>& subTask) override;

 protected:
  void ReadParams(zb::TStream& block) override;
  void ReadParams2(zb::TStream& block) override;
  void WriteParams2(zb::TStream& block) override;

 private:
  void AddPrintSubTask(TPayTaxesTaskFilterItem& item, const AnsiString& printText);
  // Adds the finalizing sub-task for the clients that have parameters and are not
  // finalized yet; nothing when there is none.
  void Finalize();
  // True when any of R1..R8 holds data.
  bool FinalizeResultsStored() const;
  // A task read back from a form without finalized clients but with stored results: its
  // clients with parameters are taken as finalized, the first holding all the results.
  void TakeStoredResultsAsFinalized();
  // The eight streams of the finalizing sub-task put into R1..R8 at the place of its first
  // client; its clients marked finalized. Fewer than eight streams, or report results
  // to join that do not read, raise and store nothing.
  void StoreFinalizeResults(zb::IQxDualStream& results);
  // The parts of R<k+1> that the filter items hold (0 for an item not finalized), in the
  // unit of the R, fitted to what R<k+1> holds: lengths that do not add up to it (or, in
  // bytes, do not end on its report-results sets) make the whole R the first finalized
  // client's. `stored` is the size of R<k+1> in that unit; `parts` its sets' ends, in
  // bytes, with their report counts (for R1 and R3).
  std::vector<int64_t> StoredParts(size_t k, int64_t stored,
                                   const std::vector<std::pair<int64_t, int32_t>>& parts) const;

  // The indexes of the filter items that the finalizing sub-task covers.
  std::vector<int32_t> finalizingItems_;
};

// The report results that R1 or R3 (CheckResults, AchReportResults) holds: one
// report-results set, or, as tasks finalized in several runs were stored before, one set
// per finalizing one after the other, read as one set (PrinterName and Descr of the
// first). Empty for nil or an empty stream; a set that does not read raises.
Ref<TrwReportResults> ReadTaxPaymentReportResults(const Ref<zb::IQxDualStream>& stream);

}  // namespace qx
