#pragma once
// Two task types of the quarter's paperwork. "Task Process Tax Returns" produces the
// quarterly tax returns (interface form TqxProcessTaxReturnsTaskProxy, component form
// TProcessQarterReturnsTask); "Task Rebuild VMR History" reprints the payrolls of a period
// to the mail room for a list of client and company pairs (TqxRebuildVMRHistoryTaskProxy,
// TReprintPayrollToVmrQueueTask).

#include "classlib/component/collection.h"
#include "classlib/component/published.h"
#include "classlib/object/list_of_values.h"
#include "classlib/object/string_list.h"
#include "tasks/component/queue_task.h"
#include "tasks/task_proxy.h"
#include "tasks/types/task_fields.h"

namespace qx {

inline constexpr char kProcessTaxReturnsTaskType[] = "Task Process Tax Returns";
inline constexpr char kRebuildVMRHistoryTaskType[] = "Task Rebuild VMR History";

enum class TProcessQuarterReturnsFilterSelections : uint8_t { fsAll, fsTaxOnly, fsNonTaxOnly };
enum class TProcessQuarterReturnsEeSort : uint8_t { eesSSN, eesLastName };
ZB_DECLARE_ENUM_INFO(TProcessQuarterReturnsFilterSelections);
ZB_DECLARE_ENUM_INFO(TProcessQuarterReturnsEeSort);

class IqxProcessTaxReturnsTask : public virtual IqxTask {
 public:
  ZB_IID("{A9B4343A-F7C7-4691-A9A8-0C10D5057584}");
  // January 1 of EndDate's year.
  virtual zb::TDateTime GetBegDate() = 0;
  virtual zb::TDateTime GetEndDate() = 0;
  // Stores EndDate; BegDate becomes January 1 of its year.
  virtual void SetEndDate(zb::TDateTime value) = 0;
  virtual bool GetAskForRefund() = 0;
  virtual TProcessQuarterReturnsEeSort GetEeSortMode() = 0;
  virtual void SetAskForRefund(bool value) = 0;
  virtual void SetEeSortMode(TProcessQuarterReturnsEeSort value) = 0;
  // The task's own list (shared): one line per client, "<client>,<numbers>".
  virtual Ref<zb::IzbStringList> GetFilter() = 0;
  virtual TProcessQuarterReturnsFilterSelections GetTaxFilter() = 0;
  virtual void SetTaxFilter(TProcessQuarterReturnsFilterSelections value) = 0;
  // Nil until the server's results are read.
  virtual Ref<zb::IzbListOfValues> GetResults() = 0;
  virtual bool GetSecureReport() = 0;
  virtual void SetSecureReport(bool value) = 0;
};

class IqxRebuildVMRHistoryTask : public virtual IqxTask {
 public:
  ZB_IID("{77B707C2-013E-4E77-B45E-F9F3007AF689}");
  virtual zb::TDateTime GetPeriodBegDate() = 0;
  virtual void SetPeriodBegDate(zb::TDateTime value) = 0;
  virtual zb::TDateTime GetPeriodEndDate() = 0;
  virtual void SetPeriodEndDate(zb::TDateTime value) = 0;
  // The task's own list (shared): sorted, case ignored, duplicates ignored.
  virtual Ref<zb::IzbStringList> GetClCoList() = 0;
};

// Own fields after the common form: Double EndDate (BegDate follows from it and is not
// stored), Byte EeSortMode, Boolean AskForRefund, Byte TaxFilter, Boolean SecureReport, the
// filter (an unsorted list made by the construction hook; reading replaces its lines), the
// results (none at first; a results stream of length 0 reads back as none).
class TqxProcessTaxReturnsTaskProxy : public TqxCustomTaskProxy,
                                      public virtual IqxProcessTaxReturnsTask {
  ZB_INTERFACES(TqxCustomTaskProxy, IqxProcessTaxReturnsTask)
  ZB_CLASS(TqxProcessTaxReturnsTaskProxy, TqxCustomTaskProxy, kProcessTaxReturnsTaskType)

 public:
  void DoOnConstruction() override;

  zb::TDateTime GetBegDate() override { return begDate_; }
  zb::TDateTime GetEndDate() override { return endDate_; }
  void SetEndDate(zb::TDateTime value) override;
  bool GetAskForRefund() override { return askForRefund_; }
  TProcessQuarterReturnsEeSort GetEeSortMode() override {
    return static_cast<TProcessQuarterReturnsEeSort>(eeSortMode_);
  }
  void SetAskForRefund(bool value) override { askForRefund_ = value; }
  void SetEeSortMode(TProcessQuarterReturnsEeSort value) override { eeSortMode_ = uint8_t(value); }
  Ref<zb::IzbStringList> GetFilter() override { return filter_; }
  TProcessQuarterReturnsFilterSelections GetTaxFilter() override {
    return static_cast<TProcessQuarterReturnsFilterSelections>(taxFilter_);
  }
  void SetTaxFilter(TProcessQuarterReturnsFilterSelections value) override {
    taxFilter_ = uint8_t(value);
  }
  Ref<zb::IzbListOfValues> GetResults() override { return results_; }
  bool GetSecureReport() override { return secureReport_; }
  void SetSecureReport(bool value) override { secureReport_ = value; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  double endDate_ = 0, begDate_ = 0;
  uint8_t eeSortMode_ = 0;
  bool askForRefund_ = false;
  uint8_t taxFilter_ = 0;
  bool secureReport_ = false;
  Ref<zb::TzbStringList> filter_;
  Ref<zb::TzbListOfValues> results_;
};

// Own fields after the common form: Double PeriodBegDate, Double PeriodEndDate, the list
// (made sorted, ignoring duplicates, by the construction hook; reading replaces its lines).
class TqxRebuildVMRHistoryTaskProxy : public TqxCustomTaskProxy,
                                      public virtual IqxRebuildVMRHistoryTask {
  ZB_INTERFACES(TqxCustomTaskProxy, IqxRebuildVMRHistoryTask)
  ZB_CLASS(TqxRebuildVMRHistoryTaskProxy, TqxCustomTaskProxy, kRebuildVMRHistoryTaskType)

 public:
  void DoOnConstruction() override;

  zb::TDateTime GetPeriodBegDate() override { return periodBegDate_; }
  void SetPeriodBegDate(zb::TDateTime value) override { periodBegDate_ = value; }
  zb::TDateTime GetPeriodEndDate() override { return periodEndDate_; }
  void SetPeriodEndDate(zb::TDateTime value) override { periodEndDate_ = value; }
  Ref<zb::IzbStringList> GetClCoList() override { return clCoList_; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  double periodBegDate_ = 0, periodEndDate_ = 0;
  Ref<zb::TzbStringList> clCoList_;
};

// ---- component form of "Task Process Tax Returns"

// Published: ClNbr, Nbrs.
class TProcessQuarterTaskFilterItem : public zb::TCollectionItem {
  ZB_RTTI(TProcessQuarterTaskFilterItem, zb::TCollectionItem)

 public:
  int32_t ClNbr = 0;
  AnsiString Nbrs;
  void Assign(const zb::TPersistent* source) override;
};

class TProcessQuarterTaskFilterCollection : public zb::TCollection {
  ZB_RTTI(TProcessQuarterTaskFilterCollection, zb::TCollection)

 public:
  TProcessQuarterTaskFilterCollection()
      : zb::TCollection(TProcessQuarterTaskFilterItem::StaticClass()) {}
  TProcessQuarterTaskFilterItem* Add() { return AddItem<TProcessQuarterTaskFilterItem>(); }
  TProcessQuarterTaskFilterItem* GetItem(int32_t index) const {
    return Item<TProcessQuarterTaskFilterItem>(index);
  }
};

// Published: ReportDesc, Message, CompanyDesc.
class TProcessQuarterTaskResultItem : public zb::TCollectionItem {
  ZB_RTTI(TProcessQuarterTaskResultItem, zb::TCollectionItem)

 public:
  AnsiString ReportDesc;
  AnsiString Message;
  AnsiString CompanyDesc;
  void Assign(const zb::TPersistent* source) override;
};

class TProcessQuarterTaskResultCollection : public zb::TCollection {
  ZB_RTTI(TProcessQuarterTaskResultCollection, zb::TCollection)

 public:
  TProcessQuarterTaskResultCollection()
      : zb::TCollection(TProcessQuarterTaskResultItem::StaticClass()) {}
  TProcessQuarterTaskResultItem* Add() { return AddItem<TProcessQuarterTaskResultItem>(); }
  TProcessQuarterTaskResultItem* GetItem(int32_t index) const {
    return Item<TProcessQuarterTaskResultItem>(index);
  }
};

// Published: Filtered, Filter, Results, TaxFilter (declared default fsAll), BegDate,
// EndDate, EeSortMode, AskForRefund, SecureReport. Made with EndDate the last day of the
// quarter that holds the last day of the previous month and BegDate the first day of that
// quarter (from the queue tasks' clock). The conversion sets EndDate, TaxFilter,
// EeSortMode, AskForRefund, SecureReport, then fills the task's filter with one line
// "<ClNbr>,<Nbrs>" per item whether Filtered or not; BegDate and the results stay behind.
class TProcessQarterReturnsTask : public TParallelQueueTask {
  ZB_RTTI(TProcessQarterReturnsTask, TParallelQueueTask)

 public:
  bool Filtered = false;
  Ref<TProcessQuarterTaskFilterCollection> Filter;
  Ref<TProcessQuarterTaskResultCollection> Results;
  TProcessQuarterReturnsFilterSelections TaxFilter = TProcessQuarterReturnsFilterSelections::fsAll;
  zb::TDateTime BegDate = 0;
  zb::TDateTime EndDate = 0;
  TProcessQuarterReturnsEeSort EeSortMode = TProcessQuarterReturnsEeSort::eesSSN;
  bool AskForRefund = false;
  bool SecureReport = false;

  void DoOnConstruction() override;
  Ref<IqxTask> CreateQueueTask() override;
  AnsiString TaskTypeDescription() const override { return "Tax Return Processing"; }
  void Run() override {}
  void SubTaskFinished(const Ref<IBasicQueueSubTask>&) override {}
};

// ---- component form of "Task Rebuild VMR History"

// Published: PeriodBegDate, PeriodEndDate, ClCoNbr (client and company numbers,
// alternating, separated by ","). The conversion sets both dates, then adds a line per
// pair of whole non-zero numbers (other pairs are dropped, never raised).
class TReprintPayrollToVmrQueueTask : public TParallelQueueTask {
  ZB_RTTI(TReprintPayrollToVmrQueueTask, TParallelQueueTask)

 public:
  zb::TDateTime PeriodBegDate = 0;
  zb::TDateTime PeriodEndDate = 0;
  AnsiString ClCoNbr;

  Ref<IqxTask> CreateQueueTask() override;
  AnsiString TaskTypeDescription() const override { return "Rebuild VMR history"; }
};

// The default EndDate of a tax return task made on `today`: the end of the quarter that
// holds the last day of the month before today's.
zb::TDateTime DefaultTaxReturnsEndDate(zb::TDateTime today);

// Adds the "<client>,<company>" lines of a ClCoNbr text to `list`: pieces between "," taken
// two at a time, a pair kept when both are whole non-zero numbers (leading zeros dropped),
// an odd last piece dropped. The lines go in sorted, so a sorted list only appends.
void AddClCoPairs(const AnsiString& clCoNbr, zb::IzbStringList& list);

}  // namespace qx
