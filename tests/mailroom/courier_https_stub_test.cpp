// The scripted HTTPS peer of the tests, checked with the curl command as its client.
#include <gtest/gtest.h>

#include "classlib/test_files.h"
#include "support/mailroom/https_stub.h"
#include "support/run_program.h"

namespace qx::test {
namespace {

// Drives a scripted local web server with the real curl program and compares both ends: what curl
// printed and what the stub recorded. Each test starts its own stub in a sub-folder of the
// fixture's temporary folder, scripts answers per path and then runs curl against the stub's base
// URL. The folder is declared before the certificates because they are made inside it.
class HttpsStubTest : public ::testing::Test {
 protected:
  zb::testfiles::TempFolder folder{"qx-https-stub"};
  THttpsTestCertificates certs = MakeHttpsTestCertificates(folder.Dir());
};

TEST_F(HttpsStubTest, AnswersInScriptOrderAndRecordsEveryRequest) {
  THttpsStub stub(folder.Path("stub"), certs.cert, certs.key);
  THttpsStubAnswer first{201, {{"X-Note", "one"}}, "first\r\n", ""};
  // The explicit length keeps the zero byte; a plain literal would end at it and give an empty
  // body.
  THttpsStubAnswer second{200, {}, std::string("\x00\xff", 2), ""};
  stub.Script("/a", {first, second});
  auto curl = [&](const std::string& path, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-s", "-i", "--cacert", certs.ca};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(stub.BaseUrl() + path);
    return RunForOutput("/usr/bin/curl", args);
  };
  ProgramOutput one = curl("/a?x=1", {"-H", "Content-Type: text/xml", "--data-binary", "<a/>"});
  ASSERT_EQ(0, one.exitCode);
  EXPECT_EQ(0u, one.output.find("HTTP/1.1 201"));
  EXPECT_NE(std::string::npos, one.output.find("X-Note: one\r\n"));
  EXPECT_EQ("first\r\n", one.output.substr(one.output.size() - 7));
  ProgramOutput two = curl("/a", {});
  // Two answers are scripted for three requests; the last one is repeated once the list is used
  // up.
  ProgramOutput three = curl("/a", {});
  EXPECT_EQ(std::string("\x00\xff", 2), two.output.substr(two.output.size() - 2));
  EXPECT_EQ(std::string("\x00\xff", 2), three.output.substr(three.output.size() - 2));
  ProgramOutput missing = curl("/b", {});
  EXPECT_EQ(0u, missing.output.find("HTTP/1.1 404"));

  std::vector<THttpsStubRequest> got = stub.Requests();
  ASSERT_EQ(4u, got.size());
  EXPECT_EQ("POST", got[0].method);
  // The query stays in the recorded path although the answer was scripted under "/a".
  EXPECT_EQ("/a?x=1", got[0].path);
  EXPECT_EQ("text/xml", got[0].Header("content-type"));
  EXPECT_EQ("<a/>", got[0].body);
  EXPECT_EQ("GET", got[1].method);
  EXPECT_FALSE(got[1].HasHeader("Content-Type"));
  EXPECT_EQ("/b", got[3].path);
}

TEST_F(HttpsStubTest, AClientTrustingAnotherCaIsRefused) {
  THttpsStub stub(folder.Path("stub"), certs.cert, certs.key);
  stub.Script("/a", "x");
  ProgramOutput run =
      RunForOutput("/usr/bin/curl", {"-s", "--cacert", certs.otherCa, stub.BaseUrl() + "/a"});
  EXPECT_EQ(60, run.exitCode);  // peer certificate cannot be authenticated
  // The TLS handshake fails before an HTTP request is sent, so there is nothing to record.
  EXPECT_TRUE(stub.Requests().empty());
}

TEST_F(HttpsStubTest, PlainHttpWithoutCertificate) {
  THttpsStub stub(folder.Path("plain"), "", "");
  // The fourth field names a file whose bytes become the body; this one lies in the stub's own
  // folder.
  stub.Script("/f", {THttpsStubAnswer{200, {}, "", folder.Path("plain/script.json")}});
  ASSERT_EQ(0u, stub.BaseUrl().find("http://"));
  ProgramOutput run = RunForOutput("/usr/bin/curl", {"-s", stub.BaseUrl() + "/f"});
  EXPECT_EQ(zb::testfiles::ReadFile(folder.Path("plain/script.json")), run.output);
}

}  // namespace
}  // namespace qx::test
