/*
 * Decodes keys through a vector kept sorted by the text of each key. Add and TryDecode turn the
 * key into text with VarToStr and share one binary search, Find, so keys of different types with
 * the same text are one key. Reading from a stream bypasses Add and restores the same order and
 * uniqueness in bulk.
 */
#include "classlib/object/value_map.h"

#include <algorithm>

namespace zb {

size_t TzbValueMap::Find(const AnsiString& text, bool& found) const {
  auto it = std::lower_bound(
      entries_.begin(), entries_.end(), text,
      [](const Entry& e, const AnsiString& t) { return AnsiCompareText(e.text, t) < 0; });
  found = it != entries_.end() && AnsiCompareText(it->text, text) == 0;
  return static_cast<size_t>(it - entries_.begin());
}

void TzbValueMap::Add(const Variant& key, const Variant& value) {
  AnsiString text = VarToStr(key);
  bool found = false;
  size_t index = Find(text, found);
  if (found) return;
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.capacity() + 100);
  entries_.insert(entries_.begin() + index, Entry{std::move(text), key, value});
}

bool TzbValueMap::TryDecode(const Variant& key, Variant& value) {
  // Cleared before key is read, so key and value must not be the same object.
  value = Variant();
  bool found = false;
  size_t index = Find(VarToStr(key), found);
  if (found) value = entries_[index].value;
  return found;
}

Variant TzbValueMap::Decode(const Variant& key) {
  Variant value;
  if (!TryDecode(key, value)) throw Exception("Cannot decode value " + VarToStr(key));
  return value;
}

Ref<IzbValueMap> TzbValueMap::CloneMap() { return As<IzbValueMap>(Clone()); }

void TzbValueMap::WriteSelfToStream(IQxDualStream& stream) {
  TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteInteger(static_cast<int32_t>(entries_.size()));
  // The key text is not written; reading rebuilds it from the key.
  for (const Entry& e : entries_) {
    stream.WriteVariant(e.key);
    stream.WriteVariant(e.value);
  }
}

void TzbValueMap::ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) {
  TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  entries_.clear();
  // A Variant takes at least its lead byte and its 4-byte type: 10 bytes per entry.
  int32_t count = detail::ReadCount(stream, 10);
  std::vector<Entry> read;
  read.reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    Variant key = stream.ReadVariant();
    Variant value = stream.ReadVariant();
    // Braced initialisers run left to right, so the text is taken from key before key is moved
    // away.
    read.push_back(Entry{VarToStr(key), std::move(key), std::move(value)});
  }
  // Sorting must come first, since std::unique drops only neighbours, and it must be stable to
  // keep the reading order among equals: b, A, a becomes A, a, b and then A, b.
  std::stable_sort(read.begin(), read.end(), [](const Entry& a, const Entry& b) {
    return AnsiCompareText(a.text, b.text) < 0;
  });
  // One entry per key text, as Add keeps it: the first one read stays.
  read.erase(std::unique(read.begin(), read.end(),
                         [](const Entry& a, const Entry& b) {
                           return AnsiCompareText(a.text, b.text) == 0;
                         }),
             read.end());
  entries_ = std::move(read);
}

}  // namespace zb
