#pragma once
// TNameIndex: positions in a list of names, found in constant time without regard to
// ASCII case (the folding SameText uses; bytes 128-255 compare exactly).

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "classlib/base/ansi_text.h"

namespace zb {

// Hash of a name with 'a'-'z' folded to 'A'-'Z': names that SameText calls equal hash alike.
inline uint32_t FoldedNameHash(std::string_view name) noexcept {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    h = (h ^ c) * 16777619u;
  }
  return h ^ (h >> 15);  // the multiplications carry upwards only: bring high bits down
}

// Index of the names 0..n-1 of a list its owner keeps. It stores positions and
// hashes only; every call takes nameAt(pos), the owner's name at a position, so it holds
// no pointer into the list. Of equal names the first position is kept, as a scan from
// the front would find it. The owner calls Clear() whenever a covered name may have
// changed or gone. A plain value, used by one thread at a time (Find alone is read-only).
class TNameIndex {
 public:
  // Forgets every name (cheap: the slots are emptied by the next Extend).
  void Clear() noexcept { covered_ = 0; }
  // How many names of the list the index holds (the first ones).
  size_t Covered() const noexcept { return covered_; }

  // Indexes the names covered_..count-1 (the ones before are taken as unchanged).
  // std::bad_alloc leaves the index covering fewer names, still valid.
  template <class NameAt>
  void Extend(size_t count, const NameAt& nameAt) {
    if (count > kMaxPositions) throw std::bad_alloc();
    if (covered_ == 0 && used_ > 0) {
      for (Slot& s : slots_) s = Slot{};
      used_ = 0;
    }
    if (count * 2 > slots_.size()) Rehash(count);
    for (; covered_ < count; ++covered_) {
      std::string_view name = nameAt(covered_);
      uint32_t h = FoldedNameHash(name);
      size_t i = Probe(h, name, nameAt);
      if (slots_[i].pos >= 0) continue;
      slots_[i] = Slot{h, static_cast<int32_t>(covered_)};
      ++used_;
    }
  }

  // Position of the first covered name equal to name, or -1.
  template <class NameAt>
  int Find(std::string_view name, const NameAt& nameAt) const noexcept {
    if (covered_ == 0) return -1;
    return slots_[Probe(FoldedNameHash(name), name, nameAt)].pos;
  }

  // Find over the names 0..count-1, extending the index first. Starts over when the list
  // got shorter; scans the list when memory for the index runs out.
  template <class NameAt>
  int Lookup(std::string_view name, size_t count, const NameAt& nameAt) noexcept {
    if (count < covered_) Clear();
    try {
      Extend(count, nameAt);
    } catch (const std::bad_alloc&) {
      for (size_t i = 0; i < count; ++i)
        if (SameText(nameAt(i), name)) return static_cast<int>(i);
      return -1;
    }
    return Find(name, nameAt);
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    int32_t pos = -1;  // -1: empty
  };
  static constexpr size_t kMaxPositions = 0x3fffffff;

  // The slot holding name, or the empty slot where it would go (linear probing; at least
  // half the slots stay empty).
  template <class NameAt>
  size_t Probe(uint32_t h, std::string_view name, const NameAt& nameAt) const noexcept {
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.pos < 0) return i;
      if (s.hash == h && SameText(nameAt(static_cast<size_t>(s.pos)), name)) return i;
    }
  }

  void Rehash(size_t count) {
    size_t size = 16;
    while (size < count * 2) size *= 2;
    std::vector<Slot> table(size);
    for (const Slot& s : slots_) {
      if (s.pos < 0) continue;
      size_t i = s.hash & (size - 1);
      while (table[i].pos >= 0) i = (i + 1) & (size - 1);
      table[i] = s;
    }
    slots_.swap(table);
  }

  std::vector<Slot> slots_;  // a power of two in size, or empty
  size_t used_ = 0;          // slots holding a position (stale ones too, after Clear)
  size_t covered_ = 0;
};

}  // namespace zb
