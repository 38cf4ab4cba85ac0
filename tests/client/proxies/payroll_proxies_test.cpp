// The payroll processing and check printing proxies: what each method puts on the wire and
// how it reads the answer.
#include "client/proxies/payroll_proxies.h"

#include <gtest/gtest.h>

#include "classlib/object/string_list.h"
#include "client/proxies/proxy_cases.h"

namespace qx::test {
namespace {

// Drives two proxies, one for payroll processing and one for check printing, over the same
// in-process client and with client number 42 current. The long table fixes remote names,
// parameter order and types, and the outputs taken from the answers; a second test then looks at
// individual values, because the table compares names and types alone. Output arguments are the
// delicate part: some also travel in the request, and there they must go out empty or nil whatever
// the caller's variable held. PrintChecks is the exception, since its list is both sent and
// overwritten by the answer.
const bool kPayrollProxiesEnv = InstallFrameworkEnvironment();

class PayrollProxies : public ProxyFixture {
 protected:
  // The base SetUp runs first and the client number is set after it; the proxies already exist by
  // then, so they must look the number up per call.
  void SetUp() override {
    ProxyFixture::SetUp();
    DBAccess()->SetCurrentClient(42);
  }
  Ref<IqxPayrollProcessing> processing = zb::Construct<TqxPayrollProcessingProxy>();
  Ref<IqxPayrollCheckPrint> printing = zb::Construct<TPrCheckPrintingProxy>();
};

TEST_F(PayrollProxies, EveryProcessingMethod) {
  Ref<zb::IQxDualStream> in = StreamOf("in");
  // Compared by pointer in checkAch, so it needs no contents.
  Ref<zb::IzbListOfValues> saved = zb::Construct<zb::TzbListOfValues>();
  const Values streams = {{"Result", zb::Variant(StreamOf("R"))}};
  // A common answer for the three ACH methods. It holds more than any one of them has outputs for:
  // ProcessSBACH has no file name argument, and the other two have no warnings argument.
  const Values ach = {{"AchFile", zb::Variant(StreamOf("F"))},
                      {"AchRegularReport", zb::Variant(StreamOf("RR"))},
                      {"AchDetailedReport", zb::Variant(StreamOf("DR"))},
                      {"AchSave", zb::Variant(saved)},
                      {"AchFileName", zb::Variant("ach.txt")},
                      {"AExceptions", zb::Variant("exc")},
                      {"AWarnings", zb::Variant("warn")}};
  Ref<IqxPayrollProcessing> p = processing;
  // The ACH outputs, checked the same way for the three ACH methods.
  Ref<zb::IQxDualStream> file, regular, detailed;
  Ref<zb::IzbListOfValues> save;
  AnsiString fileName, exceptions, warnings;
  // Captures the output variables by reference, so it reads what the last ACH call left in them.
  // fileName and warnings are left out because not all three methods have them.
  auto checkAch = [&] {
    EXPECT_EQ(TextOf(file), "F");
    EXPECT_EQ(TextOf(regular), "RR");
    EXPECT_EQ(TextOf(detailed), "DR");
    EXPECT_EQ(save.get(), saved.get());
    EXPECT_EQ(exceptions, "exc");
  };
  // RunProxyCases reads an entry as remote name, request parameters, answer, call and the answer
  // value read first. Entries without that last string read nothing from the answer and must get
  // through the second pass without an exception.
  std::vector<ProxyCase> cases = {
      {"PayrollProcess.ProcessBilling",
       {{"prNumber", I},
        {"ForPayroll", B},
        {"InvoiceNumber", I},
        {"ReturnDS", B},
        {"ClientID", CID}},
       {},
       [&] { p->ProcessBilling(1, true, 2, false); }},
      {"PayrollProcess.DoQuarterEndCleanup",
       {{"CoNbr", I},
        {"QTREndDate", DT},
        {"MinTax", D},
        {"CleanupAction", I},
        {"ReportFilePath", S},
        {"EECustomNbr", S},
        {"ForceCleanup", B},
        {"PrintReports", B},
        {"CurrentQuarterOnly", B},
        {"LockType", U8},
        {"ExtraOptions", S},
        {"ClientID", CID}},
       {{"Result", zb::Variant(int32_t{-1})}},
       [&] {
         // The result arrives as an integer and is read as a flag: -1 gives true here, and 0 gives
         // false for IsQuarterEndCleanupNecessary.
         EXPECT_TRUE(p->DoQuarterEndCleanup(3, 45000.0, 1.5, 2, "/r", "E1", true, false, true, 2,
                                            zb::Variant("opts")));
       },
       "Result"},
      {"PayrollProcess.ProcessPayroll",
       {{"PayrollNumber", I}, {"JustPreProcess", B}, {"LockType", U8}, {"ClientID", CID}},
       {{"Result", zb::Variant("done")}, {"Log", zb::Variant("log text")}},
       [&] {
         // Log is read ahead of Result, although the answer lists Result first: values are found
         // by name, and the order of reading shows up in the error of the second pass, which names
         // Log.
         AnsiString log;
         EXPECT_EQ(p->ProcessPayroll(9, false, 1, log), "done");
         EXPECT_EQ(log, "log text");
       },
       "Log"},
      {"PayrollProcess.PrintPayroll",
       {{"PrNbr", I}, {"PrintChecks", B}, {"UseSbMiskCheckForm", B}, {"ClientID", CID}},
       streams,
       [&] { EXPECT_EQ(TextOf(p->PrintPayroll(4, true, true)), "R"); },
       "Result"},
      {"PayrollProcess.ReprintPayroll",
       {{"PrNbr", I},
        {"PrintReports", B},
        {"PrintInvoices", B},
        {"CurrentTOA", B},
        {"PayrollChecks", S},
        {"AgencyChecks", S},
        {"TaxChecks", S},
        {"BillingChecks", S},
        {"CheckForm", S},
        {"MiscCheckForm", S},
        {"CheckDate", DT},
        {"SkipCheckStubCheck", B},
        {"DontPrintBankInfo", B},
        {"HideBackground", B},
        {"DontUseVMRSettings", B},
        {"ForcePrintVoucher", B},
        {"AWarnings", S},
        {"AErrors", S},
        {"ClientID", CID}},
       {{"Result", zb::Variant(StreamOf("R"))},
        {"AWarnings", zb::Variant("w")},
        {"AErrors", zb::Variant("e")}},
       [&] {
         // Both strings start filled so that the later checks show the answer's w and e replacing
         // the caller's text. The two are request parameters as well, and what they carry there is
         // checked in ValuesOnTheWire.
         AnsiString w = "caller's warning", e = "caller's error";
         EXPECT_EQ(TextOf(p->ReprintPayroll(5, true, false, true, "1", "2", "3", "4", "F", "M",
                                            45001.0, false, true, false, true, false, w, e)),
                   "R");
         EXPECT_EQ(w, "w");
         EXPECT_EQ(e, "e");
       },
       "Result"},
      {"PayrollProcess.RecreateVmrHistory",
       {{"CoNbr", I}, {"PeriodBeginDate", DT}, {"PeriodEndDate", DT}, {"ClientID", CID}},
       {},
       [&] { p->RecreateVmrHistory(3, 45000.0, 45090.0); }},
      {"PayrollProcess.ReRunPayrolReportsForVmr",
       {{"PrNbr", I}, {"ClientID", CID}},
       {},
       [&] { p->ReRunPayrolReportsForVmr(6); }},
      {"PayrollProcess.RebuildTempTables",
       {{"ClientNumbers", S}, {"ClientID", CID}},
       streams,
       [&] { EXPECT_EQ(TextOf(p->RebuildTempTables("1,2")), "R"); },
       "Result"},
      {"PayrollProcess.DoERTaxAdjPayroll",
       {{"aDate", DT}, {"ClientID", CID}},
       {},
       [&] { p->DoERTaxAdjPayroll(45000.0); }},
      {"PayrollProcess.DoQtrEndTaxLiabAdj",
       {{"CoNbr", I}, {"aDate", DT}, {"MinLiability", D}, {"ClientID", CID}},
       {},
       [&] { p->DoQtrEndTaxLiabAdj(3, 45000.0, 0.5); }},
      {"PayrollProcess.CreateTaxAdjCheck",
       {{"aDate", DT}, {"ClientID", CID}},
       {},
       [&] { p->CreateTaxAdjCheck(45000.0); }},
      {"PayrollProcess.CleanupTaxableTips",
       {{"PeriodBegin", DT}, {"PeriodEnd", DT}, {"ClientID", CID}},
       {},
       [&] { p->CleanupTaxableTips(45000.0, 45030.0); }},
      {"PayrollProcess.CreatePR",
       {{"Co_Nbr", I}, {"CheckDate", DT}, {"ClientID", CID}},
       {{"Result", zb::Variant(int32_t{77})}},
       [&] { EXPECT_EQ(p->CreatePR(3, 45000.0), 77); },
       "Result"},
      {"PayrollProcess.CreatePRBatchDetails",
       {{"PrBatchNumber", I},
        {"TwoChecksPerEE", B},
        {"CalcCheckLines", B},
        {"CheckType", S},
        {"Check945Type", S},
        {"NumberOfChecks", I},
        {"SalaryOrHourly", I},
        {"EENumbers", zb::varArray | zb::varVariant},
        {"TcFileIn", Obj},
        {"TcFileOut", Obj},
        {"TcLookupOption", U8},
        {"TcDBDTOption", U8},
        {"TcFourDigitYear", B},
        {"TcFileFormat", U8},
        {"TcAutoImportJobCodes", B},
        {"TcUseEmployeePayRates", B},
        {"ClientID", CID}},
       {},
       [&] {
         // Two integers wrapped as variants make an array of type varArray | varVariant, the type
         // the table expects for EENumbers.
         zb::Variant ees = zb::VarArrayOf({zb::Variant(int32_t{11}), zb::Variant(int32_t{12})});
         // in goes out as TcFileIn and nullptr as TcFileOut; both count as Obj, because a nil
         // interface keeps the varUnknown type.
         p->CreatePRBatchDetails(8, true, false, "R", "N", 2, 1, ees, in, nullptr, 1, 2, true, 3,
                                 false, true);
       }},
      {"PayrollProcess.LoadYTD",
       {{"Cl_Nbr", I}, {"Co_Nbr", I}, {"Year", I}, {"EeNbr", I}, {"ClientID", CID}},
       {},
       [&] { p->LoadYTD(1, 2, 2024, 3); }},
      {"PayrollProcess.ProcessBillingForServices",
       {{"ClNbr", I}, {"CoNbr", I}, {"List", S}, {"EffDate", DT}, {"Notes", S}, {"ClientID", CID}},
       {},
       [&] { p->ProcessBillingForServices(1, 2, "a,b", 45000.0, "n"); }},
      {"PayrollProcess.IsQuarterEndCleanupNecessary",
       {{"CoNbr", I}, {"QTREndDate", DT}, {"ClientID", CID}},
       {{"Result", zb::Variant(int32_t{0})}},
       [&] { EXPECT_FALSE(p->IsQuarterEndCleanupNecessary(3, 45000.0)); },
       "Result"},
      {"PayrollProcess.ProcessPrenoteACH",
       {{"ACHOptions", Obj},
        {"ACHFolder", S},
        {"APrenoteCLAccounts", B},
        {"ACHDataStream", Obj},
        {"ClientID", CID}},
       ach,
       [&] {
         // The ACHDataStream input ends the request apart from "ClientID"; the six arguments after
         // it are outputs and are filled from the answer without being sent.
         p->ProcessPrenoteACH(nullptr, "/ach", true, in, file, regular, detailed, save, fileName,
                              exceptions);
         checkAch();
         EXPECT_EQ(fileName, "ach.txt");
       },
       "AchFile"},
      {"PayrollProcess.ProcessManualACH",
       {{"bPreprocess", B},
        {"bVRQ", B},
        {"ACHFolder", S},
        {"BatchBANK_REGISTER_TYPE", S},
        {"ACHOptions", Obj},
        {"ACHDataStream", Obj},
        {"ClientID", CID}},
       ach,
       [&] {
         p->ProcessManualACH(true, false, "/ach", "M", nullptr, in, file, regular, detailed, save,
                             fileName, exceptions);
         checkAch();
       },
       "AchFile"},
      {"PayrollProcess.ProcessSBACH",
       {{"ACHFolder", S},
        {"ACHOptions", Obj},
        {"ReversalACH", B},
        {"dtFrom", DT},
        {"dtTo", DT},
        {"StatusFromIndex", I},
        {"StatusToIndex", I},
        {"BlockNegativeChecks", B},
        {"BlockTrustImpound", B},
        {"BlockTaxImpound", B},
        {"BlockBillingImpound", B},
        {"BlockCompanyDD", B},
        {"IncludeOffsets", I},
        {"iSB_BANK_ACCOUNTS_NBR", I},
        {"Combine", I},
        {"fThreshold", Cur},
        {"bUseSBEIN", B},
        {"bVRQ", B},
        {"bPreprocess", B},
        {"ACHDataStream", Obj},
        {"AchFile", Obj},
        {"AchRegularReport", Obj},
        {"AchDetailedReport", Obj},
        {"AchSave", Obj},
        {"ClientID", CID}},
       ach,
       [&] {
         // Unlike the other two ACH methods, this one also sends its four object outputs, from
         // AchFile to AchSave, after the twenty inputs; exceptions and warnings come back without
         // being sent.
         p->ProcessSBACH("/ach", nullptr, false, 45000.0, 45001.0, 0, 3, true, false, true, false,
                         true, 1, 5, 2, 12345, false, true, false, in, file, regular, detailed,
                         save, exceptions, warnings);
         checkAch();
         EXPECT_EQ(warnings, "warn");
       },
       "AchFile"},
      {"PayrollProcess.CopyPayroll",
       {{"APayrollNbr", I}, {"ClientID", CID}},
       {},
       [&] { p->CopyPayroll(7); }},
      {"PayrollProcess.VoidPayroll",
       {{"APayrollNbr", I},
        {"VoidTaxChecks", B},
        {"VoidAgencyChecks", B},
        {"VoidBillingChecks", B},
        {"PrintReports", B},
        {"DeleteInvoice", B},
        {"BlockBilling", B},
        {"ClientID", CID}},
       {},
       [&] { p->VoidPayroll(7, true, false, true, false, true, false); }},
      {"PayrollProcess.DeletePayroll",
       {{"APayrollNbr", I}, {"ClientID", CID}},
       {},
       [&] { p->DeletePayroll(7); }},
  };
  RunProxyCases(*client, cases);
}

// Values that the tables only type: the ones sent empty, passed through or the client.
TEST_F(PayrollProxies, ValuesOnTheWire) {
  AnsiString w = "caller's warning", e = "caller's error";
  // Result has to be in the answer, since the call would otherwise end in the missing-item error
  // before the request could be looked at.
  client->AnswerWith({{"Result", zb::Variant(StreamOf(""))},
                      {"AWarnings", zb::Variant("")},
                      {"AErrors", zb::Variant("")}});
  processing->ReprintPayroll(5, true, false, true, "1", "2", "3", "4", "F", "M", 45001.25, false,
                             true, false, true, false, w, e);
  Ref<zb::IzbListOfValues> sent = client->Requests().back()->GetParams();
  EXPECT_EQ(sent->GetValue("AWarnings").AsString(), "");
  EXPECT_EQ(sent->GetValue("AErrors").AsString(), "");
  // The quarter-day fraction must survive, so the time part of a date is sent along with the day.
  EXPECT_EQ(sent->GetValue("CheckDate").AsDate(), 45001.25);
  EXPECT_EQ(sent->GetValue("ClientID").AsInteger(), 42);

  // EENumbers passes unchanged, whatever it holds; the four ACH outputs go without objects.
  client->SetScript(nullptr);
  // Three shapes go through in turn: an array mixing an integer with a string, an unassigned
  // variant and a plain string. The answers hold no values at this point, which is enough because
  // CreatePRBatchDetails reads none.
  for (const zb::Variant& ees : {zb::VarArrayOf({zb::Variant(int32_t{11}), zb::Variant("12")}),
                                 zb::Variant(), zb::Variant("11,12")}) {
    processing->CreatePRBatchDetails(8, true, false, "R", "N", 2, 1, ees, nullptr, nullptr, 1, 2,
                                     true, 3, false, true);
    EXPECT_TRUE(client->Requests().back()->GetParams()->GetValue("EENumbers") == ees);
  }
  // The three stream variables refer to one non-nil object, and save gets one of its own, so a nil
  // in the request or afterwards cannot be a leftover from the start.
  Ref<zb::IQxDualStream> file = StreamOf("old"), regular = file, detailed = file;
  Ref<zb::IzbListOfValues> save = zb::Construct<zb::TzbListOfValues>();
  AnsiString exceptions, warnings;
  // The nil objects are named explicitly: a nil value is accepted as an answer, whereas a missing
  // AchFile raises an error.
  client->AnswerWith({{"AchFile", zb::Variant(Ref<zb::IInterface>())},
                      {"AchRegularReport", zb::Variant(Ref<zb::IInterface>())},
                      {"AchDetailedReport", zb::Variant(Ref<zb::IInterface>())},
                      {"AchSave", zb::Variant(Ref<zb::IInterface>())},
                      {"AExceptions", zb::Variant("")},
                      {"AWarnings", zb::Variant("")}});
  processing->ProcessSBACH("/ach", nullptr, false, 1, 2, 0, 3, true, false, true, false, true, 1, 5,
                           2, 12345, false, true, false, nullptr, file, regular, detailed, save,
                           exceptions, warnings);
  // Requests accumulate, so back() has to be fetched again after the new call; until here sent
  // still pointed at the ReprintPayroll parameters.
  sent = client->Requests().back()->GetParams();
  for (const char* name : {"AchFile", "AchRegularReport", "AchDetailedReport", "AchSave"})
    EXPECT_EQ(sent->GetValue(name).AsInterface(), nullptr) << name;
  // fThreshold arrives as the number passed in, without a change of scale.
  EXPECT_EQ(sent->GetValue("fThreshold").AsCurrency(), 12345);
  // Nil answers overwrite the caller's variables; the old stream and list do not stay behind.
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(save, nullptr);
}

TEST_F(PayrollProxies, PrintChecksSendsTheListsTextAndTakesTheAnswers) {
  // The value is called "CheckNumbers.Text" in both directions: the list's text goes out under
  // that name, and the answer's text under the same name replaces the list.
  const ProxyCase printChecks = {"PrCheckPrinting.PrintChecks",
                                 {{"PayrollNbr", I},
                                  {"CheckNumbers.Text", S},
                                  {"CheckType", U8},
                                  {"CurrentTOA", B},
                                  {"PrintReports", B},
                                  {"CheckForm", S},
                                  {"Preview", B},
                                  {"CheckDate", DT},
                                  {"SkipCheckStubCheck", B},
                                  {"DontPrintBankInfo", B},
                                  {"HideBackground", B},
                                  {"ForcePrintVoucher", B},
                                  {"ClientID", CID}},
                                 {{"CheckNumbers.Text", zb::Variant("1001\r\n1002\r\n")}},
                                 [&] {
                                   // A new list for each of the two passes, so both start empty
                                   // and the first request carries an empty text.
                                   Ref<zb::TzbStringList> numbers =
                                       zb::Construct<zb::TzbStringList>();
                                   printing->PrintChecks(12, *numbers, 2, true, false, "F1", true,
                                                         45000.0, false, true, false, true);
                                   // The text 1001, CRLF, 1002, CRLF splits into two entries: the
                                   // closing line break ends the second one and adds no empty
                                   // third.
                                   ASSERT_EQ(numbers->GetCount(), 2);
                                   EXPECT_EQ(numbers->Get(0), "1001");
                                   EXPECT_EQ(numbers->Get(1), "1002");
                                 },
                                 "CheckNumbers.Text"};
  RunProxyCases(*client, {printChecks});
  // An empty list sends an empty text; a list with lines sends them.
  EXPECT_EQ(client->Requests()[0]->GetParams()->GetValue("CheckNumbers.Text").AsString(), "");
  // An empty text is a real answer and clears the list; leaving the value out would raise the
  // missing-item error instead.
  client->AnswerWith({{"CheckNumbers.Text", zb::Variant("")}});
  Ref<zb::TzbStringList> numbers = zb::Construct<zb::TzbStringList>();
  numbers->SetText("7\r\n8\r\n");
  // Copied before the call, because PrintChecks replaces the list's contents with the answer.
  const AnsiString text = numbers->GetText();
  // Guards the comparison further down, which two empty texts would also satisfy.
  EXPECT_NE(text, "");
  printing->PrintChecks(12, *numbers, 2, true, false, "F1", true, 45000.0, false, true, false,
                        true);
  EXPECT_EQ(client->Requests().back()->GetParams()->GetValue("CheckNumbers.Text").AsString(), text);
  EXPECT_EQ(numbers->GetCount(), 0);
}

}  // namespace
}  // namespace qx::test
