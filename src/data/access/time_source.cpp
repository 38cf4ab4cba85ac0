/*
 * Publishes one process-wide time source through an atomic pointer and wires the client components
 * into the class registry and the client dataset's hooks. A request for the time goes through that
 * pointer to the mainboard's time service, which is looked up again on every call. Start-up has to
 * come first, because the pointer is null until then and a null pointer is an error.
 */
#include "data/access/time_source.h"

#include <atomic>
#include <memory>

#include "classlib/component/class_registry.h"
#include "data/access/client_components.h"
#include "data/datasets/client_dataset.h"
#include "data/datasets/dataset_groups.h"
#include "data/tables/dd_table.h"
#include "framework/core/mainboard.h"

namespace qx {

namespace {

std::atomic<const TTimeSource*> globalTimeSource{nullptr};

const TTimeSource& GlobalTimeSource() {
  const TTimeSource* source = globalTimeSource.load();
  zb::CheckCondition(source != nullptr, "The time source is not created");
  return *source;
}

// The abstract base of the numeric field classes, known to the registry by name only.
const zb::RttiClass& NumericFieldClass() {
  static const zb::RttiClass info("TNumericField",
                                  DefaultFieldClass(zb::TFieldType::ftInteger)->Parent(), {},
                                  nullptr, nullptr);
  // Built on the first call and kept, so registering and unregistering pass the same object.
  return info;
}

// The computer-configuration component and the field classes, as the registry gets them.
std::vector<const zb::RttiClass*> ClientClassesToRegister() {
  using zb::TFieldType;
  std::vector<const zb::RttiClass*> classes{&TqxComputerConfiguration::StaticClass()};
  for (TFieldType t :
       {TFieldType::ftString, TFieldType::ftDateTime, TFieldType::ftFloat, TFieldType::ftAutoInc,
        TFieldType::ftBytes, TFieldType::ftCurrency, TFieldType::ftBoolean, TFieldType::ftInteger})
    classes.push_back(DefaultFieldClass(t));
  classes.push_back(&NumericFieldClass());
  classes.push_back(DefaultFieldClass(TFieldType::ftWord));
  classes.push_back(DefaultFieldClass(TFieldType::ftSmallint));
  return classes;
}

}  // namespace

zb::TDateTime TTimeSource::GetNow() const {
  Ref<IqxTimeSource> source = MainboardHeldService<IqxTimeSource>();
  zb::CheckCondition(source != nullptr, "The mainboard holds no time source");
  return source->GetDateTime();
}

zb::TDateTime ServerNow() { return GlobalTimeSource().GetNow(); }
zb::TDateTime ServerTime() { return GlobalTimeSource().GetTime(); }

void InitClientComponents() {
  // A function static, so the object outlives shut-down and a second start-up stores the same
  // address.
  static const TTimeSource source;
  globalTimeSource.store(&source);
  for (const zb::RttiClass* c : ClientClassesToRegister()) zb::RegisterClass(*c);
  // Starts from the installed hooks, so only the time hook changes here.
  TqxClientDataSetHooks hooks = ClientDataSetHooks();
  hooks.ServerTime = ServerTime;
  SetClientDataSetHooks(std::move(hooks));
  InitDataSetGroups();
}

void FiniClientComponents() {
  TqxClientDataSetHooks hooks = ClientDataSetHooks();
  // An empty hook makes SetClientDataSetHooks put its default back. This comes before the pointer
  // is cleared, so no hook is left leading to a null time source.
  hooks.ServerTime = nullptr;
  hooks.OpenDataSets = nullptr;
  SetClientDataSetHooks(std::move(hooks));
  for (const zb::RttiClass* c : ClientClassesToRegister()) zb::UnRegisterClass(*c);
  globalTimeSource.store(nullptr);
}

}  // namespace qx
