/*
 * Keeps strings, each with an optional interface object, in one vector and adds lookup, name=value
 * access and text forms on top. Additions through Add, AddStrings, the parsers and stream reading
 * meet in AddObject, which uses Find to place a string when sorted_ is set. CompareStrings
 * supplies both the ordering and the match for lookups by string or name, so sorted_,
 * caseSensitive_ and the item order must stay in step; SetSorted and SetCaseSensitive re-sort for
 * that reason. Put, InsertObject and Move are refused on a sorted list.
 */
#include "classlib/object/string_list.h"

#include <algorithm>
#include <string>

namespace zb {

namespace {
// The text arrives with its bracket open and is closed here: "List index out of bounds (" with 5
// ends in "(5)".
[[noreturn]] void RaiseStringListError(const char* text, int32_t index) {
  throw EStringListError(text + std::to_string(index) + ")");
}

void CheckNotSortedList(bool sorted) {
  if (sorted) throw EStringListError("Operation not allowed on sorted list");
}

// NUL is not a blank, so the skipping loops in ParseDelimited stop at the end mark that its at()
// returns past the text.
bool IsBlank(char c) noexcept {
  auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= ' ';
}
}  // namespace

Ref<TzbStringList> TzbStringList::Create(bool locking) {
  Ref<TzbStringList> list = Construct<TzbStringList>();
  list->duplicates_ = dupError;
  list->caseSensitive_ = false;
  // Set directly, without SetSorted: the list is still empty, so there is nothing to sort.
  list->sorted_ = true;
  if (locking) list->lock_ = TzbLock::Create();
  return list;
}

Ref<TzbStringList> TzbStringList::CreateIgnoreDuplicates(bool locking) {
  Ref<TzbStringList> list = Create(locking);
  list->duplicates_ = dupIgnore;
  return list;
}

int TzbStringList::CompareStrings(const AnsiString& a, const AnsiString& b) const noexcept {
  return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

void TzbStringList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(items_.size()))
    RaiseStringListError("List index out of bounds (", index);
}

void TzbStringList::CheckNotSorted() const { CheckNotSortedList(sorted_); }

AnsiString TzbStringList::Get(int32_t index) {
  CheckIndex(index);
  return items_[index].s;
}

void TzbStringList::Put(int32_t index, const AnsiString& s) {
  CheckNotSorted();
  CheckIndex(index);
  // Only the string is replaced; the object beside it stays.
  items_[index].s = s;
}

Ref<IInterface> TzbStringList::GetObject(int32_t index) {
  CheckIndex(index);
  return items_[index].obj;
}

// Allowed on a sorted list too, since objects take no part in the ordering.
void TzbStringList::PutObject(int32_t index, const Ref<IInterface>& obj) {
  CheckIndex(index);
  items_[index].obj = obj;
}

// Starts from the end position, which an unsorted list keeps. On a sorted list Find overwrites
// index even when it returns false, so the insert lands in order. duplicates_ is consulted only
// when sorted; an unsorted list takes equal strings freely.
int32_t TzbStringList::AddObject(const AnsiString& s, const Ref<IInterface>& obj) {
  int32_t index = GetCount();
  if (sorted_ && Find(s, index)) {
    // The passed obj is dropped here; the present item keeps its own.
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  // Under dupAccept, Find gives the first equal string, so a new duplicate goes in front of the
  // older ones.
  items_.insert(items_.begin() + index, Item{s, obj});
  return index;
}

void TzbStringList::AddStrings(const Ref<IzbStringList>& other) {
  if (!other) return;
  // Counted once before the loop, so an unsorted list added to itself doubles and stops.
  int32_t count = other->GetCount();
  for (int32_t i = 0; i < count; ++i) AddObject(other->Get(i), other->GetObject(i));
}

void TzbStringList::Delete(int32_t index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

bool TzbStringList::Equals(const Ref<IzbStringList>& other) {
  if (!other || other->GetCount() != GetCount()) return false;
  for (int32_t i = 0; i < GetCount(); ++i)
    if (other->Get(i) != items_[i].s) return false;
  return true;
}

void TzbStringList::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[index1], items_[index2]);
}

int32_t TzbStringList::IndexOf(const AnsiString& s) {
  if (sorted_) {
    int32_t index = 0;
    return Find(s, index) ? index : -1;
  }
  for (size_t i = 0; i < items_.size(); ++i)
    if (CompareStrings(items_[i].s, s) == 0) return static_cast<int32_t>(i);
  return -1;
}

size_t TzbStringList::SeparatorPos(const AnsiString& s) const noexcept {
  return s.find(nameValueSeparator_);
}

// Scans even a sorted list, because the order is that of whole strings, not names. Strings without
// a separator are skipped, and the name follows the case setting: "color" finds "Color=Red" unless
// caseSensitive_ is set.
int32_t TzbStringList::IndexOfName(const AnsiString& name) {
  for (size_t i = 0; i < items_.size(); ++i) {
    size_t p = SeparatorPos(items_[i].s);
    if (p != AnsiString::npos && CompareStrings(items_[i].s.substr(0, p), name) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TzbStringList::IndexOfObject(const Ref<IInterface>& obj) {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].obj.get() == obj.get()) return static_cast<int32_t>(i);
  return -1;
}

void TzbStringList::InsertObject(int32_t index, const AnsiString& s, const Ref<IInterface>& obj) {
  CheckNotSorted();
  // CheckIndex would be too strict here: an index equal to the count is valid and appends.
  if (index < 0 || index > GetCount()) RaiseStringListError("List index out of bounds (", index);
  items_.insert(items_.begin() + index, Item{s, obj});
}

void TzbStringList::Move(int32_t curIndex, int32_t newIndex) {
  if (curIndex == newIndex) return;
  // Checked before anything moves, so a refused move loses no string.
  CheckNotSorted();
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  // newIndex is the position after the removal: Move(0, 2) on a, b, c gives b, c, a. The erase
  // leaves one item fewer, so the last valid newIndex is then the end position.
  Item item = std::move(items_[curIndex]);
  items_.erase(items_.begin() + curIndex);
  items_.insert(items_.begin() + newIndex, std::move(item));
}

void TzbStringList::LoadFromFile(const AnsiString& fileName) {
  TQxFileStream file(fileName, TFileMode::Open(TFileMode::Access::ReadOnly));
  LoadFromStream(file);
}

void TzbStringList::LoadFromStream(TStream& stream) {
  int64_t left = stream.Remaining();
  AnsiString text(static_cast<size_t>(left), '\0');
  stream.ReadBuffer(text.data(), text.size());
  SetText(text);
}

void TzbStringList::SaveToFile(const AnsiString& fileName) {
  TQxFileStream file(fileName, TFileMode::Create());
  SaveToStream(file);
  file.FlushBuffer();
}

void TzbStringList::SaveToStream(TStream& stream) {
  AnsiString text = GetText();
  stream.WriteBuffer(text.data(), text.size());
}

void TzbStringList::SetCapacity(int32_t capacity) {
  if (capacity < GetCount()) RaiseStringListError("List capacity out of bounds (", capacity);
  // reserve does not shrink, so a value between the count and the present capacity changes
  // nothing.
  items_.reserve(capacity);
}

AnsiString TzbStringList::DelimitedText(char delimiter, char quote) const {
  // A lone empty string is written as two quotes; otherwise it would give the same empty text as
  // an empty list.
  if (items_.size() == 1 && items_[0].s.empty()) return AnsiString(2, quote);
  AnsiString result;
  for (size_t i = 0; i < items_.size(); ++i) {
    const AnsiString& s = items_[i].s;
    if (i > 0) result += delimiter;
    // Quoted when a blank, the quote or the delimiter comes before any end of the text.
    auto special = std::find_if(s.begin(), s.end(), [&](char c) {
      return static_cast<unsigned char>(c) <= ' ' || c == quote || c == delimiter;
    });
    if (special == s.end() || *special == '\0') {
      result += s;
      continue;
    }
    result += quote;
    // Inner quotes are doubled, which ParseDelimited undoes: with the default quote, a"b becomes
    // "a""b".
    for (char c : s) {
      if (c == quote) result += quote;
      result += c;
    }
    result += quote;
  }
  return result;
}

// Replaces the contents. An unquoted string ends at a blank as well as at the delimiter, so a b
// gives two strings. With comma and double quote, the text a, "b""c", gives a, then b"c, then an
// empty string.
void TzbStringList::ParseDelimited(const AnsiString& text, char delimiter, char quote) {
  Clear();
  size_t p = 0;
  // Reads past the end give NUL, so the loops and the look-ahead at p + 1 need no length checks.
  auto at = [&](size_t i) -> char { return i < text.size() ? text[i] : '\0'; };
  while (IsBlank(at(p))) ++p;
  while (at(p) != '\0') {
    AnsiString s;
    if (at(p) == quote) {
      ++p;
      while (at(p) != '\0') {
        if (at(p) == quote) {
          // A second quote right after this one stands for a quote character in the string;
          // anything else means the string is closed.
          ++p;
          if (at(p) != quote) break;
        }
        s += at(p++);
      }
    } else {
      size_t start = p;
      while (static_cast<unsigned char>(at(p)) > ' ' && at(p) != delimiter) ++p;
      s = text.substr(start, p - start);
    }
    Add(s);
    while (IsBlank(at(p))) ++p;
    if (at(p) == delimiter) {
      // A delimiter as the very last character still announces one more string, which the outer
      // loop would not see.
      if (at(p + 1) == '\0') Add("");
      do ++p;
      while (IsBlank(at(p)));
    }
  }
}

// Comma and double quote are passed as arguments, so delimiter_ and quoteChar_ are neither used
// nor changed.
AnsiString TzbStringList::GetCommaText() { return DelimitedText(',', '"'); }

void TzbStringList::SetCommaText(const AnsiString& text) { ParseDelimited(text, ',', '"'); }

AnsiString TzbStringList::GetDelimitedText() { return DelimitedText(delimiter_, quoteChar_); }

void TzbStringList::SetDelimitedText(const AnsiString& text) {
  ParseDelimited(text, delimiter_, quoteChar_);
}

AnsiString TzbStringList::GetName(int32_t index) {
  AnsiString s = Get(index);
  // The first separator splits the string: a=b=c has the name a, and GetValueFromIndex gives b=c.
  size_t p = SeparatorPos(s);
  return p == AnsiString::npos ? AnsiString() : s.substr(0, p);
}

// An empty result means either no such name or an empty value; IndexOfName tells them apart.
AnsiString TzbStringList::GetValue(const AnsiString& name) {
  int32_t index = IndexOfName(name);
  return index < 0 ? AnsiString() : GetValueFromIndex(index);
}

void TzbStringList::SetValue(const AnsiString& name, const AnsiString& value) {
  int32_t index = IndexOfName(name);
  if (!value.empty()) {
    if (index < 0) index = Add("");
    Put(index, name + nameValueSeparator_ + value);
  } else if (index >= 0) {
    Delete(index);
  }
}

AnsiString TzbStringList::GetValueFromIndex(int32_t index) {
  AnsiString s = Get(index);
  size_t p = SeparatorPos(s);
  return p == AnsiString::npos ? AnsiString() : s.substr(p + 1);
}

void TzbStringList::SetValueFromIndex(int32_t index, const AnsiString& value) {
  if (!value.empty()) {
    if (index < 0) index = Add("");
    Put(index, GetName(index) + nameValueSeparator_ + value);
  } else if (index >= 0) {
    Delete(index);
  }
}

AnsiString TzbStringList::GetText() {
  AnsiString text;
  for (const Item& item : items_) {
    text += item.s;
    text += "\r\n";
  }
  return text;
}

// Replaces the contents line by line. CR LF counts as one break, so "a", CR LF, LF, "b" gives a,
// an empty string and b. A break at the very end adds no empty string, which lets the output of
// GetText load back with the same count.
void TzbStringList::SetText(const AnsiString& text) {
  Clear();
  size_t p = 0;
  while (p < text.size()) {
    size_t end = text.find_first_of("\r\n", p);
    if (end == AnsiString::npos) end = text.size();
    Add(text.substr(p, end - p));
    p = end;
    if (p < text.size() && text[p] == '\r') ++p;
    if (p < text.size() && text[p] == '\n') ++p;
  }
}

// Relies on the items being in CompareStrings order and does not check sorted_ itself.
bool TzbStringList::Find(const AnsiString& s, int32_t& index) {
  bool found = false;
  int32_t l = 0;
  int32_t h = GetCount() - 1;
  while (l <= h) {
    int32_t i = (l + h) / 2;
    int c = CompareStrings(items_[i].s, s);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        found = true;
        // Without dupAccept the first hit ends the search, since h is now below l. With dupAccept
        // it goes on to the left: b in a, b, b, b, c is hit at 2, then at 1, and index ends as 1.
        if (duplicates_ != dupAccept) l = i;
      }
    }
  }
  index = l;
  return found;
}

// Leaves sorted_ as it is, so later additions to an unsorted list still go to the end. Equal
// strings keep their relative order.
void TzbStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.s, b.s) < 0; });
}

void TzbStringList::Lock() {
  CheckCondition(lock_ != nullptr, "Locking feature is not initialized");
  lock_->Lock();
}

void TzbStringList::Unlock() {
  CheckCondition(lock_ != nullptr, "Locking feature is not initialized");
  lock_->Unlock();
}

void TzbStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // Must come before the flag is relied on, as Find needs ordered items. Duplicates already
  // present are kept.
  if (sorted) Sort();
  sorted_ = sorted;
}

void TzbStringList::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == caseSensitive_) return;
  caseSensitive_ = caseSensitive;
  // The new setting changes what CompareStrings returns, so the old order may no longer suit Find.
  // The flag is set first because Sort compares through it.
  if (sorted_) Sort();
}

void TzbStringList::WriteSelfToStream(IQxDualStream& stream) {
  TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteInteger(GetCount());
  // The sorted, duplicates and case settings are not written, so a reader applies its own.
  for (const Item& item : items_) stream.WriteString(item.s);
}

void TzbStringList::ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) {
  TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  int32_t count = detail::ReadCount(stream, 4);  // each string takes its 4-byte length
  items_.reserve(items_.size() + count);
  for (int32_t i = 0; i < count; ++i) Add(stream.ReadString());
}

}  // namespace zb
