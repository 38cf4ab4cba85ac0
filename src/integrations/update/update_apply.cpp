// The updater side of the self-update: applying a pack with backup and rollback, and what
// the updater copy of the program does when it is started.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include "classlib/base/defer.h"
#include "classlib/base/exception.h"
#include "classlib/runtime/log_file.h"
#include "classlib/util/app_params.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/file_utils.h"
#include "classlib/util/text_utils.h"
#include "data/utils/message_dialog.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "integrations/update/archive_7z.h"
#include "integrations/update/update_internals.h"
#include "integrations/update/version_update_module.h"
#include "platform/process.h"
#include "transport/payload_codec.h"
#include "transport/zip/zip_utils.h"

namespace qx {

namespace {

namespace fs = std::filesystem;

constexpr int kUpdateTerminateGraceMs = 3000;

// The number before the first "." of a version, or `fallback` when it is not a number.
int32_t UpdateLeadingVersionNumber(const AnsiString& version, int32_t fallback) {
  // A version without a dot is taken whole. At most 9 digits are accepted, so std::stoi cannot
  // overflow: "12.3.1" gives 12, while "v2.1" gives the fallback.
  AnsiString head = version.substr(0, version.find('.'));
  if (head.empty() || head.size() > 9) return fallback;
  for (char c : head)
    if (c < '0' || c > '9') return fallback;
  return std::stoi(head);
}

AnsiString UpdateReplaceAll(AnsiString text, const AnsiString& from, const AnsiString& to) {
  // The search goes on behind the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty, as it would match at each position.
  for (size_t pos = 0; (pos = text.find(from, pos)) != AnsiString::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

// The result is not looked at, so a missing file is no error; a link is removed itself, not what
// it points to.
void UpdateRemoveFile(const AnsiString& path) { ::unlink(path.c_str()); }

// Writes a stream's whole content to a new file at path (an existing file or link there is
// removed first, never followed) with the given mode.
void SaveUpdateStream(zb::IQxDualStream& data, const AnsiString& path, mode_t mode) {
  UpdateRemoveFile(path);
  data.SaveToFile(path);
  // chmod is not narrowed by the process's umask, so the file gets exactly this mode.
  if (::chmod(path.c_str(), mode) != 0) zb::RaiseOSError(errno, "Cannot set the mode of " + path);
}

// Removes a file when the object goes (the delta of one patch step, a "run" program).
class UpdateTemporaryFile {
 public:
  // May be created before the file exists, so that a failure while the file is being written is
  // covered too.
  explicit UpdateTemporaryFile(AnsiString path) : path_(std::move(path)) {}
  ~UpdateTemporaryFile() { UpdateRemoveFile(path_); }
  UpdateTemporaryFile(const UpdateTemporaryFile&) = delete;
  UpdateTemporaryFile& operator=(const UpdateTemporaryFile&) = delete;

 private:
  AnsiString path_;
};

// Looks for the ELF signature or the "#!" of a script, for which two bytes are enough. The stream
// is left at its start.
bool UpdateDataLooksLikeProgram(zb::IQxDualStream& data) {
  char head[4] = {};
  data.SetPosition(0);
  int32_t n = data.Read(head, 4);
  data.SetPosition(0);
  return (n == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') ||
         (n >= 2 && head[0] == '#' && head[1] == '!');
}

// The files under a folder as paths relative to it.
std::vector<AnsiString> UpdateFilesUnder(const AnsiString& folder) {
  // Links and other special files are left out. A missing folder gives an empty list, and an error
  // on the way ends the walk with what was found so far. The list is complete before it is
  // returned, so the caller may move the files while going through it.
  std::vector<AnsiString> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && !it->is_symlink(typeError))
      files.push_back(fs::relative(it->path(), folder, typeError).string());
  }
  return files;
}

// Creates the missing folders of a relative path's parents inside base; returns those it
// created, outermost first.
std::vector<AnsiString> MakeUpdateParents(const AnsiString& base, const AnsiString& relative) {
  std::vector<AnsiString> made;
  size_t pos = 0;
  // For "a/b/c.dat" the slashes at 1 and 3 give base + "a" and base + "a/b"; the last part is not
  // made. The parts are joined without a separator, so base must end with a slash.
  while ((pos = relative.find('/', pos)) != AnsiString::npos) {
    AnsiString folder = base + relative.substr(0, pos);
    if (::mkdir(folder.c_str(), 0755) == 0) {
      // A folder that was there already gives EEXIST and is not listed, so a rollback never tries
      // to remove it.
      made.push_back(folder);
    } else if (errno != EEXIST) {
      zb::RaiseOSError(errno, "Cannot create folder " + folder);
    }
    ++pos;
  }
  return made;
}

// Copies the events of the program's log into the log file of the given name; without a mainboard
// or a log it does nothing. The source stays locked during the loop so that the count and the
// indexes fit together, and Defer unlocks it on an exception too.
void CopyLogToAppLog(const AnsiString& logFileName) {
  if (!MainboardExists()) return;
  Ref<IqxLogFile> source = MainboardLogFile();
  if (!source) return;
  Ref<zb::ILogFile> target = zb::CreateLogFile(logFileName);
  // Only written events can be read: wait for what the program log has queued.
  if (auto* program = dynamic_cast<TqxLogFile*>(source.get())) program->WaitForWrites();
  {
    source->Lock();
    zb::Defer unlock([&] { source->Unlock(); });
    for (int32_t i = 0; i < source->GetEventCount(); ++i) {
      Ref<zb::ILogEvent> e = source->GetEvent(i);
      target->AddEvent(e->GetEventType(), e->GetEventClass(), e->GetText(), e->GetDetails());
    }
  }
  zb::WaitForLogWrites(*target);
}

}  // namespace

// Waits for the program to end and turns a non-zero exit code into an exception, with the
// program's error output as its text or, when that is empty, a line naming the exit code. During
// an update this exception starts the rollback.
void TqxVersionUpdateLocal::RunSavedProgram(const AnsiString& program,
                                            const std::vector<AnsiString>& arguments,
                                            const AnsiString& workDir) {
  zb::platform::ChildProcess child;
  StartUpdateProcess(child, program, arguments, workDir, true);
  child.Wait(-1);
  if (child.ExitCode() != 0) {
    AnsiString output = child.ErrorOutput();
    if (output.empty())
      output =
          UpdateFileNameOnly(program) + " ended with exit code " + std::to_string(child.ExitCode());
    throw zb::Exception(output);
  }
}

void TqxVersionUpdateLocal::TerminateApplicationProcesses(const AnsiString& appFolder) {
  std::error_code ec;
  // The links under /proc hold resolved paths, so the folder has to be resolved as well before the
  // two can be compared.
  fs::path folder = fs::canonical(fs::path(appFolder), ec);
  if (ec) return;
  std::vector<pid_t> pids;
  std::vector<AnsiString> names;
  for (const zb::platform::ProcessEntry& p : zb::platform::ListOwnProcesses()) {
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(p.pid) + "/exe", ec);
    // The process has ended meanwhile or its link cannot be read.
    if (ec) continue;
    // Only programs lying directly in the folder match, not those in its subfolders.
    if (exe.parent_path() == folder) {
      pids.push_back(p.pid);
      names.push_back(exe.filename().string());
    }
  }
  if (pids.empty()) return;
  std::vector<int> results = zb::platform::TerminateProcesses(pids, kUpdateTerminateGraceMs);
  // results follows the order of pids, and names was filled in step with it, so one index serves
  // both. Processes that survive are logged, and the update goes on.
  AnsiString failed;
  for (size_t i = 0; i < results.size(); ++i)
    if (results[i] != 0) failed += "\r" + names[i];
  if (!failed.empty())
    UpdateLog(1, "Cannot terminate processes", "Not terminated processes:" + failed);
}

// Carries out one entry of the pack on folder + relative path. The operation is compared in lower
// case while the log shows it as written; an unknown one returns without a change or a log line.
// Failures raise, and ApplyUpdatePack answers them with the rollback.
void TqxVersionUpdateLocal::UpdateFileOperation(const AnsiString& fileName,
                                                zb::IzbListOfValues& info,
                                                const AnsiString& folder) {
  AnsiString relative = PackRelativePath(fileName);
  AnsiString target = folder + relative;
  AnsiString written = info.GetValueDef(kPackOperation, "").AsString();
  AnsiString operation = zb::LowerCase(written);
  if (operation != "copy" && operation != "delete" && operation != "patch" && operation != "run" &&
      operation != "extract")
    return;
  if (operation != "delete") MakeUpdateParents(folder, relative);
  if (operation == "copy") {
    // Has to be read before SaveUpdateStream removes the old file. lstat does not follow links, so
    // a link at the target counts as no earlier file.
    struct stat old {};
    bool existed = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    Ref<zb::IQxDualStream> data = PackStream(info.GetValueDef(kPackData, zb::Variant()));
    if (!data) throw zb::Exception("No data for " + fileName + " in the update pack");
    AnsiString compression = zb::LowerCase(info.GetValueDef(kPackCompression, "").AsString());
    data->SetPosition(0);
    // Either branch replaces data with the unpacked stream; with another or no compression value
    // the stream is stored as it is.
    if (compression == "7z") {
      data = UnpackSingleFileStream(*data);
    } else if (compression == "zip") {
      Ref<zb::IQxDualStream> plain = zb::TQxDualStreamHolder::CreateInMemory();
      InflateStream(*data, *plain);
      data = plain;
    }
    // A replaced file keeps its permissions, for example 0750. A new one gets 0755 when it starts
    // like a program or a script, otherwise 0644.
    mode_t mode = existed ? (old.st_mode & 0777) : UpdateDataLooksLikeProgram(*data) ? 0755 : 0644;
    SaveUpdateStream(*data, target, mode);
  } else if (operation == "delete") {
    UpdateRemoveFile(target);
  } else if (operation == "patch") {
    Ref<zb::IzbListOfValues> diffs = PackList(info.GetValueDef(kPackDiffs, zb::Variant()));
    if (!diffs) throw zb::Exception("No deltas for " + fileName + " in the update pack");
    // ApplyUpdatePack fills PatchUtilFile from the pack's own section before the first entry is
    // processed.
    if (PatchUtilFile.empty()) throw zb::Exception("The update pack has no patch utility");
    // Split before the placeholders are filled in, so a path with spaces stays one argument.
    std::vector<AnsiString> words = zb::platform::SplitCommandLine(PatchUtilParams);
    // The deltas build on each other: each step reads the target that the step before it has put
    // in place, so their order counts.
    for (int32_t i = 0; i < diffs->GetCount(); ++i) {
      AnsiString delta = folder + "diff.dat";
      // Both objects end with the round, so each delta starts without files left from the one
      // before.
      UpdateTemporaryFile deltaFile(delta);
      UpdateTemporaryFile output(target + ".upd");  // gone once renamed; removed on failure
      Ref<zb::IQxDualStream> stream = PackStream(diffs->GetItem(i)->GetValue());
      if (!stream) throw zb::Exception("No deltas for " + fileName + " in the update pack");
      SaveUpdateStream(*stream, delta, 0600);
      std::vector<AnsiString> arguments;
      for (const AnsiString& word : words)
        arguments.push_back(UpdateReplaceAll(
            UpdateReplaceAll(UpdateReplaceAll(word, "%source%", target), "%delta%", delta),
            "%target%", target + ".upd"));
      RunSavedProgram(PatchUtilFile, arguments, folder);
      // Reached only after the utility has ended with exit code 0. Until the rename the target is
      // missing; if that fails, the exception leads to the rollback.
      UpdateRemoveFile(target);
      if (::rename((target + ".upd").c_str(), target.c_str()) != 0)
        zb::RaiseOSError(errno, "Cannot rename " + target + ".upd");
    }
  } else if (operation == "run") {
    UpdateLog(1, "Run " + target, "");
    // Stands before the save, so the program is removed whether saving fails, running fails or
    // both succeed.
    UpdateTemporaryFile program(target);
    Ref<zb::IQxDualStream> data = PackStream(info.GetValueDef(kPackData, zb::Variant()));
    if (!data) throw zb::Exception("No data for " + fileName + " in the update pack");
    SaveUpdateStream(*data, target, 0700);
    RunSavedProgram(target, {}, folder);
  } else {  // extract
    UpdateRemoveFile(target);
    AnsiString name = UpdateFileNameOnly(ArchiveFile);
    size_t dot = name.find_last_of('.');
    AnsiString extension = dot == AnsiString::npos ? AnsiString() : name.substr(dot);
    if (!zb::SameText(extension, ".7z"))
      throw zb::Exception("Archive type " + extension + " is not supported");
    // The entry's own file name serves as the mask, so it is found in whichever folder of the
    // archive it lies. A result of 2, a stopped task, becomes an exception here so that the update
    // is rolled back.
    if (ExtractArchive(ArchiveFile, UpdateFileNameOnly(target), UpdateFolderOnly(target)) != 0)
      throw zb::Exception("Operation aborted");
  }
  UpdateLog(1, fileName + " has been processed", "Operation: " + written);
}

// Processes are stopped first, then the pack is read and its names are checked, and only then is
// anything from it written. Up to the file loop no entry has been applied, so an earlier failure
// simply raises, without a rollback.
void TqxVersionUpdateLocal::ApplyUpdatePack(const AnsiString& packFile, const AnsiString& appFile) {
  UpdateWaitLevel wait("Preparing for updating...", 0);
  const AnsiString appFolder = UpdateFolderOnly(appFile);
  const AnsiString currentVersion = zb::GetFileVersion(appFile);
  RefuseUnusableUpdateFolders(appFolder, AnsiString());
  TerminateApplicationProcesses(appFolder);
  if (!UpdateFileExists(packFile)) throw zb::Exception("Cannot open update pack " + packFile);
  UpdateInfo = ReadParamsCollectionFile(packFile);
  const AnsiString updateVersion = PackString(*UpdateInfo, kPackDescription, kPackVersion);
  CheckUpdatePackNames(*UpdateInfo, appFolder);

  // Only a higher leading number makes the archive: from 3.9 to 4.0 it is made, from 3.1 to 3.9 it
  // is not. An unreadable update version counts as 1000 and an unreadable current one as 0, which
  // leans towards making it.
  if (UpdateLeadingVersionNumber(updateVersion, 1000) >
      UpdateLeadingVersionNumber(currentVersion, 0)) {
    UpdateWait(
        "Creating a backup archive of existing version " + currentVersion + " Please wait...", 0,
        -1);
    AnsiString prevFolder = appFolder + "PrevVersion/";
    MakeUpdateFolder(prevFolder);
    AnsiString stem = UpdateFileNameOnly(appFile);
    // "app.bin" at version 3.9 gives "app_3.9.zip"; a dot in first place is part of the name and
    // is not cut.
    if (size_t dot = stem.find_last_of('.'); dot != AnsiString::npos && dot > 0) stem.resize(dot);
    AnsiString archive = prevFolder + stem + "_" + currentVersion + ".zip";
    if (UpdateFileExists(archive)) {
      ::chmod(archive.c_str(), 0600);
      UpdateRemoveFile(archive);
    }
    ZipFiles(archive, appFolder, "*.*", "");
    ::chmod(archive.c_str(), 0444);
    UpdateLog(1, "Existing version is backed up", "Backup Archive: " + archive);
  }
  UpdateLog(1, "Apply update pack",
            "Current version: " + currentVersion + "\r" + "Update version: " + updateVersion);

  // The patch utility and the archive go into the running program's folder.
  const AnsiString runFolder = ProgramFolder();
  // Writes the file of one pack section into the running program's folder and returns its path; a
  // section without content raises before anything is written.
  auto saveSectionFile = [&](zb::IzbListOfValues& section, mode_t mode) {
    AnsiString name = PackPlainFileName(section.GetValueDef(kPackName, "").AsString());
    Ref<zb::IQxDualStream> file = PackStream(section.GetValueDef(kPackFile, zb::Variant()));
    if (!file) throw zb::Exception("The update pack's file " + name + " has no content");
    SaveUpdateStream(*file, runFolder + name, mode);
    return runFolder + name;
  };
  // "patch" entries use these two members and "extract" entries use ArchiveFile, so both sections
  // have to be saved before the file loop.
  if (Ref<zb::IzbListOfValues> util = UpdateInfo->FindItem(kPackPatchUtil)) {
    PatchUtilFile = saveSectionFile(*util, 0700);
    PatchUtilParams = util->GetValueDef(kPackParams, "").AsString();
  }
  if (Ref<zb::IzbListOfValues> archive = UpdateInfo->FindItem(kPackArchive))
    ArchiveFile = saveSectionFile(*archive, 0600);

  const AnsiString backupFolder = appFolder + "Backup/";
  // Copies left by an earlier run would pass for the first copies of this one, and a rollback
  // would restore them, so the folder is emptied first.
  zb::ClearDirectory(backupFolder, false);
  MakeUpdateFolder(backupFolder);

  // What this run created, so that a rollback takes it away again.
  std::vector<AnsiString> createdFiles, createdFolders;
  try {
    // A pack without this section has a count of 0 and runs through to the success message.
    Ref<zb::IzbListOfValues> files = UpdateInfo->FindItem(kPackFiles);
    const int32_t count = files ? files->GetCount() : 0;
    const AnsiString waitText = "Updating to version " + updateVersion + " Please wait...";
    UpdateWait(waitText, 0, count);
    for (int32_t i = 0; i < count; ++i) {
      Ref<zb::IzbNamedValue> entry = files->GetItem(i);
      AnsiString name = entry->GetName();
      UpdateWait(waitText + "\r\rProcessing File: " + name, i + 1, -1);
      AnsiString relative = PackRelativePath(name);
      if (zb::SameText(UpdateFileNameOnly(relative), kForeignArchiverLibrary)) continue;
      AnsiString target = appFolder + relative;
      if (UpdateFileExists(target)) {
        // The first copy is the one from before the update.
        if (!UpdateFileExists(backupFolder + relative)) {
          MakeUpdateParents(backupFolder, relative);
          zb::CopyFileChecked(target, backupFolder + relative, true);
        }
      } else {
        // Noted before the operation runs, so that the rollback also removes a file which a
        // failing operation left half made.
        createdFiles.push_back(target);
      }
      // The folders are made here, where the new ones can be recorded; the same call in
      // UpdateFileOperation then finds them in place.
      std::vector<AnsiString> made = MakeUpdateParents(appFolder, relative);
      createdFolders.insert(createdFolders.end(), made.begin(), made.end());
      Ref<zb::IzbListOfValues> info = PackList(entry->GetValue());
      UpdateFileOperation(name, *info, appFolder);
    }
    UpdateWait(waitText, count, -1);
    UpdateLog(1, "Update completed", "Current version: " + updateVersion);
    UpdateWait("Restarting...", count, -1);
  } catch (const std::exception& e) {
    const AnsiString message = e.what();
    UpdateWait(message + "\rRolling back...", 0, -1);
    for (const AnsiString& relative : UpdateFilesUnder(backupFolder)) {
      // Each file has its own try, so one that cannot be restored does not keep the others from
      // being restored.
      try {
        UpdateRemoveFile(appFolder + relative);
        MakeUpdateParents(appFolder, relative);
        zb::MoveFileChecked(backupFolder + relative, appFolder + relative);
      } catch (...) {
      }
    }
    for (const AnsiString& created : createdFiles) UpdateRemoveFile(created);
    // rmdir takes only empty folders and the list has outer folders first, so it is walked
    // backwards: "a/b" goes before "a".
    for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it)
      ::rmdir(it->c_str());  // only when empty
    UpdateLog(3, "Update rolled back", message);
    QxShowError("Version update has failed. All changes have been rolled back.");
    // Passing the exception on keeps RunFromUpdaterCommandLineWith from reaching StartProgram.
    throw;
  }

  // The update is complete by now, so a log that cannot be copied must not make it look failed.
  try {
    AnsiString logName = appFile;
    size_t dot = logName.find_last_of('.');
    // The dot counts only inside the file name and not as its first character: "/opt/app/prog.bin"
    // becomes "/opt/app/prog.log", while "/opt/my.app/prog" keeps its folder and becomes
    // "/opt/my.app/prog.log".
    if (dot != AnsiString::npos && dot > logName.find_last_of('/') + 1) logName.resize(dot);
    CopyLogToAppLog(logName + ".log");
  } catch (...) {
  }
  QxMessageDlg(
      currentVersion != updateVersion
          ? "Autoupdate process has finished successfully!\rCurrent Version: " + updateVersion
          : "Autoupdate process has repaired version " + updateVersion,
      zb::TMsgDlgType::mtInformation, zb::MsgButtons({zb::TMsgDlgBtn::mbOK}));
}

bool TqxVersionUpdateLocal::RunFromUpdaterCommandLine() {
  Ref<zb::IzbListOfValues> options = zb::AppParams();
  return options && RunFromUpdaterCommandLineWith(*options);
}

// False means that the options lack the pack or the program file and nothing was done, so the
// start is not an updater's. Otherwise the pack is applied and the program started again from its
// own folder, with Host and Port handed on when they were given.
bool TqxVersionUpdateLocal::RunFromUpdaterCommandLineWith(zb::IzbListOfValues& options) {
  if (!options.ValueExists("UpdatePack") || !options.ValueExists("AppFile")) return false;
  AnsiString appFile = options.GetValue("AppFile").AsString();
  ApplyUpdatePack(options.GetValue("UpdatePack").AsString(), appFile);
  std::vector<AnsiString> arguments;
  if (options.ValueExists("Host"))
    arguments.insert(arguments.end(), {"/Host", options.GetValue("Host").AsString()});
  if (options.ValueExists("Port"))
    arguments.insert(arguments.end(), {"/Port", options.GetValue("Port").AsString()});
  StartProgram(appFile, arguments, UpdateFolderOnly(appFile));
  return true;
}

}  // namespace qx
