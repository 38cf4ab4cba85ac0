#pragma once
// "Task Rebuild Temp Tables": rebuilds the temporary tables of all clients, of a range of
// client numbers or of listed ones, with a number of threads. Interface form
// TQxRebuildTempTablesTaskProxy, component form TRebuildTempTablesTask.

#include "tasks/component/queue_task.h"
#include "tasks/task_proxy.h"
#include "tasks/types/task_fields.h"

namespace qx {

inline constexpr char kRebuildTempTablesTaskType[] = "Task Rebuild Temp Tables";

class IqxRebuildTempTablesTask : public virtual IqxTask {
 public:
  ZB_IID("{C6831146-1952-4CC2-AEDD-9F3DD4FFBBB0}");
  virtual bool GetFullRebuild() = 0;
  virtual void SetFullRebuild(bool value) = 0;
  virtual bool GetUseRange() = 0;
  virtual void SetUseRange(bool value) = 0;
  virtual bool GetUseNumbers() = 0;
  virtual void SetUseNumbers(bool value) = 0;
  virtual int32_t GetFromClient() = 0;
  virtual void SetFromClient(int32_t value) = 0;
  virtual int32_t GetToClient() = 0;
  virtual void SetToClient(int32_t value) = 0;
  virtual AnsiString GetClientNumbers() = 0;
  virtual void SetClientNumbers(const AnsiString& value) = 0;
  virtual int32_t GetThreadsNbr() = 0;
  virtual void SetThreadsNbr(int32_t value) = 0;
};

// Own fields after the common form: Boolean FullRebuild, Boolean UseRange, Boolean
// UseNumbers, Integer FromClient, Integer ToClient, String ClientNumbers, Integer ThreadsNbr.
class TQxRebuildTempTablesTaskProxy : public TqxCustomTaskProxy,
                                      public virtual IqxRebuildTempTablesTask {
  ZB_INTERFACES(TqxCustomTaskProxy, IqxRebuildTempTablesTask)
  ZB_CLASS(TQxRebuildTempTablesTaskProxy, TqxCustomTaskProxy, kRebuildTempTablesTaskType)

 public:
  bool GetFullRebuild() override { return fullRebuild_; }
  void SetFullRebuild(bool value) override { fullRebuild_ = value; }
  bool GetUseRange() override { return useRange_; }
  void SetUseRange(bool value) override { useRange_ = value; }
  bool GetUseNumbers() override { return useNumbers_; }
  void SetUseNumbers(bool value) override { useNumbers_ = value; }
  int32_t GetFromClient() override { return fromClient_; }
  void SetFromClient(int32_t value) override { fromClient_ = value; }
  int32_t GetToClient() override { return toClient_; }
  void SetToClient(int32_t value) override { toClient_ = value; }
  AnsiString GetClientNumbers() override { return clientNumbers_; }
  void SetClientNumbers(const AnsiString& value) override { clientNumbers_ = value; }
  int32_t GetThreadsNbr() override { return threadsNbr_; }
  void SetThreadsNbr(int32_t value) override { threadsNbr_ = value; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  static std::span<const TaskField<TQxRebuildTempTablesTaskProxy>> Fields();
  bool fullRebuild_ = false, useRange_ = false, useNumbers_ = false;
  int32_t fromClient_ = 0, toClient_ = 0;
  AnsiString clientNumbers_;
  int32_t threadsNbr_ = 0;
};

// Published: FullRebuild, UseRange, UseNumbers, FromClient, ToClient, ClientNumbers,
// ThreadsNbr. The conversion carries all seven unchecked.
class TRebuildTempTablesTask : public TParallelQueueTask {
  ZB_RTTI(TRebuildTempTablesTask, TParallelQueueTask)

 public:
  bool FullRebuild = false;
  bool UseRange = false;
  bool UseNumbers = false;
  int32_t FromClient = 0;
  int32_t ToClient = 0;
  AnsiString ClientNumbers;
  int32_t ThreadsNbr = 0;

  Ref<IqxTask> CreateQueueTask() override;
  AnsiString TaskTypeDescription() const override { return "Rebuild Temporary Tables"; }
};

}  // namespace qx
