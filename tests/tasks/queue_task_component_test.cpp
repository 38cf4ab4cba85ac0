// The component form of queued tasks: the base's construction defaults and helper contract,
// "Params" and "Params2", the definition classes' streams through the component stream, the
// ACH options and the tax payment parameters.

#include <gtest/gtest.h>

#include <vector>

#include "classlib/component/class_registry.h"
#include "classlib/component/property_stream.h"
#include "classlib/component/published.h"
#include "classlib/object_stream_bytes.h"
#include "support/golden_bytes.h"
#include "tasks/component/payment_params.h"
#include "tasks/component/task_defs.h"
#include "tasks/types/create_payroll_task.h"
#include "tasks/types/process_payrolls_task.h"
#include "tasks/types/quarter_end_tasks.h"
#include "tasks/types/rebuild_temp_tables_task.h"
#include "tasks/types/task_types.h"

namespace qx::test {

// A task that runs only as a sub-task, with the default priority 0.
class TSubTaskOnlyTestQueueTask : public TParallelQueueTask {
  ZB_RTTI(TSubTaskOnlyTestQueueTask, TParallelQueueTask)

 public:
  // The base constructor has finished before this body runs, yet ConstructionDefaults expects
  // Priority 0, so the task's priority has to be taken from this field after the derived
  // constructor.
  TSubTaskOnlyTestQueueTask() { defaultPriority_ = 0; }
  // Run checks this and raises "SubTask cannot be performed in this context" when the task is run
  // on its own, as ConstructionDefaults shows.
  bool RunsOnlyAsSubTask() const override { return true; }
  Ref<IqxTask> CreateQueueTask() override { return nullptr; }
  AnsiString TaskTypeDescription() const override { return "Sub-task only"; }
};
ZB_PUBLISHED(TSubTaskOnlyTestQueueTask, TParallelQueueTask)

// The Run Report definition made concrete.
class TRunReportTestQueueTask : public TDefRunReportQueueTask {
  ZB_RTTI(TRunReportTestQueueTask, TDefRunReportQueueTask)

 public:
  // Null is enough here because the test that uses this class only writes and reads the definition
  // and does not run it.
  Ref<IqxTask> CreateQueueTask() override { return nullptr; }
};
ZB_PUBLISHED(TRunReportTestQueueTask, TDefRunReportQueueTask)

// A helper that records what the tasks ask of it.
class TRecordingQueueTaskHelper : public zb::TComponent, public virtual IBasicQueueTaskHelper {
  ZB_INTERFACES(zb::TComponent, IBasicQueueTaskHelper)
  ZB_RTTI(TRecordingQueueTaskHelper, zb::TComponent)

 public:
  // The log is shared by all helper instances, because tasks create their helpers themselves from
  // the registered class. It outlives a single test, so the fixture's SetUp clears it.
  static std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
  }
  bool GetActive() override { return active_; }
  void SetActive(bool value) override { active_ = value; }
  // Only six arguments reach the log, joined by "|" in parameter order. The unnamed stream, the
  // string after it and the last integer are dropped. AddSubTask("Cap", 3, 12, "PayTaxes", "P",
  // nullptr, "", "T", 0) gives "Cap|3|12|PayTaxes|P|T".
  int32_t AddSubTask(const AnsiString& caption, int32_t kind, int32_t clientNumber,
                     const AnsiString& methodName, const AnsiString& paramText,
                     const Ref<zb::IQxDualStream>&, const AnsiString&, const AnsiString& text,
                     int32_t) override {
    Log().push_back(caption + "|" + std::to_string(kind) + "|" + std::to_string(clientNumber) +
                    "|" + methodName + "|" + paramText + "|" + text);
    // Pre-increment makes the first sub-task 1, which tells a real helper's answer from the 0 a
    // task returns without a helper.
    return ++count_;
  }
  // The count only grows, so this is the number of sub-tasks added to this helper, not of those
  // still unfinished.
  int32_t SubTasksRunning() override { return count_; }
  void ParamsStored(int32_t value) override { Log().push_back("stored " + std::to_string(value)); }
  AnsiString StatusText() override { return "busy"; }
  void HandSubTaskText(const AnsiString& text) override { Log().push_back("hand " + text); }

 private:
  // Unlike the log, these fields belong to one helper, which lets a test see whether two tasks
  // share a helper.
  bool active_ = false;
  int32_t count_ = 0;
};
ZB_PUBLISHED(TRecordingQueueTaskHelper, zb::TComponent)

namespace {

// Returns the stream rewound to its start, so that a reader begins at the component and not at the
// end of what was just written.
Ref<zb::IQxDualStream> ComponentFormOf(zb::TComponent& component) {
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  stream->WriteComponent(&component);
  stream->SetPosition(0);
  return stream;
}

// Rewinds first, so the stream may be passed at any position. The new component gets no owner and
// lives as long as the returned Ref. The class comes from the stream, not from T, so it has to be
// registered; T only selects the type of the result.
template <class T>
Ref<T> ReadComponentForm(const Ref<zb::IQxDualStream>& stream) {
  stream->SetPosition(0);
  return zb::As<T>(stream->ReadNewComponent(nullptr));
}

// The clock and the helper class are process-wide settings, so the fixture sets or clears them
// around each test to keep the tests independent of their order.
class QueueTaskComponents : public zb::testing::ObjectFactoryTest {
 protected:
  void SetUp() override {
    ObjectFactoryTest::SetUp();
    RegisterTaskTypes();
    // These classes exist only in this test program, so RegisterTaskTypes does not cover them.
    zb::RegisterClasses({&TSubTaskOnlyTestQueueTask::StaticClass(),
                         &TRunReportTestQueueTask::StaticClass(),
                         &TRecordingQueueTaskHelper::StaticClass()});
    // A fixed time lets tests compare RevisionTimeStamp exactly. The fraction .75 has an exact
    // binary form, so equality on the floating-point value holds.
    SetQueueTaskClock([] { return 45000.75; });
    TRecordingQueueTaskHelper::Log().clear();
  }
  void TearDown() override {
    SetQueueTaskClock(nullptr);
    // Without this reset, tasks in later tests would be given recording helpers, and the test that
    // expects no helper would fail.
    SetBasicQueueTaskHelperClass(nullptr);
  }
};

TEST_F(QueueTaskComponents, ConstructionDefaults) {
  Ref<TRebuildTempTablesTask> task = zb::TComponent::Create<TRebuildTempTablesTask>(nullptr);
  EXPECT_EQ(task->TaskStatus, "New");
  EXPECT_EQ(task->DaysToStayInQueue, 3);
  // Priority starts as a copy of the default priority: 1000 here, and 0 for the sub-task class
  // below, which sets its own default.
  EXPECT_EQ(task->Priority, 1000);
  EXPECT_EQ(task->DefaultPriority(), 1000);
  EXPECT_EQ(task->RevisionTimeStamp, 45000.75);
  EXPECT_EQ(task->ExecutionLog->Count(), 0);
  EXPECT_EQ(task->PrintJob(), nullptr);
  EXPECT_EQ(task->GetTaskParamFrameClass(), "");
  EXPECT_TRUE(task->OnCancelQuery());
  Ref<TSubTaskOnlyTestQueueTask> sub = zb::TComponent::Create<TSubTaskOnlyTestQueueTask>(nullptr);
  EXPECT_EQ(sub->Priority, 0);
  // The refusal depends on RunsOnlyAsSubTask, so the same call on the ordinary task below passes
  // quietly.
  EXPECT_EQ(zb::ErrorText([&] { sub->Run(); }), "SubTask cannot be performed in this context");
  task->Run();  // runs nothing, raises nothing
}

TEST_F(QueueTaskComponents, WithoutAHelperEveryHelperOperationDoesNothing) {
  Ref<TRebuildTempTablesTask> task = zb::TComponent::Create<TRebuildTempTablesTask>(nullptr);
  // The active flag is kept by the helper, so without one the value is dropped and GetActive still
  // answers false.
  task->SetActive(true);
  EXPECT_FALSE(task->GetActive());
  // Valid-looking arguments still give 0, the "nothing added" answer, where the recording helper
  // would number its first sub-task 1.
  EXPECT_EQ(task->AddSubTask("c", 2, 1, "RunReports", "p", nullptr, "", "t", 0), 0);
  EXPECT_EQ(task->SubTasksRunning(), 0);
  EXPECT_EQ(task->HelperStatusText(), "");
  task->ParamsStored(1);
  task->HandSubTaskText("x");
  EXPECT_EQ(task->Helper(), nullptr);
  // A helper would be counted as an owned component, so 0 confirms that none was created behind
  // the scenes.
  EXPECT_EQ(task->ComponentCount(), 0);
  // Written and read back without a helper, the task is not active.
  Ref<TRebuildTempTablesTask> copy =
      ReadComponentForm<TRebuildTempTablesTask>(ComponentFormOf(*task));
  EXPECT_FALSE(copy->GetActive());
}

TEST_F(QueueTaskComponents, ARegisteredHelperClassGivesEachTaskItsOwnHelper) {
  // The class is registered before either task exists, so both tasks get a helper from it.
  SetBasicQueueTaskHelperClass(&TRecordingQueueTaskHelper::StaticClass());
  Ref<TRebuildTempTablesTask> task = zb::TComponent::Create<TRebuildTempTablesTask>(nullptr);
  Ref<TRebuildTempTablesTask> other = zb::TComponent::Create<TRebuildTempTablesTask>(nullptr);
  ASSERT_NE(task->Helper(), nullptr);
  // Identity compares the objects behind the interfaces. Plain interface pointers are not a
  // reliable test, since one object can have different addresses for its different bases.
  EXPECT_NE(zb::Identity(task->Helper().get()), zb::Identity(other->Helper().get()));
  EXPECT_EQ(task->ComponentCount(), 1);  // the task owns its helper
  task->SetActive(true);
  EXPECT_TRUE(task->GetActive());
  // Activating one task must leave the other idle, which holds only while the two helpers keep
  // separate flags.
  EXPECT_FALSE(other->GetActive());
  EXPECT_EQ(task->AddSubTask("Cap", 3, 12, "PayTaxes", "P", nullptr, "", "T", 0), 1);
  EXPECT_EQ(task->SubTasksRunning(), 1);
  EXPECT_EQ(task->HelperStatusText(), "busy");
  task->ParamsStored(1);
  task->HandSubTaskText("7");
  // The log shows the arguments passed on unchanged and in call order. SetActive, SubTasksRunning
  // and HelperStatusText leave no entry, so three calls remain.
  EXPECT_EQ(TRecordingQueueTaskHelper::Log(),
            (std::vector<std::string>{"Cap|3|12|PayTaxes|P|T", "stored 1", "hand 7"}));
}

TEST_F(QueueTaskComponents, BasePropertiesAndStringListsRoundTrip) {
  Ref<TRebuildTempTablesTask> task = zb::TComponent::Create<TRebuildTempTablesTask>(nullptr);
  task->SetName("T1");
  task->TaskCaption = "Rebuild";
  task->Priority = 7;
  task->DaysToStayInQueue = 0;  // no stream default: 0 is written and read back
  task->Seen = true;
  task->UserName = "bob";
  Ref<zb::TStrings> lines = zb::Construct<zb::TStrings>();
  lines->Add("one");
  // The comma and space inside this line would split it in two if the list were streamed as
  // unquoted comma text; the copy must still hold two lines.
  lines->Add("two, three");
  task->Warnings->Assign(lines.get());  // setting copies the lines
  // Added after the assignment to show that Warnings does not share the source list: its count
  // stays at 2.
  lines->Add("four");
  EXPECT_EQ(task->Warnings->Count(), 2);
  task->FullRebuild = true;
  task->ClientNumbers = "1,2";

  Ref<TRebuildTempTablesTask> copy =
      ReadComponentForm<TRebuildTempTablesTask>(ComponentFormOf(*task));
  EXPECT_EQ(copy->Name(), "T1");
  EXPECT_EQ(copy->TaskCaption, "Rebuild");
  EXPECT_EQ(copy->Priority, 7);
  EXPECT_EQ(copy->DaysToStayInQueue, 0);
  EXPECT_TRUE(copy->Seen);
  EXPECT_EQ(copy->UserName, "bob");
  EXPECT_EQ(copy->RevisionTimeStamp, 45000.75);
  EXPECT_EQ(copy->TaskStatus, "New");
  EXPECT_EQ(copy->Warnings->Lines(), (std::vector<AnsiString>{"one", "two, three"}));
  EXPECT_EQ(copy->ExecutionLog->Count(), 0);
  EXPECT_TRUE(copy->FullRebuild);
  EXPECT_EQ(copy->ClientNumbers, "1,2");
}

TEST_F(QueueTaskComponents, ParamsTwoIsWrittenAndParamsOnlyRead) {
  Ref<TProcessPayrollsQueueTask> task = zb::TComponent::Create<TProcessPayrollsQueueTask>(nullptr);
  task->PrintStream->SetAsString("abc");
  task->Destination = TrwReportDestination::rdtPrinter;
  // The form is held as a string so that its bytes can be searched, and pieces of it replaced to
  // build the variants below.
  const std::string form = ComponentFormOf(*task)->GetAsString();
  // Binary value: tag, its size, then the block (length 3 and the bytes).
  const std::string params2 = Bytes("07 \"Params2\" 0A 07 00 00 00 03 00 00 00 \"abc\"");
  // The leading 07 is the length of the name. The value size is also 7: four bytes for the
  // little-endian length 3, plus the three bytes of "abc". This is an ASSERT because the
  // replacements below use the found position.
  ASSERT_NE(form.find(params2), std::string::npos);
  // The length byte is part of the search on purpose: plain "Params" would also match the start of
  // "Params2".
  EXPECT_EQ(form.find(Bytes("06 \"Params\"")), std::string::npos);
  // An enumeration value is written as its identifier, not its number, so renaming an enumerator
  // changes the stream format.
  EXPECT_NE(form.find(Bytes("0B \"Destination\" 07 0A \"rdtPrinter\"")), std::string::npos);

  Ref<TProcessPayrollsQueueTask> copy =
      ReadComponentForm<TProcessPayrollsQueueTask>(zb::testing::StreamOf(form));
  EXPECT_EQ(copy->PrintStream->GetAsString(), "abc");
  // PrintJob exposes the same content through a general interface, so it is cast back to a stream
  // before comparing.
  EXPECT_EQ(zb::As<zb::IQxDualStream>(copy->PrintJob())->GetAsString(), "abc");

  // An older stream that holds "Params" instead is read the same way.
  std::string older = form;
  // Only the property's name and value are exchanged, so the rest of the form stays valid. The new
  // size 6 is the four-byte length plus the two bytes of "xy".
  older.replace(older.find(params2), params2.size(),
                Bytes("06 \"Params\" 0A 06 00 00 00 02 00 00 00 \"xy\""));
  Ref<TProcessPayrollsQueueTask> fromOlder =
      ReadComponentForm<TProcessPayrollsQueueTask>(zb::testing::StreamOf(older));
  EXPECT_EQ(fromOlder->PrintStream->GetAsString(), "xy");

  // A block that claims more than it holds fails.
  std::string torn = form;
  // The outer size 5 matches the bytes present (4 + 1), so the property itself is well formed.
  // Only the inner length 9 is wrong, which makes the failure come from reading the block and not
  // from the component stream around it.
  torn.replace(torn.find(params2), params2.size(),
               Bytes("07 \"Params2\" 0A 05 00 00 00 09 00 00 00 \"a\""));
  EXPECT_EQ(zb::ErrorText(
                [&] { ReadComponentForm<TProcessPayrollsQueueTask>(zb::testing::StreamOf(torn)); }),
            "Stream read error");
}

TEST_F(QueueTaskComponents, RunReportBlocksWithEmptyResults) {
  Ref<TRunReportTestQueueTask> task = zb::TComponent::Create<TRunReportTestQueueTask>(nullptr);
  task->ReportList->SetAsString("LIST");
  const std::string form = ComponentFormOf(*task)->GetAsString();
  // The block holds two length-prefixed parts, the list and then the results. Its size 0C is 12:
  // four bytes of length, four of "LIST", and four for the zero length of the empty results.
  EXPECT_NE(form.find(Bytes("07 \"Params2\" 0A 0C 00 00 00 04 00 00 00 \"LIST\" 00 00 00 00")),
            std::string::npos);
  Ref<TRunReportTestQueueTask> copy =
      ReadComponentForm<TRunReportTestQueueTask>(zb::testing::StreamOf(form));
  EXPECT_EQ(copy->ReportList->GetAsString(), "LIST");
  // A zero length reads back as an empty stream, not as null, so callers can ask for its size
  // directly.
  ASSERT_NE(copy->ReportResults, nullptr);
  EXPECT_EQ(copy->ReportResults->Size(), 0);
  EXPECT_EQ(copy->Destination, TrwReportDestination::rdtPreview);
  // A value equal to the declared default is left out of the stream, and the copy gets rdtPreview
  // from its own construction.
  EXPECT_EQ(form.find("Destination"), std::string::npos);  // the declared default
}

TEST_F(QueueTaskComponents, TheImportFileIsWrittenOnlyWhenSet) {
  Ref<TCreatePayrollsQueueTask> task = zb::TComponent::Create<TCreatePayrollsQueueTask>(nullptr);
  // While the file is null the property is missing altogether, which differs from an empty file
  // written with size 0.
  EXPECT_EQ(ComponentFormOf(*task)->GetAsString().find("TcSourceFile"), std::string::npos);
  task->TcImportSourceFile = zb::testing::StreamOf("EE,1");
  task->TcLookupOption = TCImportLookupOption::loBySSN;
  task->Block401K = 9;
  const std::string form = ComponentFormOf(*task)->GetAsString();
  // The stream name "TcSourceFile" differs from the member name and has to stay as it is for
  // stored tasks to be read. Unlike "Params2", the value is the raw content without an inner
  // length, so the size is just the 4 bytes of "EE,1".
  EXPECT_NE(form.find(Bytes("0C \"TcSourceFile\" 0A 04 00 00 00 \"EE,1\"")), std::string::npos);
  Ref<TCreatePayrollsQueueTask> copy =
      ReadComponentForm<TCreatePayrollsQueueTask>(zb::testing::StreamOf(form));
  ASSERT_NE(copy->TcImportSourceFile, nullptr);
  // The copy must own a separate stream, so that reading or changing one task's file does not move
  // or alter the other's.
  EXPECT_NE(zb::Identity(copy->TcImportSourceFile.get()),
            zb::Identity(task->TcImportSourceFile.get()));
  EXPECT_EQ(copy->TcImportSourceFile->GetAsString(), "EE,1");
  EXPECT_EQ(copy->TcLookupOption, TCImportLookupOption::loBySSN);
  EXPECT_EQ(copy->Block401K, 9);
}

TEST_F(QueueTaskComponents, QuarterEndCollectionsRoundTrip) {
  Ref<TPreProcessForQuarterTask> task = zb::TComponent::Create<TPreProcessForQuarterTask>(nullptr);
  EXPECT_EQ(task->QecAdjustmentLimit, 1000);
  EXPECT_EQ(task->TaxAdjustmentLimit, 0);
  task->Filtered = true;
  // Add creates the item inside the collection and returns a plain pointer for filling it in; the
  // collection keeps the item.
  TPreProcessForQuarterTaskFilterItem* item = task->Filter->Add();
  item->ClNbr = 4;
  item->Caption = "Acme";
  TPreProcessForQuarterTaskResultItem* withReports = task->Results->Add();
  withReports->CoName = "Acme";
  withReports->TaxAdjReports = zb::testing::StreamOf("R1");
  // This second result gets no reports stream, so the round trip covers both a set and a null
  // stream within one collection.
  task->Results->Add()->ErrorMessage = "failed";
  task->TaxServiceFilter = TTaxServiceFilterType::tsTax;
  // Construction sets 1000, so if 0 were left out of the stream the copy would come back with
  // 1000.
  task->QecAdjustmentLimit = 0;  // no stream default: 0 is written

  Ref<TPreProcessForQuarterTask> copy =
      ReadComponentForm<TPreProcessForQuarterTask>(ComponentFormOf(*task));
  EXPECT_TRUE(copy->Filtered);
  ASSERT_EQ(copy->Filter->Count(), 1);
  EXPECT_EQ(copy->Filter->GetItem(0)->ClNbr, 4);
  EXPECT_EQ(copy->Filter->GetItem(0)->Caption, "Acme");
  ASSERT_EQ(copy->Results->Count(), 2);
  EXPECT_EQ(copy->Results->GetItem(0)->TaxAdjReports->GetAsString(), "R1");
  EXPECT_EQ(copy->Results->GetItem(1)->TaxAdjReports, nullptr);
  EXPECT_EQ(copy->Results->GetItem(1)->ErrorMessage, "failed");
  EXPECT_EQ(copy->TaxServiceFilter, TTaxServiceFilterType::tsTax);
  EXPECT_EQ(copy->QecAdjustmentLimit, 0);

  // Assigning a collection copies its items.
  Ref<TPreProcessForQuarterTask> other = zb::TComponent::Create<TPreProcessForQuarterTask>(nullptr);
  other->Results->Assign(task->Results.get());
  ASSERT_EQ(other->Results->Count(), 2);
  EXPECT_EQ(other->Results->GetItem(0)->TaxAdjReports->GetAsString(), "R1");
}

// ---- ACH options

// Records the order of the setters a conversion calls.
class TRecordingACHOptions : public TqxACHOptions {
 public:
  std::vector<std::string> calls;
// "#Name" turns the setter name into the logged text and "Set##Name" builds the method name, so
// the expected list below holds names without the "Set" prefix.
#define QX_RECORD_ACH_SETTER(Name, Type) \
  void Set##Name(Type value) override {  \
    calls.push_back(#Name);              \
    TqxACHOptions::Set##Name(value);     \
  }
  QX_RECORD_ACH_SETTER(DisplayCoNbrAndName, bool)
  QX_RECORD_ACH_SETTER(BalanceBatches, bool)
  QX_RECORD_ACH_SETTER(BlockDebits, bool)
  QX_RECORD_ACH_SETTER(CombineTrans, int32_t)
  QX_RECORD_ACH_SETTER(UseSBEIN, bool)
  QX_RECORD_ACH_SETTER(VRQ, bool)
  QX_RECORD_ACH_SETTER(SunTrust, bool)
  QX_RECORD_ACH_SETTER(BlockSBCredit, bool)
  QX_RECORD_ACH_SETTER(FedReserve, bool)
  QX_RECORD_ACH_SETTER(Intercept, bool)
  QX_RECORD_ACH_SETTER(PayrollHeader, bool)
  QX_RECORD_ACH_SETTER(DescReversal, bool)
  QX_RECORD_ACH_SETTER(BankOne, bool)
  QX_RECORD_ACH_SETTER(EffectiveDate, bool)
  QX_RECORD_ACH_SETTER(CombineTreshold, int64_t)
  QX_RECORD_ACH_SETTER(CoId, const AnsiString&)
  QX_RECORD_ACH_SETTER(SBEINOverride, const AnsiString&)
  QX_RECORD_ACH_SETTER(Header, const AnsiString&)
  QX_RECORD_ACH_SETTER(Footer, const AnsiString&)
#undef QX_RECORD_ACH_SETTER
};

TEST(ACHOptionsComponent, AssignAndCopyToInterface) {
  Ref<TACHOptions> options = zb::Construct<TACHOptions>();
  options->BalanceBatches = true;
  options->DisplayCoNbrAndName = true;
  options->CombineTrans = 3;
  options->EffectiveDate = true;
  // The amount is an integer scaled by 10,000, which keeps all four decimals exact. This value
  // also exceeds 32 bits, so a narrowing copy would show up.
  options->CombineTreshold = 12345678901;  // 1,234,567.8901: all four decimals
  options->CoId = "C1";
  options->Footer = "F";
  Ref<TACHOptions> copy = zb::Construct<TACHOptions>();
  copy->Assign(options.get());
  EXPECT_EQ(copy->CombineTreshold, 12345678901);
  EXPECT_TRUE(copy->DisplayCoNbrAndName);
  EXPECT_EQ(copy->CoId, "C1");
  EXPECT_EQ(copy->Footer, "F");
  // A source of an unrelated class must be refused with an error naming both classes, not ignored.
  Ref<zb::TStrings> foreign = zb::Construct<zb::TStrings>();
  EXPECT_EQ(zb::ErrorText([&] { copy->Assign(foreign.get()); }),
            "Cannot assign a TStrings to a TACHOptions");

  Ref<TRecordingACHOptions> target = zb::Construct<TRecordingACHOptions>();
  copy->CopyToInterface(*target);
  // All 19 setters are called once, including those for options left at their defaults, so the
  // copy overwrites whatever the target held. DisplayCoNbrAndName comes last; a target whose
  // setters affect one another would notice a changed order.
  EXPECT_EQ(target->calls,
            (std::vector<std::string>{"BalanceBatches", "BlockDebits", "CombineTrans", "UseSBEIN",
                                      "VRQ", "SunTrust", "BlockSBCredit", "FedReserve", "Intercept",
                                      "PayrollHeader", "DescReversal", "BankOne", "EffectiveDate",
                                      "CombineTreshold", "CoId", "SBEINOverride", "Header",
                                      "Footer", "DisplayCoNbrAndName"}));
  EXPECT_TRUE(target->GetBalanceBatches());
  EXPECT_EQ(target->GetCombineTrans(), 3);
  EXPECT_TRUE(target->GetEffectiveDate());
  EXPECT_EQ(target->GetCombineTreshold(), 12345678901);
  EXPECT_TRUE(target->GetDisplayCoNbrAndName());
  EXPECT_EQ(target->GetFooter(), "F");
}

TEST_F(QueueTaskComponents, ACHOptionsTravelWithTheACHDefinition) {
  // This local class has no published declaration of its own and is not registered, so the test
  // streams the properties directly instead of using ReadComponentForm, which creates the object
  // from its class name.
  class TACHTestQueueTask : public TDefACHQueueTask {
   public:
    Ref<IqxTask> CreateQueueTask() override { return nullptr; }
  };
  Ref<TDefACHQueueTask> task = zb::TComponent::Create<TACHTestQueueTask>(nullptr);
  task->ACHOptions->CombineTreshold = 125000;
  task->ACHOptions->Header = "H";
  task->fThreshold = 0;
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  zb::TWriter writer(stream->RealStream());
  writer.WriteProperties(*task);
  // WriteProperties leaves the list open; this end mark tells the reader where the properties
  // stop.
  writer.WriteListEnd();
  const std::string form = stream->GetAsString();
  // Properties of the nested object are written under a dotted path, here 26 (1A) characters long.
  // The value is eight little-endian bytes: 125000 is hex 01E848, hence 48 E8 01, and stands for
  // 12.5 with four decimals.
  EXPECT_NE(form.find(Bytes("1A \"ACHOptions.CombineTreshold\" 10 48 E8 01 00 00 00 00 00")),
            std::string::npos);
  // Zero is written out in full, so this amount has no stream default either.
  EXPECT_NE(form.find(Bytes("0A \"fThreshold\" 10 00 00 00 00 00 00 00 00")), std::string::npos);

  Ref<TDefACHQueueTask> copy = zb::TComponent::Create<TACHTestQueueTask>(nullptr);
  stream->SetPosition(0);
  zb::TReader reader(stream->RealStream());
  reader.ReadProperties(*copy);
  EXPECT_EQ(copy->ACHOptions->CombineTreshold, 125000);
  EXPECT_EQ(copy->ACHOptions->Header, "H");
}

// ---- tax payment parameters

TEST(TaxPaymentParamsForm, EmptyAndFilledGoldenBytes) {
  TTaxPaymentParams empty;
  // Eftps.Value is 1, yet the expected form is all zeros, so this value is not part of the stream.
  EXPECT_EQ(empty.Eftps.Value, 1);
  const std::string emptyForm = Bytes(
      "00 00 00 00 "                          // the Integer
      "00 00 00 00 00 00 00 00 00 00 00 00 "  // ACH, EFTPS, New York
      "00 00 00 00 00 00 00 00 00 00 00 00 "  // Massachusetts, California, universal
      "00 00 00 00 "                          // print results
      "00 00 00 00 "                          // warnings: empty comma text
      "00 00 00 00");                         // print text
  // Ten four-byte fields: the integer, six payment streams, print results, warnings and print
  // text. With nothing to hold, each of the last nine is just a zero length.
  ASSERT_EQ(emptyForm.size(), 40u);
  EXPECT_EQ(empty.SaveToStream()->GetAsString(), emptyForm);
  std::unique_ptr<TTaxPaymentParams> readEmpty =
      TTaxPaymentParams::CreateFromStream(*zb::testing::StreamOf(emptyForm));
  // Zero lengths must produce empty objects, not null ones, since these checks call straight
  // through them.
  EXPECT_EQ(readEmpty->Ach.Stream()->Size(), 0);
  EXPECT_EQ(readEmpty->PrintResults->Size(), 0);
  EXPECT_EQ(readEmpty->Warnings->GetCount(), 0);
  EXPECT_EQ(readEmpty->PrintText, "");

  TTaxPaymentParams filled;
  filled.Value = 7;
  // Only the first and the last of the six payment streams are filled, so a change in their order
  // or number would shift the bytes and be seen.
  filled.Ach.Stream()->SetAsString("A");
  filled.UniversalDebit.Stream()->SetAsString("UD");
  filled.PrintResults->SetAsString("PR");
  // The four warnings cover the quoting cases: a space, a comma, plain text that needs no quotes,
  // and embedded quotes that must be doubled.
  filled.Warnings->Add("a b");
  filled.Warnings->Add("c,d");
  filled.Warnings->Add("e");
  filled.Warnings->Add("say \"hi\"");
  filled.PrintText = "pt";
  const std::string filledForm = Bytes(
      "07 00 00 00 "                                             // the Integer
      "01 00 00 00 \"A\" "                                       // ACH
      "00 00 00 00 00 00 00 00 00 00 00 00 "                     // EFTPS, New York, Massachusetts
      "00 00 00 00 "                                             // California
      "02 00 00 00 \"UD\" "                                      // universal debit
      "02 00 00 00 \"PR\" "                                      // print results
      "1A 00 00 00 22 \"a b\" 22 2C 22 \"c,d\" 22 2C \"e\" 2C "  // comma text: quoted
      "22 \"say \" 22 22 \"hi\" 22 22 22 "                       // when needed, quotes doubled
      "02 00 00 00 \"pt\"");                                     // print text
  // The comma text length 1A is 26: 5 for the quoted "a b", 5 for the quoted "c,d", 1 for e, 12
  // for the last item with its outer and doubled quotes, and 3 separating commas.
  EXPECT_EQ(filled.SaveToStream()->GetAsString(), filledForm);
  std::unique_ptr<TTaxPaymentParams> read =
      TTaxPaymentParams::CreateFromStream(*zb::testing::StreamOf(filledForm));
  EXPECT_EQ(read->Value, 7);
  EXPECT_EQ(read->Ach.Stream()->GetAsString(), "A");
  EXPECT_EQ(read->UniversalDebit.Stream()->GetAsString(), "UD");
  EXPECT_EQ(read->PrintResults->GetAsString(), "PR");
  ASSERT_EQ(read->Warnings->GetCount(), 4);
  EXPECT_EQ(read->Warnings->Get(0), "a b");
  EXPECT_EQ(read->Warnings->Get(1), "c,d");
  EXPECT_EQ(read->Warnings->Get(3), "say \"hi\"");
  EXPECT_EQ(read->PrintText, "pt");

  // Dropping the last byte leaves one byte where the print text's length promises two. The read
  // must fail even though every earlier field is complete.
  EXPECT_EQ(zb::ErrorText([&] {
              TTaxPaymentParams::CreateFromStream(
                  *zb::testing::StreamOf(filledForm.substr(0, filledForm.size() - 1)));
            }),
            "Stream read error");
}

TEST(TaxPaymentParamsForm, UniversalDebitDataSetIsOpenAndEmpty) {
  TUniversalDebitPaymentParams params;
  // The data set is already open after construction, so callers can add records without opening it
  // or defining its fields first.
  ASSERT_TRUE(params.DataSet()->Active());
  EXPECT_EQ(params.DataSet()->RecordCount(), 0);
  // An ASSERT because the lines below index fields up to 3; a shorter list must stop the test
  // here.
  ASSERT_EQ(params.DataSet()->FieldCount(), 4u);
  EXPECT_EQ(params.DataSet()->Field(0)->FieldName(), "SyGlobalAgencyNbr");
  EXPECT_EQ(params.DataSet()->Field(3)->FieldName(), "MainCoNbr");
  EXPECT_EQ(params.DataSet()->Field(1)->DataType(), zb::TFieldType::ftInteger);
}

}  // namespace
}  // namespace qx::test
