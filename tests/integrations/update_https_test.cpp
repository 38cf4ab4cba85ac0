/*
 * Takes the updater module over real TLS, from the version check to the replaced application
 * files, with an HTTPS stub as the alternative source and certificates made for each test. Beside
 * the full path it covers peers whose certificate must be refused, redirects that would leave
 * HTTPS, and the module's registration at program start. The stub's request list and the fake
 * service's pack requests together show which side delivered a pack. The trusted CA file has to be
 * set in the options before a download, since the test CA is not otherwise known.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "classlib/base/exception.h"
#include "classlib/object_stream_bytes.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/test_files.h"
#include "classlib/util/basic_utils.h"
#include "framework/core/program_startup.h"
#include "integrations/update/http_download.h"
#include "integrations/update/update_pack.h"
#include "support/framework/framework_fixture.h"
#include "support/integrations/update_fixture.h"
#include "support/integrations/update_module_fixture.h"
#include "support/mailroom/https_stub.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// Adds an HTTPS source to the module fixture: the stub presents the regular certificate and the
// module trusts the CA that issued it. Tests may replace both.
class UpdateHttps : public UpdateModuleFixture {
 protected:
  void SetUp() override {
    // The base comes first, because the lines below use its module and scratch folder.
    UpdateModuleFixture::SetUp();
    certs = MakeHttpsTestCertificates(Scratch());
    stub = std::make_unique<THttpsStub>(Scratch() + "stub", certs.cert, certs.key);
    module->HttpOptions.CertificateFile = certs.ca;
    stub->Script("/lib.so.7z", SevenZipBytesByLibarchive({{"lib.so", "NEW LIB"}}));
    stub->Script("/data/table.txt", "TABLE");
  }
  // Version 2.0.0.0 offered from the stub: "lib.so" (7z) and "data\table.txt" copied, and
  // optionally a "run" entry, whose program no alternative source carries.
  Ref<zb::IzbParamsCollection> Offer(bool withRun) {
    Ref<zb::IzbParamsCollection> info = UpdateCollection("2.0.0.0");
    // The address is read from the stub at the time of the call, so a test that replaces the stub
    // has to do so before it asks for an offer.
    info->FindItem("Description")->AddValue("AlternativeSource", stub->BaseUrl() + "/");
    Ref<zb::IzbListOfValues> files = info->AddItem("Files");
    files->AddValue("lib.so", UpdateEntry("copy", "", "7z"));
    files->AddValue("data\\table.txt", UpdateEntry("copy"));
    if (withRun) files->AddValue("setup", UpdateEntry("run"));
    return info;
  }
  THttpsTestCertificates certs;
  std::unique_ptr<THttpsStub> stub;
};

TEST_F(UpdateHttps, APackIsCheckedFetchedAppliedAndRolledBack) {
  zb::testfiles::WriteFile(AppFolder() + "lib.so", "OLD LIB");
  remote->pack = UpdateCollection("2.0.0.0");
  // The server has a pack ready as well, so an unwanted fallback would show up as a recorded
  // request and not as a failing download.
  remote->pack->AddItem("Files")->AddValue("from-server.txt", UpdateEntry("copy", "S"));

  // The source cannot supply the program of the "run" entry, yet the download succeeds with two
  // requests. The gap is found when the pack is applied.
  remote->updateInfo = Offer(true);
  ASSERT_FALSE(module->CheckVersion());
  AnsiString packFile;
  module->DownloadUpdatePack(packFile);
  EXPECT_TRUE(remote->packRequests.empty());
  ASSERT_EQ(stub->Requests().size(), 2u);
  EXPECT_EQ(stub->Requests()[0].Header("User-Agent"), "QUINTARA");
  EXPECT_EQ(zb::testing::ErrorText([&] { module->ApplyUpdatePack(packFile, AppFile()); }),
            "No data for setup in the update pack");
  // The old library and the missing "data" folder show that the failed pack left the application
  // as it was, although its other entries were complete.
  EXPECT_EQ(zb::testfiles::ReadFile(AppFolder() + "lib.so"), "OLD LIB");
  EXPECT_FALSE(fs::exists(AppFolder() + "data"));

  // The same offer without "setup" now goes through, so the earlier error came from that entry
  // alone. A new check is needed to put the changed offer into the module.
  remote->updateInfo = Offer(false);
  ASSERT_FALSE(module->CheckVersion());
  module->DownloadUpdatePack(packFile);
  module->ApplyUpdatePack(packFile, AppFile());
  EXPECT_EQ(zb::testfiles::ReadFile(AppFolder() + "lib.so"), "NEW LIB");
  EXPECT_EQ(zb::testfiles::ReadFile(AppFolder() + "data/table.txt"), "TABLE");
  EXPECT_TRUE(remote->packRequests.empty());
}

// A peer whose certificate comes from a CA nobody trusts, or from the trusted CA for another
// host, gets no request: the download from it is refused and the server sends the pack.
TEST_F(UpdateHttps, AnUntrustedOrMisnamedPeerSendsThePackToTheServer) {
  // What the peer presents and which CA the client trusts. The first case breaks the chain, the
  // second keeps the chain and breaks the host name.
  struct Case {
    const char* what;
    std::string cert, key, trusted;
  } cases[] = {
      {"another CA", certs.cert, certs.key, certs.otherCa},
      {"the trusted CA, another host", certs.misnamedCert, certs.misnamedKey, certs.ca},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter gives each peer a folder of its own, "peer1" and "peer2". The stub is replaced
    // before Offer is called, so the offer carries the new address.
    stub = std::make_unique<THttpsStub>(Scratch() + "peer" + std::to_string(++n), c.cert, c.key);
    stub->Script("/lib.so.7z", SevenZipBytesByLibarchive({{"lib.so", "NEW LIB"}}));
    stub->Script("/data/table.txt", "TABLE");
    // Requests of the previous case are dropped, so the count of 1 below belongs to this case.
    remote->packRequests.clear();
    remote->pack = UpdateCollection("2.0.0.0");
    remote->pack->AddItem("Files")->AddValue("from-server.txt", UpdateEntry("copy", "S"));
    remote->updateInfo = Offer(false);
    module->HttpOptions.CertificateFile = c.trusted;
    ASSERT_FALSE(module->CheckVersion());
    AnsiString packFile;
    module->DownloadUpdatePack(packFile);
    EXPECT_EQ(remote->packRequests.size(), 1u);
    // The peer saw no request at all: the connection ends in the handshake, before a path or
    // header is sent.
    EXPECT_TRUE(stub->Requests().empty());

    // The download itself: refused with the URL, nothing written.
    zb::Ref<zb::IQxDualStream> target = zb::TMemStream::Create();
    THttpDownloadOptions options;
    options.CertificateFile = c.trusted;
    EXPECT_EQ(zb::testing::ErrorText(
                  [&] { HttpDownload(stub->BaseUrl() + "/data/table.txt", *target, options); }),
              "Cannot open file " + stub->BaseUrl() + "/data/table.txt");
    EXPECT_EQ(target->GetAsString(), "");
    EXPECT_TRUE(stub->Requests().empty());
  }
}

TEST_F(UpdateHttps, RedirectsFromHttpsStayOnHttps) {
  // Empty certificate and key make this second stub speak plain HTTP.
  THttpsStub plain(Scratch() + "plain", "", "");
  plain.Script("/x", "PLAIN");
  stub->Script("/to-http", {THttpsStubAnswer{302, {{"Location", plain.BaseUrl() + "/x"}}, "", ""}});
  // A relative location keeps scheme and host, so this redirect stays on HTTPS and is followed.
  stub->Script("/to-https", {THttpsStubAnswer{302, {{"Location", "/data/table.txt"}}, "", ""}});
  zb::Ref<zb::IQxDualStream> target = zb::TMemStream::Create();
  THttpDownloadOptions options;
  options.CertificateFile = certs.ca;
  options.AllowHttp = false;
  HttpDownload(stub->BaseUrl() + "/to-https", *target, options);
  EXPECT_EQ(target->GetAsString(), "TABLE");
  EXPECT_EQ(
      zb::testing::ErrorText([&] { HttpDownload(stub->BaseUrl() + "/to-http", *target, options); }),
      "Cannot open file " + stub->BaseUrl() + "/to-http");
  // The error alone could also come after a fetch; the empty list proves that the plain peer was
  // not contacted.
  EXPECT_TRUE(plain.Requests().empty());
  EXPECT_EQ(target->GetAsString(), "TABLE");
}

TEST(UpdateRegistration, TheModuleTakesItsPlaceInTheStartUp) {
  zb::testfiles::TempFolder folder("qx-update");
  Ref<TqxModuleRegister> reg = TqxModuleRegister::Create(folder.Dir() + "/");
  TqxProgramStartup startup;
  AddVersionUpdateStartup(startup);
  // Start creates the registered modules in the register, which must then hold this one and no
  // other.
  startup.Start(*reg);
  EXPECT_EQ(RegisteredModuleNames(*reg), (std::vector<std::string>{"Version Update Local"}));
  Ref<IqxVersionUpdateLocal> module =
      zb::As<IqxVersionUpdateLocal>(reg->GetModule(IqxVersionUpdateLocal::IID, false));
  ASSERT_TRUE(module);
  // The update folder is a field of the concrete class and not reached through the interface here,
  // hence the cast.
  auto* local = dynamic_cast<TqxVersionUpdateLocal*>(module.get());
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->UpdateFolder, zb::AppTempFolder() + "Update/");
  startup.Finish();
}

}  // namespace
}  // namespace qx::test
