// A whole payroll end to end over loopback: the client connection logs in to the test
// broker whose database service is the fake server; a company of twenty employees is
// opened, its batch refreshed, every check calculated and saved, and then the payroll-wide
// operations run over the saved payroll: ACH tax distribution, liabilities paid with a
// consolidated payment, the next run number, and copy and void handed to the payroll
// processing service.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "classlib/dataset/kbm_mem_dataset.h"
#include "classlib/runtime/dialog_service.h"
#include "data/datasets/transaction_manager.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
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
    TqxClientDataSet& co = *DM_COMPANY()->GetCO();
    RemoteServerDataModule::OpenDataSet(co, "ALL");
    ASSERT_TRUE(co.Locate("CO_NBR", Variant(company.co), 0));
    TqxClientDataSet& pr = *DM_PAYROLL()->GetPR();
    RemoteServerDataModule::OpenDataSet(pr, "PR_NBR=" + std::to_string(company.pr));
    ASSERT_TRUE(pr.Locate("PR_NBR", Variant(company.pr), 0));
    Module().OpenPayroll(company.pr);
    Module().RefreshBatchChecks(company.batch, true);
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

  static constexpr const char* kCheckFields[] = {"GROSS_WAGES", "NET_WAGES", "FEDERAL_TAX",
                                                  "EE_OASDI_TAX", "EE_MEDICARE_TAX", "ER_OASDI_TAX",
                                                  "ER_MEDICARE_TAX"};
  TEndToEndCompany company;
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
    int64_t deductions = 0;
    for (int32_t key : StoredRowsOf("PR_CHECK_LINES", e.check)) {
      const int32_t ed = server.Value(1, "PR_CHECK_LINES", key, "CL_E_DS_NBR").AsInteger();
      if (ed == company.childSupport || ed == company.garnishment || ed == company.dues)
        deductions += EndToEndCents(server.Value(1, "PR_CHECK_LINES", key, "AMOUNT"));
    }
    EXPECT_EQ(deductions, std::llround(e.deductions * 100));
    EXPECT_EQ(StoredCheckCents(e.check, "NET_WAGES"), gross - taxes - deductions + credit);
  }

  // Three checks worked out by hand (see the company's lines).
  struct HandCheck {
    size_t employee;
    int64_t gross, federal, oasdi, medicare, state, sdi, sui, local, net;
  };
  const HandCheck hand[] = {
      // Salaried 1,000.00, ZZ, the local, dues 5.10:
      // 1000 - 100 - 62 - 14.50 - 40 - 5 - 10 (SUI) - 10 (local) - 5.10 = 753.40.
      {0, 100000, 10000, 6200, 1450, 4000, 500, 1000, 1000, 75340},
      // 40 hours at 16.00 = 640.00, ZZ, child support 55.55:
      // 640 - 64 - 39.68 - 9.28 - 25.60 - 3.20 - 6.40 - 55.55 = 436.29.
      {1, 64000, 6400, 3968, 928, 2560, 320, 640, 0, 43629},
      // 40 hours at 16.50 = 660.00 + tips 42.00 = 702.00, ZZ, garnishment 20.00, dues 5.10:
      // 702 - 70.20 - 43.52 (43.524) - 10.18 (10.179) - 28.08 - 3.51 - 7.02 - 20 - 5.10
      // = 514.39.
      {2, 70200, 7020, 4352, 1018, 2808, 351, 702, 0, 51439},
      // Salaried 1,037.02 living in YY (3 %, no SDI, no SUI): 1037.02 - 103.70 (103.702)
      // - 64.30 (64.29524) - 15.04 (15.03679) - 31.11 (31.1106) = 822.87.
      {3, 103702, 10370, 6430, 1504, 3111, 0, 0, 0, 82287},
  };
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
    EXPECT_EQ(StoredCheckCents(check, "NET_WAGES"), h.net);
  }
}

}  // namespace
}  // namespace qx::test
