/*
 * Keeps named lists of values as children of a collection and hands them out as list interfaces.
 * Finding, adding and removing go through the base collection, while each item streams its own
 * name after its base data.
 */
#include "classlib/object/params_collection.h"

namespace zb {

void TzbParamsCollectionItem::WriteSelfToStream(IQxDualStream& stream) {
  TzbListOfValues::WriteSelfToStream(stream);
  stream.WriteShortString(GetName());
}

void TzbParamsCollectionItem::ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) {
  // Must mirror the write order: base data first, then the name.
  TzbListOfValues::ReadSelfFromStream(stream, revision);
  SetName(stream.ReadShortString());
}

void TzbParamsCollection::DeleteByIndex(int32_t index) { RemoveChild(GetChild(index)); }

void TzbParamsCollection::DeleteItem(const Ref<IzbListOfValues>& item) {
  if (item) RemoveChild(Supports<IzbInterfacedObject>(item));
}

void TzbParamsCollection::DeleteByName(const AnsiString& name) {
  // Held over search and removal, so the child found is still the one registered under that name.
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  if (Ref<IzbNamedObject> child = FindChildByName(name)) RemoveChild(child);
}

Ref<IzbListOfValues> TzbParamsCollection::AddItem(const AnsiString& name) {
  Ref<TzbParamsCollectionItem> item = Construct<TzbParamsCollectionItem>();
  // Set before AddChild, whose check for a taken name needs it; if that raises, the new item is
  // released with this local reference.
  item->SetName(name);
  AddChild(item);
  return item;
}

Ref<IzbListOfValues> TzbParamsCollection::GetItem(int32_t index) {
  return Supports<IzbListOfValues>(GetChild(index));
}

Ref<IzbListOfValues> TzbParamsCollection::FindItem(const AnsiString& name) {
  return Supports<IzbListOfValues>(FindChildByName(name));
}

AnsiString TzbParamsCollection::GetItemName(int32_t index) {
  return As<IzbNamedObject>(GetChild(index))->GetName();
}

Ref<IzbParamsCollection> TzbParamsCollection::CloneCollection() {
  return As<IzbParamsCollection>(Clone());
}

}  // namespace zb
