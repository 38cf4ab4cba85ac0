#pragma once
// The sorted collections of atoms and elements and the two stream forms of a structure.
//
// Structure (TSecurityAtomCollection::WriteToStream / CreateFromStream), little-endian:
//   Integer version 1002 (read: > 1000, else "Wrong stream format") | Integer atom count |
//   the atoms (TSecurityAtom) | Integer element count | the elements (TSecurityElement)
// Rights, the current contexts (WriteCurrentContexts / ReadCurrentContexts):
//   Integer version 1002 (read: > 1000, else "Old stream version") | Integer (entries - 1) |
//   per entry String AtomType, String Tag, Byte group flag (version >= 1002 only),
//   String context tag
//
// Groups: the structures of the groups a user belongs to, given as further atom
// collections (nullptr: none). With groups the highest current context of the same atom
// among them (the first found wins a tie) bounds what is written and read.
//
// Keys are the type code, ";" and the tag, ordered without regard to letter case; look-up,
// insertion and item by index are O(log n) (the index order is rebuilt once after a change).
// No locks: one thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/stream/file_streams.h"
#include "framework/security/security_model.h"

namespace qx {

using TSecurityGroups = std::vector<const TSecurityAtomCollection*>;

// Atoms or elements under their keys. With OwnsObjects the collection frees them in Clear
// and when it dies.
template <class T>
class TSecuritySortedCollection {
 public:
  ZB_DISALLOW_COPY(TSecuritySortedCollection);
  explicit TSecuritySortedCollection(bool ownsObjects) : ownsObjects_(ownsObjects) {}
  virtual ~TSecuritySortedCollection() { Clear(); }

  // Adds the object under its key; "Attempt to add duplicated element entry" (and the
  // object stays the caller's) when the key is taken.
  void Add(T* object);
  // The object under type code, ";" and the tag without '&', or nullptr.
  T* Find(std::string_view tag, std::string_view typeCode) const;
  int32_t Count() const noexcept { return int32_t(items_.size()); }
  // In key order; "List index out of bounds (<index>)" outside the collection.
  T* Item(int32_t index) const;
  void Clear();
  bool OwnsObjects() const noexcept { return ownsObjects_; }
  void SetOwnsObjects(bool value) noexcept { ownsObjects_ = value; }

 private:
  struct KeyLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
      return zb::AnsiCompareText(a, b) < 0;
    }
  };
  const std::vector<T*>& Ordered() const;

  std::map<AnsiString, T*, KeyLess> items_;
  // Item by index: the objects in key order; appends in key order keep it, any other change
  // has it rebuilt on the next use.
  mutable std::vector<T*> ordered_;
  mutable bool orderedValid_ = true;
  bool ownsObjects_ = false;
};

// The elements of a structure; always owns them.
class TSecurityElementCollection : public TSecuritySortedCollection<TSecurityElement> {
 public:
  explicit TSecurityElementCollection(TSecurityAtomCollection* atoms);

  // Integer count and the elements, linked into `atoms`.
  static std::unique_ptr<TSecurityElementCollection> CreateFromStream(
      zb::TStream& stream, TSecurityAtomCollection* atoms);
  void WriteToStream(zb::TStream& stream) const;

  TSecurityAtomCollection* Atoms() const noexcept { return atoms_; }

 private:
  TSecurityAtomCollection* atoms_;
};

// The atoms of a structure and, owned, its elements (freed first when it dies).
class TSecurityAtomCollection : public TSecuritySortedCollection<TSecurityAtom> {
 public:
  explicit TSecurityAtomCollection(bool ownsAtoms);
  ~TSecurityAtomCollection() override;

  // The structure form. The atoms start at "N" and the elements at their lowest state,
  // without propagation; any failure abandons the whole structure. A collection read
  // without owning its atoms leaves freeing them to the caller (SetOwnsObjects).
  static std::unique_ptr<TSecurityAtomCollection> CreateFromStream(zb::TStream& stream,
                                                                   bool ownsAtoms);
  // Every atom in key order (with groups only its contexts up to the group level), then the
  // elements.
  void WriteToStream(zb::TStream& stream, const TSecurityGroups* groups) const;
  // Sets each listed atom's level and its group flag, propagating to the elements. An
  // entry for an atom the structure lacks is skipped; an unknown context tag gives "N".
  // A failure leaves the levels already set.
  void ReadCurrentContexts(zb::TStream& stream, const TSecurityGroups* groups);
  // One entry per atom in key order; with groups a lower group level replaces the
  // current context.
  void WriteCurrentContexts(zb::TStream& stream, const TSecurityGroups* groups) const;

  TSecurityElementCollection* Elements() const noexcept { return elements_.get(); }

 private:
  std::unique_ptr<TSecurityElementCollection> elements_;
};

// ---- template members ----

template <class T>
void TSecuritySortedCollection<T>::Add(T* object) {
  zb::ZbAssert(object != nullptr);
  auto [it, added] = items_.emplace(object->Key(), object);
  zb::ZbAssert(added, "Attempt to add duplicated element entry");
  if (orderedValid_ && std::next(it) == items_.end())
    ordered_.push_back(object);
  else
    orderedValid_ = false;
}

template <class T>
T* TSecuritySortedCollection<T>::Find(std::string_view tag, std::string_view typeCode) const {
  AnsiString key;
  key.reserve(typeCode.size() + 1 + tag.size());
  key.append(typeCode).push_back(';');
  for (char c : tag)
    if (c != '&') key.push_back(c);
  auto it = items_.find(key);
  return it == items_.end() ? nullptr : it->second;
}

template <class T>
T* TSecuritySortedCollection<T>::Item(int32_t index) const {
  const std::vector<T*>& ordered = Ordered();
  if (index < 0 || index >= int32_t(ordered.size()))
    throw zb::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return ordered[size_t(index)];
}

template <class T>
const std::vector<T*>& TSecuritySortedCollection<T>::Ordered() const {
  if (!orderedValid_) {
    ordered_.clear();
    ordered_.reserve(items_.size());
    for (const auto& [key, object] : items_) ordered_.push_back(object);
    orderedValid_ = true;
  }
  return ordered_;
}

template <class T>
void TSecuritySortedCollection<T>::Clear() {
  std::map<AnsiString, T*, KeyLess> items;
  items.swap(items_);
  ordered_.clear();
  orderedValid_ = true;
  if (ownsObjects_)
    for (auto& [key, object] : items) delete object;
}

}  // namespace qx
