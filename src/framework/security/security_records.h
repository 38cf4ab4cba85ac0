#pragma once
// The raw records that tie element states to atom contexts. They are stored and streamed
// byte for byte, so their layouts are fixed: a short text field is 256 bytes (a length byte
// and up to 255 characters; bytes behind the text are zero when built fresh and ignored by
// readers) and integers are 32-bit little-endian.
//
//   TElementState        260 bytes: Tag, Priority
//   TAtomElementRelation 514 bytes: AtomContextTag, ElementStateTag, AtomToElementKind,
//                                   ElementToAtomKind
//   TAtomContextRecord  1284 bytes: Tag, Caption, three texts the atom fills, Priority
//                                   (kept in memory only, never streamed)
//
// Plain values: copied freely, no lock.

#include <bit>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "classlib/base/ansi_text.h"

namespace qx {

using zb::AnsiString;

static_assert(std::endian::native == std::endian::little,
              "the security records are raw little-endian bytes");

#pragma pack(push, 1)

// A 256-byte short text field.
struct TShortStringField {
  static constexpr size_t kMaxLength = 255;
  uint8_t length = 0;
  char chars[kMaxLength] = {};

  // A fresh field holding text cut at 255 characters, zero behind it.
  static TShortStringField Make(std::string_view text) noexcept;
  // Replaces the text; the bytes behind it become zero.
  void Assign(std::string_view text) noexcept;
  std::string_view View() const noexcept { return {chars, length}; }
  AnsiString Text() const { return AnsiString(View()); }
  // Same length and characters (letter case counts); the filler is not compared.
  bool operator==(std::string_view text) const noexcept { return View() == text; }
  bool operator==(const TShortStringField& other) const noexcept { return View() == other.View(); }
};

struct TElementState {
  TShortStringField Tag;
  int32_t Priority = 0;
};

struct TAtomElementRelation {
  TShortStringField AtomContextTag;
  TShortStringField ElementStateTag;
  uint8_t AtomToElementKind = 0;
  uint8_t ElementToAtomKind = 0;
};

struct TAtomContextRecord {
  TShortStringField Tag;
  TShortStringField Caption;
  TShortStringField Text1;
  TShortStringField Text2;
  TShortStringField Text3;
  int32_t Priority = 0;
};

#pragma pack(pop)

static_assert(sizeof(TShortStringField) == 256);
static_assert(sizeof(TElementState) == 260);
static_assert(sizeof(TAtomElementRelation) == 514);
static_assert(sizeof(TAtomContextRecord) == 1284);
static_assert(std::is_trivially_copyable_v<TElementState> &&
              std::is_trivially_copyable_v<TAtomElementRelation> &&
              std::is_trivially_copyable_v<TAtomContextRecord>);

using TElementStatesArray = std::vector<TElementState>;
using TAtomElementRelationsArray = std::vector<TAtomElementRelation>;
using TAtomContextRecordArray = std::vector<TAtomContextRecord>;

// The relation kinds: what happens to the other side when a relation fires.
enum TRelationKind : uint8_t {
  rkUnconditional = 0,  // the target takes the relation's level
  rkStrongest = 1,      // the highest priority among the relation's and the implied levels
  rkOnlyLower = 2,      // taken only when lower than the target's current level
  rkStrongestAlt = 3,   // the same as rkStrongest
  rkNone = 4,           // no effect; absent for the implied-level look-ups
};
constexpr uint8_t kMaxRelationKind = rkNone;

TElementState MakeElementState(std::string_view tag, int32_t priority) noexcept;
TAtomElementRelation MakeRelation(std::string_view atomContextTag, std::string_view elementStateTag,
                                  uint8_t atomToElementKind, uint8_t elementToAtomKind) noexcept;

// Appends one atom-context record to the array, copying the whole record.
void AddAtomContextRecord(const TAtomContextRecord& record, TAtomContextRecordArray& array);

}  // namespace qx
