// A whole payroll end to end over loopback: the client connection logs in to the test
// broker whose database service is the fake server; a company of twenty employees is
// opened, its batch refreshed, every check calculated and saved, and then the payroll-wide
// operations run over the saved payroll: ACH tax distribution, liabilities paid with a
// consolidated payment, the next run number, and copy and void handed to the payroll
// processing service.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <type_traits>
#include <utility>
#include <string>
#include <vector>

#include "classlib/dataset/kbm_mem_dataset.h"
#include "classlib/runtime/dialog_service.h"
#include "data/datasets/dataset_groups.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "payroll/taxes/historical_taxes.h"
#include "dictionary/databases.h"
#include "dictionary/utils/payroll_locks.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_over_loopback.h"

namespace qx::test {
namespace {

const bool kPayrollEndToEndEnv = InstallFrameworkEnvironment();

using zb::Variant;

int64_t EndToEndCents(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? 0 : std::llround(v.AsDouble() * 100);
}

class PayrollEndToEnd : public PayrollOverLoopback {
 protected:
  void SetUp() override {
    PayrollOverLoopback::SetUp();
    company = BuildEndToEndCompany(server, 20);
    server.SetNow(TEndToEndCompany::kCheckDay + 0.4);
    board->ActivateModules();  // a save asks the global flags manager about the payroll
  }

  // Opens the payroll, refreshes its batch and calculates and saves every check.
  void RunPayroll() {
    OpenAndRefreshEndToEndPayroll(Module(), company);
    for (const TEndToEndEmployee& e : company.employees) {
      SCOPED_TRACE(e.ee);
      Module().CalculateCheck(e.check, true, true, true, false);
      TqxClientDataSet& checks = *DM_PAYROLL()->GetPR_CHECK();
      ASSERT_TRUE(checks.Locate("PR_CHECK_NBR", Variant(e.check), 0));
      for (const char* f : kCheckFields)
        computed[e.check][f] = EndToEndCents(checks.FieldByName(f)->Value());
    }
  }

  // The keys of the stored rows of the table that belong to the check (keys are handed out
  // in order from 1: the scan stops once it found as many as the server counts).
  std::vector<int32_t> StoredRowsOf(const char* table, int32_t check) {
    std::vector<int32_t> keys;
    const int64_t count = server.Count(1, table, "\"PR_CHECK_NBR\" = " + std::to_string(check));
    for (int32_t key = 1; int64_t(keys.size()) < count && key < 1000000; ++key) {
      const Variant owner = server.Value(1, table, key, "PR_CHECK_NBR");
      if (!owner.IsNull() && owner.AsInteger() == check) keys.push_back(key);
    }
    return keys;
  }
  int64_t StoredChildCents(const char* table, int32_t check, const char* column) {
    int64_t cents = 0;
    for (int32_t key : StoredRowsOf(table, check)) cents += EndToEndCents(server.Value(1, table, key, column));
    return cents;
  }
  int64_t StoredCheckCents(int32_t check, const char* column) {
    return EndToEndCents(server.Value(1, "PR_CHECK", check, column));
  }

  // Voids the employee's check with a void check in a payroll of the following week: the
  // void check's record first (stored), then its rows and the voided check's status.
  void VoidOneCheck(const TEndToEndEmployee& voided) {
    struct GrantedForTest {
      GrantedForTest() { FakeSecurity::SetGrantedFunctions({"FIELDS_RATE_OF_"}); }
      ~GrantedForTest() { FakeSecurity::SetGrantedFunctions({}); }
    } granted;
    StartDBTransaction({kDBKindClient});
    LockPayroll(company.pr);
    CommitDBTransaction();
    PayrollWorld world(server);
    const int32_t voidPr = world.Payroll(company.co, TEndToEndCompany::kCheckDay + 7);
    const int32_t voidBatch = world.Batch(voidPr);
    TDM_CLIENT& p = *DM_PAYROLL();
    TqxClientDataSet* const tables[] = {p.GetPR(), p.GetPR_CHECK(), p.GetPR_CHECK_LINES(), p.GetPR_CHECK_STATES(),
                                        p.GetPR_CHECK_SUI(), p.GetPR_CHECK_LOCALS()};
    for (TqxClientDataSet* t : tables) {
      t->Close();
      RemoteServerDataModule::OpenDataSet(*t, "PR_NBR=" + std::to_string(voidPr));
    }
    p.GetPR_CHECK_LINE_LOCALS()->Close();
    TqxClientDataSet& check = *p.GetPR_CHECK();
    check.Append();
    check.FieldByName("PR_NBR")->SetValue(Variant(voidPr));
    check.FieldByName("PR_BATCH_NBR")->SetValue(Variant(voidBatch));
    check.FieldByName("EE_NBR")->SetValue(Variant(voided.ee));
    check.FieldByName("CHECK_TYPE")->SetValue(Variant("V"));
    check.FieldByName("PAYMENT_SERIAL_NUMBER")->SetValue(Variant(900));
    const auto fill = [&] {
      Module().VoidCheckFill(voided.check, check, false, *p.GetPR_CHECK_LINE_LOCALS(), *p.GetPR_CHECK_LOCALS(),
                             *p.GetPR_CHECK_SUI(), *p.GetPR_CHECK_STATES(), *p.GetPR_CHECK_LINES());
    };
    fill();
    check.Post();
    CommitDataSets(TArrayDS{Ref<TqxClientDataSet>(&check)});
    voidCheck = check.FieldByName("PR_CHECK_NBR")->Value().AsInteger();
    fill();
    EXPECT_EQ(server.Value(1, "PR_CHECK", voided.check, "CHECK_STATUS"), Variant("V"));
    // The void check's rows are the screen's to save.
    CommitDataSets(TArrayDS{Ref<TqxClientDataSet>(p.GetPR_CHECK_LINES()), Ref<TqxClientDataSet>(p.GetPR_CHECK_STATES()),
                            Ref<TqxClientDataSet>(p.GetPR_CHECK_SUI()), Ref<TqxClientDataSet>(p.GetPR_CHECK_LOCALS()),
                            Ref<TqxClientDataSet>(p.GetPR_CHECK_LINE_LOCALS())});
    for (const char* f : kCheckFields) EXPECT_EQ(StoredCheckCents(voidCheck, f), -StoredCheckCents(voided.check, f)) << f;
    for (const auto& [table, column] : {std::pair{"PR_CHECK_LINES", "AMOUNT"}, std::pair{"PR_CHECK_STATES", "STATE_TAX"},
                                        std::pair{"PR_CHECK_SUI", "SUI_TAX"}})
      EXPECT_EQ(StoredChildCents(table, voidCheck, column), -StoredChildCents(table, voided.check, column)) << table;
  }

  static constexpr const char* kCheckFields[] = {"GROSS_WAGES", "NET_WAGES", "FEDERAL_TAX",
                                                  "EE_OASDI_TAX", "EE_MEDICARE_TAX", "ER_OASDI_TAX",
                                                  "ER_MEDICARE_TAX"};
  TEndToEndCompany company;
  int32_t voidCheck = 0;
  std::map<int32_t, std::map<std::string, int64_t>> computed;
};

TEST_F(PayrollEndToEnd, ChecksCalculatedAndSavedToTheCent) {
  ASSERT_NO_FATAL_FAILURE(RunPayroll());
  for (const TEndToEndEmployee& e : company.employees) {
    SCOPED_TRACE(e.ee);
    // What the server stored is what the client computed.
    for (const char* f : kCheckFields) EXPECT_EQ(StoredCheckCents(e.check, f), computed[e.check][f]) << f;
    // Net = gross - employee taxes - deduction lines, summed here from the stored rows.
    const int64_t gross = StoredCheckCents(e.check, "GROSS_WAGES");
    EXPECT_EQ(gross, std::llround(e.earnings * 100));
    int64_t taxes = 0;
    for (const char* f : {"FEDERAL_TAX", "EE_OASDI_TAX", "EE_MEDICARE_TAX", "OR_CHECK_BACK_UP_WITHHOLDING"})
      taxes += StoredCheckCents(e.check, f);
    taxes += StoredChildCents("PR_CHECK_STATES", e.check, "STATE_TAX");
    taxes += StoredChildCents("PR_CHECK_STATES", e.check, "EE_SDI_TAX");
    taxes += StoredChildCents("PR_CHECK_SUI", e.check, "SUI_TAX");  // employee SUI only here
    taxes += StoredChildCents("PR_CHECK_LOCALS", e.check, "LOCAL_TAX");
    const int64_t credit = StoredCheckCents(e.check, "EE_EIC_TAX");
    int64_t typed = 0, scheduled = 0;  // the entered deduction lines; the refresh's lines
    for (int32_t key : StoredRowsOf("PR_CHECK_LINES", e.check)) {
      const int32_t ed = server.Value(1, "PR_CHECK_LINES", key, "CL_E_DS_NBR").AsInteger();
      const int64_t amount = EndToEndCents(server.Value(1, "PR_CHECK_LINES", key, "AMOUNT"));
      if (ed == company.childSupport || ed == company.garnishment || ed == company.dues) typed += amount;
      if (ed == company.pension || ed == company.deposit) scheduled += amount;
    }
    EXPECT_EQ(typed, std::llround(e.deductions * 100));
    const int64_t deductions = typed + scheduled;
    EXPECT_EQ(StoredCheckCents(e.check, "NET_WAGES"), gross - taxes - deductions + credit);
  }

  // Three checks worked out by hand (see the company's lines).
  struct HandCheck {
    size_t employee;
    int64_t gross, federal, oasdi, medicare, state, sdi, sui, local, deposit, net;
  };
  const HandCheck hand[] = {
      // Salaried 1,000.00, ZZ, the local, dues 5.10:
      // 1000 - 100 - 62 - 14.50 - 40 - 5 - 10 (SUI) - 10 (local) - 5.10 = 753.40, of which
      // the whole-check deposit takes all but the take-home pay of 100.00: 653.40.
      {0, 100000, 10000, 6200, 1450, 4000, 500, 1000, 1000, 65340, 10000},
      // 40 hours at 16.00 = 640.00, ZZ, child support 55.55:
      // 640 - 64 - 39.68 - 9.28 - 25.60 - 3.20 - 6.40 - 55.55 = 436.29; the deposit of
      // 20 % is 87.26 (87.258), leaving 349.03.
      {1, 64000, 6400, 3968, 928, 2560, 320, 640, 0, 8726, 34903},
      // 40 hours at 16.50 = 660.00 + tips 42.00 = 702.00, ZZ, garnishment 20.00, dues 5.10:
      // 702 - 70.20 - 43.52 (43.524) - 10.18 (10.179) - 28.08 - 3.51 - 7.02 - 20 - 5.10
      // = 514.39.
      {2, 70200, 7020, 4352, 1018, 2808, 351, 702, 0, 0, 51439},
      // Salaried 1,037.02 living in YY (3 %, no SDI, no SUI): 1037.02 - 103.70 (103.702)
      // - 64.30 (64.29524) - 15.04 (15.03679) - 31.11 (31.1106) = 822.87.
      {3, 103702, 10370, 6430, 1504, 3111, 0, 0, 0, 0, 82287},
  };
  // Employee 5's scheduled 401k and match, made by the batch refresh: 40 hours at 18.00
  // = 720.00 + tips 45.00 = 765.00; the 401k 6 % = 45.90; the match 100 % of 3 % (22.95)
  // and 50 % of the next 2 % (7.65) = 30.60, a memo that leaves the net alone.
  std::map<int32_t, int64_t> pensionLines;
  for (int32_t key : StoredRowsOf("PR_CHECK_LINES", company.employees[5].check)) {
    const int32_t ed = server.Value(1, "PR_CHECK_LINES", key, "CL_E_DS_NBR").AsInteger();
    if (ed == company.pension || ed == company.match)
      pensionLines[ed] += EndToEndCents(server.Value(1, "PR_CHECK_LINES", key, "AMOUNT"));
  }
  EXPECT_EQ(pensionLines, (std::map<int32_t, int64_t>{{company.pension, 4590}, {company.match, 3060}}));

  for (const HandCheck& h : hand) {
    const int32_t check = company.employees[h.employee].check;
    SCOPED_TRACE(h.employee);
    EXPECT_EQ(StoredCheckCents(check, "GROSS_WAGES"), h.gross);
    EXPECT_EQ(StoredCheckCents(check, "FEDERAL_TAX"), h.federal);
    EXPECT_EQ(StoredCheckCents(check, "EE_OASDI_TAX"), h.oasdi);
    EXPECT_EQ(StoredCheckCents(check, "EE_MEDICARE_TAX"), h.medicare);
    EXPECT_EQ(StoredChildCents("PR_CHECK_STATES", check, "STATE_TAX"), h.state);
    EXPECT_EQ(StoredChildCents("PR_CHECK_STATES", check, "EE_SDI_TAX"), h.sdi);
    EXPECT_EQ(StoredChildCents("PR_CHECK_SUI", check, "SUI_TAX"), h.sui);
    EXPECT_EQ(StoredChildCents("PR_CHECK_LOCALS", check, "LOCAL_TAX"), h.local);
    int64_t deposit = 0;
    for (int32_t key : StoredRowsOf("PR_CHECK_LINES", check))
      if (server.Value(1, "PR_CHECK_LINES", key, "CL_E_DS_NBR").AsInteger() == company.deposit)
        deposit += EndToEndCents(server.Value(1, "PR_CHECK_LINES", key, "AMOUNT"));
    EXPECT_EQ(deposit, h.deposit);
    EXPECT_EQ(StoredCheckCents(check, "NET_WAGES"), h.net);
  }
}

// One ACH row as (check, tax column) -> cents.
using EndToEndAchTotals = std::map<std::pair<int32_t, std::string>, int64_t>;

EndToEndAchTotals DistributeForEndToEnd(IqxPayrollCalculation& module, int32_t pr, int32_t kind) {
  zb::Ref<zb::TZBKbmMemDataSet> output = zb::Construct<zb::TZBKbmMemDataSet>();
  output->FieldDefs().Add("tax", zb::TFieldType::ftCurrency);
  output->FieldDefs().Add("pr_check_nbr", zb::TFieldType::ftInteger);
  for (const char* level : {"co_division_nbr", "co_branch_nbr", "co_department_nbr", "co_team_nbr"})
    output->FieldDefs().Add(level, zb::TFieldType::ftInteger);
  output->FieldDefs().Add("fname", zb::TFieldType::ftString, 40);
  output->CreateDataSet();
  module.DistributeTaxesForACH(pr, *output, kind);
  EndToEndAchTotals totals;
  for (output->First(); !output->Eof(); output->Next())
    totals[{output->FieldByName("pr_check_nbr")->AsInteger(), output->FieldByName("fname")->AsString()}] +=
        output->FieldByName("tax")->Value().AsCurrency() / 100;
  return totals;
}

TEST_F(PayrollEndToEnd, VoidDepositWorkersCompAchAndTheRunsOfThePayroll) {
  ASSERT_NO_FATAL_FAILURE(RunPayroll());
  const double checkDay = TEndToEndCompany::kCheckDay;
  ASSERT_NO_FATAL_FAILURE(VoidOneCheck(company.employees[4]));

  // ACH over the saved payroll: each check's rows add up to its stored taxes.
  const EndToEndAchTotals all = DistributeForEndToEnd(Module(), company.pr, 0);
  for (const TEndToEndEmployee& e : company.employees) {
    SCOPED_TRACE(e.ee);
    for (const char* f : {"FEDERAL_TAX", "EE_OASDI_TAX", "EE_MEDICARE_TAX", "ER_OASDI_TAX", "ER_MEDICARE_TAX"}) {
      const auto row = all.find({e.check, f});
      EXPECT_EQ(row == all.end() ? 0 : row->second, StoredCheckCents(e.check, f)) << f;
    }
    const auto at = [&](const char* f) {
      const auto row = all.find({e.check, f});
      return row == all.end() ? int64_t{0} : row->second;
    };
    EXPECT_EQ(at("STATE_TAX"), StoredChildCents("PR_CHECK_STATES", e.check, "STATE_TAX"));
    EXPECT_EQ(at("EE_SDI_TAX"), StoredChildCents("PR_CHECK_STATES", e.check, "EE_SDI_TAX"));
    EXPECT_EQ(at("SUI_TAX"), StoredChildCents("PR_CHECK_SUI", e.check, "SUI_TAX"));
    EXPECT_EQ(at("LOCAL_TAX"), StoredChildCents("PR_CHECK_LOCALS", e.check, "LOCAL_TAX"));
  }
  EXPECT_EQ(all.at({company.employees[0].check, "FEDERAL_TAX"}), 10000);
  EXPECT_EQ(all.at({company.employees[0].check, "LOCAL_TAX"}), 1000);
  // Kind 1 (employee) leaves out the employer's taxes, kind 2 (employer) the employee's.
  for (const auto& [key, cents] : DistributeForEndToEnd(Module(), company.pr, 1))
    EXPECT_NE(key.second.rfind("ER_", 0), 0u) << key.second;
  for (const auto& [key, cents] : DistributeForEndToEnd(Module(), company.pr, 2))
    EXPECT_NE(key.second, "FEDERAL_TAX");

  // Workers' comp: 5 % of every pay line, rounded per line.
  int64_t premium = 0;
  for (const TEndToEndEmployee& e : company.employees)
    premium += std::llround(RoundToDigits(2, e.workersCompWages * 0.05) * 10000);
  EXPECT_EQ(Module().CalculateWorkersComp(company.pr, "EE_NBR", 0, nullptr), premium);
  // By hand: employee 0's 1,000.00 -> 50.00; employee 1's 640.00 -> 32.00.
  zb::Ref<zb::TZBKbmMemDataSet> breakdown = zb::Construct<zb::TZBKbmMemDataSet>();
  Module().CalculateWorkersComp(company.pr, "EE_NBR", 0, breakdown.get());
  std::map<int32_t, int64_t> byEmployee;
  for (breakdown->First(); !breakdown->Eof(); breakdown->Next())
    byEmployee[breakdown->FieldByName("EE_NBR")->AsInteger()] = breakdown->FieldByName("Amount")->Value().AsCurrency();
  EXPECT_EQ(byEmployee[company.employees[0].ee], 500000);
  EXPECT_EQ(byEmployee[company.employees[1].ee], 320000);

  // The server's processing would now write the liabilities of the saved taxes; their
  // periods and due dates come from the deposit rules.
  double begin = 0, end = 0, federalDue = 0, stateDue = 0, localDue = 0;
  Module().GetDepositPeriod("M", checkDay, begin, end, federalDue);
  EXPECT_EQ(begin, 45536);       // 1 September 2024
  EXPECT_EQ(end, 45565);         // 30 September
  EXPECT_EQ(federalDue, 45580);  // 15 October
  Module().GetStateDepositPeriod("ZZ", 4, checkDay, begin, end, stateDue);
  Module().GetLocalDepositPeriod(700, 6, checkDay, begin, end, localDue);
  int64_t federal = 0, state = 0, sui = 0, local = 0;
  for (const TEndToEndEmployee& e : company.employees) {
    for (const char* f : {"FEDERAL_TAX", "EE_OASDI_TAX", "EE_MEDICARE_TAX", "ER_OASDI_TAX", "ER_MEDICARE_TAX"})
      federal += StoredCheckCents(e.check, f);
    state += StoredChildCents("PR_CHECK_STATES", e.check, "STATE_TAX") +
             StoredChildCents("PR_CHECK_STATES", e.check, "EE_SDI_TAX");
    sui += StoredChildCents("PR_CHECK_SUI", e.check, "SUI_TAX");
    local += StoredChildCents("PR_CHECK_LOCALS", e.check, "LOCAL_TAX");
  }
  PayrollWorld world(server);
  const int32_t deposit = world.Insert(1, "CO_TAX_DEPOSITS", {{"CO_NBR", Variant(company.co)}, {"STATUS", Variant("P")}});
  const auto liability = [&](const char* table, int32_t co, int64_t cents, double due, const char* impounded,
                             PayrollWorld::Values more) {
    more.insert(more.end(), {{"CO_NBR", Variant(co)}, {"PR_NBR", Variant(company.pr)},
                             {"CO_TAX_DEPOSITS_NBR", Variant(deposit)}, {"STATUS", Variant("X")},
                             {"IMPOUNDED", Variant(impounded)}, {"AMOUNT", Variant(double(cents) / 100)},
                             {"DUE_DATE", Variant::Date(due)}, {"CHECK_DATE", Variant::Date(checkDay)}});
    return world.Insert(1, table, more);
  };
  const int32_t fedLiability = liability("CO_FED_TAX_LIABILITIES", company.co, federal, federalDue, "N",
                                         {{"TAX_TYPE", Variant("F")}});
  const int32_t stateLiability = liability("CO_STATE_TAX_LIABILITIES", company.co, state, stateDue, "N",
                                           {{"TAX_TYPE", Variant("S")}});
  const int32_t suiLiability = liability("CO_SUI_LIABILITIES", company.co, sui, stateDue, "Y",
                                         {{"CO_SUI_NBR", Variant(company.coSui)}});
  const int32_t localLiability = liability("CO_LOCAL_TAX_LIABILITIES", company.co, local, localDue, "N",
                                           {{"CO_LOCAL_TAX_NBR", Variant(company.coLocal)}});
  // The consolidated company's own liability, paid with the same deposit.
  const int32_t consolidated = liability("CO_FED_TAX_LIABILITIES", company.consolidated, 12345, federalDue, "Y",
                                         {{"TAX_TYPE", Variant("F")}});

  // Warnings: the day before the federal due date only the local and states already due
  // and the later quarter; on the due date the federal deposit too.
  Module().SetClock([federalDue] { return federalDue - 1; });
  AnsiString warnings;
  Module().GetTaxDepositWarnings(warnings, checkDay);
  EXPECT_EQ(warnings.find("Federal"), AnsiString::npos) << warnings;
  EXPECT_NE(warnings.find("This is a prior quarter payroll!\r\n"), AnsiString::npos) << warnings;
  Module().SetClock([federalDue] { return federalDue; });
  Module().GetTaxDepositWarnings(warnings, checkDay);
  EXPECT_EQ(warnings.rfind("Possibility of a late penalty for Federal.\r\n", 0), 0u) << warnings;
  Module().SetClock(nullptr);

  // The deposit paid and committed.
  TDM_CLIENT& c = *DM_COMPANY();
  c.GetCO()->Close();
  RemoteServerDataModule::OpenDataSet(*c.GetCO(), "ALL");  // the consolidated company too
  std::vector<TqxClientDataSet*> liabilities = {c.GetCO_FED_TAX_LIABILITIES(), c.GetCO_STATE_TAX_LIABILITIES(),
                                                c.GetCO_SUI_LIABILITIES(), c.GetCO_LOCAL_TAX_LIABILITIES()};
  RemoteServerDataModule::OpenDataSet(*c.GetCO_TAX_DEPOSITS(), "CO_TAX_DEPOSITS_NBR=" + std::to_string(deposit));
  for (TqxClientDataSet* t : liabilities) RemoteServerDataModule::OpenDataSet(*t, "ALL");
  RemoteServerDataModule::OpenDataSet(*c.GetCO_BANK_ACCOUNT_REGISTER(), "ALL");
  Module().SetDepositLiabilitiesStatus(deposit, true);
  TArrayDS toSave;
  for (TqxClientDataSet* t : liabilities) toSave.push_back(Ref<TqxClientDataSet>(t));
  toSave.push_back(Ref<TqxClientDataSet>(c.GetCO_BANK_ACCOUNT_REGISTER()));
  CommitDataSets(toSave);
  EXPECT_EQ(server.Value(1, "CO_FED_TAX_LIABILITIES", fedLiability, "STATUS"), Variant("W"));
  EXPECT_EQ(server.Value(1, "CO_STATE_TAX_LIABILITIES", stateLiability, "STATUS"), Variant("W"));
  EXPECT_EQ(server.Value(1, "CO_SUI_LIABILITIES", suiLiability, "STATUS"), Variant("P"));
  EXPECT_EQ(server.Value(1, "CO_LOCAL_TAX_LIABILITIES", localLiability, "STATUS"), Variant("W"));
  EXPECT_EQ(server.Value(1, "CO_FED_TAX_LIABILITIES", consolidated, "STATUS"), Variant("P"));
  // The consolidated payment: out of the other company's tax account, into the depositor's.
  ASSERT_EQ(server.Count(1, "CO_BANK_ACCOUNT_REGISTER"), 2);
  const struct {
    int32_t co;
    double amount;
    int32_t account;
  } entries[] = {{company.consolidated, -123.45, 22}, {company.co, 123.45, 11}};
  for (int32_t key = 1; key <= 2; ++key) {
    SCOPED_TRACE(key);
    const auto value = [&](const char* column) { return server.Value(1, "CO_BANK_ACCOUNT_REGISTER", key, column); };
    EXPECT_EQ(value("CO_NBR").AsInteger(), entries[key - 1].co);
    EXPECT_DOUBLE_EQ(value("AMOUNT").AsDouble(), entries[key - 1].amount);
    EXPECT_EQ(value("SB_BANK_ACCOUNTS_NBR").AsInteger(), entries[key - 1].account);
    EXPECT_EQ(value("CHECK_DATE").AsDouble(), checkDay);  // the server's today
    EXPECT_EQ(value("TRANSACTION_EFFECTIVE_DATE").AsDouble(), federalDue);
  }

  // A second run on the check date would be run 2.
  EXPECT_EQ(Module().GetNextRunNumber(checkDay), 2);

  // Copy and void reach the broker with their parameters.
  Module().CopyPayroll(company.pr);
  {
    zb::test::ScopedScriptedDialogs dialogs;
    for (int32_t answer : {zb::mrYes, zb::mrNo, zb::mrYes, zb::mrNo, zb::mrNo, zb::mrYes}) dialogs->Answer(answer);
    Module().VoidPayroll(company.pr);
  }
  std::vector<BrokerRequest> processing;
  for (const BrokerRequest& r : broker.Requests())
    if (r.method.rfind("PayrollProcess.", 0) == 0) processing.push_back(r);
  ASSERT_EQ(processing.size(), 2u);
  EXPECT_EQ(processing[0].method, "PayrollProcess.CopyPayroll");
  EXPECT_EQ(processing[0].params->GetValue("APayrollNbr").AsInteger(), company.pr);
  EXPECT_EQ(processing[1].method, "PayrollProcess.VoidPayroll");
  EXPECT_EQ(processing[1].params->GetValue("APayrollNbr").AsInteger(), company.pr);
  // Asked: agency Yes, tax No, billing Yes, reports No, keep invoice No, block billing Yes.
  const std::pair<const char*, bool> sent[] = {{"VoidTaxChecks", false}, {"VoidAgencyChecks", true},
                                               {"VoidBillingChecks", true}, {"PrintReports", false},
                                               {"DeleteInvoice", true}, {"BlockBilling", true}};
  for (const auto& [name, value] : sent) EXPECT_EQ(processing[1].params->GetValue(name).AsBool(), value) << name;
}

// The module's operations in the order of its interface's table: each name must be a
// member function the module implements (the program does not compile otherwise), and the
// context of the loopback session hands out that module.
template <class Member>
constexpr bool ImplementedForEndToEnd(Member) {
  return std::is_member_function_pointer_v<Member>;
}
#define QX_E2E_OP(name) std::pair<const char*, bool>{#name, ImplementedForEndToEnd(&TqxPayrollCalculation::name)}
constexpr std::pair<const char*, bool> kEndToEndOperations[] = {
    QX_E2E_OP(GetDepositPeriod), QX_E2E_OP(GetFederalDepositFrequency),
    QX_E2E_OP(GetStateDepositPeriod), QX_E2E_OP(GetStateDepositPeriodAndType),
    QX_E2E_OP(GetLocalDepositPeriodAndType), QX_E2E_OP(GetStateDepositFrequencyName),
    QX_E2E_OP(GetLocalDepositPeriod), QX_E2E_OP(GetLocalDepositFrequencyName),
    QX_E2E_OP(GetPeriodNumberOfDate), QX_E2E_OP(GetSUIDepositPeriod),
    QX_E2E_OP(AdjustForAgencyHolidays), QX_E2E_OP(AddBusinessDaysNotBefore),
    QX_E2E_OP(AddBusinessDays), QX_E2E_OP(SubtractBusinessDays),
    QX_E2E_OP(ScheduledEDExcludedFromCheck), QX_E2E_OP(ApplyCheckExclusions),
    QX_E2E_OP(GetBatchNextPeriodBeginDate), QX_E2E_OP(GetBatchNextPeriodEndDate),
    QX_E2E_OP(GetNextScheduledCheckDate), QX_E2E_OP(GetNextScheduledCheckDateForFrequency),
    QX_E2E_OP(GetNextScheduledCallInDate), QX_E2E_OP(GetNextPeriodBeginDate),
    QX_E2E_OP(GetNextPeriodEndDate), QX_E2E_OP(CurrentBatchFrequencyScheduled),
    QX_E2E_OP(BatchFrequencyScheduled), QX_E2E_OP(GetTaxDepositWarnings), QX_E2E_OP(GetHolidayName),
    QX_E2E_OP(WeekendOrHoliday), QX_E2E_OP(GetNextRunNumber), QX_E2E_OP(GetPayFrequencyChoices),
    QX_E2E_OP(PayFrequencyInCombination), QX_E2E_OP(GetCheckBankAccountNumber),
    QX_E2E_OP(GetCheckSortOrder), QX_E2E_OP(GetCheckBankAccount), QX_E2E_OP(GetMiscCheckBankAccount),
    QX_E2E_OP(GetHomeDBDTValue), QX_E2E_OP(PrepareCheck), QX_E2E_OP(ApplyLinesToAdd),
    QX_E2E_OP(SetCheckLineDefaults), QX_E2E_OP(CalculateCheckLine), QX_E2E_OP(CopyPayroll),
    QX_E2E_OP(VoidPayroll), QX_E2E_OP(GetToDateAmounts), QX_E2E_OP(GetEDToDateAmounts),
    QX_E2E_OP(CalculateScheduledED), QX_E2E_OP(GetEDOfCodeType), QX_E2E_OP(RateBasedCodeType),
    QX_E2E_OP(AssignRateOfPay), QX_E2E_OP(CopyRateDBDTToLine), QX_E2E_OP(CalculateOvertimeLine),
    QX_E2E_OP(CheckScheduledEDTarget), QX_E2E_OP(DirectDepositInPrenote),
    QX_E2E_OP(SetDepositLiabilitiesStatus), QX_E2E_OP(SetCheckDefaults),
    QX_E2E_OP(ApplyCheckTemplateFields), QX_E2E_OP(ApplyCheckTemplate), QX_E2E_OP(GetCheckLineValue),
    QX_E2E_OP(SetCheckLinesCache), QX_E2E_OP(ClearCheckLinesCache), QX_E2E_OP(NewPaymentSerialNumber),
    QX_E2E_OP(CalculateCheck), QX_E2E_OP(CalculateCheckOnDataSets),
    QX_E2E_OP(ClearDeductionTemplateCache), QX_E2E_OP(LoadDeductionTemplateCache),
    QX_E2E_OP(ClearFederalTemplateCache), QX_E2E_OP(LoadFederalTemplateCache), QX_E2E_OP(OpenPayroll),
    QX_E2E_OP(RefreshBatchChecks), QX_E2E_OP(CalculateWorkersComp), QX_E2E_OP(DistributeTaxesForACH),
    QX_E2E_OP(SetPercentOfTaxLimit), QX_E2E_OP(UpdateCompanyCalendar), QX_E2E_OP(GetHistoricalTaxes)};
#undef QX_E2E_OP

TEST_F(PayrollEndToEnd, TheModuleOfTheSessionAnswersEveryOperation) {
  static_assert(!std::is_abstract_v<TqxPayrollCalculation>);
  EXPECT_EQ(std::size(kEndToEndOperations), 73u);
  std::set<std::string> names;
  for (const auto& [name, implemented] : kEndToEndOperations) {
    EXPECT_TRUE(implemented) << name;
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  EXPECT_EQ(&Module(), dynamic_cast<TqxPayrollCalculation*>(ContextPayrollCalculation().get()));
  // Two of them over the session: the run number and the historical tax tables.
  TqxClientDataSet& co = *DM_COMPANY()->GetCO();
  RemoteServerDataModule::OpenDataSet(co, "CO_NBR=" + std::to_string(company.co));
  EXPECT_EQ(ContextPayrollCalculation()->GetNextRunNumber(TEndToEndCompany::kCheckDay), 2);
  EXPECT_EQ(ContextPayrollCalculation()->GetNextRunNumber(TEndToEndCompany::kCheckDay + 1), 1);  // no run yet
  EXPECT_EQ(ContextPayrollCalculation()->GetHistoricalTaxes(), ContextPayrollCalculation()->GetHistoricalTaxes());
}

}  // namespace
}  // namespace qx::test
