// The engine-based ACH task types: construction, registration and their stream forms.

#include <gtest/gtest.h>

#include "classlib/object/object_factory.h"
#include "classlib/object_stream_bytes.h"
#include "support/tasks/engine_fixture.h"
#include "tasks/engine/ach_engine_tasks.h"

namespace qx::test {
namespace {

const bool kEngineAchEnv = InstallFrameworkEnvironment();

using Bytes = std::string;

// The engine's common part for a task with ID "T1" built under alice@dom (password "pw1").
Bytes AchCommonPart(const Bytes& typeField) {
  return Bytes("\x00", 1) +                          // task revision
         Bytes("\x00", 1) +                          // summary revision
         Bytes("\x02" "T1", 3) +                     // ID
         Bytes("\x00\x00\x00\x00", 4) +              // Number 0
         typeField +                                 // TaskType (ShortString)
         Bytes("\x03" "dom", 4) +                    // Domain
         Bytes("\x05" "alice", 6) +                  // User
         Bytes("\x00", 1) +                          // State 0
         Bytes("\xe8\x03\x00\x00", 4) +              // Priority 1000
         Bytes("\x00", 1) +                          // NotificationEmail ""
         Bytes("\x00", 1) +                          // SendEmailNotification false
         Bytes("\x00", 1) +                          // Caption ""
         Bytes("\x00\x00\x00\x00", 4) +              // Status ""
         Bytes(8, '\x00') +                          // LastChange 0.0
         Bytes("\x00", 1) +                          // SeenByUser false
         Bytes("\x0a\x00\x00\x00", 4) +              // DaysToStayInQueue 10
         Bytes(8, '\x00') +                          // StartTime 0.0
         Bytes("\x00", 1) +                          // NotificationCondition 0
         Bytes("\x03" "pw1", 4) +                    // Password
         Bytes(16, '\x00');                          // Log, Notes, Exceptions, Warnings ""
}

// The options' plain form: revision 1, BalanceBatches, BlockDebits, CombineTrans, ten
// flags, CombineTreshold, CoId, SBEINOverride, Header, Footer, DisplayCoNbrAndName.
Bytes AchOptionsPart(bool balanceBatches, const Bytes& coId) {
  return Bytes("\x01", 1) + Bytes(1, balanceBatches ? '\x01' : '\x00') + Bytes("\x00", 1) +
         Bytes(4, '\x00') + Bytes(10, '\x00') + Bytes(8, '\x00') + coId + Bytes(12, '\x00') +
         Bytes("\x00", 1);
}

const Bytes kPrenoteType("\x18" "Task Process Prenote ACH", 25);
const Bytes kManualType("\x17" "Task Process Manual ACH", 24);
const Bytes kNoStream(4, '\x00');

using EngineAchTask = EngineFixture;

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
  manager->SetThreadContext(context);
}

TEST_F(EngineAchTask, EmptyForms) {
  Ref<TQxProcessPrenoteACHTaskProxy> prenote = NewAchTask<TQxProcessPrenoteACHTaskProxy>();
  EXPECT_EQ(zb::PlainForm(*prenote), AchCommonPart(kPrenoteType) + AchOptionsPart(false, kNoStream) +
                                         kNoStream +            // ACHDataStream, empty
                                         Bytes("\x00", 1) +     // PrenoteCLAccounts
                                         Bytes(16, '\x00'));    // the four results: none
  Ref<TQxProcessManualACHTaskProxy> manual = NewAchTask<TQxProcessManualACHTaskProxy>();
  EXPECT_EQ(zb::PlainForm(*manual), AchCommonPart(kManualType) + AchOptionsPart(false, kNoStream) +
                                        kNoStream +             // ACHDataStream, empty
                                        kNoStream +             // BatchBankRegisterType ""
                                        Bytes("\x00\x00", 2) +  // Preprocess, VRQ
                                        Bytes(16, '\x00'));     // the four results: none
}

TEST_F(EngineAchTask, FilledForms) {
  const Bytes coId("\x02\x00\x00\x00" "AB", 6);
  const Bytes data("\x03\x00\x00\x00" "xyz", 7);
  Ref<TQxProcessPrenoteACHTaskProxy> prenote = NewAchTask<TQxProcessPrenoteACHTaskProxy>();
  // The options object is the task's own: changing it changes what the task writes.
  prenote->GetACHOptions()->SetBalanceBatches(true);
  prenote->GetACHOptions()->SetCoId("AB");
  prenote->GetACHDataStream()->SetAsString("xyz");
  prenote->SetPrenoteCLAccounts(true);
  EXPECT_EQ(zb::PlainForm(*prenote), AchCommonPart(kPrenoteType) + AchOptionsPart(true, coId) +
                                         data + Bytes("\x01", 1) + Bytes(16, '\x00'));
  Ref<TQxProcessManualACHTaskProxy> manual = NewAchTask<TQxProcessManualACHTaskProxy>();
  manual->GetACHOptions()->SetCoId("AB");
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  stream->SetAsString("xyz");
  manual->SetACHDataStream(stream);
  manual->SetBatchBankRegisterType("B");
  manual->SetPreprocess(true);
  EXPECT_EQ(zb::PlainForm(*manual), AchCommonPart(kManualType) + AchOptionsPart(false, coId) +
                                        data + Bytes("\x01\x00\x00\x00" "B", 5) +
                                        Bytes("\x01\x00", 2) + Bytes(16, '\x00'));
}

TEST_F(EngineAchTask, ReadingResultsAndEmptyData) {
  const Bytes form = AchCommonPart(kManualType) + AchOptionsPart(false, kNoStream) + kNoStream +
                     kNoStream + Bytes("\x00\x01", 2) +
                     Bytes("\x01\x00\x00\x00" "F", 5) +  // AchFile "F"
                     kNoStream + kNoStream +             // no reports
                     Bytes("\x02\x00\x00\x00" "SV", 6);  // AchSave "SV"
  Ref<TQxProcessManualACHTaskProxy> manual = zb::Construct<TQxProcessManualACHTaskProxy>();
  manual->ReadFromStream(*zb::StreamOf(form));
  EXPECT_EQ(manual->GetID(), "T1");
  EXPECT_TRUE(manual->GetVRQ());
  ASSERT_NE(manual->GetACHDataStream(), nullptr);
  EXPECT_EQ(manual->GetACHDataStream()->GetAsString(), "");
  ASSERT_NE(manual->GetAchFile(), nullptr);
  EXPECT_EQ(manual->GetAchFile()->GetAsString(), "F");
  EXPECT_EQ(manual->GetAchRegularReport(), nullptr);
  EXPECT_EQ(manual->GetAchDetailedReport(), nullptr);
  EXPECT_EQ(manual->GetAchSave()->GetAsString(), "SV");
  // A form of the other type is refused.
  Ref<TQxProcessPrenoteACHTaskProxy> prenote = zb::Construct<TQxProcessPrenoteACHTaskProxy>();
  try {
    prenote->ReadFromStream(*zb::StreamOf(form));
    ADD_FAILURE() << "read";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "Data is not compatible");
  }
}

}  // namespace
}  // namespace qx::test
