/*
 * Checks the updater's two low-level helpers against real counterparts: 7z unpacking with archives
 * written by both libarchive and the 7z program, and HTTP download against a local stub server.
 * Archive tests build bytes in memory, unpack them through a stream or a file on disk, and then
 * list the folders to prove that nothing is left behind. Download tests script answers by path,
 * fetch them into a memory stream, and compare the stream's content and the exact error text. Both
 * groups work in the temporary folders of the shared fixture.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "classlib/base/exception.h"
#include "classlib/object_stream_bytes.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/test_files.h"
#include "integrations/update/archive_7z.h"
#include "integrations/update/http_download.h"
#include "support/integrations/update_fixture.h"
#include "support/mailroom/https_stub.h"

namespace qx::test {
namespace {

using UpdateArchive = UpdateTempFixture;

// Rewinds after filling, so an unpacker reads the archive from its first byte. The download tests
// use the same helper for a target that already has content: "head:" at position 0 still ends up
// as "head:PAYLOAD", because the download appends.
zb::Ref<zb::IQxDualStream> UpdateStreamOf(const std::string& bytes) {
  zb::Ref<zb::IQxDualStream> s = zb::TMemStream::Create();
  s->SetAsString(bytes);
  s->SetPosition(0);
  return s;
}

TEST_F(UpdateArchive, SingleFileStreamsOfBothMakers) {
  const std::string big(300000, 'q');
  // The libarchive pack holds its file in a folder and the 7z pack holds it at the root, so a
  // folder in the entry name must not matter.
  for (const std::string& bytes : {SevenZipBytesByLibarchive({{"dir/one.bin", big}}),
                                   SevenZipBytesBy7z(Scratch(), {{"one.bin", big}})}) {
    zb::Ref<zb::IQxDualStream> result = UnpackSingleFileStream(*UpdateStreamOf(bytes));
    EXPECT_EQ(result->GetAsString(), big);
    // The name is taken while the stream is alive, since the failure message below needs it after
    // the reference is dropped.
    AnsiString file = result->FileName();
    EXPECT_EQ(FolderNames(Temp()).size(), 1u);  // only the result's own file
    // Dropping the last reference must delete the temporary file behind the result; that file is
    // the stream's own storage, not a leftover of unpacking.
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
  // Two files and no file at all get the same error, so the rule is exactly one file and not at
  // least one.
  for (const std::string& bytes : {two, none}) {
    EXPECT_EQ(zb::testing::ErrorText([&] { UnpackSingleFileStream(*UpdateStreamOf(bytes)); }),
              "Incompatible stream format");
    EXPECT_TRUE(FolderNames(Temp()).empty());
  }
  // Bytes that are no archive fail with a text that is left open here; just its presence and the
  // empty temporary folder are checked.
  EXPECT_NE(
      zb::testing::ErrorText([&] { UnpackSingleFileStream(*UpdateStreamOf("not an archive")); }),
      "");
  EXPECT_TRUE(FolderNames(Temp()).empty());
}

TEST_F(UpdateArchive, ExtractionByMaskDropsFoldersAndOverwrites) {
  const UpdateArchiveFiles files = {
      {"sub/a.txt", "new a"}, {"b.txt", "b"}, {"deep/er/C.BIN", "c"}, {"sub/d.txt", "d"}};
  for (const std::string& bytes :
       {SevenZipBytesByLibarchive(files), SevenZipBytesBy7z(Scratch(), files)}) {
    std::string out = Path("out");
    // Each maker's round starts from an emptied folder, otherwise the second round would find the
    // files of the first.
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    zb::testfiles::WriteFile(out + "/a.txt", "old a");
    // A dangling link whose name differs from the entry "C.BIN" just in case. On a case-sensitive
    // file system the two are separate names, so extraction must create "C.BIN" and leave the link
    // in place.
    ASSERT_EQ(::symlink("/nonexistent-target", (out + "/c.bin").c_str()), 0);
    zb::testfiles::WriteFile(Path("pack.7z"), bytes);
    EXPECT_EQ(ExtractArchive(Path("pack.7z"), "a.txt, *.bin", out), 0);
    // "*.bin" picks "C.BIN", so masks ignore case, and "deep/er/" is dropped from the name.
    // "b.txt" and "sub/d.txt" match neither mask.
    EXPECT_EQ(FolderNames(out), (std::vector<std::string>{"C.BIN", "a.txt", "c.bin"}));
    EXPECT_EQ(zb::testfiles::ReadFile(out + "/a.txt"), "new a");
    EXPECT_EQ(zb::testfiles::ReadFile(out + "/C.BIN"), "c");
    EXPECT_EQ(ExtractArchive(Path("pack.7z"), "*.*", out), 0);
    // Five names: "a.txt", "b.txt", "d.txt" and "C.BIN" from the pack, plus the link "c.bin".
    EXPECT_EQ(FolderNames(out).size(), 5u);
  }
  EXPECT_NE(zb::testing::ErrorText([&] { ExtractArchive(Path("missing.7z"), "*", Path("out")); }),
            "");
}

TEST_F(UpdateArchive, OurArchivesReadByThe7zProgram) {
  const UpdateArchiveFiles files = {{"a.txt", "alpha"}, {"sub/b.bin", std::string(70000, 'b')}};
  zb::testfiles::WriteFile(Path("ours.7z"), SevenZipBytesByLibarchive(files));
  EXPECT_EQ(FilesRead7zProgram(Scratch(), Path("ours.7z")), files);
}

// The stub peer speaking plain HTTP.
class UpdateHttp : public UpdateTempFixture {
 protected:
  void SetUp() override {
    UpdateTempFixture::SetUp();
    peer = std::make_unique<THttpsStub>(Path("http"), "", "");
    // The slash is added here, so tests append names without a leading one.
    url = peer->BaseUrl() + "/";
  }
  std::unique_ptr<THttpsStub> peer;
  std::string url;
};

TEST_F(UpdateHttp, BodyIsAppendedAndRedirectsStayOnHttp) {
  peer->Script("/pack.bin", "PAYLOAD");
  peer->Script("/empty", "");
  peer->Script("/to-file", {THttpsStubAnswer{302, {{"Location", "/pack.bin"}}, "moved", ""}});
  peer->Script("/to-ftp", {THttpsStubAnswer{302, {{"Location", "ftp://127.0.0.1/x"}}, "", ""}});
  zb::Ref<zb::IQxDualStream> target = UpdateStreamOf("head:");
  HttpDownload(url + "pack.bin", *target);
  EXPECT_EQ(target->GetAsString(), "head:PAYLOAD");
  HttpDownload(url + "to-file", *target);
  EXPECT_EQ(target->GetAsString(), "head:PAYLOADPAYLOAD");
  HttpDownload(url + "empty", *target);
  EXPECT_EQ(target->GetAsString(), "head:PAYLOADPAYLOAD");
  // The error names the URL that was asked for, not the ftp address the redirect points to.
  EXPECT_EQ(zb::testing::ErrorText([&] { HttpDownload(url + "to-ftp", *target); }),
            "Cannot open file " + url + "to-ftp");
  // An https-only download refuses a plain URL.
  THttpDownloadOptions httpsOnly;
  httpsOnly.AllowHttp = false;
  EXPECT_EQ(zb::testing::ErrorText([&] { HttpDownload(url + "pack.bin", *target, httpsOnly); }),
            "Cannot open file " + url + "pack.bin");
  EXPECT_EQ(target->GetAsString(), "head:PAYLOADPAYLOAD");
  EXPECT_EQ(peer->Requests()[0].Header("User-Agent"), "QUINTARA");
}

// A body cut off before its Content-Length is a failed read, wherever it stops.
TEST_F(UpdateHttp, ABodyCutOffIsAFailedRead) {
  const std::string body(20000, 'B');
  // Nothing, a part, and all but the last byte of the 20000 are sent; the last case fails if the
  // length is not compared exactly.
  for (int64_t cut : {int64_t(0), int64_t(4096), int64_t(19999)}) {
    SCOPED_TRACE(cut);
    const std::string path = "/cut" + std::to_string(cut);
    peer->Script(path, {THttpsStubAnswer{200, {}, body, "", cut}});
    zb::Ref<zb::IQxDualStream> target = zb::TMemStream::Create();
    EXPECT_EQ(zb::testing::ErrorText([&] { HttpDownload(url + path.substr(1), *target); }),
              "Cannot read file " + url + path.substr(1));
  }
}

TEST_F(UpdateHttp, NotFoundRaisesTheHeadersAndWritesNothing) {
  zb::Ref<zb::IQxDualStream> target = UpdateStreamOf("kept");
  std::string message = zb::testing::ErrorText([&] { HttpDownload(url + "missing", *target); });
  EXPECT_EQ(message.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << message;
  // 12 is the length of the stub's body "not scripted", so the raised text carries the header
  // lines as well as the status line.
  EXPECT_NE(message.find("\r\nContent-Length: 12\r\n"), std::string::npos) << message;
  EXPECT_EQ(target->GetAsString(), "kept");  // the body "not scripted" is not taken
}

TEST_F(UpdateHttp, AnUnreachableHostCannotBeOpened) {
  uint16_t port = 0;
  int s = BindUpdateLoopback(port);
  // The port is reserved by binding and then released, which gives a port number that refuses
  // connections.
  ASSERT_GE(s, 0);
  ::close(s);  // nothing listens there now
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  zb::Ref<zb::IQxDualStream> target = zb::TMemStream::Create();
  EXPECT_EQ(zb::testing::ErrorText([&] { HttpDownload(url, *target); }), "Cannot open file " + url);
  EXPECT_EQ(target->Size(), 0);
}

}  // namespace
}  // namespace qx::test
