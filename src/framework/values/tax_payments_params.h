#pragma once
// The parameters of the tax-payments task: one TqxTaxPaymentsTaskParam per client in a
// TqxTaxPaymentsTaskParams collection.

#include <cstdint>

#include "framework/values/value_collection.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

class IqxTaxPaymentsTaskParam : public virtual zb::IInterface {
 public:
  ZB_IID("{AE1900B2-C3FB-41C1-BEF4-62C2D9AD7115}");
  virtual int32_t GetClNbr() = 0;
  virtual void SetClNbr(int32_t value) = 0;
  virtual AnsiString GetCustomClientNumber() = 0;
  virtual void SetCustomClientNumber(const AnsiString& value) = 0;
  virtual AnsiString GetFedTaxLiabilityList() = 0;
  virtual void SetFedTaxLiabilityList(const AnsiString& value) = 0;
  virtual AnsiString GetStateTaxLiabilityList() = 0;
  virtual void SetStateTaxLiabilityList(const AnsiString& value) = 0;
  virtual AnsiString GetSUITaxLiabilityList() = 0;
  virtual void SetSUITaxLiabilityList(const AnsiString& value) = 0;
  virtual AnsiString GetLocalTaxLiabilityList() = 0;
  virtual void SetLocalTaxLiabilityList(const AnsiString& value) = 0;
};

class IqxTaxPaymentsTaskParams : public virtual zb::IInterface {
 public:
  ZB_IID("{9DCED002-EBCE-4775-B4BD-3EF06A1B0872}");
  virtual Ref<IqxTaxPaymentsTaskParam> AddParam() = 0;
  virtual Ref<IqxTaxPaymentsTaskParam> GetParam(int32_t index) = 0;
  virtual int32_t Count() = 0;
};

// One client's part of a tax payment: the client number, its custom number and the
// federal, state, SUI and local liabilities that the payment covers (as the task fills
// them). Plain form: Integer ClNbr, then the five Strings in field order. No lock.
class TqxTaxPaymentsTaskParam : public zb::TzbInterfacedObject,
                                public virtual IqxTaxPaymentsTaskParam {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxTaxPaymentsTaskParam)
  ZB_CLASS(TqxTaxPaymentsTaskParam, zb::TzbInterfacedObject, "TaxPaymentsTaskParam")

 public:
  int32_t GetClNbr() override { return clNbr_; }
  void SetClNbr(int32_t value) override { clNbr_ = value; }
  AnsiString GetCustomClientNumber() override { return customClientNumber_; }
  void SetCustomClientNumber(const AnsiString& value) override { customClientNumber_ = value; }
  AnsiString GetFedTaxLiabilityList() override { return fed_; }
  void SetFedTaxLiabilityList(const AnsiString& value) override { fed_ = value; }
  AnsiString GetStateTaxLiabilityList() override { return state_; }
  void SetStateTaxLiabilityList(const AnsiString& value) override { state_ = value; }
  AnsiString GetSUITaxLiabilityList() override { return sui_; }
  void SetSUITaxLiabilityList(const AnsiString& value) override { sui_ = value; }
  AnsiString GetLocalTaxLiabilityList() override { return local_; }
  void SetLocalTaxLiabilityList(const AnsiString& value) override { local_ = value; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  int32_t clNbr_ = 0;
  AnsiString customClientNumber_, fed_, state_, sui_, local_;
};

// The tax-payments task's parameters; owns its items.
class TqxTaxPaymentsTaskParams
    : public TqxValueCollection<TqxTaxPaymentsTaskParam, IqxTaxPaymentsTaskParam>,
      public virtual IqxTaxPaymentsTaskParams {
  using Base = TqxValueCollection<TqxTaxPaymentsTaskParam, IqxTaxPaymentsTaskParam>;
  ZB_INTERFACES(Base, IqxTaxPaymentsTaskParams)
  ZB_CLASS(TqxTaxPaymentsTaskParams, Base, "TaxPaymentsTaskParams")

 public:
  Ref<IqxTaxPaymentsTaskParam> AddParam() override { return NewItem(); }
  Ref<IqxTaxPaymentsTaskParam> GetParam(int32_t index) override { return ItemAt(index); }
  int32_t Count() override { return ChildCount(); }
};

}  // namespace qx
