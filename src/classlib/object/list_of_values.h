#pragma once
// Named values and lists of values: the parameter bag of every request and remote call.
// A value is any Variant the Variant encoding carries, or an object of the model (held as
// an Unknown Variant), which travels in its own stream form.

#include <cstdint>

#include "classlib/object/collection.h"
#include "classlib/stream/variant.h"

namespace zb {

class IzbNamedValue : public virtual IInterface {
 public:
  ZB_IID("{942160A1-5CF0-4A11-AD71-5153CAF23D63}");
  virtual Variant GetValue() = 0;
  virtual void SetValue(const Variant& value) = 0;
  virtual AnsiString GetName() = 0;
};

class IzbListOfValues : public virtual IInterface {
 public:
  ZB_IID("{D8E908A6-B3AB-4748-B519-931778C4D629}");
  // Replaces the value of an existing name (any case) and returns -1; else appends a new
  // value and returns its index. An empty name always appends.
  virtual int32_t AddValue(const AnsiString& name, const Variant& value) = 0;
  virtual void DeleteValue(const AnsiString& name) = 0;
  virtual Ref<IzbNamedValue> FindValue(const AnsiString& name) = 0;
  virtual Ref<IzbNamedValue> GetItem(int32_t index) = 0;
  // "Item \"<name>\" does not exist" when the name is missing.
  virtual Variant GetValue(const AnsiString& name) = 0;
  // Never adds: "Item \"<name>\" does not exist" when the name is missing.
  virtual void SetValue(const AnsiString& name, const Variant& value) = 0;
  virtual int32_t GetCount() = 0;
  virtual void Clear() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void SortByName(const AnsiString& order) = 0;
  virtual void WriteToStream(IQxDualStream& stream) = 0;
  virtual void ReadFromStream(IQxDualStream& stream) = 0;
  // The list's Clone (named apart from IzbInterfacedObject::Clone, which returns the
  // object interface).
  virtual Ref<IzbListOfValues> CloneList() = 0;
  virtual Ref<IQxDualStream> GetAsStream() = 0;
  virtual void SetAsStream(IQxDualStream& stream) = 0;
  virtual bool ValueExists(const AnsiString& name) = 0;
  virtual Variant GetValueDef(const AnsiString& name, const Variant& defaultValue) = 0;
  virtual int32_t IndexOf(const AnsiString& name) = 0;
};

// One named value. Own data: the name as a short string and the value in the Variant
// encoding; for an object value the byte 0x01 ahead of the name (in the same short
// string), then the object's type ID as a short string and its plain form. Values are
// copied in and out; an object value is shared, not copied.
class TzbNamedValue : public TzbNamedObject, public virtual IzbNamedValue {
  ZB_INTERFACES(TzbNamedObject, IzbNamedValue)
  ZB_CLASS(TzbNamedValue, TzbNamedObject, "V")

 public:
  Variant GetValue() override;
  void SetValue(const Variant& value) override;
  AnsiString GetName() override { return TzbNamedObject::GetName(); }

 protected:
  // A name beginning with 0x01 cannot be read back: refused with "Object name \"<name>\"
  // is invalid".
  void WriteSelfToStream(IQxDualStream& stream) override;
  void ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) override;

 private:
  std::mutex valueMutex_;
  Variant value_;
};

// A collection of TzbNamedValue children with look-ups by name (without regard to case),
// guarded by the collection's lock. Look-ups take the lock only for the look-up; hold
// Lock/Unlock around a read-then-write made as one step.
class TzbListOfValues : public TzbCollection, public virtual IzbListOfValues {
  ZB_INTERFACES(TzbCollection, IzbListOfValues)
  ZB_CLASS(TzbListOfValues, TzbCollection, "L")

 public:
  int32_t AddValue(const AnsiString& name, const Variant& value) override;
  void DeleteValue(const AnsiString& name) override;
  Ref<IzbNamedValue> FindValue(const AnsiString& name) override;
  Ref<IzbNamedValue> GetItem(int32_t index) override;
  Variant GetValue(const AnsiString& name) override;
  void SetValue(const AnsiString& name, const Variant& value) override;
  int32_t GetCount() override { return ChildCount(); }
  void Clear() override { RemoveAllChildren(); }
  void Lock() override { TzbCollection::Lock(); }
  void Unlock() override { TzbCollection::Unlock(); }
  void SortByName(const AnsiString& order) override { SortChildrenByName(order); }
  void WriteToStream(IQxDualStream& stream) override { TzbCollection::WriteToStream(stream); }
  void ReadFromStream(IQxDualStream& stream) override { TzbCollection::ReadFromStream(stream); }
  Ref<IzbListOfValues> CloneList() override;
  Ref<IQxDualStream> GetAsStream() override { return TzbCollection::GetAsStream(); }
  void SetAsStream(IQxDualStream& stream) override { TzbCollection::SetAsStream(stream); }
  bool ValueExists(const AnsiString& name) override;
  Variant GetValueDef(const AnsiString& name, const Variant& defaultValue) override;
  int32_t IndexOf(const AnsiString& name) override { return IndexOfChildByName(name); }
};

// Raises the list's "Item \"<name>\" does not exist".
[[noreturn]] void RaiseItemDoesNotExist(const AnsiString& name);

}  // namespace zb
