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
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "classlib/dataset/kbm_mem_dataset.h"
#include "classlib/object/params_collection.h"
#include "classlib/runtime/dialog_service.h"
#include "data/datasets/dataset_groups.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "dictionary/utils/payroll_locks.h"
#include "payroll/taxes/historical_taxes.h"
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
    for (int32_t key : StoredRowsOf(table, check))
      cents += EndToEndCents(server.Value(1, table, key, column));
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
    TqxClientDataSet* const tables[] = {
        p.GetPR(),           p.GetPR_CHECK(),       p.GetPR_CHECK_LINES(), p.GetPR_CHECK_STATES(),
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
      Module().VoidCheckFill(voided.check, check, false, *p.GetPR_CHECK_LINE_LOCALS(),
                             *p.GetPR_CHECK_LOCALS(), *p.GetPR_CHECK_SUI(), *p.GetPR_CHECK_STATES(),
                             *p.GetPR_CHECK_LINES());
    };
    fill();
    check.Post();
    CommitDataSets(TArrayDS{Ref<TqxClientDataSet>(&check)});
    voidCheck = check.FieldByName("PR_CHECK_NBR")->Value().AsInteger();
    fill();
    EXPECT_EQ(server.Value(1, "PR_CHECK", voided.check, "CHECK_STATUS"), Variant("V"));
    // The void check's rows are the screen's to save.
    CommitDataSets(TArrayDS{
        Ref<TqxClientDataSet>(p.GetPR_CHECK_LINES()), Ref<TqxClientDataSet>(p.GetPR_CHECK_STATES()),
        Ref<TqxClientDataSet>(p.GetPR_CHECK_SUI()), Ref<TqxClientDataSet>(p.GetPR_CHECK_LOCALS()),
        Ref<TqxClientDataSet>(p.GetPR_CHECK_LINE_LOCALS())});
    for (const char* f : kCheckFields)
      EXPECT_EQ(StoredCheckCents(voidCheck, f), -StoredCheckCents(voided.check, f)) << f;
    for (const auto& [table, column] :
         {std::pair{"PR_CHECK_LINES", "AMOUNT"}, std::pair{"PR_CHECK_STATES", "STATE_TAX"},
          std::pair{"PR_CHECK_SUI", "SUI_TAX"}})
      EXPECT_EQ(StoredChildCents(table, voidCheck, column),
                -StoredChildCents(table, voided.check, column))
          << table;
  }

  static constexpr const char* kCheckFields[] = {
      "GROSS_WAGES",     "NET_WAGES",    "FEDERAL_TAX",    "EE_OASDI_TAX",
      "EE_MEDICARE_TAX", "ER_OASDI_TAX", "ER_MEDICARE_TAX"};
  TEndToEndCompany company;
  int32_t voidCheck = 0;
  std::map<int32_t, std::map<std::string, int64_t>> computed;
};

// The commit of a check carries that check's row of PR_CHECK alone, not the payroll's
// twenty: one changed row ("rows:number"), whose number is the check's.
TEST_F(PayrollEndToEnd, EachCheckCommitCarriesOnlyThatChecksRow) {
  OpenAndRefreshEndToEndPayroll(Module(), company);
  for (const TEndToEndEmployee& e : company.employees) {
    SCOPED_TRACE(e.ee);
    const size_t before = broker.Requests().size();
    Module().CalculateCheck(e.check, true, true, true, false);
    const std::vector<BrokerRequest> sent = broker.Requests();
    std::vector<std::string> checkRows;
    for (size_t i = before; i < sent.size(); ++i) {
      if (sent[i].method != "DBAccess.CommitNestedTransactions") continue;
      Ref<zb::IzbParamsCollection> calls =
          zb::As<zb::IzbParamsCollection>(sent[i].params->GetValue("Params").AsInterface());
      ASSERT_TRUE(calls);
      for (int32_t c = 0; c < calls->GetCount(); ++c) {
        Ref<zb::IzbListOfValues> call = calls->GetItem(c);
        if (call->GetValue("ATable").AsString() != "PR_CHECK") continue;
        Ref<zb::TZBKbmMemDataSet> rows = zb::Construct<zb::TZBKbmMemDataSet>();
        rows->LoadFromKbmStream(zb::As<zb::IQxDualStream>(call->GetValue("AData").AsInterface()));
        rows->First();
        checkRows.push_back(std::to_string(rows->Data()->Records().size()) + ":" +
                            rows->FieldByName("PR_CHECK_NBR")->AsString());
      }
    }
    EXPECT_EQ(checkRows, std::vector<std::string>{"1:" + std::to_string(e.check)});
  }
}

TEST_F(PayrollEndToEnd, ChecksCalculatedAndSavedToTheCent) {
  ASSERT_NO_FATAL_FAILURE(RunPayroll());
  for (const TEndToEndEmployee& e : company.employees) {
    SCOPED_TRACE(e.ee);
    // What the server stored is what the client computed.
    for (const char* f : kCheckFields)
      EXPECT_EQ(StoredCheckCents(e.check, f), computed[e.check][f]) << f;
    // Net = gross - employee taxes - deduction lines, summed here from the stored rows.
    const int64_t gross = StoredCheckCents(e.check, "GROSS_WAGES");
    EXPECT_EQ(gross, std::llround(e.earnings * 100));
    int64_t taxes = 0;
    for (const char* f :
         {"FEDERAL_TAX", "EE_OASDI_TAX", "EE_MEDICARE_TAX", "OR_CHECK_BACK_UP_WITHHOLDING"})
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
      if (ed == company.childSupport || ed == company.garnishment || ed == company.dues)
        typed += amount;
      if (ed == company.pension || ed == company.deposit) scheduled += amount;
    }
    EXPECT_EQ(typed, std::llround(e.deductions * 100));
    const int64_t deductions = typed + scheduled;
    EXPECT_EQ(StoredCheckCents(e.check, "NET_WAGES"), gross - taxes - deductions + credit);
  }

  // Employee 5's scheduled 401k and match, made by the batch refresh: 40 hours at 18.00
  // = 720.00 + tips 45.00 = 765.00; the 401k 6 % = 45.90; the match 100 % of 3 % (22.95)
  // and 50 % of the next 2 % (7.65) = 30.60, a memo that leaves the net alone.
  std::map<int32_t, int64_t> pensionLines;
  for (int32_t key : StoredRowsOf("PR_CHECK_LINES", company.employees[5].check)) {
    const int32_t ed = server.Value(1, "PR_CHECK_LINES", key, "CL_E_DS_NBR").AsInteger();
    if (ed == company.pension || ed == company.match)
      pensionLines[ed] += EndToEndCents(server.Value(1, "PR_CHECK_LINES", key, "AMOUNT"));
  }
  EXPECT_EQ(pensionLines,
            (std::map<int32_t, int64_t>{{company.pension, 4590}, {company.match, 3060}}));

  // Every check worked out by hand from the company's lines and tables (a weekly payroll:
  // 52 periods). Federal: the year's wages less 2,000 per exemption, 0 % to 5,000, 10 % to
  // 30,000, 20 % above, divided by 52. OASDI 6.2 % up to the 168,600 wage base, Medicare
  // 1.45 %. ZZ: the year's wages at 3 % to 20,000 and 6 % above, divided by 52; SDI 0.5 %;
  // the employee SUI 1 % up to the 7,000 wage base of the year; the local 1 %. YY 3 %. The
  // 401k (6 % of the gross) is sheltered: every tax is of the wages less it. Each amount
  // rounded to the cent, half up. The whole-check deposit keeps a take-home pay of 100.00,
  // the other deposit is 20 % of the net.
  struct HandCheck {
    size_t employee;
    int64_t gross, federal, oasdi, medicare, state, sdi, sui, local;
    int64_t pension, childSupport, garnishment, dues, deposit, net;
  };
  const HandCheck hand[] = {
      // #0  salaried 1,000.00, 0 exemptions, ZZ, the local:
      //     federal: the year's 52,000.00 less 0 exempt, tax 6,900.00 / 52 = 132.69; OASDI 62.00;
      //     Medicare 14.50; ZZ: the year's tax 2,520.00 / 52 = 48.46, SDI 5.00, SUI 10.00; local
      //     10.00; dues 5.10; net 712.25: deposit 612.25 above 100.00.
      {0, 100000, 13269, 6200, 1450, 4846, 500, 1000, 1000, 0, 0, 0, 510, 61225, 10000},
      // #1  40 h x 16.00 = 640.00, 1 exemption, ZZ:
      //     federal: the year's 33,280.00 less 2,000 exempt, tax 2,756.00 / 52 = 53.00; OASDI
      //     39.68; Medicare 9.28; ZZ: the year's tax 1,396.80 / 52 = 26.86, SDI 3.20, SUI 1 % of
      //     the 200.00 left of 7,000 = 2.00; child support 55.55; net 450.43: deposit 20 % =
      //     90.09, 360.34 left.
      {1, 64000, 5300, 3968, 928, 2686, 320, 200, 0, 0, 5555, 0, 0, 9009, 36034},
      // #2  40 h x 16.50 + tips 42.00 = 702.00, 2 exemptions, ZZ:
      //     federal: the year's 36,504.00 less 4,000 exempt, tax 3,000.80 / 52 = 57.71; OASDI
      //     43.52; Medicare 10.18; ZZ: the year's tax 1,590.24 / 52 = 30.58, SDI 3.51, SUI 0
      //     (base reached); garnishment 20.00, dues 5.10; net 531.40.
      {2, 70200, 5771, 4352, 1018, 3058, 351, 0, 0, 0, 0, 2000, 510, 0, 53140},
      // #3  salaried 1,037.02, 0 exemptions, YY:
      //     federal: the year's 53,925.04 less 0 exempt, tax 7,285.008 / 52 = 140.10; OASDI
      //     64.30; Medicare 15.04; YY 3 % = 31.11; net 786.47.
      {3, 103702, 14010, 6430, 1504, 3111, 0, 0, 0, 0, 0, 0, 0, 0, 78647},
      // #4  40 h x 17.50 = 700.00, 1 exemption, ZZ:
      //     federal: the year's 36,400.00 less 2,000 exempt, tax 3,380.00 / 52 = 65.00; OASDI
      //     43.40; Medicare 10.15; ZZ: the year's tax 1,584.00 / 52 = 30.46, SDI 3.50, SUI 7.00;
      //     dues 5.10; net 535.39: deposit 435.39 above 100.00.
      {4, 70000, 6500, 4340, 1015, 3046, 350, 700, 0, 0, 0, 0, 510, 43539, 10000},
      // #5  40 h x 18.00 + tips 45.00 = 765.00, 2 exemptions, ZZ, the local:
      //     401k 6 % = 45.90, wages 719.10; federal: the year's 37,393.20 less 4,000 exempt, tax
      //     3,178.64 / 52 = 61.13; OASDI 44.58; Medicare 10.43; ZZ: the year's tax 1,643.592 / 52
      //     = 31.61, SDI 3.60, SUI 7.19; local 7.19; net 553.37: deposit 20 % = 110.67, 442.70
      //     left.
      {5, 76500, 6113, 4458, 1043, 3161, 360, 719, 719, 4590, 0, 0, 0, 11067, 44270},
      // #6  salaried 1,074.04, 0 exemptions, ZZ:
      //     federal: the year's 55,850.08 less 0 exempt, tax 7,670.016 / 52 = 147.50; OASDI 6.2 %
      //     of the 600.00 left under the wage base = 37.20; Medicare 15.57; ZZ: the year's tax
      //     2,751.0048 / 52 = 52.90, SDI 5.37, SUI 10.74; dues 5.10; net 799.66.
      {6, 107404, 14750, 3720, 1557, 5290, 537, 1074, 0, 0, 0, 0, 510, 0, 79966},
      // #7  40 h x 19.00 = 760.00, 1 exemption, YY:
      //     federal: the year's 39,520.00 less 2,000 exempt, tax 4,004.00 / 52 = 77.00; OASDI
      //     47.12; Medicare 11.02; YY 3 % = 22.80; child support 55.55; net 546.51.
      {7, 76000, 7700, 4712, 1102, 2280, 0, 0, 0, 0, 5555, 0, 0, 0, 54651},
      // #8  40 h x 19.50 + tips 48.00 = 828.00, 2 exemptions, ZZ:
      //     federal: the year's 43,056.00 less 4,000 exempt, tax 4,311.20 / 52 = 82.91; OASDI
      //     51.34; Medicare 12.01; ZZ: the year's tax 1,983.36 / 52 = 38.14, SDI 4.14, SUI 8.28;
      //     dues 5.10; net 626.08: deposit 526.08 above 100.00.
      {8, 82800, 8291, 5134, 1201, 3814, 414, 828, 0, 0, 0, 0, 510, 52608, 10000},
      // #9  salaried 1,111.06, 0 exemptions, ZZ:
      //     federal: the year's 57,775.12 less 0 exempt, tax 8,055.024 / 52 = 154.90; OASDI
      //     68.89; Medicare 16.11; ZZ: the year's tax 2,866.5072 / 52 = 55.13, SDI 5.56, SUI
      //     11.11; garnishment 20.00; net 779.36: deposit 20 % = 155.87, 623.49 left.
      {9, 111106, 15490, 6889, 1611, 5513, 556, 1111, 0, 0, 0, 2000, 0, 15587, 62349},
      // #10 40 h x 20.50 = 820.00, 1 exemption, ZZ, the local:
      //     federal: the year's 42,640.00 less 2,000 exempt, tax 4,628.00 / 52 = 89.00; OASDI
      //     50.84; Medicare 11.89; ZZ: the year's tax 1,958.40 / 52 = 37.66, SDI 4.10, SUI 8.20;
      //     local 8.20; dues 5.10; net 605.01.
      {10, 82000, 8900, 5084, 1189, 3766, 410, 820, 820, 0, 0, 0, 510, 0, 60501},
      // #11 40 h x 21.00 + tips 51.00 = 891.00, 2 exemptions, YY:
      //     federal: the year's 46,332.00 less 4,000 exempt, tax 4,966.40 / 52 = 95.51; OASDI
      //     55.24; Medicare 12.92; YY 3 % = 26.73; net 700.60.
      {11, 89100, 9551, 5524, 1292, 2673, 0, 0, 0, 0, 0, 0, 0, 0, 70060},
      // #12 salaried 1,148.08, 0 exemptions, ZZ:
      //     federal: the year's 59,700.16 less 0 exempt, tax 8,440.032 / 52 = 162.31; OASDI
      //     71.18; Medicare 16.65; ZZ: the year's tax 2,982.0096 / 52 = 57.35, SDI 5.74, SUI
      //     11.48; dues 5.10; net 818.27: deposit 718.27 above 100.00.
      {12, 114808, 16231, 7118, 1665, 5735, 574, 1148, 0, 0, 0, 0, 510, 71827, 10000},
      // #13 40 h x 22.00 = 880.00, 1 exemption, ZZ:
      //     federal: the year's 45,760.00 less 2,000 exempt, tax 5,252.00 / 52 = 101.00; OASDI
      //     54.56; Medicare 12.76; ZZ: the year's tax 2,145.60 / 52 = 41.26, SDI 4.40, SUI 8.80;
      //     child support 55.55; net 601.67: deposit 20 % = 120.33, 481.34 left.
      {13, 88000, 10100, 5456, 1276, 4126, 440, 880, 0, 0, 5555, 0, 0, 12033, 48134},
      // #14 40 h x 22.50 + tips 54.00 = 954.00, 2 exemptions, ZZ:
      //     federal: the year's 49,608.00 less 4,000 exempt, tax 5,621.60 / 52 = 108.11; OASDI
      //     59.15; Medicare 13.83; ZZ: the year's tax 2,376.48 / 52 = 45.70, SDI 4.77, SUI 9.54;
      //     dues 5.10; net 707.80.
      {14, 95400, 10811, 5915, 1383, 4570, 477, 954, 0, 0, 0, 0, 510, 0, 70780},
      // #15 salaried 1,185.10, 0 exemptions, YY:
      //     401k 6 % = 71.11, wages 1,113.99; federal: the year's 57,927.48 less 0 exempt, tax
      //     8,085.496 / 52 = 155.49; OASDI 69.07; Medicare 16.15; YY 3 % = 33.42; net 839.86.
      {15, 118510, 15549, 6907, 1615, 3342, 0, 0, 0, 7111, 0, 0, 0, 0, 83986},
      // #16 40 h x 23.50 = 940.00, 1 exemption, ZZ:
      //     federal: the year's 48,880.00 less 2,000 exempt, tax 5,876.00 / 52 = 113.00; OASDI
      //     58.28; Medicare 13.63; ZZ: the year's tax 2,332.80 / 52 = 44.86, SDI 4.70, SUI 9.40;
      //     garnishment 20.00, dues 5.10; net 671.03: deposit 571.03 above 100.00.
      {16, 94000, 11300, 5828, 1363, 4486, 470, 940, 0, 0, 0, 2000, 510, 57103, 10000},
      // #17 40 h x 24.00 + tips 57.00 = 1,017.00, 2 exemptions, ZZ:
      //     federal: the year's 52,884.00 less 4,000 exempt, tax 6,276.80 / 52 = 120.71; OASDI
      //     63.05; Medicare 14.75; ZZ: the year's tax 2,573.04 / 52 = 49.48, SDI 5.085 = 5.09
      //     (half up), SUI 10.17; net 753.75: deposit 20 % = 150.75, 603.00 left.
      {17, 101700, 12071, 6305, 1475, 4948, 509, 1017, 0, 0, 0, 0, 0, 15075, 60300},
      // #18 salaried 1,222.12, 0 exemptions, ZZ:
      //     federal: the year's 63,550.24 less 0 exempt, tax 9,210.048 / 52 = 177.12; OASDI
      //     75.77; Medicare 17.72; ZZ: the year's tax 3,213.0144 / 52 = 61.79, SDI 6.11, SUI
      //     12.22; dues 5.10; net 866.29.
      {18, 122212, 17712, 7577, 1772, 6179, 611, 1222, 0, 0, 0, 0, 510, 0, 86629},
      // #19 40 h x 25.00 = 1,000.00, 1 exemption, YY:
      //     federal: the year's 52,000.00 less 2,000 exempt, tax 6,500.00 / 52 = 125.00; OASDI
      //     62.00; Medicare 14.50; YY 3 % = 30.00; child support 55.55; net 712.95.
      {19, 100000, 12500, 6200, 1450, 3000, 0, 0, 0, 0, 5555, 0, 0, 0, 71295},
  };
  ASSERT_EQ(std::size(hand), company.employees.size());
  HandCheck total{};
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
    std::map<int32_t, int64_t> byED;
    for (int32_t key : StoredRowsOf("PR_CHECK_LINES", check))
      byED[server.Value(1, "PR_CHECK_LINES", key, "CL_E_DS_NBR").AsInteger()] +=
          EndToEndCents(server.Value(1, "PR_CHECK_LINES", key, "AMOUNT"));
    EXPECT_EQ(byED[company.pension], h.pension);
    EXPECT_EQ(byED[company.childSupport], h.childSupport);
    EXPECT_EQ(byED[company.garnishment], h.garnishment);
    EXPECT_EQ(byED[company.dues], h.dues);
    EXPECT_EQ(byED[company.deposit], h.deposit);
    EXPECT_EQ(StoredCheckCents(check, "NET_WAGES"), h.net);
    for (auto [sum, value] :
         {std::pair{&total.gross, h.gross}, std::pair{&total.federal, h.federal},
          std::pair{&total.oasdi, h.oasdi}, std::pair{&total.medicare, h.medicare},
          std::pair{&total.state, h.state}, std::pair{&total.sdi, h.sdi},
          std::pair{&total.sui, h.sui}, std::pair{&total.local, h.local},
          std::pair{&total.deposit, h.deposit}, std::pair{&total.net, h.net}})
      *sum += value;
  }
  // The payroll's totals, added up by hand from the table.
  EXPECT_EQ(total.gross, 1867442);
  EXPECT_EQ(total.federal, 221919);
  EXPECT_EQ(total.oasdi, 112117);
  EXPECT_EQ(total.medicare, 26909);
  EXPECT_EQ(total.state, 79630);
  EXPECT_EQ(total.sdi, 6879);
  EXPECT_EQ(total.sui, 12613);
  EXPECT_EQ(total.local, 2539);
  EXPECT_EQ(total.deposit, 349073);
  EXPECT_EQ(total.net, 1010742);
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
    totals[{output->FieldByName("pr_check_nbr")->AsInteger(),
            output->FieldByName("fname")->AsString()}] +=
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
    for (const char* f :
         {"FEDERAL_TAX", "EE_OASDI_TAX", "EE_MEDICARE_TAX", "ER_OASDI_TAX", "ER_MEDICARE_TAX"}) {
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
  EXPECT_EQ(all.at({company.employees[0].check, "FEDERAL_TAX"}), 13269);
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
    byEmployee[breakdown->FieldByName("EE_NBR")->AsInteger()] =
        breakdown->FieldByName("Amount")->Value().AsCurrency();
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
    for (const char* f :
         {"FEDERAL_TAX", "EE_OASDI_TAX", "EE_MEDICARE_TAX", "ER_OASDI_TAX", "ER_MEDICARE_TAX"})
      federal += StoredCheckCents(e.check, f);
    state += StoredChildCents("PR_CHECK_STATES", e.check, "STATE_TAX") +
             StoredChildCents("PR_CHECK_STATES", e.check, "EE_SDI_TAX");
    sui += StoredChildCents("PR_CHECK_SUI", e.check, "SUI_TAX");
    local += StoredChildCents("PR_CHECK_LOCALS", e.check, "LOCAL_TAX");
  }
  // The totals of the hand-worked table: federal 2,219.19 + OASDI 1,121.17 + Medicare
  // 269.09 (no employer share is calculated on the checks); state 796.30 + SDI 68.79; SUI
  // 126.13; local 25.39.
  EXPECT_EQ(federal, 360945);
  EXPECT_EQ(state, 86509);
  EXPECT_EQ(sui, 12613);
  EXPECT_EQ(local, 2539);
  PayrollWorld world(server);
  const int32_t deposit = world.Insert(1, "CO_TAX_DEPOSITS",
                                       {{"CO_NBR", Variant(company.co)}, {"STATUS", Variant("P")}});
  const auto liability = [&](const char* table, int32_t co, int64_t cents, double due,
                             const char* impounded, PayrollWorld::Values more) {
    more.insert(more.end(), {{"CO_NBR", Variant(co)},
                             {"PR_NBR", Variant(company.pr)},
                             {"CO_TAX_DEPOSITS_NBR", Variant(deposit)},
                             {"STATUS", Variant("X")},
                             {"IMPOUNDED", Variant(impounded)},
                             {"AMOUNT", Variant(double(cents) / 100)},
                             {"DUE_DATE", Variant::Date(due)},
                             {"CHECK_DATE", Variant::Date(checkDay)}});
    return world.Insert(1, table, more);
  };
  const int32_t fedLiability = liability("CO_FED_TAX_LIABILITIES", company.co, federal, federalDue,
                                         "N", {{"TAX_TYPE", Variant("F")}});
  const int32_t stateLiability = liability("CO_STATE_TAX_LIABILITIES", company.co, state, stateDue,
                                           "N", {{"TAX_TYPE", Variant("S")}});
  const int32_t suiLiability = liability("CO_SUI_LIABILITIES", company.co, sui, stateDue, "Y",
                                         {{"CO_SUI_NBR", Variant(company.coSui)}});
  const int32_t localLiability = liability("CO_LOCAL_TAX_LIABILITIES", company.co, local, localDue,
                                           "N", {{"CO_LOCAL_TAX_NBR", Variant(company.coLocal)}});
  // The consolidated company's own liability, paid with the same deposit.
  const int32_t consolidated = liability("CO_FED_TAX_LIABILITIES", company.consolidated, 12345,
                                         federalDue, "Y", {{"TAX_TYPE", Variant("F")}});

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
  std::vector<TqxClientDataSet*> liabilities = {
      c.GetCO_FED_TAX_LIABILITIES(), c.GetCO_STATE_TAX_LIABILITIES(), c.GetCO_SUI_LIABILITIES(),
      c.GetCO_LOCAL_TAX_LIABILITIES()};
  RemoteServerDataModule::OpenDataSet(*c.GetCO_TAX_DEPOSITS(),
                                      "CO_TAX_DEPOSITS_NBR=" + std::to_string(deposit));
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
    const auto value = [&](const char* column) {
      return server.Value(1, "CO_BANK_ACCOUNT_REGISTER", key, column);
    };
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
    for (int32_t answer : {zb::mrYes, zb::mrNo, zb::mrYes, zb::mrNo, zb::mrNo, zb::mrYes})
      dialogs->Answer(answer);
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
  const std::pair<const char*, bool> sent[] = {
      {"VoidTaxChecks", false}, {"VoidAgencyChecks", true}, {"VoidBillingChecks", true},
      {"PrintReports", false},  {"DeleteInvoice", true},    {"BlockBilling", true}};
  for (const auto& [name, value] : sent)
    EXPECT_EQ(processing[1].params->GetValue(name).AsBool(), value) << name;
}

// The module's operations in the order of its interface's table: each name must be a
// member function the module implements (the program does not compile otherwise), and the
// context of the loopback session hands out that module.
template <class Member>
constexpr bool ImplementedForEndToEnd(Member) {
  return std::is_member_function_pointer_v<Member>;
}
#define QX_E2E_OP(name) \
  std::pair<const char*, bool> { #name, ImplementedForEndToEnd(&TqxPayrollCalculation::name) }
constexpr std::pair<const char*, bool> kEndToEndOperations[] = {
    QX_E2E_OP(GetDepositPeriod),
    QX_E2E_OP(GetFederalDepositFrequency),
    QX_E2E_OP(GetStateDepositPeriod),
    QX_E2E_OP(GetStateDepositPeriodAndType),
    QX_E2E_OP(GetLocalDepositPeriodAndType),
    QX_E2E_OP(GetStateDepositFrequencyName),
    QX_E2E_OP(GetLocalDepositPeriod),
    QX_E2E_OP(GetLocalDepositFrequencyName),
    QX_E2E_OP(GetPeriodNumberOfDate),
    QX_E2E_OP(GetSUIDepositPeriod),
    QX_E2E_OP(AdjustForAgencyHolidays),
    QX_E2E_OP(AddBusinessDaysNotBefore),
    QX_E2E_OP(AddBusinessDays),
    QX_E2E_OP(SubtractBusinessDays),
    QX_E2E_OP(ScheduledEDExcludedFromCheck),
    QX_E2E_OP(ApplyCheckExclusions),
    QX_E2E_OP(GetBatchNextPeriodBeginDate),
    QX_E2E_OP(GetBatchNextPeriodEndDate),
    QX_E2E_OP(GetNextScheduledCheckDate),
    QX_E2E_OP(GetNextScheduledCheckDateForFrequency),
    QX_E2E_OP(GetNextScheduledCallInDate),
    QX_E2E_OP(GetNextPeriodBeginDate),
    QX_E2E_OP(GetNextPeriodEndDate),
    QX_E2E_OP(CurrentBatchFrequencyScheduled),
    QX_E2E_OP(BatchFrequencyScheduled),
    QX_E2E_OP(GetTaxDepositWarnings),
    QX_E2E_OP(GetHolidayName),
    QX_E2E_OP(WeekendOrHoliday),
    QX_E2E_OP(GetNextRunNumber),
    QX_E2E_OP(GetPayFrequencyChoices),
    QX_E2E_OP(PayFrequencyInCombination),
    QX_E2E_OP(GetCheckBankAccountNumber),
    QX_E2E_OP(GetCheckSortOrder),
    QX_E2E_OP(GetCheckBankAccount),
    QX_E2E_OP(GetMiscCheckBankAccount),
    QX_E2E_OP(GetHomeDBDTValue),
    QX_E2E_OP(PrepareCheck),
    QX_E2E_OP(ApplyLinesToAdd),
    QX_E2E_OP(SetCheckLineDefaults),
    QX_E2E_OP(CalculateCheckLine),
    QX_E2E_OP(CopyPayroll),
    QX_E2E_OP(VoidPayroll),
    QX_E2E_OP(GetToDateAmounts),
    QX_E2E_OP(GetEDToDateAmounts),
    QX_E2E_OP(CalculateScheduledED),
    QX_E2E_OP(GetEDOfCodeType),
    QX_E2E_OP(RateBasedCodeType),
    QX_E2E_OP(AssignRateOfPay),
    QX_E2E_OP(CopyRateDBDTToLine),
    QX_E2E_OP(CalculateOvertimeLine),
    QX_E2E_OP(CheckScheduledEDTarget),
    QX_E2E_OP(DirectDepositInPrenote),
    QX_E2E_OP(SetDepositLiabilitiesStatus),
    QX_E2E_OP(SetCheckDefaults),
    QX_E2E_OP(ApplyCheckTemplateFields),
    QX_E2E_OP(ApplyCheckTemplate),
    QX_E2E_OP(GetCheckLineValue),
    QX_E2E_OP(SetCheckLinesCache),
    QX_E2E_OP(ClearCheckLinesCache),
    QX_E2E_OP(NewPaymentSerialNumber),
    QX_E2E_OP(CalculateCheck),
    QX_E2E_OP(CalculateCheckOnDataSets),
    QX_E2E_OP(ClearDeductionTemplateCache),
    QX_E2E_OP(LoadDeductionTemplateCache),
    QX_E2E_OP(ClearFederalTemplateCache),
    QX_E2E_OP(LoadFederalTemplateCache),
    QX_E2E_OP(OpenPayroll),
    QX_E2E_OP(RefreshBatchChecks),
    QX_E2E_OP(CalculateWorkersComp),
    QX_E2E_OP(DistributeTaxesForACH),
    QX_E2E_OP(SetPercentOfTaxLimit),
    QX_E2E_OP(UpdateCompanyCalendar),
    QX_E2E_OP(GetHistoricalTaxes)};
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
  EXPECT_EQ(ContextPayrollCalculation()->GetNextRunNumber(TEndToEndCompany::kCheckDay + 1),
            1);  // no run yet
  EXPECT_EQ(ContextPayrollCalculation()->GetHistoricalTaxes(),
            ContextPayrollCalculation()->GetHistoricalTaxes());
}

}  // namespace
}  // namespace qx::test
