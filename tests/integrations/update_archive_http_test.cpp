#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/test_files.h"
#include "integrations/update/archive_7z.h"
#include "integrations/update/http_download.h"
#include "support/integrations/update_fixture.h"
#include "support/integrations/update_http_peer.h"

namespace qx::test {
namespace {

using UpdateArchive = UpdateTempFixture;

zb::Ref<zb::IQxDualStream> UpdateStreamOf(const std::string& bytes) {
  zb::Ref<zb::IQxDualStream> s = zb::TMemStream::Create();
  s->SetAsString(bytes);
  s->SetPosition(0);
  return s;
}

std::string UpdateMessageOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const zb::Exception& e) {
    return e.Message();
  }
  return {};
}

TEST_F(UpdateArchive, SingleFileStreamsOfBothMakers) {
  const std::string big(300000, 'q');
  for (const std::string& bytes : {SevenZipBytesByLibarchive({{"dir/one.bin", big}}),
                                   SevenZipBytesBy7z(Scratch(), {{"one.bin", big}})}) {
    zb::Ref<zb::IQxDualStream> result = UnpackSingleFileStream(*UpdateStreamOf(bytes));
    EXPECT_EQ(result->GetAsString(), big);
    AnsiString file = result->FileName();
    EXPECT_EQ(FolderNames(Temp()).size(), 1u);  // only the result's own file
    result = nullptr;
    EXPECT_TRUE(FolderNames(Temp()).empty()) << file;
  }
  // From a file-backed stream too.
  zb::testfiles::WriteFile(Path("on-disk.7z"), SevenZipBytesByLibarchive({{"a", "alpha"}}));
  zb::Ref<zb::IQxDualStream> onDisk =
      zb::TQxDualStreamHolder::CreateFromFile(Path("on-disk.7z"), false, true, true);
  EXPECT_EQ(UnpackSingleFileStream(*onDisk)->GetAsString(), "alpha");
}

TEST_F(UpdateArchive, AnythingButOneFileIsRefusedWithoutLeftovers) {
  const std::string two = SevenZipBytesByLibarchive({{"a.txt", "a"}, {"b.txt", "b"}});
  const std::string none = SevenZipBytesByLibarchive({});
  for (const std::string& bytes : {two, none}) {
    EXPECT_EQ(UpdateMessageOf([&] { UnpackSingleFileStream(*UpdateStreamOf(bytes)); }),
              "Incompatible stream format");
    EXPECT_TRUE(FolderNames(Temp()).empty());
  }
  EXPECT_NE(UpdateMessageOf([&] { UnpackSingleFileStream(*UpdateStreamOf("not an archive")); }),
            "");
  EXPECT_TRUE(FolderNames(Temp()).empty());
}

TEST_F(UpdateArchive, ExtractionByMaskDropsFoldersAndOverwrites) {
  const UpdateArchiveFiles files = {
      {"sub/a.txt", "new a"}, {"b.txt", "b"}, {"deep/er/C.BIN", "c"}, {"sub/d.txt", "d"}};
  for (const std::string& bytes :
       {SevenZipBytesByLibarchive(files), SevenZipBytesBy7z(Scratch(), files)}) {
    std::string out = Path("out");
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    zb::testfiles::WriteFile(out + "/a.txt", "old a");
    ASSERT_EQ(::symlink("/nonexistent-target", (out + "/c.bin").c_str()), 0);
    zb::testfiles::WriteFile(Path("pack.7z"), bytes);
    EXPECT_EQ(ExtractArchive(Path("pack.7z"), "a.txt, *.bin", out), 0);
    EXPECT_EQ(FolderNames(out), (std::vector<std::string>{"C.BIN", "a.txt", "c.bin"}));
    EXPECT_EQ(zb::testfiles::ReadFile(out + "/a.txt"), "new a");
    EXPECT_EQ(zb::testfiles::ReadFile(out + "/C.BIN"), "c");
    EXPECT_EQ(ExtractArchive(Path("pack.7z"), "*.*", out), 0);
    EXPECT_EQ(FolderNames(out).size(), 5u);
  }
  EXPECT_NE(UpdateMessageOf([&] { ExtractArchive(Path("missing.7z"), "*", Path("out")); }), "");
}

TEST_F(UpdateArchive, OurArchivesReadByThe7zProgram) {
  const UpdateArchiveFiles files = {{"a.txt", "alpha"}, {"sub/b.bin", std::string(70000, 'b')}};
  zb::testfiles::WriteFile(Path("ours.7z"), SevenZipBytesByLibarchive(files));
  EXPECT_EQ(FilesRead7zProgram(Scratch(), Path("ours.7z")), files);
}

class UpdateHttp : public UpdateTempFixture {
 protected:
  void SetUp() override {
    UpdateTempFixture::SetUp();
    peer = std::make_unique<TUpdateHttpPeer>(Path("http"));
  }
  std::unique_ptr<TUpdateHttpPeer> peer;
};

TEST_F(UpdateHttp, BodyIsAppendedAndRedirectsStayOnHttp) {
  zb::testfiles::WriteFile(peer->Files() + "/pack.bin", "PAYLOAD");
  zb::Ref<zb::IQxDualStream> target = UpdateStreamOf("head:");
  HttpDownload(peer->Url() + "pack.bin", *target);
  EXPECT_EQ(target->GetAsString(), "head:PAYLOAD");
  HttpDownload(peer->Url() + "to-file/pack.bin", *target);
  EXPECT_EQ(target->GetAsString(), "head:PAYLOADPAYLOAD");
  HttpDownload(peer->Url() + "empty", *target);
  EXPECT_EQ(target->GetAsString(), "head:PAYLOADPAYLOAD");
  EXPECT_EQ(UpdateMessageOf([&] { HttpDownload(peer->Url() + "to-ftp", *target); }),
            "Cannot open file " + peer->Url() + "to-ftp");
  // An https-only download refuses a plain URL.
  THttpDownloadOptions httpsOnly;
  httpsOnly.AllowHttp = false;
  EXPECT_EQ(UpdateMessageOf([&] { HttpDownload(peer->Url() + "pack.bin", *target, httpsOnly); }),
            "Cannot open file " + peer->Url() + "pack.bin");
  EXPECT_EQ(target->GetAsString(), "head:PAYLOADPAYLOAD");
}

TEST_F(UpdateHttp, NotFoundRaisesTheHeadersAndWritesNothing) {
  zb::Ref<zb::IQxDualStream> target = UpdateStreamOf("kept");
  std::string message = UpdateMessageOf([&] { HttpDownload(peer->Url() + "missing", *target); });
  EXPECT_EQ(message.rfind("HTTP/1.0 404 File not found\r\n", 0), 0u) << message;
  EXPECT_NE(message.find("\r\nContent-Type: text/html;charset=utf-8\r\n"), std::string::npos);
  EXPECT_EQ(target->GetAsString(), "kept");
}

TEST_F(UpdateHttp, AnUnreachableHostCannotBeOpened) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);  // nothing listens there now
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
  zb::Ref<zb::IQxDualStream> target = zb::TMemStream::Create();
  EXPECT_EQ(UpdateMessageOf([&] { HttpDownload(url, *target); }), "Cannot open file " + url);
  EXPECT_EQ(target->Size(), 0);
}

}  // namespace
}  // namespace qx::test
