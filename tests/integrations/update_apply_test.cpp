/*
 * Applies update packs to a small application folder on disk and checks the files, dialogs and log
 * events that result. A pack is built in memory from a target version and named file operations,
 * written to a scratch file and then handed to the module together with the path of the installed
 * program. One helper program plays the installed application, the setup program, the patch
 * utility and the running processes, so real child processes are started and observed. Successful
 * packs are checked for their results, and failing ones for the error they raise and for an
 * application folder that is back in its earlier state.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "classlib/base/exception.h"
#include "classlib/object_stream_bytes.h"
#include "classlib/runtime/log_file.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/test_files.h"
#include "integrations/update/update_pack.h"
#include "platform/process.h"
#include "support/integrations/update_fixture.h"
#include "support/integrations/update_module_fixture.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

Ref<zb::IQxDualStream> UpdateBytesStream(const std::string& bytes) {
  Ref<zb::IQxDualStream> s = zb::TMemStream::Create();
  s->SetAsString(bytes);
  return s;
}

// Every file under a folder with its content, "name=content" sorted by name.
std::vector<std::string> UpdateTreeOf(const std::string& folder) {
  std::vector<std::string> files;
  // Folders themselves are not listed, so an empty folder left behind does not show up in a
  // comparison of two results and needs a check of its own.
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      files.push_back(fs::relative(e.path(), folder).string() + "=" +
                      zb::testfiles::ReadFile(e.path().string()));
  // The iterator's order is unspecified, so two listings of the same tree compare equal only after
  // sorting.
  std::sort(files.begin(), files.end());
  return files;
}

class UpdateApply : public UpdateModuleFixture {
 protected:
  void SetUp() override {
    UpdateModuleFixture::SetUp();
    fs::remove(AppFile());
    WriteVersionedProgram(AppFile(), 1, 0, 0, 0, UpdateHelperProgram());
    // The updater copy runs from a folder of its own, which receives the patch utility and
    // the archive.
    runner = Scratch() + "runner/";
    fs::create_directories(runner);
    module->ProgramFile = runner + "app";
  }
  // Writes the pack and applies it.
  void Apply(zb::IzbParamsCollection& pack) {
    // The file is written anew on each call, so a test may change a pack object and apply it
    // again.
    WriteParamsCollectionFile(pack, Scratch() + "pack.eup");
    module->ApplyUpdatePack(Scratch() + "pack.eup", AppFile());
  }
  std::string runner;
};

TEST_F(UpdateApply, EveryOperationOfAPack) {
  zb::testfiles::WriteFile(AppFolder() + "lib.so", "OLD LIB");
  zb::testfiles::WriteFile(AppFolder() + "old.txt", "OLD");
  fs::create_directories(AppFolder() + "PrevVersion");
  const std::string archive = AppFolder() + "PrevVersion/app_1.0.0.0.zip";
  zb::testfiles::WriteFile(archive, "OLD ARCHIVE");
  ::chmod(archive.c_str(), 0444);

  Ref<zb::IzbParamsCollection> pack = UpdateCollection("2.0.0.0");
  Ref<zb::IzbListOfValues> files = pack->AddItem("Files");
  // The bytes of this entry are themselves a 7z archive that holds the file; the "7z" argument has
  // them unpacked before they replace lib.so.
  files->AddValue("lib.so",
                  UpdateEntry("copy", SevenZipBytesByLibarchive({{"lib.so", "NEW LIB"}}), "7z"));
  // A capitalised operation and a backslash path are accepted: the file lands in data/table.txt,
  // in a folder that did not exist before. The log still shows both as the pack spells them.
  files->AddValue("data\\table.txt", UpdateEntry("Copy", "TABLE"));
  // A raw deflate stream of one stored block: BFINAL 1 / BTYPE 00, LEN 6, NLEN ~6, bytes.
  files->AddValue("zipped.txt",
                  UpdateEntry("copy", std::string("\x01\x06\x00\xF9\xFF", 5) + "ZIPPED", "zip"));
  files->AddValue("old.txt", UpdateEntry("delete"));
  // Neither this entry nor the DLL below leaves a file in the application folder or an event in
  // the log.
  files->AddValue("later.txt", UpdateEntry("rename", "L"));
  files->AddValue("7-Zip32.dll", UpdateEntry("copy", "DLL"));
  files->AddValue("setup", UpdateEntry("run", zb::testfiles::ReadFile(UpdateHelperProgram())));
  // The entry has no bytes of its own. It receives those of deep/x.bin from the archive section
  // below, so the folder inside the archive need not match the target's folder.
  files->AddValue("tools/x.bin", UpdateEntry("extract"));
  Ref<zb::IzbListOfValues> archiveSection = pack->AddItem("Archive");
  // The extension is in upper case on purpose: the archive type is recognised regardless of case.
  archiveSection->AddValue("Name", "files.7Z");
  archiveSection->AddValue(
      "File",
      UpdateBytesStream(SevenZipBytesByLibarchive({{"deep/x.bin", "XBIN"}, {"y.bin", "Y"}})));
  Apply(*pack);

  EXPECT_EQ(zb::testfiles::ReadFile(AppFolder() + "lib.so"), "NEW LIB");
  EXPECT_EQ(zb::testfiles::ReadFile(AppFolder() + "data/table.txt"), "TABLE");
  EXPECT_EQ(zb::testfiles::ReadFile(AppFolder() + "zipped.txt"), "ZIPPED");
  EXPECT_EQ(zb::testfiles::ReadFile(AppFolder() + "tools/x.bin"), "XBIN");
  EXPECT_FALSE(fs::exists(AppFolder() + "old.txt"));
  EXPECT_FALSE(fs::exists(AppFolder() + "later.txt"));
  EXPECT_FALSE(fs::exists(AppFolder() + "7-Zip32.dll"));
  EXPECT_FALSE(fs::exists(runner + "7-Zip32.dll"));
  EXPECT_FALSE(fs::exists(AppFolder() + "setup"));                        // run, then removed
  // The helper's record holds a folder followed by its arguments, so a single element means that
  // setup was started without arguments.
  EXPECT_EQ(WaitForUpdateHelperStart(AppFolder() + "setup").size(), 1u);  // it ran there
  EXPECT_EQ(zb::testfiles::ReadFile(AppFolder() + "Backup/lib.so"), "OLD LIB");
  EXPECT_EQ(zb::testfiles::ReadFile(AppFolder() + "Backup/old.txt"), "OLD");
  EXPECT_EQ(zb::testfiles::ReadFile(archive).substr(0, 2), "PK");  // replaced
  EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Dialogs().shown,
            (std::vector<std::string>{"message: Autoupdate process has finished successfully!\r"
                                      "Current Version: 2.0.0.0"}));
  // Each string is the event type, the text and the details. The backup comes before any file is
  // touched, and the files follow in pack order. A run entry logs twice, once before the start and
  // once when it is done.
  const std::vector<std::string> expected = {
      "1 Existing version is backed up | Backup Archive: " + archive,
      "1 Apply update pack | Current version: 1.0.0.0\rUpdate version: 2.0.0.0",
      "1 lib.so has been processed | Operation: copy",
      "1 data\\table.txt has been processed | Operation: Copy",
      "1 zipped.txt has been processed | Operation: copy",
      "1 old.txt has been processed | Operation: delete",
      "1 Run " + AppFolder() + "setup | ",
      "1 setup has been processed | Operation: run",
      "1 tools/x.bin has been processed | Operation: extract",
      "1 Update completed | Current version: 2.0.0.0"};
  EXPECT_EQ(UpdateEvents(), expected);
  // The process log was copied into the application's log.
  Ref<zb::ILogFile> appLog = zb::CreateLogFile(AppFolder() + "app.log");
  std::vector<std::string> copied;
  for (int32_t i = 0; i < appLog->GetEventCount(); ++i) {
    Ref<zb::ILogEvent> e = appLog->GetEvent(i);
    // The application's log may hold events of other classes, so only those of the update are
    // compared.
    if (e->GetEventClass() == "Version Update")
      copied.push_back(std::to_string(e->GetEventType()) + " " + e->GetText() + " | " +
                       e->GetDetails());
  }
  EXPECT_EQ(copied, expected);
}

TEST_F(UpdateApply, TheInstalledVersionIsRepairedWithoutArchive) {
  Ref<zb::IzbParamsCollection> pack = UpdateCollection("1.0.0.0");
  pack->AddItem("Files")->AddValue("a.txt", UpdateEntry("copy", "A"));
  Apply(*pack);
  EXPECT_EQ(Dialogs().shown,
            (std::vector<std::string>{"message: Autoupdate process has repaired version 1.0.0.0"}));
  // The same leading number: no archive either.
  Apply(*UpdateCollection("1.5.0.0"));
  EXPECT_FALSE(fs::exists(AppFolder() + "PrevVersion"));
  // Stops the test here if no dialog was shown, since back() on an empty vector is undefined.
  ASSERT_FALSE(Dialogs().shown.empty());
  EXPECT_EQ(Dialogs().shown.back(),
            "message: Autoupdate process has finished successfully!\rCurrent Version: 1.5.0.0");
}

// The deltas are chained: the utility turns "BASE" and "-one" into "BASE-one", and that result is
// the source for "-two", which gives "BASE-one-two".
TEST_F(UpdateApply, APatchWithTwoDeltasRunsTheUtilityTwice) {
  fs::create_directories(AppFolder() + "my docs");
  zb::testfiles::WriteFile(AppFolder() + "my docs/doc one.txt", "BASE");
  Ref<zb::IzbParamsCollection> pack = UpdateCollection("1.0.0.1");
  Ref<zb::IzbListOfValues> patch = UpdateEntry("patch");
  Ref<zb::IzbListOfValues> diffs = zb::Construct<zb::TzbListOfValues>();
  diffs->AddValue("d1", UpdateBytesStream("-one"));
  diffs->AddValue("d2", UpdateBytesStream("-two"));
  patch->AddValue("Diffs", diffs);
  pack->AddItem("Files")->AddValue("my docs\\doc one.txt", patch);
  Ref<zb::IzbListOfValues> util = pack->AddItem("PatchUtil");
  util->AddValue("Name", "patcher");
  util->AddValue("File", UpdateBytesStream(zb::testfiles::ReadFile(UpdateHelperProgram())));
  // Placeholders inside one argument; names with blanks stay one argument each.
  util->AddValue("Params", "%source% \"%delta%\" %target%");
  Apply(*pack);
  EXPECT_EQ(zb::testfiles::ReadFile(AppFolder() + "my docs/doc one.txt"), "BASE-one-two");
  // The delta file and the .upd target are working files and must be gone after a successful
  // patch.
  EXPECT_FALSE(fs::exists(AppFolder() + "diff.dat"));
  EXPECT_FALSE(fs::exists(AppFolder() + "my docs/doc one.txt.upd"));
  // The utility is unpacked into the updater's folder, not the application's, with mode 0700 so
  // that it can be executed.
  EXPECT_EQ(fs::status(runner + "patcher").permissions() & fs::perms::all, fs::perms::owner_all);

  // A failing delta rolls the file back and raises the utility's error output.
  diffs->SetValue("d2", UpdateBytesStream("fail"));
  // The file now starts as "BASE-one-two", and d1 is applied before d2 fails. The unchanged
  // content below shows that the intermediate "BASE-one-two-one" is not kept.
  EXPECT_EQ(zb::testing::ErrorText([&] { Apply(*pack); }), "cannot apply delta");
  EXPECT_EQ(zb::testfiles::ReadFile(AppFolder() + "my docs/doc one.txt"), "BASE-one-two");
  EXPECT_FALSE(fs::exists(AppFolder() + "diff.dat"));
}

// The two conf.ini files share a name but not a folder, so a backup that ignored folders would mix
// them up and restore the wrong content.
TEST_F(UpdateApply, AFailingRunRollsEverythingBack) {
  fs::create_directories(AppFolder() + "a");
  fs::create_directories(AppFolder() + "b");
  zb::testfiles::WriteFile(AppFolder() + "a/conf.ini", "A-OLD");
  zb::testfiles::WriteFile(AppFolder() + "b/conf.ini", "B-OLD");
  const std::vector<std::string> before = UpdateTreeOf(AppFolder());
  Ref<zb::IzbParamsCollection> pack = UpdateCollection("1.0.0.2");
  Ref<zb::IzbListOfValues> files = pack->AddItem("Files");
  files->AddValue("a/conf.ini", UpdateEntry("copy", "A-NEW"));
  files->AddValue("b/conf.ini", UpdateEntry("copy", "B-NEW"));
  files->AddValue("new/dir/added.txt", UpdateEntry("copy", "ADDED"));
  // These are the same program bytes as in the setup entry of the first test; the name is what
  // differs and makes the run fail. The entry comes last, so three copies are already in place and
  // have to be undone.
  files->AddValue("setup-fail", UpdateEntry("run", zb::testfiles::ReadFile(UpdateHelperProgram())));
  EXPECT_EQ(zb::testing::ErrorText([&] { Apply(*pack); }), "setup-fail failed");
  // Backup is not in the snapshot, so it has to go before the trees are compared.
  fs::remove_all(AppFolder() + "Backup");
  EXPECT_EQ(UpdateTreeOf(AppFolder()), before);
  // The tree lists files only, so folders created for added.txt need this separate check.
  EXPECT_FALSE(fs::exists(AppFolder() + "new"));
  EXPECT_EQ(Dialogs().shown,
            (std::vector<std::string>{"message: Version update has failed. All changes have been "
                                      "rolled back."}));
  // The product's error box: OK only, OK the default, no help context.
  const zb::TzbMessageDialog& box = Dialogs().messages.back();
  EXPECT_EQ(box.Kind, zb::TMsgDlgType::mtError);
  EXPECT_EQ(box.Buttons, zb::MsgButtons({zb::TMsgDlgBtn::mbOK}));
  EXPECT_TRUE(box.HasDefault);
  EXPECT_EQ(box.DefaultButton, zb::TMsgDlgBtn::mbOK);
  EXPECT_EQ(box.HelpContext, 0);
  EXPECT_EQ(UpdateEvents().back(), "3 Update rolled back | setup-fail failed");
}

TEST_F(UpdateApply, AZipArchiveIsNotSupported) {
  Ref<zb::IzbParamsCollection> pack = UpdateCollection("1.0.0.3");
  pack->AddItem("Files")->AddValue("x.bin", UpdateEntry("extract"));
  Ref<zb::IzbListOfValues> archive = pack->AddItem("Archive");
  archive->AddValue("Name", "files.zip");
  archive->AddValue("File", UpdateBytesStream("PK"));
  EXPECT_EQ(zb::testing::ErrorText([&] { Apply(*pack); }), "Archive type .zip is not supported");
  // One dialog appears because the update had already begun, whereas a bad file name is refused
  // without any.
  EXPECT_EQ(Dialogs().shown.size(), 1u);
}

TEST_F(UpdateApply, ABadNameRefusesTheWholePack) {
  zb::testfiles::WriteFile(AppFolder() + "ok.txt", "OK");
  const std::vector<std::string> before = UpdateTreeOf(AppFolder());
  // The third name enters sub and then climbs two levels, ending above the application folder, but
  // only if backslashes are read as separators.
  for (const char* bad : {"../escape.txt", "/tmp/abs.txt", "sub\\..\\..\\escape.txt"}) {
    Ref<zb::IzbParamsCollection> pack = UpdateCollection("2.0.0.0");
    Ref<zb::IzbListOfValues> files = pack->AddItem("Files");
    // A valid entry precedes the bad one, so an unchanged ok.txt proves that names are checked
    // before the first operation.
    files->AddValue("ok.txt", UpdateEntry("copy", "CHANGED"));
    files->AddValue(bad, UpdateEntry("copy", "X"));
    EXPECT_EQ(zb::testing::ErrorText([&] { Apply(*pack); }),
              std::string("Invalid file name in update pack: ") + bad);
  }
  EXPECT_EQ(UpdateTreeOf(AppFolder()), before);
  EXPECT_EQ(FolderNames(AppFolder()), (std::vector<std::string>{"app", "ok.txt"}));
  EXPECT_FALSE(fs::exists(Scratch() + "escape.txt"));
  EXPECT_TRUE(Dialogs().shown.empty());  // refused before anything began
  // The module is called directly because Apply would create the pack file first.
  EXPECT_EQ(
      zb::testing::ErrorText([&] { module->ApplyUpdatePack(Scratch() + "none.eup", AppFile()); }),
      "Cannot open update pack " + Scratch() + "none.eup");
}

TEST_F(UpdateApply, OnlyOurProcessesOfTheApplicationFolderAreEnded) {
  fs::copy_file(UpdateHelperProgram(), AppFolder() + "sleeper");
  fs::copy_file(UpdateHelperProgram(), Scratch() + "sleeper");
  zb::platform::ChildProcess inside, outside;
  ASSERT_EQ(inside.Start({AppFolder() + "sleeper", {}, {}, false, false}), 0);
  ASSERT_EQ(outside.Start({Scratch() + "sleeper", {}, {}, false, false}), 0);
  Apply(*UpdateCollection("1.0.0.0"));
  EXPECT_TRUE(inside.Wait(10000));
  // A process ended by a signal reports 128 plus the signal number, so this shows SIGTERM, not a
  // normal exit.
  EXPECT_EQ(inside.ExitCode(), 128 + SIGTERM);
  // With a wait of zero, false means that the process is still running; it is then killed so that
  // it does not outlive the test.
  EXPECT_FALSE(outside.Wait(0));
  outside.Kill();
}

TEST_F(UpdateApply, TheUpdaterCommandLineAppliesAndRestarts) {
  Ref<zb::IzbListOfValues> options = zb::Construct<zb::TzbListOfValues>();
  options->AddValue("UpdatePack", Scratch() + "pack.eup");
  // Without AppFile the call returns false and does nothing, even though the pack file named here
  // has not been written yet.
  EXPECT_FALSE(module->RunFromUpdaterCommandLineWith(*options));
  options->AddValue("AppFile", AppFile());
  options->AddValue("Host", "broker-a");
  options->AddValue("Port", "9502");
  Ref<zb::IzbParamsCollection> pack = UpdateCollection("2.0.0.0");
  pack->AddItem("Files")->AddValue("a.txt", UpdateEntry("copy", "A"));
  WriteParamsCollectionFile(*pack, Scratch() + "pack.eup");
  EXPECT_TRUE(module->RunFromUpdaterCommandLineWith(*options));
  EXPECT_EQ(zb::testfiles::ReadFile(AppFolder() + "a.txt"), "A");
  // Host and Port are handed on to the restarted application as switch and value pairs, while
  // UpdatePack and AppFile are not. The recorded folder has no trailing slash, hence the substr.
  EXPECT_EQ(WaitForUpdateHelperStart(AppFile()),
            (std::vector<std::string>{AppFolder().substr(0, AppFolder().size() - 1), "/Host",
                                      "broker-a", "/Port", "9502"}));
}

}  // namespace
}  // namespace qx::test
