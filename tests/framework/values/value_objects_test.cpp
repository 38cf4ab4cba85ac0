// Task and request summaries, global flag information, progress levels and the task types'
// parameter and result objects: their plain forms against bytes worked out by hand, and
// the behaviour around them.

#include "framework/values/value_objects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "classlib/object_stream_bytes.h"
#include "classlib/runtime/startup.h"
#include "classlib/test_files.h"
#include "framework/values/ach_options.h"
#include "framework/values/global_flag_info.h"
#include "framework/values/progress_info.h"
#include "framework/values/quarter_end_objects.h"
#include "framework/values/task_info.h"
#include "framework/values/tax_payments_params.h"
#include "support/golden_bytes.h"

namespace qx {
namespace {

using test::Bytes;
using zb::ErrorText;
using zb::PlainForm;
using zb::ReadPlain;
using zb::StreamOf;

// A task as the task queue would hand it out.
class FakeTask : public zb::TInterfacedObject, public virtual IqxTask {
  ZB_INTERFACES(zb::TInterfacedObject, IqxTask)
 public:
  // The string values all differ, so a summary that mixes up two of them produces other bytes. In
  // particular User "bob" and Domain "dom" have the same length and would otherwise be easy to
  // swap unnoticed.
  AnsiString id = "T1", taskType = "Rep", user = "bob", domain = "dom", email = "a@b",
             caption = "Cap", status = "Stat";
  // Priority 300 needs more than one byte, which makes the byte order visible: 300 = 0x012C is
  // stored as 2C 01 00 00.
  int32_t number = 7, priority = 300, days = 5;
  bool send = true, seen = true;
  uint8_t condition = 3, state = 2;
  // Both doubles have an exact binary form, so the tests can compare them with EXPECT_EQ and spell
  // out their bytes.
  double lastChange = 45000.0, startTime = 0.5;

  AnsiString GetID() override { return id; }
  int32_t GetNumber() override { return number; }
  AnsiString GetTaskType() override { return taskType; }
  AnsiString GetUser() override { return user; }
  AnsiString GetDomain() override { return domain; }
  int32_t GetPriority() override { return priority; }
  AnsiString GetNotificationEmail() override { return email; }
  bool GetSendEmailNotification() override { return send; }
  uint8_t GetNotificationCondition() override { return condition; }
  double GetLastChange() override { return lastChange; }
  uint8_t GetState() override { return state; }
  AnsiString GetCaption() override { return caption; }
  AnsiString GetStatus() override { return status; }
  bool GetSeenByUser() override { return seen; }
  int32_t GetDaysToStayInQueue() override { return days; }
  double GetStartTime() override { return startTime; }
  // Not read by the summaries.
  void SetID(const AnsiString&) override {}
  void SetPriority(int32_t) override {}
  void SetNotificationEmail(const AnsiString&) override {}
  void SetSendEmailNotification(bool) override {}
  void SetNotificationCondition(uint8_t) override {}
  void SetCaption(const AnsiString&) override {}
  AnsiString GetLog() override { return {}; }
  AnsiString GetExceptions() override { return {}; }
  AnsiString GetWarnings() override { return {}; }
  AnsiString GetNotes() override { return {}; }
  void AddException(const AnsiString&) override {}
  void AddWarning(const AnsiString&) override {}
  void AddNote(const AnsiString&) override {}
  Ref<zb::IQxDualStream> GetAsStream() override { return nullptr; }
  void SetAsStream(zb::IQxDualStream&) override {}
};

// With these defaults (state 3, no error, warning "w") the summary's status works out as "Finished
// with warnings", which is the text kTaskRequestInfo expects. Changing a default here means
// changing that constant.
class FakeRequest : public zb::TInterfacedObject, public virtual IqxTaskRequest {
  ZB_INTERFACES(zb::TInterfacedObject, IqxTaskRequest)
 public:
  AnsiString id = "R1", progress = "50%", error, warning = "w";
  uint8_t state = 3;
  AnsiString GetID() override { return id; }
  AnsiString GetProgress() override { return progress; }
  double GetStartTime() override { return 1.0; }
  double GetFinishTime() override { return 2.0; }
  uint8_t GetState() override { return state; }
  AnsiString GetErrorText() override { return error; }
  AnsiString GetWarningText() override { return warning; }
  // Not read by the summaries.
  AnsiString GetMethodName() override { return {}; }
  AnsiString GetRouteName() override { return {}; }
  Ref<zb::IzbListOfValues> GetParams() override { return nullptr; }
  Ref<zb::IzbListOfValues> GetResults() override { return nullptr; }
};

// Doubles used below, little-endian IEEE 754.
#define D_0_5 "00 00 00 00 00 00 E0 3F "
// The trailing space inside each macro keeps its last hex pair apart from the literal that follows
// when the compiler joins adjacent strings. For 1.0 the exponent field is 1023 = 0x3FF, hence 3F
// F0 read from the end.
#define D_1 "00 00 00 00 00 00 F0 3F "
#define D_2 "00 00 00 00 00 00 00 40 "
// The exponent field is 1023 + 15 = 1038 = 0x40E and the fraction starts with 5F9, giving 40 E5 F9
// followed by zeros, stored lowest byte first.
#define D_45000 "00 00 00 00 00 F9 E5 40 "  // 45000 = 0xAFC8 = 1.0101111110010b x 2^15

// Real bytes, already converted by Bytes, matching the defaults of FakeTask field by field. Two
// string forms occur: most strings carry a one-byte length, while Status has a four-byte length.
// The order is that of the stream, not of the getters.
const std::string kTaskInfo = Bytes(
    "00 "                    // revision
    "02 \"T1\" "             // ID
    "07 00 00 00 "           // Number
    "03 \"Rep\" "            // TaskType
    "03 \"dom\" "            // Domain (before User)
    "03 \"bob\" "            // User
    "02 "                    // State
    "2C 01 00 00 "           // Priority 300
    "03 \"a@b\" "            // NotificationEmail
    "01 "                    // SendEmailNotification
    "03 \"Cap\" "            // Caption
    "04 00 00 00 \"Stat\" "  // Status (String)
    D_45000                  // LastChange
    "01 "                    // SeenByUser
    "05 00 00 00 "           // DaysToStayInQueue
    D_0_5                    // StartTime
    "03");                   // NotificationCondition

// Status is not copied from the request but derived from its state and texts. Its length byte 0x16
// is 22, the number of characters in the phrase.
const std::string kTaskRequestInfo = Bytes(
    "00 02 \"R1\" "                   // revision, ID
    "03 00 00 00 \"50%\" "            // Progress (String)
    "16 \"Finished with warnings\" "  // Status (22 characters)
    D_1 D_2);                         // StartTime, FinishTime

// Domain sits between Text2 and Text3 in the stream. The letters follow neither the field order
// nor the numbering, so a reader that takes the four texts in a row ends up with "d" in Text3.
const std::string kGlobalFlagInfo = Bytes(
    "00 01 \"F\" "        // revision, FlagName
    "01 \"a\" 01 \"b\" "  // Text1, Text2
    "01 \"d\" "           // Domain
    "01 \"c\" 01 \"e\" "  // Text3, Text4
    D_1);                 // FlagTime

// Unlike the constants above, this one is still notation, not bytes: it has to pass through Bytes
// once, after a revision has been put in front. That lets the same text serve for a single object
// and for a child inside a collection. The two lists that FillTaxParam leaves alone appear as zero
// lengths.
const std::string kTaxParamOwn =
    "0C 00 00 00 "          // ClNbr 12
    "03 00 00 00 \"C12\" "  // CustomClientNumber
    "03 00 00 00 \"1,2\" "  // FedTaxLiabilityList
    "00 00 00 00 "          // StateTaxLiabilityList
    "01 00 00 00 \"3\" "    // SUITaxLiabilityList
    "00 00 00 00 ";         // LocalTaxLiabilityList

// Holds only what revisions 0 and 1 have in common. The revision byte in front and the
// DisplayCoNbrAndName byte behind are added by each test, so one text covers both revisions. The
// threshold is an eight-byte integer scaled by 10000: 1.5 becomes 15000 = 0x3A98, stored as 98 3A
// and six zeros.
const std::string kACHOwn =
    "01 00 "                          // BalanceBatches, BlockDebits
    "02 00 00 00 "                    // CombineTrans
    "01 00 00 00 00 00 00 00 00 01 "  // UseSBEIN .. EffectiveDate
    "98 3A 00 00 00 00 00 00 "        // CombineTreshold 1.5 = 15000
    "01 00 00 00 \"X\" "              // CoId
    "00 00 00 00 "                    // SBEINOverride
    "01 00 00 00 \"H\" "              // Header
    "00 00 00 00 ";                   // Footer

const std::string kFilterItemOwn =
    "01 00 00 00 02 00 00 00 "  // ClNbr 1, CoNbr 2
    "01 "                       // Consolidation
    "02 \"Co\" ";               // Caption

// ErrorMessage and Data both start with a four-byte length, whereas CoCustomNumber and CoName have
// one length byte and so are limited to 255 characters.
const std::string kResultItemOwn =
    "02 \"C1\" 01 \"N\" "    // CoCustomNumber, CoName
    "00 " D_1 D_2            // Consolidation, TimeStampStarted/Finished
    "01 00 00 00 \"E\" "     // ErrorMessage
    "03 00 00 00 \"xyz\" ";  // Data (nested stream)

// The numbers are signed 32-bit values: -1 is four FF bytes, and 256 = 0x100 puts its only set bit
// in the second byte, which would expose a wrong byte order or a one-byte field.
const std::string kQECFilterItemOwn =
    "FF FF FF FF 00 01 00 00 "  // Number1 -1, Number2 256
    "01 \"t\" ";                // Text

const std::string kQECResultItemOwn = "02 00 00 00 \"ab\" ";  // Data

Ref<zb::IQxDualStream> DataOf(const std::string& bytes) { return StreamOf(bytes); }

// Takes the interface, so the same values can go into a free-standing object or into an item just
// added to a collection. They must stay in step with kTaxParamOwn; the state and local lists are
// left unset on purpose of the zero lengths there.
void FillTaxParam(IqxTaxPaymentsTaskParam& p) {
  p.SetClNbr(12);
  p.SetCustomClientNumber("C12");
  p.SetFedTaxLiabilityList("1,2");
  p.SetSUITaxLiabilityList("3");
}

void FillACH(IqxACHOptions& o) {
  o.SetBalanceBatches(true);
  o.SetCombineTrans(2);
  o.SetUseSBEIN(true);
  o.SetEffectiveDate(true);
  // The setter takes the scaled integer, so 15000 stands for 1.5.
  o.SetCombineTreshold(15000);
  o.SetCoId("X");
  o.SetHeader("H");
  // This option is not part of kACHOwn; it yields the final 01 that the expected bytes append
  // separately.
  o.SetDisplayCoNbrAndName(true);
}

void FillFilterItem(IqxPreprocessQuarterEndTaskFilterItem& i) {
  i.SetClNbr(1);
  i.SetCoNbr(2);
  i.SetConsolidation(true);
  i.SetCaption("Co");
}

// Consolidation is not set here, so the expected 00 in kResultItemOwn also checks its starting
// value.
void FillResultItem(IqxPreprocessQuarterEndTaskResultItem& i) {
  i.SetCoCustomNumber("C1");
  i.SetCoName("N");
  i.SetTimeStampStarted(1.0);
  i.SetTimeStampFinished(2.0);
  i.SetErrorMessage("E");
  i.SetData(DataOf("xyz"));
}

void FillQECFilterItem(IqxQECTaskFilterItem& i) {
  i.SetNumber1(-1);
  i.SetNumber2(256);
  i.SetText("t");
}

class ValueObjectsTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of this suite. ReadPlain looks classes up by type ID, so the
  // value objects have to be registered by then. The byte constants above are built earlier,
  // during static initialisation, so Bytes must work without this setup.
  static void SetUpTestSuite() {
    zb::InitClassLibrary();
    InitValueObjects();
  }
};

struct GoldenCase {
  // Serves both as the expected GetTypeID of a built object and as the key under which ReadPlain
  // creates one.
  const char* typeId;
  std::string bytes;
  // Builds the object through its own operations; null for classes without setters.
  std::function<Ref<zb::IzbInterfacedObject>()> build;
};

TEST_F(ValueObjectsTest, PlainFormsMatchHandWrittenBytes) {
  // Both fakes live until the end of the test, which the lambdas below rely on because they
  // capture them by reference.
  FakeTask task;
  FakeRequest request;
  // Each row pairs a type ID with its complete plain form. For a collection that form is a
  // revision byte, a four-byte child count, and then for each child its length-prefixed type ID
  // followed by the child's own plain form, including the child's revision.
  const GoldenCase cases[] = {
      {"TaskInfo", kTaskInfo, [&] { return TqxTaskInfo::CreateFromTask(task); }},
      {"TaskRequestInfo", kTaskRequestInfo, [&] { return TqxTaskRequestInfo::Create(request); }},
      {"GlobalFlagInfo", kGlobalFlagInfo, nullptr},
      {"TaxPaymentsTaskParam", Bytes("00 " + kTaxParamOwn),
       [] {
         auto p = zb::Construct<TqxTaxPaymentsTaskParam>();
         FillTaxParam(*p);
         return p;
       }},
      {"TaxPaymentsTaskParams",
       // revision, one child: type ID (20 characters), its plain form
       Bytes("00 01 00 00 00 14 \"TaxPaymentsTaskParam\" 00 " + kTaxParamOwn),
       [] {
         auto c = zb::Construct<TqxTaxPaymentsTaskParams>();
         // AddParam creates the item inside the collection and hands it back, so filling the
         // returned item changes what the collection writes.
         FillTaxParam(*c->AddParam());
         return c;
       }},
      {"ACHOptions", Bytes("01 " + kACHOwn + "01"),  // revision 1 ends with DisplayCoNbrAndName
       [] {
         auto o = zb::Construct<TqxACHOptions>();
         FillACH(*o);
         return o;
       }},
      {"PrepQETskFltItem", Bytes("00 " + kFilterItemOwn),
       [] {
         auto i = zb::Construct<TqxPreprocessQuarterEndTaskFilterItem>();
         FillFilterItem(*i);
         return i;
       }},
      {"PrepQETskFilter", Bytes("00 01 00 00 00 10 \"PrepQETskFltItem\" 00 " + kFilterItemOwn),
       [] {
         auto c = zb::Construct<TqxPreprocessQuarterEndTaskFilter>();
         // The child's type ID has 16 characters, hence the length byte 0x10 in the expected
         // bytes.
         FillFilterItem(*c->AddItem());
         return c;
       }},
      {"PrepQETskResItem", Bytes("00 " + kResultItemOwn),
       [] {
         auto i = zb::Construct<TqxPreprocessQuarterEndTaskResultItem>();
         FillResultItem(*i);
         return i;
       }},
      {"PrepQETskResult", Bytes("00 01 00 00 00 10 \"PrepQETskResItem\" 00 " + kResultItemOwn),
       [] {
         auto c = zb::Construct<TqxPreprocessQuarterEndTaskResult>();
         FillResultItem(*c->AddItem());
         return c;
       }},
      {"QECTaskFilterItem", Bytes("00 " + kQECFilterItemOwn),
       [] {
         auto i = zb::Construct<TqxQECTaskFilterItem>();
         FillQECFilterItem(*i);
         return i;
       }},
      {"QECTaskFilter", Bytes("00 01 00 00 00 11 \"QECTaskFilterItem\" 00 " + kQECFilterItemOwn),
       [] {
         auto c = zb::Construct<TqxQECTaskFilter>();
         // Here the child's type ID has 17 characters, hence 0x11.
         FillQECFilterItem(*c->AddItem());
         return c;
       }},
      {"PrepQECTskResItem", Bytes("00 " + kQECResultItemOwn),
       [] {
         // The result classes go by type IDs beginning with "PrepQEC", unlike the filter classes,
         // which begin with "QEC". The ID is part of the stream, so the two spellings must be kept
         // as they are.
         auto i = zb::Construct<TqxQECTaskResultItem>();
         i->SetData(DataOf("ab"));
         return i;
       }},
      {"PrepQECTskResult", Bytes("00 01 00 00 00 11 \"PrepQECTskResItem\" 00 " + kQECResultItemOwn),
       [] {
         auto c = zb::Construct<TqxQECTaskResult>();
         c->AddItem()->SetData(DataOf("ab"));
         return c;
       }},
  };
  for (const GoldenCase& c : cases) {
    // All rows run through the same assertions, so the type ID is attached to each failure to tell
    // them apart.
    SCOPED_TRACE(c.typeId);
    // An empty std::function tests as false; GlobalFlagInfo therefore skips the build step and is
    // checked only by reading and writing back.
    if (c.build) {
      Ref<zb::IzbInterfacedObject> built = c.build();
      EXPECT_EQ(built->GetTypeID(), c.typeId);
      // Checks the writer alone against the expected bytes, before any reading takes place, so a
      // failure here points to the writing side.
      EXPECT_EQ(PlainForm(*built), c.bytes);
    }
    // Read through the object factory (the class is registered under its type ID), written
    // back unchanged, and cloned through the self-describing form.
    Ref<zb::IzbInterfacedObject> read = ReadPlain(c.typeId, c.bytes);
    EXPECT_EQ(PlainForm(*read), c.bytes);
    EXPECT_EQ(PlainForm(*read->Clone()), c.bytes);
  }
}

// The test above compares bytes; this one compares values, so a getter that hands back a
// neighbouring field shows up. For example 2C 01 00 00 must come back as priority 300.
TEST_F(ValueObjectsTest, TaskInfoReadsEveryFieldIntoItsGetter) {
  auto info = zb::As<IqxTaskInfo>(ReadPlain("TaskInfo", kTaskInfo));
  EXPECT_EQ(info->GetID(), "T1");
  EXPECT_EQ(info->GetNumber(), 7);
  EXPECT_EQ(info->GetTaskType(), "Rep");
  // The stream holds Domain first; each lands in its own field.
  EXPECT_EQ(info->GetUser(), "bob");
  EXPECT_EQ(info->GetDomain(), "dom");
  EXPECT_EQ(info->GetState(), 2);
  EXPECT_EQ(info->GetPriority(), 300);
  EXPECT_EQ(info->GetNotificationEmail(), "a@b");
  EXPECT_TRUE(info->GetSendEmailNotification());
  EXPECT_EQ(info->GetCaption(), "Cap");
  EXPECT_EQ(info->GetStatus(), "Stat");
  EXPECT_EQ(info->GetLastChange(), 45000.0);
  EXPECT_TRUE(info->GetSeenByUser());
  EXPECT_EQ(info->GetDaysToStayInQueue(), 5);
  EXPECT_EQ(info->GetStartTime(), 0.5);
  EXPECT_EQ(info->GetNotificationCondition(), 3);
}

TEST_F(ValueObjectsTest, TaskInfoStatusIsLongButShortStringsAreNot) {
  auto task = zb::Construct<FakeTask>();
  // 70000 is beyond 65535, so neither a one-byte nor a two-byte length could hold it; the text
  // survives only with the four-byte length.
  task->status = std::string(70000, 's');
  auto info = TqxTaskInfo::CreateFromTask(*task);
  auto back = zb::As<IqxTaskInfo>(ReadPlain("TaskInfo", PlainForm(*info)));
  EXPECT_EQ(back->GetStatus(), task->status);

  // 256 is one more than a one-byte length can express. The fake's long status stays in place,
  // which is harmless because that field has the wide length.
  task->caption = std::string(256, 'c');
  // Creating the summary stands outside ErrorText, so it must succeed: the limit applies when the
  // object is written, not when the caption is copied.
  auto tooLong = TqxTaskInfo::CreateFromTask(*task);
  EXPECT_EQ(ErrorText([&] { PlainForm(*tooLong); }), "String is long");
}

TEST_F(ValueObjectsTest, TaskInfoFromFileSkipsTheFirstByte) {
  zb::testfiles::TempFolder folder;
  std::string path = folder.Path("task.dat");
  // The file is one extra byte followed by the plain form. 7F differs from the revision byte 00,
  // so a reader that fails to skip it does not see a valid revision by chance.
  zb::testfiles::WriteFile(path, Bytes("7F") + kTaskInfo);
  auto info = TqxTaskInfo::CreateFromFile(path);
  EXPECT_EQ(PlainForm(*info), kTaskInfo);
  // The file is only read.
  EXPECT_EQ(zb::testfiles::ReadFile(path), Bytes("7F") + kTaskInfo);
  // Only the presence of an error text is required for a missing file, not its wording.
  EXPECT_NE(ErrorText([&] { TqxTaskInfo::CreateFromFile(folder.Path("missing.dat")); }), "");
}

// State alone decides the status for 0 to 2, even when texts are present: state 1 with error "x"
// is still "Starting". In state 3 an error outranks a warning, and with neither the request
// finished successfully. State 4 gives an empty status.
TEST_F(ValueObjectsTest, RequestStatusFollowsStateAndTexts) {
  struct Case {
    uint8_t state;
    const char* error;
    const char* warning;
    const char* status;
  } cases[] = {
      {0, "", "", "Waiting for resources"},
      {1, "x", "", "Starting"},
      {2, "", "w", "Executing"},
      {3, "x", "w", "Finished with exceptions"},
      {3, "", "w", "Finished with warnings"},
      {3, "", "", "Finished successfully"},
      {4, "x", "w", ""},
  };
  for (const Case& c : cases) {
    auto request = zb::Construct<FakeRequest>();
    request->state = c.state;
    request->error = c.error;
    request->warning = c.warning;
    // The status is worked out from the request passed to Create, so each row uses a fresh one. In
    // the failure message the state is cast to int because a uint8_t would print as a character.
    EXPECT_EQ(TqxTaskRequestInfo::Create(*request)->GetStatus(), c.status)
        << int(c.state) << " " << c.error << " " << c.warning;
  }
}

TEST_F(ValueObjectsTest, GlobalFlagInfoKeepsTheStreamsDomainAndCountsUses) {
  auto flag = zb::As<IqxGlobalFlagInfo>(ReadPlain("GlobalFlagInfo", kGlobalFlagInfo));
  EXPECT_EQ(flag->GetFlagName(), "F");
  EXPECT_EQ(flag->GetText1(), "a");
  EXPECT_EQ(flag->GetText2(), "b");
  EXPECT_EQ(flag->GetDomain(), "d");
  EXPECT_EQ(flag->GetText3(), "c");
  EXPECT_EQ(flag->GetText4(), "e");
  EXPECT_EQ(flag->GetFlagTime(), 1.0);
  // Both calls return the count after the change, and counting starts at zero: 1, 2, then back to
  // 1.
  EXPECT_EQ(flag->IncUseCount(), 1);
  EXPECT_EQ(flag->IncUseCount(), 2);
  EXPECT_EQ(flag->DecUseCount(), 1);
  // Reading again leaves the use count alone.
  zb::As<zb::IzbInterfacedObject>(flag)->ReadFromStream(*StreamOf(kGlobalFlagInfo));
  // The count stood at 1 before the second read, so 2 shows it was kept; a reset would give 1
  // here. The count is not part of the stream.
  EXPECT_EQ(flag->IncUseCount(), 2);
}

TEST_F(ValueObjectsTest, GlobalFlagNameOf256CharactersCannotBeWritten) {
  std::string bytes = kGlobalFlagInfo;
  // A flag named with 255 characters reads and writes; renamed to 256 it cannot be written.
  auto flag = zb::Construct<TqxGlobalFlagInfo>();
  flag->ReadFromStream(*StreamOf(bytes));
  flag->SetName(std::string(255, 'f'));
  // The name grows from 1 to 255 characters while its length still fits in one byte, so the form
  // gains exactly 255 - 1 = 254 bytes.
  EXPECT_EQ(PlainForm(*flag).size(), bytes.size() + 254);
  // SetName accepts the longer name without an error; the failure comes only from writing it.
  flag->SetName(std::string(256, 'f'));
  EXPECT_EQ(ErrorText([&] { PlainForm(*flag); }), "String is long");
}

TEST_F(ValueObjectsTest, ProgressInfoStartsEmptyAndKeepsWhatIsSet) {
  auto level = zb::Construct<TqxProgressInfo>();
  EXPECT_EQ(level->GetText(), "");
  EXPECT_EQ(level->GetMaxProgress(), 0);
  EXPECT_EQ(level->GetCurrentProgress(), 0);
  level->SetText("Loading");
  level->SetMaxProgress(10);
  level->SetCurrentProgress(4);
  // The values are read back after all three setters have run, so a setter that disturbs another
  // field would be noticed.
  EXPECT_EQ(level->GetText(), "Loading");
  EXPECT_EQ(level->GetMaxProgress(), 10);
  EXPECT_EQ(level->GetCurrentProgress(), 4);
}

TEST_F(ValueObjectsTest, ACHOptionsOfRevisionZeroEndAfterFooter) {
  // A revision-0 stream followed by one foreign byte: the option stays false and the
  // foreign byte is not read.
  auto stream = StreamOf(Bytes("00 " + kACHOwn + "01"));
  auto options = zb::Construct<TqxACHOptions>();
  options->ReadFromStream(*stream);
  EXPECT_FALSE(options->GetDisplayCoNbrAndName());
  // One byte is left over, so the reader stopped right after Footer. This matters when the object
  // is followed by other data in the same stream.
  EXPECT_EQ(stream->Position(), stream->Size() - 1);
  EXPECT_TRUE(options->GetBalanceBatches());
  EXPECT_EQ(options->GetCombineTreshold(), 15000);
  EXPECT_EQ(options->GetHeader(), "H");
  // Written again, it is revision 1 with the option's byte at the end.
  EXPECT_EQ(PlainForm(*options), Bytes("01 " + kACHOwn + "00"));
}

TEST_F(ValueObjectsTest, ACHOptionsStartClearedAndKeepEachOption) {
  auto options = zb::Construct<TqxACHOptions>();
  // A cleared object has 42 bytes: revision, two flags and the four-byte CombineTrans (7), ten
  // flags, the eight-byte threshold, four empty strings of four bytes each, and the final option.
  // Only the revision is not zero.
  EXPECT_EQ(PlainForm(*options), Bytes("01 00 00 00 00 00 00 "
                                       "00 00 00 00 00 00 00 00 00 00 "
                                       "00 00 00 00 00 00 00 00 "
                                       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                       "00"));
  // Each of the ten grouped flags lands in its own stream byte.
  using Setter = void (IqxACHOptions::*)(bool);
  // The setters must be listed in stream order, because the loop derives the expected byte
  // position from the index.
  const Setter flags[] = {&IqxACHOptions::SetUseSBEIN,      &IqxACHOptions::SetVRQ,
                          &IqxACHOptions::SetSunTrust,      &IqxACHOptions::SetBlockSBCredit,
                          &IqxACHOptions::SetFedReserve,    &IqxACHOptions::SetIntercept,
                          &IqxACHOptions::SetPayrollHeader, &IqxACHOptions::SetDescReversal,
                          &IqxACHOptions::SetBankOne,       &IqxACHOptions::SetEffectiveDate};
  for (size_t i = 0; i < std::size(flags); ++i) {
    // A new object for each flag keeps earlier flags from adding further ones to the count.
    auto one = zb::Construct<TqxACHOptions>();
    ((*one).*flags[i])(true);
    std::string bytes = PlainForm(*one);
    // The ten flags start at offset 7, after the revision (1), BalanceBatches and BlockDebits (2)
    // and CombineTrans (4). So UseSBEIN, index 0, is byte 7 and EffectiveDate, index 9, is byte
    // 16.
    EXPECT_EQ(bytes[7 + i], 1) << i;
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 1), 2) << i;  // revision and the flag
  }
}

TEST_F(ValueObjectsTest, ResultItemWithoutDataAndItsTextLimits) {
  auto item = zb::Construct<TqxPreprocessQuarterEndTaskResultItem>();
  // 1000 characters exceed a one-byte length, so this passes only while ErrorMessage keeps its
  // four-byte length.
  item->SetErrorMessage(std::string(1000, 'e'));
  std::string bytes = PlainForm(*item);
  // Ends with the nested stream's empty form.
  EXPECT_EQ(bytes.substr(bytes.size() - 4), Bytes("00 00 00 00"));
  auto back = zb::As<IqxPreprocessQuarterEndTaskResultItem>(ReadPlain("PrepQETskResItem", bytes));
  // A zero data length is read back as no stream at all, not as an empty one, so callers have to
  // test GetData before using it.
  EXPECT_FALSE(back->GetData());
  EXPECT_EQ(back->GetErrorMessage().size(), 1000u);

  auto withData = zb::As<IqxPreprocessQuarterEndTaskResultItem>(
      ReadPlain("PrepQETskResItem", Bytes("00 " + kResultItemOwn)));
  // ASSERT ends the test here if there is no stream; the next line would otherwise dereference
  // null.
  ASSERT_TRUE(withData->GetData());
  EXPECT_EQ(withData->GetData()->GetAsString(), "xyz");

  // CoName, in contrast to ErrorMessage, has a one-byte length and fails at 256 characters when
  // written.
  item->SetCoName(std::string(256, 'n'));
  EXPECT_EQ(ErrorText([&] { PlainForm(*item); }), "String is long");
}

TEST_F(ValueObjectsTest, CollectionsHandOutTheirItems) {
  auto params = zb::Construct<TqxTaxPaymentsTaskParams>();
  auto first = params->AddParam();
  params->AddParam()->SetClNbr(2);
  EXPECT_EQ(params->Count(), 2);
  // Compares addresses: the collection returns the very item that AddParam handed out, not a copy,
  // so changes made through either reference reach the same object.
  EXPECT_EQ(params->GetParam(0).get(), first.get());
  EXPECT_EQ(params->GetParam(1)->GetClNbr(), 2);
  // With two items the valid indexes are 0 and 1; the count itself is already out of range, and
  // the message names the index asked for.
  EXPECT_EQ(ErrorText([&] { params->GetParam(2); }), "List index out of bounds (2)");

  // Two children, each with its own type ID and revision. The first has data length 0, the second
  // holds "ab", so the check also shows that an item without data does not shift the one after it.
  auto result = zb::As<IqxQECTaskResult>(
      ReadPlain("PrepQECTskResult", Bytes("00 02 00 00 00 11 \"PrepQECTskResItem\" 00 00 00 00 00 "
                                          "11 \"PrepQECTskResItem\" 00 " +
                                          kQECResultItemOwn)));
  ASSERT_EQ(result->Count(), 2);
  EXPECT_FALSE(result->GetItem(0)->GetData());
  EXPECT_EQ(result->GetItem(1)->GetData()->GetAsString(), "ab");
}

TEST_F(ValueObjectsTest, TruncatedOrOversizedStreamsFailWithReadError) {
  // The rows break off at different kinds of field: a final single byte, long and short strings
  // whose length exceeds what follows, a child list and a nested stream. For instance the count 40
  // 42 0F 00 is 0x0F4240 = 1000000 with only the start of one child behind it, and data length
  // 0x10 promises 16 bytes where 2 follow.
  const struct {
    const char* typeId;
    std::string bytes;
  } cases[] = {
      {"TaskInfo", kTaskInfo.substr(0, kTaskInfo.size() - 1)},
      // Status claims 2 GB.
      {"TaskInfo", Bytes("00 02 \"T1\" 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                         "FF FF FF 7F")},
      {"TaskRequestInfo", Bytes("00 02 \"R1\" 10 00 00 00 \"50%\"")},
      {"GlobalFlagInfo", Bytes("00 09 \"F\"")},
      // A collection that announces a million children.
      {"QECTaskFilter", Bytes("00 40 42 0F 00 11 \"QECTaskFilterItem\" 00")},
      // A result whose data claims more bytes than follow.
      {"PrepQECTskResItem", Bytes("00 00 00 00 10 \"ab\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typeId);
    // The same message is required for every row, so a false length or count must end as an
    // ordinary read error and not, say, as a failed allocation.
    EXPECT_EQ(ErrorText([&] { ReadPlain(c.typeId, c.bytes); }), "Stream read error");
  }
}

}  // namespace
}  // namespace qx
