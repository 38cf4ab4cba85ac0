/*
 * Exercises an event log that lives in two files, the records themselves and an ".ind" file with
 * the offset of each record. The fixture gives each test a fresh folder and fills logs with
 * predictable events, so expected texts, classes and times follow from an event's number. Events
 * reach the disk through a writer, so tests drop their log reference before they read bytes,
 * damage a file or open the log again. The later tests cover recovery from damage, callbacks,
 * failing pool tasks and several processes writing at once.
 */
#include "classlib/runtime/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "classlib/runtime/startup.h"
#include "classlib/runtime/thread_manager.h"
#include "platform/thread_name.h"
#include "support/run_program.h"
#include "support/test_build.h"

namespace zb {
namespace {

namespace fs = std::filesystem;
using ByteVector = std::vector<uint8_t>;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
ByteVector ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return ByteVector(std::istreambuf_iterator<char>(in), {});
}

class LogFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitClassLibrary(); }
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array and is
    // copied to dir_ only after the call.
    char dir[] = "/tmp/qx-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    name_ = (dir_ / "test.log").string();
  }
  // Runs after the test body has ended, so the body's own log references are gone before the
  // folder is removed.
  void TearDown() override { fs::remove_all(dir_); }

  // Adds events with fixed times: type i % 5, class "C<i % 3>", text "E<i>".
  void AddNumbered(const Ref<ILogFile>& log, int count, int first = 0) {
    // Event 19, for example, gets type 4, class "C1", text "E19" and time 45019. Times are one
    // unit apart and rise with the number, which lets the filter tests name an event by its time.
    for (int i = first; i < first + count; ++i) {
      Ref<TLogEvent> e = TLogEvent::Create(static_cast<uint8_t>(i % 5), "C" + std::to_string(i % 3),
                                           "E" + std::to_string(i), "");
      e->SetTime(45000 + i);
      log->AddEventCopy(e);
    }
  }
  // Releasing the log waits for its writer; the files are complete afterwards.
  Ref<ILogFile> Reopen(Ref<ILogFile>& log) {
    // The parameter is a reference so that the caller's own Ref is cleared; with a copy the old
    // log would stay alive and its writer would not be waited for. The caller must hold the last
    // reference.
    log = nullptr;
    return CreateLogFile(name_);
  }
  // Keeps the order of the list, so comparing the result also checks the sorting.
  std::vector<AnsiString> Texts(const Ref<IzbList>& list) {
    std::vector<AnsiString> out;
    for (int i = 0; i < list->GetCount(); ++i)
      out.push_back(As<ILogEvent>(list->Get(i))->GetText());
    return out;
  }

  fs::path dir_;
  AnsiString name_;
};

TEST_F(LogFileTest, NewLogCreatesEmptyFiles) {
  Ref<ILogFile> log = CreateLogFile(name_);
  EXPECT_TRUE(fs::exists(name_));
  EXPECT_TRUE(fs::exists(name_ + ".ind"));
  EXPECT_EQ(fs::file_size(name_), 0u);
  EXPECT_EQ(log->GetEventCount(), 0);
  EXPECT_EQ(log->GetFileName(), name_);
}

TEST_F(LogFileTest, RecordAndIndexBytes) {
  Ref<ILogFile> log = CreateLogFile(name_);
  Ref<TLogEvent> e = TLogEvent::Create(4, "Internal", "T", "D");
  // A fixed time with an exact binary form makes the first record's bytes predictable.
  e->SetTime(45000.5);
  log->AddEventCopy(e);
  log->AddEvent(3, "", "", "");
  log = nullptr;
  ByteVector data = ReadFile(name_);
  ByteVector first = {0x00,                                                 // revision
                      0x00, 0x00, 0x00, 0x00, 0x10, 0xF9, 0xE5, 0x40,       // 45000.5
                      0x04,                                                 // type
                      0x08, 'I',  'n',  't',  'e',  'r',  'n',  'a',  'l',  // class
                      0x01, 0x00, 0x00, 0x00, 'T',                          // text
                      0x01, 0x00, 0x00, 0x00, 'D'};                         // details
  // The first record takes 1 + 8 + 1 + 9 + 5 + 5 = 29 bytes: the class has a one-byte length, text
  // and details have four-byte lengths. With all three strings empty, the second takes 1 + 8 + 1 +
  // 1 + 4 + 4 = 19.
  ASSERT_EQ(data.size(), first.size() + 19);
  EXPECT_EQ(ByteVector(data.begin(), data.begin() + 29), first);
  // Starts at 29 + 9 = 38 to skip the second record's revision and time, since AddEvent is given
  // no time to compare with.
  EXPECT_EQ(ByteVector(data.begin() + 38, data.end()),
            (ByteVector{0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  // One four-byte little-endian offset per record: 0 and 0x1D, which is 29.
  EXPECT_EQ(ReadFile(name_ + ".ind"), (ByteVector{0x00, 0x00, 0x00, 0x00, 0x1D, 0x00, 0x00, 0x00}));
}

TEST_F(LogFileTest, PagingNewestFirst) {
  Ref<ILogFile> log = CreateLogFile(name_);
  AddNumbered(log, 25);
  log = Reopen(log);
  ASSERT_EQ(log->GetEventCount(), 25);
  struct Case {
    int page;
    std::vector<AnsiString> texts;
  } cases[] = {
      {1, {"E24", "E23", "E22", "E21", "E20", "E19", "E18", "E17", "E16", "E15"}},
      {3, {"E4", "E3", "E2", "E1", "E0"}},
      {4, {}},
  };
  // Pages count from 1 and a page past the end is empty, not an error. With 25 events and ten to a
  // page, page 3 holds the last five.
  for (const Case& c : cases) EXPECT_EQ(Texts(log->GetPage(c.page, 10)), c.texts) << c.page;
  // The index counts from the oldest event, so the newest of 25 has index 24 although it comes
  // first on its page.
  EXPECT_EQ(As<ILogEvent>(log->GetPage(1, 1)->Get(0))->GetIndex(), 24);
  try {
    log->GetPage(0, 10);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Page number 0 is out of bounds");
  }
  for (int bad : {25, 26, -1}) {
    try {
      log->GetEvent(bad);
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Stream read error");
    }
  }
}

TEST_F(LogFileTest, FindEvents) {
  Ref<ILogFile> log = CreateLogFile(name_);
  AddNumbered(log, 20);
  log = Reopen(log);
  TLogEventFilter f;
  // The bound is inclusive: E2 has exactly this time and is found.
  f.ToTime = 45000 + 2;  // skips the newer ones
  EXPECT_EQ(Texts(log->FindEvents(f)), (std::vector<AnsiString>{"E2", "E1", "E0"}));
  f = {};
  // EventTypes is a bit mask, so 1 << 4 selects type 4. E19, E14, E9 and E4 match, and MaxCount
  // keeps the newest two.
  f.EventTypes = 1 << 4;
  f.MaxCount = 2;
  EXPECT_EQ(Texts(log->FindEvents(f)), (std::vector<AnsiString>{"E19", "E14"}));
  f = {};
  // The class matches without case. Of the C1 events, E10 is already older than FromTime, which
  // leaves E19, E16 and E13.
  f.EventClass = "c1";
  f.FromTime = 45000 + 12;  // stops at the first older event
  EXPECT_EQ(Texts(log->FindEvents(f)), (std::vector<AnsiString>{"E19", "E16", "E13"}));
}

TEST_F(LogFileTest, MissingIndexIsRebuilt) {
  Ref<ILogFile> log = CreateLogFile(name_);
  AddNumbered(log, 7);
  log = nullptr;
  ByteVector index = ReadFile(name_ + ".ind");
  fs::remove(name_ + ".ind");
  log = CreateLogFile(name_);
  EXPECT_EQ(log->GetEventCount(), 7);
  EXPECT_EQ(ReadFile(name_ + ".ind"), index);
}

// A log cut at every byte of its last record, with its index kept or lost: every complete
// record survives, and a damaged tail leaves the note of type 4, class "Log File".
TEST_F(LogFileTest, CutLastRecordLosesOnlyThatRecord) {
  Ref<ILogFile> log = CreateLogFile(name_);
  AddNumbered(log, 3);
  log = nullptr;
  ByteVector data = ReadFile(name_), index = ReadFile(name_ + ".ind");
  // Entry three starts at byte 8 of the index. Its two low bytes are enough here: each record
  // takes 23 bytes, so the offset is 46.
  size_t lastStart = index[8] | (index[9] << 8);
  for (bool keepIndex : {true, false}) {
    for (size_t cut = lastStart; cut < data.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut) +
                   (keepIndex ? " with index" : " without index"));
      std::ofstream(name_, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(cut));
      // Each round starts without the index of the round before, which the reopened log may have
      // changed.
      fs::remove(name_ + ".ind");
      if (keepIndex)
        std::ofstream(name_ + ".ind", std::ios::binary)
            .write(reinterpret_cast<const char*>(index.data()),
                   static_cast<std::streamsize>(index.size()));
      log = CreateLogFile(name_);
      // A cut exactly at the record's start leaves two whole records and no note, even if the kept
      // index still lists a third. Any later cut leaves a fragment, which the note replaces, so
      // the count is 3.
      bool damaged = cut > lastStart;
      ASSERT_EQ(log->GetEventCount(), damaged ? 3 : 2);
      EXPECT_EQ(log->GetEvent(0)->GetText(), "E0");
      EXPECT_EQ(log->GetEvent(1)->GetText(), "E1");
      if (damaged) {
        Ref<ILogEvent> note = log->GetEvent(2);
        EXPECT_EQ(note->GetText(), "Log file has been truncated because of corruption.");
        EXPECT_EQ(note->GetEventType(), 4);
        EXPECT_EQ(note->GetEventClass(), "Log File");
      }
      log = nullptr;
    }
  }
}

TEST_F(LogFileTest, RecordWithoutIndexEntryIsRecovered) {
  Ref<ILogFile> log = CreateLogFile(name_);
  AddNumbered(log, 3);
  log = nullptr;
  fs::resize_file(name_ + ".ind", 4);  // entries of E1 and E2 lost, with a cut entry
  std::ofstream(name_ + ".ind", std::ios::binary | std::ios::app).write("\x01\x02", 2);
  log = CreateLogFile(name_);
  ASSERT_EQ(log->GetEventCount(), 3);
  EXPECT_EQ(log->GetEvent(2)->GetText(), "E2");
}

// The two vectors grow in step, one entry per callback. They need no lock as long as callbacks run
// on the adding thread, which the test checks through the thread ids.
struct Recorder : TInterfacedObject, ILogFileCallback {
  ZB_INTERFACES(TInterfacedObject, ILogFileCallback)
 public:
  void OnNewEvent(const Ref<ILogEvent>& e) override {
    texts.push_back(e->GetText());
    threads.push_back(platform::CurrentThreadId());
  }
  std::vector<AnsiString> texts;
  std::vector<uint32_t> threads;
};

TEST_F(LogFileTest, CallbacksRunOnTheAddingThreadAndClearEmptiesTheLog) {
  Ref<ILogFile> log = CreateLogFile(name_);
  Ref<Recorder> r = Construct<Recorder>();
  log->RegisterCallback(r);
  log->AddEvent(1, "X", "one", "");
  log->UnregisterCallback(r);
  log->AddEvent(1, "X", "two", "");
  EXPECT_EQ(r->texts, std::vector<AnsiString>{"one"});
  EXPECT_EQ(r->threads, std::vector<uint32_t>{platform::CurrentThreadId()});
  log = Reopen(log);
  EXPECT_EQ(log->GetEventCount(), 2);
  log->Clear();
  EXPECT_EQ(log->GetEventCount(), 0);
  EXPECT_EQ(fs::file_size(name_), 0u);
}

TEST_F(LogFileTest, FailingPoolTaskLeavesOneInternalEvent) {
  Ref<ILogFile> log = CreateLogFile(name_);
  SetGlobalLogFile(log);
  Ref<IThreadManager> pool = GlobalThreadManager();
  pool->WaitForTaskEnd(pool->RunTask([] { throw EConvertError("broken"); }, "Failing"));
  pool->WaitForTaskEnd(pool->RunTask([] { RaiseAbort(); }, "Aborting"));
  // The global reference has to go too, or Reopen would not release the last one.
  SetGlobalLogFile(nullptr);
  log = Reopen(log);
  ASSERT_EQ(log->GetEventCount(), 1);
  Ref<ILogEvent> e = log->GetEvent(0);
  EXPECT_EQ(e->GetEventType(), 4);
  EXPECT_EQ(e->GetEventClass(), "Internal");
  EXPECT_EQ(e->GetText(), "Unexpected error in thread \"Failing\"");
  // rfind with position 0 is a prefix test; what follows in the details is left open.
  EXPECT_EQ(e->GetDetails().rfind("broken\r\r", 0), 0u);
}

TEST_F(LogFileTest, ThreeProcessesWritingAtOnceLeaveConsistentFiles) {
  constexpr int kPerProcess = 300;
  std::string exe = qx::test::TestBinDir() + "/log_writer_peer";
  qx::test::TestChild writers[3];
  for (int p = 0; p < 3; ++p) {
    qx::test::ChildSpec spec;
    spec.program = exe;
    spec.args = {name_, "P" + std::to_string(p), std::to_string(kPerProcess)};
    ASSERT_EQ(writers[p].Start(spec), 0);
  }
  // All writers are started before the first wait, so they can overlap. A peer releases its log
  // before it exits, so exit code 0 means its events are written.
  for (qx::test::TestChild& writer : writers) EXPECT_EQ(writer.WaitForExitCode(), 0);
  Ref<ILogFile> log = CreateLogFile(name_);
  ASSERT_EQ(log->GetEventCount(), 3 * kPerProcess);
  // Holds the next expected number for each writer. Their events may interleave in any way, but
  // each writer's own must stay in order: "P2-17" is accepted only after "P2-16".
  std::vector<int> next(3, 0);
  for (int i = 0; i < 3 * kPerProcess; ++i) {
    AnsiString text = log->GetEvent(i)->GetText();  // every entry points at a whole record
    int p = text[1] - '0';
    EXPECT_EQ(text, "P" + std::to_string(p) + "-" + std::to_string(next[p]));
    ++next[p];
  }
}

}  // namespace
}  // namespace zb
