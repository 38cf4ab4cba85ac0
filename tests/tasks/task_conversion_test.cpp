// The component tasks convert themselves into their interface tasks through the mainboard's
// task queue: which values each type carries, in which order, and what stays behind; the
// date defaults of the tax returns and the client and company pairs of the mail-room
// history; each component through the component stream.

#include <gtest/gtest.h>

#include "classlib/component/class_registry.h"
#include "classlib/object_stream_bytes.h"
#include "classlib/util/date_utils.h"
#include "support/tasks/recording_task_queue.h"
#include "tasks/types/create_payroll_task.h"
#include "tasks/types/process_payrolls_task.h"
#include "tasks/types/quarter_end_tasks.h"
#include "tasks/types/rebuild_temp_tables_task.h"
#include "tasks/types/tax_returns_tasks.h"

namespace qx::test {
namespace {

// Initialising a constant at namespace scope installs the framework environment before main runs
// the first test.
const bool kTaskConversionEnv = InstallFrameworkEnvironment();

// The tests set properties on a component, call CreateQueueTask and read the values back through
// the interface task it returns. The fixture's queue records each creation, so a test that
// converts more than once and counts calls has to clear the record in between.
class TaskConversions : public TaskQueueFixture {
 protected:
  template <class Component>
  Ref<Component> NewComponent() {
    return zb::TComponent::Create<Component>(nullptr);
  }
  // The one CreateTask call a conversion makes.
  void ExpectOneCreateTask(const char* taskType) {
    // This ASSERT leaves only the helper, not the calling test, but it keeps the next lines from
    // reading a call that was not recorded.
    ASSERT_EQ(queue->calls.size(), 1u);
    EXPECT_EQ(queue->calls[0].taskType, taskType);
    // The conversion asks the queue for a task without defaults, so the values read back later
    // come from the component.
    EXPECT_FALSE(queue->calls[0].applyDefaults);
  }
};

TEST_F(TaskConversions, ProcessAndPreprocessPayrolls) {
  Ref<TProcessPayrollsQueueTask> process = NewComponent<TProcessPayrollsQueueTask>();
  EXPECT_TRUE(process->PrintChecks);
  EXPECT_EQ(process->Destination, TrwReportDestination::rdtPreview);
  // With the preview destination there is no print job. The same component returns its stream
  // further down, once the printer is chosen.
  EXPECT_EQ(process->PrintJob(), nullptr);
  EXPECT_EQ(process->GetTaskParamFrameClass(), "TpfPrQueueList");
  EXPECT_EQ(process->GetTaskResultFrameClass(), "TrfProcessPR");
  EXPECT_EQ(process->TaskTypeDescription(), "Process payrolls");
  process->Run();  // does nothing
  process->bAllPayrolls = true;
  process->PayrollAge = 0.25;
  process->PrList = "1;2 3;4 ";
  process->PRMessage = "msg";
  process->CoList = "1;7 ";
  process->Destination = TrwReportDestination::rdtVMR;
  // The print stream and the caption are filled only to show below that they do not travel with
  // the conversion.
  process->PrintStream->SetAsString("print");
  process->CompanyName = "Acme";
  process->CheckDate = 45000;
  process->RunNumber = 2;
  process->CoNbr = 7;
  process->TaskCaption = "caption stays behind";

  Ref<IqxProcessPayrollTask> task = zb::As<IqxProcessPayrollTask>(process->CreateQueueTask());
  ExpectOneCreateTask(kProcessPayrollsTaskType);
  // The interface task holds the destination as a number, and rdtVMR arrives as 4.
  EXPECT_EQ(task->GetDestination(), 4);
  EXPECT_TRUE(task->GetAllPayrolls());
  EXPECT_EQ(task->GetPayrollAge(), 0.25);
  EXPECT_EQ(task->GetPrList(), "1;2 3;4 ");
  EXPECT_TRUE(task->GetPrintChecks());  // the component's default reaches the proxy
  EXPECT_EQ(task->GetPRMessage(), "msg");
  EXPECT_EQ(task->GetCoList(), "1;7 ");
  EXPECT_EQ(task->GetReportResults(), nullptr);  // PrintStream is not carried
  EXPECT_EQ(task->GetCaption(), "");
  // A new proxy starts with false, so the true read above can only have been copied from the
  // component.
  EXPECT_FALSE(zb::Construct<TQxProcessPayrollTaskProxy>()->GetPrintChecks());

  // PrintJob looks at the destination when it is called, so changing the property afterwards is
  // enough to make it return the print stream.
  process->Destination = TrwReportDestination::rdtPrinter;
  EXPECT_EQ(zb::As<zb::IQxDualStream>(process->PrintJob())->GetAsString(), "print");

  // The second conversion is again expected to be the only recorded call.
  queue->calls.clear();
  Ref<TPreprocessPayrollsQueueTask> preprocess = NewComponent<TPreprocessPayrollsQueueTask>();
  EXPECT_EQ(preprocess->GetTaskParamFrameClass(), "TpfPrPreprocessList");
  EXPECT_EQ(preprocess->GetTaskResultFrameClass(), "TrfPrPreprocessList");
  EXPECT_EQ(preprocess->TaskTypeDescription(), "Preprocess payrolls");
  preprocess->PrList = "";
  preprocess->PRMessage = "m2";
  preprocess->CompanyName = "Acme";
  preprocess->RunNumber = 3;
  Ref<IqxPreprocessPayrollTask> pre =
      zb::As<IqxPreprocessPayrollTask>(preprocess->CreateQueueTask());
  ExpectOneCreateTask(kPreprocessPayrollsTaskType);
  EXPECT_EQ(pre->GetPrList(), "");  // not checked
  EXPECT_EQ(pre->GetPRMessage(), "m2");
}

TEST_F(TaskConversions, CreatePayrollCarriesAllThirtyThreeValues) {
  Ref<TCreatePayrollsQueueTask> c = NewComponent<TCreatePayrollsQueueTask>();
  EXPECT_EQ(c->TaskTypeDescription(), "Create payroll");
  // The integer fields get the values 1 to 16, each used once, and the three dates differ too. A
  // getter that returned a neighbour's value would therefore fail.
  c->CLNbr = 1;
  c->CONbr = 2;
  c->PrList = "pl";
  c->CheckDate = 45001;
  c->PeriodBeginDate = 44990;
  c->PeriodEndDate = 44996;
  c->BatchFreq = "B";
  c->CheckDateReplace = 3;
  c->SalaryOrHourly = 4;
  c->EEList = "ee";
  c->CheckComments = "cc";
  c->BlockAgencies = 5;
  c->Block401K = 6;
  c->BlockACH = 7;
  c->BlockBilling = 8;
  c->BlockTaxDeposits = 9;
  c->BlockChecks = 10;
  c->BlockTimeOff = 11;
  c->CheckFreq = "W";
  c->PaySalary = 12;
  c->PayHours = 13;
  c->LoadDefaults = 14;
  c->PRTemplateNbr = 15;
  c->PRFilterNbr = 16;
  c->AutoCommit = true;
  c->TcImportSource = "src";
  c->TcLookupOption = TCImportLookupOption::loByNumber;
  c->TcDBDTOption = TCImportDBDTOption::loSmart;
  c->TcFileFormat = TCFileFormatOption::loCommaDelimited;
  c->TcFourDigitYear = true;
  c->TcAutoImportJobCodes = true;
  c->TcUseEmployeePayRates = true;
  // The stream is kept by the component and compared by identity at the end.
  c->TcImportSourceFile = zb::testing::StreamOf("file");

  Ref<IqxCreatePayrollTask> t = zb::As<IqxCreatePayrollTask>(c->CreateQueueTask());
  ExpectOneCreateTask(kCreatePayrollTaskType);
  EXPECT_EQ(t->GetCLNbr(), 1);
  EXPECT_EQ(t->GetCONbr(), 2);
  EXPECT_EQ(t->GetPrList(), "pl");
  EXPECT_EQ(t->GetCheckDate(), 45001);
  EXPECT_EQ(t->GetPeriodBeginDate(), 44990);
  EXPECT_EQ(t->GetPeriodEndDate(), 44996);
  EXPECT_EQ(t->GetBatchFreq(), "B");
  EXPECT_EQ(t->GetCheckDateReplace(), 3);
  EXPECT_EQ(t->GetSalaryOrHourly(), 4);
  EXPECT_EQ(t->GetEEList(), "ee");
  EXPECT_EQ(t->GetCheckComments(), "cc");
  EXPECT_EQ(t->GetBlockAgencies(), 5);
  EXPECT_EQ(t->GetBlock401K(), 6);
  EXPECT_EQ(t->GetBlockACH(), 7);
  EXPECT_EQ(t->GetBlockBilling(), 8);
  EXPECT_EQ(t->GetBlockTaxDeposits(), 9);
  EXPECT_EQ(t->GetBlockChecks(), 10);
  EXPECT_EQ(t->GetBlockTimeOff(), 11);
  EXPECT_EQ(t->GetCheckFreq(), "W");
  EXPECT_EQ(t->GetPaySalary(), 12);
  EXPECT_EQ(t->GetPayHours(), 13);
  EXPECT_EQ(t->GetLoadDefaults(), 14);
  EXPECT_EQ(t->GetPRTemplateNbr(), 15);
  EXPECT_EQ(t->GetPRFilterNbr(), 16);
  EXPECT_TRUE(t->GetAutoCommit());
  EXPECT_EQ(t->GetTcImportSource(), "src");
  EXPECT_EQ(t->GetTcLookupOption(), TCImportLookupOption::loByNumber);
  EXPECT_EQ(t->GetTcDBDTOption(), TCImportDBDTOption::loSmart);
  EXPECT_EQ(t->GetTcFileFormat(), TCFileFormatOption::loCommaDelimited);
  EXPECT_TRUE(t->GetTcFourDigitYear());
  EXPECT_TRUE(t->GetTcAutoImportJobCodes());
  EXPECT_TRUE(t->GetTcUseEmployeePayRates());
  // Both forms share the import file.
  EXPECT_EQ(zb::Identity(t->GetTcImportSourceFile().get()),
            zb::Identity(c->TcImportSourceFile.get()));
}

TEST_F(TaskConversions, RebuildTempTablesCarriesTheChoicesUnchecked) {
  Ref<TRebuildTempTablesTask> c = NewComponent<TRebuildTempTablesTask>();
  EXPECT_EQ(c->TaskTypeDescription(), "Rebuild Temporary Tables");
  // Range and full rebuild are chosen together and the client numbers stay empty. The conversion
  // copies the combination as it is and does not judge it.
  c->FullRebuild = true;
  c->UseRange = true;
  c->FromClient = 10;
  c->ToClient = 20;
  c->ClientNumbers = "";
  Ref<IqxRebuildTempTablesTask> t = zb::As<IqxRebuildTempTablesTask>(c->CreateQueueTask());
  ExpectOneCreateTask(kRebuildTempTablesTaskType);
  EXPECT_TRUE(t->GetFullRebuild());
  EXPECT_TRUE(t->GetUseRange());
  // This choice was never set, so it has to arrive as false beside the two that were.
  EXPECT_FALSE(t->GetUseNumbers());
  EXPECT_EQ(t->GetFromClient(), 10);
  EXPECT_EQ(t->GetToClient(), 20);
  EXPECT_EQ(t->GetClientNumbers(), "");
  EXPECT_EQ(t->GetThreadsNbr(), 0);  // no default thread count
}

TEST_F(TaskConversions, PreprocessQuarterEndFillsTheFilterOnlyWhenFiltered) {
  // Both passes fill the component in the same way, items included, so the Filtered flag is the
  // only difference between them.
  for (bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "filtered" : "not filtered");
    queue->calls.clear();
    Ref<TPreProcessForQuarterTask> c = NewComponent<TPreProcessForQuarterTask>();
    EXPECT_EQ(c->TaskTypeDescription(), "Pre-process company(ies) for quarter end");
    c->Filtered = filtered;
    // Item i holds client i and company 10 * i, and only the second is a consolidation. Reading
    // item 2 back as 2, 20, true and "Co2" therefore identifies it clearly.
    for (int32_t i = 1; i <= 3; ++i) {
      TPreProcessForQuarterTaskFilterItem* item = c->Filter->Add();
      item->ClNbr = i;
      item->CoNbr = 10 * i;
      item->Consolidation = i == 2;
      item->Caption = "Co" + std::to_string(i);
    }
    c->Results->Add()->CoName = "stays behind";
    c->BegDate = 44927;
    c->EndDate = 45016;
    c->TaxAdjustmentLimit = 50000;
    c->QecProduceReports = true;
    c->TaxServiceFilter = TTaxServiceFilterType::tsNonTax;

    Ref<IqxPreprocessQuarterEndTask> t = zb::As<IqxPreprocessQuarterEndTask>(c->CreateQueueTask());
    ExpectOneCreateTask(kPreprocessQuarterEndTaskType);
    EXPECT_EQ(t->GetBegDate(), 44927);
    EXPECT_EQ(t->GetEndDate(), 45016);
    EXPECT_EQ(t->GetTaxAdjustmentLimit(), 50000);
    // This limit was not set by the test. The expected number is 0.10 * 10000 = 1000, so the limit
    // travels as an integer scaled by ten thousand.
    EXPECT_EQ(t->GetQecAdjustmentLimit(), 1000);  // the component's 0.10
    EXPECT_TRUE(t->GetQecProduceReports());
    EXPECT_EQ(t->GetTaxServiceFilter(), TTaxServiceFilterType::tsNonTax);
    EXPECT_EQ(t->GetResults(), nullptr);
    if (!filtered) {
      // The component holds three items here, yet none may reach the interface task while Filtered
      // is false.
      EXPECT_EQ(t->GetFilter()->Count(), 0);
      continue;
    }
    ASSERT_EQ(t->GetFilter()->Count(), 3);
    Ref<IqxPreprocessQuarterEndTaskFilterItem> second = t->GetFilter()->GetItem(1);
    EXPECT_EQ(second->GetClNbr(), 2);
    EXPECT_EQ(second->GetCoNbr(), 20);
    EXPECT_TRUE(second->GetConsolidation());
    EXPECT_EQ(second->GetCaption(), "Co2");
  }
  // Filtered without items gives the same empty filter as not filtered.
  Ref<TPreProcessForQuarterTask> none = NewComponent<TPreProcessForQuarterTask>();
  // The calls are not counted in this last part, so the record is not cleared first.
  none->Filtered = true;
  EXPECT_EQ(zb::As<IqxPreprocessQuarterEndTask>(none->CreateQueueTask())->GetFilter()->Count(), 0);
}

TEST_F(TaskConversions, QuarterEndCleanupLeavesFilterAndResultsEmpty) {
  Ref<TQuarterEndCleanupQueueTask> c = NewComponent<TQuarterEndCleanupQueueTask>();
  EXPECT_EQ(c->TaskTypeDescription(), "Quarter End Cleanup");
  c->ClNbr = 1;
  c->CoNbr = 2;
  c->QTREndDate = 45016;
  c->MinTax = 0.005;
  c->CleanupAction = 3;
  c->EECustomNbr = "E9";
  c->ForceCleanup = true;
  c->PrintReports = true;
  c->CurrentQuarterOnly = true;
  c->ExtraOptions = "opt";
  // The result is kept as a plain interface because it is needed twice: as the task interface for
  // the values and as the concrete proxy for its results.
  Ref<zb::IInterface> converted = c->CreateQueueTask();
  Ref<IqxQECTask> t = zb::As<IqxQECTask>(converted);
  ExpectOneCreateTask(kQuarterEndCleanupTaskType);
  EXPECT_EQ(t->GetClNbr(), 1);
  EXPECT_EQ(t->GetCoNbr(), 2);
  EXPECT_EQ(t->GetQTREndDate(), 45016);
  // The value is only copied and never calculated with, so an exact comparison of floating-point
  // numbers holds.
  EXPECT_EQ(t->GetMinTax(), 0.005);
  EXPECT_EQ(t->GetCleanupAction(), 3);
  EXPECT_EQ(t->GetEECustomNbr(), "E9");
  EXPECT_TRUE(t->GetForceCleanup());
  EXPECT_TRUE(t->GetPrintReports());
  EXPECT_TRUE(t->GetCurrentQuarterOnly());
  EXPECT_EQ(t->GetExtraOptions(), "opt");
  EXPECT_EQ(t->GetFilter()->Count(), 0);
  // The results are read from the proxy class, so the test has to get from the interface back to
  // the object behind it.
  auto* proxy = dynamic_cast<TqxQECTaskProxy*>(converted.get());
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->Results(), nullptr);
}

TEST_F(TaskConversions, ProcessTaxReturnsJoinsFilterLinesAndDerivesBegDate) {
  // The clock stands at 18:00 on 10 May 2024 and must be set before the component is created,
  // since its constructor derives the dates from it. The fraction shows that the time of day does
  // not leak into them.
  SetQueueTaskClock([] { return zb::EncodeDate(2024, 5, 10) + 0.75; });
  Ref<TProcessQarterReturnsTask> c = NewComponent<TProcessQarterReturnsTask>();
  EXPECT_EQ(c->TaskTypeDescription(), "Tax Return Processing");
  // The month before 10 May is April, so the default is the second quarter, 1 April to 30 June.
  EXPECT_EQ(c->EndDate, zb::EncodeDate(2024, 6, 30));
  EXPECT_EQ(c->BegDate, zb::EncodeDate(2024, 4, 1));
  // A filter item becomes one line: the client number, a comma and the item's numbers. Client 12
  // with "3,4" gives "12,3,4".
  TProcessQuarterTaskFilterItem* item = c->Filter->Add();
  item->ClNbr = 12;
  item->Nbrs = "3,4";
  c->Filter->Add()->ClNbr = 5;  // no numbers: "5,"
  c->Filtered = false;          // not consulted
  c->TaxFilter = TProcessQuarterReturnsFilterSelections::fsTaxOnly;
  c->EeSortMode = TProcessQuarterReturnsEeSort::eesLastName;
  c->AskForRefund = true;
  c->SecureReport = true;
  c->Results->Add()->Message = "stays behind";

  Ref<IqxProcessTaxReturnsTask> t = zb::As<IqxProcessTaxReturnsTask>(c->CreateQueueTask());
  ExpectOneCreateTask(kProcessTaxReturnsTaskType);
  EXPECT_EQ(t->GetEndDate(), zb::EncodeDate(2024, 6, 30));
  // The start is worked out from the end date: 30 June 2024 leads to 1 January of the same year.
  EXPECT_EQ(t->GetBegDate(), zb::EncodeDate(2024, 1, 1));  // not the component's April 1
  EXPECT_EQ(t->GetTaxFilter(), TProcessQuarterReturnsFilterSelections::fsTaxOnly);
  EXPECT_EQ(t->GetEeSortMode(), TProcessQuarterReturnsEeSort::eesLastName);
  EXPECT_TRUE(t->GetAskForRefund());
  EXPECT_TRUE(t->GetSecureReport());
  ASSERT_EQ(t->GetFilter()->GetCount(), 2);
  EXPECT_EQ(t->GetFilter()->Get(0), "12,3,4");
  EXPECT_EQ(t->GetFilter()->Get(1), "5,");
  EXPECT_EQ(t->GetResults(), nullptr);
}

TEST(TaxReturnsDateDefaults, FollowTheMonthBeforeToday) {
  // The default period is the quarter that contains the month before today. For 10 April that
  // month is March, which gives January to March. For 15 January it is December, which gives the
  // last quarter of the year before.
  const struct {
    int y, m, d;     // today
    int ey, em, ed;  // EndDate
    int by, bm, bd;  // BegDate
  } cases[] = {
      {2024, 5, 10, 2024, 6, 30, 2024, 4, 1},    // second month of a quarter: this quarter
      {2024, 4, 10, 2024, 3, 31, 2024, 1, 1},    // first month: the quarter before
      {2024, 1, 15, 2023, 12, 31, 2023, 10, 1},  // across the year
      {2024, 3, 31, 2024, 3, 31, 2024, 1, 1},    // third month
      {2024, 2, 29, 2024, 3, 31, 2024, 1, 1},    // leap day
      {2023, 10, 1, 2023, 9, 30, 2023, 7, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    // The clock holds a reference to the current case, so it is valid only during this pass of the
    // loop. Half a day is added to check that the time is ignored.
    SetQueueTaskClock([&c] { return zb::EncodeDate(c.y, c.m, c.d) + 0.5; });
    Ref<TProcessQarterReturnsTask> task =
        zb::TComponent::Create<TProcessQarterReturnsTask>(nullptr);
    EXPECT_EQ(task->EndDate, zb::EncodeDate(c.ey, c.em, c.ed));
    EXPECT_EQ(task->BegDate, zb::EncodeDate(c.by, c.bm, c.bd));
  }
  // The clock is shared by the whole program and still refers to a loop variable that is gone. It
  // has to be reset before another test asks for the time.
  SetQueueTaskClock(nullptr);
}

TEST_F(TaskConversions, RebuildVmrHistoryParsesClientAndCompanyPairs) {
  // The text is a flat list of numbers in which each client is followed by its company. The
  // expected lines are the pairs that survive.
  const struct {
    const char* text;
    std::vector<AnsiString> lines;
  } cases[] = {
      {"1,2,3,4", {"1,2", "3,4"}},
      {"1,2,1,2", {"1,2"}},  // a duplicate is ignored
      {"1,2,3", {"1,2"}},    // the last client has no company
      {"007,02", {"7,2"}},   // leading zeros
      {"", {}},
      {"1,x,3,4", {"3,4"}},           // a piece that is no number drops its pair
      {"0,5,6,0,7,8", {"7,8"}},       // so does a 0
      {"9,1,10,5", {"10,5", "9,1"}},  // the list is sorted as text
      {"1,2,,3,4", {"1,2"}},          // an empty piece shifts the pairing
      {"2147483648,1,4,4", {"4,4"}},  // out of range
      {"3,4,", {"3,4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case makes one conversion of its own and expects to find only that call.
    queue->calls.clear();
    Ref<TReprintPayrollToVmrQueueTask> component = NewComponent<TReprintPayrollToVmrQueueTask>();
    component->PeriodBegDate = 45000;
    component->PeriodEndDate = 45030;
    component->ClCoNbr = c.text;
    Ref<IqxRebuildVMRHistoryTask> t =
        zb::As<IqxRebuildVMRHistoryTask>(component->CreateQueueTask());
    ExpectOneCreateTask(kRebuildVMRHistoryTaskType);
    EXPECT_EQ(t->GetPeriodBegDate(), 45000);  // set also when there are no pairs
    EXPECT_EQ(t->GetPeriodEndDate(), 45030);
    std::vector<AnsiString> lines;
    for (int32_t i = 0; i < t->GetClCoList()->GetCount(); ++i)
      lines.push_back(t->GetClCoList()->Get(i));
    // The lines are compared in order, so this also checks the sorting and the removal of
    // duplicates.
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(TaskConversions, ATaskOfAnotherTypeIsAnInterfaceCastError) {
  // The queue now answers every request with a rebuild task, whatever type was asked for. The
  // seven components listed below all expect something else.
  queue->answerType = kRebuildTempTablesTaskType;
  std::vector<Ref<TBasicQueueTask>> components = {
      NewComponent<TProcessPayrollsQueueTask>(),    NewComponent<TPreprocessPayrollsQueueTask>(),
      NewComponent<TCreatePayrollsQueueTask>(),     NewComponent<TPreProcessForQuarterTask>(),
      NewComponent<TQuarterEndCleanupQueueTask>(),  NewComponent<TProcessQarterReturnsTask>(),
      NewComponent<TReprintPayrollToVmrQueueTask>()};
  for (const Ref<TBasicQueueTask>& component : components) {
    SCOPED_TRACE(component->ClassName());
    Ref<IqxTask> converted;
    // The exception comes before the assignment, so the variable keeps its null value and no
    // half-converted task gets out.
    EXPECT_THROW(converted = component->CreateQueueTask(), zb::EIntfCastError);
    EXPECT_EQ(converted, nullptr);
  }
  // The rebuild component would accept the type used so far, so it needs a different wrong answer
  // and is tested by itself.
  queue->answerType = kProcessPayrollsTaskType;
  EXPECT_THROW(NewComponent<TRebuildTempTablesTask>()->CreateQueueTask(), zb::EIntfCastError);
}

// Each component is written, read back and written again. Comparing the two streams covers the
// streamed properties without naming them, whatever the class.
TEST_F(TaskConversions, EveryComponentRoundTripsThroughTheComponentStream) {
  for (const char* className :
       {"TProcessPayrollsQueueTask", "TPreprocessPayrollsQueueTask", "TCreatePayrollsQueueTask",
        "TRebuildTempTablesTask", "TPreProcessForQuarterTask", "TQuarterEndCleanupQueueTask",
        "TProcessQarterReturnsTask", "TReprintPayrollToVmrQueueTask"}) {
    SCOPED_TRACE(className);
    // The object is created from its registered class name, which also shows that the class can be
    // found in the registry.
    Ref<zb::TComponent> component = zb::FindClass(className).CreateComponent(nullptr);
    auto* task = dynamic_cast<TBasicQueueTask*>(component.get());
    ASSERT_NE(task, nullptr);
    // A caption and a note are set so that the stream carries some values given by the test.
    task->TaskCaption = className;
    task->Notes->Add("n");
    Ref<zb::IQxDualStream> first = zb::TMemStream::Create();
    first->WriteComponent(component.get());
    // Writing leaves the position behind the data, so it goes back to the start before reading.
    first->SetPosition(0);
    // Peeking at the class name must not use up the data, because the component is read from the
    // same stream next without another rewind.
    EXPECT_EQ(first->PeekComponentClassName(), className);
    Ref<zb::TComponent> copy = first->ReadNewComponent(nullptr);
    EXPECT_EQ(copy->ClassName(), className);
    Ref<zb::IQxDualStream> second = zb::TMemStream::Create();
    second->WriteComponent(copy.get());
    EXPECT_EQ(second->GetAsString(), first->GetAsString());
  }
}

}  // namespace
}  // namespace qx::test
