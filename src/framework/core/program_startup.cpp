/*
 * Runs a program's start-up in two phases, layers first and module registrations second, and
 * undoes the layers at the end. AddLayer and PlaceModule only store callbacks, so they must be
 * called before Start. started_ counts the layers whose start-up has returned; StartLayers raises
 * it and Finish lowers it, which makes it the one record of what still has to be shut down.
 * Registrations have no undo here.
 */
#include "framework/core/program_startup.h"

#include <iterator>

#include "classlib/base/exception.h"
#include "framework/core/mainboard.h"

namespace qx {

namespace {

// Indexed by TqxModulePlace.
constexpr const char* kModulePlaceNames[] = {"Quintara GUI",
                                             "Context Callbacks",
                                             "EMail Module",
                                             "qxTCPClient",
                                             "Payroll Calculations",
                                             "RW Local Module",
                                             "VMR Engine",
                                             "HRVexa Interface Module",
                                             "RAS Access",
                                             "Global Callbacks",
                                             "Global Settings",
                                             "Version Update Local",
                                             "Version Update Remote",
                                             "Remote Misc Routines Proxy",
                                             "Payroll Check Printing",
                                             "Payroll Processing Module",
                                             "VMR Remote",
                                             "DB Access",
                                             "Data Access",
                                             "RW Remote Module",
                                             "Security",
                                             "Task Queue",
                                             "Global Flags Manager",
                                             "Time Source"};
// Catches a name or place added on one side only: 24 names must match a Count of 24. It cannot see
// two names in the wrong order.
static_assert(std::size(kModulePlaceNames) == size_t(TqxModulePlace::Count));

AnsiString PlaceText(TqxModulePlace place) {
  return AnsiString("Start-up place \"") + ModulePlaceName(place) + "\"";
}

}  // namespace

const char* ModulePlaceName(TqxModulePlace place) {
  // Count is the table's size, not a place, so it is refused too.
  zb::CheckCondition(place >= TqxModulePlace(0) && place < TqxModulePlace::Count,
                     "Invalid start-up place");
  return kModulePlaceNames[size_t(place)];
}

void TqxProgramStartup::AddLayer(std::function<void()> startUp, std::function<void()> shutDown) {
  layers_.push_back({std::move(startUp), std::move(shutDown)});
}

void TqxProgramStartup::PlaceModule(TqxModulePlace place, TqxModuleRegistration registration) {
  ModulePlaceName(place);  // a place outside the table fails here
  zb::CheckCondition(!places_[size_t(place)], PlaceText(place) + " is already taken");
  places_[size_t(place)] = std::move(registration);
}

void TqxProgramStartup::StartLayers() {
  // started_ rises only after a start-up returns. If the second of three layers throws, it stays
  // 1, and Finish then shuts down the first layer alone.
  for (; started_ < layers_.size(); ++started_)
    if (layers_[started_].startUp) layers_[started_].startUp();
}

void TqxProgramStartup::RegisterModules(IqxModuleRegister& moduleRegister) {
  for (size_t i = 0; i < places_.size(); ++i) {
    // A place nobody filled is allowed, so a program need not have every module.
    if (!places_[i]) continue;
    const auto place = TqxModulePlace(i);
    places_[i](moduleRegister);
    // Looks the name up without running the factory, so a wrong name stops start-up at its own
    // place.
    zb::CheckCondition(moduleRegister.FindModuleByName(ModulePlaceName(place)) != nullptr,
                       PlaceText(place) + " registered no module of that name");
  }
}

void TqxProgramStartup::Start(IqxModuleRegister& moduleRegister) {
  StartLayers();
  RegisterModules(moduleRegister);
}

// The mainboard is asked for only once the layers have started.
void TqxProgramStartup::Start() {
  StartLayers();
  RegisterModules(*Mainboard()->ModuleRegister());
}

void TqxProgramStartup::Finish() {
  // The count drops after each shut-down, so a second Finish does nothing once all have run.
  for (; started_ > 0; --started_)
    if (layers_[started_ - 1].shutDown) layers_[started_ - 1].shutDown();
}

}  // namespace qx
