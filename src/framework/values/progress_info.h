#pragma once
// TqxProgressInfo: one level of a progress display (a text with a maximum and a current
// position), as wait stacks keep them.

#include <cstdint>

#include "classlib/object/interfaced_object.h"

namespace qx {

using zb::AnsiString;

class IqxProgressInfo : public virtual zb::IInterface {
 public:
  ZB_IID("{8A90F707-CE91-4295-8AC1-CE88FF58B6CF}");
  virtual int32_t GetCurrentProgress() = 0;
  virtual int32_t GetMaxProgress() = 0;
  virtual AnsiString GetText() = 0;
  virtual void SetCurrentProgress(int32_t value) = 0;
  virtual void SetMaxProgress(int32_t value) = 0;
  virtual void SetText(const AnsiString& value) = 0;
};

// A plain holder, all zero or empty when made; never streamed nor registered with the
// object factory. No lock: whoever keeps a stack of them guards it.
class TqxProgressInfo : public zb::TzbInterfacedObject, public virtual IqxProgressInfo {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxProgressInfo)

 public:
  int32_t GetCurrentProgress() override { return currentProgress_; }
  int32_t GetMaxProgress() override { return maxProgress_; }
  AnsiString GetText() override { return text_; }
  void SetCurrentProgress(int32_t value) override { currentProgress_ = value; }
  void SetMaxProgress(int32_t value) override { maxProgress_ = value; }
  void SetText(const AnsiString& value) override { text_ = value; }

 private:
  int32_t maxProgress_ = 0;
  int32_t currentProgress_ = 0;
  AnsiString text_;
};

}  // namespace qx
