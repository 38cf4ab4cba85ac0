// Printing for real: the preview stand-in sends its jobs through libcups to a private
// scheduler (started for each test on a free loopback port, with two raw queues writing
// each job to a file), and the jobs are read back from it with their names, attributes and
// data. A test that cannot start the scheduler fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "classlib/runtime/settings.h"
#include "classlib/stream/dual_stream.h"
#include "framework/machine/machine_info.h"
#include "reportwriter/rw_local_engine.h"
#include "support/reportwriter/fake_server_rw_engine.h"
#include "support/reportwriter/private_cupsd.h"
#include "support/reportwriter/rw_test_fixture.h"

namespace qx::test {
namespace {

const bool kRWCupsEnv = InstallRWStandinEnvironment();

RWStream CupsTestBytes(const std::string& bytes) {
  Ref<zb::TMemStream> s = zb::TMemStream::Create();
  s->SetAsString(bytes);
  s->SetPosition(0);
  return s;
}

class RWCupsPrinting : public RWStandinFixture {
 protected:
  // A failed assertion returns from here at once; GoogleTest then skips the test body but still
  // runs TearDown.
  void SetUp() override {
    ASSERT_TRUE(kRWCupsEnv);
    std::string error;
    cupsd = PrivateCupsd::Start({"qx_checks", "qx_reports"}, error);
    ASSERT_TRUE(cupsd) << "the private CUPS scheduler did not start: " << error;
    RWStandinFixture::SetUp();  // the stand-ins start later and inherit the server setting
    pool = MakePool();
    TrwFacadeEnvironment env;
    // The closure owns its own reference to the pool, so it stays callable after the member is
    // cleared.
    Ref<TTestRWPool> p = pool;
    env.pool = [p] { return Ref<IqxRWConnectionPool>(p); };
    facade = TqxReportWriterProxy::Create(env);
  }
  // Releases in the reverse order of SetUp: the facade lets go of its programs before the pool,
  // and the scheduler they print to goes last.
  void TearDown() override {
    facade = nullptr;
    pool = nullptr;
    RWStandinFixture::TearDown();
    cupsd.reset();
  }

  std::unique_ptr<PrivateCupsd> cupsd;
  Ref<TTestRWPool> pool;
  Ref<TqxReportWriterProxy> facade;
};

TEST_F(RWCupsPrinting, AGroupOfReportsAndChecksGoesToTheTwoQueuesAsOneJobEach) {
  Ref<zb::IzbSettings> settings = zb::TzbSettingsINI::Create(std::string(Marker("user.ini")), "");
  settings->SetString("Settings\\ChecksPrinter", "qx_checks");
  settings->SetString("Settings\\ReportsPrinter", "qx_reports");
  settings->SetInteger("Settings\\DuplexPrinting", 1);
  Ref<FakeServerRWEngine> server = zb::Construct<FakeServerRWEngine>();
  // Reports 2 and 4 count as checks, which is what splits the five reports below between the two
  // printers.
  server->checkNumbers = {2, 4};
  TrwLocalEngineEnvironment env;
  Ref<TqxReportWriterProxy> f = facade;
  env.makeFacade = [f] { return Ref<IqxReportWriterProxy>(f); };
  env.remoteEngine = [server] { return Ref<IqxRWRemoteEngine>(server); };
  env.settings = [settings] { return settings; };
  env.notMainThread = [] { return false; };
  env.output.printersList = [] { return Ref<IqxPrintersList>(); };
  Ref<TrwLocalEngineObject> engine = TrwLocalEngineObject::Create(env);

  Ref<TrwReportParams> params = zb::Construct<TrwReportParams>();
  bool nested = false;
  engine->BeginGroup(nested);
  for (int32_t nbr : {1, 2, 3, 4, 5}) engine->AddReport(nbr, "S", *params, "");
  EXPECT_FALSE(engine->EndGroup(uint8_t(TrwReportDestination::rdtPrinter), "", 0, 0, 0));

  const std::vector<PrivateCupsd::Job> jobs = cupsd->CompletedJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].queue, "qx_checks");
  EXPECT_EQ(jobs[0].name, "Quintara Checks");
  // One job carries the joined data of its reports in the order they were added: 2 and 4 here, 1,
  // 3 and 5 in the other queue.
  EXPECT_EQ(jobs[0].data, "dataR2dataR4");
  EXPECT_EQ(jobs[1].queue, "qx_reports");
  EXPECT_EQ(jobs[1].name, "Quintara Reports");
  EXPECT_EQ(jobs[1].data, "dataR1dataR3dataR5");
  EXPECT_EQ(jobs[1].sides, "two-sided-long-edge");
  EXPECT_EQ(jobs[1].copies, 1);
  // A ticket file would mean that a printer was not recognized, so the spool folder must be
  // missing or empty.
  EXPECT_FALSE(std::filesystem::exists(SpoolFolder()) && !std::filesystem::is_empty(SpoolFolder()));
}

TEST_F(RWCupsPrinting, CopiesAndSidesTravelWithTheJobAndOtherPrintersGetTickets) {
  Ref<zb::IzbObjectFromPool> object = facade->BorrowPreview();
  Ref<IrwPreviewApp> preview = zb::As<IrwPreviewApp>(object);
  struct {
    uint8_t duplex;
    const char* sides;
  } cases[] = {{0, "one-sided"}, {2, "two-sided-short-edge"}};
  for (const auto& c : cases) {
    TrwPrintJobInfo job;
    job.PrintJobName = "Single";
    job.PrinterName = "qx_reports";
    job.DuplexingMode = c.duplex;
    job.Copies = 2;
    preview->Print(CupsTestBytes("abc"), job);
  }
  // A printer the scheduler does not know: a ticket, no job.
  TrwPrintJobInfo other;
  other.PrintJobName = "Elsewhere";
  other.PrinterName = "not_a_queue";
  preview->Print(CupsTestBytes("xyz"), other);
  // The test drops its typed reference before the object goes back, so nothing here can use the
  // preview after its return.
  preview = nullptr;
  facade->ReturnBorrowed(object);

  const std::vector<PrivateCupsd::Job> jobs = cupsd->CompletedJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  // The jobs are compared by index, so they have to come back in the order in which the cases were
  // printed.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(jobs[i].name, "Single");
    EXPECT_EQ(jobs[i].copies, 2);
    EXPECT_EQ(jobs[i].sides, cases[i].sides);
    EXPECT_EQ(jobs[i].data, "abcabc");  // the raw queue's backend writes each copy
  }
  size_t tickets = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SpoolFolder())) {
    (void)entry;
    ++tickets;
  }
  EXPECT_EQ(tickets, 1u);
}

}  // namespace
}  // namespace qx::test
