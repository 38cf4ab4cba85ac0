// Process Tax Payments, Reprint for Payroll and Process SB ACH in component form: their
// streams through the component stream, conversions, the parameter texts and what they do
// with finished sub-tasks (through the recording helper).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "classlib/component/class_registry.h"
#include "classlib/object_stream_bytes.h"
#include "support/data/fake_db_fixture.h"
#include "support/golden_bytes.h"
#include "support/tasks/subtask_helper.h"
#include "tasks/types/reprint_payroll_task.h"
#include "tasks/types/run_report_task.h"
#include "tasks/types/sb_ach_task.h"
#include "tasks/types/tax_payments_task.h"

namespace qx::test {
namespace {

Ref<zb::IQxDualStream> ExecComponentForm(zb::TComponent& component) {
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  stream->WriteComponent(&component);
  stream->SetPosition(0);
  return stream;
}

template <class T>
Ref<T> ExecReadComponent(const std::string& form) {
  return zb::As<T>(zb::testing::StreamOf(form)->ReadNewComponent(nullptr));
}

// A client's payment parameters as the server returns them (with the results of a print
// that already took place, when given).
Ref<zb::IQxDualStream> PayTaxesParamsStream(const AnsiString& printText,
                                            const AnsiString& warning = "",
                                            const std::string& printed = "") {
  TTaxPaymentParams params;
  params.PrintText = printText;
  if (!warning.empty()) params.Warnings->Add(warning);
  params.PrintResults->SetAsString(printed);
  return params.SaveToStream();
}

Ref<zb::IQxDualStream> PrintResultsWithError(const AnsiString& report, const AnsiString& error) {
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  results->AddResult("Fine", TReportType::rtCheck, nullptr);
  results->AddResult(report, TReportType::rtTaxCoupon, nullptr)->ErrorMessage = error;
  Ref<zb::IQxDualStream> stream = results->SaveToStream();
  stream->SetPosition(0);
  return stream;
}

class PaymentReprintComponents : public ExecTaskFixture {
 protected:
  Ref<TPayTaxesQueueTask> NewPayTaxesTask(int clients) {
    Ref<TPayTaxesQueueTask> task = zb::TComponent::Create<TPayTaxesQueueTask>(nullptr);
    for (int i = 1; i <= clients; ++i) {
      TPayTaxesTaskFilterItem* item = task->Filter->Add();
      item->ClNbr = 10 + i;
      item->CustomClientNumber = "C" + std::to_string(i);
      item->FedTaxLiabilityList = "1";
      item->StateTaxLiabilityList = "2";
      item->LocalTaxLiabilityList = "L";
    }
    task->ForceChecks = true;
    task->EftpReference = "E";
    task->DateTimeStarted = 45000;
    return task;
  }
};

TEST_F(PaymentReprintComponents, TaxPaymentsTwoClientsFinalizeAfterPayAndPrint) {
  Ref<TPayTaxesQueueTask> task = NewPayTaxesTask(2);
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  task->Run();
  ASSERT_EQ(helper.added.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const TSubTaskRecordingHelper::AddedSubTask& sub = helper.added[i];
    const std::string ccn = "C" + std::to_string(i + 1);
    EXPECT_EQ(sub.caption, "Client " + ccn);
    EXPECT_EQ(sub.kind, 4);
    EXPECT_EQ(sub.clientNumber, 11 + i);
    EXPECT_EQ(sub.methodName, "PayTaxes");
    EXPECT_EQ(sub.paramText2, ccn);
    EXPECT_EQ(*sub.paramStream, Bytes("01 00 00 00 \"1\" "    // federal
                                      "01 00 00 00 \"2\" "    // state
                                      "00 00 00 00 "          // SUI
                                      "01 00 00 00 \"L\" "    // local
                                      "01 "                   // ForceChecks
                                      "01 00 00 00 \"E\""));  // EftpReference
  }
  EXPECT_FALSE(task->OnCancelQuery());

  // Client 1 is to print; client 2 not (empty print text). No finalizing yet.
  helper.Finish(1, {PayTaxesParamsStream("CHECKS 1", "w1")});
  ASSERT_EQ(helper.added.size(), 3u);
  const TSubTaskRecordingHelper::AddedSubTask& print = helper.added[2];
  EXPECT_EQ(print.caption, "Printing client C1");
  EXPECT_EQ(print.kind, 4);
  EXPECT_EQ(print.clientNumber, 11);
  EXPECT_EQ(print.methodName, "PrintChecksAndCouponsForTaxes");
  EXPECT_EQ(print.paramText, "CHECKS 1");
  EXPECT_FALSE(print.paramStream.has_value());
  EXPECT_EQ(print.paramText2, "C1");
  EXPECT_EQ(task->Warnings->Lines(), (std::vector<AnsiString>{"w1"}));
  helper.Finish(2, {PayTaxesParamsStream("")});
  EXPECT_EQ(helper.added.size(), 3u);  // the print sub-task is outstanding
  EXPECT_EQ(helper.paramsStored, (std::vector<int32_t>{1, 1}));

  // The printed report's error becomes a warning; then the task finalizes.
  helper.Finish(3, {PrintResultsWithError("Coupon", "no paper")});
  EXPECT_EQ(task->Warnings->Lines(),
            (std::vector<AnsiString>{"w1", "Coupon failed with message: no paper"}));
  EXPECT_EQ(helper.paramsStored, (std::vector<int32_t>{1, 1, 1}));
  std::unique_ptr<TTaxPaymentParams> stored =
      TTaxPaymentParams::CreateFromStream(*task->Filter->GetItem(0)->PaymentParams);
  EXPECT_EQ(stored->PrintResults->GetAsString(),
            PrintResultsWithError("Coupon", "no paper")->GetAsString());
  ASSERT_EQ(helper.added.size(), 4u);
  const TSubTaskRecordingHelper::AddedSubTask& finalizing = helper.added[3];
  EXPECT_EQ(finalizing.caption, "Finalizing");
  EXPECT_EQ(finalizing.kind, 4);
  EXPECT_EQ(finalizing.clientNumber, 0);
  EXPECT_EQ(finalizing.methodName, "FinalizeTaxPayments");
  const std::string p1 = task->Filter->GetItem(0)->PaymentParams->GetAsString();
  std::string expected = Bytes("01 00 00 00 \"E\" 02 00 00 00 \"C1\"");
  ASSERT_LT(p1.size(), 65536u);
  expected += std::string{char(p1.size() & 0xFF), char(p1.size() >> 8), 0, 0} + p1;
  expected += Bytes("02 00 00 00 \"C2\" 28 00 00 00") + std::string(40, '\0');  // empty: 40 bytes
  EXPECT_EQ(*finalizing.paramStream, expected);
  ASSERT_TRUE(task->FinalizingSubTask.has_value());

  // The finalizing result: eight nested streams into R1..R8.
  helper.Finish(
      4,
      {zb::testing::StreamOf(Bytes("02 00 00 00 \"r1\" 00 00 00 00 02 00 00 00 \"r3\" 00 00 00 00 "
                                   "00 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 \"r8\""))});
  EXPECT_EQ(task->Results[0]->GetAsString(), "r1");
  EXPECT_EQ(task->Results[1]->Size(), 0);
  EXPECT_EQ(task->Results[2]->GetAsString(), "r3");
  EXPECT_EQ(task->Results[7]->GetAsString(), "r8");
  EXPECT_EQ(helper.added.size(), 4u);
  EXPECT_TRUE(task->OnCancelQuery());
}

TEST_F(PaymentReprintComponents, TaxPaymentsWithAHelperNumberingFromZero) {
  Ref<TPayTaxesQueueTask> task = NewPayTaxesTask(1);
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  helper.firstNumber = 0;
  EXPECT_FALSE(task->FinalizingSubTask.has_value());
  task->Run();
  ASSERT_EQ(helper.added[0].number, 0);
  // The "PayTaxes" result numbered 0 is read as the client's parameters, not as the eight
  // final streams.
  helper.Finish(0, {PayTaxesParamsStream("")});
  ASSERT_NE(task->Filter->GetItem(0)->PaymentParams, nullptr);
  EXPECT_EQ(task->Results[0]->Size(), 0);
  EXPECT_EQ(helper.paramsStored, (std::vector<int32_t>{1}));
  ASSERT_EQ(helper.added.size(), 2u);
  EXPECT_EQ(helper.added[1].methodName, "FinalizeTaxPayments");
  EXPECT_EQ(task->FinalizingSubTask, 1);
  helper.Finish(1, {zb::testing::StreamOf(Bytes("02 00 00 00 \"r1\"") + std::string(28, '\0'))});
  EXPECT_EQ(task->Results[0]->GetAsString(), "r1");
}

TEST_F(PaymentReprintComponents, TaxPaymentsIgnoredResults) {
  Ref<TPayTaxesQueueTask> task = NewPayTaxesTask(2);
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  task->Run();
  // Ignored results: nothing is stored, but the task finalizes the other client once
  // nothing runs.
  helper.Finish(1, {PayTaxesParamsStream("P"), "", "srv1", true});
  EXPECT_EQ(task->Filter->GetItem(0)->PaymentParams, nullptr);
  EXPECT_TRUE(helper.paramsStored.empty());
  EXPECT_EQ(helper.added.size(), 2u);
  helper.Finish(2, {PayTaxesParamsStream("")});
  ASSERT_EQ(helper.added.size(), 3u);
  EXPECT_EQ(helper.added[2].methodName, "FinalizeTaxPayments");
  const std::string p2 = task->Filter->GetItem(1)->PaymentParams->GetAsString();
  EXPECT_EQ(*helper.added[2].paramStream,
            Bytes("01 00 00 00 \"E\" 02 00 00 00 \"C2\" 28 00 00 00") + p2);
  // An ignored finalizing result leaves R1..R8 alone.
  helper.Finish(3, {zb::testing::StreamOf(Bytes("02 00 00 00 \"r1\"") + std::string(28, '\0')), "",
                    "s", true});
  EXPECT_EQ(task->Results[0]->Size(), 0);

  // With no client to finalize (every result ignored) there is no finalizing sub-task.
  Ref<TPayTaxesQueueTask> none = NewPayTaxesTask(1);
  TSubTaskRecordingHelper& noneHelper = SubTaskHelperOf(*none);
  none->Run();
  noneHelper.Finish(1, {PayTaxesParamsStream(""), "", "srv1", true});
  EXPECT_TRUE(noneHelper.AddedWithMethod("FinalizeTaxPayments").empty());
  EXPECT_EQ(noneHelper.added.size(), 1u);
}

// Finalizing makes the payment files: a client whose finalize results are stored is not
// finalized again, by a second Run of the same task nor by a task read back from its
// stream form; a client that was not finalized (its "PayTaxes" failed, or the finalizing
// failed) is finalized on the next Run, alone.
TEST_F(PaymentReprintComponents, TaxPaymentsFinalizeEachClientOnce) {
  const std::string finalResults =
      Bytes("02 00 00 00 \"r1\"") + std::string(28, '\0');  // R1 "r1", R2..R8 empty
  Ref<TPayTaxesQueueTask> task = NewPayTaxesTask(2);
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  task->Run();
  helper.Finish(1, {PayTaxesParamsStream("")});
  helper.Finish(2, {PayTaxesParamsStream("")});
  ASSERT_EQ(helper.AddedWithMethod("FinalizeTaxPayments").size(), 1u);
  helper.Finish(3, {zb::testing::StreamOf(finalResults)});
  EXPECT_EQ(task->Results[0]->GetAsString(), "r1");
  task->Run();
  EXPECT_EQ(helper.added.size(), 3u);  // no second "FinalizeTaxPayments", nothing else

  // Read back from its stream form, the task knows its clients are finalized.
  Ref<TPayTaxesQueueTask> copy =
      ExecReadComponent<TPayTaxesQueueTask>(ExecComponentForm(*task)->GetAsString());
  copy->Run();
  EXPECT_TRUE(SubTaskHelperOf(*copy).added.empty());

  // Client 1's "PayTaxes" failed: the finalizing covers client 2 only; the next Run pays
  // client 1 and finalizes it alone.
  Ref<TPayTaxesQueueTask> partly = NewPayTaxesTask(2);
  TSubTaskRecordingHelper& partlyHelper = SubTaskHelperOf(*partly);
  partly->Run();
  partlyHelper.Finish(1, {nullptr, "", "srv1", true});
  partlyHelper.Finish(2, {PayTaxesParamsStream("")});
  ASSERT_EQ(partlyHelper.added.size(), 3u);
  EXPECT_EQ(partlyHelper.added[2].paramStream->find("C1"), std::string::npos);
  partlyHelper.Finish(3, {zb::testing::StreamOf(finalResults)});
  partly->Run();
  ASSERT_EQ(partlyHelper.added.size(), 4u);
  EXPECT_EQ(partlyHelper.added[3].methodName, "PayTaxes");
  EXPECT_EQ(partlyHelper.added[3].paramText2, "C1");
  partlyHelper.Finish(4, {PayTaxesParamsStream("")});
  ASSERT_EQ(partlyHelper.added.size(), 5u);
  const std::string p1 = partly->Filter->GetItem(0)->PaymentParams->GetAsString();
  EXPECT_EQ(*partlyHelper.added[4].paramStream,
            Bytes("01 00 00 00 \"E\" 02 00 00 00 \"C1\" 28 00 00 00") + p1);

  // A finalizing that failed (its results ignored) stored nothing: the next Run finalizes
  // both clients again, once.
  Ref<TPayTaxesQueueTask> failed = NewPayTaxesTask(2);
  TSubTaskRecordingHelper& failedHelper = SubTaskHelperOf(*failed);
  failed->Run();
  failedHelper.Finish(1, {PayTaxesParamsStream("")});
  failedHelper.Finish(2, {PayTaxesParamsStream("")});
  failedHelper.Finish(3, {zb::testing::StreamOf(finalResults), "", "srv1", true});
  EXPECT_EQ(failed->Results[0]->Size(), 0);
  failed->Run();
  const std::vector<TSubTaskRecordingHelper::AddedSubTask> finalizing =
      failedHelper.AddedWithMethod("FinalizeTaxPayments");
  ASSERT_EQ(finalizing.size(), 2u);
  EXPECT_EQ(*finalizing[1].paramStream, *finalizing[0].paramStream);
  EXPECT_EQ(failedHelper.added.size(), 4u);
}

// A report-results stream of check results with these names, each report's data "page of
// <name>", the set's PrinterName and Descr as given; none: a stream of 0 bytes, as a
// finalizing that made no such report returns it.
Ref<zb::IQxDualStream> ReportResultsNamed(const std::vector<AnsiString>& names,
                                          const AnsiString& printer = "",
                                          const AnsiString& descr = "") {
  if (names.empty()) return zb::TMemStream::Create();
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  results->PrinterName = printer;
  results->Descr = descr;
  for (const AnsiString& name : names)
    results->AddResult(name, TReportType::rtCheck, zb::testing::StreamOf("page of " + name));
  Ref<zb::IQxDualStream> stream = results->SaveToStream();
  stream->SetPosition(0);
  return stream;
}

// The names of the reports in a collection (nil: none), checking each report's data.
std::vector<AnsiString> ReportNames(const Ref<TrwReportResults>& results) {
  std::vector<AnsiString> names;
  for (int32_t i = 0; results && i < results->Count(); ++i) {
    const TrwReportResult& report = *results->GetItem(i);
    names.push_back(report.ReportName);
    EXPECT_TRUE(report.Data && report.Data->GetAsString() == "page of " + report.ReportName)
        << report.ReportName;
  }
  return names;
}

// The reports of a stream read as one report-results set, as a reader of one set reads it.
std::vector<AnsiString> ReportNamesOfOneSet(const Ref<zb::IQxDualStream>& stream) {
  if (stream->Size() == 0) return {};
  stream->SetPosition(0);
  return ReportNames(TrwReportResults::CreateFromStream(stream));
}

// A finalizing's result: the eight nested streams R1..R8.
Ref<zb::IQxDualStream> FinalizeResultsOf(const std::array<Ref<zb::IQxDualStream>, 8>& parts) {
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  for (const Ref<zb::IQxDualStream>& part : parts) stream->WriteStream(part);
  stream->SetPosition(0);
  return stream;
}

// The result of a finalizing: eight nested streams, R1 and R3 the report results {"<tag>1"}
// and {"<tag>3"}, the others "<tag>2", "<tag>4" .. "<tag>8" (all empty for no tag).
std::string FinalizeResultsTagged(const std::string& tag) {
  std::array<Ref<zb::IQxDualStream>, 8> parts;
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string part = tag.empty() ? "" : tag + char('1' + k);
    if (k != 0 && k != 2)
      parts[k] = zb::testing::StreamOf(part);
    else
      parts[k] = ReportResultsNamed(part.empty() ? std::vector<AnsiString>{}
                                                 : std::vector<AnsiString>{part});
  }
  return FinalizeResultsOf(parts)->GetAsString();
}

// A finalizing that returns eight empty streams still finalizes its clients: neither a
// second Run nor a Run of the task read back from its stream form finalizes them again.
TEST_F(PaymentReprintComponents, TaxPaymentsEmptyFinalizeResultsFinalizeOnce) {
  Ref<TPayTaxesQueueTask> task = NewPayTaxesTask(2);
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  task->Run();
  helper.Finish(1, {PayTaxesParamsStream("")});
  helper.Finish(2, {PayTaxesParamsStream("")});
  ASSERT_EQ(helper.AddedWithMethod("FinalizeTaxPayments").size(), 1u);
  helper.Finish(3, {zb::testing::StreamOf(FinalizeResultsTagged(""))});
  task->Run();
  EXPECT_EQ(helper.added.size(), 3u);
  // Each client is written finalized, with the lengths of its parts: eight zeros.
  const std::string form = ExecComponentForm(*task)->GetAsString();
  const std::string finalized = Bytes("09 \"Finalized\" 0A 20 00 00 00") + std::string(32, '\0');
  const size_t at = form.find(finalized);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(form.find(finalized, at + 1), std::string::npos);
  Ref<TPayTaxesQueueTask> copy = ExecReadComponent<TPayTaxesQueueTask>(form);
  copy->Run();
  EXPECT_TRUE(SubTaskHelperOf(*copy).added.empty());
}

// One client's "PayTaxes" fails, the first finalizing covers the other, the next Run pays
// and finalizes the first: R1..R8 hold both clients' results ("one" of client 1, "two" of
// client 2) in the clients' order, each once; the same when the task is read back from its
// stream form between the runs.
TEST_F(PaymentReprintComponents, TaxPaymentsReRunFinalizeKeepsEveryClientsResults) {
  const std::string tags[] = {"one", "two"};
  for (const int failing : {0, 1}) {
    for (const bool readBack : {false, true}) {
      SCOPED_TRACE("client " + std::to_string(failing + 1) + " fails" +
                   (readBack ? ", read back" : ""));
      const int other = 1 - failing;
      Ref<TPayTaxesQueueTask> task = NewPayTaxesTask(2);
      TSubTaskRecordingHelper& first = SubTaskHelperOf(*task);
      task->Run();
      first.Finish(1 + failing, {nullptr, "", "srv1", true});
      first.Finish(1 + other, {PayTaxesParamsStream("")});
      ASSERT_EQ(first.added.size(), 3u);
      first.Finish(3, {zb::testing::StreamOf(FinalizeResultsTagged(tags[other]))});
      EXPECT_EQ(task->Results[1]->GetAsString(), tags[other] + "2");
      if (readBack)
        task = ExecReadComponent<TPayTaxesQueueTask>(ExecComponentForm(*task)->GetAsString());
      TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
      const size_t before = helper.added.size();
      task->Run();
      ASSERT_EQ(helper.added.size(), before + 1);
      EXPECT_EQ(helper.added.back().paramText2, "C" + std::to_string(failing + 1));
      helper.Finish(helper.added.back().number, {PayTaxesParamsStream("")});
      ASSERT_EQ(helper.added.size(), before + 2);
      const TSubTaskRecordingHelper::AddedSubTask finalizing = helper.added.back();
      ASSERT_EQ(finalizing.methodName, "FinalizeTaxPayments");
      EXPECT_EQ(finalizing.paramStream->find("C" + std::to_string(other + 1)), std::string::npos);
      helper.Finish(finalizing.number,
                    {zb::testing::StreamOf(FinalizeResultsTagged(tags[failing]))});

      const auto expectBoth = [](TPayTaxesQueueTask& t) {
        for (int k = 0; k < 8; ++k) {
          const std::string n(1, char('1' + k));
          if (k == 0 || k == 2)
            EXPECT_EQ(ReportNamesOfOneSet(t.Results[k]),
                      (std::vector<AnsiString>{"one" + n, "two" + n}))
                << "R" << n;
          else
            EXPECT_EQ(t.Results[k]->GetAsString(), "one" + n + "two" + n) << "R" << n;
        }
      };
      expectBoth(*task);
      task->Run();
      EXPECT_EQ(helper.added.size(), before + 2);
      expectBoth(*task);
      Ref<TPayTaxesQueueTask> copy =
          ExecReadComponent<TPayTaxesQueueTask>(ExecComponentForm(*task)->GetAsString());
      copy->Run();
      EXPECT_TRUE(SubTaskHelperOf(*copy).added.empty());
      expectBoth(*copy);
    }
  }
}

// The clients ("C<n>" as n) a finalizing's parameter stream names: EftpReference, then per
// client its CustomClientNumber and its parameters.
std::vector<int> FinalizedClientsOf(const std::string& request) {
  Ref<zb::IQxDualStream> stream = zb::testing::StreamOf(request);
  stream->ReadString();
  std::vector<int> clients;
  while (stream->Position() < stream->Size()) {
    clients.push_back(std::stoi(stream->ReadString().substr(1)));
    stream->ReadStream(nullptr, false);
  }
  return clients;
}

// A form without finalized clients (as older tasks were stored) whose results are stored:
// the clients with parameters count as finalized and the results as theirs, the first of
// them holding all, so a client paid later is finalized alone and its results ("new") go
// before or after the stored ones ("old") by its place in the filter.
TEST_F(PaymentReprintComponents, TaxPaymentsOlderFormTakesStoredResultsAsFinalized) {
  const struct {
    int clients;
    std::set<int> paid;  // the clients with parameters in the stored form
    int later;           // the client paid later
    bool first;          // its results before the stored ones
  } cases[] = {{2, {1}, 2, false}, {3, {1, 3}, 2, false}, {3, {2, 3}, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.clients) + " clients, C" + std::to_string(c.later) + " later");
    Ref<TPayTaxesQueueTask> older = NewPayTaxesTask(c.clients);
    for (int client : c.paid)
      older->Filter->GetItem(client - 1)->PaymentParams = PayTaxesParamsStream("");
    for (int k = 0; k < 8; ++k) {
      const std::string old = "old" + std::string(1, char('1' + k));
      older->Results[k]->SetAsString(k == 0 || k == 2 ? ReportResultsNamed({old})->GetAsString()
                                                      : old);
    }
    const std::string form = ExecComponentForm(*older)->GetAsString();
    ASSERT_EQ(form.find("Finalized"), std::string::npos);
    Ref<TPayTaxesQueueTask> task = ExecReadComponent<TPayTaxesQueueTask>(form);
    TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
    task->Run();
    ASSERT_EQ(helper.added.size(), 1u);
    EXPECT_EQ(helper.added[0].methodName, "PayTaxes");
    EXPECT_EQ(helper.added[0].paramText2, "C" + std::to_string(c.later));
    helper.Finish(1, {PayTaxesParamsStream("")});
    ASSERT_EQ(helper.added.size(), 2u);
    EXPECT_EQ(FinalizedClientsOf(*helper.added[1].paramStream), (std::vector<int>{c.later}));
    helper.Finish(2, {zb::testing::StreamOf(FinalizeResultsTagged("new"))});
    for (int k = 0; k < 8; ++k) {
      const std::string n(1, char('1' + k));
      std::vector<std::string> parts{"old" + n, "new" + n};
      if (c.first) std::swap(parts[0], parts[1]);
      if (k == 0 || k == 2)
        EXPECT_EQ(ReportNamesOfOneSet(task->Results[k]),
                  (std::vector<AnsiString>{parts[0], parts[1]}))
            << "R" << n;
      else
        EXPECT_EQ(task->Results[k]->GetAsString(), parts[0] + parts[1]) << "R" << n;
    }
  }
}

// Client 1's "PayTaxes" fails, client 2 is finalized with the check results {"Checks C2"}
// and the ACH report results {"Ach C2"}, then client 1 with {"Checks C1"} and {"Ach C1"}:
// R1 and R3 each read back as both reports in the clients' order, by a reader of one
// report-results set and by the results model's reader; the other streams hold both parts
// one after the other. In memory and with the task read back between the runs.
TEST_F(PaymentReprintComponents, TaxPaymentsReRunReportResultsReadBackWhole) {
  const auto resultsOf = [](const AnsiString& client) {
    std::array<Ref<zb::IQxDualStream>, 8> parts;
    for (Ref<zb::IQxDualStream>& part : parts) part = zb::TMemStream::Create();
    parts[0] = ReportResultsNamed({"Checks " + client});
    parts[1]->SetAsString("ACH " + client);
    parts[2] = ReportResultsNamed({"Ach " + client});
    return FinalizeResultsOf(parts);
  };
  for (const bool readBack : {false, true}) {
    SCOPED_TRACE(readBack ? "read back" : "in memory");
    Ref<TPayTaxesQueueTask> task = NewPayTaxesTask(2);
    TSubTaskRecordingHelper& first = SubTaskHelperOf(*task);
    task->Run();
    first.Finish(1, {nullptr, "", "srv1", true});
    first.Finish(2, {PayTaxesParamsStream("")});
    ASSERT_EQ(first.added.size(), 3u);
    first.Finish(3, {resultsOf("C2")});
    if (readBack)
      task = ExecReadComponent<TPayTaxesQueueTask>(ExecComponentForm(*task)->GetAsString());
    TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
    task->Run();
    ASSERT_FALSE(helper.added.empty());
    helper.Finish(helper.added.back().number, {PayTaxesParamsStream("")});
    ASSERT_EQ(helper.added.back().methodName, "FinalizeTaxPayments");
    helper.Finish(helper.added.back().number, {resultsOf("C1")});

    EXPECT_EQ(ReportNamesOfOneSet(task->Results[0]),
              (std::vector<AnsiString>{"Checks C1", "Checks C2"}));
    EXPECT_EQ(ReportNamesOfOneSet(task->Results[2]), (std::vector<AnsiString>{"Ach C1", "Ach C2"}));
    EXPECT_EQ(ReportNames(ReadTaxPaymentReportResults(task->Results[0])),
              (std::vector<AnsiString>{"Checks C1", "Checks C2"}));
    EXPECT_EQ(ReportNames(ReadTaxPaymentReportResults(task->Results[2])),
              (std::vector<AnsiString>{"Ach C1", "Ach C2"}));
    EXPECT_EQ(task->Results[1]->GetAsString(), "ACH C1ACH C2");
  }
}

// What a finalizing answers in a run of a schedule.
enum class TFinalizeAnswer : uint8_t {
  kResults,       // its eight streams
  kResultsAtEnd,  // the same, the stream handed positioned at its end
  kIgnored,       // failed: its results are to be ignored
  kNothing,       // no result stream
};

// The part of R<k+1> that a finalizing whose first client is `client` (1 to 4) returns,
// of a different size in every R and for every client: R1 holds client - 1 check results
// (client 1's is an empty stream), R3 1 + client % 2 ACH report results, each set with
// the printer "P<client>" and the description "R<k+1> of C<client>"; the other R
// k + client bytes of the client's digit.
std::vector<AnsiString> FinalizeReports(int client, size_t k) {
  const int count = k == 0 ? client - 1 : 1 + client % 2;
  std::vector<AnsiString> names;
  for (int i = 1; i <= count; ++i)
    names.push_back("R" + std::to_string(k + 1) + " C" + std::to_string(client) + " #" +
                    std::to_string(i));
  return names;
}
AnsiString FinalizeDescr(int client, size_t k) {
  return "R" + std::to_string(k + 1) + " of C" + std::to_string(client);
}
std::string FinalizeBytes(int client, size_t k) {
  return std::string(k + size_t(client), char('0' + client));
}
Ref<zb::IQxDualStream> FinalizeResultsOfClient(int client) {
  std::array<Ref<zb::IQxDualStream>, 8> parts;
  for (size_t k = 0; k < parts.size(); ++k)
    parts[k] = k == 0 || k == 2
                   ? ReportResultsNamed(FinalizeReports(client, k), "P" + std::to_string(client),
                                        FinalizeDescr(client, k))
                   : zb::testing::StreamOf(FinalizeBytes(client, k));
  return FinalizeResultsOf(parts);
}

// Schedules of 2 to 4 clients: in each run some clients' "PayTaxes" fail and the
// finalizing answers as given. Every client is finalized exactly once, and each R holds
// the parts of the finalizings whose results were stored in the order of each one's first
// client (R1 and R3 as one report-results set, with the printer and description of the
// first stored finalizing that made such reports); in memory and with the task written
// and read back between the runs. A further Run, also of the task read back, finalizes
// nobody.
TEST_F(PaymentReprintComponents, TaxPaymentsEveryFinalizingSchedule) {
  struct Run {
    std::set<int> payFails;  // clients whose "PayTaxes" fails
    TFinalizeAnswer finalizing = TFinalizeAnswer::kResults;
  };
  using A = TFinalizeAnswer;
  const struct {
    const char* name;
    int clients;
    std::vector<Run> runs;
    // The clients of each finalizing whose results are stored, in the order of the parts.
    std::vector<std::vector<int>> stored;
  } cases[] = {
      {"first client paid later", 2, {{{1}}, {{}}}, {{1}, {2}}},
      {"second client paid later", 2, {{{2}}, {{}}}, {{1}, {2}}},
      {"results handed at their end", 2, {{{}, A::kResultsAtEnd}}, {{1, 2}}},
      {"a finalizing returns nothing", 2, {{{1}}, {{}, A::kNothing}, {{}}}, {{1}, {2}}},
      {"a later part between two earlier ones", 3, {{{2, 3}}, {{2}}, {{}}}, {{1}, {2}, {3}}},
      {"no checks first, two later finalizings", 3, {{{2, 3}}, {{3}}, {{}}}, {{1}, {2}, {3}}},
      {"a part covering the clients around an earlier one", 3, {{{1, 3}}, {{}}}, {{1, 3}, {2}}},
      {"a failed finalizing is repeated", 3, {{{2}}, {{}, A::kIgnored}, {{}}}, {{1, 3}, {2}}},
      {"a part after one of two clients", 4, {{{3, 4}}, {{3}}, {{}}}, {{1, 2}, {3}, {4}}},
      {"a two-client part before an earlier one, a later part between them",
       4,
       {{{1, 2, 3}}, {{3}}, {{}}},
       {{1, 2}, {3}, {4}}},
      {"four runs",
       4,
       {{{1, 3}}, {{3}, A::kIgnored}, {{3}}, {{}, A::kResultsAtEnd}},
       {{1}, {2, 4}, {3}}},
  };
  for (const auto& c : cases) {
    for (const bool readBack : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (readBack ? ", read back" : ", in memory"));
      Ref<TPayTaxesQueueTask> task = NewPayTaxesTask(c.clients);
      std::vector<std::vector<int>> stored;
      try {
        for (const Run& run : c.runs) {
          TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
          size_t next = helper.added.size();
          task->Run();
          // Finishes every sub-task in the order added (a finish may add the finalizing).
          for (; next < helper.added.size(); ++next) {
            const TSubTaskRecordingHelper::AddedSubTask sub = helper.added[next];
            if (sub.methodName == "PayTaxes") {
              if (run.payFails.count(std::stoi(sub.paramText2.substr(1))))
                helper.Finish(sub.number, {nullptr, "", "srv1", true});
              else
                helper.Finish(sub.number, {PayTaxesParamsStream("")});
              continue;
            }
            ASSERT_EQ(sub.methodName, "FinalizeTaxPayments");
            const std::vector<int> clients = FinalizedClientsOf(*sub.paramStream);
            ASSERT_FALSE(clients.empty());
            Ref<zb::IQxDualStream> results = FinalizeResultsOfClient(clients.front());
            switch (run.finalizing) {
              case A::kResultsAtEnd:
                results->SetPosition(results->Size());
                [[fallthrough]];
              case A::kResults:
                for (const std::vector<int>& earlier : stored)
                  for (int client : clients)
                    EXPECT_EQ(std::count(earlier.begin(), earlier.end(), client), 0)
                        << "C" << client << " finalized twice";
                stored.push_back(clients);
                helper.Finish(sub.number, {results});
                break;
              case A::kIgnored:
                helper.Finish(sub.number, {results, "", "srv1", true});
                break;
              case A::kNothing:
                helper.Finish(sub.number, {nullptr});
                break;
            }
          }
          if (readBack)
            task = ExecReadComponent<TPayTaxesQueueTask>(ExecComponentForm(*task)->GetAsString());
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      // The first client of the first stored finalizing with reports in R<k+1>.
      std::array<int, 8> printer{};
      for (size_t k : {size_t(0), size_t(2)})
        for (const std::vector<int>& part : stored)
          if (!FinalizeReports(part.front(), k).empty()) {
            printer[k] = part.front();
            break;
          }
      std::sort(stored.begin(), stored.end());
      EXPECT_EQ(stored, c.stored);

      const auto expectParts = [&c, &printer](TPayTaxesQueueTask& t) {
        for (size_t k = 0; k < 8; ++k) {
          SCOPED_TRACE("R" + std::to_string(k + 1));
          std::vector<AnsiString> reports;
          std::string bytes;
          for (const std::vector<int>& part : c.stored) {
            const std::vector<AnsiString> its = FinalizeReports(part.front(), k);
            reports.insert(reports.end(), its.begin(), its.end());
            bytes += FinalizeBytes(part.front(), k);
          }
          if (k != 0 && k != 2) {
            EXPECT_EQ(t.Results[k]->GetAsString(), bytes);
            continue;
          }
          EXPECT_EQ(ReportNamesOfOneSet(t.Results[k]), reports);
          if (!printer[k]) continue;
          t.Results[k]->SetPosition(0);
          Ref<TrwReportResults> set = TrwReportResults::CreateFromStream(t.Results[k]);
          t.Results[k]->SetPosition(0);
          EXPECT_EQ(set->PrinterName, "P" + std::to_string(printer[k]));
          EXPECT_EQ(set->Descr, FinalizeDescr(printer[k], k));
        }
      };
      expectParts(*task);
      const size_t added = SubTaskHelperOf(*task).added.size();
      task->Run();
      EXPECT_EQ(SubTaskHelperOf(*task).added.size(), added);
      Ref<TPayTaxesQueueTask> copy =
          ExecReadComponent<TPayTaxesQueueTask>(ExecComponentForm(*task)->GetAsString());
      copy->Run();
      EXPECT_TRUE(SubTaskHelperOf(*copy).added.empty());
      expectParts(*copy);
    }
  }
}

// A task stored by the earlier form: R1 and R3 hold one report-results set per finalizing,
// one after the other, and the clients' lengths of them count bytes. The results model's
// reader shows every report; a client finalized later joins them into one set in the
// clients' order. Lengths that do not fit their stream (each client's ending where a set
// ends, all of them adding up to the stream's size) keep every report once, the stored
// ones as the first finalized client's.
TEST_F(PaymentReprintComponents, TaxPaymentsEarlierFormReportResultsStillRead) {
  const Ref<zb::IQxDualStream> c1 = ReportResultsNamed({"Checks C1"});
  const Ref<zb::IQxDualStream> c3 = ReportResultsNamed({"Checks C3", "Checks C3 again"});
  const int32_t c1Size = c1->Size(), c3Size = c3->Size();
  const struct {
    const char* what;
    int32_t c1Length, c3Length;  // clients 1 and 3's R1 lengths, in bytes
    std::vector<AnsiString> after;
  } cases[] = {
      {"lengths fit", c1Size, c3Size, {"Checks C1", "Checks C2", "Checks C3", "Checks C3 again"}},
      {"R1's lengths do not fit",
       c1Size + 1,
       c3Size,
       {"Checks C1", "Checks C3", "Checks C3 again", "Checks C2"}},
      {"R1's lengths add up but client 1's ends within a set",
       c1Size - 1,
       c3Size + 1,
       {"Checks C1", "Checks C3", "Checks C3 again", "Checks C2"}},
      {"R1's lengths end on sets but fall short of its size",
       c1Size,
       0,
       {"Checks C1", "Checks C3", "Checks C3 again", "Checks C2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<TPayTaxesQueueTask> earlier = NewPayTaxesTask(3);
    earlier->Results[0]->SetAsString(c1->GetAsString() + c3->GetAsString());
    earlier->Results[1]->SetAsString("a1a3");
    for (int index : {0, 2}) {
      TPayTaxesTaskFilterItem& item = *earlier->Filter->GetItem(index);
      item.PaymentParams = PayTaxesParamsStream("");
      item.Finalized = true;
      item.FinalizedReportBytes = true;
      item.FinalizedLengths = {index == 0 ? c.c1Length : c.c3Length, 2, 0, 0, 0, 0, 0, 0};
    }
    const std::string form = ExecComponentForm(*earlier)->GetAsString();
    const auto lengths = [](int32_t r1) {
      return std::string{char(r1), char(r1 >> 8), 0, 0} + Bytes("02 00 00 00") +
             std::string(24, '\0');
    };
    ASSERT_NE(form.find(Bytes("09 \"Finalized\" 0A 20 00 00 00") + lengths(c.c1Length)),
              std::string::npos);
    ASSERT_NE(form.find(Bytes("09 \"Finalized\" 0A 20 00 00 00") + lengths(c.c3Length)),
              std::string::npos);

    Ref<TPayTaxesQueueTask> task = ExecReadComponent<TPayTaxesQueueTask>(form);
    EXPECT_EQ(ReportNames(ReadTaxPaymentReportResults(task->Results[0])),
              (std::vector<AnsiString>{"Checks C1", "Checks C3", "Checks C3 again"}));
    TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
    task->Run();
    ASSERT_EQ(helper.added.size(), 1u);
    EXPECT_EQ(helper.added[0].paramText2, "C2");
    helper.Finish(1, {PayTaxesParamsStream("")});
    ASSERT_EQ(helper.added.size(), 2u);
    EXPECT_EQ(FinalizedClientsOf(*helper.added[1].paramStream), (std::vector<int>{2}));
    std::array<Ref<zb::IQxDualStream>, 8> parts;
    for (Ref<zb::IQxDualStream>& part : parts) part = zb::TMemStream::Create();
    parts[0] = ReportResultsNamed({"Checks C2"});
    parts[1]->SetAsString("a2");
    helper.Finish(2, {FinalizeResultsOf(parts)});
    EXPECT_EQ(ReportNamesOfOneSet(task->Results[0]), c.after);
    EXPECT_EQ(task->Results[1]->GetAsString(), "a1a2a3");
    // Written again in the present form, it reads the same and finalizes nobody.
    const std::string again = ExecComponentForm(*task)->GetAsString();
    EXPECT_EQ(again.find(Bytes("09 \"Finalized\"")), std::string::npos);
    Ref<TPayTaxesQueueTask> copy = ExecReadComponent<TPayTaxesQueueTask>(again);
    copy->Run();
    EXPECT_TRUE(SubTaskHelperOf(*copy).added.empty());
    EXPECT_EQ(ReportNamesOfOneSet(copy->Results[0]), c.after);
  }
}

// A finalizing whose result holds fewer than eight streams stores nothing and finalizes
// nobody, with an error that says so; the next Run finalizes the clients again, once.
TEST_F(PaymentReprintComponents, TaxPaymentsShortFinalizeResultsStoreNothing) {
  Ref<TPayTaxesQueueTask> task = NewPayTaxesTask(2);
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  task->Run();
  helper.Finish(1, {PayTaxesParamsStream("")});
  helper.Finish(2, {PayTaxesParamsStream("")});
  ASSERT_EQ(helper.added.size(), 3u);
  try {
    helper.Finish(3, {zb::testing::StreamOf(Bytes("02 00 00 00 \"r1\" 00 00 00 00 "
                                                  "02 00 00 00 \"r3\""))});
    ADD_FAILURE() << "no error";
  } catch (const zb::EReadError& e) {
    EXPECT_EQ(e.Message(), "The finalize results hold 3 of their 8 result streams");
  }
  for (const Ref<zb::IQxDualStream>& result : task->Results) EXPECT_EQ(result->Size(), 0);
  task->Run();
  const std::vector<TSubTaskRecordingHelper::AddedSubTask> finalizing =
      helper.AddedWithMethod("FinalizeTaxPayments");
  ASSERT_EQ(finalizing.size(), 2u);
  EXPECT_EQ(FinalizedClientsOf(*finalizing[1].paramStream), (std::vector<int>{1, 2}));
}

TEST_F(PaymentReprintComponents, TaxPaymentsRunWithStoredParametersAndBadPrintResult) {
  Ref<TPayTaxesQueueTask> task = NewPayTaxesTask(2);
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  task->Filter->GetItem(0)->PaymentParams = PayTaxesParamsStream("PRINT");
  task->Filter->GetItem(1)->PaymentParams = PayTaxesParamsStream("");
  task->Run();
  ASSERT_EQ(helper.added.size(), 1u);  // only the print of client 1
  EXPECT_EQ(helper.added[0].methodName, "PrintChecksAndCouponsForTaxes");
  // A print sub-task without results for a client without parameters fails the assertion.
  task->Filter->GetItem(1)->PrintSubTask = 7;
  EXPECT_THROW(helper.Finish(7, {nullptr}), zb::EAssertionFailed);
}

// A re-run after the checks and coupons were printed (their results stored) prints nothing
// again: it finalizes at once.
TEST_F(PaymentReprintComponents, TaxPaymentsReRunDoesNotPrintAgain) {
  Ref<TPayTaxesQueueTask> task = NewPayTaxesTask(2);
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  task->Filter->GetItem(0)->PaymentParams =
      PayTaxesParamsStream("PRINT", "", PrintResultsWithError("Coupon", "no paper")->GetAsString());
  task->Filter->GetItem(1)->PaymentParams = PayTaxesParamsStream("PRINT 2", "", "printed");
  task->Run();
  ASSERT_EQ(helper.added.size(), 1u);
  EXPECT_EQ(helper.added[0].methodName, "FinalizeTaxPayments");
  EXPECT_FALSE(task->Filter->GetItem(0)->PrintSubTask.has_value());
  EXPECT_FALSE(task->Filter->GetItem(1)->PrintSubTask.has_value());
}

TEST_F(PaymentReprintComponents, TaxPaymentsComponentStream) {
  Ref<TPayTaxesQueueTask> task = NewPayTaxesTask(2);
  task->Filter->GetItem(1)->PaymentParams = zb::testing::StreamOf("abc");
  for (int i = 0; i < 8; ++i) task->Results[i]->SetAsString(std::string(1, char('1' + i)));
  const std::string form = ExecComponentForm(*task)->GetAsString();
  EXPECT_EQ(form.find("DaysToStayInQueue"), std::string::npos);  // 10, the stream default
  EXPECT_NE(form.find(Bytes("06 \"Params\" 0A 01 00 00 00 00")),
            std::string::npos);  // no parameters
  EXPECT_NE(form.find(Bytes("06 \"Params\" 0A 08 00 00 00 01 03 00 00 00 \"abc\"")),
            std::string::npos);
  EXPECT_NE(
      form.find(Bytes("07 \"Params2\" 0A 28 00 00 00 "
                      "01 00 00 00 \"1\" 01 00 00 00 \"6\" 01 00 00 00 \"7\" 01 00 00 00 \"2\" "
                      "01 00 00 00 \"3\" 01 00 00 00 \"8\" 01 00 00 00 \"4\" 01 00 00 00 \"5\"")),
      std::string::npos);
  Ref<TPayTaxesQueueTask> copy = ExecReadComponent<TPayTaxesQueueTask>(form);
  EXPECT_EQ(copy->DaysToStayInQueue, 10);
  ASSERT_EQ(copy->Filter->Count(), 2);
  EXPECT_EQ(copy->Filter->GetItem(0)->PaymentParams, nullptr);
  EXPECT_EQ(copy->Filter->GetItem(1)->PaymentParams->GetAsString(), "abc");
  EXPECT_EQ(copy->Filter->GetItem(1)->CustomClientNumber, "C2");
  EXPECT_EQ(copy->EftpReference, "E");
  EXPECT_TRUE(copy->ForceChecks);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(copy->Results[i]->GetAsString(), std::string(1, char('1' + i)));
  task->DaysToStayInQueue = 3;
  EXPECT_NE(ExecComponentForm(*task)->GetAsString().find(Bytes("11 \"DaysToStayInQueue\" 02 03")),
            std::string::npos);

  // The older "Params": R1, R6, R7, R2, and R8 only when data remains.
  const std::string params2 = form.substr(form.find(Bytes("07 \"Params2\"")), 7 + 1 + 5 + 40);
  std::string older = form;
  older.replace(older.find(params2), params2.size(),
                Bytes("06 \"Params\" 0A 14 00 00 00 01 00 00 00 \"a\" 01 00 00 00 \"f\" "
                      "01 00 00 00 \"g\" 01 00 00 00 \"b\""));
  Ref<TPayTaxesQueueTask> fromOlder = ExecReadComponent<TPayTaxesQueueTask>(older);
  EXPECT_EQ(fromOlder->Results[0]->GetAsString(), "a");
  EXPECT_EQ(fromOlder->Results[5]->GetAsString(), "f");
  EXPECT_EQ(fromOlder->Results[6]->GetAsString(), "g");
  EXPECT_EQ(fromOlder->Results[1]->GetAsString(), "b");
  EXPECT_EQ(fromOlder->Results[7]->Size(), 0);
  older = form;
  older.replace(older.find(params2), params2.size(),
                Bytes("06 \"Params\" 0A 19 00 00 00 01 00 00 00 \"a\" 01 00 00 00 \"f\" "
                      "01 00 00 00 \"g\" 01 00 00 00 \"b\" 01 00 00 00 \"h\""));
  EXPECT_EQ(ExecReadComponent<TPayTaxesQueueTask>(older)->Results[7]->GetAsString(), "h");
}

TEST_F(PaymentReprintComponents, ConversionsCopyTheListedValuesOnly) {
  Ref<TPayTaxesQueueTask> pay = NewPayTaxesTask(2);
  pay->Filter->GetItem(1)->SUITaxLiabilityList = "S";
  Ref<IqxProcessTaxPaymentsTask> payTask =
      zb::As<IqxProcessTaxPaymentsTask>(pay->CreateQueueTask());
  ASSERT_EQ(payTask->GetParams()->Count(), 2);
  Ref<IqxTaxPaymentsTaskParam> second = payTask->GetParams()->GetParam(1);
  EXPECT_EQ(second->GetClNbr(), 12);
  EXPECT_EQ(second->GetCustomClientNumber(), "C2");
  EXPECT_EQ(second->GetFedTaxLiabilityList(), "1");
  EXPECT_EQ(second->GetStateTaxLiabilityList(), "2");
  EXPECT_EQ(second->GetSUITaxLiabilityList(), "S");
  EXPECT_EQ(second->GetLocalTaxLiabilityList(), "L");
  EXPECT_TRUE(payTask->GetForceChecks());
  EXPECT_EQ(payTask->GetEftpReference(), "E");

  Ref<TRunReportQueueTask> run = zb::TComponent::Create<TRunReportQueueTask>(nullptr);
  run->ReportList->SetAsString("LIST");
  run->Destination = TrwReportDestination::rdtVMR;
  run->TaskCaption = "not copied";
  Ref<IqxRunReportTask> runTask = zb::As<IqxRunReportTask>(run->CreateQueueTask());
  EXPECT_EQ(runTask->GetReportData().get(), run->ReportList.get());
  EXPECT_EQ(runTask->GetDestination(), 4);
  EXPECT_EQ(runTask->GetCaption(), "");

  Ref<TReprintPayrollQueueTask> reprint = zb::TComponent::Create<TReprintPayrollQueueTask>(nullptr);
  reprint->ClientID = 3;
  reprint->PrNbr = 7;
  reprint->CheckDate = 45000;
  reprint->PrintInvoices = true;
  reprint->TaxChecks = "1,2";
  reprint->MiscCheckForm = "M";
  reprint->SkipCheckStubCheck = true;
  reprint->Destination = TrwReportDestination::rdtPrinter;
  Ref<IqxReprintPayrollTask> reprintTask =
      zb::As<IqxReprintPayrollTask>(reprint->CreateQueueTask());
  EXPECT_EQ(reprintTask->GetClientID(), 3);
  EXPECT_EQ(reprintTask->GetPrNbr(), 7);
  EXPECT_EQ(reprintTask->GetCheckDate(), 45000);
  EXPECT_TRUE(reprintTask->GetPrintInvoices());
  EXPECT_FALSE(reprintTask->GetPrintReports());
  EXPECT_EQ(reprintTask->GetTaxChecks(), "1,2");
  EXPECT_EQ(reprintTask->GetMiscCheckForm(), "M");
  EXPECT_TRUE(reprintTask->GetSkipCheckStubCheck());
  EXPECT_FALSE(reprintTask->GetDontPrintBankInfo());
  EXPECT_FALSE(reprintTask->GetHideBackground());
  EXPECT_FALSE(reprintTask->GetForcePrintVoucher());
  EXPECT_EQ(reprintTask->GetDestination(), 2);
  EXPECT_EQ(reprintTask->GetReportResults(), nullptr);

  Ref<TProcessSBACHQueueTask> ach = zb::TComponent::Create<TProcessSBACHQueueTask>(nullptr);
  ach->ACHOptions->CoId = "X Y";
  ach->ACHOptions->DisplayCoNbrAndName = true;
  ach->ACHOptions->CombineTreshold = 12345;
  ach->ACHDataStream = zb::testing::StreamOf("data");
  ach->dtTo = 45001;
  ach->iSB_BANK_ACCOUNTS_NBR = 8;
  ach->fThreshold = 125000;
  ach->bVRQ = true;
  Ref<IqxProcessSbACHTask> achTask = zb::As<IqxProcessSbACHTask>(ach->CreateQueueTask());
  EXPECT_EQ(achTask->GetACHOptions()->GetCoId(), "X Y");
  EXPECT_TRUE(achTask->GetACHOptions()->GetDisplayCoNbrAndName());
  EXPECT_EQ(achTask->GetACHOptions()->GetCombineTreshold(), 12345);
  EXPECT_EQ(achTask->GetDtTo(), 45001);
  EXPECT_EQ(achTask->GetSbBankAccountsNbr(), 8);
  EXPECT_EQ(achTask->GetThreshold(), 125000);
  EXPECT_TRUE(achTask->GetVRQ());
  EXPECT_EQ(achTask->GetACHDataStream()->Size(), 0);  // its own, empty

  const std::vector<AnsiString> asked{kProcessTaxPaymentsTaskType, kRunReportTaskType,
                                      kReprintPayrollTaskType, kProcessSbACHTaskType};
  ASSERT_EQ(queue->calls.size(), asked.size());
  for (size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(queue->calls[i].taskType, asked[i]);
    EXPECT_FALSE(queue->calls[i].applyDefaults);
  }
  // A task of another type is the interface-cast error.
  queue->answerType = kRunReportTaskType;
  EXPECT_THROW(reprint->CreateQueueTask(), zb::EIntfCastError);
  EXPECT_THROW(ach->CreateQueueTask(), zb::EIntfCastError);
  EXPECT_THROW(pay->CreateQueueTask(), zb::EIntfCastError);
}

TEST_F(PaymentReprintComponents, ReprintParameterTextAndSubTask) {
  Ref<TReprintPayrollQueueTask> task = zb::TComponent::Create<TReprintPayrollQueueTask>(nullptr);
  task->PrNbr = 7;
  // A blank, 7; three times a blank and N; six lone blanks; a blank and the date; twice N.
  EXPECT_EQ(task->ReprintParamText(), " 7 N N N       12/30/1899 N N");
  task->ClientID = 4;
  task->TaskCaption = "Reprint 7";
  task->PrintReports = true;
  task->PayrollChecks = "1,2";
  task->CheckForm = "Form A";  // blanks are not escaped: the server's format
  task->CheckDate = 45000;
  task->SkipCheckStubCheck = true;
  task->Run();
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  ASSERT_EQ(helper.added.size(), 1u);
  EXPECT_EQ(helper.added[0].caption, "Reprint 7");
  EXPECT_EQ(helper.added[0].kind, 3);
  EXPECT_EQ(helper.added[0].clientNumber, 4);
  EXPECT_EQ(helper.added[0].methodName, "ReprintPayroll");
  EXPECT_EQ(helper.added[0].paramText, " 7 Y N N 1,2    Form A  3/15/2023 Y N");
  EXPECT_FALSE(helper.added[0].paramStream.has_value());
  EXPECT_EQ(helper.added[0].paramText2, "");
  EXPECT_EQ(helper.added[0].text, "");
}

TEST_F(PaymentReprintComponents, ReprintMessagesAndMailRoom) {
  struct MessageCase {
    AnsiString message;
    std::vector<AnsiString> warnings, exceptions;
  };
  for (const MessageCase& c : {MessageCase{"E", {}, {"There were exceptions"}},
                               MessageCase{"W", {"There were warnings"}, {}},
                               MessageCase{"x", {"There were warnings"}, {"There were exceptions"}},
                               MessageCase{"", {}, {}}}) {
    SCOPED_TRACE(c.message);
    Ref<TReprintPayrollQueueTask> task = zb::TComponent::Create<TReprintPayrollQueueTask>(nullptr);
    SubTaskHelperOf(*task).Finish(1, {nullptr, c.message});
    EXPECT_EQ(task->Warnings->Lines(), c.warnings);
    EXPECT_EQ(task->Exceptions->Lines(), c.exceptions);
  }

  struct MailCase {
    const char* name;
    TrwReportDestination destination;
    bool answer;
    int calls;
    bool note;
  };
  Ref<TFakeVmrEngine> engine = InstallMailRoom(true);
  for (const MailCase& c :
       {MailCase{"VMR, submitted", TrwReportDestination::rdtVMR, true, 1, true},
        MailCase{"VMR, rejected", TrwReportDestination::rdtVMR, false, 1, false},
        MailCase{"preview", TrwReportDestination::rdtPreview, true, 0, false}}) {
    SCOPED_TRACE(c.name);
    engine->answer = c.answer;
    engine->calls = 0;
    Ref<TReprintPayrollQueueTask> task = zb::TComponent::Create<TReprintPayrollQueueTask>(nullptr);
    task->Destination = c.destination;
    Ref<zb::IQxDualStream> results = zb::testing::StreamOf("RESULTS");
    SubTaskHelperOf(*task).Finish(1, {results});
    EXPECT_EQ(task->ReportResults.get(), results.get());
    EXPECT_EQ(engine->calls, c.calls);
    EXPECT_EQ(task->Notes->Count(), c.note ? 1 : 0);
    if (c.calls) {
      EXPECT_EQ(engine->lastResults, "RESULTS");
    }
    // A sub-task without results leaves them as they are.
    SubTaskHelperOf(*task).Finish(2, {nullptr});
    EXPECT_EQ(task->ReportResults.get(), results.get());
    EXPECT_EQ(engine->calls, c.calls);
  }
  Ref<TReprintPayrollQueueTask> printer = zb::TComponent::Create<TReprintPayrollQueueTask>(nullptr);
  EXPECT_EQ(printer->PrintJob(), nullptr);
  printer->Destination = TrwReportDestination::rdtPrinter;
  EXPECT_EQ(zb::As<zb::IQxDualStream>(printer->PrintJob()).get(), printer->ReportResults.get());
}

// The reprint keeps only what the mail room hands back: what it delivered is not printed.
TEST_F(PaymentReprintComponents, ReprintKeepsWhatTheMailRoomLeaves) {
  Ref<TFakeVmrEngine> engine = InstallMailRoom(true);
  engine->delivers = [](const TrwReportResult& r) { return r.ReportName == "Boxed"; };
  Ref<TReprintPayrollQueueTask> task = zb::TComponent::Create<TReprintPayrollQueueTask>(nullptr);
  task->Destination = TrwReportDestination::rdtVMR;
  Ref<TrwReportResults> set = zb::Construct<TrwReportResults>();
  set->AddResult("Boxed", TReportType::rtCheck, nullptr);
  set->AddResult("Kept", TReportType::rtReport, nullptr);
  Ref<zb::IQxDualStream> results = set->SaveToStream();
  results->SetPosition(0);
  SubTaskHelperOf(*task).Finish(1, {results});
  EXPECT_EQ(engine->deliveredNames, (std::vector<AnsiString>{"Boxed"}));
  EXPECT_EQ(task->Notes->Count(), 1);
  Ref<TrwReportResults> held = TrwReportResults::CreateFromStream(task->ReportResults);
  ASSERT_EQ(held->Count(), 1);
  EXPECT_EQ(held->GetItem(0)->ReportName, "Kept");
}

TEST_F(PaymentReprintComponents, SbACHParameterTextAndSubTask) {
  Ref<TProcessSBACHQueueTask> task = zb::TComponent::Create<TProcessSBACHQueueTask>(nullptr);
  // Defaults: 13 options, currency 0, four empty texts, then the task's values.
  EXPECT_EQ(task->SbACHParamText(),
            " N N 0 N N N N N N N N N N 0     N 12/30/1899 12/30/1899 0 0 N N N N N 0 0 0 0 N N N");
  task->ACHOptions->BalanceBatches = true;
  task->ACHOptions->CombineTrans = 2;
  task->ACHOptions->CombineTreshold = 125000;
  task->ACHOptions->CoId = "AB CD";
  task->ACHOptions->SBEINOverride = " x ";
  task->ACHOptions->Footer = "F";
  task->ACHOptions->DisplayCoNbrAndName = true;  // not part of the text
  task->dtFrom = 45000;
  task->StatusToIndex = -1;
  task->iSB_BANK_ACCOUNTS_NBR = 31;
  task->fThreshold = 10000050;  // 1000.005
  task->bPreprocess = true;
  task->ACHDataStream = zb::testing::StreamOf("ach");
  task->TaskCaption = "SB ACH";
  task->Run();
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  ASSERT_EQ(helper.added.size(), 1u);
  const TSubTaskRecordingHelper::AddedSubTask& sub = helper.added[0];
  EXPECT_EQ(sub.caption, "SB ACH");
  EXPECT_EQ(sub.kind, 3);
  EXPECT_EQ(sub.clientNumber, 0);
  EXPECT_EQ(sub.methodName, "ProcessSBACH");
  EXPECT_EQ(sub.paramText,
            " Y N 2 N N N N N N N N N N 12.5 AB`~|CD `~|x`~|  F"
            " N 3/15/2023 12/30/1899 0 -1 N N N N N 0 31 0 1000.005 N N Y");
  EXPECT_EQ(*sub.paramStream, Bytes("03 00 00 00 \"ach\""));
  // Without ACH data the stream holds the length 0.
  Ref<TProcessSBACHQueueTask> empty = zb::TComponent::Create<TProcessSBACHQueueTask>(nullptr);
  empty->Run();
  EXPECT_EQ(*SubTaskHelperOf(*empty).added[0].paramStream, Bytes("00 00 00 00"));
}

TEST_F(PaymentReprintComponents, SbACHResultStream) {
  struct Case {
    const char* name;
    std::string result;
    std::vector<AnsiString> exceptions;
    const char* error;  // "" for none
    AnsiString file, save;
  };
  const Case cases[] = {
      {"no errors",
       "09 00 00 00 \"no errors\" 01 00 00 00 \"f\" 00 00 00 00 00 00 00 00 01 00 00 00 \"s\"",
       {},
       "",
       "f",
       "s"},
      {"empty status",
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
       {""},
       "",
       "",
       ""},
      {"other status",
       "03 00 00 00 \"bad\" 02 00 00 00 \"ff\" 00 00 00 00 00 00 00 00 00 00 00 00",
       {"bad"},
       "",
       "ff",
       ""},
      {"short stream",
       "03 00 00 00 \"bad\" 02 00 00 00 \"ff\" 09 00 00 00",
       {"bad"},
       "Stream read error",
       "ff",
       "old"},
      {"status longer than the stream",
       "09 00 00 00 \"no\"",
       {},
       "Stream read error",
       "old",
       "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TProcessSBACHQueueTask> task = zb::TComponent::Create<TProcessSBACHQueueTask>(nullptr);
    task->AchFile->SetAsString("old");
    task->AchSave->SetAsString("old");
    Ref<zb::IQxDualStream> result = zb::testing::StreamOf(Bytes(c.result));
    EXPECT_EQ(zb::ErrorText([&] { SubTaskHelperOf(*task).Finish(1, {result}); }), c.error);
    EXPECT_EQ(task->Exceptions->Lines(), c.exceptions);
    EXPECT_EQ(task->AchFile->GetAsString(), c.file);
    EXPECT_EQ(task->AchSave->GetAsString(), c.save);
  }
  // Without a result stream nothing happens.
  Ref<TProcessSBACHQueueTask> task = zb::TComponent::Create<TProcessSBACHQueueTask>(nullptr);
  SubTaskHelperOf(*task).Finish(1, {nullptr});
  EXPECT_TRUE(task->Exceptions->Lines().empty());
}

TEST_F(PaymentReprintComponents, SbACHAndReprintComponentStreams) {
  Ref<TProcessSBACHQueueTask> task = zb::TComponent::Create<TProcessSBACHQueueTask>(nullptr);
  task->AchRegularReport->SetAsString("rr");
  task->ACHOptions->VRQ = true;
  task->fThreshold = 125000;
  const std::string form = ExecComponentForm(*task)->GetAsString();
  // ACH data (none: length 0), AchFile, AchRegularReport, AchDetailedReport, AchSave.
  EXPECT_NE(form.find(Bytes("07 \"Params2\" 0A 16 00 00 00 00 00 00 00 00 00 00 00 "
                            "02 00 00 00 \"rr\" 00 00 00 00 00 00 00 00")),
            std::string::npos);
  Ref<TProcessSBACHQueueTask> copy = ExecReadComponent<TProcessSBACHQueueTask>(form);
  ASSERT_NE(copy->ACHDataStream, nullptr);  // an empty value reads back as a stream
  EXPECT_EQ(copy->ACHDataStream->Size(), 0);
  EXPECT_EQ(copy->AchRegularReport->GetAsString(), "rr");
  EXPECT_EQ(copy->AchFile->Size(), 0);
  EXPECT_TRUE(copy->ACHOptions->VRQ);
  EXPECT_EQ(copy->fThreshold, 125000);
  EXPECT_EQ(ExecComponentForm(*copy)->GetAsString(), form);

  for (const char* className :
       {"TRunReportQueueTask", "TRunReportThreadQueueTask", "TPayTaxesQueueTask",
        "TReprintPayrollQueueTask", "TProcessSBACHQueueTask"}) {
    SCOPED_TRACE(className);
    Ref<zb::TComponent> component = zb::FindClass(className).CreateComponent(nullptr);
    auto* queued = dynamic_cast<TBasicQueueTask*>(component.get());
    ASSERT_NE(queued, nullptr);
    queued->Notes->Add("n");
    const std::string first = ExecComponentForm(*component)->GetAsString();
    Ref<zb::TComponent> again = zb::testing::StreamOf(first)->ReadNewComponent(nullptr);
    EXPECT_EQ(again->ClassName(), className);
    EXPECT_EQ(ExecComponentForm(*again)->GetAsString(), first);
  }
  Ref<TReprintPayrollQueueTask> reprint = zb::TComponent::Create<TReprintPayrollQueueTask>(nullptr);
  reprint->CheckForm = "F";
  reprint->ReportResults->SetAsString("res");
  Ref<TReprintPayrollQueueTask> reprintCopy =
      ExecReadComponent<TReprintPayrollQueueTask>(ExecComponentForm(*reprint)->GetAsString());
  EXPECT_EQ(reprintCopy->CheckForm, "F");
  EXPECT_EQ(reprintCopy->ReportResults->GetAsString(), "res");
  Ref<TRunReportQueueTask> run = zb::TComponent::Create<TRunReportQueueTask>(nullptr);
  EXPECT_EQ(run->ThreadPriority, 1000);
  EXPECT_EQ(run->GetTaskParamFrameClass(), "TpfReportParams");
  EXPECT_EQ(run->PrintJob(), nullptr);
}

// The start time comes from the server's clock, once.
class PayTaxesStartTime : public DataOnFakeDB {};

TEST_F(PayTaxesStartTime, RunTakesTheServersTimeWhenNotStarted) {
  server.SetNow(45123.25);
  Ref<TPayTaxesQueueTask> task = zb::TComponent::Create<TPayTaxesQueueTask>(nullptr);
  task->Run();  // no helper: nothing is added
  // The server's time runs on from its measurement with the local clock: a slow build
  // reads it a few milliseconds later.
  EXPECT_NEAR(task->DateTimeStarted, 45123.25, 10.0 / 86400);
  const zb::TDateTime started = task->DateTimeStarted;
  server.SetNow(46000);
  task->Run();
  EXPECT_EQ(task->DateTimeStarted, started);
  EXPECT_FALSE(task->FinalizingSubTask.has_value());  // no clients: nothing to finalize
}

}  // namespace
}  // namespace qx::test
