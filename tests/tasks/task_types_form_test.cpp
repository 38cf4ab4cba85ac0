// The eight parameter-only task types in their interface form: their stream forms against
// bytes worked out by hand, results that come and go, string lists read again (F7), and
// what foreign, truncated and mismatched input does.

#include <gtest/gtest.h>

#include <functional>

#include "classlib/object_stream_bytes.h"
#include "support/golden_bytes.h"
#include "support/tasks/task_form_bytes.h"
#include "support/tasks/task_form_cases.h"
#include "tasks/types/create_payroll_task.h"
#include "tasks/types/process_payrolls_task.h"
#include "tasks/types/quarter_end_tasks.h"
#include "tasks/types/rebuild_temp_tables_task.h"
#include "tasks/types/task_types.h"
#include "tasks/types/tax_returns_tasks.h"

namespace qx::test {
namespace {

// The common form of a new printable task of the type (destination 0, no report results).
std::string PrintableTypeHead(const std::string& typeSpec) {
  return EmptyTaskHead(typeSpec) + "00 00 00 00 00 ";
}

// Self-describing forms of empty filters, nested: length, type ID as a String, revision, count.
const char kEmptyQEFilterNested[] = "18 00 00 00 0F 00 00 00 \"PrepQETskFilter\" 00 00 00 00 00 ";
const char kEmptyQECFilterNested[] = "16 00 00 00 0D 00 00 00 \"QECTaskFilter\" 00 00 00 00 00 ";
const char kEmptyStringListNested[] = "0A 00 00 00 01 00 00 00 \"S\" 00 00 00 00 00 ";

const char kProcessPRSpec[] = "15 \"Task Process Payrolls\"";
const char kPreprocessPRSpec[] = "18 \"Task Preprocess Payrolls\"";
const char kCreatePRSpec[] = "13 \"Task Create Payroll\"";
const char kTempTablesSpec[] = "18 \"Task Rebuild Temp Tables\"";
const char kPrepQESpec[] = "1B \"Task Preprocess Quarter End\"";
const char kQECSpec[] = "18 \"Task Quarter End Cleanup\"";
const char kTaxReturnsSpec[] = "18 \"Task Process Tax Returns\"";
const char kVmrHistorySpec[] = "18 \"Task Rebuild VMR History\"";

template <class I>
Ref<I> NewTaskOfType(const char* typeID) {
  return zb::As<I>(zb::ObjectFactory()->CreateByTypeID(typeID));
}

class TaskTypeForms : public zb::testing::ObjectFactoryTest {
 protected:
  void SetUp() override {
    ObjectFactoryTest::SetUp();
    RegisterTaskTypes();
  }
};

TEST_F(TaskTypeForms, EmptyAndFilledFormsGoldenBytes) {
  const TaskFormCase cases[] = {
      {"process payrolls, new", kProcessPayrollsTaskType, nullptr,
       PrintableTypeHead(kProcessPRSpec) +
           "00 "                       // AllPayrolls
           "00 00 00 00 00 00 00 00 "  // PayrollAge
           "00 00 00 00 "              // PrList
           "00 "                       // PrintChecks false (the component's true is not here)
           "00 00 00 00 "              // PRMessage
           "00 00 00 00 "              // CoList
           "00 00 00 00 00"},          // extra values: revision, no values
      {"process payrolls, filled", kProcessPayrollsTaskType,
       [](zb::IInterface& i) {
         auto& t = dynamic_cast<TQxProcessPayrollTaskProxy&>(i);
         t.SetDestination(2);
         t.SetAllPayrolls(true);
         t.SetPayrollAge(0.5);
         t.SetPrList("1;2 ");
         t.SetPrintChecks(true);
         t.SetPRMessage("m");
         t.ExtraValues()->AddValue("A", int32_t(5));
       },
       EmptyTaskHead(kProcessPRSpec) +
           "02 00 00 00 00 "           // Destination rdtPrinter, no results
           "01 "                       // AllPayrolls
           "00 00 00 00 00 00 E0 3F "  // PayrollAge 0.5 (12 hours)
           "04 00 00 00 \"1;2 \" "     // PrList
           "01 "                       // PrintChecks
           "01 00 00 00 \"m\" "        // PRMessage
           "00 00 00 00 "              // CoList
           "00 01 00 00 00 "           // extra values: revision, 1 value
           "01 \"V\" 00 01 \"A\" FF 03 00 00 00 05 00 00 00"},  // A = Integer 5
      {"preprocess payrolls, new", kPreprocessPayrollsTaskType, nullptr,
       EmptyTaskHead(kPreprocessPRSpec) + "00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"preprocess payrolls, filled", kPreprocessPayrollsTaskType,
       [](zb::IInterface& i) {
         auto& t = dynamic_cast<IqxPreprocessPayrollTask&>(i);
         t.SetPrList("7;8 ");
         t.SetPRMessage("go");
       },
       EmptyTaskHead(kPreprocessPRSpec) + "04 00 00 00 \"7;8 \" "  // PrList
                                          "02 00 00 00 \"go\" "    // PRMessage
                                          "00 00 00 00 00"},       // extra values
      // 2 Booleans, String, 7 Integers, String, Double, Integer, String, 2 Integers, String,
      // 3 Integers, 2 Doubles, Integer, String, 2 Integers, 2 enumerations as Integers,
      // Boolean, String, nested stream (none), enumeration as Integer, Boolean.
      {"create payroll, new", kCreatePayrollTaskType, nullptr,
       EmptyTaskHead(kCreatePRSpec) + TaskZeroBytes(132)},
      {"create payroll, filled", kCreatePayrollTaskType,
       [](zb::IInterface& i) {
         auto& t = dynamic_cast<IqxCreatePayrollTask&>(i);
         t.SetAutoCommit(true);
         t.SetBatchFreq("W");
         t.SetBlock401K(2);
         t.SetBlockAgencies(7);
         t.SetBlockTimeOff(255);
         t.SetCheckDate(45000);
         t.SetCheckDateReplace(1);
         t.SetCLNbr(12);
         t.SetCONbr(3);
         t.SetPayHours(1);
         t.SetPaySalary(1);
         t.SetSalaryOrHourly(2);
         t.SetTcDBDTOption(TCImportDBDTOption::loSmart);
         t.SetTcFileFormat(TCFileFormatOption::loCommaDelimited);
         t.SetTcFourDigitYear(true);
         t.SetTcImportSourceFile(zb::testing::StreamOf("ab"));
         t.SetTcLookupOption(TCImportLookupOption::loBySSN);
         t.SetTcUseEmployeePayRates(true);
       },
       EmptyTaskHead(kCreatePRSpec) + "01 "                       // AutoCommit
                                      "00 "                       // TcAutoImportJobCodes
                                      "01 00 00 00 \"W\" "        // BatchFreq
                                      "02 00 00 00 "              // Block401K
                                      "00 00 00 00 "              // BlockACH
                                      "07 00 00 00 "              // BlockAgencies
                                      "00 00 00 00 "              // BlockBilling
                                      "00 00 00 00 "              // BlockChecks
                                      "00 00 00 00 "              // BlockTaxDeposits
                                      "FF 00 00 00 "              // BlockTimeOff 255
                                      "00 00 00 00 "              // CheckComments
                                      "00 00 00 00 00 F9 E5 40 "  // CheckDate 45000
                                      "01 00 00 00 "              // CheckDateReplace
                                      "00 00 00 00 "              // CheckFreq
                                      "0C 00 00 00 "              // CLNbr 12
                                      "03 00 00 00 "              // CONbr
                                      "00 00 00 00 "              // EEList
                                      "00 00 00 00 "              // LoadDefaults
                                      "01 00 00 00 "              // PayHours
                                      "01 00 00 00 "              // PaySalary
                                      "00 00 00 00 00 00 00 00 "  // PeriodBeginDate
                                      "00 00 00 00 00 00 00 00 "  // PeriodEndDate
                                      "00 00 00 00 "              // PRFilterNbr
                                      "00 00 00 00 "              // PrList
                                      "00 00 00 00 "              // PRTemplateNbr
                                      "02 00 00 00 "              // SalaryOrHourly
                                      "01 00 00 00 "              // TcDBDTOption loSmart
                                      "01 00 00 00 "              // TcFileFormat loCommaDelimited
                                      "01 "                       // TcFourDigitYear
                                      "00 00 00 00 "              // TcImportSource
                                      "02 00 00 00 \"ab\" "       // TcImportSourceFile
                                      "02 00 00 00 "              // TcLookupOption loBySSN
                                      "01"},                      // TcUseEmployeePayRates
      {"rebuild temp tables, new", kRebuildTempTablesTaskType, nullptr,
       EmptyTaskHead(kTempTablesSpec) + "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"rebuild temp tables, filled", kRebuildTempTablesTaskType,
       [](zb::IInterface& i) {
         auto& t = dynamic_cast<IqxRebuildTempTablesTask&>(i);
         t.SetFullRebuild(true);
         t.SetUseRange(true);  // both choices carried as they are
         t.SetFromClient(5);
         t.SetToClient(0x1234);
         t.SetClientNumbers("1,2");
         t.SetThreadsNbr(4);
       },
       EmptyTaskHead(kTempTablesSpec) + "01 01 00 "             // FullRebuild, UseRange, UseNumbers
                                        "05 00 00 00 "          // FromClient
                                        "34 12 00 00 "          // ToClient
                                        "03 00 00 00 \"1,2\" "  // ClientNumbers
                                        "04 00 00 00"},         // ThreadsNbr
      {"preprocess quarter end, new", kPreprocessQuarterEndTaskType, nullptr,
       PrintableTypeHead(kPrepQESpec) + TaskZeroBytes(8 + 8 + 1 + 8 + 8 + 1) +
           kEmptyQEFilterNested + "00 00 00 00"},  // no results
      {"preprocess quarter end, filled", kPreprocessQuarterEndTaskType,
       [](zb::IInterface& i) {
         auto& t = dynamic_cast<IqxPreprocessQuarterEndTask&>(i);
         t.SetBegDate(0.5);
         t.SetEndDate(45000);
         t.SetQecProduceReports(true);
         t.SetQecAdjustmentLimit(1000);
         t.SetTaxAdjustmentLimit(125000);
         t.SetTaxServiceFilter(TTaxServiceFilterType::tsNonTax);
         Ref<IqxPreprocessQuarterEndTaskFilterItem> item = t.GetFilter()->AddItem();
         item->SetClNbr(1);
         item->SetCoNbr(2);
         item->SetConsolidation(true);
         item->SetCaption("X");
       },
       PrintableTypeHead(kPrepQESpec) +
           "00 00 00 00 00 00 E0 3F "                         // BegDate
           "00 00 00 00 00 F9 E5 40 "                         // EndDate
           "01 "                                              // QecProduceReports
           "E8 03 00 00 00 00 00 00 "                         // QecAdjustmentLimit 0.10
           "48 E8 01 00 00 00 00 00 "                         // TaxAdjustmentLimit 12.5
           "02 "                                              // TaxServiceFilter tsNonTax: one byte
           "35 00 00 00 "                                     // filter, 53 bytes:
           "0F 00 00 00 \"PrepQETskFilter\" 00 01 00 00 00 "  // type ID, revision, 1 item
           "10 \"PrepQETskFltItem\" 00 "                      // item type ID, revision
           "01 00 00 00 02 00 00 00 01 01 \"X\" "  // ClNbr, CoNbr, Consolidation, Caption
           "00 00 00 00"},                         // no results
      {"quarter end cleanup, new", kQuarterEndCleanupTaskType, nullptr,
       PrintableTypeHead(kQECSpec) + TaskZeroBytes(4 + 4 + 8 + 8 + 4 + 4 + 3 + 4) +
           kEmptyQECFilterNested + "00 00 00 00"},
      {"quarter end cleanup, filled", kQuarterEndCleanupTaskType,
       [](zb::IInterface& i) {
         auto& t = dynamic_cast<IqxQECTask&>(i);
         t.SetClNbr(1);
         t.SetCoNbr(2);
         t.SetQTREndDate(45000);
         t.SetMinTax(0.005);
         t.SetCleanupAction(3);
         t.SetEECustomNbr("E1");
         t.SetForceCleanup(true);
         t.SetCurrentQuarterOnly(true);
         t.SetExtraOptions("x=1");
         Ref<IqxQECTaskFilterItem> item = t.GetFilter()->AddItem();
         item->SetNumber1(5);
         item->SetNumber2(6);
         item->SetText("T");
       },
       PrintableTypeHead(kQECSpec) + "01 00 00 00 02 00 00 00 "  // ClNbr, CoNbr
                                     "00 00 00 00 00 F9 E5 40 "  // QTREndDate
                                     "7B 14 AE 47 E1 7A 74 3F "  // MinTax 0.005 as a Double
                                     "03 00 00 00 "              // CleanupAction
                                     "02 00 00 00 \"E1\" "       // EECustomNbr
                                     "01 00 01 "  // ForceCleanup, PrintReports, CurrentQuarterOnly
                                     "03 00 00 00 \"x=1\" "  // ExtraOptions
                                     "33 00 00 00 "          // filter, 51 bytes:
                                     "0D 00 00 00 \"QECTaskFilter\" 00 01 00 00 00 "
                                     "11 \"QECTaskFilterItem\" 00 05 00 00 00 06 00 00 00 01 \"T\" "
                                     "00 00 00 00"},  // no results
      {"process tax returns, new", kProcessTaxReturnsTaskType, nullptr,
       EmptyTaskHead(kTaxReturnsSpec) + "00 00 00 00 00 00 00 00 00 00 00 00 " +
           kEmptyStringListNested + "00 00 00 00"},
      {"process tax returns, filled", kProcessTaxReturnsTaskType,
       [](zb::IInterface& i) {
         auto& t = dynamic_cast<IqxProcessTaxReturnsTask&>(i);
         t.SetEndDate(45000);
         t.SetEeSortMode(TProcessQuarterReturnsEeSort::eesLastName);
         t.SetAskForRefund(true);
         t.SetTaxFilter(TProcessQuarterReturnsFilterSelections::fsNonTaxOnly);
         t.SetSecureReport(true);
         t.GetFilter()->Add("12,3,4");
         t.GetFilter()->Add("5,6");
       },
       EmptyTaskHead(kTaxReturnsSpec) +
           "00 00 00 00 00 F9 E5 40 "                       // EndDate (BegDate is not stored)
           "01 "                                            // EeSortMode eesLastName
           "01 "                                            // AskForRefund
           "02 "                                            // TaxFilter fsNonTaxOnly
           "01 "                                            // SecureReport
           "1B 00 00 00 01 00 00 00 \"S\" 00 02 00 00 00 "  // filter: "S", revision, 2 lines
           "06 00 00 00 \"12,3,4\" 03 00 00 00 \"5,6\" "
           "00 00 00 00"},  // no results
      {"rebuild vmr history, new", kRebuildVMRHistoryTaskType, nullptr,
       EmptyTaskHead(kVmrHistorySpec) + TaskZeroBytes(16) + kEmptyStringListNested},
      {"rebuild vmr history, filled", kRebuildVMRHistoryTaskType,
       [](zb::IInterface& i) {
         auto& t = dynamic_cast<IqxRebuildVMRHistoryTask&>(i);
         t.SetPeriodBegDate(45000);
         t.SetPeriodEndDate(0.5);
         t.GetClCoList()->Add("3,4");
         t.GetClCoList()->Add("1,2");
         t.GetClCoList()->Add("1,2");  // ignored
       },
       EmptyTaskHead(kVmrHistorySpec) +
           "00 00 00 00 00 F9 E5 40 "                       // PeriodBegDate
           "00 00 00 00 00 00 E0 3F "                       // PeriodEndDate
           "18 00 00 00 01 00 00 00 \"S\" 00 02 00 00 00 "  // list, sorted
           "03 00 00 00 \"1,2\" 03 00 00 00 \"3,4\""},
  };
  for (const TaskFormCase& c : cases) {
    Ref<zb::IzbInterfacedObject> task = ExpectTaskFormRoundTrip(c);
    SCOPED_TRACE(c.name);
    // The self-describing form puts the type ID ahead.
    Ref<IqxTask> again = NewTaskOfType<IqxTask>(c.typeID);
    again->SetAsStream(*task->GetAsStream());
    EXPECT_EQ(again->GetTaskType(), c.typeID);
  }
}

TEST_F(TaskTypeForms, ReadValuesReachTheGetters) {
  Ref<IqxCreatePayrollTask> created = NewTaskOfType<IqxCreatePayrollTask>(kCreatePayrollTaskType);
  created->SetTcLookupOption(TCImportLookupOption::loBySSN);
  created->SetBlockChecks(-3);
  Ref<IqxCreatePayrollTask> createdCopy =
      zb::As<IqxCreatePayrollTask>(zb::As<zb::IzbInterfacedObject>(created)->Clone());
  EXPECT_EQ(createdCopy->GetTcLookupOption(), TCImportLookupOption::loBySSN);
  EXPECT_EQ(createdCopy->GetBlockChecks(), -3);
  EXPECT_EQ(createdCopy->GetTcImportSourceFile(), nullptr);  // length 0 reads as none

  // An enumeration travels as an Integer whose low byte is kept.
  Ref<IqxCreatePayrollTask> wide = NewTaskOfType<IqxCreatePayrollTask>(kCreatePayrollTaskType);
  std::string form = zb::testing::PlainForm(*zb::As<zb::IzbInterfacedObject>(wide));
  form[form.size() - 5] = 0x02;  // TcLookupOption: 0x00000102
  form[form.size() - 4] = 0x01;
  zb::As<zb::IzbInterfacedObject>(wide)->ReadFromStream(*zb::testing::StreamOf(form));
  EXPECT_EQ(wide->GetTcLookupOption(), TCImportLookupOption::loBySSN);

  Ref<IqxProcessTaxReturnsTask> returns =
      NewTaskOfType<IqxProcessTaxReturnsTask>(kProcessTaxReturnsTaskType);
  returns->SetEndDate(45000);                 // 2023-03-15
  EXPECT_EQ(returns->GetBegDate(), 44927.0);  // 2023-01-01
  Ref<IqxProcessTaxReturnsTask> returnsCopy =
      zb::As<IqxProcessTaxReturnsTask>(zb::As<zb::IzbInterfacedObject>(returns)->Clone());
  EXPECT_EQ(returnsCopy->GetBegDate(), 44927.0);  // derived again on reading
  EXPECT_EQ(returnsCopy->GetResults(), nullptr);
}

// Results arrive from the server's copy; a copy without them drops the earlier ones.
TEST_F(TaskTypeForms, ResultsBlocksComeAndGo) {
  const std::string qeResults =
      "49 00 00 00 0F 00 00 00 \"PrepQETskResult\" 00 01 00 00 00 "  // 73 bytes, 1 item
      "10 \"PrepQETskResItem\" 00 "
      "02 \"C1\" 01 \"N\" 00 "                            // CoCustomNumber, CoName, Consolidation
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "  // TimeStampStarted, TimeStampFinished
      "00 00 00 00 "                                      // ErrorMessage
      "01 00 00 00 \"r\"";                                // tax adjustment reports
  const std::string qecResults =
      "32 00 00 00 10 00 00 00 \"PrepQECTskResult\" 00 01 00 00 00 "  // 50 bytes, 1 item
      "11 \"PrepQECTskResItem\" 00 02 00 00 00 \"rr\"";
  const std::string taxResults =
      "24 00 00 00 01 00 00 00 \"L\" 00 01 00 00 00 "  // 36 bytes, 1 value
      "01 \"V\" 00 0B \"CompanyDesc\" FF 00 01 00 00 02 00 00 00 \"Co\"";

  Ref<TQxPreprocessQuarterEndTaskProxy> qe = zb::Construct<TQxPreprocessQuarterEndTaskProxy>();
  const std::string qeHead =
      PrintableTypeHead(kPrepQESpec) + TaskZeroBytes(34) + kEmptyQEFilterNested;
  qe->ReadFromStream(*zb::testing::StreamOf(Bytes(qeHead + qeResults)));
  ASSERT_NE(qe->GetResults(), nullptr);
  ASSERT_EQ(qe->GetResults()->Count(), 1);
  EXPECT_EQ(qe->GetResults()->GetItem(0)->GetCoCustomNumber(), "C1");
  EXPECT_EQ(qe->GetResults()->GetItem(0)->GetData()->GetAsString(), "r");
  EXPECT_EQ(zb::testing::PlainForm(*qe), Bytes(qeHead + qeResults));
  qe->ReadFromStream(*zb::testing::StreamOf(Bytes(qeHead + "00 00 00 00")));
  EXPECT_EQ(qe->GetResults(), nullptr);

  Ref<TqxQECTaskProxy> qec = zb::Construct<TqxQECTaskProxy>();
  const std::string qecHead =
      PrintableTypeHead(kQECSpec) + TaskZeroBytes(39) + kEmptyQECFilterNested;
  qec->ReadFromStream(*zb::testing::StreamOf(Bytes(qecHead + qecResults)));
  ASSERT_NE(qec->Results(), nullptr);
  EXPECT_EQ(qec->Results()->GetItem(0)->GetData()->GetAsString(), "rr");
  qec->ReadFromStream(*zb::testing::StreamOf(Bytes(qecHead + "00 00 00 00")));
  EXPECT_EQ(qec->Results(), nullptr);

  Ref<TqxProcessTaxReturnsTaskProxy> tax = zb::Construct<TqxProcessTaxReturnsTaskProxy>();
  const std::string taxHead =
      EmptyTaskHead(kTaxReturnsSpec) + TaskZeroBytes(12) + kEmptyStringListNested;
  tax->ReadFromStream(*zb::testing::StreamOf(Bytes(taxHead + taxResults)));
  ASSERT_NE(tax->GetResults(), nullptr);
  EXPECT_EQ(tax->GetResults()->GetValue("CompanyDesc").AsString(), "Co");
  tax->ReadFromStream(*zb::testing::StreamOf(Bytes(taxHead + "00 00 00 00")));
  EXPECT_EQ(tax->GetResults(), nullptr);
}

// F7: reading a task again into the same proxy replaces its list instead of adding to it.
TEST_F(TaskTypeForms, StringListsAreReplacedWhenReadAgain) {
  Ref<TqxProcessTaxReturnsTaskProxy> tax = zb::Construct<TqxProcessTaxReturnsTaskProxy>();
  tax->GetFilter()->Add("12,3,4");
  tax->GetFilter()->Add("12,3,4");  // the filter keeps what it is given, in order
  Ref<zb::IQxDualStream> taxForm = tax->GetAsStream();
  tax->SetAsStream(*taxForm);
  tax->SetAsStream(*taxForm);
  ASSERT_EQ(tax->GetFilter()->GetCount(), 2);
  EXPECT_EQ(tax->GetFilter()->Get(1), "12,3,4");

  Ref<TqxRebuildVMRHistoryTaskProxy> vmr = zb::Construct<TqxRebuildVMRHistoryTaskProxy>();
  vmr->GetClCoList()->Add("3,4");
  vmr->GetClCoList()->Add("1,2");
  Ref<zb::IQxDualStream> vmrForm = vmr->GetAsStream();
  vmr->GetClCoList()->Add("9,9");  // dropped by the read
  vmr->SetAsStream(*vmrForm);
  vmr->SetAsStream(*vmrForm);
  ASSERT_EQ(vmr->GetClCoList()->GetCount(), 2);
  EXPECT_EQ(vmr->GetClCoList()->Get(0), "1,2");
  EXPECT_EQ(vmr->GetClCoList()->Get(1), "3,4");
  // The list keeps its rules after a read: still sorted, a duplicate still ignored.
  vmr->GetClCoList()->Add("2,1");
  vmr->GetClCoList()->Add("1,2");
  EXPECT_EQ(vmr->GetClCoList()->GetCount(), 3);
  EXPECT_EQ(vmr->GetClCoList()->Get(1), "2,1");
}

TEST_F(TaskTypeForms, ForeignNestedFormsAreRefused) {
  // A filter block whose type ID is another collection's names both IDs; so does a list
  // block that holds a named-value list, and the list is left as it was.
  Ref<TQxPreprocessQuarterEndTaskProxy> qe = zb::Construct<TQxPreprocessQuarterEndTaskProxy>();
  const std::string qeForm = Bytes(PrintableTypeHead(kPrepQESpec) + TaskZeroBytes(34) +
                                   kEmptyQECFilterNested + "00 00 00 00");
  EXPECT_EQ(zb::ErrorText([&] { qe->ReadFromStream(*zb::testing::StreamOf(qeForm)); }),
            "Stream data and object are not compatible. Expected \"PrepQETskFilter\" but "
            "\"QECTaskFilter\" met");

  Ref<TqxRebuildVMRHistoryTaskProxy> vmr = zb::Construct<TqxRebuildVMRHistoryTaskProxy>();
  vmr->GetClCoList()->Add("1,2");
  const std::string vmrForm = Bytes(EmptyTaskHead(kVmrHistorySpec) + TaskZeroBytes(16) +
                                    "0A 00 00 00 01 00 00 00 \"L\" 00 00 00 00 00");
  EXPECT_EQ(zb::ErrorText([&] { vmr->ReadFromStream(*zb::testing::StreamOf(vmrForm)); }),
            "Stream data and object are not compatible. Expected \"S\" but \"L\" met");
  EXPECT_EQ(vmr->GetClCoList()->GetCount(), 1);

  // A task of another type is "Data is not compatible".
  Ref<TQxRebuildTempTablesTaskProxy> temp = zb::Construct<TQxRebuildTempTablesTaskProxy>();
  EXPECT_EQ(zb::ErrorText([&] {
              temp->ReadFromStream(*zb::testing::StreamOf(
                  Bytes(EmptyTaskHead(kVmrHistorySpec) + TaskZeroBytes(19))));
            }),
            "Data is not compatible");
}

// A date outside the years 1 to 9999 (a server's reply or a file) is refused with a clear
// error instead of becoming a garbage date: the summary's dates, a type's own dates and the
// dates of the field tables. The calendar's first and last days still read.
TEST_F(TaskTypeForms, DatesOutsideTheCalendarAreRefused) {
  const std::string taxTail = std::string("00 00 00 00 ") + kEmptyStringListNested + "00 00 00 00";
  const auto tax = [&](const char* endDate) {
    return EmptyTaskHead(kTaxReturnsSpec) + endDate + " " + taxTail;
  };
  // The summary with LastChange given (see EmptyTaskSummary for the fields around it).
  const std::string lastChangeHead = "00 00 00 00 00 00 00 " + std::string(kTaxReturnsSpec) + " " +
                                     TaskZeroBytes(14) + "00 00 34 26 F5 6B 0C 43 " +
                                     TaskZeroBytes(1 + 12 + 1) + kEmptyTaskTexts;
  const struct {
    const char* what;
    const char* typeID;
    std::string form;
  } refused[] = {
      {"EndDate 7.0e160", kProcessTaxReturnsTaskType, tax("2B FD C1 A0 79 EA 53 61")},
      {"EndDate 1e15", kProcessTaxReturnsTaskType, tax("00 00 34 26 F5 6B 0C 43")},
      {"EndDate 10000-01-01", kProcessTaxReturnsTaskType, tax("00 00 00 00 41 92 46 41")},
      {"EndDate 0000-12-31", kProcessTaxReturnsTaskType, tax("00 00 00 00 B4 2A 25 C1")},
      {"EndDate NaN", kProcessTaxReturnsTaskType, tax("00 00 00 00 00 00 F8 7F")},
      {"LastChange 1e15", kProcessTaxReturnsTaskType,
       lastChangeHead + "00 00 00 00 00 00 00 00 00 00 00 00 " + taxTail},
      {"PeriodEndDate 1e15", kRebuildVMRHistoryTaskType,
       EmptyTaskHead(kVmrHistorySpec) + TaskZeroBytes(8) + "00 00 34 26 F5 6B 0C 43 " +
           kEmptyStringListNested},
      {"field table's EndDate 7.0e160", kPreprocessQuarterEndTaskType,
       PrintableTypeHead(kPrepQESpec) + TaskZeroBytes(8) + "2B FD C1 A0 79 EA 53 61 " +
           TaskZeroBytes(1 + 8 + 8 + 1) + kEmptyQEFilterNested + "00 00 00 00"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    Ref<zb::IzbInterfacedObject> task = zb::ObjectFactory()->CreateByTypeID(c.typeID);
    const AnsiString error =
        zb::ErrorText([&] { task->ReadFromStream(*zb::testing::StreamOf(Bytes(c.form))); });
    EXPECT_EQ(error.rfind("Invalid date in the task stream: ", 0), 0u) << error;
  }

  // 9999-12-31 12:00 is day 2958465.5, its year begins on day 2958465 - 364; 0001-01-01 is
  // day -693593 and begins its own year.
  const struct {
    const char* endDate;
    double end, begin;
  } accepted[] = {{"00 00 00 C0 40 92 46 41", 2958465.5, 2958101},
                  {"00 00 00 00 B2 2A 25 C1", -693593, -693593}};
  for (const auto& c : accepted) {
    Ref<TqxProcessTaxReturnsTaskProxy> task = zb::Construct<TqxProcessTaxReturnsTaskProxy>();
    task->ReadFromStream(*zb::testing::StreamOf(Bytes(tax(c.endDate))));
    EXPECT_EQ(task->GetEndDate(), c.end);
    EXPECT_EQ(task->GetBegDate(), c.begin);
  }
}

TEST_F(TaskTypeForms, TruncatedFormsRaiseStreamReadError) {
  for (const char* typeID :
       {kProcessPayrollsTaskType, kPreprocessPayrollsTaskType, kCreatePayrollTaskType,
        kRebuildTempTablesTaskType, kPreprocessQuarterEndTaskType, kQuarterEndCleanupTaskType,
        kProcessTaxReturnsTaskType, kRebuildVMRHistoryTaskType}) {
    SCOPED_TRACE(typeID);
    Ref<zb::IzbInterfacedObject> task = zb::ObjectFactory()->CreateByTypeID(typeID);
    std::string form = zb::testing::PlainForm(*task);
    form.pop_back();
    EXPECT_EQ(zb::ErrorText([&] { task->ReadFromStream(*zb::testing::StreamOf(form)); }),
              "Stream read error");
  }
}

}  // namespace
}  // namespace qx::test
