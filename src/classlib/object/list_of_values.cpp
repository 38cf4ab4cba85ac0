/*
 * Pairs names with Variant values and finds them by name through the base collection's children.
 * Each value has its own mutex apart from the list's lock, so a found item can be read or written
 * without the list's lock. For a missing name GetValue and SetValue raise, GetValueDef falls back
 * and AddValue creates the item. In a stream, a mark ahead of the name tells the reader whether an
 * object or a plain Variant follows.
 */
#include "classlib/object/list_of_values.h"

#include "classlib/object/object_factory.h"

namespace zb {

void RaiseItemDoesNotExist(const AnsiString& name) {
  throw Exception("Item \"" + name + "\" does not exist");
}

// ---- TzbNamedValue

Variant TzbNamedValue::GetValue() {
  std::lock_guard<std::mutex> guard(valueMutex_);
  return value_;
}

void TzbNamedValue::SetValue(const Variant& value) {
  Variant old;  // an object value released outside the lock
  std::lock_guard<std::mutex> guard(valueMutex_);
  old = std::exchange(value_, value);
}

namespace {
constexpr char kObjectValueMark = '\x01';
}

void TzbNamedValue::WriteSelfToStream(IQxDualStream& stream) {
  TzbNamedObject::WriteSelfToStream(stream);
  // Name and value are each fetched once, so the checks below and the bytes written agree even if
  // another thread sets the value meanwhile.
  AnsiString name = GetName();
  Variant value = GetValue();
  if (value.VarType() == varUnknown) {
    if (auto obj = Supports<IzbInterfacedObject>(value.AsInterface())) {
      // For the name "doc" the short string holds four bytes: 0x01, d, o, c. An Unknown value
      // without the object interface skips this branch and goes to WriteVariant.
      stream.WriteShortString(kObjectValueMark + name);
      stream.WriteShortString(obj->GetTypeID());
      obj->WriteToStream(stream);
      return;
    }
  }
  // Such a name would read back as an object value: refused rather than written unreadable.
  if (!name.empty() && name[0] == kObjectValueMark)
    CheckCondition(false, "Object name \"" + name + "\" is invalid");
  stream.WriteShortString(name);
  stream.WriteVariant(value);
}

void TzbNamedValue::ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) {
  TzbNamedObject::ReadSelfFromStream(stream, revision);
  AnsiString name = stream.ReadShortString();
  if (!name.empty() && name[0] == kObjectValueMark) {
    name.erase(0, 1);
    Ref<IzbInterfacedObject> obj = ObjectFactory()->CreateByTypeID(stream.ReadShortString());
    {
      detail::ObjectNestingGuard nesting;
      obj->ReadFromStream(stream);
    }
    SetValue(Variant(obj));
  } else {
    SetValue(stream.ReadVariant());
  }
  // Applied after the value has been read, with the mark already stripped.
  SetName(name);
}

// ---- TzbListOfValues

int32_t TzbListOfValues::AddValue(const AnsiString& name, const Variant& value) {
  // Covers both the search and the append, so two threads adding the same new name cannot both
  // miss it. Adding "a" to an empty list returns 0; adding "A" next replaces that value and
  // returns -1.
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  if (Ref<IzbNamedValue> existing = FindValue(name)) {
    existing->SetValue(value);
    return -1;
  }
  Ref<TzbNamedValue> item = Construct<TzbNamedValue>();
  // Named before it joins, so the collection sees the final name in AddChild.
  item->SetName(name);
  int32_t index = AddChild(item);
  item->SetValue(value);
  return index;
}

void TzbListOfValues::DeleteValue(const AnsiString& name) {
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  if (Ref<IzbNamedObject> child = FindChildByName(name)) RemoveChild(child);
}

Ref<IzbNamedValue> TzbListOfValues::FindValue(const AnsiString& name) {
  return Supports<IzbNamedValue>(FindChildByName(name));
}

Ref<IzbNamedValue> TzbListOfValues::GetItem(int32_t index) {
  return Supports<IzbNamedValue>(GetChild(index));
}

Variant TzbListOfValues::GetValue(const AnsiString& name) {
  // The counted reference keeps the item alive even if another thread deletes it from the list
  // before its value is read.
  Ref<IzbNamedValue> item = FindValue(name);
  if (!item) RaiseItemDoesNotExist(name);
  return item->GetValue();
}

void TzbListOfValues::SetValue(const AnsiString& name, const Variant& value) {
  Ref<IzbNamedValue> item = FindValue(name);
  if (!item) RaiseItemDoesNotExist(name);
  item->SetValue(value);
}

bool TzbListOfValues::ValueExists(const AnsiString& name) { return FindValue(name) != nullptr; }

Variant TzbListOfValues::GetValueDef(const AnsiString& name, const Variant& defaultValue) {
  Ref<IzbNamedValue> item = FindValue(name);
  // The default stands in for a missing name only; an empty Variant stored under the name is
  // returned as it is.
  return item ? item->GetValue() : defaultValue;
}

Ref<IzbListOfValues> TzbListOfValues::CloneList() { return As<IzbListOfValues>(Clone()); }

}  // namespace zb
