/*
 * Holds the settings of ACH file production behind an interface of plain getter and setter pairs.
 * The setters store what they are given: there is no range check, no length limit and no effect of
 * one option on another. Ten of the Booleans live in one array indexed by an enum, and the stream
 * methods walk that array in a loop, so the enum fixes part of the stream layout. The other
 * options are separate members that the stream methods name one by one.
 */
#pragma once
// TqxACHOptions: the nineteen options of ACH file production as one value object.

#include <cstdint>

#include "classlib/object/interfaced_object.h"

namespace qx {

using zb::AnsiString;

// The order here is the stream order except for the first pair: DisplayCoNbrAndName leads the
// interface but ends the stream.
class IqxACHOptions : public virtual zb::IInterface {
 public:
  ZB_IID("{1610EBE2-B3DE-4DC7-84A7-A70A77FCC148}");
  virtual bool GetDisplayCoNbrAndName() = 0;
  virtual void SetDisplayCoNbrAndName(bool value) = 0;
  virtual bool GetBalanceBatches() = 0;
  virtual void SetBalanceBatches(bool value) = 0;
  virtual bool GetBlockDebits() = 0;
  virtual void SetBlockDebits(bool value) = 0;
  // A number, unlike the Booleans around it, and streamed between BlockDebits and the ten flags.
  virtual int32_t GetCombineTrans() = 0;
  virtual void SetCombineTrans(int32_t value) = 0;
  virtual bool GetUseSBEIN() = 0;
  virtual void SetUseSBEIN(bool value) = 0;
  virtual bool GetVRQ() = 0;
  virtual void SetVRQ(bool value) = 0;
  virtual bool GetSunTrust() = 0;
  virtual void SetSunTrust(bool value) = 0;
  virtual bool GetBlockSBCredit() = 0;
  virtual void SetBlockSBCredit(bool value) = 0;
  virtual bool GetFedReserve() = 0;
  virtual void SetFedReserve(bool value) = 0;
  virtual bool GetIntercept() = 0;
  virtual void SetIntercept(bool value) = 0;
  virtual bool GetPayrollHeader() = 0;
  virtual void SetPayrollHeader(bool value) = 0;
  virtual bool GetDescReversal() = 0;
  virtual void SetDescReversal(bool value) = 0;
  virtual bool GetBankOne() = 0;
  virtual void SetBankOne(bool value) = 0;
  virtual bool GetEffectiveDate() = 0;
  virtual void SetEffectiveDate(bool value) = 0;
  // Currency: the amount x 10000.
  virtual int64_t GetCombineTreshold() = 0;
  // Takes the scaled integer: 25.50 is passed as 255000, while passing 25 would mean 0.0025.
  virtual void SetCombineTreshold(int64_t value) = 0;
  virtual AnsiString GetCoId() = 0;
  virtual void SetCoId(const AnsiString& value) = 0;
  // Kept apart from UseSBEIN: setting this text does not switch that flag, nor does clearing the
  // flag empty the text.
  virtual AnsiString GetSBEINOverride() = 0;
  virtual void SetSBEINOverride(const AnsiString& value) = 0;
  virtual AnsiString GetHeader() = 0;
  virtual void SetHeader(const AnsiString& value) = 0;
  virtual AnsiString GetFooter() = 0;
  virtual void SetFooter(const AnsiString& value) = 0;
};

// All options false, 0 or empty when made. Revision 1; plain form: Boolean BalanceBatches,
// Boolean BlockDebits, Integer CombineTrans, ten Booleans (UseSBEIN to EffectiveDate in
// interface order), Currency CombineTreshold, Strings CoId, SBEINOverride, Header, Footer,
// then Boolean DisplayCoNbrAndName, which a stream of revision 0 does not hold (reading
// one leaves the option unchanged). No lock.
class TqxACHOptions : public zb::TzbInterfacedObject, public virtual IqxACHOptions {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxACHOptions)
  ZB_CLASS(TqxACHOptions, zb::TzbInterfacedObject, "ACHOptions")

 public:
  // Must go up when the stream form grows. A new field belongs at the end, read only from its own
  // revision on, as DisplayCoNbrAndName is read for every revision but 0.
  uint8_t Revision() const override { return 1; }

  bool GetDisplayCoNbrAndName() override { return displayCoNbrAndName_; }
  void SetDisplayCoNbrAndName(bool value) override { displayCoNbrAndName_ = value; }
  bool GetBalanceBatches() override { return balanceBatches_; }
  void SetBalanceBatches(bool value) override { balanceBatches_ = value; }
  bool GetBlockDebits() override { return blockDebits_; }
  void SetBlockDebits(bool value) override { blockDebits_ = value; }
  int32_t GetCombineTrans() override { return combineTrans_; }
  void SetCombineTrans(int32_t value) override { combineTrans_ = value; }
  // This pair and the other array-backed pairs reach their slot through the enum constant, so
  // accessors and stream loops cannot disagree about which flag is meant.
  bool GetUseSBEIN() override { return flags_[kUseSBEIN]; }
  void SetUseSBEIN(bool value) override { flags_[kUseSBEIN] = value; }
  bool GetVRQ() override { return flags_[kVRQ]; }
  void SetVRQ(bool value) override { flags_[kVRQ] = value; }
  bool GetSunTrust() override { return flags_[kSunTrust]; }
  void SetSunTrust(bool value) override { flags_[kSunTrust] = value; }
  bool GetBlockSBCredit() override { return flags_[kBlockSBCredit]; }
  void SetBlockSBCredit(bool value) override { flags_[kBlockSBCredit] = value; }
  bool GetFedReserve() override { return flags_[kFedReserve]; }
  void SetFedReserve(bool value) override { flags_[kFedReserve] = value; }
  bool GetIntercept() override { return flags_[kIntercept]; }
  void SetIntercept(bool value) override { flags_[kIntercept] = value; }
  bool GetPayrollHeader() override { return flags_[kPayrollHeader]; }
  void SetPayrollHeader(bool value) override { flags_[kPayrollHeader] = value; }
  bool GetDescReversal() override { return flags_[kDescReversal]; }
  void SetDescReversal(bool value) override { flags_[kDescReversal] = value; }
  bool GetBankOne() override { return flags_[kBankOne]; }
  void SetBankOne(bool value) override { flags_[kBankOne] = value; }
  bool GetEffectiveDate() override { return flags_[kEffectiveDate]; }
  void SetEffectiveDate(bool value) override { flags_[kEffectiveDate] = value; }
  int64_t GetCombineTreshold() override { return combineTreshold_; }
  void SetCombineTreshold(int64_t value) override { combineTreshold_ = value; }
  AnsiString GetCoId() override { return coId_; }
  void SetCoId(const AnsiString& value) override { coId_ = value; }
  AnsiString GetSBEINOverride() override { return sbeinOverride_; }
  void SetSBEINOverride(const AnsiString& value) override { sbeinOverride_ = value; }
  AnsiString GetHeader() override { return header_; }
  void SetHeader(const AnsiString& value) override { header_ = value; }
  AnsiString GetFooter() override { return footer_; }
  void SetFooter(const AnsiString& value) override { footer_ = value; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  // The ten Booleans that travel together, in stream order.
  enum Flag {
    // Slot 0, so the first of the ten in the stream. Inserting or moving a constant shifts the
    // slots after it, and streams written earlier would then load into the wrong options.
    kUseSBEIN,
    kVRQ,
    kSunTrust,
    kBlockSBCredit,
    kFedReserve,
    kIntercept,
    kPayrollHeader,
    kDescReversal,
    kBankOne,
    kEffectiveDate,
    // Not an option but the number of them, 10. It sizes flags_ and so sets how many Booleans the
    // stream loops move; it has to stay last.
    kFlagCount
  };

  // With a revision 0 stream a new object keeps this false, but an object already set to true
  // stays true.
  bool displayCoNbrAndName_ = false;
  bool balanceBatches_ = false;
  bool blockDebits_ = false;
  int32_t combineTrans_ = 0;
  // The empty braces set every slot to false; without them the values would be indeterminate.
  bool flags_[kFlagCount] = {};
  // Fixed point with four decimals: 1234.56 is held as 12345600, so cents stay exact where a
  // double would round.
  int64_t combineTreshold_ = 0;
  AnsiString coId_, sbeinOverride_, header_, footer_;
};

}  // namespace qx
