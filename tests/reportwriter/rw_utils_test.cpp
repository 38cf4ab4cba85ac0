// The report-writer utilities: stored reports loaded through the process-wide cache
// against the fake database server, the level keys and type letters, the parameter dumps
// and their clean-up, the dialog check, and the container frames' sizing.
#include "reportwriter/rw_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <thread>

#include "classlib/component/class_registry.h"
#include "classlib/runtime/namespace_lock.h"
#include "classlib/test_files.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/date_utils.h"
#include "reportwriter/rw_container_forms.h"
#include "reportwriter/rw_startup.h"
#include "support/data/fake_db_fixture.h"
#include "support/framework/framework_fixture.h"
#include "transport/payload_codec.h"

namespace qx::test {
namespace {

// The framework environment is installed while namespace-scope objects are initialised, so the
// fixtures below find it ready.
const bool kRwUtilsEnv = InstallFrameworkEnvironment();

using zb::Variant;

// "abc" as one final fixed-Huffman block (RFC 1951 3.2.6), bits packed from the low end:
//   1          BFINAL
//   1 0        BTYPE 01 (fixed codes), low bit first
//   10010001   'a' (0x61): literal 0-143 -> 8-bit code 0x30 + 0x61 = 0x91, high bit first
//   10010010   'b' -> 0x92
//   10010011   'c' -> 0x93
//   0000000    end of block (256): 7-bit code 0
// 34 bits: 4B 4C 4A 06 00 (the last byte padded with zeros).
const unsigned char kRwAbcDeflated[] = {0x4B, 0x4C, 0x4A, 0x06, 0x00};

// The length is passed along because deflated data may contain zero bytes, as the last byte of the
// block above does.
Variant RwBytes(const std::string& bytes) { return Variant::ByteArray(bytes.data(), bytes.size()); }

// Fixture for loads through the report cache. StoreReport puts a row on the fake server, and
// Queries tells from the server's log whether a load fetched the file, checked its date or asked
// nothing.
class ReportCache : public DataOnFakeDB {
 protected:
  void SetUp() override {
    DataOnFakeDB::SetUp();
    // The cache belongs to the process and outlives a test, so it is emptied before and after each
    // one. A row left behind would answer a load without the query that the test expects.
    FiniReportCache();
    server.AddClient(12);
    // The server's clock is fixed at noon of day 45000, as the fraction of a TDateTime is the time
    // of day.
    server.SetNow(45000.5);
  }
  void TearDown() override {
    FiniReportCache();
    DataOnFakeDB::TearDown();
  }
  // The file bytes are stored as given, so callers pass data that is already deflated, or broken
  // on purpose.
  void StoreReport(int32_t client, const char* table, int32_t nbr, const std::string& file,
                   double created, const char* type = "B") {
    // The first two letters of the table name also begin its key column:
    // "CL_REPORT_WRITER_REPORTS" gives CL_REPORT_WRITER_REPORTS_NBR.
    const AnsiString prefix = AnsiString(table).substr(0, 2);
    server.Insert(client, table,
                  {{prefix + "_REPORT_WRITER_REPORTS_NBR", Variant(nbr)},
                   {"REPORT_DESCRIPTION", Variant("Payroll Register")},
                   {"REPORT_TYPE", Variant(type)},
                   {"REPORT_FILE", RwBytes(file)},
                   {"MEDIA_TYPE", Variant("L")},
                   {"CLASS_NAME", Variant("TrwPayrollRegister")},
                   {"ANCESTOR_CLASS_NAME", Variant("TrwReport")},
                   {"EFFECTIVE_DATE", Variant::Date(40000)},
                   {"CREATION_DATE", Variant::Date(created)}});
    // REPORT_STATUS is set for system reports alone; rows of the other two tables are stored
    // without it.
    if (prefix == "SY") server.Update(client, table, nbr, {{"REPORT_STATUS", Variant("A")}});
  }
  // The report-table queries sent so far: "file" for a row load, "date" for a check.
  std::string Queries() {
    std::string out;
    for (const auto& load : server.Loads())
      for (const auto& [provider, name] : load) {
        // Other queries that the server saw are passed over, so the expected strings depend on the
        // report history tables alone.
        if (name.find("_report_writer_reports_hist") == AnsiString::npos) continue;
        out += out.empty() ? "" : ",";
        // A query that mentions the report_file column fetches the row with its content; one
        // without it is taken as the check of the creation date.
        out += name.find("report_file") != AnsiString::npos ? "file" : "date";
      }
    return out;
  }
};

TEST_F(ReportCache, AClientReportIsCachedUnderItsKeyAndCheckedByItsCreationDate) {
  const std::string abc(reinterpret_cast<const char*>(kRwAbcDeflated), sizeof kRwAbcDeflated);
  StoreReport(12, "CL_REPORT_WRITER_REPORTS", 7, abc, 44000.25);
  Ref<zb::TMemStream> stream = zb::TMemStream::Create();
  stream->SetAsString("old content");

  // The stream holds other text beforehand, so the checks below also prove that a load replaces
  // the content and leaves the position at 0.
  TrwStoredReport r = LoadReportData(7, "C12", true, *stream);
  EXPECT_EQ(stream->GetAsString(), "abc");  // inflated from the hand-made block
  EXPECT_EQ(stream->Position(), 0);
  EXPECT_EQ(r.caption, "Payroll Register (C12 7)");
  EXPECT_EQ(r.reportType, TReportType::rtReport);
  EXPECT_EQ(r.mediaType, 'L');
  EXPECT_EQ(r.className, "TrwPayrollRegister");
  EXPECT_EQ(r.ancestorClassName, "TrwReport");
  // The cache key joins the level, the domain and the client number. The client belongs in it
  // because report numbers are counted for each client's own table.
  EXPECT_TRUE(ReportCacheHasRow("C_dom_12", 7));
  EXPECT_EQ(Queries(), "file");

  // Cached: without the check nothing is asked; with it only the creation date.
  LoadReportData(7, "C12", false, *stream);
  // The log is cumulative, so an unchanged string means that this load sent no query at all.
  EXPECT_EQ(Queries(), "file");
  LoadReportData(7, "C12", true, *stream);
  EXPECT_EQ(Queries(), "file,date");
  EXPECT_EQ(stream->GetAsString(), "abc");

  // A changed creation date loads the row again and replaces the cached file.
  const std::string xyz = DeflateBytes("xyz", 3);
  // File and date change together, since the date is what the cache compares. A new file under the
  // old date would not be noticed.
  server.Update(12, "CL_REPORT_WRITER_REPORTS", 7,
                {{"REPORT_FILE", RwBytes(xyz)}, {"CREATION_DATE", Variant::Date(44001)}});
  LoadReportData(7, "C12", true, *stream);
  // The second "date" found 44001 in place of 44000.25, and the "file" after it is the reload that
  // this caused.
  EXPECT_EQ(Queries(), "file,date,date,file");
  EXPECT_EQ(stream->GetAsString(), "xyz");
  LoadReportData(7, "C12", true, *stream);
  // The reload stored the new date as well, so the next check passes with one date query and no
  // further file load.
  EXPECT_EQ(Queries(), "file,date,date,file,date");
}

TEST_F(ReportCache, SystemAndBureauReportsHaveTheirOwnKeysCaptionsAndTypes) {
  // Both reports have the number 3, so only their keys keep them apart. The 3 passed to
  // DeflateBytes is not a length: the four letters of "held" go through whole with the same value
  // in a later test.
  StoreReport(0, "SY_REPORT_WRITER_REPORTS", 3, DeflateBytes("sys", 3), 1, "X");
  StoreReport(0, "SB_REPORT_WRITER_REPORTS", 3, DeflateBytes("bur", 3), 1, "M");
  Ref<zb::TMemStream> stream = zb::TMemStream::Create();
  TrwStoredReport s = LoadReportData(3, "S", false, *stream);
  EXPECT_EQ(stream->GetAsString(), "sys");
  // System and bureau captions have no space between level and number, "(S3)", unlike the client
  // form "(C12 7)".
  EXPECT_EQ(s.caption, "Payroll Register (S3)");
  EXPECT_EQ(s.reportType, TReportType::rtASCIIFile);
  TrwStoredReport b = LoadReportData(3, "B", false, *stream);
  EXPECT_EQ(stream->GetAsString(), "bur");
  EXPECT_EQ(b.caption, "Payroll Register (B3)");
  EXPECT_EQ(b.reportType, TReportType::rtMultiClient);
  EXPECT_TRUE(ReportCacheHasRow("S", 3));
  // The bureau key includes the domain, while the system key is a plain "S".
  EXPECT_TRUE(ReportCacheHasRow("B_dom", 3));
}

TEST_F(ReportCache, MissingReportsBadLevelsAndBadFilesFailWithoutLeavingARow) {
  Ref<zb::TMemStream> stream = zb::TMemStream::Create();
  try {
    LoadReportData(99, "C12", true, *stream);
    FAIL() << "no error";
  } catch (const zb::Exception& e) {
    EXPECT_STREQ(e.what(), "Report not found");
  }
  // A failed load must not leave an empty row behind, which a later load could take for a cached
  // report.
  EXPECT_FALSE(ReportCacheHasRow("C_dom_12", 99));

  // An unknown letter, an empty level, a lower-case letter, a missing number, a number that is not
  // numeric and a negative one are all refused with the same message.
  for (const char* level : {"X", "", "c12", "C", "Cx", "C-1"}) {
    try {
      LoadReportData(1, level, false, *stream);
      ADD_FAILURE() << level;
    } catch (const zb::Exception& e) {
      EXPECT_STREQ(e.what(), "Report level is incorrect") << level;
    }
  }

  // A stored file that does not inflate is a read error; an empty one gives an empty stream.
  StoreReport(0, "SY_REPORT_WRITER_REPORTS", 5, "\xFF\xFF\xFF", 1);
  // The first byte, FF, announces block type 3, which the deflate format reserves, so inflating
  // fails at once.
  EXPECT_THROW(LoadReportData(5, "S", false, *stream), zb::EReadError);
  StoreReport(0, "SY_REPORT_WRITER_REPORTS", 6, "", 1);
  LoadReportData(6, "S", false, *stream);
  // An empty stored file is valid and is not treated as broken deflate data.
  EXPECT_EQ(stream->Size(), 0);

  // A cached report whose history row disappeared is dropped on the next check.
  StoreReport(12, "CL_REPORT_WRITER_REPORTS", 8, DeflateBytes("r", 3), 1);
  LoadReportData(8, "C12", true, *stream);
  // Changing the row's number from 8 to 9 makes the date check for 8 find nothing, as if the
  // report had been deleted.
  server.Update(12, "CL_REPORT_WRITER_REPORTS", 8, {{"CL_REPORT_WRITER_REPORTS_NBR", Variant(9)}});
  EXPECT_THROW(LoadReportData(8, "C12", true, *stream), zb::Exception);
  EXPECT_FALSE(ReportCacheHasRow("C_dom_12", 8));
}

TEST_F(ReportCache, AThreadThatHoldsTheNameSpaceLockCanStillLoad) {
  // The lock is reentrant: a holder that loads (and queries under the lock) goes on.
  StoreReport(0, "SY_REPORT_WRITER_REPORTS", 4, DeflateBytes("held", 3), 1);
  // Held until the end of the test, so the whole load runs under it. If the lock stopped being
  // reentrant, the test would hang here and not fail with a message.
  zb::TzbNameSpaceWriteLock outer;
  Ref<zb::TMemStream> stream = zb::TMemStream::Create();
  LoadReportData(4, "S", true, *stream);
  EXPECT_EQ(stream->GetAsString(), "held");
}

TEST(ReportLevels, KeysCaptionsAndTypeLetters) {
  struct {
    const char* level;
    const char* key;
    const char* caption;
    const char* prefix;
    int32_t client;
  } levels[] = {{"S", "S", "S", "SY", 0},
                {"B", "B_x", "B", "SB", 0},
                {"Bureau", "B_x", "B", "SB", 0},
                {"C12", "C_x_12", "C12 ", "CL", 12},
                {"C012", "C_x_12", "C12 ", "CL", 12}};
  // "Bureau" counts as "B", and "C012" is read as the number 12, so it shares one cache key with
  // "C12". The caption of a client level ends in a space, which separates it from the report
  // number that follows.
  for (const auto& c : levels) {
    TrwReportLevel l = ParseReportLevel(c.level, "x");
    EXPECT_EQ(l.cacheKey, c.key) << c.level;
    EXPECT_EQ(l.captionLevel, c.caption) << c.level;
    EXPECT_EQ(l.prefix, c.prefix) << c.level;
    EXPECT_EQ(l.clientNumber, c.client) << c.level;
  }
  struct {
    const char* letter;
    TReportType type;
  } types[] = {{"A", TReportType::rtASCIIFile}, {"X", TReportType::rtASCIIFile},
               {"C", TReportType::rtCheck},     {"H", TReportType::rtHR},
               {"L", TReportType::rtTaxReturn}, {"R", TReportType::rtTaxReturn},
               {"T", TReportType::rtTaxReturn}, {"M", TReportType::rtMultiClient},
               {"B", TReportType::rtReport},    {"", TReportType::rtReport},
               {"a", TReportType::rtReport}};
  // Letters are matched exactly: the lower-case "a" is not "A" and falls back to rtReport, as do
  // "B" and the empty text.
  for (const auto& c : types) EXPECT_EQ(ReportTypeOfLetter(c.letter), c.type) << c.letter;
}

TEST(ReportParamDumps, NamesKeepSafeCharactersAndCarryThreadAndTime) {
  // 2 March 2024 14:05:09.007 = day 45353 + (14*3600 + 5*60 + 9.007) / 86400.
  const zb::TDateTime t = 45353 + (14 * 3600 + 5 * 60 + 9.007) / 86400.0;
  // A name is built from the cleaned report name, the thread number, the date as month, day and
  // year, and the time down to milliseconds: 030224 and 140509007 for the moment above.
  struct {
    const char* name;
    const char* file;
  } cases[] = {
      {"Payroll/Register", "Payroll_Register 4321 030224_140509007.rwp"},
      {"", "4321 030224_140509007.rwp"},
      {"a.b,c;d~e_[f]{g}!@#$%^()-+=`", "a.b,c;d~e_[f]{g}!@#$%^()-+=` 4321 030224_140509007.rwp"},
      {"x\\y:z*?\"<>|\t\xE9", "x_y_z________ 4321 030224_140509007.rwp"},
      {"../up", ".._up 4321 030224_140509007.rwp"}};
  // An empty name also drops the space after it. Each unsafe byte becomes one underscore, so the
  // eight after "z" give eight. In "../up" the dots stay but the slash goes, which keeps the file
  // inside its folder.
  for (const auto& c : cases) EXPECT_EQ(RWParamsDumpName(c.name, 4321, t), c.file) << c.name;
}

TEST(ReportParamDumps, DumpsAreNewPrivateFilesThatReadBack) {
  zb::testfiles::TempFolder temp("qx-rwp");
  const AnsiString saved = zb::AppTempFolder();
  // Dumps go below the temporary folder, so the test points it at a folder of its own and restores
  // it as soon as the files are written, before an assertion can end the test.
  zb::SetAppTempFolder(temp.Path(""));
  TrwReportParams params;
  params.AddParam("Company", Variant(int32_t(17)));
  params.SetCopies(3);
  std::vector<AnsiString> files;
  // Three dumps in quick succession may fall into the same millisecond and would then get the same
  // name. The comparison of the paths below requires a new name for each.
  for (int i = 0; i < 3; ++i) files.push_back(DumpReportParams(params, "Payroll/Register"));
  zb::SetAppTempFolder(saved);
  for (size_t i = 0; i < files.size(); ++i) {
    const AnsiString& f = files[i];
    EXPECT_EQ(f.rfind(temp.Path("rwParams/Payroll_Register "), 0), 0u) << f;
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link would not pass for the file it points
    // to.
    ASSERT_EQ(::lstat(f.c_str(), &st), 0);
    // Only the owner may read and write a dump, as it holds the report's parameters.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(files[j], f);  // a taken name is made again
    Ref<zb::TMemStream> s = zb::TMemStream::Create();
    s->LoadFromFile(f);
    // Rewound before reading, so that the parameters are read from the first byte wherever loading
    // leaves the position.
    s->SetPosition(0);
    TrwReportParams back;
    back.ReadFromStream(s->RealStream());
    ASSERT_NE(back.FindParam("Company"), nullptr);
    EXPECT_EQ(back.FindParam("Company")->Value().AsInteger(), 17);
    EXPECT_EQ(back.Copies(), 3);
  }
}

TEST(ReportParamDumps, StartUpDeletesDumpsOlderThanEightDays) {
  zb::testfiles::TempFolder temp("qx-rwp");
  const AnsiString folder = temp.Path("rwParams/");
  const auto now = std::chrono::system_clock::now();
  struct {
    const char* name;
    int hoursOld;
    bool stays;
  } files[] = {{"nine.rwp", 9 * 24, false},
               {"eight.rwp", 8 * 24 + 1, false},
               {"seven.rwp", 7 * 24, true},
               {"new.rwp", 0, true},
               {"old.txt", 30 * 24, true}};
  // Without this first call the test files could not be written, because nothing else here makes
  // the folder.
  CleanRWParamsFolder(folder, now);  // creates the folder
  for (const auto& f : files) {
    const std::string path = folder + f.name;
    std::ofstream(path) << "x";
    // The age is counted back from the same `now` that the clean-up receives, so the limit is
    // tested without depending on how long the test runs. "eight.rwp" is one hour past eight days.
    const time_t when = std::chrono::system_clock::to_time_t(now - std::chrono::hours(f.hoursOld));
    utimbuf times{when, when};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  }
  CleanRWParamsFolder(folder, now);
  for (const auto& f : files) {
    struct stat st;
    // "old.txt" is the oldest file at 30 days and must still be there, since the clean-up takes
    // only dumps with the .rwp ending.
    EXPECT_EQ(::stat((folder + f.name).c_str(), &st) == 0, f.stays) << f.name;
  }
}

TEST(ReportParamDumps, TheReportWritersStartUpClearsOldDumpsAndRegistersTheDdsClasses) {
  zb::testfiles::TempFolder temp("qx-rwp");
  const AnsiString saved = zb::AppTempFolder();
  zb::SetAppTempFolder(temp.Path(""));
  const auto now = std::chrono::system_clock::now();
  ::mkdir(RWParamsFolder().c_str(), 0700);
  // The path is built while the temporary folder is redirected and kept as text, so it stays valid
  // after the folder setting is restored.
  const std::string old = RWParamsFolder() + "old.rwp";
  std::ofstream(old) << "x";
  const time_t when = std::chrono::system_clock::to_time_t(now - std::chrono::hours(24 * 9));
  utimbuf times{when, when};
  ASSERT_EQ(::utime(old.c_str(), &times), 0);
  // Start-up takes the time as an argument, so the nine-day-old file is past the limit by the
  // test's own clock.
  InitReportWriter(now);
  zb::SetAppTempFolder(saved);
  struct stat st;
  EXPECT_NE(::stat(old.c_str(), &st), 0);
  EXPECT_NE(zb::GetClass("TddsDataDictionary"), nullptr);
  FiniReportWriter();
  // Shutting down takes the class out of the registry again, so other tests in the process do not
  // find it there.
  EXPECT_EQ(zb::GetClass("TddsDataDictionary"), nullptr);
}

TEST(ReportDialogs, DialogsOnlyOnTheMainThread) {
  EXPECT_NO_THROW(CheckDialogAllowed());
  std::string error;
  // The exception is caught inside the thread, as one that leaves a thread function ends the
  // process. The text is read after the join, so the two threads do not touch it at the same time.
  std::thread worker([&] {
    try {
      CheckDialogAllowed();
    } catch (const zb::Exception& e) {
      error = e.what();
    }
  });
  worker.join();
  EXPECT_EQ(error, "Dialog form cannot be shown in this context");
}

// A host window of a given client rectangle.
class RwFakeHost : public IrwHostWindow {
 public:
  // Public and changeable, so a test can resize the host between two calls of FrameResize.
  TrwRect rect{0, 0, 300, 200};
  TrwRect ClientRect() override { return rect; }
  int32_t WindowHandle() override { return 77; }
};

// An input form and a preview that record the bounds they are given.
class RwBoundsRecorder : public zb::TzbInterfacedObject,
                         public virtual IrwReportInputForm,
                         public virtual IqxRWPreview {
  ZB_INTERFACES(zb::TzbInterfacedObject, IrwReportInputForm, IqxRWPreview)
 public:
  std::vector<std::string> calls;
  void CloseOK() override {}
  void CloseCancel() override {}
  bool Show(int32_t, bool) override { return true; }
  TrwFormBounds GetFormBounds() override { return {}; }
  // Records width and height, whereas SetBounds below records the right and bottom edges. For a
  // rectangle that starts at 0,0 both give the same text.
  void SetFormBounds(const TrwFormBounds& b) override {
    calls.push_back(std::to_string(b.Left) + "," + std::to_string(b.Top) + "," +
                    std::to_string(b.Width) + "," + std::to_string(b.Height));
  }
  TrwRect GetBounds() override { return {}; }
  void SetBounds(const TrwRect& r) override {
    calls.push_back(std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
                    std::to_string(r.Right) + "," + std::to_string(r.Bottom));
  }
};

TEST(ReportContainers, FramesSizeWhatTheyHoldAndTheModalFormFitsTheInputForm) {
  RwFakeHost host;
  host.rect = {10, 20, 310, 220};
  Ref<RwBoundsRecorder> form = zb::Construct<RwBoundsRecorder>();
  TrwInputFormContainer frame(&host);
  // Resizing an empty frame must be harmless, as the form is set only on the next line.
  frame.FrameResize();  // nothing held: nothing sized
  // Setting the form sizes it at once. The host rectangle 10,20,310,220 is 300 by 200, and the
  // form gets that size at the frame's origin: "0,0,300,200".
  frame.SetInputForm(form);
  host.rect = {0, 0, 640, 480};
  frame.FrameResize();
  frame.SetInputForm(nullptr);
  frame.FrameResize();
  // Two entries show that neither the resize before the form was set nor the one after it was
  // released reached the form.
  EXPECT_EQ(form->calls, (std::vector<std::string>{"0,0,300,200", "0,0,640,480"}));

  Ref<RwBoundsRecorder> preview = zb::Construct<RwBoundsRecorder>();
  TrwPreviewContainer previewFrame(&host);
  previewFrame.SetPreview(preview);
  // A preview is sized as soon as it is set, too, without a call of FrameResize.
  EXPECT_EQ(preview->calls, (std::vector<std::string>{"0,0,640,480"}));

  TrwModalInputForm modal;
  EXPECT_EQ(modal.ClientWidth(), 358);
  EXPECT_EQ(modal.ClientHeight(), 237);
  EXPECT_EQ(modal.InputFormContainer().ParentForm(), &modal);
  // The form's size follows from the edges: 405 - 5 = 400 wide and 310 - 10 = 300 high. Its
  // position does not matter, and the button panel adds to the height alone.
  SizeToInputForm(modal, TrwRect{5, 10, 405, 310});
  EXPECT_EQ(modal.ClientWidth(), 400);
  EXPECT_EQ(modal.ClientHeight(), 337);  // 300 + the button panel's 37

  // Closing always asks the module to close the input form with the modal result.
  std::vector<int32_t> closed;
  // Returning true lets the form close; CloseQuery is expected to return the same answer.
  modal.closeInputForm = [&](int32_t result, TrwReportParams*) {
    closed.push_back(result);
    return true;
  };
  EXPECT_TRUE(modal.CloseQuery(1));
  EXPECT_EQ(modal.ShowModal(), 2);  // headless: cancelled at once
  // ShowModal also went through the callback, with its result 2 after the 1 of the direct
  // CloseQuery.
  EXPECT_EQ(closed, (std::vector<int32_t>{1, 2}));
}

}  // namespace
}  // namespace qx::test
