#pragma once
// Parameter collections: a collection of named lists of values ("PC" of "PI" items), as
// carried by status replies and structured request parameters.

#include <cstdint>

#include "classlib/object/list_of_values.h"

namespace zb {

class IzbParamsCollection : public virtual IInterface {
 public:
  ZB_IID("{5FA22D3D-93FD-4CAD-B1FC-1F1C40474914}");
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void DeleteByIndex(int32_t index) = 0;
  // Nothing when the item is not a member.
  virtual void DeleteItem(const Ref<IzbListOfValues>& item) = 0;
  // Nothing when no item has the name.
  virtual void DeleteByName(const AnsiString& name) = 0;
  // A new, empty item appended; a taken name (any case) fails with "Object with name
  // \"<name>\" is already registered". Empty names are allowed any number of times.
  virtual Ref<IzbListOfValues> AddItem(const AnsiString& name) = 0;
  virtual Ref<IzbListOfValues> GetItem(int32_t index) = 0;
  virtual int32_t GetCount() = 0;
  virtual Ref<IzbListOfValues> FindItem(const AnsiString& name) = 0;
  virtual AnsiString GetItemName(int32_t index) = 0;
  virtual int32_t IndexOfName(const AnsiString& name) = 0;
  virtual void Clear() = 0;
  virtual void WriteToStream(IQxDualStream& stream) = 0;
  virtual void ReadFromStream(IQxDualStream& stream) = 0;
  // The collection's Clone (named apart from IzbInterfacedObject::Clone).
  virtual Ref<IzbParamsCollection> CloneCollection() = 0;
  virtual Ref<IQxDualStream> GetAsStream() = 0;
  virtual void SetAsStream(IQxDualStream& stream) = 0;
  virtual void Sort(const AnsiString& order) = 0;
};

// A named list of values. Own data: its name as a short string ahead of the values;
// reading it renames the item (so the owning collection checks the name).
class TzbParamsCollectionItem : public TzbListOfValues {
  ZB_CLASS(TzbParamsCollectionItem, TzbListOfValues, "PI")

 protected:
  void WriteSelfToStream(IQxDualStream& stream) override;
  void ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) override;
};

// A collection of TzbParamsCollectionItem children with unique names (any case), guarded
// by its collection lock; each item has its own lock as a list of values.
class TzbParamsCollection : public TzbCollection, public virtual IzbParamsCollection {
  ZB_INTERFACES(TzbCollection, IzbParamsCollection)
  ZB_CLASS(TzbParamsCollection, TzbCollection, "PC")

 public:
  void Lock() override { TzbCollection::Lock(); }
  void Unlock() override { TzbCollection::Unlock(); }
  void DeleteByIndex(int32_t index) override;
  void DeleteItem(const Ref<IzbListOfValues>& item) override;
  void DeleteByName(const AnsiString& name) override;
  Ref<IzbListOfValues> AddItem(const AnsiString& name) override;
  Ref<IzbListOfValues> GetItem(int32_t index) override;
  int32_t GetCount() override { return ChildCount(); }
  Ref<IzbListOfValues> FindItem(const AnsiString& name) override;
  AnsiString GetItemName(int32_t index) override;
  int32_t IndexOfName(const AnsiString& name) override { return IndexOfChildByName(name); }
  void Clear() override { RemoveAllChildren(); }
  void WriteToStream(IQxDualStream& stream) override { TzbCollection::WriteToStream(stream); }
  void ReadFromStream(IQxDualStream& stream) override { TzbCollection::ReadFromStream(stream); }
  Ref<IzbParamsCollection> CloneCollection() override;
  Ref<IQxDualStream> GetAsStream() override { return TzbCollection::GetAsStream(); }
  void SetAsStream(IQxDualStream& stream) override { TzbCollection::SetAsStream(stream); }
  void Sort(const AnsiString& order) override { SortChildrenByName(order); }
};

}  // namespace zb
