// An update pack as the updater applies it: the fuzz input is the pack file. It is read
// from its file, its names are checked, the patch utility's and the archive's sections are
// read (the archive saved beside the runner, as the updater saves it), and every "Files"
// entry goes through the module's own file operation into a scratch application folder:
// copies (plain, deflated, 7z), deletes and extracts from the archive. "run" and "patch"
// entries are read but not carried out (they start programs). Any failure must be an
// exception of the class library, never a crash, a read past the bytes or memory beyond
// what arrived; nothing may be written outside the application folder.
//
// fuzz-links: qx_integrations
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/object/list_of_values.h"
#include "classlib/object/params_collection.h"
#include "classlib/runtime/startup.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/stream/variant.h"
#include "classlib/util/basic_utils.h"
#include "integrations/update/update_pack.h"
#include "integrations/update/version_update_module.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

constexpr char kUpdateFuzzFolder[] = "update_fuzz_";

// Scratch roots left by runs that ended without their exit handler (a crash).
void RemoveDeadUpdateFuzzRoots() {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(zb::AppTempFolder(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.compare(0, sizeof kUpdateFuzzFolder - 1, kUpdateFuzzFolder) != 0) continue;
    const long pid = std::atol(name.c_str() + sizeof kUpdateFuzzFolder - 1);
    if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
  }
}

// The scratch root of this process: "app/" (the application folder), "run/" (the
// runner's folder) and "pack.eup", nothing else; removed at exit.
const std::string& UpdateFuzzRoot() {
  // Never destroyed, so the exit handler can still read it.
  static const std::string& root = *new std::string([] {
    RemoveDeadUpdateFuzzRoots();
    std::string r = zb::AppTempFolder() + kUpdateFuzzFolder + std::to_string(::getpid()) + "/";
    fs::remove_all(r);
    fs::create_directories(r);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(UpdateFuzzRoot(), ignored);
    });
    return r;
  }());
  return root;
}

// Reads an entry's content as the operation would, without carrying it out.
void ReadUnrunEntry(zb::IzbListOfValues& info) {
  if (zb::Ref<zb::IQxDualStream> data =
          qx::PackStream(info.GetValueDef(qx::kPackData, zb::Variant())))
    data->Size();
  if (zb::Ref<zb::IzbListOfValues> diffs =
          qx::PackList(info.GetValueDef(qx::kPackDiffs, zb::Variant())))
    for (int32_t i = 0; i < diffs->GetCount(); ++i)
      if (zb::Ref<zb::IQxDualStream> delta = qx::PackStream(diffs->GetItem(i)->GetValue()))
        delta->Size();
}

void ApplyFuzzPack(qx::TqxVersionUpdateLocal& module, const std::string& packFile,
                   const std::string& app, const std::string& run) {
  zb::Ref<zb::IzbParamsCollection> pack = qx::ReadParamsCollectionFile(packFile);
  qx::PackString(*pack, qx::kPackDescription, qx::kPackVersion);
  qx::CheckUpdatePackNames(*pack, app);
  if (zb::Ref<zb::IzbListOfValues> util = pack->FindItem(qx::kPackPatchUtil)) {
    qx::PackPlainFileName(util->GetValueDef(qx::kPackName, "").AsString());
    if (zb::Ref<zb::IQxDualStream> file =
            qx::PackStream(util->GetValueDef(qx::kPackFile, zb::Variant())))
      file->Size();
    zb::platform::SplitCommandLine(util->GetValueDef(qx::kPackParams, "").AsString());
  }
  if (zb::Ref<zb::IzbListOfValues> archive = pack->FindItem(qx::kPackArchive)) {
    zb::AnsiString name = qx::PackPlainFileName(archive->GetValueDef(qx::kPackName, "").AsString());
    if (zb::Ref<zb::IQxDualStream> file =
            qx::PackStream(archive->GetValueDef(qx::kPackFile, zb::Variant()))) {
      file->SaveToFile(run + name);
      module.ArchiveFile = run + name;
    }
  }
  zb::Ref<zb::IzbListOfValues> files = pack->FindItem(qx::kPackFiles);
  const int32_t count = files ? files->GetCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    zb::Ref<zb::IzbNamedValue> entry = files->GetItem(i);
    zb::AnsiString name = entry->GetName();
    zb::AnsiString relative = qx::PackRelativePath(name);
    if (zb::SameText(relative.substr(relative.find_last_of('/') + 1), qx::kForeignArchiverLibrary))
      continue;
    zb::Ref<zb::IzbListOfValues> info = qx::PackList(entry->GetValue());
    zb::AnsiString operation = zb::LowerCase(info->GetValueDef(qx::kPackOperation, "").AsString());
    if (operation == "run" || operation == "patch")
      ReadUnrunEntry(*info);
    else
      module.UpdateFileOperation(name, *info, app);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (zb::InitClassLibrary(), true);
  (void)started;
  if (size > (1u << 20)) return 0;
  const std::string& root = UpdateFuzzRoot();
  const std::string app = root + "app/", run = root + "run/", packFile = root + "pack.eup";
  fs::remove_all(app);
  fs::remove_all(run);
  fs::create_directories(app);
  fs::create_directories(run);
  {
    std::ofstream out(packFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  zb::Ref<qx::TqxVersionUpdateLocal> module = zb::Construct<qx::TqxVersionUpdateLocal>();
  module->ProgramFile = run + "app";
  try {
    ApplyFuzzPack(*module, packFile, app, run);
  } catch (const zb::Exception&) {
  }
  // Nothing beside the three.
  for (const fs::directory_entry& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name != "app" && name != "run" && name != "pack.eup") __builtin_trap();
  }
  return 0;
}
