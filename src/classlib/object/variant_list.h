#pragma once
// TzbVariantList: an ordered list of Variants with a stream and a file form.

#include <cstdint>
#include <vector>

#include "classlib/object/interfaced_object.h"
#include "classlib/stream/variant.h"

namespace zb {

class IzbVariantList;

class IzbReadOnlyVariantList : public virtual IInterface {
 public:
  ZB_IID("{CD17A869-70B3-4370-81D3-47CF60D12839}");
  virtual Variant GetItem(int32_t index) = 0;
  virtual int32_t IndexOf(const Variant& value) = 0;
  virtual void SaveToFile(const AnsiString& fileName) = 0;
  virtual void SaveToStream(IQxDualStream& stream) = 0;
  virtual int32_t GetCount() = 0;
  virtual Ref<IInterface> GetAttachment() = 0;
};

class IzbVariantList : public virtual IInterface {
 public:
  ZB_IID("{6A674905-8944-4F47-9B96-A023FA5F7690}");
  // An index outside the list raises EListError "List index out of bounds (%d)".
  virtual Variant GetItem(int32_t index) = 0;
  virtual void SetItem(int32_t index, const Variant& value) = 0;
  virtual int32_t Add(const Variant& value) = 0;
  virtual void AddList(const Ref<IzbVariantList>& other) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int32_t index) = 0;
  virtual void Exchange(int32_t index1, int32_t index2) = 0;
  // The first item equal by value comparison, or -1.
  virtual int32_t IndexOf(const Variant& value) = 0;
  virtual void Insert(int32_t index, const Variant& value) = 0;
  virtual void LoadFromFile(const AnsiString& fileName) = 0;
  // int32 count, then that many Variants; the list is emptied first.
  virtual void LoadFromStream(IQxDualStream& stream) = 0;
  virtual void Move(int32_t curIndex, int32_t newIndex) = 0;
  // Creates (replaces) the file: the stream form without revision or type ID.
  virtual void SaveToFile(const AnsiString& fileName) = 0;
  virtual void SaveToStream(IQxDualStream& stream) = 0;
  virtual int32_t GetCapacity() = 0;
  virtual void SetCapacity(int32_t capacity) = 0;
  virtual int32_t GetCount() = 0;
  // Always nil: nothing sets it.
  virtual Ref<IInterface> GetAttachment() = 0;
};

// Items are copied in and out. No lock: one thread at a time.
class TzbVariantList : public TzbInterfacedObject,
                       public virtual IzbVariantList,
                       public virtual IzbReadOnlyVariantList {
  ZB_INTERFACES(TzbInterfacedObject, IzbVariantList, IzbReadOnlyVariantList)
  ZB_CLASS(TzbVariantList, TzbInterfacedObject, "VL")

 public:
  Variant GetItem(int32_t index) override;
  void SetItem(int32_t index, const Variant& value) override;
  int32_t Add(const Variant& value) override;
  void AddList(const Ref<IzbVariantList>& other) override;
  void Clear() override { items_.clear(); }
  void Delete(int32_t index) override;
  void Exchange(int32_t index1, int32_t index2) override;
  int32_t IndexOf(const Variant& value) override;
  void Insert(int32_t index, const Variant& value) override;
  void LoadFromFile(const AnsiString& fileName) override;
  void LoadFromStream(IQxDualStream& stream) override;
  void Move(int32_t curIndex, int32_t newIndex) override;
  void SaveToFile(const AnsiString& fileName) override;
  void SaveToStream(IQxDualStream& stream) override;
  int32_t GetCapacity() override { return static_cast<int32_t>(items_.capacity()); }
  void SetCapacity(int32_t capacity) override;
  int32_t GetCount() override { return static_cast<int32_t>(items_.size()); }
  Ref<IInterface> GetAttachment() override { return attachment_; }

 protected:
  void WriteSelfToStream(IQxDualStream& stream) override;
  void ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) override;

 private:
  void CheckIndex(int32_t index) const;

  std::vector<Variant> items_;
  Ref<IInterface> attachment_;
};

}  // namespace zb
