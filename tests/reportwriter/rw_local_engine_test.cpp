// The local report-writer module with a fake server engine, a fake mail room, the
// recording task queue and the preview stand-in: group nesting and destinations, errors on
// the main thread and elsewhere, queued groups, look-ups by description, the reports
// dataset, remote queries and the library component name.

#include "reportwriter/rw_local_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "classlib/dataset/data_packet.h"
#include "classlib/object_stream_bytes.h"
#include "classlib/runtime/settings.h"
#include "classlib/stream/dual_stream.h"
#include "data/basic_params.h"
#include "data/datasets/client_dataset.h"
#include "framework/values/report_list.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/framework/framework_fixture.h"
#include "support/golden_bytes.h"
#include "support/reportwriter/fake_server_rw_engine.h"
#include "support/reportwriter/rw_test_fixture.h"
#include "support/tasks/recording_task_queue.h"
#include "support/tasks/subtask_helper.h"
#include "support/tasks/task_form_bytes.h"
#include "support/tasks/test_task_types.h"
#include "tasks/types/run_report_task.h"
#include "tasks/types/task_types.h"

namespace qx::test {
namespace {

const bool kRWLocalEnv = InstallRWStandinEnvironment();

using TRD = TrwReportDestination;

// A GUI that only queues tasks.
class QueueingGUI : public zb::TInterfacedObject, public virtual IqxQuintaraGUI {
  ZB_INTERFACES(zb::TInterfacedObject, IqxQuintaraGUI)
 public:
  std::vector<Ref<IqxTask>> queued;
  void CreateMainForm() override {}
  void DestroyMainForm() override {}
  void ApplySecurity(zb::TComponent*) override {}
  Ref<IqxContext> GetGUIContext() override { return nullptr; }
  void OnConnectionState(int32_t, int32_t) override {}
  void RefreshStatus() override {}
  void OnTaskFinished(const AnsiString&) override {}
  void NotifyPackageFrame(const Ref<IqxGlobalFlagInfo>&, int32_t) override {}
  void ProcessWaitMessages() override {}
  void ShowPopupMessage(const AnsiString&, const AnsiString&, const AnsiString&) override {}
  // Takes the place of the task queue when the engine finds a GUI, and checks that the engine asks
  // for the user to be told.
  void AddTaskToQueue(const Ref<IqxTask>& task, bool showMessage) override {
    EXPECT_TRUE(showMessage);
    queued.push_back(task);
  }
};

// Builds a fresh engine for each test. The hooks capture this fixture, so the engine must not
// outlive it.
class RWLocalEngine : public RWStandinFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kRWLocalEnv);
    RWStandinFixture::SetUp();
    // Paired with UnregisterTaskTypes in TearDown, so that the types do not stay registered for
    // later tests.
    RegisterTaskTypes();
    pool = MakePool();
    settings = zb::TzbSettingsINI::Create(Marker("user.ini"), "");
    settings->SetString("Settings\\ReportsPrinter", "Reports");
    TrwLocalEngineEnvironment env;
    // A local reference, so that the nested lambdas hold the pool themselves instead of going
    // through the fixture.
    Ref<TTestRWPool> p = pool;
    env.makeFacade = [p] {
      TrwFacadeEnvironment f;
      f.pool = [p] { return Ref<IqxRWConnectionPool>(p); };
      return Ref<IqxReportWriterProxy>(TqxReportWriterProxy::Create(f));
    };
    env.remoteEngine = [this] { return Ref<IqxRWRemoteEngine>(server); };
    env.vmrEngine = [this] { return Ref<IqxVmrEngine>(mailRoom); };
    env.taskQueue = [this] { return Ref<IqxTaskQueue>(queue); };
    // Null until a test sets gui; while it is null, tasks go straight to the queue.
    env.gui = [this] { return Ref<IqxQuintaraGUI>(gui); };
    env.settings = [this] { return settings; };
    // Tests set worker to true to make the engine believe it is off the main thread; no thread is
    // really started.
    env.notMainThread = [this] { return worker; };
    env.currentClientID = [] { return 12; };
    // Records the look-up and finds number 77 only at the level named by foundIn. The default of 0
    // equals no level letter, so a description is then found nowhere.
    env.selectFirst = [this](char db, const AnsiString& table, const AnsiString& columns,
                             const AnsiString& condition) -> std::optional<int32_t> {
      lookups.push_back(std::string(1, db) + " " + table + " " + columns + " " + condition);
      if (db == foundIn) return 77;
      return std::nullopt;
    };
    // Gives each level asked for the same three rows, numbered 1 to 3, with the level letter in
    // the description ("Srep", "Crep") to tell them apart.
    env.customQuery = [this](TqxClientDataSet& target, const AnsiString& query, char db) {
      queries.push_back(std::string(1, db) + ": " + query);
      target.AddField("NBR", zb::TFieldType::ftInteger);
      target.AddField("REPORT_DESCRIPTION", zb::TFieldType::ftString, 64);
      target.AddField("CLASS_NAME", zb::TFieldType::ftString, 40);
      target.AddField("ANCESTOR_CLASS_NAME", zb::TFieldType::ftString, 40);
      target.CreateDataSet();
      int n = 1;
      // The first two ancestors differ only in case and stand next to each other, which lets a
      // test see whether they are treated as one class.
      for (const char* ancestor : {"TrwBase", "trwbase", "TrwOther"})
        target.AppendRecord({zb::Variant(n++), zb::Variant(AnsiString(1, db) + "rep"),
                             zb::Variant(AnsiString("TrwRep")), zb::Variant(AnsiString(ancestor))});
    };
    // The level is noted before the missing-report check, so it is recorded even when loading
    // fails.
    env.loadReport = [this](int32_t, const AnsiString& level, zb::IQxDualStream& stream) {
      loadedLevels.push_back(level);
      if (missingReport) throw zb::Exception("Report not found");
      stream.SetAsString(storedBytes);
      TrwStoredReport stored;
      stored.ancestorClassName = storedAncestor;
      return stored;
    };
    // Only makes up a file name from the caption; nothing is written.
    env.dumpParams = [](TrwReportParams&, const AnsiString& caption) {
      return AnsiString("/dumps/" + caption + ".rwp");
    };
    engine = TrwLocalEngineObject::Create(env);
  }
  void TearDown() override {
    // The engine goes first, while the pool and the fixture members its hooks refer to still
    // exist.
    engine = nullptr;
    pool = nullptr;
    UnregisterTaskTypes();
    RWStandinFixture::TearDown();
  }
  // Opens a group and leaves it open: the caller has to close it. A second call before that close
  // nests, and its reports join the same list. Captions are "Rep" and the number.
  void Group(std::initializer_list<int32_t> reports, const char* level = "S") {
    bool nested = false;
    engine->BeginGroup(nested);
    for (int32_t nbr : reports) engine->AddReport(nbr, level, params, "Rep" + std::to_string(nbr));
  }
  // Returns a value, so it cannot ASSERT: no stream throws, which fails the test.
  Ref<TrwReportResults> ResultsOf(const Ref<zb::IQxDualStream>& stream) {
    if (!stream) throw std::logic_error("no results stream");
    // Checked for each stream a test reads this way: results must be handed over rewound, since a
    // caller may read straight on.
    EXPECT_EQ(stream->Position(), 0);
    return TrwReportResults::CreateFromStream(stream);
  }

  Ref<TTestRWPool> pool;
  Ref<zb::IzbSettings> settings;
  Ref<FakeServerRWEngine> server = zb::Construct<FakeServerRWEngine>();
  Ref<TFakeVmrEngine> mailRoom = zb::Construct<TFakeVmrEngine>();
  Ref<TRecordingTaskQueue> queue = zb::Construct<TRecordingTaskQueue>();
  Ref<QueueingGUI> gui;
  Ref<TrwReportParams> paramsHolder = zb::Construct<TrwReportParams>();
  // Refers to the object held by paramsHolder, which must stay declared before it because members
  // are initialised in declaration order.
  TrwReportParams& params = *paramsHolder;
  Ref<TrwLocalEngineObject> engine;
  bool worker = false;
  char foundIn = 0;
  bool missingReport = false;
  std::vector<std::string> lookups, queries, loadedLevels;
  std::string storedBytes, storedAncestor;
};

TEST_F(RWLocalEngine, NestedGroupsRunOnceAtTheOutermostClose) {
  Group({1});
  Group({2}, "C");  // nested: the bare "C" gets the current client
  bool nested = false;
  EXPECT_EQ(engine->NestingLevel(), 2);
  // The inner close yields no stream and runs nothing. Its description and numbers are dropped:
  // the run below carries "outer", 7 and 45000 for both reports, not "inner" and 1.
  EXPECT_FALSE(engine->EndGroup(uint8_t(TRD::rdtNone), "inner", 1, 1, 1));
  EXPECT_TRUE(server->runs.empty());
  Ref<zb::IQxDualStream> stream = engine->EndGroup(uint8_t(TRD::rdtNone), "outer", 7, 0, 45000);
  ASSERT_EQ(server->runs.size(), 1u);
  // Report 2 was added at level "C" and goes out as "C12", since currentClientID answers 12. The
  // system level "S" is left as it is.
  EXPECT_EQ(server->runs[0], "outer|1/S/7/0/45000/0;2/C12/7/0/45000/0;");
  Ref<TrwReportResults> results = ResultsOf(stream);
  ASSERT_EQ(results->Count(), 2);
  EXPECT_EQ(results->GetItem(1)->ReportName, "R2");
  EXPECT_EQ(engine->GetReportList().Count(), 0);
  EXPECT_EQ(engine->NestingLevel(), 0);

  // A company number of 0 leaves the entry's; without company and payroll numbers
  // nothing is set.
  engine->BeginGroup(nested);
  EXPECT_FALSE(nested);
  // The company given at the close is 0, so the 4 set here survives, while payroll 9 and date
  // 45001 are written into the entry: "3/B/4/9/45001".
  engine->AddReport(3, "B", params, "")->VmrCoNbr = 4;
  engine->EndGroup(uint8_t(TRD::rdtNone), "", 0, 9, 45001);
  EXPECT_EQ(server->runs[1], "|3/B/4/9/45001/0;");
  engine->BeginGroup(nested);
  engine->AddReport(3, "B", params, "");
  // With company and payroll both 0 even the date is ignored, so 45002 does not appear and the
  // entry goes out as "3/B/0/0/0".
  engine->EndGroup(uint8_t(TRD::rdtNone), "", 0, 0, 45002);
  EXPECT_EQ(server->runs[2], "|3/B/0/0/0/0;");
}

TEST_F(RWLocalEngine, CancelRunsNothingAndPrepareVmrAssignsMailBoxes) {
  Group({1, 2});
  // Cancelling gives no stream, asks neither server nor mail room and still empties the list, so
  // the group that follows starts clean.
  EXPECT_FALSE(engine->EndGroup(uint8_t(TRD::rdtCancel), "x", 0, 0, 0));
  EXPECT_TRUE(server->runs.empty());
  EXPECT_EQ(engine->GetReportList().Count(), 0);
  EXPECT_EQ(mailRoom->assignCalls, 0);

  Group({1, 2});
  // The boxes must be assigned before the run, because the entries the server receives already end
  // in 100 and 101 instead of 0. Nothing is printed for this destination; the results go back to
  // the caller.
  Ref<TrwReportResults> results =
      ResultsOf(engine->EndGroup(uint8_t(TRD::rdtPrepareVMR), "vmr", 0, 0, 0));
  EXPECT_EQ(mailRoom->assignCalls, 1);
  ASSERT_EQ(server->runs.size(), 1u);
  EXPECT_EQ(server->runs[0], "vmr|1/S/0/0/0/100;2/S/0/0/0/101;");
  EXPECT_EQ(results->Count(), 2);
  EXPECT_TRUE(CallsOf("rwPreview.PrintGroup").empty());

  // The mail room takes what it delivers and the rest is printed; the stream is returned.
  zb::test::ScopedScriptedDialogs dialogs;
  Group({5});
  Ref<zb::IQxDualStream> stream = engine->EndGroup(uint8_t(TRD::rdtVMR), "", 0, 0, 0);
  EXPECT_EQ(mailRoom->calls, 1);
  EXPECT_EQ(
      dialogs->shown,
      (std::vector<std::string>{"message: Some of the reports have been submitted to mail room"}));
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.PrintJobName"), "Quintara Reports");
  EXPECT_EQ(ResultsOf(stream)->Count(), 1);
}

TEST_F(RWLocalEngine, DumpedParametersAreListedOnTheMainThreadOnly) {
  settings->SetBoolean("Settings\\DumpRWParams", true);
  zb::test::ScopedScriptedDialogs dialogs;
  // The captions Rep1 and Rep2 become the file names listed in the message, one on each line and
  // in the order the reports were added.
  Group({1, 2});
  engine->EndGroup(uint8_t(TRD::rdtNone), "", 0, 0, 0);
  EXPECT_EQ(dialogs->shown,
            (std::vector<std::string>{"message: Report parameters are dumped into files:\r\n"
                                      "/dumps/Rep1.rwp\r\n/dumps/Rep2.rwp\r\n"}));
  // Off the main thread the group must still run, giving a second server run, but no message may
  // appear: the count of shown dialogs stays at 1.
  worker = true;
  Group({3});
  engine->EndGroup(uint8_t(TRD::rdtNone), "", 0, 0, 0);
  EXPECT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(server->runs.size(), 2u);
}

TEST_F(RWLocalEngine, AFailingReportRaisesOnTheMainThreadAndIsLeftOutElsewhere) {
  // The fake still returns results here, with an error on report 2 alone. That differs from raise
  // further down, which makes the whole run fail.
  server->failing = "R2";
  zb::test::ScopedScriptedDialogs dialogs;
  Group({1, 2});
  try {
    engine->EndGroup(uint8_t(TRD::rdtPrinter), "", 0, 0, 0);
    ADD_FAILURE() << "no error";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "R2: boom");
  }
  // The error is raised before anything is printed, so report 1 is held back as well, although it
  // succeeded.
  EXPECT_TRUE(CallsOf("rwPreview.AddToGroup").empty());
  EXPECT_EQ(engine->GetReportList().Count(), 0);

  worker = true;
  Group({1, 2});
  // Elsewhere the error is kept as text, report 1 is printed and report 2 is left out. No stream
  // comes back, and no dialog is shown.
  EXPECT_FALSE(engine->EndGroup(uint8_t(TRD::rdtPrinter), "", 0, 0, 0));
  EXPECT_EQ(engine->GetErrorText(), "R2: boom");
  ASSERT_EQ(CallsOf("rwPreview.AddToGroup").size(), 1u);
  EXPECT_EQ(CallValue("rwPreview.AddToGroup", "AReportResultInfo.Name"), "R1");
  EXPECT_TRUE(dialogs->shown.empty());

  // A warning is shown on the main thread before printing; a run that raises leaves the
  // extended message and no results.
  worker = false;
  // The fake keeps its settings between runs, so the error has to be cleared before the warning
  // can be tested alone.
  server->failing.clear();
  server->warning = "R1";
  Group({1});
  engine->EndGroup(uint8_t(TRD::rdtPrinter), "", 0, 0, 0);
  EXPECT_EQ(dialogs->shown, (std::vector<std::string>{"message: R1: careful"}));
  EXPECT_EQ(engine->GetWarningText(), "R1: careful");
  server->raise = "server down";
  Group({1});
  // For a preview on the main thread a failed run is raised to the caller, and its message is kept
  // in the error text too.
  EXPECT_THROW(engine->EndGroup(uint8_t(TRD::rdtPreview), "", 0, 0, 0), zb::Exception);
  EXPECT_NE(engine->GetErrorText().find("server down"), std::string::npos);
  EXPECT_EQ(engine->GetWarningText(), "R1: careful");  // a failed run leaves it
}

TEST_F(RWLocalEngine, GroupsQueuedAsTasksCarryTheJoinedCaptions) {
  bool nested = false;
  engine->BeginGroup(nested);
  for (const char* c : {"A", "B", "C"}) engine->AddReport(1, "S", params, c);
  // Closes the group by queueing a task instead of running it, and returns the ID of that task.
  const AnsiString id = engine->EndGroupAsTask(uint8_t(TRD::rdtPrepareVMR), "d", 0, 0, 0);
  ASSERT_EQ(queue->added.size(), 1u);
  Ref<IqxRunReportTask> task = zb::As<IqxRunReportTask>(queue->added[0]);
  EXPECT_EQ(task->GetID(), id);
  EXPECT_EQ(task->GetCaption(), "A, B, C");
  // A group closed with rdtPrepareVMR is queued with rdtNone as its destination.
  EXPECT_EQ(task->GetDestination(), uint8_t(TRD::rdtNone));
  // There is no GUI yet, so the task goes directly to the queue, under its task type and with the
  // defaults applied.
  ASSERT_EQ(queue->calls.size(), 1u);
  EXPECT_EQ(queue->calls[0].taskType, "Task Run Report");
  EXPECT_TRUE(queue->calls[0].applyDefaults);
  // The task holds the list in stream form. Reading it back shows that all three entries and the
  // group's description "d" went along.
  Ref<TrwReportList> list = zb::Construct<TrwReportList>();
  Ref<zb::IQxDualStream> data = task->GetReportData();
  data->SetPosition(0);
  list->LoadFromStream(data);
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Descr, "d");

  // Through the GUI when there is one; "always preview" on the main thread; a caption
  // longer than a task holds is cut at 255 bytes.
  gui = zb::Construct<QueueingGUI>();
  settings->SetBoolean("Settings\\AlwaysDoPreview", true);
  engine->BeginGroup(nested);
  engine->AddReport(1, "S", params, std::string(200, 'x'));
  engine->AddReport(2, "S", params, std::string(200, 'y'));
  engine->EndGroupAsTask(uint8_t(TRD::rdtPrinter), "", 0, 0, 0);
  ASSERT_EQ(gui->queued.size(), 1u);
  Ref<IqxRunReportTask> long_ = zb::As<IqxRunReportTask>(gui->queued[0]);
  // The first caption and the separator take 200 + 2 = 202 bytes, which leaves 255 - 202 = 53 for
  // the second.
  EXPECT_EQ(long_->GetCaption(), std::string(200, 'x') + ", " + std::string(53, 'y'));
  // The printer was asked for, but the setting turns that into a preview because worker is false.
  EXPECT_EQ(long_->GetDestination(), uint8_t(TRD::rdtPreview));
  // Cancelled: nothing queued.
  engine->BeginGroup(nested);
  engine->AddReport(1, "S", params, "z");
  // A cancelled group gives an empty ID in place of a task's, and its list is emptied all the
  // same.
  EXPECT_EQ(engine->EndGroupAsTask(uint8_t(TRD::rdtCancel), "", 0, 0, 0), "");
  EXPECT_EQ(gui->queued.size(), 1u);
  EXPECT_EQ(engine->GetReportList().Count(), 0);
}

TEST_F(RWLocalEngine, ADescriptionIsLookedUpAsQuotedLiteralText) {
  foundIn = 'B';
  // The length of 11 is needed because the text has a zero byte in the middle, where a plain C
  // string would end. The look-up must upper-case the text, double both quotes and drop the zero
  // byte, so that "s", zero, "x" becomes "SX".
  TrwRepParams* e = engine->AddReportByDescription(std::string("o'brien's\0x", 11), params, "cap");
  // The client's table is asked first, then the bureau's. The match there ends the search, so the
  // system table is not asked at all.
  EXPECT_EQ(lookups,
            (std::vector<std::string>{"C CL_REPORT_WRITER_REPORTS CL_REPORT_WRITER_REPORTS_NBR "
                                      "UpperCase(REPORT_DESCRIPTION)='O''BRIEN''SX'",
                                      "B SB_REPORT_WRITER_REPORTS SB_REPORT_WRITER_REPORTS_NBR "
                                      "UpperCase(REPORT_DESCRIPTION)='O''BRIEN''SX'"}));
  EXPECT_EQ(e->NBR, 77);
  EXPECT_EQ(e->Level, "B");
  EXPECT_EQ(e->Caption, "cap");
  foundIn = 'C';
  // A match in the client's table is stored with the current client's number added, like a bare
  // "C" given to AddReport.
  EXPECT_EQ(engine->AddReportByDescription("x", params, "")->Level, "C12");
  foundIn = 0;
  e = engine->AddReportByDescription("nowhere", params, "");
  EXPECT_EQ(e->NBR, 0);  // kept: an entry without a report
  EXPECT_EQ(e->Level, "");
}

TEST_F(RWLocalEngine, TheReportsDataSetReadsSystemBeforeClientAndDecidesPerAncestor) {
  // The levels are asked for as "CS", yet the system query runs first: the order of the letters
  // does not decide the order of the rows.
  Ref<TqxClientDataSet> all = engine->GetReportsDataSet({}, "CS", nullptr);
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0],
            "S: select SY_report_writer_reports_nbr, report_description, class_name, "
            "ancestor_class_name from SY_report_writer_reports_hist('now') order by "
            "ancestor_class_name");
  EXPECT_EQ(queries[1].substr(0, 13), "C: select CL_");
  // Three rows from each of the two levels. With no ancestors given all of them are kept, and the
  // engine process is not asked about any class.
  EXPECT_EQ(all->RecordCount(), 6);
  EXPECT_EQ(all->FieldByName("Level")->AsString(), "S");  // at the first record
  EXPECT_EQ(all->FieldByName("Description")->AsString(), "Srep");
  EXPECT_TRUE(CallsOf("rwEngine.ClassInheritsFrom").empty());

  // With ancestors the engine decides once per run of equal ancestors (case ignored).
  Script({"result rwEngine.ClassInheritsFrom Result bool true"});
  Ref<TqxClientDataSet> some = engine->GetReportsDataSet({"TrwBase"}, "B", nullptr);
  // One level gives three rows but only two questions: "TrwBase" and "trwbase" count as equal, so
  // the second reuses the first one's answer. This works because equal ancestors arrive next to
  // each other, which the query's ordering provides.
  EXPECT_EQ(some->RecordCount(), 3);
  EXPECT_EQ(CallsOf("rwEngine.ClassInheritsFrom").size(), 2u);
  EXPECT_EQ(CallValue("rwEngine.ClassInheritsFrom", "AClassName", 0), "TrwBase");
  EXPECT_EQ(CallValue("rwEngine.ClassInheritsFrom", "AClassName", 1), "TrwOther");
}

TEST_F(RWLocalEngine, RemoteQueriesSendTheQueryAndItsParameters) {
  Ref<zb::TZBKbmMemDataSet> rows = zb::Construct<zb::TZBKbmMemDataSet>();
  rows->AddField("N", zb::TFieldType::ftInteger);
  rows->CreateDataSet();
  rows->AppendRecord({zb::Variant(5)});
  // The answer has to be a data packet, the form from which the engine fills the target.
  server->queryAnswer = zb::WriteDataPacket(rows.get(), true, true, true);
  server->queryAnswer->SetPosition(server->queryAnswer->Size());  // read from its start
  Ref<zb::TMemStream> query = zb::TMemStream::Create();
  query->SetAsString("QRY");
  Ref<TqxClientDataSet> target = zb::Construct<TqxClientDataSet>();
  engine->RunQuery(query, 3, 4, {{"P", zb::Variant(1)}}, *target, true);
  TQxBasicParams expected;
  expected.AddValue("P", zb::Variant(1));
  // The query's bytes come first and the parameter stream follows at once, with nothing in
  // between.
  EXPECT_EQ(server->lastQuery, "QRY" + expected.Stream()->GetAsString());
  EXPECT_EQ(server->lastClient, 3);
  EXPECT_EQ(server->lastCompany, 4);
  EXPECT_EQ(target->RecordCount(), 1);

  // A failing query raises on the main thread, and only leaves its text elsewhere; a later
  // query that succeeds keeps that text.
  server->raise = "bad query";
  // On the main thread the caller gets the exception. The same call with worker set to true
  // returns normally, and the text is then the one sign of failure.
  EXPECT_THROW(engine->RunQuery(query, 3, 4, {}, *target, true), zb::Exception);
  worker = true;
  engine->RunQuery(query, 3, 4, {}, *target, true);
  EXPECT_EQ(engine->GetErrorText(), "bad query");
  server->raise.clear();
  engine->RunQuery(query, 3, 4, {}, *target, true);
  // Success does not clear the text, so a caller cannot take a text left here as proof that the
  // latest query failed.
  EXPECT_EQ(engine->GetErrorText(), "bad query");
}

TEST_F(RWLocalEngine, LibraryComponentNamesNeverReadPastTheReport) {
  // A name is found as the marker, a byte 6, a length byte and that many characters: length 4
  // gives "Name" and leaves "yy" out. A marker at position 37 counts and one at 51 does not. A
  // length of 9 with three bytes left gives those three, and a missing length byte or another byte
  // than 6 gives an empty name. Some literals are split because a following A, B or a would be
  // read as part of the hex escape.
  struct {
    std::string bytes;
    const char* name;
  } cases[] = {
      {std::string("xx_LibComponent\x06\x04Nameyy"), "Name"},
      {std::string(36, ' ') + "_LibComponent\x06\x02"
                              "AB",
       "AB"},  // starts at position 37
      {std::string(50, ' ') + "_LibComponent\x06\x02"
                              "AB",
       ""},  // starts at 51: too late
      {std::string("_LibComponent\x06\x09"
                   "abc"),
       "abc"},                                 // length past the bytes
      {std::string("_LibComponent\x06"), ""},  // no length byte
      {std::string("_LibComponent\x07\x02"
                   "AB"),
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LibComponentNameOfBytes(c.bytes), c.name) << c.bytes;
  storedBytes =
      "_LibComponent\x06\x03"
      "Lib";
  // The bare "C" is completed to "C12" before the report is loaded, as the recorded level shows.
  EXPECT_EQ(engine->GetLibComponentName(4, "C"), "Lib");
  EXPECT_EQ(loadedLevels.back(), "C12");
  // The stored bytes still contain "Lib", so this shows that a stored ancestor class name, when
  // there is one, takes precedence over the name in the bytes.
  storedAncestor = "TrwAncestor";
  EXPECT_EQ(engine->GetLibComponentName(4, "S"), "TrwAncestor");
}

TEST_F(RWLocalEngine, FormsAndPreviewsAreRefusedOffTheMainThread) {
  worker = true;
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  const std::string refused = "Dialog form cannot be shown in this context";
  // Turns a call into the message it raised. A call that raises nothing gives "<no error>", which
  // fails the comparison instead of passing unnoticed.
  auto message = [](auto&& call) {
    try {
      call();
    } catch (const zb::Exception& e) {
      return e.Message();
    }
    return AnsiString("<no error>");
  };
  EXPECT_EQ(message([&] { engine->ShowInputFormModal(1, "S", params, true, true); }), refused);
  EXPECT_EQ(message([&] { engine->ShowInputForm(1, "S", nullptr, params, true); }), refused);
  EXPECT_EQ(message([&] { engine->PreviewResults(*results, nullptr, false); }), refused);
  // The refusal comes before any work: the report was not even loaded.
  EXPECT_TRUE(loadedLevels.empty());
}

TEST_F(RWLocalEngine, LocalQueriesRunInTheEngineProcessAndLeaveTheServerAlone) {
  Ref<zb::TMemStream> query = zb::TMemStream::Create();
  query->SetAsString("LOCALQ");
  Ref<TqxClientDataSet> target = zb::Construct<TqxClientDataSet>();
  target->AddField("N", zb::TFieldType::ftInteger);
  target->CreateDataSet();
  // An old row, put there so that its removal by the query can be seen.
  target->AppendRecord({zb::Variant(1)});
  // Would make any request to the server fail, so the empty error text below also shows that none
  // was made.
  server->raise = "the server is not asked";
  // On the main thread and elsewhere alike: no dialog check, no error text of its own.
  for (bool off : {false, true}) {
    SCOPED_TRACE(off ? "worker" : "main thread");
    worker = off;
    // The final false selects the local path, which runs the query in the engine process.
    engine->RunQuery(query, 3, 4, {{"From", zb::Variant(1)}, {"Name", zb::Variant("x")}}, *target,
                     false);
    // Client 3 and company 4 do not travel with the query: they reach the engine process through a
    // separate adapter call.
    EXPECT_EQ(CallValue("rwEngine.CallAppAdapterFunction", "AParams"), "[3|4]");
    // The bytes are the query alone. Unlike a remote query, no parameter stream is attached; the
    // parameters go separately as a flat list of names and values.
    EXPECT_EQ(CallValue("rwEngine.RunQuery", "AQueryData"), "stream:4C4F43414C51");  // "LOCALQ"
    EXPECT_EQ(CallValue("rwEngine.RunQuery", "AParams"), "[From|1|Name|x]");
    EXPECT_EQ(target->RecordCount(), 0);  // no packet came back: the old rows are gone
    EXPECT_TRUE(server->lastQuery.empty());
    EXPECT_EQ(engine->GetErrorText(), "");
  }
  EXPECT_EQ(CallsOf("rwEngine.RunQuery").size(), 2u);
}

TEST_F(RWLocalEngine, AModalInputFormOnTheMainThreadAnswersByWhatWasShown) {
  // The first case shows that a form on screen decides alone: its result 2 comes back and neither
  // run nor message matters. Without a form, message wins over run and gives 0 with the notice,
  // run alone gives 1, and neither gives 0 in silence.
  struct {
    const char* name;
    bool shown, run, message;
    int32_t result;
    bool messageShown;
  } cases[] = {
      {"shown: its modal result as it is", true, true, true, 2, false},
      {"not shown, message asked", false, false, true, 0, true},
      {"not shown, message asked with run", false, true, true, 0, true},
      {"not shown, run", false, true, false, 1, false},
      {"not shown, nothing asked", false, false, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty script leaves the form reported as not shown, which the last four cases need.
    Script(c.shown ? std::vector<std::string>{"result rwEngine.RepInFrm.Show Result bool true"}
                   : std::vector<std::string>{});
    zb::test::ScopedScriptedDialogs dialogs;
    // The fixture is shared by all cases, so the levels are cleared to let each case compare with
    // a single load.
    loadedLevels.clear();
    storedBytes = "REPORT";
    EXPECT_EQ(engine->ShowInputFormModal(5, "C", params, c.run, c.message), c.result);
    EXPECT_EQ(loadedLevels, std::vector<std::string>{"C12"});
    EXPECT_EQ(CallValue("rwEngine.OpenReportFromStream", "AStream"),
              "stream:5245504F5254");  // "REPORT"
    EXPECT_EQ(dialogs->shown,
              c.messageShown
                  ? std::vector<std::string>{"message: There are no parameters for this report"}
                  : std::vector<std::string>{});
  }
  // A report that cannot be loaded raises before any form is asked for.
  missingReport = true;
  // Counted beforehand because the cases above have already opened reports; what matters is that
  // the number does not grow.
  const size_t opened = CallsOf("rwEngine.OpenReportFromStream").size();
  zb::test::ScopedScriptedDialogs dialogs;
  EXPECT_THROW(engine->ShowInputFormModal(5, "S", params, true, true), zb::Exception);
  EXPECT_EQ(CallsOf("rwEngine.OpenReportFromStream").size(), opened);
  EXPECT_TRUE(dialogs->shown.empty());
}

// A printable test task with the ID and, when not empty, the results in their stream form.
Ref<IqxTask> RWLocalPrintableTask(const AnsiString& id, const std::string& results) {
  // Builds the task from its stream form, so the results arrive the way a stored task would carry
  // them.
  std::string form = Bytes(EmptyTaskHead("13 \"Task Test Printable\"") + "02 ");
  const uint32_t length = uint32_t(results.size());
  // Writes the length as four bytes, lowest first: 300 is 0x12C and becomes 2C 01 00 00. Empty
  // results still get their four zero bytes, as the reader expects a length in either case.
  for (int shift = 0; shift < 32; shift += 8) form += char((length >> shift) & 0xFF);
  form += results;
  Ref<TqxTestPrintableTaskProxy> task = zb::Construct<TqxTestPrintableTaskProxy>();
  task->ReadFromStream(*zb::StreamOf(form));
  // Set after the read, so that this ID is the one the task ends up with.
  task->SetID(id);
  return task;
}

TEST_F(RWLocalEngine, TaskResultsArePrintedOnlyForAPrintableTaskWithResults) {
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  Ref<zb::TMemStream> data = zb::TMemStream::Create();
  data->SetAsString("dataR1");
  results->AddResult("R1", TReportType::rtReport, data);
  // The three tasks cover results, a printable task without results and a task of a type that
  // cannot be printed.
  queue->added.push_back(RWLocalPrintableTask("T-RES", results->SaveToStream()->GetAsString()));
  queue->added.push_back(RWLocalPrintableTask("T-NONE", ""));
  Ref<TqxTestTaskProxy> plain = zb::Construct<TqxTestTaskProxy>();
  plain->SetID("T-PLAIN");
  queue->added.push_back(plain);

  struct {
    const char* id;
    // The count runs from the start of the test, not per case. T-RES therefore comes last: placed
    // earlier, its one print would be counted in the cases after it.
    size_t printed;
  } cases[] = {{"T-NONE", 0}, {"T-PLAIN", 0}, {"T-RES", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // A task with nothing to print is passed over without an error; an unknown ID, tried at the
    // end, raises one.
    engine->PrintTaskResults(c.id, "OfficeQ");
    EXPECT_EQ(CallsOf("rwPreview.PrintGroup").size(), c.printed);
  }
  EXPECT_EQ(CallValue("rwPreview.AddToGroup", "AReportResultInfo.Name"), "R1");
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.PrinterName"), "OfficeQ");
  EXPECT_EQ(CallValue("rwPreview.PrintGroup", "APrintJobInfo.PrintJobName"), "Quintara Reports");
  // The task stays queued with its results: a second print reads them from their start.
  engine->PrintTaskResults("T-RES", "OfficeQ");
  EXPECT_EQ(CallsOf("rwPreview.PrintGroup").size(), 2u);
  EXPECT_EQ(CallValue("rwPreview.AddToGroup", "AReportResultInfo.Name"), "R1");
  // A task the queue does not know is the queue's error.
  EXPECT_THROW(engine->PrintTaskResults("T-GONE", "OfficeQ"), zb::Exception);
}

}  // namespace
}  // namespace qx::test

namespace qx::test {
namespace {

// Needs just the framework's board, because the engine under test is created by the module
// register and not with hooks.
class RWLocalModuleRegistration : public FrameworkFixture {};

TEST_F(RWLocalModuleRegistration, TheModuleRegistersUnderItsNameAndMakesAnEngine) {
  RegisterRWLocalModule(*board->ModuleRegister());
  const std::vector<std::string> names = RegisteredModuleNames(*board->ModuleRegister());
  EXPECT_NE(std::find(names.begin(), names.end(), "RW Local Module"), names.end());
  // Looked up by interface ID, not by the name checked above, so both ways of finding the module
  // are covered.
  Ref<zb::IInterface> module = board->ModuleRegister()->GetModule(IqxRWLocalEngine::IID, false);
  Ref<IqxRWLocalEngine> engine = zb::Supports<IqxRWLocalEngine>(module);
  // Stops the test here if the module lacks the interface, since the calls below would go through
  // a null reference.
  ASSERT_TRUE(engine);
  // A newly made engine must offer a report writer proxy without any set-up by the caller, and
  // start with an empty report list.
  EXPECT_TRUE(engine->GetReportWriterProxy());
  EXPECT_EQ(engine->GetReportList().Count(), 0);
}

}  // namespace
}  // namespace qx::test
