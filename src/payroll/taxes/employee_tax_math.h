#pragma once
// The arithmetic of the employee's federal and state taxes of one check on plain values:
// federal withholding (bracket table, overrides, visa and supplemental rules, shortfall
// make-up), OASDI and Medicare with their wage bases and true-ups, the advance earned income
// credit, state withholding (standard, Connecticut and chart methods) and the state tax of a
// check (lines of the state, reciprocity, percent-of-tax deductions, dollar rounding), and the
// booking of a tax or credit against the net pay.
//
// The routines over datasets read the historical tables, the check and its lines and hand the
// values to these functions. Amounts are doubles taken in the order and grouping the rules
// write; cents rounding (RoundToCents) only at the booking, whole dollars (RoundToDigits 0)
// where a state rounds. Every rate, limit and bracket is an input; only the fixed constants of
// the rules themselves (visa wages, EIC reductions) live in the source. Nothing keeps state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qx {

// Help context of the calculation's data errors.
inline constexpr int32_t kEmployeeTaxHelpContext = 1000002;

// Pay periods of a tax frequency letter; a frequency without periods raises
// EInconsistentData naming the letter and the employee, before anything is computed.
int32_t TaxPeriodsOrRaise(const std::string& frequency, const std::string& employeeNumber);

// ---------------------------------------------------------------------------------------
// Booking against the net pay.

// True when an entered tax exceeds the net by 0.005 or more (the negative-check test).
bool TaxExceedsNet(double tax, double net) noexcept;
// Raises EInconsistentData "The tax amounts entered will create a negative check. ..." when
// TaxExceedsNet and negative nets are not allowed.
void CheckEnteredTaxAgainstNet(double tax, double net, bool allowNegativeNet,
                               const std::string& employeeNumber);

struct TTaxBooking {
  double tax = 0;
  double shortfall = 0;
  double net = 0;
  bool shortfallRecorded = false;
};
// A tax taken from the net: fully when it fits or negative nets are allowed, else the net
// is taken and the rest is the shortfall.
TTaxBooking BookTaxAgainstNet(double tax, double net, bool allowNegativeNet) noexcept;

struct TCreditBooking {
  double credit = 0;
  double net = 0;
};
// A credit (paid to the employee) added to the net; a negative credit never takes the net
// below 0 unless negative nets are allowed.
TCreditBooking BookCreditAgainstNet(double credit, double net, bool allowNegativeNet) noexcept;

// ---------------------------------------------------------------------------------------
// Federal income tax.

// One row of the federal bracket table of a marital status.
struct TFederalBracket {
  double greaterThan = 0;
  double lessThan = 0;
  double percentage = 0;  // a fraction
};

// Annual tax of annual wages: the exemptions are taken off (never below 0), then the rows
// (ascending lessThan) are walked; wages above the last row are not taxed beyond it.
double FederalTableTaxOf(std::span<const TFederalBracket> brackets, double exemptionAmount,
                         int32_t exemptions, double annualWages) noexcept;

// The non-resident visa rule: a visa number, a kind other than 'N' and 'U' and an expiry
// date on or after the check date.
bool NonResidentVisaApplies(std::string_view visaNumber, std::string_view visaType,
                            std::optional<double> expirationDate, double checkDate) noexcept;

// Annual wages added for a non-resident visa holder (spread over the pay periods).
inline constexpr double kNonResidentVisaAnnualWages = 2652;

struct TFederalWithholdingInput {
  double wages = 0;  // the withholding wages W
  int32_t periods = 0;
  bool excludeFederal = false;          // the check's EXCLUDE_FEDERAL 'Y'
  bool employeeBlocked = false;         // EE.EXEMPT_EXCLUDE_EE_FED 'X'
  bool setupOrThirdPartyCheck = false;  // CHECK_TYPE '3', 'Q' or 'Y'
  std::optional<double> checkOverride;  // OR_CHECK_FEDERAL_VALUE
  char checkOverrideType = 'N';
  std::optional<double> employeeOverride;  // EE.OVERRIDE_FED_TAX_VALUE
  char employeeOverrideType = 'N';
  char excludeAdditional = 'N';  // EXCLUDE_ADDITIONAL_FEDERAL
  bool nonResidentVisa = false;
  bool supplemental = false;                  // TAX_AT_SUPPLEMENTAL_RATE 'Y'
  double supplementalPercentage = 0;          // a fraction, Null as 0
  std::span<const TFederalBracket> brackets;  // of the marital status; empty: no table tax
  double exemptionAmount = 0;
  int32_t dependents = 0;
};
// The withholding step: tax is what the line overrides added so far; returns the new tax.
double FederalWithholdingOf(const TFederalWithholdingInput& in, double tax);

// A check line as the federal step sees it.
struct TFederalLine {
  bool earningOrSheltered = false;
  double signedAmount = 0;
  char systemExempt = 'I';   // SY_FED_EXEMPTIONS.EXEMPT_FEDERAL ('E', 'X', 'I')
  char clientExempt = 'I';   // CL_E_DS.EE_EXEMPT_EXCLUDE_FEDERAL
  char overrideType = 'N';   // CL_E_DS.OVERRIDE_FED_TAX_TYPE ('A', 'P', 'N')
  double overrideValue = 0;  // Null as 0
};

struct TFederalCheckInput {
  bool companyExempt = false;  // CO.FEDERAL_TAX_EXEMPT_STATUS 'Y'
  char employeeExempt = 'I';   // EE.EXEMPT_EXCLUDE_EE_FED
  std::span<const TFederalLine> lines;
  // Everything but the wages, which are summed from the lines.
  TFederalWithholdingInput withholding;
  // The earlier shortfall to make up (0 when shortfalls are not made up).
  double shortfallMakeUp = 0;
};

struct TFederalTaxResult {
  double tax = 0;
  double taxableWages = 0;
};
// Federal taxable wages and tax of the check before booking.
TFederalTaxResult FederalTaxOf(const TFederalCheckInput& in);

// ---------------------------------------------------------------------------------------
// OASDI, Medicare and the earned income credit.

struct TFicaInput {
  bool exempt = false;  // the company or the employee is exempt: everything 0
  double ytdWages = 0;  // taxable wages of the year so far
  double ytdTax = 0;
  double taxable = 0;         // counted lines that are not tips (all lines for Medicare)
  double tips = 0;            // OASDI only
  double limit = 0;           // the wage base; Null, 0 or below: no limit
  double rate = 0;            // a fraction
  bool excludeCheck = false;  // EXCLUDE_EMPLOYEE_OASDI / _MEDICARE 'Y'
  std::optional<double> checkOverride;
  bool disableShortfalls = false;
};

struct TFicaResult {
  double tax = 0;
  double taxable = 0;
  double gross = 0;
  double tips = 0;
};
// A check line as OASDI and Medicare see it.
struct TFicaLine {
  bool earningOrSheltered = false;
  bool tip = false;  // a tip earning type
  double signedAmount = 0;
  bool systemExempt = false;  // SY_FED_EXEMPTIONS.EXEMPT_EMPLOYEE_OASDI / _MEDICARE 'Y'
  bool clientExempt = false;  // CL_E_DS.EE_EXEMPT_EXCLUDE_OASDI / _MEDICARE 'E'
};
// Sums the counted lines into in.taxable and, withTips, tips into in.tips.
void AddFicaWages(std::span<const TFicaLine> lines, bool withTips, TFicaInput& in) noexcept;

// OASDI: the limit branch is taken once the year's wages reach the base; tips are cut only
// after the taxable wages are used up.
TFicaResult OASDIOf(const TFicaInput& in) noexcept;
// Medicare: no tips; the limit branch only when the year's wages are strictly above the base.
TFicaResult MedicareOf(const TFicaInput& in) noexcept;

// The single filer's second EIC limit is lowered by one amount for check dates before
// 1 January 2005 and by another from that day on.
inline constexpr double kEicSingleReductionBefore2005 = 1000;
inline constexpr double kEicSingleReductionFrom2005 = 2000;
inline constexpr double kEicReductionChangeDate = 38353;  // 1 January 2005

struct TEicInput {
  bool excluded = false;                // EXCLUDE_EMPLOYEE_EIC 'Y'
  std::optional<double> checkOverride;  // OR_CHECK_EIC
  char status = 'N';                    // EE.EIC trimmed; ' ' when empty
  int32_t periods = 0;
  double federalTaxableWages = 0;
  double firstLimit = 0;
  double firstPercentage = 0;
  double secondLimit = 0;
  double secondAmount = 0;
  double thirdPercentage = 0;
  double checkDate = 0;
};
// The credit of the check (positive: paid to the employee); never negative from the table.
double EarnedIncomeCreditOf(const TEicInput& in);

// The federal step of the driver: the tax and taxable wages of FederalTaxOf (or those
// entered), the check override, the booking, then the credit and its booking.
struct TFederalAndEicInput {
  TFederalTaxResult calculated;  // used unless keepEnteredTax
  // Payroll type 'I' with FEDERAL_TAXABLE_WAGES and FEDERAL_TAX entered: those are kept.
  bool keepEnteredTax = false;
  std::optional<double> enteredTaxableWages;
  std::optional<double> enteredTax;
  bool calculateOverrideTaxes = true;  // CALCULATE_OVERRIDE_TAXES other than 'N'
  char checkOverrideType = 'N';
  std::optional<double> checkOverride;
  // Payroll type 'I' with EE_EIC_TAX entered: the entered credit is kept.
  bool keepEnteredEic = false;
  std::optional<double> enteredEic;
  TEicInput eic;  // its federal taxable wages are those stored by this step
  double net = 0;
  bool allowNegativeNet = false;
  std::string employeeNumber;
};

struct TFederalAndEicResult {
  double federalTaxableWages = 0;
  double federalTax = 0;
  double federalShortfall = 0;
  double federalGrossWages = 0;
  double eic = 0;
  double net = 0;
  bool shortfallRecorded = false;
};
TFederalAndEicResult FederalAndEicOf(const TFederalAndEicInput& in);

// ---------------------------------------------------------------------------------------
// State income tax.

// One SY_STATE_MARITAL_STATUS row (Null amounts as 0).
struct TStateStatusRow {
  int32_t nbr = 0;
  double minimumTaxableIncome = 0;
  double percentOfFederal = 0;
  double deductionFlat = 0;
  double deductionMinimum = 0;
  double deductionMaximum = 0;
  double deductionPercent = 0;
  double perExemptionAllowance = 0;
  double personalExemptions = 0;
  double perDependentAllowance = 0;
  double highIncomeAmount = 0;
  double highIncomePerExemptAllowance = 0;
  bool deductFederal = false;
  double deductFederalMaximum = 0;
  bool deductFica = false;
  double deductFicaMaximum = 0;
  double personalTaxCredit = 0;
  double taxCreditPerDependent = 0;
  double taxCreditPerAllowance = 0;
};

// One SY_STATE_TAX_CHART row.
struct TStateChartRow {
  double minimum = 0;
  double maximum = 0;
  double percentage = 0;
};

// The chart rows of one marital status, each kind in ascending maximum.
struct TStateChart {
  std::span<const TStateChartRow> brackets;    // 'S'
  std::span<const TStateChartRow> exemptions;  // 'E'
  std::span<const TStateChartRow> credits;     // 'C'
};

// Annual tax of an annual taxable income from the bracket rows; with wholeIncomeAtRate (Utah)
// the whole income is taxed at the rate of the bracket it falls in.
double StateChartTaxOf(std::span<const TStateChartRow> brackets, double income,
                       bool wholeIncomeAtRate) noexcept;

// What the state methods read besides the status row and the chart.
struct TStateMethodInput {
  std::string state;          // two-letter code
  std::string maritalStatus;  // as looked up (padded when taken from the check)
  double checkDate = 0;
  int32_t periods = 0;
  double wages = 0;                         // withholding wages W of the check
  int32_t allowances = 0;                   // N
  const TStateStatusRow* status = nullptr;  // nullptr: the status is not set up
  TStateChart chart;
  bool capStateTaxCredit = false;  // SY_STATES.CAP_STATE_TAX_CREDIT 'Y'
  double federalTax = 0;           // the check's FEDERAL_TAX
  double oasdiTax = 0;             // EE_OASDI_TAX
  double medicareTax = 0;          // EE_MEDICARE_TAX
  double yearFicaTax = 0;          // OASDI plus Medicare tax of the year so far (MA)
};

// Alabama's standard deduction steps down from this date, per whole step of wages.
inline constexpr double kAlabamaDeductionChangeDate = 39083;  // 1 January 2007
inline constexpr double kAlabamaDeductionWageStep = 500;

// The standard method: returns tax plus this state's withholding (never below 0). A missing
// status row raises EMaritalStatusNotSetup.
double StandardStateTaxOf(const TStateMethodInput& in, double tax);
// The Connecticut method: returns tax plus the withholding from its exemption, credit and
// bracket rows (nothing when no credit row fits).
double ConnecticutStateTaxOf(const TStateMethodInput& in, double tax);

struct TStateWithholdingInput {
  bool companyExempt = false;  // CO_STATES.STATE_EXEMPT 'Y'
  char employeeExempt = 'I';   // EE_STATES.STATE_EXEMPT_EXCLUDE
  bool excludeState = false;   // the check state's EXCLUDE_STATE 'Y'
  bool skipOverrides = false;  // the reciprocal state
  bool setupOrThirdPartyCheck = false;
  std::optional<double> checkOverride;  // STATE_OVERRIDE_VALUE
  char checkOverrideType = 'N';
  std::optional<double> employeeOverride;  // EE_STATES.OVERRIDE_STATE_TAX_VALUE
  char employeeOverrideType = 'N';
  char excludeAdditional = 'N';  // EXCLUDE_ADDITIONAL_STATE
  bool roundToDollar = false;    // current SY_STATES.ROUND_TO_NEAREST_DOLLAR 'Y'
  bool setupRun = false;         // PAYROLL_TYPE 'E'
  bool supplemental = false;     // the check state's TAX_AT_SUPPLEMENTAL_RATE 'Y'
  double supplementalPercentage = 0;
  double stateTaxableWages = 0;
  double federalTaxableWages = 0;  // the check's, Null as 0
  TStateMethodInput method;
};

struct TStateWithholdingResult {
  double tax = 0;
  bool overridden = false;  // a final override ended the calculation
};
// The withholding of one state: tax is what the caller accumulated (E/D overrides).
TStateWithholdingResult StateWithholdingOf(const TStateWithholdingInput& in, double tax);

// A check line as the state step sees it (the line already known to belong to the state).
struct TStateLine {
  bool earningOrSheltered = false;
  bool tiedToState = false;  // the E/D's SY_STATE_NBR is this state
  std::string codeType;      // E_D_CODE_TYPE
  double amount = 0;         // AMOUNT, Null as 0
  double signedAmount = 0;
  double scheduledPercentage = 0;  // EE_SCHEDULED_E_DS.PERCENTAGE, Null as 0
  char systemExempt = ' ';         // SY_STATE_EXEMPTIONS.EXEMPT_STATE ('E' exempt, 'X' block)
  char clientExempt = ' ';         // CL_E_D_STATE_EXMPT_EXCLD letter ('X' exempt, 'E' block)
  char overrideType = 'N';         // EMPLOYEE_STATE_OR_TYPE
  double overrideValue = 0;        // EMPLOYEE_STATE_OR_VALUE, Null as 0
};

struct TStateWages {
  double tax = 0;  // the E/D-level overrides
  double taxableWages = 0;
  double withholdingWages = 0;
  double stateTied = 0;  // other E/D amounts tied to the state
  double factor = 1;     // DJ
  double d8Sum = 0;      // D8
};
TStateWages StateWagesOf(std::span<const TStateLine> lines, bool setupOrThirdPartyCheck);

// Whether a check line belongs to the state: its own state, a payroll override of its
// lowest filled location level (homeOverride, 0: none), or the employee's home state.
bool LineBelongsToState(int32_t lineEeStatesNbr, int32_t homeOverride, int32_t coStatesNbr,
                        int32_t eeStatesNbr, int32_t homeEeStatesNbr) noexcept;

// The reciprocal tax by method ('D', 'F', 'P', 'U'; other letters give 0). reciprocalWithholding
// is the other state's withholding on the same wages with overrides suppressed.
double ReciprocalTaxOf(char method, double reciprocalWithholding, double stateTax, bool overridden,
                       double withholdingWages, double amountPercentage) noexcept;

struct TStateTaxFinish {
  double tax = 0;
  double percentOfTaxLimit = 0;  // the tax in cents before DJ and D8
};
// Steps after the withholding and the shortfall make-up: the state-tied amounts, the limit of
// the percent-of-tax deductions, DJ and D8, then whole dollars when the state rounds (not in a
// setup run, not under an override).
TStateTaxFinish FinishStateTaxOf(const TStateWages& wages, double tax, bool roundToDollar,
                                 bool setupRun, bool overridden);

}  // namespace qx
