/*
 * Finds out whether the client is outdated, obtains the update pack and starts a copy of the
 * program as the updater. CheckAndUpdate drives the sequence: CheckVersion fills UpdateInfo and
 * AppFileInfo, DownloadUpdatePack turns them into a pack file in UpdateFolder, and the copy is
 * then started with the connection, the pack and the application file as arguments.
 * DownloadUpdatePack therefore needs an earlier CheckVersion that returned false on the same
 * object. When the check fails in certain ways, RunUpdaterForRepair tries to start a separate
 * updater instead. The small helpers at the top also serve the other update sources.
 */
#include "integrations/update/version_update_module.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "classlib/base/exception.h"
#include "classlib/runtime/dialog_service.h"
#include "classlib/util/app_params.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/file_utils.h"
#include "classlib/util/text_utils.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "integrations/update/update_internals.h"
#include "platform/process.h"
#include "transport/payload_codec.h"

namespace qx {

namespace {

constexpr char kNewVersionQuestion[] =
    "A new version of Quintara is available. Do you want to download and update it now?";
// The limit holds for one address, not for the whole probe: a host with three silent addresses can
// take 30 seconds.
constexpr int kRepairProbeTimeoutMs = 10000;

// A plain TCP connection to host:port that is closed at once: true when it could be made.
bool ProbeUpdateHost(const AnsiString& host, const AnsiString& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool connected = false;
  for (addrinfo* a = found; a && !connected; a = a->ai_next) {
    // Non-blocking, so that the poll below sets the time limit instead of the system's connect
    // timeout; close-on-exec keeps the socket out of programs started meanwhile.
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      pollfd wait{fd, POLLOUT, 0};
      int error = 0;
      socklen_t len = sizeof error;
      // Being writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
      // A timeout or an interrupted poll counts as not connected, and the loop goes on to the next
      // address.
      connected = ::poll(&wait, 1, kRepairProbeTimeoutMs) == 1 &&
                  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return connected;
}

Ref<IqxTCPClient> UpdateClientConnection() {
  return MainboardExists() ? MainboardHeldService<IqxTCPClient>() : nullptr;
}

}  // namespace

void UpdateLog(uint8_t type, const AnsiString& text, const AnsiString& details) {
  if (!MainboardExists()) return;
  if (Ref<IqxLogFile> log = MainboardLogFile()) log->AddEvent(type, kUpdateLogClass, text, details);
}

// If StartWait raises, the object was never constructed and its destructor does not run, so
// EndWait is not called for a level that failed to open.
UpdateWaitLevel::UpdateWaitLevel(const AnsiString& text, int32_t maximum) {
  StartWait(text, maximum);
}

// The destructor often runs while another exception is unwinding; one escaping from here would end
// the program, so errors of EndWait are dropped.
UpdateWaitLevel::~UpdateWaitLevel() {
  try {
    EndWait();
  } catch (...) {
  }
}

void StartUpdateProcess(zb::platform::ChildProcess& child, const AnsiString& program,
                        const std::vector<AnsiString>& arguments, const AnsiString& workDir,
                        bool captureStderr) {
  zb::platform::SpawnRequest request;
  request.file = program;
  request.args = arguments;
  request.workDir = workDir;
  request.captureStderr = captureStderr;
  // Start returns zero on success and otherwise a system error number, which becomes the
  // exception.
  if (int error = child.Start(request)) zb::RaiseOSError(error, "Cannot start " + program);
}

AnsiString UpdateFileNameOnly(const AnsiString& path) {
  size_t slash = path.find_last_of('/');
  return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

// Together with UpdateFileNameOnly this splits a path without loss: "/opt/app/run" gives
// "/opt/app/" and "run", while "run" gives "" and "run".
AnsiString UpdateFolderOnly(const AnsiString& path) {
  size_t slash = path.find_last_of('/');
  return slash == AnsiString::npos ? AnsiString() : path.substr(0, slash + 1);
}

bool UpdateFileExists(const AnsiString& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The error code of the creation is ignored because the stat afterwards decides: a folder that
// already existed, or a link to one, is accepted.
void MakeUpdateFolder(const AnsiString& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw zb::Exception("Cannot create folder " + folder);
}

// An empty argument skips its check, which lets CheckAndUpdate test the two folders at different
// moments. A run folder whose file system cannot be queried is not refused.
void RefuseUnusableUpdateFolders(const AnsiString& appFolder, const AnsiString& runFolder) {
  if (!appFolder.empty() && ::access(appFolder.c_str(), W_OK) != 0)
    throw zb::Exception("The application folder " + appFolder +
                        " is not writable: the update cannot be installed");
  struct statvfs vfs;
  if (!runFolder.empty() && ::statvfs(runFolder.c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOEXEC))
    throw zb::Exception("The folder " + runFolder +
                        " does not allow running programs: the update cannot be started");
}

void TqxVersionUpdateLocal::DoOnConstruction() {
  zb::TzbInterfacedObject::DoOnConstruction();
  UpdateFolder = UpdateFolderOf(zb::AppTempFolder());
  ProgramFile = zb::AppFileName();
  if (MainboardExists()) {
    if (Ref<zb::IzbSettings> config = MainboardAppConfig())
      HttpOptions.AllowHttp =
          config->GetValue("VersionUpdate\\AllowHttpSource", zb::Variant(false)).AsBool();
  } else {
    HttpOptions.AllowHttp = false;
  }
}

// Keeps the trailing "/", so file names can be appended directly.
AnsiString TqxVersionUpdateLocal::ProgramFolder() const { return UpdateFolderOnly(ProgramFile); }

// True means that no update is needed, which includes running without the remote service. Both
// members are set only on a mismatch, after the answer has proved to be present; AppFileInfo is
// kept because DownloadFromServer sends it again.
bool TqxVersionUpdateLocal::CheckVersion() {
  UpdateWaitLevel wait("Checking for new version", 0);
  Ref<IqxVersionUpdateRemote> remote =
      MainboardExists() ? MainboardHeldService<IqxVersionUpdateRemote>() : nullptr;
  if (!remote) {
    UpdateInfo = nullptr;
    zb::ClearDirectory(UpdateFolder, true);
    return true;
  }
  Ref<zb::IzbParamsCollection> info = BuildAppFileInfo(ProgramFile, zb::GetAppID());
  Ref<zb::IzbParamsCollection> answer;
  if (remote->Check(info, answer)) {
    UpdateInfo = nullptr;
    return true;
  }
  if (!answer) throw zb::Exception("The version check gave no update information");
  AppFileInfo = info;
  UpdateInfo = answer;
  Ref<zb::IzbListOfValues> description = answer->FindItem(kPackDescription);
  int64_t size =
      description ? description->GetValueDef(kPackEstimatedSize, int32_t(0)).AsInt64() : 0;
  UpdateLog(1, "Version mismatch",
            "Current version: " + zb::GetFileVersion(ProgramFile) + "\r" +
                "Required version: " + PackString(*answer, kPackDescription, kPackVersion) + "\r" +
                "Estimated size of update pack: " + zb::SizeToText(size));
  return false;
}

Ref<zb::IQxDualStream> TqxVersionUpdateLocal::OpenSource(const AnsiString& name) {
  using zb::CaseSensitivity;
  bool https = zb::StrStartsWith(name, "https://", CaseSensitivity::Insensitive);
  if (https || zb::StrStartsWith(name, "http://", CaseSensitivity::Insensitive)) {
    // A copy, so that tightening the rule for one https download does not change HttpOptions for
    // later ones.
    THttpDownloadOptions options = HttpOptions;
    if (https) options.AllowHttp = false;  // redirects stay on https
    Ref<zb::IQxDualStream> stream = zb::TQxDualStreamHolder::CreateInMemory();
    HttpDownload(name, *stream, options);
    // The download leaves the position behind the written bytes; readers of the pack expect to
    // start at the beginning.
    stream->SetPosition(0);
    return stream;
  }
  return zb::TQxDualStreamHolder::CreateFromFile(name, false, true, true);
}

// Fills a clone of UpdateInfo with the opened streams, giving the same shape as a pack from the
// server. The source must end in "/", because names are appended to it directly. One failing file
// raises and drops the whole attempt; DownloadUpdatePack then turns to the server.
Ref<zb::IzbParamsCollection> TqxVersionUpdateLocal::DownloadFromAlternativeSource(
    const AnsiString& source, const AnsiString& version) {
  UpdateWaitLevel wait("Downloading version " + version + " from " + source, 0);
  if (zb::StrStartsWith(source, "http://", zb::CaseSensitivity::Insensitive) &&
      !HttpOptions.AllowHttp)
    throw zb::Exception("Plain http update sources are not allowed: " + source);
  Ref<zb::IzbParamsCollection> pack = UpdateInfo->CloneCollection();
  if (Ref<zb::IzbListOfValues> files = pack->FindItem(kPackFiles)) {
    for (int32_t i = 0; i < files->GetCount(); ++i) {
      Ref<zb::IzbNamedValue> entry = files->GetItem(i);
      AnsiString name = PackRelativePath(entry->GetName());
      // Only the last path part is compared, ignoring case; the entry stays in the pack without
      // data.
      if (zb::SameText(UpdateFileNameOnly(name), kForeignArchiverLibrary)) continue;
      Ref<zb::IzbListOfValues> info = PackList(entry->GetValue());
      if (!info) throw zb::Exception("Invalid file name in update pack: " + entry->GetName());
      // Lower-cased, so "Copy" works like "copy". An operation other than "copy" and "patch"
      // fetches nothing and leaves its entry as it is.
      AnsiString operation = zb::LowerCase(info->GetValueDef(kPackOperation, "").AsString());
      AnsiString compression = info->GetValueDef(kPackCompression, "").AsString();
      AnsiString suffix = compression.empty() ? AnsiString() : "." + compression;
      // With source "/srv/upd/", name "bin/a.dll" and compression "z", this opens
      // "/srv/upd/bin/a.dll.z".
      if (operation == "copy") {
        info->AddValue(kPackData, OpenSource(source + name + suffix));
      } else if (operation == "patch") {
        Ref<zb::IzbListOfValues> diffs = PackList(info->GetValueDef(kPackDiffs, zb::Variant()));
        for (int32_t d = 0; diffs && d < diffs->GetCount(); ++d) {
          Ref<zb::IzbNamedValue> diff = diffs->GetItem(d);
          // Each diff is named after a folder of the source: for diff "1.2" the same file comes
          // from "/srv/upd/1.2/bin/a.dll.z". The stream then replaces the diff's value.
          AnsiString folder = zb::NormalizePath(source + PackRelativePath(diff->GetName()));
          diff->SetValue(OpenSource(folder + name + suffix));
        }
      }
    }
  }
  // Both sections are optional, but one that is present must have a plain file name, since an
  // empty name raises.
  for (const char* section : {kPackPatchUtil, kPackArchive}) {
    if (Ref<zb::IzbListOfValues> list = pack->FindItem(section))
      list->AddValue(
          kPackFile,
          OpenSource(source + PackPlainFileName(list->GetValueDef(kPackName, "").AsString())));
  }
  return pack;
}

Ref<zb::IzbParamsCollection> TqxVersionUpdateLocal::DownloadFromServer(const AnsiString& packFile,
                                                                       const AnsiString& version) {
  UpdateWaitLevel wait("Downloading version " + version + " from server", 0);
  Ref<IqxVersionUpdateRemote> remote =
      MainboardExists() ? MainboardHeldService<IqxVersionUpdateRemote>() : nullptr;
  if (!remote) throw zb::Exception("The version update service is not available");
  // Normally left over from CheckVersion; built here only when UpdateInfo was set without it.
  if (!AppFileInfo) AppFileInfo = BuildAppFileInfo(ProgramFile, zb::GetAppID());
  if (UpdateFileExists(packFile)) {
    Ref<zb::IQxDualStream> file =
        zb::TQxDualStreamHolder::CreateFromFile(packFile, false, true, true);
    // AppFileInfo outlives this call, so the entry of an earlier download is removed before the
    // current hash is added.
    AppFileInfo->DeleteByName(kPackExistingPack);
    AppFileInfo->AddItem(kPackExistingPack)->AddValue(kPackHash, StreamMD5Hex(*file));
  }
  Ref<zb::IzbParamsCollection> pack = remote->GetUpdatePack(AppFileInfo);
  if (!pack) throw zb::Exception("The server sent no update pack");
  return pack;
}

// Leaves the path empty on every failure, as it is assigned only at the end. An alternative source
// is tried first where one applies, and the server is the fallback.
void TqxVersionUpdateLocal::DownloadUpdatePack(AnsiString& packFile) {
  packFile.clear();
  if (!UpdateInfo) throw zb::Exception("No update information: the version was not checked");
  AnsiString version = PackString(*UpdateInfo, kPackDescription, kPackVersion);
  Ref<IqxTCPClient> client = UpdateClientConnection();
  AnsiString source;
  // With a client connection on port "9500" outside stand-alone mode, the source stays empty and
  // the server is asked directly.
  if (InStandAloneMode() || !client || client->GetPort() != "9500")
    source = PackString(*UpdateInfo, kPackDescription, kPackAlternativeSource);
  // The version comes from outside, so the composed name is checked before it becomes a path:
  // version "2.1" with ID "APP" gives "2.1_APP.eup", while a version containing "/" is refused.
  AnsiString file =
      UpdateFolder + PackPlainFileName(UpdatePackFileName("", version, zb::GetAppID()));
  Ref<zb::IzbParamsCollection> pack;
  if (!source.empty()) {
    try {
      pack = DownloadFromAlternativeSource(source, version);
    } catch (const std::exception&) {
      pack = nullptr;  // the server gives the pack instead
    }
  }
  if (!pack) pack = DownloadFromServer(file, version);
  UpdateWaitLevel wait("", 0);
  // A "Files" section means that the pack brings new content to be saved. Without one, the answer
  // refers to the pack file already on disk, whose hash DownloadFromServer sent.
  if (pack->FindItem(kPackFiles)) {
    // Clearing must wait until the pack has been received: an earlier pack file in this folder may
    // be the very one the server tells the client to reuse.
    zb::ClearDirectory(UpdateFolder, true);
    // The folder is created again if clearing removed it, and gets its mode before the pack is
    // written into it.
    MakeUpdateFolder(UpdateFolder);
    ::chmod(UpdateFolder.c_str(), 0700);
    WriteParamsCollectionFile(*pack, file);
    struct stat st {};
    ::stat(file.c_str(), &st);
    UpdateLog(1, "Update pack downloaded",
              "Version: " + version + "\r" + "Size: " + zb::SizeToText(int64_t(st.st_size)));
  } else {
    if (!UpdateFileExists(file))
      throw zb::Exception("The server sent no files and the update pack " + file + " is missing");
    UpdateLog(1, "Update pack downloaded",
              "No actual download needed. Update pack " + file + " is ready to apply.");
    // Files beside the reused pack are leftovers and go away, as in the other branch; a failing
    // unlink is ignored.
    Ref<zb::IzbStringList> others = zb::GetFilesByMask(UpdateFolder + "*");
    for (int32_t i = 0; i < others->GetCount(); ++i)
      if (others->Get(i) != file) ::unlink(others->Get(i).c_str());
  }
  packFile = file;
}

void TqxVersionUpdateLocal::StartProgram(const AnsiString& program,
                                         const std::vector<AnsiString>& arguments,
                                         const AnsiString& workDir) {
  zb::platform::ChildProcess child;
  StartUpdateProcess(child, program, arguments, workDir, false);
}

// Returns true once an updater has been started, either the normal copy or the repair one. False
// means that the program is current or the user declined; a failed update raises.
bool TqxVersionUpdateLocal::CheckAndUpdate(bool ask) {
  bool current = false;
  try {
    current = CheckVersion();
  } catch (const zb::Exception& e) {
    // These cases are recognized by the message text alone, so rewording a message where it is
    // raised changes the path taken here.
    const AnsiString& message = e.Message();
    if (message == "Client request was not successfully executed" ||
        message.find("Cannot establish SSL connection") != AnsiString::npos) {
      // The repair attempt handles its own exceptions, so the throw after it passes on the
      // original error of the version check.
      if (RunUpdaterForRepair()) return true;
      throw;
    }
    // In demo mode an unreachable server counts as being current, so the demo can go on; other
    // errors are passed on.
    if (!InDemoMode() ||
        !zb::StrStartsWith(message, "Cannot connect to", zb::CaseSensitivity::Insensitive))
      throw;
    current = true;
  }
  if (current) return false;
  if (ask && !zb::ZBConfirmation(kNewVersionQuestion)) return false;
  AnsiString appFile = ProgramFile;
  Ref<zb::IzbListOfValues> options = zb::AppParams();
  if (options && options->ValueExists("APPFILE")) appFile = options->GetValue("APPFILE").AsString();
  // Tested before the download, so that a read-only installation is refused without fetching a
  // pack first.
  RefuseUnusableUpdateFolders(UpdateFolderOnly(appFile), AnsiString());
  AnsiString packFile;
  DownloadUpdatePack(packFile);
  // The copy may be made only after DownloadUpdatePack, which empties the update folder or deletes
  // the files beside the pack.
  AnsiString copy = UpdateFolder + UpdateFileNameOnly(ProgramFile);
  {
    UpdateWaitLevel wait("Prepare for update...", 0);
    // This check comes later than the first because the download creates the folder; on a missing
    // folder statvfs would fail and the check would pass.
    RefuseUnusableUpdateFolders(AnsiString(), UpdateFolder);
    // The certificate file is optional and goes next to the copy, which starts with the update
    // folder as its working folder.
    if (UpdateFileExists(ProgramFolder() + "cert.pem"))
      zb::CopyFileChecked(ProgramFolder() + "cert.pem", UpdateFolder + "cert.pem", false);
    zb::CopyFileChecked(ProgramFile, copy, false);
    ::chmod(copy.c_str(), 0700);
  }
  Ref<IqxTCPClient> client = UpdateClientConnection();
  AnsiString host = client ? client->GetHost() : AnsiString();
  AnsiString port = client ? client->GetPort() : AnsiString();
  // Names and values alternate. Without a connection, host and port are passed as empty arguments,
  // which keep their places because no shell parses the line.
  StartProgram(copy, {"/HOST", host, "/PORT", port, "/UpdatePack", packFile, "/AppFile", appFile},
               UpdateFolder);
  return true;
}

// Each obstacle, exceptions included, ends in false, so that CheckAndUpdate can still report the
// error that led here.
bool TqxVersionUpdateLocal::RunUpdaterForRepair() {
  try {
    AnsiString repair = ProgramFolder() + kRepairUpdaterName;
    // The second test keeps the repair updater from starting itself again when it is the running
    // program.
    if (!UpdateFileExists(repair) ||
        zb::SameText(UpdateFileNameOnly(ProgramFile), kRepairUpdaterName))
      return false;
    Ref<IqxTCPClient> client = UpdateClientConnection();
    if (!client) return false;
    AnsiString hosts = client->GetHost(), port = client->GetPort();
    bool reached = false;
    size_t pos = 0;
    // The host setting may be a comma-separated list: "a, b" probes "a" and then "b". Empty parts
    // are skipped, and the first host that answers ends the loop.
    while (!reached && pos <= hosts.size()) {
      size_t end = hosts.find(',', pos);
      if (end == AnsiString::npos) end = hosts.size();
      AnsiString host(zb::Trim(std::string_view(hosts).substr(pos, end - pos)));
      pos = end + 1;
      if (!host.empty()) reached = ProbeUpdateHost(host, port);
    }
    if (!reached) return false;
    // The complete host list is passed on, not just the host that answered the probe.
    StartProgram(repair, {"/HOST", hosts, "/PORT", port, "/APPFILE", ProgramFile}, ProgramFolder());
    return true;
  } catch (...) {
    return false;
  }
}

void RegisterVersionUpdateLocalModule(IqxModuleRegister& reg) {
  // The factory constructs a new object on every call, so UpdateInfo from CheckVersion is not
  // visible through a second object; one update must stay with one object.
  reg.RegisterModule(
      [](Ref<zb::IInterface>& out) {
        out = Ref<IqxVersionUpdateLocal>(zb::Construct<TqxVersionUpdateLocal>());
      },
      IqxVersionUpdateLocal::IID, kVersionUpdateModuleName);
}

void AddVersionUpdateStartup(TqxProgramStartup& startup) {
  startup.PlaceModule(TqxModulePlace::VersionUpdateLocal, &RegisterVersionUpdateLocalModule);
}

}  // namespace qx
