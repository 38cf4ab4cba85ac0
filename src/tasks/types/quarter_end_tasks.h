#pragma once
// The two quarter-end task types. "Task Preprocess Quarter End" prepares companies for the
// quarter's end (interface form TQxPreprocessQuarterEndTaskProxy, component form
// TPreProcessForQuarterTask); "Task Quarter End Cleanup" cleans up a client's companies up
// to a quarter end (TqxQECTaskProxy, TQuarterEndCleanupQueueTask). Both are printable;
// their filters and results travel as nested streams holding the collections'
// self-describing forms.

#include "classlib/component/collection.h"
#include "classlib/component/published.h"
#include "framework/values/quarter_end_objects.h"
#include "tasks/component/queue_task.h"
#include "tasks/task_proxy.h"
#include "tasks/types/task_fields.h"

namespace qx {

inline constexpr char kPreprocessQuarterEndTaskType[] = "Task Preprocess Quarter End";
inline constexpr char kQuarterEndCleanupTaskType[] = "Task Quarter End Cleanup";

enum class TTaxServiceFilterType : uint8_t { tsAll, tsTax, tsNonTax };
ZB_DECLARE_ENUM_INFO(TTaxServiceFilterType);

class IqxPreprocessQuarterEndTask : public virtual IqxPrintableTask {
 public:
  ZB_IID("{47D2CBFE-9998-4129-92DE-B5B64EC6C287}");
  virtual zb::TDateTime GetBegDate() = 0;
  virtual zb::TDateTime GetEndDate() = 0;
  // The task's own filter (shared).
  virtual Ref<IqxPreprocessQuarterEndTaskFilter> GetFilter() = 0;
  // Currency: the amount x 10000.
  virtual int64_t GetQecAdjustmentLimit() = 0;
  virtual bool GetQecProduceReports() = 0;
  // Nil until results are read.
  virtual Ref<IqxPreprocessQuarterEndTaskResult> GetResults() = 0;
  virtual int64_t GetTaxAdjustmentLimit() = 0;
  virtual TTaxServiceFilterType GetTaxServiceFilter() = 0;
  virtual void SetBegDate(zb::TDateTime value) = 0;
  virtual void SetEndDate(zb::TDateTime value) = 0;
  virtual void SetQecAdjustmentLimit(int64_t value) = 0;
  virtual void SetQecProduceReports(bool value) = 0;
  virtual void SetTaxAdjustmentLimit(int64_t value) = 0;
  virtual void SetTaxServiceFilter(TTaxServiceFilterType value) = 0;
};

class IqxQECTask : public virtual IqxPrintableTask {
 public:
  ZB_IID("{3940F850-CC40-43F7-A459-FBE26A1CA283}");
  virtual int32_t GetClNbr() = 0;
  virtual void SetClNbr(int32_t value) = 0;
  virtual int32_t GetCoNbr() = 0;
  virtual void SetCoNbr(int32_t value) = 0;
  virtual zb::TDateTime GetQTREndDate() = 0;
  virtual void SetQTREndDate(zb::TDateTime value) = 0;
  virtual double GetMinTax() = 0;
  virtual void SetMinTax(double value) = 0;
  virtual int32_t GetCleanupAction() = 0;
  virtual void SetCleanupAction(int32_t value) = 0;
  virtual AnsiString GetEECustomNbr() = 0;
  virtual void SetEECustomNbr(const AnsiString& value) = 0;
  virtual bool GetForceCleanup() = 0;
  virtual void SetForceCleanup(bool value) = 0;
  virtual bool GetPrintReports() = 0;
  virtual void SetPrintReports(bool value) = 0;
  virtual bool GetCurrentQuarterOnly() = 0;
  virtual void SetCurrentQuarterOnly(bool value) = 0;
  virtual AnsiString GetExtraOptions() = 0;
  virtual void SetExtraOptions(const AnsiString& value) = 0;
  virtual Ref<IqxQECTaskFilter> GetFilter() = 0;
};

// Own fields after the printable form: Double BegDate, Double EndDate, Boolean
// QecProduceReports, Currency QecAdjustmentLimit, Currency TaxAdjustmentLimit, Byte
// TaxServiceFilter, the filter (made empty by the construction hook), the results (none
// at first; a results stream of length 0 reads back as none, dropping earlier results).
class TQxPreprocessQuarterEndTaskProxy : public TQxPrintableTaskProxy,
                                         public virtual IqxPreprocessQuarterEndTask {
  ZB_INTERFACES(TQxPrintableTaskProxy, IqxPreprocessQuarterEndTask)
  ZB_CLASS(TQxPreprocessQuarterEndTaskProxy, TQxPrintableTaskProxy, kPreprocessQuarterEndTaskType)

 public:
  void DoOnConstruction() override;

  zb::TDateTime GetBegDate() override { return begDate_; }
  zb::TDateTime GetEndDate() override { return endDate_; }
  Ref<IqxPreprocessQuarterEndTaskFilter> GetFilter() override { return filter_; }
  int64_t GetQecAdjustmentLimit() override { return qecAdjustmentLimit_; }
  bool GetQecProduceReports() override { return qecProduceReports_; }
  Ref<IqxPreprocessQuarterEndTaskResult> GetResults() override { return results_; }
  int64_t GetTaxAdjustmentLimit() override { return taxAdjustmentLimit_; }
  TTaxServiceFilterType GetTaxServiceFilter() override {
    return static_cast<TTaxServiceFilterType>(taxServiceFilter_);
  }
  void SetBegDate(zb::TDateTime value) override { begDate_ = value; }
  void SetEndDate(zb::TDateTime value) override { endDate_ = value; }
  void SetQecAdjustmentLimit(int64_t value) override { qecAdjustmentLimit_ = value; }
  void SetQecProduceReports(bool value) override { qecProduceReports_ = value; }
  void SetTaxAdjustmentLimit(int64_t value) override { taxAdjustmentLimit_ = value; }
  void SetTaxServiceFilter(TTaxServiceFilterType value) override {
    taxServiceFilter_ = uint8_t(value);
  }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  static std::span<const TaskField<TQxPreprocessQuarterEndTaskProxy>> Fields();
  double begDate_ = 0, endDate_ = 0;
  bool qecProduceReports_ = false;
  int64_t qecAdjustmentLimit_ = 0, taxAdjustmentLimit_ = 0;
  uint8_t taxServiceFilter_ = 0;
  Ref<TqxPreprocessQuarterEndTaskFilter> filter_;
  Ref<TqxPreprocessQuarterEndTaskResult> results_;
};

// Own fields after the printable form: Integer ClNbr, Integer CoNbr, Double QTREndDate,
// Double MinTax, Integer CleanupAction, String EECustomNbr, Booleans ForceCleanup,
// PrintReports, CurrentQuarterOnly, String ExtraOptions, the filter (made empty by the
// construction hook), the results (none at first; reached by no operation).
class TqxQECTaskProxy : public TQxPrintableTaskProxy, public virtual IqxQECTask {
  ZB_INTERFACES(TQxPrintableTaskProxy, IqxQECTask)
  ZB_CLASS(TqxQECTaskProxy, TQxPrintableTaskProxy, kQuarterEndCleanupTaskType)

 public:
  void DoOnConstruction() override;

  int32_t GetClNbr() override { return clNbr_; }
  void SetClNbr(int32_t value) override { clNbr_ = value; }
  int32_t GetCoNbr() override { return coNbr_; }
  void SetCoNbr(int32_t value) override { coNbr_ = value; }
  zb::TDateTime GetQTREndDate() override { return qtrEndDate_; }
  void SetQTREndDate(zb::TDateTime value) override { qtrEndDate_ = value; }
  double GetMinTax() override { return minTax_; }
  void SetMinTax(double value) override { minTax_ = value; }
  int32_t GetCleanupAction() override { return cleanupAction_; }
  void SetCleanupAction(int32_t value) override { cleanupAction_ = value; }
  AnsiString GetEECustomNbr() override { return eeCustomNbr_; }
  void SetEECustomNbr(const AnsiString& value) override { eeCustomNbr_ = value; }
  bool GetForceCleanup() override { return forceCleanup_; }
  void SetForceCleanup(bool value) override { forceCleanup_ = value; }
  bool GetPrintReports() override { return printReports_; }
  void SetPrintReports(bool value) override { printReports_ = value; }
  bool GetCurrentQuarterOnly() override { return currentQuarterOnly_; }
  void SetCurrentQuarterOnly(bool value) override { currentQuarterOnly_ = value; }
  AnsiString GetExtraOptions() override { return extraOptions_; }
  void SetExtraOptions(const AnsiString& value) override { extraOptions_ = value; }
  Ref<IqxQECTaskFilter> GetFilter() override { return filter_; }
  // The results as read (not part of the interface); nil when there are none.
  const Ref<TqxQECTaskResult>& Results() const noexcept { return results_; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  static std::span<const TaskField<TqxQECTaskProxy>> Fields();
  int32_t clNbr_ = 0, coNbr_ = 0;
  double qtrEndDate_ = 0, minTax_ = 0;
  int32_t cleanupAction_ = 0;
  AnsiString eeCustomNbr_;
  bool forceCleanup_ = false, printReports_ = false, currentQuarterOnly_ = false;
  AnsiString extraOptions_;
  Ref<TqxQECTaskFilter> filter_;
  Ref<TqxQECTaskResult> results_;
};

// ---- component form of "Task Preprocess Quarter End"

// Published: ClNbr, CoNbr, Consolidation, Caption.
class TPreProcessForQuarterTaskFilterItem : public zb::TCollectionItem {
  ZB_RTTI(TPreProcessForQuarterTaskFilterItem, zb::TCollectionItem)

 public:
  int32_t ClNbr = 0;
  int32_t CoNbr = 0;
  bool Consolidation = false;
  AnsiString Caption;
  void Assign(const zb::TPersistent* source) override;
};

class TPreProcessForQuarterTaskFilterCollection : public zb::TCollection {
  ZB_RTTI(TPreProcessForQuarterTaskFilterCollection, zb::TCollection)

 public:
  TPreProcessForQuarterTaskFilterCollection()
      : zb::TCollection(TPreProcessForQuarterTaskFilterItem::StaticClass()) {}
  TPreProcessForQuarterTaskFilterItem* Add() {
    return AddItem<TPreProcessForQuarterTaskFilterItem>();
  }
  TPreProcessForQuarterTaskFilterItem* GetItem(int32_t index) const {
    return Item<TPreProcessForQuarterTaskFilterItem>(index);
  }
};

// Published: CoCustomNumber, CoName, Consolidation, TimeStampStarted, TimeStampFinished,
// ErrorMessage; then the defined property "TaxAdjReports": Boolean (false without reports),
// and when true the reports as an Integer length and the bytes.
class TPreProcessForQuarterTaskResultItem : public zb::TCollectionItem {
  ZB_RTTI(TPreProcessForQuarterTaskResultItem, zb::TCollectionItem)

 public:
  AnsiString CoCustomNumber;
  AnsiString CoName;
  bool Consolidation = false;
  zb::TDateTime TimeStampStarted = 0;
  zb::TDateTime TimeStampFinished = 0;
  AnsiString ErrorMessage;
  Ref<zb::IQxDualStream> TaxAdjReports;
  void Assign(const zb::TPersistent* source) override;
  void DefineProperties(zb::TFiler& filer) override;
};

class TPreProcessForQuarterTaskResultCollection : public zb::TCollection {
  ZB_RTTI(TPreProcessForQuarterTaskResultCollection, zb::TCollection)

 public:
  TPreProcessForQuarterTaskResultCollection()
      : zb::TCollection(TPreProcessForQuarterTaskResultItem::StaticClass()) {}
  TPreProcessForQuarterTaskResultItem* Add() {
    return AddItem<TPreProcessForQuarterTaskResultItem>();
  }
  TPreProcessForQuarterTaskResultItem* GetItem(int32_t index) const {
    return Item<TPreProcessForQuarterTaskResultItem>(index);
  }
};

// Published: Filtered, Filter, Results, BegDate, EndDate, TaxAdjustmentLimit,
// QecAdjustmentLimit (0.10 when made), QecProduceReports, TaxServiceFilter; no stream
// defaults. The conversion fills the task's filter only when Filtered, then sets BegDate,
// EndDate, TaxAdjustmentLimit, QecAdjustmentLimit, QecProduceReports, TaxServiceFilter;
// the results stay behind. Running it does nothing.
class TPreProcessForQuarterTask : public TParallelQueueTask {
  ZB_RTTI(TPreProcessForQuarterTask, TParallelQueueTask)

 public:
  bool Filtered = false;
  Ref<TPreProcessForQuarterTaskFilterCollection> Filter;
  Ref<TPreProcessForQuarterTaskResultCollection> Results;
  zb::TDateTime BegDate = 0;
  zb::TDateTime EndDate = 0;
  int64_t TaxAdjustmentLimit = 0;  // Currency
  int64_t QecAdjustmentLimit = 0;  // Currency
  bool QecProduceReports = false;
  TTaxServiceFilterType TaxServiceFilter = TTaxServiceFilterType::tsAll;

  void DoOnConstruction() override;
  Ref<IqxTask> CreateQueueTask() override;
  AnsiString TaskTypeDescription() const override {
    return "Pre-process company(ies) for quarter end";
  }
  void Run() override {}
  void SubTaskFinished(const Ref<IBasicQueueSubTask>&) override {}
};

// ---- component form of "Task Quarter End Cleanup"

// Published: ClNbr, CoNbr, QTREndDate, MinTax, CleanupAction, EECustomNbr, ForceCleanup,
// PrintReports, CurrentQuarterOnly, ExtraOptions. The conversion sets ForceCleanup,
// PrintReports, CurrentQuarterOnly, MinTax, CleanupAction, ClNbr, CoNbr, EECustomNbr,
// QTREndDate, ExtraOptions in that order; the filter stays empty.
class TQuarterEndCleanupQueueTask : public TParallelQueueTask {
  ZB_RTTI(TQuarterEndCleanupQueueTask, TParallelQueueTask)

 public:
  int32_t ClNbr = 0;
  int32_t CoNbr = 0;
  zb::TDateTime QTREndDate = 0;
  double MinTax = 0;
  int32_t CleanupAction = 0;
  AnsiString EECustomNbr;
  bool ForceCleanup = false;
  bool PrintReports = false;
  bool CurrentQuarterOnly = false;
  AnsiString ExtraOptions;

  Ref<IqxTask> CreateQueueTask() override;
  AnsiString TaskTypeDescription() const override { return "Quarter End Cleanup"; }
};

}  // namespace qx
