#pragma once
// TzbList / IzbList: the general thread-safe list of interface references, with a
// replaceable comparison, an in-place quicksort and a stream form for objects of the model.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "classlib/object/interfaced_object.h"

namespace zb {

// Negative, zero or positive, as item1 sorts before, with or after item2.
using TzbCompareProc = std::function<int32_t(IInterface* item1, IInterface* item2)>;

class IzbList : public virtual IInterface {
 public:
  ZB_IID("{AE68E510-F525-4973-B11B-24F38EEC4E22}");
  // An index outside the list raises EListError "List index out of bounds (%d)".
  virtual Ref<IInterface> Get(int32_t index) = 0;
  virtual int32_t GetCapacity() = 0;
  virtual int32_t GetCount() = 0;
  virtual void Put(int32_t index, const Ref<IInterface>& item) = 0;
  virtual void SetCapacity(int32_t capacity) = 0;
  // Grows with nil items or drops items from the end.
  virtual void SetCount(int32_t count) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int32_t index) = 0;
  virtual void Exchange(int32_t index1, int32_t index2) = 0;
  virtual Ref<IInterface> First() = 0;
  // Items compare by identity; -1 when absent.
  virtual int32_t IndexOf(const Ref<IInterface>& item) = 0;
  virtual int32_t Add(const Ref<IInterface>& item) = 0;
  virtual void Insert(int32_t index, const Ref<IInterface>& item) = 0;
  virtual Ref<IInterface> Last() = 0;
  // The index the item had, or -1.
  virtual int32_t Remove(const Ref<IInterface>& item) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void SetCompareProc(TzbCompareProc proc) = 0;
  virtual void Sort() = 0;
  // int32 count, then per item its type ID as a short string and its plain form.
  virtual void WriteToStream(IQxDualStream& stream) = 0;
  // Appends the items read (the list is not cleared first).
  virtual void ReadFromStream(IQxDualStream& stream) = 0;

  template <class I>
  Ref<I> GetAs(int32_t index) {
    return As<I>(Get(index));
  }
};

// Every operation takes the list's reentrant lock for its own duration; Sort holds it for
// the whole sort. Stream reads and writes do not hold it across the loop: callers that
// share the list hold Lock/Unlock around them. Items are held as counted references to
// the objects' identities.
class TzbList : public TInterfacedObject, public virtual IzbList {
  ZB_INTERFACES(TInterfacedObject, IzbList)

 public:
  TzbList() = default;

  Ref<IInterface> Get(int32_t index) override;
  int32_t GetCapacity() override;
  int32_t GetCount() override;
  void Put(int32_t index, const Ref<IInterface>& item) override;
  void SetCapacity(int32_t capacity) override;
  void SetCount(int32_t count) override;
  void Clear() override;
  void Delete(int32_t index) override;
  void Exchange(int32_t index1, int32_t index2) override;
  Ref<IInterface> First() override;
  int32_t IndexOf(const Ref<IInterface>& item) override;
  int32_t Add(const Ref<IInterface>& item) override;
  void Insert(int32_t index, const Ref<IInterface>& item) override;
  Ref<IInterface> Last() override;
  int32_t Remove(const Ref<IInterface>& item) override;
  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }
  void SetCompareProc(TzbCompareProc proc) override;
  void Sort() override;
  void WriteToStream(IQxDualStream& stream) override;
  void ReadFromStream(IQxDualStream& stream) override;

  // The comparison used by Sort: CompareProc when set, else "Cannot compare items".
  // Subclasses may override it instead of setting a CompareProc.
  virtual int32_t Compare(IInterface* item1, IInterface* item2);

  // The list's lock, for owners that share it (a collection's lock is its children list's).
  std::recursive_mutex& Mutex() noexcept { return mutex_; }
  // Items without taking the lock; the caller holds Mutex().
  std::vector<Ref<IInterface>>& ItemsLocked() noexcept { return items_; }

 private:
  void CheckIndex(int32_t index) const;
  void QuickSort(int32_t l, int32_t r);

  std::recursive_mutex mutex_;
  std::vector<Ref<IInterface>> items_;
  TzbCompareProc compareProc_;
};

// Raises EListError "List index out of bounds (<index>)".
[[noreturn]] void RaiseListIndexError(int32_t index);

}  // namespace zb
