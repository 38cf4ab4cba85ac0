#pragma once
// Task types for tests only, until the product's own types exist: "Task Test", a task with
// one Integer of its own (Amount), and "Task Test Printable", a printable task with nothing
// of its own.

#include "tasks/task_proxy.h"

namespace qx::test {

inline constexpr char kTestTaskType[] = "Task Test";
inline constexpr char kTestPrintableTaskType[] = "Task Test Printable";

class IqxTestTask : public virtual IqxTask {
 public:
  ZB_IID("{950DB28A-4025-43CD-9678-E650E6889C92}");
  virtual int32_t GetAmount() = 0;
  virtual void SetAmount(int32_t value) = 0;
};

// Plain form: the base fields, then Integer Amount.
class TqxTestTaskProxy : public TqxCustomTaskProxy, public virtual IqxTestTask {
  ZB_INTERFACES(TqxCustomTaskProxy, IqxTestTask)
  ZB_CLASS(TqxTestTaskProxy, TqxCustomTaskProxy, kTestTaskType)
 public:
  int32_t GetAmount() override { return amount_; }
  void SetAmount(int32_t value) override { amount_ = value; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  int32_t amount_ = 0;
};

class TqxTestPrintableTaskProxy : public TQxPrintableTaskProxy {
  ZB_CLASS(TqxTestPrintableTaskProxy, TQxPrintableTaskProxy, kTestPrintableTaskType)
};

// Registers both types with the object factory (again: nothing happens).
void RegisterTestTaskTypes();

}  // namespace qx::test
