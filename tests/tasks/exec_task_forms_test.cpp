// The four task types that also run in component form, in their interface form: stream
// forms against bytes worked out by hand, what length 0 reads back as, and the task queue
// answering a Run Report task.

#include <gtest/gtest.h>

#include <functional>

#include "classlib/object_stream_bytes.h"
#include "support/client/fake_client.h"
#include "support/golden_bytes.h"
#include "support/tasks/fake_task_queue.h"
#include "support/tasks/task_form_bytes.h"
#include "support/tasks/task_form_cases.h"
#include "support/tasks/task_queue_fixture.h"
#include "tasks/task_queue_proxy.h"
#include "tasks/types/reprint_payroll_task.h"
#include "tasks/types/run_report_task.h"
#include "tasks/types/sb_ach_task.h"
#include "tasks/types/task_types.h"
#include "tasks/types/tax_payments_task.h"

namespace qx::test {
namespace {

// Builds each task through the object factory, sets values through its interface and compares the
// bytes it writes with a literal built field by field; other tests feed bytes back in and look at
// the getters. The factory knows the tasks only between RegisterTaskTypes and UnregisterTaskTypes,
// so both fixtures make that pair of calls around their tests. The byte literals follow the order
// in which a task writes its fields, not the order of the setter calls, so a field that is moved,
// added or resized breaks them. The last fixture asks a running task queue for the same tasks.
const char kExecRunReportSpec[] = "0F \"Task Run Report\"";
// Each spec is a type ID as the stream holds it: one hexadecimal length byte, then the text. Here
// 19 is 25, the length of "Task Process Tax Payments"; a changed name needs its length byte
// changed too.
const char kExecTaxPaymentsSpec[] = "19 \"Task Process Tax Payments\"";
const char kExecReprintSpec[] = "18 \"Task Reprint for Payroll\"";
const char kExecSbACHSpec[] = "13 \"Task Process SB ACH\"";

// Gives each test a factory that can create the task types by ID. The base SetUp runs first, so
// that the types are registered in the state it prepares.
class ExecTaskTypeForms : public zb::testing::ObjectFactoryTest {
 protected:
  void SetUp() override {
    ObjectFactoryTest::SetUp();
    RegisterTaskTypes();
  }
  void TearDown() override { UnregisterTaskTypes(); }
};

TEST_F(ExecTaskTypeForms, EmptyAndFilledFormsGoldenBytes) {
  // Each row holds a label, the type ID, a function that fills the new task (nullptr leaves it as
  // created) and the expected bytes. The "new" rows pin down the defaults, the others show which
  // bytes a setter moves.
  const TaskFormCase cases[] = {
      {"run report, new", kRunReportTaskType, nullptr,
       EmptyTaskHead(kExecRunReportSpec) + "00 "            // Destination
                                           "00 00 00 00 "   // report results: none
                                           "00 00 00 00"},  // ReportData: none
      {"run report, 10 bytes of report data", kRunReportTaskType,
       [](zb::IInterface& i) {
         // The cast is to a reference, so a task without this interface throws std::bad_cast here
         // instead of going on with a null pointer.
         auto& t = dynamic_cast<IqxRunReportTask&>(i);
         t.SetDestination(uint8_t(TrwReportDestination::rdtVMR));
         // Ten characters give the length 0A 00 00 00, low byte first, followed by the characters
         // without a terminator.
         t.SetReportData(zb::testing::StreamOf("0123456789"));
       },
       EmptyTaskHead(kExecRunReportSpec) +
           "04 "                           // Destination rdtVMR
           "00 00 00 00 "                  // report results: zero length
           "0A 00 00 00 \"0123456789\""},  // ReportData: a block of 10
      {"tax payments, new", kProcessTaxPaymentsTaskType, nullptr,
       EmptyTaskHead(kExecTaxPaymentsSpec) +
           "00 00 00 00 00 "    // Params: revision, no items
           "00 "                // ForceChecks
           "00 00 00 00 " +     // EftpReference
           TaskZeroBytes(32)},  // eight result streams of length 0
      {"tax payments, one client", kProcessTaxPaymentsTaskType,
       [](zb::IInterface& i) {
         auto& t = dynamic_cast<IqxProcessTaxPaymentsTask&>(i);
         // The item already belongs to the task's parameter list when it is returned, so the
         // values set on it below appear in the task's own bytes.
         Ref<IqxTaxPaymentsTaskParam> p = t.GetParams()->AddParam();
         p->SetClNbr(7);
         p->SetCustomClientNumber("C7");
         // The state and SUI lists stay unset between the federal and local ones. They still take
         // a zero length of four bytes each, which is the run of eight zeros in the expected form.
         p->SetFedTaxLiabilityList("1,2");
         p->SetLocalTaxLiabilityList("9");
         t.SetForceChecks(true);
         t.SetEftpReference("R");
       },
       EmptyTaskHead(kExecTaxPaymentsSpec) +
           "00 01 00 00 00 "                  // Params: revision, one item
           "14 \"TaxPaymentsTaskParam\" 00 "  // its type ID and revision
           "07 00 00 00 "                     // ClNbr 7
           "02 00 00 00 \"C7\" "              // CustomClientNumber
           "03 00 00 00 \"1,2\" "             // federal
           "00 00 00 00 00 00 00 00 "         // state, SUI
           "01 00 00 00 \"9\" "               // local
           "01 "                              // ForceChecks
           "01 00 00 00 \"R\" " +             // EftpReference
           TaskZeroBytes(32)},
      {"reprint, new", kReprintPayrollTaskType, nullptr,
       EmptyTaskHead(kExecReprintSpec) + "00 00 00 00 00 " +  // destination, no results
           TaskZeroBytes(4 + 4 + 8 + 3 + 6 * 4 + 4)},
      {"reprint, all sixteen set", kReprintPayrollTaskType,
       [](zb::IInterface& i) {
         auto& t = dynamic_cast<IqxReprintPayrollTask&>(i);
         t.SetDestination(2);
         t.SetClientID(5);
         t.SetPrNbr(7);
         // 45000 is written as an eight-byte double, low byte first: 40E5F90000000000 becomes 00
         // 00 00 00 00 F9 E5 40.
         t.SetCheckDate(45000);
         t.SetPrintReports(true);
         // PrintInvoices is left false between two true flags, giving 01 00 01, so a flag written
         // in its neighbour's place shows up.
         t.SetCurrentTOA(true);
         // The texts differ from one another so that two swapped fields change the bytes; equal
         // texts would hide the swap.
         t.SetPayrollChecks("P");
         t.SetAgencyChecks("A");
         t.SetTaxChecks("T");
         t.SetBillingChecks("B");
         t.SetCheckForm("F 1");
         t.SetMiscCheckForm("M");
         t.SetSkipCheckStubCheck(true);
         t.SetDontPrintBankInfo(true);
         t.SetForcePrintVoucher(true);
       },
       EmptyTaskHead(kExecReprintSpec) +
           "02 00 00 00 00 "           // rdtPrinter, no results
           "05 00 00 00 "              // ClientID
           "07 00 00 00 "              // PrNbr
           "00 00 00 00 00 F9 E5 40 "  // CheckDate 45000
           "01 00 01 "                 // PrintReports, PrintInvoices, CurrentTOA
           "01 00 00 00 \"P\" 01 00 00 00 \"A\" 01 00 00 00 \"T\" 01 00 00 00 \"B\" "
           "03 00 00 00 \"F 1\" 01 00 00 00 \"M\" "
           "01 01 00 01"},  // SkipCheckStubCheck, DontPrintBankInfo, HideBackground,
                            // ForcePrintVoucher
      {"SB ACH, new", kProcessSbACHTaskType, nullptr,
       EmptyTaskHead(kExecSbACHSpec) +
           "00 00 00 00 "  // ACH data: empty
           "01 " +         // options: revision 1
           TaskZeroBytes(2 + 4 + 10 + 8 + 16 + 1) +
           TaskZeroBytes(1 + 8 + 8 + 4 + 4 + 5 + 12 + 8 + 3) +  // ReversalACH .. Preprocess
           TaskZeroBytes(16)},                                  // four results: none
      {"SB ACH, data, options and threshold", kProcessSbACHTaskType,
       [](zb::IInterface& i) {
         auto& t = dynamic_cast<IqxProcessSbACHTask&>(i);
         // The options are changed through the object the getter returns. This works only because
         // the task hands out its own options and not a copy.
         t.GetACHOptions()->SetBalanceBatches(true);
         t.GetACHOptions()->SetCoId("A B");
         // The data is set after the options but written ahead of them. A new task already has
         // this stream, so it can be filled without creating one.
         t.GetACHDataStream()->SetAsString("xyz");
         t.SetDtFrom(45000);
         t.SetStatusToIndex(2);
         t.SetBlockCompanyDD(true);
         t.SetCombine(3);
         // The threshold is a whole number of ten-thousandths: 12.5 * 10000 = 125000, which is
         // hexadecimal 1E848 and so 48 E8 01 followed by five zero bytes.
         t.SetThreshold(125000);  // 12.5
         t.SetPreprocess(true);
       },
       EmptyTaskHead(kExecSbACHSpec) +
           "03 00 00 00 \"xyz\" "   // ACH data, ahead of the options
           "01 01 00 "              // options: revision 1, BalanceBatches, BlockDebits
           "00 00 00 00 " +         // CombineTrans
           TaskZeroBytes(10 + 8) +  // UseSBEIN .. EffectiveDate, CombineTreshold
           "03 00 00 00 \"A B\" "   // CoId
           "00 00 00 00 00 00 00 00 00 00 00 00 "  // SBEINOverride, Header, Footer
           "00 "                                   // DisplayCoNbrAndName
           "00 "                                   // ReversalACH
           "00 00 00 00 00 F9 E5 40 "              // DtFrom 45000
           "00 00 00 00 00 00 00 00 "              // DtTo
           "00 00 00 00 02 00 00 00 "              // StatusFromIndex, StatusToIndex 2
           "00 00 00 00 01 "                       // the four impounds, BlockCompanyDD
           "00 00 00 00 00 00 00 00 03 00 00 00 "  // IncludeOffsets, SbBankAccountsNbr, Combine 3
           "48 E8 01 00 00 00 00 00 "              // Threshold 12.5 as 125000
           "00 00 01 " +                           // UseSBEIN, VRQ, Preprocess
           TaskZeroBytes(16)},
  };
  for (const TaskFormCase& c : cases) ExpectTaskFormRoundTrip(c);
}

// A zero length in the stream cannot tell "no stream" from "empty stream", so each task settles
// which one its reader gets. Callers depend on that choice: they must test some getters for null
// and may use others directly.
TEST_F(ExecTaskTypeForms, WhatLengthZeroReadsBackAs) {
  // Run Report: report data of length 0 is none.
  Ref<IqxRunReportTask> run =
      zb::As<IqxRunReportTask>(zb::ObjectFactory()->CreateByTypeID(kRunReportTaskType));
  // The stream set here exists but holds no bytes. A clone that merely copied the reference would
  // return it, and the null check on the copy would fail.
  run->SetReportData(zb::TMemStream::Create());
  Ref<IqxRunReportTask> runCopy =
      zb::As<IqxRunReportTask>(zb::As<zb::IzbInterfacedObject>(run)->Clone());
  EXPECT_EQ(runCopy->GetReportData(), nullptr);

  // Tax payments: eight empty streams, never none; written again as eight zero lengths.
  const std::string taxHead =
      EmptyTaskHead(kExecTaxPaymentsSpec) + "00 00 00 00 00 00 00 00 00 00 ";
  const std::string taxPlain =
      Bytes(taxHead + "00 00 00 00 02 00 00 00 \"ab\" " + TaskZeroBytes(24));
  // The ten zeros in the head are the parameter revision and count (5), ForceChecks (1) and the
  // length of EftpReference (4). Of the eight results, only the second has data, and the 24 zeros
  // after it are the six remaining lengths.
  Ref<IqxProcessTaxPaymentsTask> tax = zb::As<IqxProcessTaxPaymentsTask>(
      zb::testing::ReadPlain(kProcessTaxPaymentsTaskType, taxPlain));
  for (const Ref<zb::IQxDualStream>& s :
       {tax->GetCheckResults(), tax->GetAchReportResults(), tax->GetEftpFile(),
        tax->GetNyDebitFile(), tax->GetMaDebitFile(), tax->GetCaDebitFile(),
        tax->GetAsciiFiles()}) {
    // Stops the test before the next line would use a null stream.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Size(), 0);
  }
  EXPECT_EQ(tax->GetAchFile()->GetAsString(), "ab");
  EXPECT_EQ(zb::testing::PlainForm(*zb::As<zb::IzbInterfacedObject>(tax)), taxPlain);
  // Read again into the same proxy: one parameter item, not two.
  const std::string oneClient = Bytes(EmptyTaskHead(kExecTaxPaymentsSpec) +
                                      "00 01 00 00 00 14 \"TaxPaymentsTaskParam\" 00 "
                                      "03 00 00 00 " +
                                      TaskZeroBytes(20) + "00 00 00 00 00 " + TaskZeroBytes(32));
  // A second interface on the same object, so what is read through it is seen through tax.
  auto taxObject = zb::As<zb::IzbInterfacedObject>(tax);
  taxObject->ReadFromStream(*zb::testing::StreamOf(oneClient));
  // The second read has to replace the list filled by the first; a reader that only appended would
  // leave two items.
  taxObject->ReadFromStream(*zb::testing::StreamOf(oneClient));
  ASSERT_EQ(tax->GetParams()->Count(), 1);
  EXPECT_EQ(tax->GetParams()->GetParam(0)->GetClNbr(), 3);

  // SB ACH: the four results of length 0 are none, the ACH data an empty stream; results
  // with data come back as they were.
  const std::string achPlain =
      Bytes(EmptyTaskHead(kExecSbACHSpec) + "00 00 00 00 01 " + TaskZeroBytes(41) +
            TaskZeroBytes(53) + "00 00 00 00 01 00 00 00 \"r\" 00 00 00 00 01 00 00 00 \"s\"");
  // After the options revision come 41 zero bytes for the other options and 53 for the task's own
  // values. The four results then alternate between empty and filled, so a reader that is off by
  // one result puts "r" or "s" behind the wrong getter.
  Ref<IqxProcessSbACHTask> ach =
      zb::As<IqxProcessSbACHTask>(zb::testing::ReadPlain(kProcessSbACHTaskType, achPlain));
  ASSERT_NE(ach->GetACHDataStream(), nullptr);
  EXPECT_EQ(ach->GetACHDataStream()->Size(), 0);
  EXPECT_EQ(ach->GetAchFile(), nullptr);
  EXPECT_EQ(ach->GetAchRegularReport()->GetAsString(), "r");
  EXPECT_EQ(ach->GetAchDetailedReport(), nullptr);
  EXPECT_EQ(ach->GetAchSave()->GetAsString(), "s");
  // Results that were read as null are written as zero length again, so reading and writing leaves
  // the bytes unchanged.
  EXPECT_EQ(zb::testing::PlainForm(*zb::As<zb::IzbInterfacedObject>(ach)), achPlain);
}

TEST_F(ExecTaskTypeForms, ReadValuesReachTheGetters) {
  Ref<IqxReprintPayrollTask> reprint =
      zb::As<IqxReprintPayrollTask>(zb::ObjectFactory()->CreateByTypeID(kReprintPayrollTaskType));
  reprint->SetClientID(5);
  // The half day checks that the time part survives. 45000.5 has an exact double form, so the copy
  // can be compared for equality.
  reprint->SetCheckDate(45000.5);
  reprint->SetMiscCheckForm("M 2");
  reprint->SetHideBackground(true);
  reprint->SetDestination(4);
  Ref<IqxReprintPayrollTask> copy =
      zb::As<IqxReprintPayrollTask>(zb::As<zb::IzbInterfacedObject>(reprint)->Clone());
  EXPECT_EQ(copy->GetClientID(), 5);
  EXPECT_EQ(copy->GetCheckDate(), 45000.5);
  EXPECT_EQ(copy->GetMiscCheckForm(), "M 2");
  EXPECT_TRUE(copy->GetHideBackground());
  // This flag was never set while HideBackground, written just before it, was; a value read one
  // place too late would turn it true.
  EXPECT_FALSE(copy->GetForcePrintVoucher());
  EXPECT_EQ(copy->GetDestination(), 4);

  Ref<IqxProcessSbACHTask> ach =
      zb::As<IqxProcessSbACHTask>(zb::ObjectFactory()->CreateByTypeID(kProcessSbACHTaskType));
  ach->GetACHOptions()->SetFooter("end");
  ach->GetACHOptions()->SetDisplayCoNbrAndName(true);
  // A negative amount checks that the sign survives the eight-byte form; in ten-thousandths, -5 is
  // -0.0005.
  ach->SetThreshold(-5);
  ach->SetSbBankAccountsNbr(44);
  Ref<IqxProcessSbACHTask> achCopy =
      zb::As<IqxProcessSbACHTask>(zb::As<zb::IzbInterfacedObject>(ach)->Clone());
  EXPECT_EQ(achCopy->GetACHOptions()->GetFooter(), "end");
  EXPECT_TRUE(achCopy->GetACHOptions()->GetDisplayCoNbrAndName());
  EXPECT_EQ(achCopy->GetThreshold(), -5);
  EXPECT_EQ(achCopy->GetSbBankAccountsNbr(), 44);
  // The getter hands out the options object itself.
  EXPECT_EQ(zb::Identity(ach->GetACHOptions().get()), zb::Identity(ach->GetACHOptions().get()));
}

TEST_F(ExecTaskTypeForms, TruncatedFormsFailWithStreamReadError) {
  Ref<zb::IzbInterfacedObject> ach = zb::ObjectFactory()->CreateByTypeID(kProcessSbACHTaskType);
  std::string plain = zb::testing::PlainForm(*ach);
  // A new task's form ends with four result lengths of four bytes each. Cutting three bytes leaves
  // one byte of the last length, so the read fails within a number rather than within data.
  plain.resize(plain.size() - 3);
  EXPECT_EQ(zb::ErrorText([&] { ach->ReadFromStream(*zb::testing::StreamOf(plain)); }),
            "Stream read error");
  // A nested block claiming more than is left.
  const std::string run =
      Bytes(EmptyTaskHead(kExecRunReportSpec) + "00 00 00 00 00 09 00 00 00 \"ab\"");
  // The report data claims 9 bytes and only 2 follow. The read must raise the error and not return
  // a shortened stream.
  Ref<zb::IzbInterfacedObject> task = zb::ObjectFactory()->CreateByTypeID(kRunReportTaskType);
  EXPECT_EQ(zb::ErrorText([&] { task->ReadFromStream(*zb::testing::StreamOf(run)); }),
            "Stream read error");
}

// A namespace-scope constant is initialised before the tests run, so the environment is installed
// ahead of them; the call cannot wait for a fixture's SetUp.
const bool kExecTaskFormsEnv = InstallFrameworkEnvironment();

// Puts the task types on top of the in-process queue: they are registered after the base SetUp and
// removed before the base TearDown, the reverse order.
class ExecTaskQueueInProcess : public InProcessTaskQueueFixture {
 protected:
  void SetUp() override {
    InProcessTaskQueueFixture::SetUp();
    RegisterTaskTypes();
  }
  void TearDown() override {
    UnregisterTaskTypes();
    InProcessTaskQueueFixture::TearDown();
  }
};

TEST_F(ExecTaskQueueInProcess, TheQueueAnswersTheFourTypes) {
  // Checks the result of the installation first, since the queue used below needs the framework in
  // place.
  ASSERT_TRUE(kExecTaskFormsEnv);
  Ref<IqxTaskQueue> queue = MainboardTaskQueue();
  // The second argument says whether defaults are applied to the new task. It is true only here;
  // the other three tasks are asked for without them.
  Ref<IqxRunReportTask> run = zb::As<IqxRunReportTask>(queue->CreateTask(kRunReportTaskType, true));
  EXPECT_EQ(run->GetTaskType(), kRunReportTaskType);
  EXPECT_EQ(run->GetReportData(), nullptr);
  // Supports gives null for a task that lacks the interface, so a wrong type is reported as a
  // failed expectation, whereas As raises a cast error.
  EXPECT_NE(zb::Supports<IqxProcessTaxPaymentsTask>(
                queue->CreateTask(kProcessTaxPaymentsTaskType, false)),
            nullptr);
  EXPECT_NE(zb::Supports<IqxReprintPayrollTask>(queue->CreateTask(kReprintPayrollTaskType, false)),
            nullptr);
  Ref<IqxProcessSbACHTask> ach =
      zb::As<IqxProcessSbACHTask>(queue->CreateTask(kProcessSbACHTaskType, false));
  ASSERT_NE(ach->GetACHDataStream(), nullptr);  // made by the construction hook, read back empty
  // The results arrive as zero lengths and so read back as none, unlike the ACH data checked
  // above.
  EXPECT_EQ(ach->GetAchFile(), nullptr);
}

}  // namespace
}  // namespace qx::test
