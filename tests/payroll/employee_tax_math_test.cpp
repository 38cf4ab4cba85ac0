// The federal, FICA, EIC and state tax arithmetic on plain values: golden cases worked out
// by hand on the test's own tables, compared in cents after the booking's rounding.
#include "payroll/taxes/employee_tax_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "data/utils/payroll_rounding.h"

namespace qx::test {
namespace {

// An amount as the booking stores it, in whole cents.
int64_t TaxCents(double amount) { return std::llround(RoundToCents(amount) * 100); }

// Annual federal tables: single and married, both starting with a 0 % row.
const TFederalBracket kSingleTable[] = {
    {0, 2650, 0}, {2650, 10000, 0.10}, {10000, 30000, 0.15}, {30000, 60000, 0.25}};
// Each row holds a lower limit, an upper limit and a rate, and starts where the row before it
// ends. A gap or overlap would leave income untaxed or tax it twice. A full walk through the three
// taxed rows gives 1700 + 5250 + 15000.
const TFederalBracket kMarriedTable[] = {
    {0, 8000, 0}, {8000, 25000, 0.10}, {25000, 60000, 0.15}, {60000, 120000, 0.25}};
// Annual amount per allowance. It comes off the annualised wages before the bracket walk, so one
// allowance turns 31200 into 27550.
constexpr double kExemptionAmount = 3650;

// Baseline input which the federal tests vary one field at a time. Wages are per period: a weekly
// 600 is annualised to 31200, the first case of the bracket walk. No override, supplemental rate
// or visa is set, so a test that needs one must add it.
TFederalWithholdingInput WeeklySingle(double wages) {
  TFederalWithholdingInput in;
  in.wages = wages;
  in.periods = 52;
  in.brackets = kSingleTable;
  in.exemptionAmount = kExemptionAmount;
  in.dependents = 1;
  return in;
}

// These cases pass annual amounts straight to the table function, so the expected values are
// annual and unrounded. The per-period division and the overrides are tested separately through
// FederalWithholdingOf.
TEST(FederalTableTax, BracketWalk) {
  struct Case {
    const char* what;
    std::span<const TFederalBracket> table;
    int32_t exemptions;
    double annual;
    double expected;
  } cases[] = {
      // 31200 - 3650 = 27550: 7350 x 10 % + 17550 x 15 %.
      {"weekly single 600, one allowance", kSingleTable, 1, 31200, 3367.5},
      // 52000 - 7300 = 44700: 17000 x 10 % + 19700 x 15 %.
      {"bi-weekly married 2000, two allowances", kMarriedTable, 2, 52000, 4655},
      {"zero bracket", kSingleTable, 1, 5200, 0},
      // Nothing above the last row's 60000: 735 + 3000 + 7500.
      {"above the last row", kSingleTable, 0, 100000, 11235},
      {"no rows (no marital status)", {}, 0, 50000, 0},
  };
  // In the zero bracket case 5200 - 3650 leaves 1550, which stays inside the first row (up to
  // 2650) at 0 %. An empty table gives 0 rather than an error.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(FederalTableTaxOf(c.table, kExemptionAmount, c.exemptions, c.annual),
                     c.expected)
        << c.what;
}

TEST(FederalTableTax, MoreAllowancesThanWagesNeverGiveNegativeTax) {
  // A table whose first row already taxes: 5200 - 3 x 3650 < 0 is held at 0.
  const TFederalBracket taxedFromZero[] = {{0, 10000, 0.10}, {10000, 50000, 0.20}};
  // This table is needed to show the floor: 5200 - 10950 is -5750, and 10 % of it would give -575.
  // The 0 % first row of kSingleTable would turn any such negative amount into 0 by itself.
  EXPECT_EQ(FederalTableTaxOf(taxedFromZero, kExemptionAmount, 3, 5200), 0);
  EXPECT_EQ(FederalTableTaxOf(kSingleTable, kExemptionAmount, 3, 5200), 0);
}

// The second argument of FederalWithholdingOf is tax already accumulated by the caller. It is 0
// here, so the result is the table tax divided by the periods, plus any override.
TEST(FederalWithholding, TableTaxPerPeriod) {
  EXPECT_EQ(TaxCents(FederalWithholdingOf(WeeklySingle(600), 0)), 6476);  // 3367.5 / 52
  TFederalWithholdingInput married = WeeklySingle(2000);
  married.periods = 26;
  married.brackets = kMarriedTable;
  married.dependents = 2;
  EXPECT_EQ(TaxCents(FederalWithholdingOf(married, 0)), 17904);  // 4655 / 26
  // 100 x 52 - 3650 = 1550 lies in the 0 % row.
  EXPECT_EQ(TaxCents(FederalWithholdingOf(WeeklySingle(100), 0)), 0);
  // With no brackets the table tax is 0, yet the employee's additional amount of 20 is still
  // withheld. Missing rows therefore do not switch off the overrides.
  TFederalWithholdingInput noStatus = WeeklySingle(600);
  noStatus.brackets = {};
  noStatus.employeeOverride = 20;
  noStatus.employeeOverrideType = 'M';
  EXPECT_EQ(TaxCents(FederalWithholdingOf(noStatus, 0)), 2000);
}

// The types fall into two pairs. 'A' (amount) and 'P' (percentage of wages) replace the table tax:
// 20.00, or 20 % of 1000 = 200.00. 'M' (amount) and 'E' (percentage) add to it: 160.05 + 20 =
// 180.05, or 160.05 + 200 = 360.05.
TEST(FederalWithholding, OverrideTable) {
  // Weekly single 1000, one allowance: table tax 8322.5 / 52 = 160.048...
  struct Case {
    char eeType;
    // 'N' lets every employee override through, 'Y' stops the adding types 'E' and 'M', 'R' stops
    // the replacing types 'A' and 'P', and 'B' stops both pairs. A stopped override leaves the
    // plain table tax of 160.05.
    char excludeAdditional;
    char checkType;  // 0: no check override
    char checkKind;  // CHECK_TYPE '3', 'Q', 'Y' or 'R'
    int64_t cents;
  } cases[] = {
      {'A', 'N', 0, 'R', 2000},
      {'A', 'Y', 0, 'R', 2000},
      {'A', 'R', 0, 'R', 16005},
      {'A', 'B', 0, 'R', 16005},
      {'P', 'N', 0, 'R', 20000},
      {'P', 'Y', 0, 'R', 20000},
      {'P', 'R', 0, 'R', 16005},
      {'E', 'N', 0, 'R', 36005},
      {'E', 'R', 0, 'R', 36005},
      {'E', 'Y', 0, 'R', 16005},
      {'E', 'B', 0, 'R', 16005},
      {'M', 'N', 0, 'R', 18005},
      {'M', 'R', 0, 'R', 18005},
      {'M', 'Y', 0, 'R', 16005},
      {'M', 'B', 0, 'R', 16005},
      // The employee's override is not used on third-party and setup checks.
      {'A', 'N', 0, '3', 16005},
      {'A', 'N', 0, 'Q', 16005},
      {'M', 'N', 0, 'Y', 16005},
      // A check override of 10 wins over the employee's, whatever the exclusion.
      {'A', 'B', 'A', 'R', 1000},
      {'A', 'B', 'P', 'R', 10000},
      {'A', 'B', 'E', 'R', 26005},
      {'A', 'B', 'M', 'R', 17005},
      {'A', 'N', 'M', 'Q', 17005},
  };
  for (const Case& c : cases) {
    TFederalWithholdingInput in = WeeklySingle(1000);
    in.employeeOverride = 20;
    in.employeeOverrideType = c.eeType;
    in.excludeAdditional = c.excludeAdditional;
    // The three special check kinds share one flag, so '3', 'Q' and 'Y' must behave alike. The
    // flag silences the employee's override but not the check's: the last case, on a 'Q' check,
    // still adds 10.
    in.setupOrThirdPartyCheck = c.checkKind != 'R';
    // A type of 0 leaves checkOverride unset, which differs from an override of 0. When set, 10
    // means 10.00 for 'A', 10 % of 1000 = 100.00 for 'P', 160.05 + 100 for 'E' and 160.05 + 10 for
    // 'M'.
    if (c.checkType) {
      in.checkOverride = 10;
      in.checkOverrideType = c.checkType;
    }
    EXPECT_EQ(TaxCents(FederalWithholdingOf(in, 0)), c.cents)
        << c.eeType << c.excludeAdditional << (c.checkType ? c.checkType : '-') << c.checkKind;
  }
}

// The supplemental rate gives 1000 x 25 % = 250.00 flat. Both the 7 passed in as accumulated tax
// and the employee's added override disappear from the result, so neither 'E' (another 100) nor
// 'M' (another 10) shows.
TEST(FederalWithholding, SupplementalReplacesAddedOverrides) {
  for (char type : {'E', 'M'}) {
    TFederalWithholdingInput in = WeeklySingle(1000);
    in.employeeOverride = 10;
    in.employeeOverrideType = type;
    in.supplemental = true;
    in.supplementalPercentage = 0.25;
    EXPECT_EQ(TaxCents(FederalWithholdingOf(in, 7)), 25000) << type;
  }
  TFederalWithholdingInput noRate = WeeklySingle(1000);
  noRate.supplemental = true;  // a rate of 0 means the table
  EXPECT_EQ(TaxCents(FederalWithholdingOf(noRate, 0)), 16005);
}

// The 651 in the sum below is the weekly 600 plus 51 for the visa. Over a year that lifts the
// taxed amount from 27550 to 30202, just past 30000 into the 25 % row, and the weekly tax from
// 64.76 to 72.80.
TEST(FederalWithholding, VisaAddsAnnualAmountPerPeriod) {
  TFederalWithholdingInput in = WeeklySingle(600);
  in.nonResidentVisa = true;
  // 651 x 52 - 3650 = 30202: 735 + 3000 + 202 x 25 % = 3785.5 / 52.
  EXPECT_EQ(TaxCents(FederalWithholdingOf(in, 0)), 7280);

  // Dates are day numbers. The visa counts when it has a number, a type other than "N" or "U", and
  // an expiry date that is present and not before the check date: 45000 still applies, 44999 does
  // not.
  const double checkDate = 45000;
  struct Case {
    const char* number;
    const char* type;
    std::optional<double> expires;
    bool applies;
  } cases[] = {
      {"", "F", 45100, false},          {"V1", "N", 45100, false}, {"V1", "U", 45100, false},
      {"V1", "F", std::nullopt, false}, {"V1", "F", 44999, false}, {"V1", "F", 45000, true},
      {"V1", "J", 45100, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NonResidentVisaApplies(c.number, c.type, c.expires, checkDate), c.applies)
        << c.number << "/" << c.type;
}

// Negative wages produce no table tax and no refund. What remains is the accumulated 3 plus the
// employee's additional 20, so 23.00.
TEST(FederalWithholding, NegativeWagesKeepOnlyOverrides) {
  TFederalWithholdingInput in = WeeklySingle(-50);
  in.employeeOverride = 20;
  in.employeeOverrideType = 'M';
  in.nonResidentVisa = true;
  EXPECT_EQ(TaxCents(FederalWithholdingOf(in, 3)), 2300);
}

// Taxable wages and withheld-on wages are two separate sums. The 1000 and the blocked 400 make
// 1400 taxable, but the table sees only the 1000, which gives the same 160.05 as the override
// tests.
TEST(FederalTax, LinesExemptionsAndMakeUp) {
  const TFederalLine lines[] = {
      {true, 1000, 'I', 'I', 'N', 0}, {true, 300, 'E', 'I', 'N', 0},  // exempt: not taxable
      {true, 200, 'I', 'E', 'N', 0},                                  // exempt at the E/D
      {true, 400, 'X', 'I', 'N', 0},   // blocked: taxable, not withheld on
      {false, 999, 'I', 'I', 'N', 0},  // not an earning
  };
  TFederalCheckInput in;
  in.lines = lines;
  // The wages are left at 0 because FederalTaxOf works them out from the lines. The other fields
  // of the withholding input are used as set here.
  in.withholding = WeeklySingle(0);
  TFederalTaxResult r = FederalTaxOf(in);
  EXPECT_EQ(TaxCents(r.taxableWages), 140000);
  EXPECT_EQ(TaxCents(r.tax), 16005);

  // The make-up of an earlier shortfall is added on top of the table tax: 160.05 + 30.
  in.shortfallMakeUp = 30;
  EXPECT_EQ(TaxCents(FederalTaxOf(in).tax), 19005);

  TFederalCheckInput excluded = in;  // EXCLUDE_FEDERAL also drops the make-up
  excluded.withholding.excludeFederal = true;
  r = FederalTaxOf(excluded);
  EXPECT_EQ(TaxCents(r.taxableWages), 140000);
  EXPECT_EQ(r.tax, 0);

  TFederalCheckInput blocked = in;  // employee 'X': wages taxable, nothing withheld
  blocked.employeeExempt = 'X';
  r = FederalTaxOf(blocked);
  EXPECT_EQ(TaxCents(r.taxableWages), 140000);
  // Blocking the employee stops the table tax but not the make-up, unlike EXCLUDE_FEDERAL above,
  // which drops both.
  EXPECT_EQ(r.tax, 30);

  // An exempt company and an exempt employee ('E') have the same effect: no taxable wages and no
  // tax, with even the make-up of 30 left out.
  for (bool company : {true, false}) {
    TFederalCheckInput exempt = in;
    exempt.companyExempt = company;
    exempt.employeeExempt = company ? 'I' : 'E';
    r = FederalTaxOf(exempt);
    EXPECT_EQ(r.taxableWages, 0);
    EXPECT_EQ(r.tax, 0);
  }
}

// A line with its own override is taxed by that override and leaves the wages the table works on,
// but stays in the taxable wages: 1200 in every case, with the table applied to 1000.
TEST(FederalTax, EDLevelOverrides) {
  struct Case {
    char type;
    char checkKind;
    int64_t cents;
  } cases[] = {
      {'A', 'R', 17505},  // 15 + table of 1000
      {'P', 'R', 18005},  // 10 % of 200 + table of 1000
      {'N', 'R', 16005},  // no type: nothing added, the line is not withheld on either
      {'A', '3', 21005},  // third party: the line counts in the wages (1200)
  };
  for (const Case& c : cases) {
    const TFederalLine lines[] = {{true, 1000, 'I', 'I', 'N', 0},
                                  {true, 200, 'I', 'I', c.type, c.type == 'A' ? 15.0 : 10.0}};
    TFederalCheckInput in;
    in.lines = lines;
    in.withholding = WeeklySingle(0);
    // On a third-party check the line override is ignored and its 200 returns to the table: 62400
    // - 3650 = 58750 gives 10922.5 a year, or 210.05 a week instead of 175.05.
    in.withholding.setupOrThirdPartyCheck = c.checkKind != 'R';
    const TFederalTaxResult r = FederalTaxOf(in);
    EXPECT_EQ(TaxCents(r.taxableWages), 120000);
    EXPECT_EQ(TaxCents(r.tax), c.cents) << c.type << c.checkKind;
  }
}

// In each case the booked tax plus the shortfall equals the tax asked for, and the net falls by
// the booked tax. When negative nets are not allowed the net ends no lower than 0. With a net of
// -10 that means booking -10, and the shortfall grows to 50 + 10 = 60.
TEST(TaxBooking, AgainstTheNet) {
  struct Case {
    double tax, net;
    bool allowNegative;
    double bookedTax, shortfall, netAfter;
    // Set only when something was left unbooked. A tax equal to the net (100 against 100) is
    // booked in full and records nothing.
    bool recorded;
  } cases[] = {
      {50, 100, false, 50, 0, 50, false},  {100, 100, false, 100, 0, 0, false},
      {150, 100, false, 100, 50, 0, true}, {150, 100, true, 150, 0, -50, false},
      {50, -10, false, -10, 60, 0, true},
  };
  for (const Case& c : cases) {
    const TTaxBooking b = BookTaxAgainstNet(c.tax, c.net, c.allowNegative);
    EXPECT_EQ(b.tax, c.bookedTax);
    EXPECT_EQ(b.shortfall, c.shortfall);
    EXPECT_EQ(b.net, c.netAfter);
    EXPECT_EQ(b.shortfallRecorded, c.recorded);
  }
  // A credit moves the net the other way from a tax. A positive one is booked whole; a negative
  // one works like a tax and is cut to the net, but the rest is not reported as a shortfall.
  struct CreditCase {
    double credit, net;
    bool allowNegative;
    double booked, netAfter;
  } credits[] = {
      {30, 100, false, 30, 130},
      {-40, 100, false, -40, 60},
      {-150, 100, false, -100, 0},  // a negative credit takes at most the net
      {-150, 100, true, -150, -50},
  };
  for (const CreditCase& c : credits) {
    const TCreditBooking b = BookCreditAgainstNet(c.credit, c.net, c.allowNegative);
    EXPECT_EQ(b.credit, c.booked);
    EXPECT_EQ(b.net, c.netAfter);
  }
}

// An entered tax is not cut to the net like a calculated one: it is accepted or raises an error.
// An excess of 0.0049 passes as rounding noise, while 0.0051 raises unless negative nets are
// allowed.
TEST(TaxBooking, EnteredTaxAboveNetByHalfACent) {
  EXPECT_NO_THROW(CheckEnteredTaxAgainstNet(100.0049, 100, false, "7"));
  EXPECT_NO_THROW(CheckEnteredTaxAgainstNet(100.0051, 100, true, "7"));
  try {
    // The blanks around the number check the trimming: the message must end in "EE #42".
    CheckEnteredTaxAgainstNet(100.0051, 100, false, "  42 ");
    FAIL() << "no error";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(e.MessageText(),
              "The tax amounts entered will create a negative check. Please, change them. EE #42");
  }
}

// Both an empty and an unknown frequency letter must raise, because the number of periods is later
// used as a divisor. The message quotes the letter as given and the employee number without its
// blanks.
TEST(TaxPeriods, FrequencyWithoutPeriodsNamesEmployee) {
  EXPECT_EQ(TaxPeriodsOrRaise("W", "1"), 52);
  EXPECT_EQ(TaxPeriodsOrRaise("B", "1"), 26);
  for (const char* letter : {"", "Z"}) {
    try {
      TaxPeriodsOrRaise(letter, " 42");
      FAIL() << "no error for '" << letter << "'";
    } catch (const EInconsistentData& e) {
      EXPECT_EQ(e.MessageText(),
                std::string("Tax frequency \"") + letter + "\" has no pay periods. EE #42");
    }
  }
  // The kernels never divide by zero periods.
  TFederalWithholdingInput noPeriods = WeeklySingle(10);
  noPeriods.periods = 0;
  EXPECT_THROW(FederalWithholdingOf(noPeriods, 0), EInconsistentData);
}

// --- federal step with the credit -------------------------------------------------------

TEicInput EicTable(char status, double federalTaxableWages) {
  // The three stages join up: 20 % of annual wages up to 8000 reaches exactly the 1600 that is
  // paid flat up to 16000. Beyond that, 10 % of the excess is taken off, so the credit runs out at
  // 32000. Wages are weekly and are annualised by the periods.
  TEicInput in;
  in.status = status;
  in.periods = 52;
  in.federalTaxableWages = federalTaxableWages;
  in.firstLimit = 8000;
  in.firstPercentage = 0.20;
  in.secondLimit = 16000;
  in.secondAmount = 1600;
  in.thirdPercentage = 0.10;
  // Later than day 38353, so the cases that do not set a date get the newer second limit for
  // status 'S'.
  in.checkDate = 40000;
  return in;
}

// The tax is booked first and the credit is then added to the net that is left. Amounts are
// rounded on booking, so the net comes out as 500 - 64.76 + 1.54 = 436.78 exactly in cents.
TEST(FederalAndEic, BooksTaxThenCredit) {
  TFederalAndEicInput in;
  in.calculated = {64.7596153846, 600.004};
  // The wages passed here are 0 on purpose: FederalAndEicOf must use the booked taxable wages of
  // 600 for the credit. Working on the 0 would give no credit at all.
  in.eic = EicTable('M', 0);
  in.net = 500;
  in.employeeNumber = "42";
  TFederalAndEicResult r = FederalAndEicOf(in);
  EXPECT_EQ(r.federalTaxableWages, 600);
  EXPECT_EQ(r.federalGrossWages, 600);
  EXPECT_EQ(TaxCents(r.federalTax), 6476);
  EXPECT_EQ(r.federalShortfall, 0);
  // Annual 31200: 1600 - 15200 x 10 % = 80 / 52 = 1.538...
  EXPECT_EQ(TaxCents(r.eic), 154);
  EXPECT_EQ(TaxCents(r.net), 50000 - 6476 + 154);

  // Of the 64.76 only 40 can be booked, leaving 24.76 as shortfall. The credit is not used to
  // cover it: the 1.54 stays in the net.
  in.net = 40;  // a shortfall, then the credit on the emptied net
  r = FederalAndEicOf(in);
  EXPECT_EQ(TaxCents(r.federalTax), 4000);
  EXPECT_EQ(TaxCents(r.federalShortfall), 2476);
  EXPECT_TRUE(r.shortfallRecorded);
  EXPECT_EQ(TaxCents(r.net), 154);

  // The whole tax is now booked, and the net drops to 40 - 64.76 + 1.54 = -23.22.
  in.allowNegativeNet = true;  // manual checks
  r = FederalAndEicOf(in);
  EXPECT_EQ(TaxCents(r.federalTax), 6476);
  EXPECT_FALSE(r.shortfallRecorded);
  EXPECT_EQ(TaxCents(r.net), 4000 - 6476 + 154);
}

TEST(FederalAndEic, CheckOverrideAndImportRule) {
  TFederalAndEicInput in;
  in.calculated = {64.76, 600};
  // Status 'N' earns no credit, so the net shows the effect of the tax alone.
  in.eic = EicTable('N', 0);
  in.net = 100;
  in.employeeNumber = "42";
  in.calculateOverrideTaxes = false;
  in.checkOverrideType = 'A';
  // The check's amount replaces the calculated 64.76. It is 0.0049 over the net, within the
  // half-cent tolerance, so it books as 100.00 and leaves exactly 0. At 100.0051 the step raises
  // instead of recording a shortfall.
  in.checkOverride = 100.0049;
  TFederalAndEicResult r = FederalAndEicOf(in);
  EXPECT_EQ(TaxCents(r.federalTax), 10000);
  EXPECT_EQ(r.net, 0);
  in.checkOverride = 100.0051;
  EXPECT_THROW(FederalAndEicOf(in), EInconsistentData);

  // Imported payroll: entered fields stay, the empty one is calculated.
  TFederalAndEicInput imported;
  // No taxable wages are entered at first, so the calculated 600.004 is rounded and used. The
  // entered tax and credit win over the calculated ones and are still rounded to cents, 12.345 to
  // 12.35 and 3.333 to 3.33.
  imported.calculated = {64.76, 600.004};
  imported.keepEnteredTax = true;
  imported.enteredTax = 12.345;
  imported.keepEnteredEic = true;
  imported.enteredEic = 3.333;
  imported.eic = EicTable('M', 0);
  imported.net = 500;
  r = FederalAndEicOf(imported);
  EXPECT_EQ(r.federalTaxableWages, 600);
  EXPECT_EQ(TaxCents(r.federalTax), 1235);
  EXPECT_EQ(TaxCents(r.eic), 333);
  // Entered wages now replace the calculated 600, and the entered tax is not worked out again from
  // them.
  imported.enteredTaxableWages = 777;
  r = FederalAndEicOf(imported);
  EXPECT_EQ(r.federalTaxableWages, 777);
  EXPECT_EQ(TaxCents(r.federalTax), 1235);
}

// Status 'M' uses the limits as they stand, 'B' halves both limits and the flat amount (4000,
// 8000, 800), and 'S' lowers the second limit by 1000 or 2000 depending on the check date. 'N' and
// blank give no credit.
TEST(EarnedIncomeCredit, BracketsStatusesAndDates) {
  struct Case {
    char status;
    double weekly;
    // The day number picks the rule for 'S'. An annual 14560 is below 15000 on day 38352 and earns
    // the full 1600; one day later it is 560 above 14000 and loses 56.
    double checkDate;
    int64_t cents;
  } cases[] = {
      {'M', 100, 40000, 2000},                           // 5200 x 20 % / 52
      {'M', 200, 40000, 3077},                           // 1600 / 52
      {'M', 400, 40000, 2154},                           // (1600 - 4800 x 10 %) / 52
      {'M', 700, 40000, 0},                              // past the phase-out: never negative
      {'B', 50, 40000, 1000},                            // limits halved: 2600 x 20 % / 52
      {'B', 100, 40000, 1538},                           // 800 / 52
      {'B', 200, 40000, 1077},                           // (800 - 2400 x 10 %) / 52
      {'S', 100, 40000, 2000}, {'S', 280, 38352, 3077},  // before 2005: second limit 15000
      {'S', 280, 38353, 2969},  // from 2005: 14000, (1600 - 560 x 10 %) / 52
      {'M', -100, 40000, 0},   {'N', 100, 40000, 0},    {' ', 100, 40000, 0},
  };
  for (const Case& c : cases) {
    TEicInput in = EicTable(c.status, c.weekly);
    in.checkDate = c.checkDate;
    EXPECT_EQ(TaxCents(EarnedIncomeCreditOf(in)), c.cents) << c.status << " " << c.weekly;
  }
  // An override on the check is paid even to an employee whose status gives no credit, but the
  // exclusion set below beats the override.
  TEicInput overridden = EicTable('N', 100);
  overridden.checkOverride = 12.34;
  EXPECT_EQ(TaxCents(EarnedIncomeCreditOf(overridden)), 1234);
  overridden.excluded = true;
  EXPECT_EQ(EarnedIncomeCreditOf(overridden), 0);
}

// --- OASDI and Medicare -----------------------------------------------------------------

TFicaInput Oasdi(double ytdWages, double ytdTax, double taxable, double tips = 0) {
  // With a base of 100000 and 6.2 %, the most that can be withheld in a year is 6200. The cases
  // compare the to-date tax with 6.2 % of the to-date wages, so ytdWages and ytdTax must be chosen
  // together: 50000 goes with 3100.
  TFicaInput in;
  in.ytdWages = ytdWages;
  in.ytdTax = ytdTax;
  in.taxable = taxable;
  in.tips = tips;
  in.limit = 100000;
  in.rate = 0.062;
  return in;
}

// At or above the base the tax is whatever is missing from 6200: 10 when 6190 was withheld. When a
// check crosses the base, wages fill the remaining room before tips: of 500, wages take 300 and
// tips 200 of their 400. Below the base a to-date difference of 0.10 is corrected either way, and
// 0.03 is ignored.
TEST(Fica, OasdiWageBase) {
  struct Case {
    const char* what;
    TFicaInput in;
    // All in cents. Gross is wages plus tips before the base cuts them, so it stays at 1000 even
    // where nothing is taxable.
    int64_t tax, taxable, tips, gross;
  } cases[] = {
      {"below", Oasdi(50000, 3100, 1000), 6200, 100000, 0, 100000},
      {"at the base", Oasdi(100000, 6190, 1000), 1000, 0, 0, 100000},
      {"at the base, all withheld", Oasdi(100000, 6200, 1000), 0, 0, 0, 100000},
      {"above", Oasdi(120000, 6200, 1000, 50), 0, 0, 0, 105000},
      {"crossing with tips", Oasdi(99500, 6169, 300, 400), 3100, 30000, 20000, 70000},
      {"crossing with wages", Oasdi(99500, 6169, 800, 100), 3100, 50000, 0, 90000},
      {"true-up 0.03 skipped", Oasdi(10000, 619.97, 1000), 6200, 100000, 0, 100000},
      {"true-up 0.10", Oasdi(10000, 619.90, 1000), 6210, 100000, 0, 100000},
      {"true-up -0.10", Oasdi(10000, 620.10, 1000), 6190, 100000, 0, 100000},
      {"no to-date amounts", Oasdi(0, 0, 1000), 6200, 100000, 0, 100000},
  };
  for (const Case& c : cases) {
    const TFicaResult r = OASDIOf(c.in);
    EXPECT_EQ(TaxCents(r.tax), c.tax) << c.what;
    EXPECT_EQ(TaxCents(r.taxable), c.taxable) << c.what;
    EXPECT_EQ(TaxCents(r.tips), c.tips) << c.what;
    EXPECT_EQ(TaxCents(r.gross), c.gross) << c.what;
  }
}

TEST(Fica, OverridesExclusionsAndMissingBase) {
  TFicaInput in = Oasdi(10000, 619.90, 1000);
  // The override replaces the whole tax, including the 0.10 true-up these to-date amounts would
  // bring.
  in.checkOverride = 12.34;
  EXPECT_EQ(TaxCents(OASDIOf(in).tax), 1234);
  // Excluding the check drops the tax, override included, but the wages are still reported as
  // taxable. The exemption set below removes the taxable and gross wages too.
  in.excludeCheck = true;
  TFicaResult r = OASDIOf(in);
  EXPECT_EQ(r.tax, 0);
  EXPECT_EQ(TaxCents(r.taxable), 100000);
  in.exempt = true;
  r = OASDIOf(in);
  EXPECT_EQ(r.taxable, 0);
  EXPECT_EQ(r.gross, 0);
  in = Oasdi(10000, 619.90, 1000);
  // With shortfalls disabled the missing 0.10 is not made up: 62.00 instead of 62.10.
  in.disableShortfalls = true;
  EXPECT_EQ(TaxCents(OASDIOf(in).tax), 6200);

  // A base of 0 or below (or Null) is no base: nothing refunded.
  for (double limit : {0.0, -1.0}) {
    // The to-date tax is exactly 6.2 % of 150000, so no true-up blurs the result. If 0 were taken
    // as a real base, these wages would be above it and the 62.00 would not be withheld.
    TFicaInput noBase = Oasdi(150000, 9300, 1000);
    noBase.limit = limit;
    EXPECT_EQ(TaxCents(OASDIOf(noBase).tax), 6200);
    noBase.rate = 0.0145;
    noBase.ytdTax = 2175;
    EXPECT_EQ(TaxCents(MedicareOf(noBase).tax), 1450);
  }
}

// The two taxes differ when the to-date wages equal the base. OASDI then returns just the missing
// tax, while Medicare still goes through the normal path with 0 taxable wages, where an override
// of 5 takes effect.
TEST(Fica, MedicareBaseOnlyStrictlyAbove) {
  // At the base, OASDI takes the base branch (override unused), Medicare goes on.
  TFicaInput oasdi = Oasdi(100000, 6200, 1000);
  oasdi.checkOverride = 5;
  EXPECT_EQ(TaxCents(OASDIOf(oasdi).tax), 0);
  TFicaInput medicare = oasdi;
  medicare.rate = 0.0145;
  medicare.ytdTax = 1450;
  TFicaResult r = MedicareOf(medicare);
  EXPECT_EQ(TaxCents(r.tax), 500);
  EXPECT_EQ(r.taxable, 0);
  EXPECT_EQ(TaxCents(r.gross), 100000);
  medicare.checkOverride.reset();
  // 1.45 % of 100000 is 1450, so 10 is missing. Nothing is taxable at the base, which makes the
  // whole tax of 10.00 the true-up.
  medicare.ytdTax = 1440;  // the true-up still applies at the base
  EXPECT_EQ(TaxCents(MedicareOf(medicare).tax), 1000);
  medicare.ytdWages = 100000.5;
  r = MedicareOf(medicare);
  EXPECT_EQ(TaxCents(r.tax), 1000);  // base branch: 1450 - 1440
  // Crossing: only the taxable wages are cut, tips are not Medicare's.
  TFicaInput crossing = Oasdi(99500, 1442.75, 800, 100);
  // 500 of room is left, so 800 is cut to 500 and 500 x 1.45 % = 7.25. The to-date tax of 1442.75
  // matches 99500 and adds no true-up.
  crossing.rate = 0.0145;
  r = MedicareOf(crossing);
  EXPECT_EQ(TaxCents(r.taxable), 50000);
  EXPECT_EQ(TaxCents(r.tax), 725);
  EXPECT_EQ(r.tips, 0);
}

// Lines that are not earnings, or have either of the last two flags set, are left out of both
// taxes. A negative earning reduces the sum: 1000 - 100 = 900.
TEST(Fica, LinesCounted) {
  const TFicaLine lines[] = {
      {true, false, 1000, false, false}, {true, true, 50, false, false},
      {true, false, 300, true, false},   {true, false, 200, false, true},
      {false, false, 999, false, false}, {true, false, -100, false, false},
  };
  TFicaInput oasdi;
  // The flag chooses where tips go. For OASDI the 50 is summed apart, since wages have first call
  // on the base; for Medicare it joins the wages and makes 950.
  AddFicaWages(lines, true, oasdi);
  EXPECT_EQ(oasdi.taxable, 900);
  EXPECT_EQ(oasdi.tips, 50);
  TFicaInput medicare;
  AddFicaWages(lines, false, medicare);
  EXPECT_EQ(medicare.taxable, 950);
  EXPECT_EQ(medicare.tips, 0);
}

// --- state ------------------------------------------------------------------------------

const TStateChartRow kStateBrackets[] = {
    {0, 10000, 0.02}, {10000, 40000, 0.04}, {40000, 999999, 0.06}};

TStateStatusRow StandardStatus() {
  TStateStatusRow m;
  m.nbr = 11;
  // The standard deduction is 10 % of annual wages plus 500, held between 2000 and 4000. A wage of
  // 10400 would give 1540 and is raised to 2000; 52000 would give 5700 and is cut to 4000.
  m.deductionMinimum = 2000;
  m.deductionPercent = 0.10;
  m.deductionFlat = 500;
  m.deductionMaximum = 4000;
  m.perExemptionAllowance = 1500;
  // The first allowance is the personal one at 1500 and the rest count as dependents at 1000 each.
  // Above 100000 a year the dependents' amount drops to the 500 set below.
  m.personalExemptions = 1;
  m.perDependentAllowance = 1000;
  m.highIncomeAmount = 100000;
  m.highIncomePerExemptAllowance = 500;
  return m;
}

// The returned input keeps the address of status, so the row must outlive every use of it. A
// temporary is acceptable only where the pointer is replaced before the calculation.
TStateMethodInput WeeklyState(const TStateStatusRow& status, double wages, int32_t allowances,
                              const char* state = "ZZ") {
  TStateMethodInput in;
  in.state = state;
  // The code is padded to two characters, and the blank shows up in the error message of the
  // missing status test.
  in.maritalStatus = "S ";
  in.checkDate = 45000;
  in.periods = 52;
  in.wages = wages;
  in.allowances = allowances;
  in.status = &status;
  in.chart.brackets = kStateBrackets;
  return in;
}

// The last argument chooses between taxing each slice at its own rate and taxing the whole amount
// at the rate of the bracket it falls in. For 50000 that is 200 + 1200 + 600 = 2000 against 6 % of
// it all, 3000. Income beyond the last row's limit adds nothing, so 2000000 is taxed as 999999.
TEST(StateChartTax, Brackets) {
  EXPECT_DOUBLE_EQ(StateChartTaxOf(kStateBrackets, 5000, false), 100);
  EXPECT_DOUBLE_EQ(StateChartTaxOf(kStateBrackets, 10000, false), 200);
  EXPECT_DOUBLE_EQ(StateChartTaxOf(kStateBrackets, 50000, false), 2000);
  EXPECT_DOUBLE_EQ(StateChartTaxOf(kStateBrackets, 50000, true), 3000);
  EXPECT_DOUBLE_EQ(StateChartTaxOf(kStateBrackets, 19400, true), 776);
  EXPECT_EQ(TaxCents(StateChartTaxOf(kStateBrackets, 2e6, false)), 5899994);
}

TEST(StandardStateTax, StepByStep) {
  const TStateStatusRow base = StandardStatus();
  TStateStatusRow flat = base;
  // With the other parts at 0 the flat 2500 is deducted whole, so a maximum of 0 must mean no
  // maximum rather than a deduction of 0.
  flat.deductionMinimum = 0;
  flat.deductionPercent = 0;
  flat.deductionMaximum = 0;
  flat.deductionFlat = 2500;
  TStateStatusRow credits = base;
  credits.personalTaxCredit = 100;
  credits.taxCreditPerDependent = 20;
  credits.taxCreditPerAllowance = 10;
  // A large personal credit against a small tax, so the result depends on where the cap is
  // applied.
  TStateStatusRow capped = base;
  capped.personalTaxCredit = 200;
  capped.taxCreditPerDependent = 50;
  struct Case {
    const char* what;
    const TStateStatusRow* status;
    double wages;
    int32_t allowances;
    // The cap holds the tax at 0 right after the personal credit, before the dependents' credits.
    // The order matters: capped gives 0 + 50 = 50 a year, uncapped gives -42 + 50 = 8.
    bool cap;
    int64_t cents;
  } cases[] = {
      // 10400 - 2000 (minimum) - 1500 = 6900 x 2 % = 138 / 52.
      {"deduction minimum", &base, 200, 1, false, 265},
      // 26000 - 3100 (10 % + 500) - 1500 - 2 x 1000 = 19400: 200 + 376.
      {"deduction percentage, dependents", &base, 500, 3, false, 1108},
      // 52000 - 4000 (maximum) - 1500 = 46500: 200 + 1200 + 390.
      {"deduction maximum", &base, 1000, 1, false, 3442},
      // 130000 - 4000 - 1500 - 2 x 500 = 123500: 200 + 1200 + 5010.
      {"high income", &base, 2500, 3, false, 12327},
      // 10400 - 2500 - 1500 = 6400 x 2 %.
      {"flat deduction", &flat, 200, 1, false, 246},
      // 576 - 100 - 2 x 20 - 3 x 10 = 406.
      {"credits", &credits, 500, 3, false, 781},
      // No allowances: K = -1 adds 1000 and 50: 158 - 200 = -42, capped at 0, + 50.
      {"credit cap", &capped, 200, 0, true, 96},
      {"credit not capped", &capped, 200, 0, false, 15},
  };
  for (const Case& c : cases) {
    TStateMethodInput in = WeeklyState(*c.status, c.wages, c.allowances);
    in.capStateTaxCredit = c.cap;
    EXPECT_EQ(TaxCents(StandardStateTaxOf(in, 0)), c.cents) << c.what;
  }
  // What the caller accumulated is kept; a negative total is never withheld.
  EXPECT_EQ(TaxCents(StandardStateTaxOf(WeeklyState(base, 500, 3), 5)), 1608);
  // 520 a year is below the deductions and yields no tax, so only the -5 passed in is left, and
  // the total is held at 0.
  EXPECT_EQ(StandardStateTaxOf(WeeklyState(base, 10, 1), -5), 0);
}

// The period's federal or FICA tax is annualised and taken off the 19400 of the plain case, up to
// a yearly maximum. A deduction of 2080 leaves 17320, taxed 200 + 292.80, or 9.48 a week.
TEST(StandardStateTax, FederalAndFicaDeductions) {
  TStateStatusRow m = StandardStatus();
  m.deductFederal = true;
  m.deductFederalMaximum = 3000;
  TStateMethodInput in = WeeklyState(m, 500, 3);
  in.federalTax = 40;  // 2080 a year: 17320
  EXPECT_EQ(TaxCents(StandardStateTaxOf(in, 0)), 948);
  in.federalTax = 80;  // 4160 above the maximum: 3000, 16400
  EXPECT_EQ(TaxCents(StandardStateTaxOf(in, 0)), 877);

  TStateStatusRow fica = StandardStatus();
  fica.deductFica = true;
  fica.deductFicaMaximum = 2000;
  TStateMethodInput f = WeeklyState(fica, 500, 3);
  // OASDI and Medicare are added before annualising and share one maximum: 38.25 x 52 = 1989 is
  // just under 2000.
  f.oasdiTax = 31;
  f.medicareTax = 7.25;  // 1989 a year: 17411
  EXPECT_EQ(TaxCents(StandardStateTaxOf(f, 0)), 955);
  f.oasdiTax = 40;  // 2457 above the maximum: 17400
  EXPECT_EQ(TaxCents(StandardStateTaxOf(f, 0)), 954);
}

// The same settings under "MA" also look at the FICA tax already deducted this year. Only the room
// left under the yearly maximum counts for the period, and that room is then annualised. With 1980
// used, 20 remains of the 38.25, and 19400 - 1040 = 18360 is taxed.
TEST(StandardStateTax, MassachusettsStopsAtTheYearsFica) {
  TStateStatusRow m = StandardStatus();
  m.deductFica = true;
  m.deductFicaMaximum = 2000;
  struct Case {
    double yearFica, oasdi, medicare;
    int64_t cents;
  } cases[] = {
      {1000, 31, 7.25, 955},   // 38.25 x 52 = 1989 deducted
      {1980, 31, 7.25, 1028},  // crosses: (2000 - 1980) x 52 = 1040
      {2000, 31, 7.25, 1108},  // reached: nothing
      {0, 45, 5, 954},         // 50 x 52 = 2600 capped at 2000
  };
  for (const Case& c : cases) {
    TStateMethodInput in = WeeklyState(m, 500, 3, "MA");
    in.yearFicaTax = c.yearFica;
    in.oasdiTax = c.oasdi;
    in.medicareTax = c.medicare;
    EXPECT_EQ(TaxCents(StandardStateTaxOf(in, 0)), c.cents) << c.yearFica;
  }
}

TEST(StandardStateTax, AlabamaAndUtah) {
  TStateStatusRow al;
  // Alabama reads these fields in its own way. The minimum and maximum are income limits, and 175
  // is an amount taken off the 7500 for each 500 of income above the minimum, not a rate. The
  // deduction stops shrinking at 30000, after 20 steps.
  al.deductionFlat = 7500;
  al.deductionMinimum = 20000;
  al.deductionMaximum = 30000;
  al.deductionPercent = 175;
  al.perExemptionAllowance = 1500;
  al.personalExemptions = 1;
  al.perDependentAllowance = 1000;
  struct Case {
    double annual;
    int32_t allowances;
    double checkDate;
    int64_t cents;
  } cases[] = {
      {25000, 1, 39083, 51000},   // 7500 - 10 x 175: 25000 - 5750 - 1500 = 17750
      {40000, 1, 39083, 118000},  // steps stop at the maximum: 4000, 34500
      {18000, 3, 39083, 10000},   // at or below the minimum: dependents count twice, 5000
      {25000, 1, 39082, 0},       // before 2007 the general rule: deduction 30000
  };
  for (const Case& c : cases) {
    TStateMethodInput in = WeeklyState(al, c.annual, c.allowances, "AL");
    // One period makes the wages annual and the expected cents the tax of a whole year.
    in.periods = 1;
    in.checkDate = c.checkDate;
    EXPECT_EQ(TaxCents(StandardStateTaxOf(in, 0)), c.cents) << c.annual << " " << c.checkDate;
  }
  // Utah: 19400 taxed whole at the 4 % of its bracket: 776 / 52.
  const TStateStatusRow base = StandardStatus();
  EXPECT_EQ(TaxCents(StandardStateTaxOf(WeeklyState(base, 500, 3, "UT"), 0)), 1492);
}

// The standard method needs the status row and raises without it. ConnecticutStateTaxOf does not,
// and with no exemption or credit rows in the input it returns the accumulated 4 unchanged.
TEST(StandardStateTax, MissingMaritalStatus) {
  TStateMethodInput in = WeeklyState(StandardStatus(), 500, 3, "NY");
  in.status = nullptr;
  try {
    StandardStateTaxOf(in, 0);
    FAIL() << "no error";
  } catch (const EMaritalStatusNotSetup& e) {
    EXPECT_EQ(e.MessageText(), "Marital status S  is not setup for NY.");
  }
  EXPECT_EQ(ConnecticutStateTaxOf(in, 4), 4);
}

// Both extra tables are looked up by annual wages. At 20800 the credit row is the 0.9 one; looking
// up the 8800 left after the exemption would pick 0.5. The tax is multiplied by the row's figure:
// 176 x 0.9 = 158.40 a year.
TEST(ConnecticutStateTax, ExemptionAndCreditRows) {
  const TStateChartRow exemptions[] = {{0, 24000, 12000}, {24000, 999999, 0}};
  const TStateChartRow credits[] = {{0, 20000, 0.5}, {20000, 50000, 0.9}};
  const TStateStatusRow m = StandardStatus();
  TStateMethodInput in = WeeklyState(m, 400, 1, "CT");
  in.chart.exemptions = exemptions;
  in.chart.credits = credits;
  // 20800 - 12000 = 8800: 176 x 0.9 / 52.
  EXPECT_EQ(TaxCents(ConnecticutStateTaxOf(in, 0)), 305);
  in.wages = 1000;  // 52000: no credit row fits, nothing added
  EXPECT_EQ(ConnecticutStateTaxOf(in, 1.5), 1.5);
  // Chosen by the state withholding for "CT".
  TStateWithholdingInput w;
  w.method = WeeklyState(m, 400, 1, "CT");
  w.method.chart.exemptions = exemptions;
  w.method.chart.credits = credits;
  w.stateTaxableWages = 400;
  EXPECT_EQ(TaxCents(StateWithholdingOf(w, 0).tax), 305);
}

// The wages appear twice: those in method feed the annual calculation, and stateTaxableWages feeds
// the taxable amount. The method yields 46500 taxable and 1790 a year. As with WeeklyState, status
// must outlive the result.
TStateWithholdingInput WeeklyWithholding(const TStateStatusRow& status) {
  TStateWithholdingInput in;
  in.method = WeeklyState(status, 1000, 1);
  in.stateTaxableWages = 1000;
  return in;
}

// 'A' drops everything else, even the 5 passed in: 2.00. 'P' keeps the 5 and replaces the method:
// 5 + 20 = 25.00. 'E' and 'M' add to 39.42, giving 59.42 and 41.42. A check override of 3 works
// the same way and takes the employee's place; with type 'N' it adds nothing, yet still keeps the
// employee's out.
TEST(StateWithholding, OverrideTable) {
  // Caller's E/D overrides 5; the method gives 1790 / 52 = 34.42.
  const TStateStatusRow m = StandardStatus();
  struct Case {
    char eeType;
    char excludeAdditional;
    char checkType;  // 0: none
    bool setupCheck;
    bool skip;
    int64_t cents;
    // True for the replacing types 'A' and 'P', false where the method's tax is part of the
    // result. ReciprocalTaxOf below takes a flag of the same kind.
    bool overridden;
  } cases[] = {
      {'A', 'N', 0, false, false, 200, true},     {'A', 'Y', 0, false, false, 200, true},
      {'A', 'R', 0, false, false, 3942, false},   {'P', 'N', 0, false, false, 2500, true},
      {'P', 'B', 0, false, false, 3942, false},   {'E', 'N', 0, false, false, 5942, false},
      {'E', 'R', 0, false, false, 5942, false},   {'E', 'Y', 0, false, false, 3942, false},
      {'M', 'R', 0, false, false, 4142, false},   {'M', 'B', 0, false, false, 3942, false},
      {'A', 'N', 0, true, false, 3942, false},    {'A', 'N', 0, false, true, 3942, false},
      {'A', 'N', 'A', false, false, 300, true},   {'A', 'N', 'E', false, false, 6942, false},
      {'A', 'N', 'M', false, false, 4242, false}, {'A', 'N', 'P', false, false, 3500, true},
      {'A', 'N', 'N', false, false, 3942, false}, {'A', 'N', 'M', true, false, 4242, false},
  };
  for (const Case& c : cases) {
    TStateWithholdingInput in = WeeklyWithholding(m);
    in.employeeOverride = 2;
    in.employeeOverrideType = c.eeType;
    in.excludeAdditional = c.excludeAdditional;
    in.setupOrThirdPartyCheck = c.setupCheck;
    in.skipOverrides = c.skip;
    if (c.checkType) {
      in.checkOverride = 3;
      in.checkOverrideType = c.checkType;
    }
    const TStateWithholdingResult r = StateWithholdingOf(in, 5);
    EXPECT_EQ(TaxCents(r.tax), c.cents)
        << c.eeType << c.excludeAdditional << (c.checkType ? c.checkType : '-');
    EXPECT_EQ(r.overridden, c.overridden) << c.eeType << c.excludeAdditional;
  }
}

// 2.37 % of 1000 plus 5 is 28.70, which rounds to 29 whole dollars. A setup run keeps the cents.
TEST(StateWithholding, PercentOverrideRoundsToDollars) {
  const TStateStatusRow m = StandardStatus();
  TStateWithholdingInput in = WeeklyWithholding(m);
  in.employeeOverride = 2.37;  // 5 + 23.70
  in.employeeOverrideType = 'P';
  in.roundToDollar = true;
  EXPECT_EQ(StateWithholdingOf(in, 5).tax, 29);
  in.setupRun = true;
  EXPECT_EQ(TaxCents(StateWithholdingOf(in, 5).tax), 2870);
}

TEST(StateWithholding, ExemptionsMinimumSupplementalAndPercentOfFederal) {
  const TStateStatusRow m = StandardStatus();
  // Each of the four reasons is tried alone, and each must beat the check override of 3 as well as
  // the 5 passed in.
  for (int which = 0; which < 4; ++which) {
    TStateWithholdingInput in = WeeklyWithholding(m);
    in.companyExempt = which == 0;
    in.employeeExempt = which == 1 ? 'E' : which == 2 ? 'X' : 'I';
    in.excludeState = which == 3;
    in.checkOverride = 3;
    in.checkOverrideType = 'A';
    EXPECT_EQ(StateWithholdingOf(in, 5).tax, 0) << which;
  }
  TStateStatusRow minimum = m;
  minimum.minimumTaxableIncome = 60000;  // 52000 a year is below
  // Below the minimum the method is skipped but the accumulated 5 is kept, unlike the exemptions
  // above.
  EXPECT_EQ(StateWithholdingOf(WeeklyWithholding(minimum), 5).tax, 5);
  minimum.minimumTaxableIncome = 50000;
  EXPECT_EQ(TaxCents(StateWithholdingOf(WeeklyWithholding(minimum), 5).tax), 3942);

  TStateWithholdingInput supplemental = WeeklyWithholding(m);
  supplemental.supplemental = true;
  supplemental.supplementalPercentage = 0.05;
  // The supplemental rate is applied to these wages, not the 1000 in method: 1200 x 5 % = 60.00,
  // with the accumulated 5 dropped.
  supplemental.stateTaxableWages = 1200;
  EXPECT_EQ(TaxCents(StateWithholdingOf(supplemental, 5).tax), 6000);

  TStateStatusRow ofFederal = m;
  // A nonzero share here replaces the bracket method by a part of the federal tax, scaled by state
  // wages over federal wages. Federal wages of 0 would be a division by zero, so then nothing is
  // added to the 5.
  ofFederal.percentOfFederal = 0.25;
  TStateWithholdingInput pof = WeeklyWithholding(ofFederal);
  pof.method.federalTax = 100;
  pof.federalTaxableWages = 2000;
  EXPECT_EQ(TaxCents(StateWithholdingOf(pof, 5).tax), 1750);  // 5 + 25 x 1000 / 2000
  pof.federalTaxableWages = 0;
  EXPECT_EQ(StateWithholdingOf(pof, 5).tax, 5);

  TStateWithholdingInput negative = WeeklyWithholding(m);
  negative.stateTaxableWages = -1;
  EXPECT_EQ(StateWithholdingOf(negative, 5).tax, 5);
}

// --- state of a check -------------------------------------------------------------------

TEST(StateOfCheck, LinesOfTheState) {
  // The checks run in order: a state named on the line decides alone, then the payroll override,
  // then the home tax state. So {6, 7} is refused although the override matches, and {0, 7} is
  // accepted although the home state is 9.
  struct Case {
    int32_t line, homeOverride;
    bool belongs;
  } cases[] = {
      {5, 0, true},  {6, 0, false},
      {6, 7, false}, {0, 7, true},  // the team's payroll override, whatever the home state
      {0, 8, false},                // overridden to another state
  };
  for (const Case& c : cases)
    EXPECT_EQ(LineBelongsToState(c.line, c.homeOverride, 7, 5, 9), c.belongs)
        << c.line << "/" << c.homeOverride;
  EXPECT_TRUE(LineBelongsToState(0, 0, 7, 5, 5));   // home tax state
  EXPECT_FALSE(LineBelongsToState(0, 0, 7, 5, 9));  // another home state
}

// The letters mean opposite things at the two levels: 'E' exempts at the system level but blocks
// at the client level, and 'X' the reverse. Deductions carry their amount negated in the fifth
// field, which is how the sheltered one lowers the wages.
std::vector<TStateLine> StateLinesForTest() {
  return {
      {true, false, "E1", 1000, 1000, 0, ' ', ' ', 'N', 0},
      {true, false, "E1", 200, 200, 0, ' ', 'X', 'N', 0},    // client 'X': exempt
      {true, false, "E1", 300, 300, 0, ' ', 'E', 'N', 0},    // client 'E': blocked
      {true, false, "E1", 400, 400, 0, 'E', ' ', 'N', 0},    // system 'E': exempt
      {true, false, "E1", 50, 50, 0, 'X', ' ', 'N', 0},      // system 'X': blocked
      {true, false, "E1", 100, 100, 0, ' ', ' ', 'A', 500},  // adds 500 x 0.01
      {true, false, "E1", 200, 200, 0, ' ', ' ', 'P', 10},   // adds 10 % of 200
      {true, false, "E1", 70, 70, 0, ' ', ' ', 'Z', 10},     // no type: nothing, not withheld
      {true, false, "DS", 100, -100, 0, ' ', ' ', 'N', 0},   // sheltered deduction
      {false, true, "DJ", 0, 0, 10, ' ', ' ', 'N', 0},
      {false, true, "D8", 0, 0, 1, ' ', ' ', 'N', 0},
      {false, true, "D1", 25, -25, 0, ' ', ' ', 'N', 0},
  };
}

TEST(StateOfCheck, WagesOverridesAndPercentCodes) {
  const std::vector<TStateLine> lines = StateLinesForTest();
  // Taxable is 1000 + 300 + 50 + 100 + 200 + 70 - 100 = 1620. Blocked lines and lines with an
  // override then drop out, leaving 1000 - 100 = 900 to withhold on. The overrides give 5 + 20 =
  // 25, "D1" supplies the 25 of stateTied, "DJ" the factor and "D8" the 1 %.
  TStateWages w = StateWagesOf(lines, false);
  EXPECT_EQ(TaxCents(w.taxableWages), 162000);
  EXPECT_EQ(TaxCents(w.withholdingWages), 90000);
  EXPECT_EQ(TaxCents(w.tax), 2500);
  EXPECT_EQ(w.stateTied, 25);
  EXPECT_DOUBLE_EQ(w.factor, 0.9);
  EXPECT_DOUBLE_EQ(w.d8Sum, 0.01);
  // On a setup check the E/D overrides are not taken: those lines are withheld on.
  w = StateWagesOf(lines, true);
  EXPECT_EQ(w.tax, 0);
  // The three override lines return: 900 + 100 + 200 + 70.
  EXPECT_EQ(TaxCents(w.withholdingWages), 127000);
}

// 'D' takes the reciprocal tax above the state tax, not below 0; 'F' a fixed amount; 'P' a
// percentage of wages, 1000 x 0.02; 'U' the full reciprocal tax. An override of the tax brings 'D'
// and 'U' to 0.
TEST(StateOfCheck, ReciprocalMethods) {
  struct Case {
    char method;
    double reciprocal, stateTax;
    bool overridden;
    double expected;
  } cases[] = {
      {'D', 30, 20, false, 10},   {'D', 10, 20, false, 0},  {'D', 30, 20, true, 0},
      {'F', 30, 20, false, 12.5}, {'P', 30, 20, false, 20}, {'U', 30, 20, false, 30},
      {'U', 30, 20, true, 0},     {'N', 30, 20, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(ReciprocalTaxOf(c.method, c.reciprocal, c.stateTax, c.overridden, 1000,
                                     c.method == 'F' ? 12.5 : 0.02),
                     c.expected)
        << c.method;
}

// The order of steps fixes the result. The tied amount comes off first and sets the limit, then
// the factor applies, and last the percentage of taxable wages, 1900 x 1 % = 19. Rounding to
// dollars is the final step, and either of the last two flags prevents it.
TEST(StateOfCheck, FinishPercentOfTaxAndRounding) {
  TStateWages w;
  w.taxableWages = 1900;
  w.stateTied = 20;
  w.factor = 0.9;
  w.d8Sum = 0.01;
  // 100.3 - 20 = 80.3 (the limit); x 0.9 = 72.27; - 19 = 53.27.
  TStateTaxFinish f = FinishStateTaxOf(w, 100.3, true, false, false);
  EXPECT_EQ(TaxCents(f.percentOfTaxLimit), 8030);
  EXPECT_EQ(f.tax, 53);
  EXPECT_EQ(TaxCents(FinishStateTaxOf(w, 100.3, true, true, false).tax), 5327);
  EXPECT_EQ(TaxCents(FinishStateTaxOf(w, 100.3, true, false, true).tax), 5327);
  EXPECT_EQ(TaxCents(FinishStateTaxOf(w, 100.3, false, false, false).tax), 5327);
  w.d8Sum = 0.1;  // 190 off: never below 0
  EXPECT_EQ(FinishStateTaxOf(w, 100.3, false, false, false).tax, 0);
  // The tied amount now exceeds the tax of 100.3. The limit is held at 0 as well, instead of going
  // to -49.70.
  w.stateTied = 150;
  f = FinishStateTaxOf(w, 100.3, false, false, false);
  EXPECT_EQ(f.percentOfTaxLimit, 0);
  EXPECT_EQ(f.tax, 0);
}

}  // namespace
}  // namespace qx::test
