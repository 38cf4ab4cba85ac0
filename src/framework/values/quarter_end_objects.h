/*
 * Carries the input and output of two quarter-end tasks as interfaced objects that can be written
 * to a stream and read back. A caller gets a new item from a collection's AddItem and fills it
 * through the setters; the receiver walks the items with Count and GetItem. The item classes hold
 * plain fields and stream these themselves, while the collection classes at the end take their
 * behaviour from the TqxItemCollection template. The two tasks have the same structure but
 * separate interfaces, so their filters and results cannot be mixed up.
 */
#pragma once
// Filters and results of the preprocess-quarter-end task and of the quarter-end-cleanup
// task: collections of items, one item per company (filters) or outcome (results).

#include <cstdint>

#include "classlib/stream/dual_stream.h"
#include "framework/values/value_collection.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

// IInterface is a virtual base so that a class reaching it by several virtual paths holds one copy
// of it, and conversion to IInterface stays unambiguous.
class IqxPreprocessQuarterEndTaskFilterItem : public virtual zb::IInterface {
 public:
  ZB_IID("{1A97DE10-C5A0-493F-81FB-FFEAB3FDE501}");
  virtual AnsiString GetCaption() = 0;
  virtual int32_t GetClNbr() = 0;
  virtual int32_t GetCoNbr() = 0;
  virtual bool GetConsolidation() = 0;
  // Captions of 256 characters or more cannot be written.
  virtual void SetCaption(const AnsiString& value) = 0;
  virtual void SetClNbr(int32_t value) = 0;
  virtual void SetCoNbr(int32_t value) = 0;
  virtual void SetConsolidation(bool value) = 0;
};

// Grows through AddItem alone: the interface offers no way to remove or reorder items, so filling
// it means adding in the order wanted.
class IqxPreprocessQuarterEndTaskFilter : public virtual zb::IInterface {
 public:
  ZB_IID("{B922D92F-30BB-4694-A191-AF571055CBD6}");
  virtual Ref<IqxPreprocessQuarterEndTaskFilterItem> GetItem(int32_t index) = 0;
  // Takes no values; the caller sets them through the reference it gets back.
  virtual Ref<IqxPreprocessQuarterEndTaskFilterItem> AddItem() = 0;
  virtual int32_t Count() = 0;
};

// There is no status flag. How a run went has to be read from ErrorMessage, the time stamps and
// Data.
class IqxPreprocessQuarterEndTaskResultItem : public virtual zb::IInterface {
 public:
  ZB_IID("{C70E5B1D-F179-4229-B5B5-F1B0B2799F05}");
  // CoCustomNumber and CoName of 256 characters or more cannot be written.
  virtual void SetCoCustomNumber(const AnsiString& value) = 0;
  virtual void SetCoName(const AnsiString& value) = 0;
  virtual void SetConsolidation(bool value) = 0;
  virtual void SetTimeStampStarted(double value) = 0;
  virtual void SetTimeStampFinished(double value) = 0;
  // Travels as a full String rather than a ShortString, so the limit of the two names above does
  // not apply to it.
  virtual void SetErrorMessage(const AnsiString& value) = 0;
  virtual void SetData(const Ref<zb::IQxDualStream>& value) = 0;
  virtual AnsiString GetCoCustomNumber() = 0;
  virtual AnsiString GetCoName() = 0;
  virtual bool GetConsolidation() = 0;
  virtual double GetTimeStampStarted() = 0;
  virtual double GetTimeStampFinished() = 0;
  virtual AnsiString GetErrorMessage() = 0;
  // Nil when there is no data.
  virtual Ref<zb::IQxDualStream> GetData() = 0;
};

// Its items carry CoCustomNumber and CoName, not the ClNbr and CoNbr of the filter items, so
// matching a result to its filter entry needs knowledge from outside these types.
class IqxPreprocessQuarterEndTaskResult : public virtual zb::IInterface {
 public:
  ZB_IID("{E18D8642-04C1-4900-B201-E8DA195E16F6}");
  virtual Ref<IqxPreprocessQuarterEndTaskResultItem> GetItem(int32_t index) = 0;
  virtual Ref<IqxPreprocessQuarterEndTaskResultItem> AddItem() = 0;
  virtual int32_t Count() = 0;
};

class IqxQECTaskFilterItem : public virtual zb::IInterface {
 public:
  ZB_IID("{466EE59F-57E8-453E-AA75-7E34769714CC}");
  virtual AnsiString GetText() = 0;
  virtual int32_t GetNumber1() = 0;
  virtual int32_t GetNumber2() = 0;
  // Texts of 256 characters or more cannot be written.
  virtual void SetText(const AnsiString& value) = 0;
  virtual void SetNumber1(int32_t value) = 0;
  virtual void SetNumber2(int32_t value) = 0;
};

// Mirrors the preprocess filter method for method, yet has its own IID and item type; neither can
// be passed where the other is expected.
class IqxQECTaskFilter : public virtual zb::IInterface {
 public:
  ZB_IID("{0599F329-E894-4F3D-B6EF-7B6BC6C35EF8}");
  virtual Ref<IqxQECTaskFilterItem> GetItem(int32_t index) = 0;
  virtual Ref<IqxQECTaskFilterItem> AddItem() = 0;
  virtual int32_t Count() = 0;
};

// Has no room for an error text or time stamps, unlike the preprocess result item; the stream is
// all it hands over.
class IqxQECTaskResultItem : public virtual zb::IInterface {
 public:
  ZB_IID("{43F9BC5C-844E-49A9-A8EF-DE7658D48DC7}");
  virtual void SetData(const Ref<zb::IQxDualStream>& value) = 0;
  // Nil when there is no data.
  virtual Ref<zb::IQxDualStream> GetData() = 0;
};

class IqxQECTaskResult : public virtual zb::IInterface {
 public:
  ZB_IID("{F1A11277-A739-4E36-8561-CB511BC506D3}");
  virtual Ref<IqxQECTaskResultItem> GetItem(int32_t index) = 0;
  virtual Ref<IqxQECTaskResultItem> AddItem() = 0;
  virtual int32_t Count() = 0;
};

// One company to preprocess. Plain form: Integer ClNbr, Integer CoNbr, Boolean
// Consolidation, ShortString Caption. No lock.
class TqxPreprocessQuarterEndTaskFilterItem : public zb::TzbInterfacedObject,
                                              public virtual IqxPreprocessQuarterEndTaskFilterItem {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxPreprocessQuarterEndTaskFilterItem)
  ZB_CLASS(TqxPreprocessQuarterEndTaskFilterItem, zb::TzbInterfacedObject, "PrepQETskFltItem")

 public:
  AnsiString GetCaption() override { return caption_; }
  int32_t GetClNbr() override { return clNbr_; }
  int32_t GetCoNbr() override { return coNbr_; }
  bool GetConsolidation() override { return consolidation_; }
  // Takes a text of whatever length. One of 255 characters can still be written; one of 256 is
  // kept here and fails only when the item is streamed.
  void SetCaption(const AnsiString& value) override { caption_ = value; }
  // Stored unchecked, zero and negative numbers included. As 0 is also the starting value, a
  // reader cannot tell a number set to 0 from one never set.
  void SetClNbr(int32_t value) override { clNbr_ = value; }
  void SetCoNbr(int32_t value) override { coNbr_ = value; }
  void SetConsolidation(bool value) override { consolidation_ = value; }

 protected:
  // Both overrides begin with the base class's part, so the item's own fields follow it in the
  // stream.
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  // The initialisers give an item defined contents before its first setter runs, so one that was
  // added and never filled can still be written.
  int32_t clNbr_ = 0, coNbr_ = 0;
  bool consolidation_ = false;
  AnsiString caption_;
};

// The outcome for one company. Plain form: ShortString CoCustomNumber, ShortString CoName,
// Boolean Consolidation, Double TimeStampStarted, Double TimeStampFinished, String
// ErrorMessage, nested stream Data (size 0 for none, which reads back as none). No lock.
class TqxPreprocessQuarterEndTaskResultItem : public zb::TzbInterfacedObject,
                                              public virtual IqxPreprocessQuarterEndTaskResultItem {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxPreprocessQuarterEndTaskResultItem)
  ZB_CLASS(TqxPreprocessQuarterEndTaskResultItem, zb::TzbInterfacedObject, "PrepQETskResItem")

 public:
  void SetCoCustomNumber(const AnsiString& value) override { coCustomNumber_ = value; }
  // The length limit is met on writing, not here, and it holds for each of the two names by
  // itself: 200 characters in both is fine.
  void SetCoName(const AnsiString& value) override { coName_ = value; }
  void SetConsolidation(bool value) override { consolidation_ = value; }
  void SetTimeStampStarted(double value) override { started_ = value; }
  void SetTimeStampFinished(double value) override { finished_ = value; }
  void SetErrorMessage(const AnsiString& value) override { errorMessage_ = value; }
  // Keeps the reference, not a copy of the bytes: whoever still holds the stream shares its
  // contents and position with this item.
  void SetData(const Ref<zb::IQxDualStream>& value) override { data_ = value; }
  AnsiString GetCoCustomNumber() override { return coCustomNumber_; }
  AnsiString GetCoName() override { return coName_; }
  bool GetConsolidation() override { return consolidation_; }
  double GetTimeStampStarted() override { return started_; }
  double GetTimeStampFinished() override { return finished_; }
  AnsiString GetErrorMessage() override { return errorMessage_; }
  // Hands out the held reference itself, so one caller reading from the stream moves the position
  // for the next one. Set the position before reading.
  Ref<zb::IQxDualStream> GetData() override { return data_; }

 protected:
  // A change to the fields or their order has to be made in both overrides and in the plain form
  // described above the class.
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  AnsiString coCustomNumber_, coName_;
  bool consolidation_ = false;
  // Both are 0 until set, so an item whose finish was never recorded gives 0 there, and finished_
  // minus started_ is then no duration.
  double started_ = 0, finished_ = 0;
  AnsiString errorMessage_;
  // Shared ownership: the stream lives as long as some Ref to it does, which can be longer than
  // this item.
  Ref<zb::IQxDualStream> data_;
};

// One filter entry of the quarter-end cleanup (its numbers and text are the task's).
// Plain form: Integer Number1, Integer Number2, ShortString Text. No lock.
class TqxQECTaskFilterItem : public zb::TzbInterfacedObject, public virtual IqxQECTaskFilterItem {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxQECTaskFilterItem)
  ZB_CLASS(TqxQECTaskFilterItem, zb::TzbInterfacedObject, "QECTaskFilterItem")

 public:
  AnsiString GetText() override { return text_; }
  int32_t GetNumber1() override { return number1_; }
  int32_t GetNumber2() override { return number2_; }
  // Replaces the text without looking at its length; a text too long for a ShortString surfaces
  // only in WriteSelfToStream.
  void SetText(const AnsiString& value) override { text_ = value; }
  void SetNumber1(int32_t value) override { number1_ = value; }
  void SetNumber2(int32_t value) override { number2_ = value; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  // Written in this order, number1_ first. As both are integers, swapping them in just one of the
  // two stream methods would exchange the values without an error.
  int32_t number1_ = 0, number2_ = 0;
  AnsiString text_;
};

// One result of the quarter-end cleanup. Plain form: nested stream Data. No lock.
class TqxQECTaskResultItem : public zb::TzbInterfacedObject, public virtual IqxQECTaskResultItem {
  // The quoted name is one letter away from "PrepQETskResItem" of the preprocess result item; the
  // C is what keeps them apart.
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxQECTaskResultItem)
  ZB_CLASS(TqxQECTaskResultItem, zb::TzbInterfacedObject, "PrepQECTskResItem")

 public:
  // Passing nil is allowed and takes away data set earlier; the stream itself goes only when its
  // last Ref does.
  void SetData(const Ref<zb::IQxDualStream>& value) override { data_ = value; }
  Ref<zb::IQxDualStream> GetData() override { return data_; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  // The item's whole state. Nil from the start, so a result that was added but never given data
  // reads as having none.
  Ref<zb::IQxDualStream> data_;
};

// The preprocess-quarter-end filter: the companies to preprocess.
class TqxPreprocessQuarterEndTaskFilter
    : public TqxItemCollection<TqxPreprocessQuarterEndTaskFilterItem,
                               IqxPreprocessQuarterEndTaskFilterItem,
                               IqxPreprocessQuarterEndTaskFilter> {
  using Base =
      TqxItemCollection<TqxPreprocessQuarterEndTaskFilterItem,
                        IqxPreprocessQuarterEndTaskFilterItem, IqxPreprocessQuarterEndTaskFilter>;
  // Base is an alias because the commas in the template's argument list would otherwise split one
  // macro argument into several.
  ZB_INTERFACES(Base, IqxPreprocessQuarterEndTaskFilter)
  ZB_CLASS(TqxPreprocessQuarterEndTaskFilter, Base, "PrepQETskFilter")
};

// The preprocess-quarter-end result: one item per company.
class TqxPreprocessQuarterEndTaskResult
    : public TqxItemCollection<TqxPreprocessQuarterEndTaskResultItem,
                               IqxPreprocessQuarterEndTaskResultItem,
                               IqxPreprocessQuarterEndTaskResult> {
  using Base =
      TqxItemCollection<TqxPreprocessQuarterEndTaskResultItem,
                        IqxPreprocessQuarterEndTaskResultItem, IqxPreprocessQuarterEndTaskResult>;
  // The alias must repeat the argument list of the base clause exactly, or Base would name a class
  // this one does not derive from.
  ZB_INTERFACES(Base, IqxPreprocessQuarterEndTaskResult)
  ZB_CLASS(TqxPreprocessQuarterEndTaskResult, Base, "PrepQETskResult")
};

// The quarter-end-cleanup filter.
class TqxQECTaskFilter
    : public TqxItemCollection<TqxQECTaskFilterItem, IqxQECTaskFilterItem, IqxQECTaskFilter> {
  using Base = TqxItemCollection<TqxQECTaskFilterItem, IqxQECTaskFilterItem, IqxQECTaskFilter>;
  // The item class given to the template is the concrete one and the item interface is what
  // callers see, so the two arguments have to belong together.
  ZB_INTERFACES(Base, IqxQECTaskFilter)
  ZB_CLASS(TqxQECTaskFilter, Base, "QECTaskFilter")
};

// The quarter-end-cleanup result.
class TqxQECTaskResult
    : public TqxItemCollection<TqxQECTaskResultItem, IqxQECTaskResultItem, IqxQECTaskResult> {
  using Base = TqxItemCollection<TqxQECTaskResultItem, IqxQECTaskResultItem, IqxQECTaskResult>;
  // Here too a single C separates the quoted name from "PrepQETskResult" of the other task.
  ZB_INTERFACES(Base, IqxQECTaskResult)
  ZB_CLASS(TqxQECTaskResult, Base, "PrepQECTskResult")
};

}  // namespace qx
