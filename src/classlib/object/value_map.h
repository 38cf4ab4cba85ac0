#pragma once
// TzbValueMap: keys to values for decoding (code-to-text tables), keys compared by their
// text without regard to case.

#include <cstdint>
#include <vector>

#include "classlib/object/interfaced_object.h"
#include "classlib/stream/variant.h"

namespace zb {

class IzbValueMap : public virtual IInterface {
 public:
  ZB_IID("{B0222ABC-0BE1-4C78-BDD5-F9775F7DA373}");
  // A key whose text is already present (any case) changes nothing.
  virtual void Add(const Variant& key, const Variant& value) = 0;
  // Value becomes Unassigned first; false when the key's text is absent.
  virtual bool TryDecode(const Variant& key, Variant& value) = 0;
  // "Cannot decode value " and the key's text when absent.
  virtual Variant Decode(const Variant& key) = 0;
  virtual int32_t GetCount() = 0;
  virtual void Clear() = 0;
  // The map's Clone (named apart from IzbInterfacedObject::Clone).
  virtual Ref<IzbValueMap> CloneMap() = 0;
};

// Entries sorted by key text (capacity grows in steps of 100). Own data: int32 count,
// then key and value of each entry in key-text order, each in the Variant encoding.
// No lock: built once and then read, or used by one thread.
class TzbValueMap : public TzbInterfacedObject, public virtual IzbValueMap {
  ZB_INTERFACES(TzbInterfacedObject, IzbValueMap)
  ZB_CLASS(TzbValueMap, TzbInterfacedObject, "VM")

 public:
  void Add(const Variant& key, const Variant& value) override;
  bool TryDecode(const Variant& key, Variant& value) override;
  Variant Decode(const Variant& key) override;
  int32_t GetCount() override { return static_cast<int32_t>(entries_.size()); }
  void Clear() override { entries_.clear(); }
  Ref<IzbValueMap> CloneMap() override;

 protected:
  void WriteSelfToStream(IQxDualStream& stream) override;
  void ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) override;

 private:
  struct Entry {
    AnsiString text;
    Variant key;
    Variant value;
  };
  // Index of the entry with this key text, or of where it would go; found tells which.
  size_t Find(const AnsiString& text, bool& found) const;

  std::vector<Entry> entries_;
};

}  // namespace zb
