// The engine-based ACH task types: construction, registration and their stream forms.

#include <gtest/gtest.h>

#include "classlib/object/object_factory.h"
#include "classlib/object_stream_bytes.h"
#include "support/tasks/engine_fixture.h"
#include "tasks/engine/ach_engine_tasks.h"

namespace qx::test {
namespace {

// The constant is there for its initialiser, which runs during static initialisation and so before
// gtest starts a test.
const bool kEngineAchEnv = InstallFrameworkEnvironment();

using AchBytes = std::string;

// The engine's common part for a task with ID "T1" built under alice@dom (password "pw1").
AchBytes AchCommonPart(const AchBytes& typeField) {
  // The lengths are given because the literals hold zero bytes, at which a plain C string would
  // end. A length byte stands in a literal of its own: written as one, "\x03dom" would take the d
  // as a further hex digit. Integers are little-endian, so e8 03 00 00 is 0x3e8, the 1000 of the
  // priority.
  return AchBytes("\x00", 1) +  // task revision
         AchBytes("\x00", 1) +  // summary revision
         AchBytes(
             "\x02"
             "T1",
             3) +                           // ID
         AchBytes("\x00\x00\x00\x00", 4) +  // Number 0
         typeField +                        // TaskType (ShortString)
         AchBytes(
             "\x03"
             "dom",
             4) +  // Domain
         AchBytes(
             "\x05"
             "alice",
             6) +                           // User
         AchBytes("\x00", 1) +              // State 0
         AchBytes("\xe8\x03\x00\x00", 4) +  // Priority 1000
         AchBytes("\x00", 1) +              // NotificationEmail ""
         AchBytes("\x00", 1) +              // SendEmailNotification false
         AchBytes("\x00", 1) +              // Caption ""
         AchBytes("\x00\x00\x00\x00", 4) +  // Status ""
         AchBytes(8, '\x00') +              // LastChange 0.0
         AchBytes("\x00", 1) +              // SeenByUser false
         AchBytes("\x0a\x00\x00\x00", 4) +  // DaysToStayInQueue 10
         AchBytes(8, '\x00') +              // StartTime 0.0
         AchBytes("\x00", 1) +              // NotificationCondition 0
         AchBytes(
             "\x03"
             "pw1",
             4) +               // Password
         AchBytes(16, '\x00');  // Log, Notes, Exceptions, Warnings ""
}

// The options' plain form: revision 1, BalanceBatches, BlockDebits, CombineTrans, ten
// flags, CombineTreshold, CoId, SBEINOverride, Header, Footer, DisplayCoNbrAndName.
AchBytes AchOptionsPart(bool balanceBatches, const AchBytes& coId) {
  // The caller passes coId with its four-byte length already in front. The twelve zeros after it
  // are three empty strings of four length bytes each. With an empty coId the part is 1 + 1 + 1 +
  // 4 + 10 + 8 + 4 + 12 + 1 = 42 bytes.
  return AchBytes("\x01", 1) + AchBytes(1, balanceBatches ? '\x01' : '\x00') + AchBytes("\x00", 1) +
         AchBytes(4, '\x00') + AchBytes(10, '\x00') + AchBytes(8, '\x00') + coId +
         AchBytes(12, '\x00') + AchBytes("\x00", 1);
}

// The length byte 0x18 counts the 24 characters of the name; 25 is the size with that byte
// included.
const AchBytes kPrenoteType(
    "\x18"
    "Task Process Prenote ACH",
    25);
const AchBytes kManualType(
    "\x17"
    "Task Process Manual ACH",
    24);
// A length of zero with nothing after it. The same four bytes serve below for empty streams, for
// empty long strings and for results that are nil.
const AchBytes kNoStream(4, '\x00');

using EngineAchTask = EngineFixture;

// Gives the task the fixed ID that the expected bytes contain; a new task otherwise has a
// 32-character ID of its own, which no fixed form could match.
template <class T>
Ref<T> NewAchTask() {
  Ref<T> task = zb::Construct<T>();
  task->SetID("T1");
  return task;
}

TEST_F(EngineAchTask, ConstructionAndRegistration) {
  for (const char* type : {kProcessPrenoteACHTaskType, kProcessManualACHTaskType}) {
    Ref<zb::IzbInterfacedObject> made = zb::ObjectFactory()->CreateByTypeID(type);
    Ref<IqxTaskControl> task = zb::As<IqxTaskControl>(made);
    ASSERT_NE(task, nullptr) << type;
    EXPECT_EQ(task->GetDaysToStayInQueue(), 10);
    EXPECT_EQ(task->GetID().size(), 32u);
    EXPECT_EQ(task->GetUser(), "alice");
    EXPECT_EQ(task->GetDomain(), "dom");
    EXPECT_EQ(task->GetTaskType(), type);
  }
  // The loop above asks for the interface common to the tasks; these casts show that each type ID
  // also leads to the class with the right interface of its own.
  EXPECT_NE(zb::As<IqxProcessPrenoteACHTask>(
                zb::ObjectFactory()->CreateByTypeID(kProcessPrenoteACHTaskType)),
            nullptr);
  EXPECT_NE(zb::As<IqxProcessManualACHTask>(
                zb::ObjectFactory()->CreateByTypeID(kProcessManualACHTaskType)),
            nullptr);
  // Built on a thread without an account: empty credentials.
  manager->SetThreadContext(nullptr);
  Ref<TQxProcessManualACHTaskProxy> bare = zb::Construct<TQxProcessManualACHTaskProxy>();
  EXPECT_EQ(bare->GetUser(), "");
  // The thread gets the fixture's context back, so that whatever runs after this body does not
  // find it without an account.
  manager->SetThreadContext(context);
}

TEST_F(EngineAchTask, EmptyForms) {
  Ref<TQxProcessPrenoteACHTaskProxy> prenote = NewAchTask<TQxProcessPrenoteACHTaskProxy>();
  // Comparing the whole form catches a field that is added, dropped or moved. After the options
  // come 4 + 1 + 16 bytes, the last 16 being four results of four bytes each.
  EXPECT_EQ(zb::PlainForm(*prenote), AchCommonPart(kPrenoteType) +
                                         AchOptionsPart(false, kNoStream) +
                                         kNoStream +             // ACHDataStream, empty
                                         AchBytes("\x00", 1) +   // PrenoteCLAccounts
                                         AchBytes(16, '\x00'));  // the four results: none
  Ref<TQxProcessManualACHTaskProxy> manual = NewAchTask<TQxProcessManualACHTaskProxy>();
  // The manual type differs after the data stream: a long string and two flags stand where the
  // prenote type has its single flag.
  EXPECT_EQ(zb::PlainForm(*manual), AchCommonPart(kManualType) + AchOptionsPart(false, kNoStream) +
                                        kNoStream +                // ACHDataStream, empty
                                        kNoStream +                // BatchBankRegisterType ""
                                        AchBytes("\x00\x00", 2) +  // Preprocess, VRQ
                                        AchBytes(16, '\x00'));     // the four results: none
}

TEST_F(EngineAchTask, FilledForms) {
  // Long strings and streams carry a four-byte length: 02 00 00 00 and "AB" make 6 bytes, and the
  // data below makes 4 + 3 = 7.
  const AchBytes coId(
      "\x02\x00\x00\x00"
      "AB",
      6);
  const AchBytes data(
      "\x03\x00\x00\x00"
      "xyz",
      7);
  Ref<TQxProcessPrenoteACHTaskProxy> prenote = NewAchTask<TQxProcessPrenoteACHTaskProxy>();
  // The options object is the task's own: changing it changes what the task writes.
  prenote->GetACHOptions()->SetBalanceBatches(true);
  prenote->GetACHOptions()->SetCoId("AB");
  prenote->GetACHDataStream()->SetAsString("xyz");
  prenote->SetPrenoteCLAccounts(true);
  EXPECT_EQ(zb::PlainForm(*prenote), AchCommonPart(kPrenoteType) + AchOptionsPart(true, coId) +
                                         data + AchBytes("\x01", 1) + AchBytes(16, '\x00'));
  Ref<TQxProcessManualACHTaskProxy> manual = NewAchTask<TQxProcessManualACHTaskProxy>();
  manual->GetACHOptions()->SetCoId("AB");
  // The prenote task above fills the stream it already has, while this one is handed a stream;
  // both ways must write the same seven bytes.
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  stream->SetAsString("xyz");
  manual->SetACHDataStream(stream);
  manual->SetBatchBankRegisterType("B");
  manual->SetPreprocess(true);
  EXPECT_EQ(zb::PlainForm(*manual), AchCommonPart(kManualType) + AchOptionsPart(false, coId) +
                                        data +
                                        AchBytes("\x01\x00\x00\x00"
                                                 "B",
                                                 5) +
                                        AchBytes("\x01\x00", 2) + AchBytes(16, '\x00'));
}

TEST_F(EngineAchTask, ReadingResultsAndEmptyData) {
  // Here Preprocess is off and VRQ on, the reverse of the filled form above, so code that swapped
  // the two flags could not pass both tests.
  const AchBytes form = AchCommonPart(kManualType) + AchOptionsPart(false, kNoStream) + kNoStream +
                        kNoStream + AchBytes("\x00\x01", 2) +
                        AchBytes(
                            "\x01\x00\x00\x00"
                            "F",
                            5) +  // AchFile "F"
                        kNoStream +
                        kNoStream +  // no reports
                        AchBytes(
                            "\x02\x00\x00\x00"
                            "SV",
                            6);  // AchSave "SV"
  // The ID is not set here, so the "T1" found after reading can have come only from the form.
  Ref<TQxProcessManualACHTaskProxy> manual = zb::Construct<TQxProcessManualACHTaskProxy>();
  manual->ReadFromStream(*zb::StreamOf(form));
  EXPECT_EQ(manual->GetID(), "T1");
  EXPECT_TRUE(manual->GetVRQ());
  ASSERT_NE(manual->GetACHDataStream(), nullptr);
  // A zero length is read by the kind of field: the data stream becomes an empty object, while the
  // two reports below become nil.
  EXPECT_EQ(manual->GetACHDataStream()->GetAsString(), "");
  ASSERT_NE(manual->GetAchFile(), nullptr);
  EXPECT_EQ(manual->GetAchFile()->GetAsString(), "F");
  EXPECT_EQ(manual->GetAchRegularReport(), nullptr);
  EXPECT_EQ(manual->GetAchDetailedReport(), nullptr);
  EXPECT_EQ(manual->GetAchSave()->GetAsString(), "SV");
  // A form of the other type is refused.
  Ref<TQxProcessPrenoteACHTaskProxy> prenote = zb::Construct<TQxProcessPrenoteACHTaskProxy>();
  // Catching by hand allows the message to be compared. The failure after the call reports a read
  // that throws nothing, which would otherwise pass unnoticed.
  try {
    prenote->ReadFromStream(*zb::StreamOf(form));
    ADD_FAILURE() << "read";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "Data is not compatible");
  }
}

}  // namespace
}  // namespace qx::test
