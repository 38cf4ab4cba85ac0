/*
 * Keeps one process-wide list of class descriptions behind a mutex and finds entries in it by
 * name. Each function takes the mutex for its own duration only, so the start-up fill, which
 * clears the list and then adds class by class, is not one atomic step. The list holds bare
 * pointers, so a registered description must outlive its entry.
 */
#include "mailroom/model/vmr_class_registry.h"

#include <mutex>

#include "classlib/base/ansi_text.h"
#include "mailroom/model/vmr_delivery.h"
#include "mailroom/model/vmr_media.h"

namespace qx {

namespace {

std::mutex& VmrRegistryMutex() {
  static std::mutex m;
  return m;
}

std::vector<const zb::RttiClass*>& VmrRegistryList() {
  static std::vector<const zb::RttiClass*> list;
  return list;
}

}  // namespace

void RegisterVmrClass(const zb::RttiClass& cls) {
  std::lock_guard lock(VmrRegistryMutex());
  VmrRegistryList().push_back(&cls);
}

const zb::RttiClass* FindVmrClass(std::string_view name) {
  std::lock_guard lock(VmrRegistryMutex());
  for (const zb::RttiClass* cls : VmrRegistryList())
    if (zb::SameText(cls->Name(), name)) return cls;
  return nullptr;
}

std::vector<const zb::RttiClass*> RegisteredVmrClasses() {
  // The copy is made under the lock, so the caller can walk it while other threads register or
  // clear.
  std::lock_guard lock(VmrRegistryMutex());
  return VmrRegistryList();
}

void ClearVmrClasses() {
  std::lock_guard lock(VmrRegistryMutex());
  VmrRegistryList().clear();
}

void InitVmrClassRegistry() {
  // Keeps a repeated start-up from doubling the entries. It also drops whatever was registered
  // before, so other units must register after this call. The mutex is not recursive: do not hold
  // it here.
  ClearVmrClasses();
  // The model's order. The courier-API, courier-pickup and electronic-delivery classes
  // register with their own units; the courier and postal delivery methods with the
  // print-job unit that makes them deliverable.
  const zb::RttiClass* const model[] = {&TVmrSeparatedPaperMediaType::StaticClass(),
                                        &TVmrGroupedPaperMediaType::StaticClass(),
                                        &TVmrFedexService::StaticClass(),
                                        &TVmrUpsService::StaticClass(),
                                        &TVmrCourier2Service1::StaticClass(),
                                        &TVmrCourier2Service2::StaticClass(),
                                        &TVmrCourier2Service3::StaticClass(),
                                        &TVmrUspsService::StaticClass()};
  for (const zb::RttiClass* cls : model) RegisterVmrClass(*cls);
}

void FiniVmrClassRegistry() { ClearVmrClasses(); }

}  // namespace qx
