#pragma once
// TqxGlobalFlagInfo: the description of one global flag or lock of the environment's
// global flags manager, as requests, replies and flag-change callbacks carry it.

#include <cstdint>

#include "classlib/object/collection.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

class IqxGlobalFlagInfo : public virtual zb::IInterface {
 public:
  ZB_IID("{787A288D-D986-47CF-9229-5F2B3C0CDDFF}");
  virtual AnsiString GetFlagName() = 0;
  virtual AnsiString GetText1() = 0;
  virtual AnsiString GetText2() = 0;
  virtual AnsiString GetDomain() = 0;
  virtual AnsiString GetText3() = 0;
  virtual AnsiString GetText4() = 0;
  virtual double GetFlagTime() = 0;
  // Each returns the new use count.
  virtual int32_t IncUseCount() = 0;
  virtual int32_t DecUseCount() = 0;
};

// One global flag; its name is the flag's name. No setters: the server fills it and the
// client reads it from the stream. The construction hook takes Domain from the calling
// thread's context account (empty when the thread has no context or the context no
// account). Plain form: ShortString FlagName, Text1, Text2, Domain, Text3, Text4, Double
// FlagTime; UseCount is not streamed. No lock; the use count is not atomic.
class TqxGlobalFlagInfo : public zb::TzbNamedObject, public virtual IqxGlobalFlagInfo {
  ZB_INTERFACES(zb::TzbNamedObject, IqxGlobalFlagInfo)
  ZB_CLASS(TqxGlobalFlagInfo, zb::TzbNamedObject, "GlobalFlagInfo")

 public:
  void DoOnConstruction() override;

  AnsiString GetFlagName() override { return GetName(); }
  AnsiString GetText1() override { return text1_; }
  AnsiString GetText2() override { return text2_; }
  AnsiString GetDomain() override { return domain_; }
  AnsiString GetText3() override { return text3_; }
  AnsiString GetText4() override { return text4_; }
  double GetFlagTime() override { return flagTime_; }
  int32_t IncUseCount() override { return ++useCount_; }
  int32_t DecUseCount() override { return --useCount_; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  AnsiString text1_, text2_, domain_, text3_, text4_;
  double flagTime_ = 0;
  int32_t useCount_ = 0;
};

}  // namespace qx
