#pragma once
// "Task Process Payrolls" (processes listed payrolls, or all completed payrolls of a
// minimum age, and can print their checks) and "Task Preprocess Payrolls" (preprocesses
// listed payrolls): interface forms TQxProcessPayrollTaskProxy and
// TQxPreprocessPayrollTaskProxy, component forms TProcessPayrollsQueueTask and
// TPreprocessPayrollsQueueTask.

#include "classlib/object/list_of_values.h"
#include "tasks/component/task_defs.h"
#include "tasks/task_proxy.h"
#include "tasks/types/task_fields.h"

namespace qx {

inline constexpr char kProcessPayrollsTaskType[] = "Task Process Payrolls";
inline constexpr char kPreprocessPayrollsTaskType[] = "Task Preprocess Payrolls";

class IqxProcessPayrollTask : public virtual IqxPrintableTask {
 public:
  ZB_IID("{C4F7B1EE-FD81-479C-B5BF-0D29E67F79B3}");
  virtual bool GetAllPayrolls() = 0;
  virtual AnsiString GetCoList() = 0;
  virtual zb::TDateTime GetPayrollAge() = 0;
  virtual bool GetPrintChecks() = 0;
  virtual AnsiString GetPrList() = 0;
  virtual AnsiString GetPRMessage() = 0;
  virtual void SetAllPayrolls(bool value) = 0;
  virtual void SetCoList(const AnsiString& value) = 0;
  virtual void SetPayrollAge(zb::TDateTime value) = 0;
  virtual void SetPrintChecks(bool value) = 0;
  virtual void SetPrList(const AnsiString& value) = 0;
  virtual void SetPRMessage(const AnsiString& value) = 0;
};

class IqxPreprocessPayrollTask : public virtual IqxTask {
 public:
  ZB_IID("{748136A2-A9EC-463E-94E5-ACFE29DDF610}");
  virtual AnsiString GetPrList() = 0;
  virtual AnsiString GetPRMessage() = 0;
  virtual void SetPrList(const AnsiString& value) = 0;
  virtual void SetPRMessage(const AnsiString& value) = 0;
};

// Own fields after the printable form: Boolean AllPayrolls, Double PayrollAge, String
// PrList, Boolean PrintChecks, String PRMessage, String CoList, then the extra values
// (made empty by the construction hook, reached by no operation) in the list's plain form.
class TQxProcessPayrollTaskProxy : public TQxPrintableTaskProxy,
                                   public virtual IqxProcessPayrollTask {
  ZB_INTERFACES(TQxPrintableTaskProxy, IqxProcessPayrollTask)
  ZB_CLASS(TQxProcessPayrollTaskProxy, TQxPrintableTaskProxy, kProcessPayrollsTaskType)

 public:
  void DoOnConstruction() override;

  bool GetAllPayrolls() override { return allPayrolls_; }
  AnsiString GetCoList() override { return coList_; }
  zb::TDateTime GetPayrollAge() override { return payrollAge_; }
  bool GetPrintChecks() override { return printChecks_; }
  AnsiString GetPrList() override { return prList_; }
  AnsiString GetPRMessage() override { return prMessage_; }
  void SetAllPayrolls(bool value) override { allPayrolls_ = value; }
  void SetCoList(const AnsiString& value) override { coList_ = value; }
  void SetPayrollAge(zb::TDateTime value) override { payrollAge_ = value; }
  void SetPrintChecks(bool value) override { printChecks_ = value; }
  void SetPrList(const AnsiString& value) override { prList_ = value; }
  void SetPRMessage(const AnsiString& value) override { prMessage_ = value; }
  // The extra values (not part of the interface).
  const Ref<zb::IzbListOfValues>& ExtraValues() const noexcept { return extraValues_; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  static std::span<const TaskField<TQxProcessPayrollTaskProxy>> Fields();
  bool allPayrolls_ = false;
  double payrollAge_ = 0;
  AnsiString prList_;
  bool printChecks_ = false;
  AnsiString prMessage_;
  AnsiString coList_;
  Ref<zb::IzbListOfValues> extraValues_;
};

// Own fields after the common form: String PrList, String PRMessage, then the extra values
// in the list's plain form.
class TQxPreprocessPayrollTaskProxy : public TqxCustomTaskProxy,
                                      public virtual IqxPreprocessPayrollTask {
  ZB_INTERFACES(TqxCustomTaskProxy, IqxPreprocessPayrollTask)
  ZB_CLASS(TQxPreprocessPayrollTaskProxy, TqxCustomTaskProxy, kPreprocessPayrollsTaskType)

 public:
  void DoOnConstruction() override;

  AnsiString GetPrList() override { return prList_; }
  AnsiString GetPRMessage() override { return prMessage_; }
  void SetPrList(const AnsiString& value) override { prList_ = value; }
  void SetPRMessage(const AnsiString& value) override { prMessage_ = value; }
  const Ref<zb::IzbListOfValues>& ExtraValues() const noexcept { return extraValues_; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  AnsiString prList_;
  AnsiString prMessage_;
  Ref<zb::IzbListOfValues> extraValues_;
};

// Made with PrintChecks true, Destination rdtPreview and an empty memory PrintStream.
// Converts Destination, bAllPayrolls, PayrollAge, PrList, PrintChecks, PRMessage and CoList
// (in that order); PrintStream, CompanyName, CheckDate, RunNumber and CoNbr stay behind.
// Running it does nothing.
class TProcessPayrollsQueueTask : public TDefProcessPayrollsQueueTask {
  ZB_RTTI(TProcessPayrollsQueueTask, TDefProcessPayrollsQueueTask)

 public:
  void DoOnConstruction() override;
  Ref<IqxTask> CreateQueueTask() override;
  // PrintStream when Destination is rdtPrinter, else nil.
  Ref<zb::IInterface> PrintJob() override;
  AnsiString GetTaskParamFrameClass() const override { return "TpfPrQueueList"; }
  AnsiString GetTaskResultFrameClass() const override { return "TrfProcessPR"; }
  void Run() override {}
  void SubTaskFinished(const Ref<IBasicQueueSubTask>&) override {}
};

// Converts PrList and PRMessage; CompanyName, CheckDate, RunNumber and CoNbr stay behind.
// Running it does nothing.
class TPreprocessPayrollsQueueTask : public TDefPreprocessPayrollsQueueTask {
  ZB_RTTI(TPreprocessPayrollsQueueTask, TDefPreprocessPayrollsQueueTask)

 public:
  Ref<IqxTask> CreateQueueTask() override;
  AnsiString GetTaskParamFrameClass() const override { return "TpfPrPreprocessList"; }
  AnsiString GetTaskResultFrameClass() const override { return "TrfPrPreprocessList"; }
  void Run() override {}
  void SubTaskFinished(const Ref<IBasicQueueSubTask>&) override {}
};

}  // namespace qx
