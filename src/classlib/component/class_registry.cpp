/*
 * Keeps a mutex-guarded map from class name to descriptor address. Registration and removal change
 * it under the lock, and look-ups copy the pointer out under the same lock. The map owns no
 * descriptor, so each must outlive its entry and every use of a pointer handed out.
 */
#include "classlib/component/class_registry.h"

#include <map>
#include <mutex>

namespace zb {
namespace {

// Comparing views lets find take a string_view without building an AnsiString key.
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return CompareText(a, b) < 0;
  }
};

struct Registry {
  std::mutex lock;
  std::map<AnsiString, const RttiClass*, NameLess> classes;
};

Registry& TheRegistry() {
  // Never deleted, so the registry stays usable while static objects are destroyed at exit.
  static auto* registry = new Registry();
  return *registry;
}

}  // namespace

void RegisterClass(const RttiClass& cls) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto [it, added] = r.classes.emplace(cls.Name(), &cls);
  if (!added && it->second != &cls)
    throw EFilerError("A class named " + cls.Name() + " already exists");
}

void RegisterClasses(std::initializer_list<const RttiClass*> classes) {
  for (const RttiClass* cls : classes) RegisterClass(*cls);
}

void UnRegisterClass(const RttiClass& cls) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.classes.find(cls.Name());
  // A different descriptor registered under the same name stays.
  if (it != r.classes.end() && it->second == &cls) r.classes.erase(it);
}

void UnRegisterClasses(std::initializer_list<const RttiClass*> classes) {
  for (const RttiClass* cls : classes) UnRegisterClass(*cls);
}

const RttiClass* GetClass(std::string_view name) noexcept {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second;
}

const RttiClass& FindClass(std::string_view name) {
  const RttiClass* cls = GetClass(name);
  if (!cls) throw EClassNotFound("Class " + AnsiString(name) + " not found");
  return *cls;
}

}  // namespace zb
