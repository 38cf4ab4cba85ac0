// The task proxies' stream form against bytes worked out by hand, and what a proxy does
// with foreign, truncated and oversized input.

#include "tasks/task_proxy.h"

#include <gtest/gtest.h>

#include "classlib/object_stream_bytes.h"
#include "support/golden_bytes.h"
#include "support/tasks/task_form_bytes.h"
#include "support/tasks/test_task_types.h"

namespace qx::test {
namespace {

using zb::ErrorText;
using zb::PlainForm;
using zb::StreamOf;

// Every field of "Task Test" set.
const std::string kFullTestTask = Bytes(
    "00 "                                       // revision of the task
    "00 "                                       // revision of the summary
    "20 \"0123456789ABCDEF0123456789ABCDEF\" "  // ID
    "07 00 00 00 "                              // Number
    "09 \"Task Test\" "                         // type ID
    "03 \"dom\" "                               // Domain (before User)
    "03 \"bob\" "                               // User
    "02 "                                       // State
    "2C 01 00 00 "                              // Priority 300
    "03 \"a@b\" "                               // NotificationEmail
    "01 "                                       // SendEmailNotification
    "03 \"Cap\" "                               // Caption
    "04 00 00 00 \"Stat\" "                     // Status
    "00 00 00 00 00 F9 E5 40 "                  // LastChange 45000
    "01 "                                       // SeenByUser
    "05 00 00 00 "                              // DaysToStayInQueue
    "00 00 00 00 00 00 E0 3F "                  // StartTime 0.5
    "03 "                                       // NotificationCondition
    "02 \"pw\" "                                // Password
    "02 00 00 00 0D \"L\" "                     // Log
    "02 00 00 00 0D \"N\" "                     // Notes
    "02 00 00 00 0D \"E\" "                     // Exceptions
    "02 00 00 00 0D \"W\" "                     // Warnings
    "04 03 02 01");                             // Amount 0x01020304

// Registers the test types before each test and supplies proxies to work on. The filled proxy gets
// its values from kFullTestTask, so the getters are checked against bytes and not against the
// setters.
class TaskProxyForm : public zb::testing::ObjectFactoryTest {
 protected:
  void SetUp() override {
    ObjectFactoryTest::SetUp();
    RegisterTestTaskTypes();
  }
  static Ref<TqxTestTaskProxy> TestTask() { return zb::Construct<TqxTestTaskProxy>(); }
  // Reading also fills values that the setter test leaves at zero, such as Number 7, State 2 and
  // LastChange 45000.
  static Ref<TqxTestTaskProxy> FullTestTask() {
    Ref<TqxTestTaskProxy> task = TestTask();
    task->ReadFromStream(*StreamOf(kFullTestTask));
    return task;
  }
};

// Each case is checked three ways: the plain form, the self-describing form, and the plain form of
// a clone. Comparing whole byte strings catches a field that is lost, moved or written in another
// width.
TEST_F(TaskProxyForm, GoldenForms) {
  Ref<TqxTestTaskProxy> full = FullTestTask();
  Ref<TqxTestPrintableTaskProxy> printable = zb::Construct<TqxTestPrintableTaskProxy>();
  // A printable task ends with one destination byte and a four-byte length before the results: 03,
  // then 03 00 00 00 and "abc". Without results the same tail is five zero bytes.
  const std::string printableWithResults =
      Bytes("00 " + EmptyTaskSummary("13 \"Task Test Printable\"") + kEmptyTaskTexts +
            "03 "                    // Destination rdtPreview
            "03 00 00 00 \"abc\"");  // ReportResults
  Ref<TqxTestPrintableTaskProxy> withResults = zb::Construct<TqxTestPrintableTaskProxy>();
  withResults->ReadFromStream(*StreamOf(printableWithResults));

  const struct {
    const char* name;
    Ref<zb::IzbInterfacedObject> task;
    std::string plain;
    std::string typeSpec;
  } cases[] = {
      {"empty test task", TestTask(),
       Bytes("00 " + EmptyTaskSummary("09 \"Task Test\"") + kEmptyTaskTexts + "00 00 00 00"),
       "09 00 00 00 \"Task Test\" "},
      {"every field set", full, kFullTestTask, "09 00 00 00 \"Task Test\" "},
      {"printable without results", printable,
       Bytes("00 " + EmptyTaskSummary("13 \"Task Test Printable\"") + kEmptyTaskTexts +
             "00 00 00 00 00"),
       "13 00 00 00 \"Task Test Printable\" "},
      {"printable with results", withResults, printableWithResults,
       "13 00 00 00 \"Task Test Printable\" "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlainForm(*c.task), c.plain);
    // The self-describing form is the type name followed by the plain form. The name has a
    // four-byte length here, 09 00 00 00 for "Task Test", but a one-byte length, 09, inside the
    // summary.
    EXPECT_EQ(c.task->GetAsStream()->GetAsString(), Bytes(c.typeSpec) + c.plain);
    // Read back by another instance of the class, the form is the same.
    Ref<zb::IzbInterfacedObject> copy = c.task->Clone();
    EXPECT_EQ(PlainForm(*copy), c.plain);
  }
}

// Neighbouring fields of the same kind hold different values, so a swap such as domain for user
// would show. The password is not read back here; the golden form covers it.
TEST_F(TaskProxyForm, ReadsEveryField) {
  Ref<TqxTestTaskProxy> t = FullTestTask();
  EXPECT_EQ(t->GetID(), "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(t->GetNumber(), 7);
  EXPECT_EQ(t->GetTaskType(), "Task Test");
  EXPECT_EQ(t->GetDomain(), "dom");
  EXPECT_EQ(t->GetUser(), "bob");
  EXPECT_EQ(t->GetState(), 2);
  // Integers are little-endian: 2C 01 00 00 is 0x012C, which is 300.
  EXPECT_EQ(t->GetPriority(), 300);
  EXPECT_EQ(t->GetNotificationEmail(), "a@b");
  EXPECT_TRUE(t->GetSendEmailNotification());
  EXPECT_EQ(t->GetCaption(), "Cap");
  EXPECT_EQ(t->GetStatus(), "Stat");
  // The eight bytes are a little-endian double, 0x40E5F90000000000. It holds 45000 exactly, so a
  // plain equality check is enough.
  EXPECT_EQ(t->GetLastChange(), 45000.0);
  EXPECT_TRUE(t->GetSeenByUser());
  EXPECT_EQ(t->GetDaysToStayInQueue(), 5);
  EXPECT_EQ(t->GetStartTime(), 0.5);
  EXPECT_EQ(t->GetNotificationCondition(), 3);
  // The length of 2 before the log counts the carriage return as well as the letter.
  EXPECT_EQ(t->GetLog(), "\rL");
  EXPECT_EQ(t->GetNotes(), "\rN");
  EXPECT_EQ(t->GetExceptions(), "\rE");
  EXPECT_EQ(t->GetWarnings(), "\rW");
  EXPECT_EQ(t->GetAmount(), 0x01020304);
}

// The whole form is compared, so a setter that touched another field would show up. SetCredentials
// takes domain, user and password: "d" and "u" land in the summary, while "p" follows it, just
// before the log.
TEST_F(TaskProxyForm, SettersAndAddsChangeOnlyTheirValue) {
  Ref<TqxTestTaskProxy> t = TestTask();
  t->SetID("ID1");
  t->SetPriority(5);
  t->SetNotificationEmail("m@x");
  t->SetSendEmailNotification(true);
  t->SetNotificationCondition(2);
  t->SetCaption("C");
  t->SetCredentials("d", "u", "p");
  // The empty exception leaves no trace: the exceptions are 3 bytes long, one carriage return and
  // "e1". The two notes make 6 bytes in the same way.
  t->AddException("");
  t->AddException("e1");
  t->AddWarning("w1");
  t->AddNote("n1");
  t->AddNote("n2");
  EXPECT_EQ(PlainForm(*t),
            Bytes("00 00 03 \"ID1\" 00 00 00 00 09 \"Task Test\" 01 \"d\" 01 \"u\" 00 "
                  "05 00 00 00 03 \"m@x\" 01 01 \"C\" 00 00 00 00 "  // Status
                  "00 00 00 00 00 00 00 00 00 "                      // LastChange, SeenByUser
                  "00 00 00 00 00 00 00 00 00 00 00 00 02 "          // Days, StartTime, condition
                  "01 \"p\" 00 00 00 00 06 00 00 00 0D \"n1\" 0D \"n2\" 03 00 00 00 0D \"e1\" "
                  "03 00 00 00 0D \"w1\" 00 00 00 00"));
  EXPECT_EQ(t->GetLastChange(), 0.0) << "a proxy's adds keep the last change";
}

// The type ID stands behind the ID and the number in the stream, so those values can be read
// before the mismatch is known. They must not reach the proxy until the type has been accepted.
TEST_F(TaskProxyForm, AnotherTypeIsRefusedBeforeAnythingIsTaken) {
  Ref<TqxTestTaskProxy> t = FullTestTask();
  const std::string before = PlainForm(*t);
  Ref<TqxTestPrintableTaskProxy> other = zb::Construct<TqxTestPrintableTaskProxy>();
  // The caption differs from the "Cap" already held, so taking it over would change the compared
  // form.
  other->SetCaption("other");
  EXPECT_EQ(ErrorText([&] { t->ReadFromStream(*StreamOf(PlainForm(*other))); }),
            "Data is not compatible");
  EXPECT_EQ(PlainForm(*t), before);
  // The type check is exact, though the factory finds types without regard to case.
  std::string lower = kFullTestTask;
  // The replacement is also nine bytes long, so the length byte in front stays right and only the
  // type check can fail.
  lower.replace(lower.find("Task Test"), 9, "task test");
  EXPECT_EQ(ErrorText([&] { TestTask()->ReadFromStream(*StreamOf(lower)); }),
            "Data is not compatible");
}

TEST_F(TaskProxyForm, TruncatedStreamsKeepWhatWasRead) {
  // Cut inside the notes: the summary's values and the password and log stay.
  const size_t notesAt = kFullTestTask.find("\rN") - 4;
  Ref<TqxTestTaskProxy> t = TestTask();
  // notesAt is the start of the four-byte length of the notes. Keeping five bytes from there
  // leaves the length of 2 and only the carriage return, so the read runs out inside the text.
  EXPECT_EQ(ErrorText([&] { t->ReadFromStream(*StreamOf(kFullTestTask.substr(0, notesAt + 5))); }),
            "Stream read error");
  EXPECT_EQ(t->GetID(), "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(t->GetCaption(), "Cap");
  EXPECT_EQ(t->GetLog(), "\rL");
  // The carriage return that was still there is not kept as half a text.
  EXPECT_EQ(t->GetNotes(), "");
  // Cut inside the summary: nothing is taken.
  Ref<TqxTestTaskProxy> u = TestTask();
  // Forty bytes are two revisions, 33 for the ID, 4 for the number and the length byte of the type
  // ID. The ID was complete in the stream, yet it stays empty, because the summary is taken as a
  // whole or not at all.
  EXPECT_EQ(ErrorText([&] { u->ReadFromStream(*StreamOf(kFullTestTask.substr(0, 40))); }),
            "Stream read error");
  EXPECT_EQ(u->GetID(), "");
}

// The first tail has an empty password and then a huge log length. The other two go through four
// empty texts and destination 03 to the length of the report results. There 00 00 00 80 is
// 0x80000000, which is negative as a signed 32-bit number, and it must fail just like 0x7FFFFFFF.
TEST_F(TaskProxyForm, LengthsBeyondTheStreamAreRefused) {
  const std::string summary = "00 " + EmptyTaskSummary("13 \"Task Test Printable\"");
  for (const std::string& tail : {
           std::string("00 FF FF FF 7F"),  // a Log of 2 GiB - 1
           std::string("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 FF FF FF 7F"),
           std::string("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 00 00 00 80"),
       }) {
    SCOPED_TRACE(tail);
    Ref<TqxTestPrintableTaskProxy> t = zb::Construct<TqxTestPrintableTaskProxy>();
    EXPECT_EQ(ErrorText([&] { t->ReadFromStream(*StreamOf(Bytes(summary + tail))); }),
              "Stream read error");
    EXPECT_EQ(t->GetReportResults(), nullptr);
  }
}

// These strings are written with a one-byte length, so 255 bytes is the most they can hold. The
// limit applies to bytes, not characters.
TEST_F(TaskProxyForm, ShortStringsCountBytes) {
  struct Case {
    const char* name;
    std::function<void(TqxTestTaskProxy&, const AnsiString&)> set;
  };
  const Case cases[] = {
      {"caption", [](TqxTestTaskProxy& t, const AnsiString& v) { t.SetCaption(v); }},
      {"e-mail", [](TqxTestTaskProxy& t, const AnsiString& v) { t.SetNotificationEmail(v); }},
      {"ID", [](TqxTestTaskProxy& t, const AnsiString& v) { t.SetID(v); }},
      {"password", [](TqxTestTaskProxy& t, const AnsiString& v) { t.SetCredentials("", "", v); }},
  };
  // 128 two-byte UTF-8 characters: 128 characters but 256 bytes.
  AnsiString wide;
  for (int i = 0; i < 128; ++i) wide += "\xC3\xA9";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TqxTestTaskProxy> t = TestTask();
    // The setter is called outside ErrorText and takes values of any length tried here; "String is
    // long" comes only when the form is written. A caller therefore learns of it on sending, not
    // on setting.
    c.set(*t, AnsiString(255, 'x'));
    EXPECT_EQ(ErrorText([&] { PlainForm(*t); }), "");
    c.set(*t, wide);
    EXPECT_EQ(ErrorText([&] { PlainForm(*t); }), "String is long");
  }
}

TEST_F(TaskProxyForm, ReportResultsAreTheHeldStream) {
  Ref<TqxTestPrintableTaskProxy> t = zb::Construct<TqxTestPrintableTaskProxy>();
  EXPECT_EQ(t->GetReportResults(), nullptr);
  t->ReadFromStream(*StreamOf(Bytes("00 " + EmptyTaskSummary("13 \"Task Test Printable\"") +
                                    kEmptyTaskTexts + "04 02 00 00 00 \"RR\"")));
  Ref<zb::IQxDualStream> held = t->GetReportResults();
  ASSERT_NE(held, nullptr);
  // Two calls give the same stream object, not a new copy for each caller.
  EXPECT_EQ(held, t->GetReportResults());
  EXPECT_EQ(held->GetAsString(), "RR");
  EXPECT_EQ(t->GetDestination(), 4);
  // A length of 0 reads back as nil, whatever was held before.
  t->ReadFromStream(*StreamOf(Bytes("00 " + EmptyTaskSummary("13 \"Task Test Printable\"") +
                                    kEmptyTaskTexts + "00 00 00 00 00")));
  EXPECT_EQ(t->GetReportResults(), nullptr);
  // The interfaces tell the classes apart: a plain test task has no IqxPrintableTask, but it does
  // offer IqxTaskCredentials.
  EXPECT_NE(zb::Supports<IqxPrintableTask>(t), nullptr);
  EXPECT_EQ(zb::Supports<IqxPrintableTask>(TestTask()), nullptr);
  EXPECT_NE(zb::Supports<IqxTaskCredentials>(TestTask()), nullptr);
}

// Both references hold one object, so what is read through task shows up in t. A stream of the
// printable type is refused, and the amount from the first read must survive that.
TEST_F(TaskProxyForm, SelfDescribingFormChecksTheType) {
  Ref<TqxTestTaskProxy> t = TestTask();
  Ref<IqxTask> task = t;
  task->SetAsStream(*FullTestTask()->GetAsStream());
  EXPECT_EQ(t->GetAmount(), 0x01020304);
  Ref<zb::IQxDualStream> printable = zb::Construct<TqxTestPrintableTaskProxy>()->GetAsStream();
  // Only the fact of an error is checked, not its text.
  EXPECT_NE(ErrorText([&] { task->SetAsStream(*printable); }), "");
  EXPECT_EQ(t->GetAmount(), 0x01020304);
}

}  // namespace
}  // namespace qx::test
