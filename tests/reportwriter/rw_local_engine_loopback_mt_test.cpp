// A report group of the local report-writer module run on the server's report engine
// through the client's remote engine proxy, the client connection and the loopback test
// broker, where a fake report engine answers on the broker's thread.

#include <gtest/gtest.h>

#include <mutex>

#include "classlib/dataset/data_packet.h"
#include "classlib/runtime/settings.h"
#include "classlib/runtime/zb_exceptions.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/test_files.h"
#include "client/proxies/rw_remote_engine_proxy.h"
#include "data/basic_params.h"
#include "data/datasets/client_dataset.h"
#include "framework/values/report_list.h"
#include "framework/values/report_results.h"
#include "reportwriter/rw_local_engine.h"
#include "support/client/client_broker_fixture.h"
#include "support/reportwriter/fake_server_rw_engine.h"
#include "transport/datagram.h"

namespace qx::test {
namespace {

// Runs the local engine against a report engine reached over the wire: a group or remote query
// becomes a request datagram, crosses the loopback broker and is answered by Serve from the fake
// engine. Answers come back under the name "Result", and errors as exception datagrams that the
// proxy's side raises again. The tests set up the fake and read what it recorded through WithFake,
// which takes the same lock as Serve because the two run on different threads.
const bool kRWLoopbackEnv = InstallFrameworkEnvironment();

class RWLocalEngineLoopback : public ClientBrokerFixture {
 protected:
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    ClientBrokerFixture::RegisterDBAccess(reg);
    // The engine gets no remoteEngine hook in SetUp, so its remote calls depend on the proxy being
    // registered here.
    RegisterRWRemoteEngineModule(reg);
  }
  void SetUp() override {
    ASSERT_TRUE(kRWLoopbackEnv);
    ClientBrokerFixture::SetUp();
    // The first lambda picks the requests that Serve answers. Searching backwards from position 0
    // can match only at the very start, so this is a prefix test.
    broker.SetHandler(
        [](const AnsiString& method) { return method.rfind("RWRemoteEngine.", 0) == 0; },
        [this](const Ref<IqxDatagram>& request) { return Serve(request); });
    settings = zb::TzbSettingsINI::Create(folder.Path("user.ini"), "");
    TrwLocalEngineEnvironment env;  // the context's own remote engine: the proxy
    env.settings = [this] { return settings; };
    // Fixed to false, so the engine takes its main-thread paths; the second test relies on this to
    // see the query error raised.
    env.notMainThread = [] { return false; };
    engine = TrwLocalEngineObject::Create(env);
  }
  void TearDown() override {
    // Released before the base class takes down the broker and connection that the engine's proxy
    // works through.
    engine = nullptr;
    ClientBrokerFixture::TearDown();
  }

  // The server's report engine: the fake engine under a lock, on the broker's thread.
  Ref<IqxDatagram> Serve(const Ref<IqxDatagram>& request) {
    // Read outside the try block because both handlers need it to address their answers.
    Ref<IqxDatagramHeader> header = request->GetHeader();
    try {
      Ref<zb::IzbListOfValues> params = request->GetParams();
      Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(header);
      std::lock_guard<std::mutex> guard(fakeLock);
      if (header->GetMethod() == "RWRemoteEngine.RunReports") {
        Ref<zb::IQxDualStream> in =
            zb::As<zb::IQxDualStream>(params->GetValue("AReportList").AsInterface());
        // Rewound so that the list is read from its start, wherever the stream was left.
        in->SetPosition(0);
        Ref<TrwReportList> list = zb::Construct<TrwReportList>();
        list->LoadFromStream(in);
        Ref<TrwReportResults> results = fake->RunReportsToResults(*list);
        answer->GetParams()->AddValue("Result", zb::Variant(results->SaveToStream()));
      } else if (header->GetMethod() == "RWRemoteEngine.RunQBQuery") {
        Ref<zb::IQxDualStream> answerStream = fake->RunQBQuery(
            params->GetValue("AQuery").AsInterface(), params->GetValue("AClientNbr").AsInteger(),
            params->GetValue("ACompanyNbr").AsInteger());
        answer->GetParams()->AddValue("Result", zb::Variant(answerStream));
      } else {
        // Thrown inside the try block, so an unserved method still gets an exception answer.
        throw zb::Exception("The fake report engine does not serve " + header->GetMethod());
      }
      return answer;
    } catch (const zb::EzbException& e) {
      return TqxDatagram::CreateExceptionResponse(header, e.Message(), e.GetAsStream());
    } catch (const std::exception& e) {
      // Raised again on the client as its own class with just the message.
      zb::EzbVCLException wrapped(e);
      return TqxDatagram::CreateExceptionResponse(header, wrapped.Message(), wrapped.GetAsStream());
    }
  }
  // Runs f on the fake while holding the lock and returns its result by value, so that a test
  // keeps no reference into the fake once the lock is released.
  template <class F>
  auto WithFake(F f) {
    std::lock_guard<std::mutex> guard(fakeLock);
    return f(*fake);
  }

  zb::testfiles::TempFolder folder{"qx-rw-loopback"};
  Ref<zb::IzbSettings> settings;
  std::mutex fakeLock;
  Ref<FakeServerRWEngine> fake = zb::Construct<FakeServerRWEngine>();
  Ref<TrwLocalEngineObject> engine;
  Ref<TrwReportParams> params = zb::Construct<TrwReportParams>();
};

TEST_F(RWLocalEngineLoopback, AGroupRunsOnTheServerEngineThroughTheProxy) {
  // Report 2 is to come back as a check and report 3 with an error of its own; neither stops the
  // run, so all three still count as results below.
  WithFake([](FakeServerRWEngine& f) {
    f.checkNumbers = {2};
    f.failing = "R3";
    return 0;
  });
  bool nested = false;
  engine->BeginGroup(nested);
  engine->AddReport(1, "S", *params, "one");
  engine->AddReport(2, "B", *params, "two");
  engine->AddReport(3, "S", *params, "three");
  Ref<zb::IQxDualStream> stream =
      engine->EndGroup(uint8_t(TrwReportDestination::rdtNone), "Nightly", 7, 8, 45000);
  // One string for each run: the description, then for each report its number, level, company 7,
  // payroll 8, date 45000 and a last number that stays 0 here.
  EXPECT_EQ(WithFake([](FakeServerRWEngine& f) { return f.runs; }),
            std::vector<std::string>{"Nightly|1/S/7/8/45000/0;2/B/7/8/45000/0;3/S/7/8/45000/0;"});
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->Position(), 0);
  Ref<TrwReportResults> results = TrwReportResults::CreateFromStream(stream);
  ASSERT_EQ(results->Count(), 3);
  EXPECT_EQ(results->GetItem(1)->ReportName, "R2");
  EXPECT_EQ(results->GetItem(1)->ReportType, TReportType::rtCheck);
  EXPECT_EQ(engine->GetErrorText(), "R3: boom");

  // An error raised by the server's engine comes back as the group's error text.
  WithFake([](FakeServerRWEngine& f) {
    f.raise = "engine stopped";
    return 0;
  });
  engine->BeginGroup(nested);
  engine->AddReport(1, "S", *params, "one");
  // The group ends without a stream and without an exception, although this counts as the main
  // thread; the error text is where the failure shows.
  EXPECT_FALSE(engine->EndGroup(uint8_t(TrwReportDestination::rdtNone), "", 0, 0, 0));
  // Searched rather than compared, since the engine's text may hold more than the server's
  // message.
  EXPECT_NE(engine->GetErrorText().find("engine stopped"), std::string::npos)
      << engine->GetErrorText();
  // A failed run empties the list too, so its reports do not slip into the next group.
  EXPECT_EQ(engine->GetReportList().Count(), 0);
}

TEST_F(RWLocalEngineLoopback, ARemoteQueryTravelsWithItsParameters) {
  Ref<zb::TZBKbmMemDataSet> rows = zb::Construct<zb::TZBKbmMemDataSet>();
  rows->AddField("N", zb::TFieldType::ftInteger);
  rows->CreateDataSet();
  rows->AppendRecord({zb::Variant(5)});
  rows->AppendRecord({zb::Variant(6)});
  Ref<zb::IQxDualStream> packet = zb::WriteDataPacket(rows.get(), true, true, true);
  WithFake([&](FakeServerRWEngine& f) {
    f.queryAnswer = packet;
    return 0;
  });
  Ref<zb::TMemStream> query = zb::TMemStream::Create();
  query->SetAsString("QRY");
  Ref<TqxClientDataSet> target = zb::Construct<TqxClientDataSet>();
  // The final true sends the query to the remote engine instead of running it locally.
  engine->RunQuery(query, 3, 4, {{"P", zb::Variant(1)}}, *target, true);
  TQxBasicParams expected;
  expected.AddValue("P", zb::Variant(1));
  // The parameters travel as their own stream placed directly after the query's bytes, so the fake
  // sees "QRY" followed by the bytes of an equal parameter list.
  EXPECT_EQ(WithFake([](FakeServerRWEngine& f) { return f.lastQuery; }),
            "QRY" + expected.Stream()->GetAsString());
  // Both numbers are read under one lock: 3 * 10 + 4 is 34, while swapped numbers would give 43.
  EXPECT_EQ(WithFake([](FakeServerRWEngine& f) { return f.lastClient * 10 + f.lastCompany; }), 34);
  EXPECT_EQ(target->RecordCount(), 2);

  // The server's error is raised on the main thread with its message.
  WithFake([](FakeServerRWEngine& f) {
    f.raise = "bad query";
    return 0;
  });
  try {
    engine->RunQuery(query, 3, 4, {}, *target, true);
    ADD_FAILURE() << "no error";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "bad query");
  }
  EXPECT_EQ(engine->GetErrorText(), "bad query");
}

}  // namespace
}  // namespace qx::test
