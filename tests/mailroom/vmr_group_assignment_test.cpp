// Assigning mail-box groups to report lists: entries copied per group with their tags and
// narrowed selections, vouchers of e-mailable employees split off, and the failures that
// leave the list as it was.
#include "mailroom/engine/vmr_group_assignment.h"

#include <gtest/gtest.h>

#include "classlib/base/exception.h"
#include "classlib/dataset/data_packet.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/stream/dual_stream.h"
#include "data/datasets/client_dataset.h"
#include "framework/values/report_list.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

// Dynamic initialisation of this constant installs the framework environment, which the fixture
// below builds on.
const bool kVmrAssignEnv = InstallFrameworkEnvironment();

using zb::Variant;

// Builds the form in which report parameters carry lists of numbers: a Variant array with one
// element per number.
Variant AssignTestArray(std::vector<int32_t> values) {
  std::vector<Variant> items(values.begin(), values.end());
  return zb::VarArrayOf(items);
}

// Reads a list parameter back as plain numbers. A missing parameter gives {-1}, which keeps it
// apart from an empty list. The parameter must be an array, since its bounds are asked for.
std::vector<int32_t> AssignTestNumbers(const TrwRepParams& entry, const char* param) {
  std::vector<int32_t> out;
  TrwReportParam* p = entry.Params().FindParam(param);
  if (!p) return {-1};
  const Variant& v = p->Value();
  // Both bounds are inclusive and come from the array itself, so the loop does not depend on where
  // its index starts.
  for (int32_t i = v.LowBound(1); i <= v.HighBound(1); ++i)
    out.push_back(v.GetElement(i).AsInteger());
  return out;
}

// Sets up one client, four companies and four employees whose groups, passwords and addresses
// differ in one respect at a time. The tests then compare the tags and parameter values after an
// assignment.
class VmrAssignment : public MailroomOnFakeDB {
 protected:
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    PayrollWorld::Values groups;
    // The client gets a group in all six columns. The last test empties one of them, and its entry
    // then comes back without a tag.
    for (const char* column :
         {"AGENCY_CHECK_MB_GROUP_NBR", "PR_CHECK_MB_GROUP_NBR", "PR_REPORT_MB_GROUP_NBR",
          "TAX_CHECK_MB_GROUP_NBR", "TAX_EE_RETURN_MB_GROUP_NBR", "TAX_RETURN_MB_GROUP_NBR"})
      groups.emplace_back(column, Variant(1));
    world->Client(groups);
    // Primary groups are 10, 20, 10 and 10. The fourth company also has the secondary group 30 and
    // its own groups for agency checks, 60, and tax checks, 70.
    co1 = Company(10, 0);
    co2 = Company(20, 0);
    co3 = Company(10, 0);
    co4 = Company(
        10, 30,
        {{"AGENCY_CHECK_MB_GROUP_NBR", Variant(60)}, {"TAX_CHECK_MB_GROUP_NBR", Variant(70)}});
    // Group 40 e-mails vouchers; group 50 does not.
    for (auto [group, flag] : {std::pair{40, "Y"}, std::pair{50, "N"}})
      world->Insert(1, "CL_MAIL_BOX_GROUP_OPTION",
                    {{"CL_MAIL_BOX_GROUP_NBR", Variant(group)},
                     {"OPTION_TAG", Variant(AnsiString("VMR_DIRECT_EMAIL_VOUCHERS"))},
                     {"OPTION_STRING_VALUE", Variant(AnsiString(flag))}});
    const int32_t pr = world->Payroll(co1, zb::EncodeDate(2026, 3, 6));
    const int32_t batch = world->Batch(pr);
    // Splitting off needs a password, an address and a group whose flag is "Y". The first employee
    // has all three, the second has neither password nor address, the third lacks the address, and
    // the fourth is in group 50, whose flag is "N".
    const int32_t mailable = Employee(40, "pw1", "one@x.test");
    const int32_t plain1 = Employee(40, "", "");
    const int32_t plain2 = Employee(40, "pw3", "");
    const int32_t mailableN = Employee(50, "pw4", "four@x.test");
    // Net wages decide what counts as a voucher here: the check of 0 is split off for the
    // e-mailable employee, while the one of 100 stays with the group.
    auto check = [&](int32_t ee, double net) {
      return world->Check(pr, batch, ee, {{"NET_WAGES", Variant(net)}});
    };
    voucher = check(mailable, 0);
    paid = check(mailable, 100);
    other1 = check(plain1, 0);
    other2 = check(plain2, 50);
    voucherN = check(mailableN, 0);
    mailableEe = mailable;
    plain1Ee = plain1;
    plain2Ee = plain2;
  }
  // A secondary group of 0 is written as 0, not as null, and gives no copy of its own: co1 yields
  // just the tag "1;10". Extra columns are appended after the two group columns.
  int32_t Company(int32_t primary, int32_t secondary, PayrollWorld::Values more = {}) {
    PayrollWorld::Values row{{"PR_REPORT_MB_GROUP_NBR", Variant(primary)},
                             {"PR_REPORT_SECOND_MB_GROUP_NBR", Variant(secondary)}};
    for (auto& v : more) row.push_back(v);
    return world->Company(row);
  }
  // Adds a person with one employee in co1. The counter gives each person a different code, and
  // password and address belong to the person.
  int32_t Employee(int32_t checkGroup, const char* password, const char* email) {
    PayrollWorld::Person p =
        world->PersonWithEmployees({co1}, std::to_string(++people),
                                   {{"WEB_PASSWORD", Variant(AnsiString(password))},
                                    {"E_MAIL_ADDRESS", Variant(AnsiString(email))}});
    // The check group is a column of the employee, so it is set by an update once the employee's
    // number is known.
    server.Update(1, "EE", p.employees[0], {{"PR_CHECK_MB_GROUP_NBR", Variant(checkGroup)}});
    return p.employees[0];
  }
  // Appends an entry and returns a pointer to it. The list owns the entry, and callers use the
  // pointer to set more fields before the list is assigned.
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
    // Assignment changes the list in place, replacing an entry by its copies. The rows are read
    // afterwards in list order, so expected values fix the order of the copies too.
    TVmrSettings settings;
    AssignVmrMailBoxGroups(list, settings);
    std::vector<std::pair<AnsiString, std::vector<int32_t>>> out;
    for (int32_t i = 0; i < list.Count(); ++i)
      out.emplace_back(list.GetItem(i)->VmrTag, AssignTestNumbers(*list.GetItem(i), param));
    return out;
  }

  // gtest makes a new fixture object for each test, so the count, and with it the persons' codes,
  // starts again at 1.
  int people = 0;
  int32_t plain1Ee = 0, plain2Ee = 0;
  int32_t co1 = 0, co2 = 0, co3 = 0, co4 = 0;
  // The first four checks are those of group 40, and voucherN is the zero check of the employee in
  // group 50.
  int32_t voucher = 0, paid = 0, other1 = 0, other2 = 0, voucherN = 0;
  int32_t mailableEe = 0;
};

using AssignRows = std::vector<std::pair<AnsiString, std::vector<int32_t>>>;

TEST_F(VmrAssignment, EntriesSplitByFamily) {
  // Declares report 500 of level "B" to be of the payroll class. Report 9000 has no entry here,
  // and its cases are split by their Companies parameter instead.
  rwEngine->LibComponents[{500, "B"}] = "TrwlPayrollReport";
  const AnsiString ee = std::to_string(mailableEe);
  struct Case {
    const char* what;
    int32_t nbr;
    const char* level;
    std::vector<std::pair<const char*, Variant>> params;
    // Goes into the entry's VmrCoNbr. The cases without a Companies parameter find their groups
    // through this company, and 0 leaves it unset.
    int32_t coNbr;
    // Names the parameter to read back. Where the entry has none, the expected numbers are {-1},
    // which also shows that the split did not add one.
    const char* shown;
    AssignRows expected;
    // Decides which group of co4 a check report gets: kinds 1 and 3 give its agency group 60, kind
    // 2 its tax group 70.
    uint8_t checkKind = 1;
  };
  // A tag starts with client and group, as in "1;10". Companies in groups 10, 20 and 10 make two
  // copies, the first keeping both companies of group 10. A split-off voucher's tag goes on with
  // an empty part, the employee's number, password and address.
  const std::vector<Case> cases{
      {"companies in two groups",
       9000,
       "B",
       {{"Clients", AssignTestArray({1})}, {"Companies", AssignTestArray({co1, co2, co3})}},
       0,
       "Companies",
       {{"1;10", {co1, co3}}, {"1;20", {co2}}}},
      {"companies of one group keep their parameter",
       9000,
       "B",
       {{"Clients", AssignTestArray({1})}, {"Companies", AssignTestArray({co3, co1})}},
       0,
       "Companies",
       {{"1;10", {co3, co1}}}},
      {"primary and secondary columns",
       9000,
       "B",
       {{"Clients", AssignTestArray({1})}, {"Companies", AssignTestArray({co4})}},
       0,
       "Companies",
       {{"1;10", {co4}}, {"1;30", {co4}}}},
      {"payroll class by its company",
       500,
       "B",
       {},
       co4,
       "Companies",
       {{"1;10", {-1}}, {"1;30", {-1}}}},
      {"vouchers of an e-mailable employee split off",
       220,
       "S",
       {{"CheckNbrs", AssignTestArray({voucher, paid, other1, other2})}},
       0,
       "CheckNbrs",
       {{"1;40;;" + ee + ";pw1;one@x.test", {voucher}}, {"1;40", {paid, other1, other2}}}},
      {"a group without the flag keeps its vouchers",
       220,
       "S",
       {{"CheckNbrs", AssignTestArray({voucherN})}},
       0,
       "CheckNbrs",
       {{"1;50", {voucherN}}}},
      {"agency check", 221, "S", {}, co4, "CheckNbrs", {{"1;60", {-1}}}},
      {"agency check of kind 3", 1763, "S", {}, co4, "CheckNbrs", {{"1;60", {-1}}}, 3},
      {"tax check", 221, "S", {}, co4, "CheckNbrs", {{"1;70", {-1}}}, 2},
  };
  for (const Case& c : cases) {
    TrwReportList list;
    // Company and check kind must be set before Run, because the assignment picks the group from
    // them.
    TrwRepParams* e = Entry(list, c.nbr, c.level, c.params);
    e->VmrCoNbr = c.coNbr;
    e->CheckKind = c.checkKind;
    EXPECT_EQ(Run(list, c.shown), c.expected) << c.what;
  }
}

// Employee reports split by the employees' report groups: the division class narrows
// every pair present (employees, companies, divisions ...), the employee-filter class only
// employees and companies; the secondary column gives copies of its own.
TEST_F(VmrAssignment, EmployeeReportsSplitByTheirClassesPairs) {
  // Both reports receive the same parameters below, so a difference in their results comes from
  // the class alone.
  rwEngine->LibComponents[{9100, "B"}] = "TrwlDBDTReport";
  rwEngine->LibComponents[{9200, "B"}] = "TrwlPrEeFiltReport";
  const int32_t m = mailableEe, p1 = plain1Ee, p2 = plain2Ee;
  // Report groups 80, 80, 90 and divisions 5, 6, 5; p2 has the secondary group 95.
  server.Update(1, "EE", m,
                {{"PR_EE_REPORT_MB_GROUP_NBR", Variant(80)}, {"CO_DIVISION_NBR", Variant(5)}});
  server.Update(1, "EE", p1,
                {{"PR_EE_REPORT_MB_GROUP_NBR", Variant(80)}, {"CO_DIVISION_NBR", Variant(6)}});
  // The only employee with a secondary group, so each full split ends with one more copy, "1;95",
  // holding the same numbers as "1;90".
  server.Update(1, "EE", p2,
                {{"PR_EE_REPORT_MB_GROUP_NBR", Variant(90)},
                 {"PR_EE_REPORT_SEC_MB_GROUP_NBR", Variant(95)},
                 {"CO_DIVISION_NBR", Variant(5)}});
  struct Case {
    const char* what;
    int32_t nbr;
    std::vector<int32_t> divisions;
    const char* shown;
    AssignRows expected;
  };
  // With divisions 5 and 6 all three employees match: group 80 has employees in both, while 90 and
  // 95 have p2 in division 5. With division 6 alone only p1 matches, which leaves one group. One
  // group means no narrowing, so Employees still lists all three.
  const std::vector<Case> cases{
      {"division class: divisions narrowed per group",
       9100,
       {5, 6},
       "Divisions",
       {{"1;80", {5, 6}}, {"1;90", {5}}, {"1;95", {5}}}},
      {"division class: employees narrowed per group",
       9100,
       {5, 6},
       "Employees",
       {{"1;80", {m, p1}}, {"1;90", {p2}}, {"1;95", {p2}}}},
      {"division class: division 6 selects one group, parameters kept",
       9100,
       {6},
       "Employees",
       {{"1;80", {m, p1, p2}}}},
      {"employee-filter class: divisions neither select nor change",
       9200,
       {6},
       "Divisions",
       {{"1;80", {6}}, {"1;90", {6}}, {"1;95", {6}}}},
      {"employee-filter class: employees narrowed per group",
       9200,
       {6},
       "Employees",
       {{"1;80", {m, p1}}, {"1;90", {p2}}, {"1;95", {p2}}}},
  };
  // The list is rebuilt for each case because an assignment replaces its entries.
  for (const Case& c : cases) {
    TrwReportList list;
    Entry(list, c.nbr, "B",
          {{"Clients", AssignTestArray({1})},
           {"Employees", AssignTestArray({m, p1, p2})},
           {"Divisions", AssignTestArray(c.divisions)}});
    EXPECT_EQ(Run(list, c.shown), c.expected) << c.what;
  }
}

// Payroll checks carried as a data set: the vouchers of an e-mailable employee of a
// voucher group are "Memo" checks, or with "DontPrintBankInfo" the checks marked Voucher.
TEST_F(VmrAssignment, CheckDataSetsSplitVouchersByTheBankInfoParameter) {
  Ref<TqxClientDataSet> checks = zb::Construct<TqxClientDataSet>();
  checks->FieldDefs().Add("ID", zb::TFieldType::ftInteger);
  checks->FieldDefs().Add("EE_NBR", zb::TFieldType::ftInteger);
  checks->FieldDefs().Add("Voucher", zb::TFieldType::ftInteger);
  checks->FieldDefs().Add("CheckNumberOrVoucher", zb::TFieldType::ftString, 10);
  checks->CreateDataSet();
  // Each row differs from the first in one field. Row 2 is not marked Voucher, row 3 has a number
  // in place of "Memo", and row 4 belongs to an employee without password and address.
  const struct {
    int32_t id, ee, voucher;
    const char* numberOrVoucher;
  } rows[] = {{1, mailableEe, 1, "Memo"},
              {2, mailableEe, 0, "Memo"},
              {3, mailableEe, 1, "1001"},
              {4, plain1Ee, 1, "Memo"}};
  for (const auto& r : rows) {
    checks->Append();
    checks->FieldByName("ID")->SetAsInteger(r.id);
    checks->FieldByName("EE_NBR")->SetAsInteger(r.ee);
    checks->FieldByName("Voucher")->SetAsInteger(r.voucher);
    checks->FieldByName("CheckNumberOrVoucher")->SetAsString(r.numberOrVoucher);
    checks->Post();
  }
  // The whole data set travels as one string inside a Variant, so it can be an element of the
  // DataSets array.
  const Variant packet(zb::WriteDataPacket(checks.get(), true, false, true)->GetAsString());
  // The same form of tag as for vouchers listed by number: both kinds of input must lead to the
  // same address for the mail.
  const AnsiString employeeTag = "1;40;;" + std::to_string(mailableEe) + ";pw1;one@x.test";
  struct Case {
    bool bankInfoOff;
    // By "Memo" the employee's checks 1 and 2 are split off, by the Voucher mark 1 and 3. Check 4
    // has both, but stays with the group in either case because its employee cannot be e-mailed.
    AssignRows expected;  // each copy's tag and the IDs of its checks
  } cases[] = {
      {false, {{employeeTag, {1, 2}}, {"1;40", {3, 4}}}},
      {true, {{employeeTag, {1, 3}}, {"1;40", {2, 4}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bankInfoOff ? "DontPrintBankInfo" : "no DontPrintBankInfo");
    TrwReportList list;
    std::vector<std::pair<const char*, Variant>> params{{"DataSets", zb::VarArrayOf({packet})}};
    // The parameter is left out in the other case, not set to false, so its absence is what is
    // tested there.
    if (c.bankInfoOff) params.emplace_back("DontPrintBankInfo", Variant(true));
    Entry(list, 220, "S", params);
    TVmrSettings settings;
    // Called directly instead of through Run, since the check numbers have to be unpacked from
    // each copy's data set first.
    AssignVmrMailBoxGroups(list, settings);
    AssignRows got;
    for (int32_t i = 0; i < list.Count(); ++i) {
      const Variant sets = list.GetItem(i)->Params().FindParam("DataSets")->Value();
      // The way back from parameter to rows: the string goes into a memory stream, which is
      // rewound so that loading starts at its first byte.
      Ref<zb::TQxDualStreamHolder> stream = zb::TQxDualStreamHolder::CreateInMemory();
      stream->SetAsString(sets.GetElement(sets.LowBound(1)).AsString());
      stream->SetPosition(0);
      Ref<TqxClientDataSet> part = zb::Construct<TqxClientDataSet>();
      part->LoadFromDataPacket(Ref<zb::IQxDualStream>(stream));
      std::vector<int32_t> ids;
      // The rows are read in stored order, so the comparison also shows that a split keeps the
      // order of the checks.
      for (part->First(); !part->Eof(); part->Next())
        ids.push_back(part->FieldByName("ID")->AsInteger());
      got.emplace_back(list.GetItem(i)->VmrTag, ids);
    }
    EXPECT_EQ(got, c.expected);
  }
}

// An assignment is all or nothing: one bad entry must leave the entries before it untagged and
// unsplit. An entry that cannot be given a group is a different matter and raises no error.
TEST_F(VmrAssignment, FailuresLeaveTheListAndNotReadyCopiesOnce) {
  struct Case {
    std::vector<std::pair<const char*, Variant>> params;
    int32_t nbr;
    const char* text;
  };
  // Clients must be an array of exactly one element. It is missing in the first case, has two
  // elements in the second, and is a bare number in the third, which gets the same message as two
  // elements.
  const std::vector<Case> cases{
      {{}, 9000, "Parameter Clients is not found"},
      {{{"Clients", AssignTestArray({1, 2})}},
       9000,
       "Parameter Clients should have only one element"},
      {{{"Clients", Variant(1)}}, 9000, "Parameter Clients should have only one element"},
  };
  for (const Case& c : cases) {
    TrwReportList list;
    // A valid entry comes first on purpose. Tagging entries one by one as they are read would have
    // marked it before the second one fails.
    Entry(list, 9000, "B",
          {{"Clients", AssignTestArray({1})}, {"Companies", AssignTestArray({co2})}});
    Entry(list, c.nbr, "B", c.params);
    TVmrSettings settings;
    try {
      AssignVmrMailBoxGroups(list, settings);
      ADD_FAILURE() << "no failure for " << c.text;
    } catch (const zb::Exception& e) {
      // The message is searched for, not compared, so the test allows other text around it.
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0)->VmrTag, "");
  }

  // Report 500 of level "B" has this same class and is assigned normally in an earlier test.
  // Report 257 of level "S" is refused.
  rwEngine->LibComponents[{257, "S"}] = "TrwlPayrollReport";
  TrwReportList payroll;
  Entry(payroll, 257, "S", {});
  TVmrSettings settings;
  // Just the one exception type is caught, so another error would escape and fail the test.
  try {
    AssignVmrMailBoxGroups(payroll, settings);
    ADD_FAILURE() << "no failure for report 257";
  } catch (const EInconsistentData& e) {
    EXPECT_STREQ(e.what(),
                 "This report should NOT be set up as a payroll report.\rDO NOT add it to the "
                 "Reports - Setup Reports screen.");
    EXPECT_EQ(e.HelpContext(), 1000022);
  }

  // Without the client's group for payroll checks, report 9000 gets no group even though it is no
  // check report.
  server.Update(1, "CL", 1, {{"PR_CHECK_MB_GROUP_NBR", Variant::Null()}});
  TrwReportList notReady;
  // The stale tag makes the result meaningful: the entry must come back once with its tag cleared,
  // not merely left alone.
  Entry(notReady, 9000, "B", {{"Clients", AssignTestArray({1})}})->VmrTag = "old";
  EXPECT_EQ(Run(notReady, "Clients"), (AssignRows{{"", {1}}}));
}

}  // namespace
}  // namespace qx::test
