#pragma once
// "Task Process SB ACH": produces the service bureau's ACH file for a period. Interface form
// TQxProcessSbACHTaskProxy; component form TProcessSBACHQueueTask, whose execution through
// the helper runs one "ProcessSBACH" sub-task and reads four result streams back.

#include "framework/values/ach_options.h"
#include "tasks/component/task_defs.h"
#include "tasks/task_proxy.h"
#include "tasks/types/task_fields.h"

namespace qx {

inline constexpr char kProcessSbACHTaskType[] = "Task Process SB ACH";

class IqxProcessSbACHTask : public virtual IqxTask {
 public:
  ZB_IID("{D12FAE61-D69B-47A6-AD43-C9D5E5D5334C}");
  // The options object itself, not a copy.
  virtual Ref<IqxACHOptions> GetACHOptions() = 0;
  virtual bool GetReversalACH() = 0;
  virtual void SetReversalACH(bool value) = 0;
  virtual zb::TDateTime GetDtFrom() = 0;
  virtual void SetDtFrom(zb::TDateTime value) = 0;
  virtual zb::TDateTime GetDtTo() = 0;
  virtual void SetDtTo(zb::TDateTime value) = 0;
  virtual int32_t GetStatusFromIndex() = 0;
  virtual void SetStatusFromIndex(int32_t value) = 0;
  virtual int32_t GetStatusToIndex() = 0;
  virtual void SetStatusToIndex(int32_t value) = 0;
  virtual bool GetBlockNegativeChecks() = 0;
  virtual void SetBlockNegativeChecks(bool value) = 0;
  virtual bool GetBlockTrustImpound() = 0;
  virtual void SetBlockTrustImpound(bool value) = 0;
  virtual bool GetBlockTaxImpound() = 0;
  virtual void SetBlockTaxImpound(bool value) = 0;
  virtual bool GetBlockBillingImpound() = 0;
  virtual void SetBlockBillingImpound(bool value) = 0;
  virtual bool GetBlockCompanyDD() = 0;
  virtual void SetBlockCompanyDD(bool value) = 0;
  virtual int32_t GetIncludeOffsets() = 0;
  virtual void SetIncludeOffsets(int32_t value) = 0;
  virtual int32_t GetSbBankAccountsNbr() = 0;
  virtual void SetSbBankAccountsNbr(int32_t value) = 0;
  virtual int32_t GetCombine() = 0;
  virtual void SetCombine(int32_t value) = 0;
  // Currency: the amount x 10000.
  virtual int64_t GetThreshold() = 0;
  virtual void SetThreshold(int64_t value) = 0;
  virtual bool GetUseSBEIN() = 0;
  virtual void SetUseSBEIN(bool value) = 0;
  virtual bool GetVRQ() = 0;
  virtual void SetVRQ(bool value) = 0;
  virtual bool GetPreprocess() = 0;
  virtual void SetPreprocess(bool value) = 0;
  virtual Ref<zb::IQxDualStream> GetACHDataStream() = 0;
  virtual void SetACHDataStream(const Ref<zb::IQxDualStream>& value) = 0;
  virtual Ref<zb::IQxDualStream> GetAchFile() = 0;
  virtual Ref<zb::IQxDualStream> GetAchRegularReport() = 0;
  virtual Ref<zb::IQxDualStream> GetAchDetailedReport() = 0;
  virtual Ref<zb::IQxDualStream> GetAchSave() = 0;
};

// Own fields after the common form: the ACH data as a nested stream (written before the
// options; length 0 reads back as an empty stream), the options' plain form, Boolean
// ReversalACH, Doubles DtFrom and DtTo, Integers StatusFromIndex and StatusToIndex,
// Booleans BlockNegativeChecks .. BlockCompanyDD, Integers IncludeOffsets,
// SbBankAccountsNbr and Combine, Currency Threshold, Booleans UseSBEIN, VRQ and Preprocess,
// then AchFile, AchRegularReport, AchDetailedReport and AchSave as nested streams (length 0
// reads back as none).
class TQxProcessSbACHTaskProxy : public TqxCustomTaskProxy, public virtual IqxProcessSbACHTask {
  ZB_INTERFACES(TqxCustomTaskProxy, IqxProcessSbACHTask)
  ZB_CLASS(TQxProcessSbACHTaskProxy, TqxCustomTaskProxy, kProcessSbACHTaskType)

 public:
  void DoOnConstruction() override;

  Ref<IqxACHOptions> GetACHOptions() override { return options_; }
  bool GetReversalACH() override { return reversalACH_; }
  void SetReversalACH(bool value) override { reversalACH_ = value; }
  zb::TDateTime GetDtFrom() override { return dtFrom_; }
  void SetDtFrom(zb::TDateTime value) override { dtFrom_ = value; }
  zb::TDateTime GetDtTo() override { return dtTo_; }
  void SetDtTo(zb::TDateTime value) override { dtTo_ = value; }
  int32_t GetStatusFromIndex() override { return statusFromIndex_; }
  void SetStatusFromIndex(int32_t value) override { statusFromIndex_ = value; }
  int32_t GetStatusToIndex() override { return statusToIndex_; }
  void SetStatusToIndex(int32_t value) override { statusToIndex_ = value; }
  bool GetBlockNegativeChecks() override { return blockNegativeChecks_; }
  void SetBlockNegativeChecks(bool value) override { blockNegativeChecks_ = value; }
  bool GetBlockTrustImpound() override { return blockTrustImpound_; }
  void SetBlockTrustImpound(bool value) override { blockTrustImpound_ = value; }
  bool GetBlockTaxImpound() override { return blockTaxImpound_; }
  void SetBlockTaxImpound(bool value) override { blockTaxImpound_ = value; }
  bool GetBlockBillingImpound() override { return blockBillingImpound_; }
  void SetBlockBillingImpound(bool value) override { blockBillingImpound_ = value; }
  bool GetBlockCompanyDD() override { return blockCompanyDD_; }
  void SetBlockCompanyDD(bool value) override { blockCompanyDD_ = value; }
  int32_t GetIncludeOffsets() override { return includeOffsets_; }
  void SetIncludeOffsets(int32_t value) override { includeOffsets_ = value; }
  int32_t GetSbBankAccountsNbr() override { return sbBankAccountsNbr_; }
  void SetSbBankAccountsNbr(int32_t value) override { sbBankAccountsNbr_ = value; }
  int32_t GetCombine() override { return combine_; }
  void SetCombine(int32_t value) override { combine_ = value; }
  int64_t GetThreshold() override { return threshold_; }
  void SetThreshold(int64_t value) override { threshold_ = value; }
  bool GetUseSBEIN() override { return useSBEIN_; }
  void SetUseSBEIN(bool value) override { useSBEIN_ = value; }
  bool GetVRQ() override { return vrq_; }
  void SetVRQ(bool value) override { vrq_ = value; }
  bool GetPreprocess() override { return preprocess_; }
  void SetPreprocess(bool value) override { preprocess_ = value; }
  Ref<zb::IQxDualStream> GetACHDataStream() override { return achData_; }
  void SetACHDataStream(const Ref<zb::IQxDualStream>& value) override { achData_ = value; }
  Ref<zb::IQxDualStream> GetAchFile() override { return achFile_; }
  Ref<zb::IQxDualStream> GetAchRegularReport() override { return achRegularReport_; }
  Ref<zb::IQxDualStream> GetAchDetailedReport() override { return achDetailedReport_; }
  Ref<zb::IQxDualStream> GetAchSave() override { return achSave_; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  static std::span<const TaskField<TQxProcessSbACHTaskProxy>> Fields();
  static std::span<const TaskField<TQxProcessSbACHTaskProxy>> ResultFields();
  Ref<TqxACHOptions> options_;
  bool reversalACH_ = false;
  double dtFrom_ = 0, dtTo_ = 0;
  int32_t statusFromIndex_ = 0, statusToIndex_ = 0;
  bool blockNegativeChecks_ = false, blockTrustImpound_ = false, blockTaxImpound_ = false,
       blockBillingImpound_ = false, blockCompanyDD_ = false;
  int32_t includeOffsets_ = 0, sbBankAccountsNbr_ = 0, combine_ = 0;
  int64_t threshold_ = 0;
  bool useSBEIN_ = false, vrq_ = false, preprocess_ = false;
  Ref<zb::IQxDualStream> achData_;
  Ref<zb::IQxDualStream> achFile_, achRegularReport_, achDetailedReport_, achSave_;
};

// Holds four result streams, made empty: AchFile, AchRegularReport, AchDetailedReport and
// AchSave. "Params2": ACHDataStream (length 0 for none) and the four results as
// length-prefixed blocks; each reads back as a stream, never none.
//
// Converts the options (into the new task's own options object) and the seventeen values
// from ReversalACH to bPreprocess; ACHDataStream and the results stay behind.
//
// Run adds one sub-task (TaskCaption, kind 3, client 0, "ProcessSBACH") with SbACHParamText()
// and a stream holding ACHDataStream as a nested stream. A finished sub-task's result
// stream holds a String status ("no errors", else added to Exceptions) and the four results
// as nested streams.
class TProcessSBACHQueueTask : public TDefACHQueueTask {
  ZB_RTTI(TProcessSBACHQueueTask, TDefACHQueueTask)

 public:
  Ref<zb::IQxDualStream> AchFile;
  Ref<zb::IQxDualStream> AchRegularReport;
  Ref<zb::IQxDualStream> AchDetailedReport;
  Ref<zb::IQxDualStream> AchSave;

  void DoOnConstruction() override;
  Ref<IqxTask> CreateQueueTask() override;
  AnsiString GetTaskResultFrameClass() const override { return "TrfProcessSBACH"; }
  void Run() override;
  void SubTaskFinished(const Ref<IBasicQueueSubTask>& subTask) override;

  // Thirty-five values, each after one blank: the options BalanceBatches .. CombineTreshold
  // (DisplayCoNbrAndName is not among them), CoId, SBEINOverride, Header and Footer with
  // every blank replaced by "`~|", then ReversalACH .. bPreprocess. Booleans "Y"/"N", dates
  // by DateToStr, Currency by CurrToStr.
  AnsiString SbACHParamText() const;

 protected:
  void ReadParams2(zb::TStream& block) override;
  void WriteParams2(zb::TStream& block) override;
};

}  // namespace qx
