#pragma once
// The two ACH task types built on the task engine rather than the proxy base: "Task
// Process Prenote ACH" and "Task Process Manual ACH". They add no phases or requests: only
// their fields, their stream forms (after the engine's common part) and DaysToStayInQueue
// 10. The client only reads them and shows their four results.
//
// Prenote own form: ACHOptions (plain form), nested ACHDataStream, Boolean
// PrenoteCLAccounts, nested AchFile, AchRegularReport, AchDetailedReport, AchSave.
// Manual own form: ACHOptions (plain form), nested ACHDataStream, String
// BatchBankRegisterType, Boolean Preprocess, Boolean VRQ, then the four nested results.
// A nested stream of length 0 reads as an empty ACH data stream and as no result.

#include "framework/values/ach_options.h"
#include "tasks/engine/custom_task.h"

namespace qx {

inline constexpr char kProcessPrenoteACHTaskType[] = "Task Process Prenote ACH";
inline constexpr char kProcessManualACHTaskType[] = "Task Process Manual ACH";

class IqxProcessPrenoteACHTask : public virtual IqxTask {
 public:
  ZB_IID("{BEBA23FC-0540-414B-A396-98E87F6D15B9}");
  // The task's own options object (not a copy).
  virtual Ref<IqxACHOptions> GetACHOptions() = 0;
  virtual bool GetPrenoteCLAccounts() = 0;
  virtual void SetPrenoteCLAccounts(bool value) = 0;
  virtual Ref<zb::IQxDualStream> GetACHDataStream() = 0;
  virtual void SetACHDataStream(const Ref<zb::IQxDualStream>& value) = 0;
  virtual Ref<zb::IQxDualStream> GetAchFile() = 0;
  virtual Ref<zb::IQxDualStream> GetAchRegularReport() = 0;
  virtual Ref<zb::IQxDualStream> GetAchDetailedReport() = 0;
  virtual Ref<zb::IQxDualStream> GetAchSave() = 0;
};

class IqxProcessManualACHTask : public virtual IqxTask {
 public:
  ZB_IID("{E98D37BC-A829-4FE8-91F0-2E307C4DDEE5}");
  virtual Ref<IqxACHOptions> GetACHOptions() = 0;
  virtual bool GetPreprocess() = 0;
  virtual void SetPreprocess(bool value) = 0;
  virtual void SetACHDataStream(const Ref<zb::IQxDualStream>& value) = 0;
  virtual Ref<zb::IQxDualStream> GetAchFile() = 0;
  virtual Ref<zb::IQxDualStream> GetAchRegularReport() = 0;
  virtual Ref<zb::IQxDualStream> GetAchDetailedReport() = 0;
  virtual Ref<zb::IQxDualStream> GetAchSave() = 0;
  virtual Ref<zb::IQxDualStream> GetACHDataStream() = 0;
  virtual AnsiString GetBatchBankRegisterType() = 0;
  virtual void SetBatchBankRegisterType(const AnsiString& value) = 0;
  virtual bool GetVRQ() = 0;
  virtual void SetVRQ(bool value) = 0;
};

// The options, the ACH data and the four results both types share. Guarded by the task's
// lock like the engine's own values.
class TqxEngineACHTaskBase : public TqxCustomTask {
  ZB_CLASS(TqxEngineACHTaskBase, TqxCustomTask, TqxCustomTask::TypeID())
 public:
  void DoOnConstruction() override;

  Ref<IqxACHOptions> GetACHOptions();
  Ref<zb::IQxDualStream> GetACHDataStream();
  void SetACHDataStream(const Ref<zb::IQxDualStream>& value);
  Ref<zb::IQxDualStream> GetAchFile();
  Ref<zb::IQxDualStream> GetAchRegularReport();
  Ref<zb::IQxDualStream> GetAchDetailedReport();
  Ref<zb::IQxDualStream> GetAchSave();

 protected:
  void WriteOptionsAndData(zb::IQxDualStream& stream);
  void ReadOptionsAndData(zb::IQxDualStream& stream);
  void WriteResults(zb::IQxDualStream& stream);
  void ReadResults(zb::IQxDualStream& stream);

 private:
  Ref<TqxACHOptions> options_;
  Ref<zb::IQxDualStream> achData_;
  Ref<zb::IQxDualStream> achFile_, achRegularReport_, achDetailedReport_, achSave_;
};

class TQxProcessPrenoteACHTaskProxy : public TqxEngineACHTaskBase,
                                      public virtual IqxProcessPrenoteACHTask {
  ZB_INTERFACES(TqxEngineACHTaskBase, IqxProcessPrenoteACHTask)
  ZB_CLASS(TQxProcessPrenoteACHTaskProxy, TqxEngineACHTaskBase, kProcessPrenoteACHTaskType)
 public:
  Ref<IqxACHOptions> GetACHOptions() override { return TqxEngineACHTaskBase::GetACHOptions(); }
  bool GetPrenoteCLAccounts() override;
  void SetPrenoteCLAccounts(bool value) override;
  Ref<zb::IQxDualStream> GetACHDataStream() override {
    return TqxEngineACHTaskBase::GetACHDataStream();
  }
  void SetACHDataStream(const Ref<zb::IQxDualStream>& value) override {
    TqxEngineACHTaskBase::SetACHDataStream(value);
  }
  Ref<zb::IQxDualStream> GetAchFile() override { return TqxEngineACHTaskBase::GetAchFile(); }
  Ref<zb::IQxDualStream> GetAchRegularReport() override {
    return TqxEngineACHTaskBase::GetAchRegularReport();
  }
  Ref<zb::IQxDualStream> GetAchDetailedReport() override {
    return TqxEngineACHTaskBase::GetAchDetailedReport();
  }
  Ref<zb::IQxDualStream> GetAchSave() override { return TqxEngineACHTaskBase::GetAchSave(); }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  bool prenoteCLAccounts_ = false;
};

class TQxProcessManualACHTaskProxy : public TqxEngineACHTaskBase,
                                     public virtual IqxProcessManualACHTask {
  ZB_INTERFACES(TqxEngineACHTaskBase, IqxProcessManualACHTask)
  ZB_CLASS(TQxProcessManualACHTaskProxy, TqxEngineACHTaskBase, kProcessManualACHTaskType)
 public:
  Ref<IqxACHOptions> GetACHOptions() override { return TqxEngineACHTaskBase::GetACHOptions(); }
  bool GetPreprocess() override;
  void SetPreprocess(bool value) override;
  void SetACHDataStream(const Ref<zb::IQxDualStream>& value) override {
    TqxEngineACHTaskBase::SetACHDataStream(value);
  }
  Ref<zb::IQxDualStream> GetAchFile() override { return TqxEngineACHTaskBase::GetAchFile(); }
  Ref<zb::IQxDualStream> GetAchRegularReport() override {
    return TqxEngineACHTaskBase::GetAchRegularReport();
  }
  Ref<zb::IQxDualStream> GetAchDetailedReport() override {
    return TqxEngineACHTaskBase::GetAchDetailedReport();
  }
  Ref<zb::IQxDualStream> GetAchSave() override { return TqxEngineACHTaskBase::GetAchSave(); }
  Ref<zb::IQxDualStream> GetACHDataStream() override {
    return TqxEngineACHTaskBase::GetACHDataStream();
  }
  AnsiString GetBatchBankRegisterType() override;
  void SetBatchBankRegisterType(const AnsiString& value) override;
  bool GetVRQ() override;
  void SetVRQ(bool value) override;

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  AnsiString batchBankRegisterType_;
  bool preprocess_ = false;
  bool vrq_ = false;
};

// Registers both types with the object factory (again: nothing happens); the Fini
// unregisters them.
void RegisterEngineTaskTypes();
void UnregisterEngineTaskTypes();

}  // namespace qx
