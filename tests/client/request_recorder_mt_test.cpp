// The request recording of the client connection: its bytes, its file, several threads
// recording at once, and the monitor's replay of a recording.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "../monitor/program_run.h"
#include "classlib/test_files.h"
#include "client/request_recorder.h"
#include "support/client/client_broker_fixture.h"
#include "support/client/replay_description.h"
#include "support/golden_bytes.h"
#include "support/test_build.h"

namespace qx::test {
namespace {

// Sends requests through a client connected to the fixture's test broker and compares what lands
// in the recording file with what the broker received. The tests start a recording, send, then
// read the file back whole and cut it into records by their length prefixes. They rely on a
// request being written to the file before it goes out, so that a failed write keeps it from the
// broker. The last test lets the monitor replay a recording and compares the two lists of
// requests.
const bool kRequestRecorderEnv = InstallFrameworkEnvironment();

// A file that cannot be opened gives an empty string, the same as an empty file, so a test that
// expects no bytes has to create the file first.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The records of a recording, as datagrams.
std::vector<Ref<IqxDatagram>> ReadRecords(const std::string& bytes) {
  std::vector<Ref<IqxDatagram>> out;
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    uint32_t n = 0;
    // The length is little-endian: 47 00 00 00 gives 0x47, or 71. The cast to uint8_t keeps a byte
    // of 0x80 or more from being sign-extended over the higher bytes.
    for (int i = 0; i < 4; ++i) n |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    at += 4;
    // A length that claims more than is left ends the loop before anything is read past the end.
    if (at + n > bytes.size()) break;
    Ref<zb::TMemStream> record = zb::TMemStream::Create();
    record->WriteBuffer(bytes.data() + at, n);
    out.push_back(TqxDatagram::CreateFromStream(*record));
    at += n;
  }
  EXPECT_EQ(at, bytes.size()) << "a record is cut";
  return out;
}

class RequestRecorder : public ClientBrokerFixture {
 protected:
  void SetUp() override {
    ClientBrokerFixture::SetUp();
    // Recording depends on this source: with it reset, StartRecording and a request leave no file
    // behind, so the other tests need it to answer yes.
    SetDeveloperWorkstationSource([] { return true; });
    folder = std::make_unique<zb::testfiles::TempFolder>("qx-recorder");
    // Only the path is made here. The file must not exist yet, because one test checks that it
    // stays absent and another puts a link in its place.
    file = folder->Path("QxClientRequests.dat");
  }
  void TearDown() override {
    // The source is not held by the client, so it has to be reset here or it would outlast this
    // fixture.
    SetDeveloperWorkstationSource(nullptr);
    ClientBrokerFixture::TearDown();
  }
  std::unique_ptr<zb::testfiles::TempFolder> folder;
  std::string file;
};

TEST_F(RequestRecorder, ARecordIsTheLengthAndTheRequestAsTheCallerLeftIt) {
  client->StartRecording(file);
  EXPECT_TRUE(client->GetRecording());
  EXPECT_EQ(client->GetRecordFile(), file);
  Ref<TqxDatagram> request = TqxDatagram::Create("Test.Rec");
  Ref<IqxDatagramHeader> h = request->GetHeader();
  h->SetDatagramID(42);
  h->SetContextID("CTX1");
  h->SetUser("alice@dom");
  h->SetPassword("pw1");
  request->GetParams()->AddValue("Client", zb::Variant(int32_t{7}));
  client->SendRequest(request);
  EXPECT_EQ(h->GetSessionID(), client->GetSessionID());  // set when it was sent

  // The sizes add up: 9 bytes up to and including the header offset and 24 of parameters put the
  // header at 33, and its 38 bytes end the request at 71. The length does not count its own four
  // bytes, so the file has 75.
  EXPECT_EQ(ReadAll(file),
            Bytes("47 00 00 00 "                    // record length 71
                  "00 \"ZB02\" 21 00 00 00 "        // revision, signature, header at 33
                  "00 01 00 00 00 "                 // parameters: revision, one value
                  "01 \"V\" 00 06 \"Client\" "      // the named value "Client"
                  "FF 03 00 00 00 07 00 00 00 "     // Integer 7
                  "00 2A 00 00 00 00 00 00 00 "     // header revision, DatagramID 42
                  "00 "                             // SessionID: empty, as the caller left it
                  "04 \"CTX1\" 08 \"Test.Rec\" "    // ContextID, Method
                  "09 \"alice@dom\" 03 \"pw1\""));  // User, Password
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The record holds the password as plain text, so only the owner may read the file. The mask
  // drops the file type bits that stat also reports.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  client->StopRecording();
  client->SendRequest(TqxDatagram::Create("Test.NotRecorded"));
  EXPECT_EQ(ReadRecords(ReadAll(file)).size(), 1u);
}

TEST_F(RequestRecorder, NothingIsRecordedOutsideADeveloperWorkstation) {
  SetDeveloperWorkstationSource(nullptr);
  client->StartRecording(file);
  client->SendRequest(Request("Test.One"));
  EXPECT_FALSE(std::filesystem::exists(file));
  // Leaving out the recording must not hold back the request itself.
  EXPECT_TRUE(broker.WaitFor("Test.One"));
}

TEST_F(RequestRecorder, ARecordingThatCannotBeWrittenStopsTheRequest) {
  std::string target = folder->Path("elsewhere.dat");
  // The target exists and can be written, so following the link would succeed and leave bytes in
  // it.
  std::ofstream(target) << "";
  ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
  client->StartRecording(file);
  EXPECT_THROW(client->SendRequest(Request("Test.One")), zb::EFOpenError);
  EXPECT_EQ(ReadAll(target), "");         // not followed
  client->StartRecording(folder->Dir());  // a folder
  EXPECT_THROW(client->SendRequest(Request("Test.One")), zb::EFOpenError);
  std::vector<std::string> methods = broker.Methods();
  // Starting a recording raised nothing for either path; the error came with the request, before
  // it was sent.
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "Test.One"), 0);
}

TEST_F(RequestRecorder, RequestsOfManyThreadsAreAllRecordedAndAllSent) {
  // Sent before the recording starts, so it also stays out of the 200 records counted below.
  client->SendRequest(Request("Test.Open"));  // one session for all
  client->StartRecording(file);
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // The context is set per thread, so each worker installs its own clone before it sends and
      // clears it before it ends.
      manager->SetThreadContext(manager->CloneContext(context));
      for (int i = 0; i < kEach; ++i) {
        Ref<IqxDatagram> request = Request("Test.Many");
        // Unique for each request because i stays below 1000: thread 3 at i = 7 sends 3007.
        request->GetParams()->AddValue("T", zb::Variant(int32_t(t * 1000 + i)));
        client->SendRequest(request);
      }
      manager->SetThreadContext(nullptr);
    });
  for (auto& t : threads) t.join();
  std::vector<Ref<IqxDatagram>> records = ReadRecords(ReadAll(file));
  ASSERT_EQ(records.size(), size_t(kThreads * kEach));
  std::set<int32_t> seen;
  for (const Ref<IqxDatagram>& r : records) seen.insert(r->GetParams()->GetValue("T").AsInteger());
  // The record count alone would miss one request written twice in place of another; 200 different
  // values rule that out.
  EXPECT_EQ(seen.size(), size_t(kThreads * kEach));
  EXPECT_TRUE(broker.WaitFor("Test.Many", kThreads * kEach));
}

TEST_F(RequestRecorder, TheMonitorReplaysARecordingAsItWasSent) {
  broker.SetLogin("alice@dom", "pw1");
  client->StartRecording(file);
  Ref<IqxDatagram> first = Request("TaskQueue.AddTask");
  first->GetHeader()->SetUser("alice@dom");
  first->GetHeader()->SetPassword("pw1");
  first->GetParams()->AddValue("Name", zb::Variant(AnsiString("nightly")));
  first->GetParams()->AddValue("Flag", zb::Variant(true));
  Ref<IqxDatagram> second = Request("TaskQueue.GetTasks");
  second->GetHeader()->SetUser("bob@default");
  second->GetHeader()->SetPassword("x");
  client->SendRequest(first);
  client->SendRequest(second);
  client->Logoff();

  std::vector<std::string> recorded;
  // The client's own transport calls are left out, since the replay opens a session of its own and
  // its handshake, login and logout are added by hand below.
  for (const BrokerRequest& r : broker.Requests())
    if (r.method.rfind("Transport.", 0) != 0) recorded.push_back(DescribeRequest(r));
  ASSERT_EQ(recorded.size(), 2u);

  monitor::test::ProgramRun run = monitor::test::RunBuiltProgram(
      "client_replay_peer",
      "'" + qx::test::TestBinDir() + "/QuintaraMonitor' '" + file + "' alice@dom pw1");
  ASSERT_EQ(run.exitCode, 0) << run.output;  // never skipped: a network of its own is a must
  std::vector<std::string> lines;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The first line is the time and the comparison starts at begin() + 1, so empty output must end
  // the test here.
  ASSERT_FALSE(lines.empty());
  // The monitor prints the milliseconds the replay took.
  EXPECT_EQ(lines[0].find_first_not_of("0123456789", 9), std::string::npos) << lines[0];
  std::vector<std::string> expected = {"Transport.Handshake", "Transport.Login"};
  expected.insert(expected.end(), recorded.begin(), recorded.end());
  expected.push_back("Transport.Logout");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
}

}  // namespace
}  // namespace qx::test
