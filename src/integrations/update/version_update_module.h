#pragma once
// The client's self-update module ("Version Update Local", IqxVersionUpdateLocal).
//
// The running client asks the server's version update service whether it runs the
// required version, fetches the update pack (from the server, or from an alternative
// source the server names: an https URL or a local folder), copies itself into the update
// folder and starts that copy as the updater. The updater copy applies the pack to the
// application folder with a backup of every file it touches, rolls everything back when any
// step fails, and restarts the application.
//
// Safety rules of this module:
// - Alternative sources are https (verified) or a local folder; http only when the setting
//   "VersionUpdate\AllowHttpSource" is on. A refused or failing source makes the pack come
//   from the server. The other platform's archiver library is never fetched or saved.
// - Every name of a pack is checked before any change (relative, no "..", no drive or
//   absolute part, "\" read as "/", no link on the way out of the application folder).
// - Programs start with an argument vector, never a shell; saved programs get mode 0700;
//   the patch command line is split into arguments before its placeholders are replaced.
// - Only the calling user's processes whose program lies in the application folder are
//   ended (SIGTERM, then SIGKILL).
// - The reachability probe of the repair path opens a plain connection of its own and
//   leaves the client connection's settings alone.
//
// One module object is used by one thread at a time.

#include "classlib/object/interfaced_object.h"
#include "framework/core/program_startup.h"
#include "framework/services/common_interfaces.h"
#include "integrations/update/http_download.h"
#include "integrations/update/update_pack.h"

namespace qx {

inline constexpr char kVersionUpdateModuleName[] = "Version Update Local";
// The separate repair updater in the program folder.
inline constexpr char kRepairUpdaterName[] = "QuinUpdate.exe";

class TqxVersionUpdateLocal : public zb::TzbInterfacedObject, public virtual IqxVersionUpdateLocal {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxVersionUpdateLocal)
 public:
  // Sets UpdateFolder, ProgramFile and the download options from the configuration.
  void DoOnConstruction() override;

  bool CheckVersion() override;
  void DownloadUpdatePack(AnsiString& packFile) override;
  void ApplyUpdatePack(const AnsiString& packFile, const AnsiString& appFile) override;
  bool CheckAndUpdate(bool ask) override;
  bool RunFromUpdaterCommandLine() override;

  // RunFromUpdaterCommandLine with the given command-line options in place of AppParams.
  bool RunFromUpdaterCommandLineWith(zb::IzbListOfValues& options);
  // Starts the repair updater after probing the hosts; false when it cannot.
  bool RunUpdaterForRepair();
  // One entry of a pack's "Files" in `folder` (ending in "/"); `fileName` is checked.
  void UpdateFileOperation(const AnsiString& fileName, zb::IzbListOfValues& info,
                           const AnsiString& folder);

  // The temporary folder + "Update/".
  AnsiString UpdateFolder;
  // The running program file (AppFileName by default; tests put a stand-in here).
  AnsiString ProgramFile;
  THttpDownloadOptions HttpOptions;
  zb::Ref<zb::IzbParamsCollection> AppFileInfo;
  zb::Ref<zb::IzbParamsCollection> UpdateInfo;
  AnsiString PatchUtilFile, PatchUtilParams, ArchiveFile;

 private:
  AnsiString ProgramFolder() const;
  zb::Ref<zb::IzbParamsCollection> DownloadFromServer(const AnsiString& packFile,
                                                      const AnsiString& version);
  zb::Ref<zb::IzbParamsCollection> DownloadFromAlternativeSource(const AnsiString& source,
                                                                 const AnsiString& version);
  zb::Ref<zb::IQxDualStream> OpenSource(const AnsiString& name);
  void StartProgram(const AnsiString& program, const std::vector<AnsiString>& arguments,
                    const AnsiString& workDir);
  void TerminateApplicationProcesses(const AnsiString& appFolder);
  void RunSavedProgram(const AnsiString& program, const std::vector<AnsiString>& arguments,
                       const AnsiString& workDir);
};

// Registers the module (a new object per request) as "Version Update Local".
void RegisterVersionUpdateLocalModule(IqxModuleRegister& reg);
// Puts the registration into its place of the program's start-up.
void AddVersionUpdateStartup(TqxProgramStartup& startup);

}  // namespace qx
