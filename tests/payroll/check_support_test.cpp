// Check support rules: the printing order of checks, the exclusion of scheduled lines, the
// number filters and the pay-frequency test.
#include "payroll/checks/check_support.h"

#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"
#include "data/datasets/client_dataset.h"
#include "data/utils/payroll_codes.h"
#include "payroll/lines/lines_to_add.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/taxes/historical_taxes.h"

namespace qx::test {
namespace {

using zb::Variant;

// Each expected text is built from three parts: the secondary fields, the primary fields, then the
// fixed CHECK_TYPE;PAYMENT_SERIAL_NUMBER. Secondary codes '1' to '4' add one more level each, so
// '3' with 'S' gives division, branch and department before SOCIAL_SECURITY_NUMBER, while '0' adds
// neither a field nor a separator.
TEST(CheckSortOrder, SecondaryTimesPrimary) {
  const char* dbdt4 =
      "CUSTOM_DIVISION_NUMBER;CUSTOM_BRANCH_NUMBER;CUSTOM_DEPARTMENT_NUMBER;CUSTOM_TEAM_NUMBER";
  struct Case {
    // Variants rather than strings, because either code may be Null and must still give a usable
    // order.
    Variant secondary, primary;
    std::string expected;
  } cases[] = {
      {Variant("0"), Variant("A"), "LAST_NAME;FIRST_NAME;CHECK_TYPE;PAYMENT_SERIAL_NUMBER"},
      {Variant("0"), Variant("E"), "CUSTOM_EMPLOYEE_NUMBER;CHECK_TYPE;PAYMENT_SERIAL_NUMBER"},
      {Variant("0"), Variant("S"), "SOCIAL_SECURITY_NUMBER;CHECK_TYPE;PAYMENT_SERIAL_NUMBER"},
      {Variant("1"), Variant("A"),
       "CUSTOM_DIVISION_NUMBER;LAST_NAME;FIRST_NAME;CHECK_TYPE;PAYMENT_SERIAL_NUMBER"},
      {Variant("2"), Variant("E"),
       "CUSTOM_DIVISION_NUMBER;CUSTOM_BRANCH_NUMBER;CUSTOM_EMPLOYEE_NUMBER;CHECK_TYPE;"
       "PAYMENT_SERIAL_NUMBER"},
      {Variant("3"), Variant("S"),
       "CUSTOM_DIVISION_NUMBER;CUSTOM_BRANCH_NUMBER;CUSTOM_DEPARTMENT_NUMBER;"
       "SOCIAL_SECURITY_NUMBER;CHECK_TYPE;PAYMENT_SERIAL_NUMBER"},
      {Variant("4"), Variant("E"),
       std::string(dbdt4) + ";CUSTOM_EMPLOYEE_NUMBER;CHECK_TYPE;PAYMENT_SERIAL_NUMBER"},
      // Outside '0'..'4': no secondary fields, but the leading ";" stays.
      {Variant("9"), Variant("A"), ";LAST_NAME;FIRST_NAME;CHECK_TYPE;PAYMENT_SERIAL_NUMBER"},
      {Variant::Null(), Variant("E"), ";CUSTOM_EMPLOYEE_NUMBER;CHECK_TYPE;PAYMENT_SERIAL_NUMBER"},
      // No known primary code: the secondary fields alone, or nothing.
      {Variant("4"), Variant("X"), std::string(dbdt4) + ";CHECK_TYPE;PAYMENT_SERIAL_NUMBER"},
      {Variant("0"), Variant::Null(), "CHECK_TYPE;PAYMENT_SERIAL_NUMBER"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckSortOrderText(c.secondary, c.primary), c.expected)
        << c.secondary.AsString() << "/" << c.primary.AsString();
}

// Each row sets at most one exclusion flag, so the table fixes what a flag does alone and not how
// two combine. With kDDExceptNet a direct deposit line goes only when wholeCheckNo is true. With
// kExceptPension a line without direct deposit goes unless its type is M3, M5 or a retirement
// type, or no type can be found.
TEST(ScheduledLineExclusion, FlagsTimesDirectDepositTimesCodeType) {
  enum Flag { kNone, kDD, kDDExceptNet, kAll, kExceptPension };
  struct Case {
    Flag flag;
    bool scheduled, directDeposit, wholeCheckNo;
    const char* codeType;  // nullptr: the scheduled E/D has no CL_E_DS_NBR
    bool excluded;
  } cases[] = {
      {kNone, true, true, true, "D1", false},
      {kDD, true, true, false, "D1", true},
      {kDD, true, false, false, "D7", false},
      {kDDExceptNet, true, true, true, "D1", true},
      {kDDExceptNet, true, true, false, "D1", false},  // the net direct deposit stays
      {kDDExceptNet, true, false, true, "D7", false},
      {kAll, true, false, false, "D7", true},
      {kAll, true, true, false, "D1", false},  // direct deposits stay
      {kAll, false, false, false, nullptr, false},
      {kExceptPension, true, false, false, "D7", true},
      {kExceptPension, true, false, false, "D1", true},
      {kExceptPension, true, false, false, "M3", false},
      {kExceptPension, true, false, false, "M5", false},
      {kExceptPension, true, false, false, "DB", false},  // a retirement type
      {kExceptPension, true, false, false, nullptr, false},
      {kExceptPension, true, true, false, "D7", false},
  };
  // The DB row below holds only if DB counts as a retirement type. Asserting it first stops the
  // test here if that changes, instead of blaming the exclusion rule.
  ASSERT_TRUE(RetirementDeductionType("DB"));
  for (const Case& c : cases) {
    TScheduledLineFacts f;
    // For kNone all four comparisons are false, which gives the case with no exclusion requested.
    f.excludeDD = c.flag == kDD;
    f.excludeDDExceptNet = c.flag == kDDExceptNet;
    f.excludeAllScheduled = c.flag == kAll;
    f.excludeExceptPension = c.flag == kExceptPension;
    f.hasScheduledED = c.scheduled;
    f.hasDirectDeposit = c.directDeposit;
    f.deductWholeCheckNo = c.wholeCheckNo;
    // A null codeType clears hasClED as well, so the missing E/D and its missing type stay
    // consistent.
    f.hasClED = c.codeType != nullptr;
    f.edCodeType = c.codeType ? c.codeType : "";
    EXPECT_EQ(ScheduledLineExcluded(f), c.excluded)
        << "flag " << int(c.flag) << " dd " << c.directDeposit << " type "
        << (c.codeType ? c.codeType : "-");
  }
}

// A dataset with integer and text columns, and one row of the values given (Null where not
// given).
zb::Ref<TqxClientDataSet> CheckSupportRows(
    std::vector<std::pair<const char*, zb::TFieldType>> columns,
    std::vector<std::vector<Variant>> rows) {
  zb::Ref<TqxClientDataSet> ds = zb::Construct<TqxClientDataSet>();
  // Text columns are two characters wide, enough for codes such as "M3"; a longer test value needs
  // a larger size here.
  for (auto& [name, type] : columns)
    ds->FieldDefs().Add(name, type, type == zb::TFieldType::ftString ? 2 : 0);
  ds->CreateDataSet();
  for (const auto& row : rows) {
    ds->Append();
    // Values go to columns by position, so a row must not have more values than there are columns.
    // A shorter row leaves its last columns unset.
    for (size_t i = 0; i < row.size(); ++i) ds->Field(int32_t(i))->SetValue(row[i]);
    ds->Post();
  }
  // The last row posted is still current, so a caller with several rows has to call First before
  // reading from the top.
  return ds;
}

TEST(ScheduledLineExclusion, ReadFromTheCheckAndItsRows) {
  const auto S = zb::TFieldType::ftString;
  const auto I = zb::TFieldType::ftInteger;
  auto check =
      CheckSupportRows({{"EXCLUDE_DD", S},
                        {"EXCLUDE_DD_EXCEPT_NET", S},
                        {"EXCLUDE_ALL_SCHED_E_D_CODES", S},
                        {"EXCLUDE_SCH_E_D_EXCEPT_PENSION", S}},
                       {{Variant::Null(), Variant::Null(), Variant::Null(), Variant("Y")}});
  // Number 6 deliberately has no row in the scheduled table; it drives the error case at the end.
  auto lines = CheckSupportRows({{"EE_SCHEDULED_E_DS_NBR", I}}, {{Variant(5)}, {Variant(6)}});
  // The direct deposit number is Null because a line with direct deposit would stay even with type
  // D7, and the second expectation would fail.
  auto scheduled = CheckSupportRows({{"EE_SCHEDULED_E_DS_NBR", I},
                                     {"EE_DIRECT_DEPOSIT_NBR", I},
                                     {"DEDUCT_WHOLE_CHECK", S},
                                     {"CL_E_DS_NBR", I}},
                                    {{Variant(5), Variant::Null(), Variant("N"), Variant(30)}});
  auto eds =
      CheckSupportRows({{"CL_E_DS_NBR", I}, {"E_D_CODE_TYPE", S}}, {{Variant(30), Variant("M3")}});
  zb::Ref<TqxPayrollCalculation> module = zb::Construct<TqxPayrollCalculation>();
  lines->First();
  EXPECT_FALSE(module->ScheduledEDExcludedFromCheck(*check, *lines, *scheduled, *eds));
  // Only the code type changes between the two calls, so the different answer shows that it is
  // read again each time.
  eds->Edit();
  eds->FieldByName("E_D_CODE_TYPE")->SetValue(Variant("D7"));
  eds->Post();
  EXPECT_TRUE(module->ScheduledEDExcludedFromCheck(*check, *lines, *scheduled, *eds));
  // A line whose scheduled E/D is missing names the table and the record.
  lines->Next();
  try {
    module->ScheduledEDExcludedFromCheck(*check, *lines, *scheduled, *eds);
    // FAIL records the failure and returns instead of throwing, so the handler below cannot
    // swallow it.
    FAIL() << "a missing scheduled E/D went unnoticed";
  } catch (const EInconsistentData& e) {
    EXPECT_STREQ(e.what(), "EE_SCHEDULED_E_DS record #6 is not found");
  }
}

// Numbers are matched whole, not as substrings: with "12 5", 5 and 12 pass but 2 does not,
// although it is a digit of 12. A Null number does not pass.
TEST(CheckNumberFilters, ANumberPassesWhenItIsOneOfTheText) {
  zb::Ref<TqxPayrollCalculation> module = zb::Construct<TqxPayrollCalculation>();
  module->SetAchNumberText("12 5");
  auto locals = CheckSupportRows({{"SY_LOCALS_NBR", zb::TFieldType::ftInteger}},
                                 {{Variant(5)}, {Variant(2)}, {Variant(12)}, {Variant::Null()}});
  std::vector<bool> passed;
  for (locals->First(); !locals->Eof(); locals->Next())
    passed.push_back(module->LocalNumberFilter(*locals));
  EXPECT_EQ(passed, (std::vector<bool>{true, false, true, false}));
  auto sui = CheckSupportRows({{"SY_SUI_NBR", zb::TFieldType::ftInteger}}, {{Variant(1)}});
  // 1 is refused for the same reason: it occurs in the text only as part of 12.
  EXPECT_FALSE(module->SUINumberFilter(*sui));
  // Replacing the text on the same module changes the next answer, so the filter follows the
  // current text.
  module->SetAchNumberText("1");
  EXPECT_TRUE(module->SUINumberFilter(*sui));
}

// The first code is tested against the combination given by the second. "D" accepts "M" but not
// "B", so the answer depends on both arguments, and the unmatched "X" gives false rather than an
// error.
TEST(PayFrequencyInCombination, ForwardsToTheCombinedCodes) {
  zb::Ref<TqxPayrollCalculation> module = zb::Construct<TqxPayrollCalculation>();
  EXPECT_TRUE(module->PayFrequencyInCombination("W", "K"));
  EXPECT_TRUE(module->PayFrequencyInCombination("M", "D"));
  EXPECT_FALSE(module->PayFrequencyInCombination("B", "D"));
  EXPECT_FALSE(module->PayFrequencyInCombination("X", "O"));
}

}  // namespace
}  // namespace qx::test
