// Assigning mail-box groups to report lists: entries copied per group with their tags and
// narrowed selections, vouchers of e-mailable employees split off, and the failures that
// leave the list as it was.
#include <gtest/gtest.h>

#include "classlib/base/exception.h"
#include "classlib/runtime/qx_exceptions.h"
#include "framework/values/report_list.h"
#include "mailroom/engine/vmr_group_assignment.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

const bool kVmrAssignEnv = InstallFrameworkEnvironment();

using zb::Variant;

Variant AssignTestArray(std::vector<int32_t> values) {
  std::vector<Variant> items(values.begin(), values.end());
  return zb::VarArrayOf(items);
}

std::vector<int32_t> AssignTestNumbers(const TrwRepParams& entry, const char* param) {
  std::vector<int32_t> out;
  TrwReportParam* p = entry.Params().FindParam(param);
  if (!p) return {-1};
  const Variant& v = p->Value();
  for (int32_t i = v.LowBound(1); i <= v.HighBound(1); ++i) out.push_back(v.GetElement(i).AsInteger());
  return out;
}

class VmrAssignment : public MailroomOnFakeDB {
 protected:
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    PayrollWorld::Values groups;
    for (const char* column : {"AGENCY_CHECK_MB_GROUP_NBR", "PR_CHECK_MB_GROUP_NBR",
                               "PR_REPORT_MB_GROUP_NBR", "TAX_CHECK_MB_GROUP_NBR",
                               "TAX_EE_RETURN_MB_GROUP_NBR", "TAX_RETURN_MB_GROUP_NBR"})
      groups.emplace_back(column, Variant(1));
    world->Client(groups);
    co1 = Company(10, 0);
    co2 = Company(20, 0);
    co3 = Company(10, 0);
    co4 = Company(10, 30, {{"AGENCY_CHECK_MB_GROUP_NBR", Variant(60)},
                           {"TAX_CHECK_MB_GROUP_NBR", Variant(70)}});
    // Group 40 e-mails vouchers; group 50 does not.
    for (auto [group, flag] : {std::pair{40, "Y"}, std::pair{50, "N"}})
      world->Insert(1, "CL_MAIL_BOX_GROUP_OPTION",
                    {{"CL_MAIL_BOX_GROUP_NBR", Variant(group)},
                     {"OPTION_TAG", Variant(AnsiString("VMR_DIRECT_EMAIL_VOUCHERS"))},
                     {"OPTION_STRING_VALUE", Variant(AnsiString(flag))}});
    const int32_t pr = world->Payroll(co1, zb::EncodeDate(2026, 3, 6));
    const int32_t batch = world->Batch(pr);
    const int32_t mailable = Employee(40, "pw1", "one@x.test");
    const int32_t plain1 = Employee(40, "", "");
    const int32_t plain2 = Employee(40, "pw3", "");
    const int32_t mailableN = Employee(50, "pw4", "four@x.test");
    auto check = [&](int32_t ee, double net) {
      return world->Check(pr, batch, ee, {{"NET_WAGES", Variant(net)}});
    };
    voucher = check(mailable, 0);
    paid = check(mailable, 100);
    other1 = check(plain1, 0);
    other2 = check(plain2, 50);
    voucherN = check(mailableN, 0);
    mailableEe = mailable;
  }
  int32_t Company(int32_t primary, int32_t secondary, PayrollWorld::Values more = {}) {
    PayrollWorld::Values row{{"PR_REPORT_MB_GROUP_NBR", Variant(primary)},
                             {"PR_REPORT_SECOND_MB_GROUP_NBR", Variant(secondary)}};
    for (auto& v : more) row.push_back(v);
    return world->Company(row);
  }
  int32_t Employee(int32_t checkGroup, const char* password, const char* email) {
    PayrollWorld::Person p = world->PersonWithEmployees(
        {co1}, std::to_string(++people),
        {{"WEB_PASSWORD", Variant(AnsiString(password))},
         {"E_MAIL_ADDRESS", Variant(AnsiString(email))}});
    server.Update(1, "EE", p.employees[0], {{"PR_CHECK_MB_GROUP_NBR", Variant(checkGroup)}});
    return p.employees[0];
  }
  TrwRepParams* Entry(TrwReportList& list, int32_t nbr, const char* level,
                      std::vector<std::pair<const char*, Variant>> params) {
    TrwRepParams* e = list.Add();
    e->NBR = nbr;
    e->Level = level;
    for (auto& [name, value] : params) e->Params().AddParam(name, value);
    return e;
  }
  // Each entry as its tag and the numbers of one parameter.
  std::vector<std::pair<AnsiString, std::vector<int32_t>>> Run(TrwReportList& list,
                                                               const char* param) {
    TVmrSettings settings;
    AssignVmrMailBoxGroups(list, settings);
    std::vector<std::pair<AnsiString, std::vector<int32_t>>> out;
    for (int32_t i = 0; i < list.Count(); ++i)
      out.emplace_back(list.GetItem(i)->VmrTag, AssignTestNumbers(*list.GetItem(i), param));
    return out;
  }

  int people = 0;
  int32_t co1 = 0, co2 = 0, co3 = 0, co4 = 0;
  int32_t voucher = 0, paid = 0, other1 = 0, other2 = 0, voucherN = 0;
  int32_t mailableEe = 0;
};

using AssignRows = std::vector<std::pair<AnsiString, std::vector<int32_t>>>;

TEST_F(VmrAssignment, EntriesSplitByFamily) {
  rwEngine->LibComponents[{500, "B"}] = "TrwlPayrollReport";
  const AnsiString ee = std::to_string(mailableEe);
  struct Case {
    const char* what;
    int32_t nbr;
    const char* level;
    std::vector<std::pair<const char*, Variant>> params;
    int32_t coNbr;
    const char* shown;
    AssignRows expected;
  };
  const std::vector<Case> cases{
      {"companies in two groups", 9000, "B",
       {{"Clients", AssignTestArray({1})}, {"Companies", AssignTestArray({co1, co2, co3})}}, 0,
       "Companies", {{"1;10", {co1, co3}}, {"1;20", {co2}}}},
      {"companies of one group keep their parameter", 9000, "B",
       {{"Clients", AssignTestArray({1})}, {"Companies", AssignTestArray({co3, co1})}}, 0,
       "Companies", {{"1;10", {co3, co1}}}},
      {"primary and secondary columns", 9000, "B",
       {{"Clients", AssignTestArray({1})}, {"Companies", AssignTestArray({co4})}}, 0, "Companies",
       {{"1;10", {co4}}, {"1;30", {co4}}}},
      {"payroll class by its company", 500, "B", {}, co4, "Companies", {{"1;10", {-1}}, {"1;30", {-1}}}},
      {"vouchers of an e-mailable employee split off", 220, "S",
       {{"CheckNbrs", AssignTestArray({voucher, paid, other1, other2})}}, 0, "CheckNbrs",
       {{"1;40;;" + ee + ";pw1;one@x.test", {voucher}}, {"1;40", {paid, other1, other2}}}},
      {"a group without the flag keeps its vouchers", 220, "S",
       {{"CheckNbrs", AssignTestArray({voucherN})}}, 0, "CheckNbrs", {{"1;50", {voucherN}}}},
      {"agency check", 221, "S", {}, co4, "CheckNbrs", {{"1;60", {-1}}}},
  };
  for (const Case& c : cases) {
    TrwReportList list;
    TrwRepParams* e = Entry(list, c.nbr, c.level, c.params);
    e->VmrCoNbr = c.coNbr;
    e->CheckKind = 1;
    EXPECT_EQ(Run(list, c.shown), c.expected) << c.what;
  }
}

TEST_F(VmrAssignment, FailuresLeaveTheListAndNotReadyCopiesOnce) {
  struct Case {
    std::vector<std::pair<const char*, Variant>> params;
    int32_t nbr;
    const char* text;
  };
  const std::vector<Case> cases{
      {{}, 9000, "Parameter Clients is not found"},
      {{{"Clients", AssignTestArray({1, 2})}}, 9000, "Parameter Clients should have only one element"},
      {{{"Clients", Variant(1)}}, 9000, "Parameter Clients should have only one element"},
  };
  for (const Case& c : cases) {
    TrwReportList list;
    Entry(list, 9000, "B", {{"Clients", AssignTestArray({1})}, {"Companies", AssignTestArray({co2})}});
    Entry(list, c.nbr, "B", c.params);
    TVmrSettings settings;
    try {
      AssignVmrMailBoxGroups(list, settings);
      ADD_FAILURE() << "no failure for " << c.text;
    } catch (const zb::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0)->VmrTag, "");
  }

  rwEngine->LibComponents[{257, "S"}] = "TrwlPayrollReport";
  TrwReportList payroll;
  Entry(payroll, 257, "S", {});
  TVmrSettings settings;
  try {
    AssignVmrMailBoxGroups(payroll, settings);
    ADD_FAILURE() << "no failure for report 257";
  } catch (const EInconsistentData& e) {
    EXPECT_STREQ(e.what(),
                 "This report should NOT be set up as a payroll report.\rDO NOT add it to the "
                 "Reports - Setup Reports screen.");
    EXPECT_EQ(e.HelpContext(), 1000022);
  }

  server.Update(1, "CL", 1, {{"PR_CHECK_MB_GROUP_NBR", Variant::Null()}});
  TrwReportList notReady;
  Entry(notReady, 9000, "B", {{"Clients", AssignTestArray({1})}})->VmrTag = "old";
  EXPECT_EQ(Run(notReady, "Clients"), (AssignRows{{"", {1}}}));
}

}  // namespace
}  // namespace qx::test
