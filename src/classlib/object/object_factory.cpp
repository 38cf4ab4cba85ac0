/*
 * Maps type IDs and interface IDs to class descriptions and creates objects from them.
 * Registration fills two tables under one lock; creation looks up the class under that lock, then
 * builds the object after releasing it. A single shared factory is made on demand under a separate
 * global mutex. InitObjectFactory must register the base classes before streams naming them can be
 * read.
 */
#include "classlib/object/object_factory.h"

#include <map>
#include <mutex>

#include "classlib/object/collection.h"
#include "classlib/object/list_of_values.h"
#include "classlib/object/params_collection.h"
#include "classlib/object/string_list.h"
#include "classlib/object/value_map.h"
#include "classlib/object/variant_list.h"

namespace zb {

namespace {
// Orders the map's keys for insert, find and erase alike, so "PI" and "pi" are one key and IDs
// differing only in case clash.
struct TypeIdLess {
  bool operator()(const AnsiString& a, const AnsiString& b) const noexcept {
    return CompareText(a, b) < 0;
  }
};
}  // namespace

struct TzbObjectFactory::Tables {
  std::recursive_mutex lock;
  std::vector<std::pair<Guid, const ClassInfo*>> interfaces;  // in order of registration
  std::map<AnsiString, const ClassInfo*, TypeIdLess> types;

  // A linear search; the caller holds the lock. The result points into the vector, so it must be
  // used before the lock is released or a record is added or erased.
  const ClassInfo** FindInterface(const Guid& iid) {
    for (auto& record : interfaces)
      if (record.first == iid) return &record.second;
    return nullptr;
  }
};

// Defined here, where Tables is complete, because the unique_ptr member cannot destroy an
// incomplete type.
TzbObjectFactory::TzbObjectFactory() = default;
TzbObjectFactory::~TzbObjectFactory() = default;

// Until this hook has run tables_ is null, so no method that uses the tables may be called
// earlier.
void TzbObjectFactory::DoOnConstruction() {
  TzbInterfacedObject::DoOnConstruction();
  tables_ = std::make_unique<Tables>();
}

void TzbObjectFactory::RegisterInterface(const Guid& iid, const ClassInfo* cls) {
  if (cls == nullptr) return;
  // Checked at registration, so CreateByInterface need not test the class again. Registering a
  // known interface replaces its class and keeps its position.
  CheckCondition(cls->Supports(iid), AnsiString("Class \"") + cls->name +
                                         "\" does not support interface \"" + iid.ToString() +
                                         "\"");
  std::lock_guard<std::recursive_mutex> guard(tables_->lock);
  if (const ClassInfo** slot = tables_->FindInterface(iid))
    *slot = cls;
  else
    tables_->interfaces.emplace_back(iid, cls);
}

void TzbObjectFactory::RegisterObjectType(const ClassInfo* cls) {
  if (cls == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(tables_->lock);
  AnsiString typeId = cls->TypeID();
  // emplace leaves an existing entry alone. Registering the same class again is therefore
  // harmless, which lets InitObjectFactory run twice, while a different class with the same ID
  // raises and the first one stays.
  auto [it, added] = tables_->types.emplace(typeId, cls);
  if (added || it->second == cls) return;
  CheckCondition(false, "Object type \"" + typeId + "\" (" + cls->name +
                            ") is already registered as " + it->second->name);
}

void TzbObjectFactory::RegisterObjectTypes(const std::vector<const ClassInfo*>& classes) {
  // A clash partway raises and leaves the earlier classes of the list registered.
  for (const ClassInfo* cls : classes) RegisterObjectType(cls);
}

void TzbObjectFactory::UnregisterInterface(const Guid& iid) {
  std::lock_guard<std::recursive_mutex> guard(tables_->lock);
  auto& records = tables_->interfaces;
  for (auto it = records.begin(); it != records.end(); ++it)
    if (it->first == iid) {
      // Erasing invalidates the iterator, so the method returns at once; RegisterInterface keeps
      // at most one record per interface.
      records.erase(it);
      return;
    }
}

void TzbObjectFactory::UnregisterObjectType(const ClassInfo* cls) {
  // Removal goes by type ID, not by class pointer.
  if (cls != nullptr) UnregisterObjectTypeByName(cls->TypeID());
}

void TzbObjectFactory::UnregisterObjectTypes(const std::vector<const ClassInfo*>& classes) {
  for (const ClassInfo* cls : classes) UnregisterObjectType(cls);
}

void TzbObjectFactory::UnregisterObjectTypeByName(const AnsiString& typeId) {
  std::lock_guard<std::recursive_mutex> guard(tables_->lock);
  tables_->types.erase(typeId);
}

Ref<IInterface> TzbObjectFactory::CreateByInterface(const Guid& iid) {
  const ClassInfo* cls = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(tables_->lock);
    const ClassInfo** slot = tables_->FindInterface(iid);
    if (slot == nullptr)
      CheckCondition(false, "Interface \"" + iid.ToString() + "\" is not registered");
    // Copied while locked, since the slot may move once other threads can register again.
    cls = *slot;
  }
  Ref<IzbInterfacedObject> obj = cls->Create();
  return Ref<IInterface>(Identity(obj.get()));
}

Ref<IzbInterfacedObject> TzbObjectFactory::CreateByTypeID(const AnsiString& typeId) {
  const ClassInfo* cls = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(tables_->lock);
    auto it = tables_->types.find(typeId);
    if (it == tables_->types.end())
      CheckCondition(false, "Object type \"" + typeId + "\" is not registered");
    cls = it->second;
  }
  return cls->Create();
}

namespace {
std::mutex g_factoryLock;
Ref<IzbObjectFactory> g_factory;

// The caller holds g_factoryLock. That mutex is not reentrant, so constructing the factory must
// not call ObjectFactory().
Ref<IzbObjectFactory> FactoryLocked() {
  if (!g_factory) g_factory = Construct<TzbObjectFactory>();
  return g_factory;
}
}  // namespace

Ref<IzbObjectFactory> ObjectFactory() {
  std::lock_guard<std::mutex> guard(g_factoryLock);
  return FactoryLocked();
}

void InitObjectFactory() {
  Ref<IzbObjectFactory> factory = ObjectFactory();
  factory->RegisterObjectTypes({
      &TzbInterfacedObject::ClassType(),
      &TzbNamedObject::ClassType(),
      &TzbCollection::ClassType(),
      &TzbTaggedObject::ClassType(),
      &TzbStringList::ClassType(),
      &TzbNamedValue::ClassType(),
      &TzbListOfValues::ClassType(),
      &TzbParamsCollection::ClassType(),
      &TzbParamsCollectionItem::ClassType(),
      &TzbVariantList::ClassType(),
      &TzbValueMap::ClassType(),
  });
}

void FiniObjectFactory() {
  // Declared before the guard, so the factory is released after unlocking. Callers holding their
  // own reference keep it alive; a later ObjectFactory() call makes a new factory with empty
  // tables.
  Ref<IzbObjectFactory> last;
  std::lock_guard<std::mutex> guard(g_factoryLock);
  last = std::move(g_factory);
}

}  // namespace zb
