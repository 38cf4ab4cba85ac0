#pragma once
// The HR exchange module: once a minute a pool task imports the outside HR product's audit
// tables (xBase files in "<base>/HRT_XPR") into the client databases through the field map,
// tags each imported row, and appends the payroll side's changes to one export table per
// company ("<base>/PR_XPR/PRX<company>.dbf"). The base folder is the per-user setting
// "HRVexa\HRVexaPath".
//
// Rows of an audit table are taken in the order employee, real date, time (in memory; no
// index file is written). One cycle keeps its date and time formats to itself.

#include <vector>

#include "classlib/util/date_utils.h"
#include "framework/core/module_register.h"
#include "framework/core/program_startup.h"
#include "framework/services/common_interfaces.h"

namespace zb::platform {
class XBaseTable;
}  // namespace zb::platform

namespace qx {

// The setting that holds the base folder.
inline constexpr const char* kHRVexaPathSetting = "HRVexa\\HRVexaPath";

// The audit rows still to import (tag_code not "P", "X" or "E"), ordered by EmpID, the real
// date, then aud_time. Raises when the table lacks one of the audit fields.
std::vector<size_t> PendingHRAuditRows(const zb::platform::XBaseTable& table);

// One cycle over the base folder (with or without its trailing "/") at the server time
// `now`, on the calling thread's context. Raises "Check <log file> for errors" after
// import errors (each logged, its rows tagged "E"); an export error ends the cycle.
void RunHRExchangeCycle(const AnsiString& baseFolder, zb::TDateTime now);

// What the task does each minute: reads the setting, runs a cycle when it is not empty and
// shows any error on the main thread ("HRVexa import/export error: " + message).
void SyncHRVexaOnce();

class TqxHRVexaObject : public zb::TInterfacedObject, public virtual IqxHRVexa {
  ZB_INTERFACES(zb::TInterfacedObject, IqxHRVexa)
 public:
  ~TqxHRVexaObject() override;
  bool GetActive() override;
  void Activate(bool active) override;

 private:
  void Synchronize();
  std::atomic<int32_t> taskId_{0};
  bool active_ = false;
};

// Registers "HRVexa Interface Module" (IqxHRVexa).
void RegisterHRVexaModule(IqxModuleRegister& moduleRegister);
// Puts that registration in its place of the program's start-up.
void AddHRExchangeStartup(TqxProgramStartup& startup);

}  // namespace qx
