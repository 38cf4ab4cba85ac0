/*
 * Drives the updater module through its whole client side: version check, building or fetching the
 * update pack, the user's question, and the start of the updater copy or of the repair updater.
 * The remote service is a fake that records checks and pack requests, so tests tell from the
 * request count whether a pack came from the server or from the alternative source. A download
 * needs an earlier check that found a mismatch, because that check leaves the offer in the module.
 * Alternative sources are a local folder or a stub HTTP server, both filled from the same list of
 * files.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/test_files.h"
#include "classlib/util/basic_utils.h"
#include "integrations/update/update_pack.h"
#include "support/integrations/update_fixture.h"
#include "support/integrations/update_module_fixture.h"
#include "support/mailroom/https_stub.h"
#include "support/run_program.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// What the server offers: version 2.0.0.0 of about 3 KB, with "lib.so" copied (7z),
// "data/table.txt" copied (stored), "app" patched by one delta, a patch utility and a
// delete entry, fetchable from `source`.
Ref<zb::IzbParamsCollection> UpdateInfoOffering(const std::string& source) {
  Ref<zb::IzbParamsCollection> info = UpdateCollection("2.0.0.0");
  Ref<zb::IzbListOfValues> d = info->FindItem("Description");
  // 3072 bytes appear in the mismatch event as "3 Kb", 3072 / 1024.
  d->AddValue("EstimatedSize", int32_t(3072));
  // Without a source the value is left out altogether, so the pack can come just from the server.
  if (!source.empty()) d->AddValue("AlternativeSource", source);
  Ref<zb::IzbListOfValues> files = info->AddItem("Files");
  files->AddValue("lib.so", UpdateEntry("copy", "", "7z"));
  files->AddValue("data\\table.txt", UpdateEntry("Copy"));
  Ref<zb::IzbListOfValues> patch = UpdateEntry("patch");
  Ref<zb::IzbListOfValues> diffs = zb::Construct<zb::TzbListOfValues>();
  // The delta is offered by name with an empty value; its content is fetched later from the folder
  // of that name, here "d1/app".
  diffs->AddValue("d1", zb::Variant());
  patch->AddValue("Diffs", diffs);
  files->AddValue("app", patch);
  files->AddValue("old.txt", UpdateEntry("delete"));
  info->AddItem("PatchUtil")->AddValue("Name", "patcher");
  return info;
}

// The files of that offer as a source lays them out (name, content).
std::vector<std::pair<std::string, std::string>> UpdateSourceFiles() {
  // The names show how entries map to a source: a 7z entry gets ".7z" appended, a backslash
  // becomes a slash, a delta lies in a folder named after it, and the patch utility lies at the
  // root. "old.txt" has no file here since a delete needs no data.
  return {{"lib.so.7z", SevenZipBytesByLibarchive({{"lib.so", "LIB"}})},
          {"data/table.txt", "TABLE"},
          {"d1/app", "DELTA"},
          {"patcher", "PATCHER"}};
}

void LayOutUpdateSource(const std::string& folder) {
  for (const auto& [name, content] : UpdateSourceFiles()) {
    // Names such as "d1/app" need their folder first, as writing the file is not relied on to
    // create it.
    fs::create_directories(fs::path(folder + "/" + name).parent_path());
    zb::testfiles::WriteFile(folder + "/" + name, content);
  }
}

// Its one entry, "from-server.txt", appears in no source, so finding it in a written pack proves
// that the server supplied that pack.
Ref<zb::IzbParamsCollection> ServerPack() {
  Ref<zb::IzbParamsCollection> pack = UpdateCollection("2.0.0.0");
  pack->AddItem("Files")->AddValue("from-server.txt", UpdateEntry("copy", "S"));
  return pack;
}

// Reads one stream value of one entry under "Files", for example the "Data" of "lib.so", as a
// string.
std::string UpdatePackString(zb::IzbParamsCollection& pack, const char* entry, const char* value) {
  Ref<zb::IzbListOfValues> info = PackList(pack.FindItem("Files")->GetValue(entry));
  return PackStream(info->GetValue(value))->GetAsString();
}

using UpdateCheck = UpdateModuleFixture;

TEST_F(UpdateCheck, CheckVersionKeepsTheMismatch) {
  remote->current = true;
  remote->updateInfo = UpdateInfoOffering("");
  EXPECT_TRUE(module->CheckVersion());
  // A matching version leaves no offer behind, which is what makes a later download refuse to run.
  EXPECT_FALSE(module->UpdateInfo);
  ASSERT_EQ(remote->checks.size(), 1u);
  EXPECT_EQ(PackString(*remote->checks[0], kPackDescription, kPackAppID), zb::GetAppID());
  // The client's request lists its own files, so the server can work out what has to change.
  EXPECT_TRUE(remote->checks[0]->FindItem("Files")->ValueExists("app"));

  remote->current = false;
  EXPECT_FALSE(module->CheckVersion());
  ASSERT_TRUE(module->UpdateInfo);
  EXPECT_TRUE(module->AppFileInfo);
  // Both checks, matching or not, open and close the wait display in pairs.
  EXPECT_EQ(waits->log,
            "start Checking for new version 0;end;start Checking for new version 0;end;");
  // One event for two checks: the matching one logs nothing. The current version is blank in the
  // expected text.
  EXPECT_EQ(UpdateEvents(),
            (std::vector<std::string>{"1 Version mismatch | Current version: \rRequired version: "
                                      "2.0.0.0\rEstimated size of update pack: 3 Kb"}));
}

TEST_F(UpdateCheck, WithoutTheServiceTheVersionIsCurrentAndTheUpdateFolderGoes) {
  fs::create_directories(UpdateDir());
  zb::testfiles::WriteFile(UpdateDir() + "old.eup", "x");
  Ref<TqxVersionUpdateLocal> alone = zb::Construct<TqxVersionUpdateLocal>();
  // With the mainboard reset the module finds no service to ask. The check then reports the
  // version as current and removes the update folder together with the old pack in it.
  ResetMainboard();
  EXPECT_TRUE(alone->CheckVersion());
  EXPECT_FALSE(fs::exists(UpdateDir()));
}

TEST_F(UpdateCheck, AFolderSourceBuildsThePackAndPort9500IgnoresIt) {
  const std::string source = Scratch() + "src/";
  LayOutUpdateSource(source);
  remote->updateInfo = UpdateInfoOffering(source);
  remote->pack = ServerPack();
  ASSERT_FALSE(module->CheckVersion());

  // The source is complete at this point, so the one server request below is caused by the port
  // alone.
  client->port = "9500";
  AnsiString packFile;
  module->DownloadUpdatePack(packFile);
  EXPECT_EQ(packFile, UpdateDir() + "2.0.0.0_" + zb::GetAppID() + ".eup");
  EXPECT_EQ(remote->packRequests.size(), 1u);
  EXPECT_TRUE(
      ReadParamsCollectionFile(packFile)->FindItem("Files")->ValueExists("from-server.txt"));

  // Same offer and same source as before, with just the port changed; the pack file is now rebuilt
  // from the source under the same name.
  client->port = "9502";
  module->DownloadUpdatePack(packFile);
  EXPECT_EQ(remote->packRequests.size(), 1u);  // the server was not asked again
  Ref<zb::IzbParamsCollection> pack = ReadParamsCollectionFile(packFile);
  // The 7z bytes go into the pack as they were fetched. Unpacking is left to the step that applies
  // the pack.
  EXPECT_EQ(UpdatePackString(*pack, "lib.so", "Data"),
            SevenZipBytesByLibarchive({{"lib.so", "LIB"}}));  // fetched as "lib.so.7z"
  EXPECT_EQ(UpdatePackString(*pack, "data\\table.txt", "Data"), "TABLE");
  Ref<zb::IzbListOfValues> diffs =
      PackList(PackList(pack->FindItem("Files")->GetValue("app"))->GetValue("Diffs"));
  EXPECT_EQ(PackStream(diffs->GetValue("d1"))->GetAsString(), "DELTA");
  EXPECT_EQ(PackStream(pack->FindItem("PatchUtil")->GetValue("File"))->GetAsString(), "PATCHER");
  EXPECT_FALSE(PackList(pack->FindItem("Files")->GetValue("old.txt"))->ValueExists("Data"));
  // The pack is the only file left, so building it leaves no intermediate files beside it.
  EXPECT_EQ(FolderNames(UpdateDir()).size(), 1u);
  EXPECT_EQ(UpdateEvents().back(), "1 Update pack downloaded | Version: 2.0.0.0\rSize: " +
                                       zb::SizeToText(int64_t(fs::file_size(packFile))));

  // One missing file sends the whole pack to the server.
  fs::remove(source + "d1/app");
  // Three of the four source files are still there, yet the request count goes from 1 to 2: a
  // partly built pack is dropped and not completed from the server.
  module->DownloadUpdatePack(packFile);
  EXPECT_EQ(remote->packRequests.size(), 2u);
}

TEST_F(UpdateCheck, PlainHttpSourcesOnlyWhenAllowed) {
  THttpsStub peer(Scratch() + "http", "", "");
  for (const auto& [name, content] : UpdateSourceFiles()) peer.Script("/" + name, content);
  remote->updateInfo = UpdateInfoOffering(peer.BaseUrl() + "/");
  remote->pack = ServerPack();
  ASSERT_FALSE(module->CheckVersion());
  AnsiString packFile;
  module->DownloadUpdatePack(packFile);
  // No request reaches the peer while plain HTTP is not allowed, so the refusal comes before any
  // exchange and the server is asked instead.
  EXPECT_TRUE(peer.Requests().empty());
  EXPECT_EQ(remote->packRequests.size(), 1u);

  module->HttpOptions.AllowHttp = true;
  module->DownloadUpdatePack(packFile);
  // Still 1, the request of the first download: this time the source delivered everything.
  EXPECT_EQ(remote->packRequests.size(), 1u);
  EXPECT_EQ(UpdatePackString(*ReadParamsCollectionFile(packFile), "data\\table.txt", "Data"),
            "TABLE");
  std::vector<std::string> paths;
  for (const THttpsStubRequest& r : peer.Requests()) paths.push_back(r.path);
  // Files are fetched one by one in the order of the offer, and the patch utility comes last.
  // "old.txt" causes no request.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"/lib.so.7z", "/data/table.txt", "/d1/app", "/patcher"}));
}

// A source that cuts a file off in its body gives no pack: the server's pack is written,
// and nothing of the cut file.
TEST_F(UpdateCheck, AFileCutOffInItsBodySendsThePackToTheServer) {
  THttpsStub peer(Scratch() + "http", "", "");
  for (const auto& [name, content] : UpdateSourceFiles()) peer.Script("/" + name, content);
  // Scripting the path again replaces the answer set by the loop: 20000 bytes are announced and
  // the body stops after 1000.
  peer.Script("/data/table.txt", {THttpsStubAnswer{200, {}, std::string(20000, 'T'), "", 1000}});
  remote->updateInfo = UpdateInfoOffering(peer.BaseUrl() + "/");
  remote->pack = ServerPack();
  module->HttpOptions.AllowHttp = true;
  ASSERT_FALSE(module->CheckVersion());
  AnsiString packFile;
  module->DownloadUpdatePack(packFile);
  EXPECT_EQ(remote->packRequests.size(), 1u);
  Ref<zb::IzbListOfValues> files = ReadParamsCollectionFile(packFile)->FindItem("Files");
  EXPECT_TRUE(files->ValueExists("from-server.txt"));
  // The server's pack lacks this name, so finding it would mean that pieces of the failed source
  // build had been mixed in.
  EXPECT_FALSE(files->ValueExists("data\\table.txt"));
  EXPECT_EQ(FolderNames(UpdateDir()).size(), 1u);
  std::vector<std::string> paths;
  for (const THttpsStubRequest& r : peer.Requests()) paths.push_back(r.path);
  // The failure at the second file ends the attempt: "/d1/app" and "/patcher" are not requested.
  EXPECT_EQ(paths, (std::vector<std::string>{"/lib.so.7z", "/data/table.txt"}))
      << "the source was tried";
}

TEST_F(UpdateCheck, TheSecondDownloadSendsTheHashOfTheExistingPack) {
  remote->updateInfo = UpdateInfoOffering("");
  remote->pack = ServerPack();
  ASSERT_FALSE(module->CheckVersion());
  AnsiString packFile;
  module->DownloadUpdatePack(packFile);
  // Nothing has been downloaded yet, so there is no pack whose hash could be sent.
  EXPECT_FALSE(remote->packRequests[0]->FindItem("ExistingPack"));
  const std::string packBytes = zb::testfiles::ReadFile(packFile);
  // A foreign file in the update folder, which the next download has to clear away while keeping
  // the pack.
  zb::testfiles::WriteFile(UpdateDir() + "stale.bin", "x");

  remote->pack = UpdateCollection("2.0.0.0");  // no "Files": the existing pack is right
  module->DownloadUpdatePack(packFile);
  ProgramOutput md5 = RunForOutput("/usr/bin/md5sum", {packFile});
  ASSERT_EQ(md5.exitCode, 0);
  // md5sum prints 32 hexadecimal digits in lower case followed by the file name; the module sends
  // the digits in upper case.
  AnsiString expected = zb::UpperCase(md5.output.substr(0, 32));
  ASSERT_EQ(remote->packRequests.size(), 2u);
  EXPECT_EQ(PackString(*remote->packRequests[1], "ExistingPack", "Hash"), expected);
  // The bytes are compared because the answer without "Files" must not be written over the pack
  // that is kept.
  EXPECT_EQ(zb::testfiles::ReadFile(packFile), packBytes);
  EXPECT_EQ(FolderNames(UpdateDir()),
            (std::vector<std::string>{"2.0.0.0_" + zb::GetAppID() + ".eup"}));
  EXPECT_EQ(UpdateEvents().back(),
            "1 Update pack downloaded | No actual download needed. Update pack " + packFile +
                " is ready to apply.");
  // A pack without files while none is kept is no pack.
  fs::remove(packFile);
  // The server's answer is the same as before, but it can no longer stand for an existing pack, so
  // the download must throw.
  EXPECT_THROW(module->DownloadUpdatePack(packFile), zb::Exception);
}

TEST_F(UpdateCheck, DownloadingNeedsAMismatchingCheck) {
  // Starts non-empty to show that the output name is cleared even when the call throws, so a
  // caller cannot pick up an old path.
  AnsiString packFile = "x";
  EXPECT_THROW(module->DownloadUpdatePack(packFile), zb::Exception);
  EXPECT_EQ(packFile, "");
}

TEST_F(UpdateCheck, AnsweringNoDownloadsNothing) {
  remote->updateInfo = UpdateInfoOffering("");
  remote->pack = ServerPack();
  // The answer is queued before the call, which asks its question while it runs.
  Dialogs().Answer(zb::mrNo);
  EXPECT_FALSE(module->CheckAndUpdate(true));
  EXPECT_EQ(Dialogs().shown, (std::vector<std::string>{
                                 "question: A new version of Quintara is available. Do you want "
                                 "to download and update it now?"}));
  EXPECT_TRUE(remote->packRequests.empty());
  // Declining must leave no trace on disk, not even an empty update folder.
  EXPECT_FALSE(fs::exists(UpdateDir()));
  remote->current = true;
  EXPECT_FALSE(module->CheckAndUpdate(true));
  // Still the one question from before: a current version is not worth asking about.
  EXPECT_EQ(Dialogs().shown.size(), 1u);
}

TEST_F(UpdateCheck, CheckAndUpdateStartsTheUpdaterCopy) {
  zb::testfiles::WriteFile(AppFolder() + "cert.pem", "CERT");
  remote->updateInfo = UpdateInfoOffering("");
  remote->pack = ServerPack();
  client->host = "broker-a,broker-b";
  // Passing false goes ahead without a question, and true means that an updater was started.
  EXPECT_TRUE(module->CheckAndUpdate(false));
  const std::string copy = UpdateDir() + "app";
  std::vector<std::string> started = WaitForUpdateHelperStart(copy);
  const std::string packFile = UpdateDir() + "2.0.0.0_" + zb::GetAppID() + ".eup";
  // The working folder is compared without its trailing slash, as getcwd returns it that way. The
  // host list is handed on whole, not reduced to one host.
  EXPECT_EQ(started, (std::vector<std::string>{UpdateDir().substr(0, UpdateDir().size() - 1),
                                               "/HOST", "broker-a,broker-b", "/PORT", "9502",
                                               "/UpdatePack", packFile, "/AppFile", AppFile()}));
  EXPECT_EQ(zb::testfiles::ReadFile(UpdateDir() + "cert.pem"), "CERT");
  // The copy must be executable, and by its owner alone: exactly mode 0700.
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(UpdateCheck, TheRepairPathProbesWithAConnectionOfItsOwn) {
  remote->checkError = "Client request was not successfully executed";
  // Without the repair updater the error stays.
  EXPECT_THROW(module->CheckAndUpdate(false), zb::Exception);

  // From here on the repair updater exists, so a missing program no longer explains the error.
  fs::copy_file(UpdateHelperProgram(), AppFolder() + kRepairUpdaterName);
  uint16_t listenPort = 0;
  // The socket is bound but not listening, so the port is known while connections to it are still
  // refused.
  int listener = BindUpdateLoopback(listenPort);
  ASSERT_GE(listener, 0);
  const std::string port = std::to_string(listenPort);
  // "host.invalid" cannot resolve because that top-level name is reserved. The probe therefore has
  // to go on to the second host and cope with the space after the comma.
  client->host = "host.invalid, 127.0.0.1";
  client->port = port;
  // Nobody listens yet: no repair.
  EXPECT_THROW(module->CheckAndUpdate(false), zb::Exception);
  // From now on the kernel completes connections to the port even though the test does not call
  // accept, which is enough for a probe that just connects.
  ASSERT_EQ(::listen(listener, 4), 0);
  remote->checkError = "Cannot establish SSL connection to 127.0.0.1";
  EXPECT_TRUE(module->CheckAndUpdate(false));
  ::close(listener);
  std::vector<std::string> started = WaitForUpdateHelperStart(AppFolder() + kRepairUpdaterName);
  // Unlike the normal update there is no "/UpdatePack" argument, as no pack could be fetched, and
  // the program starts from the application folder and not from a copy.
  EXPECT_EQ(started, (std::vector<std::string>{AppFolder().substr(0, AppFolder().size() - 1),
                                               "/HOST", "host.invalid, 127.0.0.1", "/PORT", port,
                                               "/APPFILE", AppFile()}));
  EXPECT_EQ(client->dispatcherCalls.load(), 0);  // the connection factory was not touched
  // The repair updater itself never repairs.
  module->ProgramFile = AppFolder() + kRepairUpdaterName;
  // Without this rule a repair updater that cannot reach the server would start itself again and
  // again.
  EXPECT_FALSE(module->RunUpdaterForRepair());
}

}  // namespace
}  // namespace qx::test
