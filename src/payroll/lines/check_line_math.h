#pragma once
// The arithmetic of check lines on plain values: overtime kinds, tipped and piecework
// make-ups, piecework rates, the annual maximum, the check maximums' whole-number totals
// and the legal limits by E/D code type. Doubles in the order the rules write them; cents
// only where a rule rounds. Failures raise EInconsistentData (help context 1000002).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "classlib/stream/variant.h"

namespace qx {

using zb::AnsiString;

// One other line of an overtime line's group (the line itself is not among them).
struct TOvertimeGroupLine {
  double hours = 0;     // HOURS_OR_PIECES, Null as 0
  double amount = 0;    // AMOUNT, Null as 0
  bool salary = false;  // its E/D code type is "EA"
};

struct TOvertimeInput {
  AnsiString codeType;               // "EF", "E%", "EG", "EH", "EI" or "EJ"
  double rate = 0;                   // the line's RATE_OF_PAY, Null as 0
  double hours = 0;                  // the line's HOURS_OR_PIECES, Null as 0
  std::optional<double> multiplier;  // REGULAR_OT_RATE
  AnsiString overstateHours;         // OVERSTATE_HOURS_FOR_OVERTIME as stored
  double minimumWage = 0;
  std::vector<TOvertimeGroupLine> group;
  // The employee's rate used by "EI" and "EJ" when the line's rate is 0.
  double employeeRate = 0;
  AnsiString edNumber;  // CUSTOM_E_D_CODE_NUMBER, for the message
};

// True when the code type is one of the types listed.
bool CodeTypeIn(const AnsiString& codeType, std::initializer_list<const char*> types);
// True for the six overtime kinds.
bool OvertimeCodeType(const AnsiString& codeType);
// True when the kind walks a group ("EH", "EI", "EJ").
bool GroupOvertimeCodeType(const AnsiString& codeType);
// True when "EI" or "EJ" need the employee's rate: no salary in the group and a line rate
// of 0.
bool OvertimeNeedsEmployeeRate(const TOvertimeInput& in);
// The AMOUNT of an overtime line. EH and EI are not rounded; EJ rounds its average and
// premium to cents.
double OvertimeAmount(const TOvertimeInput& in);

// A line of the check as the make-ups see it (nulls as 0).
struct TMakeUpLine {
  AnsiString codeType;
  bool inGroup = false;              // its E/D belongs to the entry E/D's group
  double rate = 0;                   // RATE_OF_PAY
  double hours = 0;                  // HOURS_OR_PIECES
  double amount = 0;                 // AMOUNT
  bool overstateHours = false;       // its E/D's OVERSTATE_HOURS_FOR_OVERTIME is "Y"
  std::optional<double> multiplier;  // its E/D's REGULAR_OT_RATE
  AnsiString edNumber;               // its E/D's CUSTOM_E_D_CODE_NUMBER
  zb::Variant job;                   // CO_JOBS_NBR
};

// Required − Earned of the tipped minimum wage over the check's lines when positive, else 0.
double TippedMakeUp(const std::vector<TMakeUpLine>& lines, double wage);

// Required and Earned of the piecework minimum wage over the lines of the group; with a
// job (method 'J') only that job's lines count, except the "EF" lines' Required.
struct TPieceworkTotals {
  double required = 0;
  double earned = 0;
};
TPieceworkTotals PieceworkTotals(const std::vector<TMakeUpLine>& lines, double wage,
                                 const std::optional<zb::Variant>& job);
// The running make-up after an entry: for 'J' it accumulates, for the others it is the
// entry's own shortfall.
double NextPieceworkMakeUp(double running, char method, const TPieceworkTotals& totals);

// RATE_AMOUNT / RATE_QUANTITY (or DEFAULT_RATE / DEFAULT_QUANTITY) to 4 decimals; a
// quantity of 0 raises the divisor message naming the E/D.
double PieceworkRate(double rateAmount, double quantity, const AnsiString& edNumber);

// The amount within the annual maximum: unchanged when the maximum is 0 or |amount + Y|
// stays within |maximum|, else maximum − Y (which may be negative).
double AnnualMaximumAmount(double amount, double maximum, double yearToDate);

// The legal annual limit of a code type: the SY_FED_TAX_TABLE field, or a fixed amount
// ("D%"); neither for a type without a limit.
struct TLegalLimit {
  const char* field = nullptr;
  std::optional<double> fixed;
};
TLegalLimit LegalLimitOf(const AnsiString& codeType);

// The pension match limit: the compensation limit times the two-tier match.
double PensionMatchLimitAmount(double compensationLimit, double firstAmount, double firstPercentage,
                               double secondAmount, double secondPercentage);

// A whole-number running total: half to even.
double WholeNumberHalfEven(double value);
// Flags of the check maximums: 1 hours above, 2 amount above (a Null maximum never is).
int32_t CheckMaximumFlags(const std::optional<double>& maxHours,
                          const std::optional<double>& maxDollars, double hours, double amount);

}  // namespace qx
