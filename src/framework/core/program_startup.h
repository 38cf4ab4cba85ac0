#pragma once
// The program's start-up sequence: the layers' start-ups in the order the layers stand,
// then the registrations of the program's modules in the one fixed order of the module
// table below, whatever the order in which the layers added them.
//
// Each layer offers a routine that adds its own steps (AddFrameworkStartup,
// AddClientStartup, AddDataAccessStartup, ...): its start-up and shut-down, and each of its
// modules' registrations in that module's place. The program calls those routines at the
// top, where every layer is visible, so no layer names a layer above it; a module of a
// later layer goes into the place kept for it here.

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/core/module_register.h"

namespace qx {

// The places of the program's modules, in start-up order.
enum class TqxModulePlace : int32_t {
  QuintaraGUI,
  ContextCallbacks,
  EMailModule,
  TCPClient,
  PayrollCalculations,
  RWLocalModule,
  VmrEngine,
  HRVexaInterfaceModule,
  RASAccess,
  GlobalCallbacks,
  GlobalSettings,
  VersionUpdateLocal,
  VersionUpdateRemote,
  RemoteMiscRoutinesProxy,
  PayrollCheckPrinting,
  PayrollProcessingModule,
  VmrRemote,
  DBAccess,
  DataAccess,
  RWRemoteModule,
  Security,
  TaskQueue,
  GlobalFlagsManager,
  TimeSource,
  Count
};

// The name under which the module of a place registers ("Task Queue").
const char* ModulePlaceName(TqxModulePlace place);

// Registers one module with the register.
using TqxModuleRegistration = std::function<void(IqxModuleRegister& moduleRegister)>;

class TqxProgramStartup {
 public:
  // A layer's start-up and shut-down (either may be empty). Start-ups run in the order the
  // layers were added, shut-downs in the reverse order.
  void AddLayer(std::function<void()> startUp, std::function<void()> shutDown);
  // Puts a module's registration in its place: "Start-up place \"<name>\" is already
  // taken" when the place has one.
  void PlaceModule(TqxModulePlace place, TqxModuleRegistration registration);

  // Runs the layers' start-ups, then the registrations in place order with the register.
  // A registration must register the module named for its place, else "Start-up place
  // \"<name>\" registered no module of that name". Start() uses the mainboard's register.
  void Start(IqxModuleRegister& moduleRegister);
  void Start();
  // Runs the shut-downs of the layers that started, last first.
  void Finish();

 private:
  void StartLayers();
  void RegisterModules(IqxModuleRegister& moduleRegister);
  struct Layer {
    std::function<void()> startUp, shutDown;
  };
  std::vector<Layer> layers_;
  std::vector<TqxModuleRegistration> places_ =
      std::vector<TqxModuleRegistration>(size_t(TqxModulePlace::Count));
  size_t started_ = 0;
};

}  // namespace qx
