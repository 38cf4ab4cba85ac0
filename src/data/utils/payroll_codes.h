#pragma once
// Payroll code rules: frequency letters, combined pay-frequency codes, the groups of
// earning and deduction code types, the sign of an amount and the group-term-life rates.
//
// Every function looks at the first character of a code; an empty code matches nothing
// (0 periods, no letters, false for every group, no negation). The group texts are the
// "in" lists of quoted two-character codes that queries use; a code type belongs to a
// group when it occurs there wrapped in single quotes. Nothing here keeps state.

#include <cstdint>

#include "classlib/object/string_list.h"
#include "classlib/stream/variant.h"

namespace qx {

using zb::AnsiString;

// Periods in a year for a frequency letter: A 1, N 2, Q 4, M 12, S 24, B 26, W 52, D 365.
int32_t PeriodsPerYear(const AnsiString& frequency);
// As PeriodsPerYear, except that A and N (no pay frequencies) give 0.
int32_t PayPeriodsPerYear(const AnsiString& frequency);
// A new list of the pay-frequency letters of a combined code (A..O, Q, Y) in W, B, S, M
// order; empty for any other code.
zb::Ref<zb::IzbStringList> PayFrequenciesOfCode(const AnsiString& code);
// True when the letter is among the letters of the combined code.
bool FrequencyInCombination(const AnsiString& frequency, const AnsiString& code);

// The group texts, exactly as queries use them.
extern const char kShelteredDeductionTypes[];
extern const char kRetirementDeductionTypes[];
extern const char kCatchUpDeductionTypes[];
extern const char kThirdPartySickPayTypes[];
extern const char kNonCashEarningTypes[];
extern const char kTipEarningTypes[];
extern const char kMemoEDCodeTypes[];

bool ShelteredDeductionType(const AnsiString& edCodeType);
bool RetirementDeductionType(const AnsiString& edCodeType);
bool CatchUpDeductionType(const AnsiString& edCodeType);
bool ThirdPartySickPayType(const AnsiString& edCodeType);
bool NonCashEarningType(const AnsiString& edCodeType);
bool TipEarningType(const AnsiString& edCodeType);
bool MemoEDCodeType(const AnsiString& edCodeType);
// An earning (code type beginning with "E") or a sheltered deduction.
bool EarningOrShelteredType(const AnsiString& edCodeType);
// The employer codes of EE_ER_OR_EE_OTHER_OR_ER_OTHER: "R" and "S".
bool EmployerSUIType(const AnsiString& code);
// The name ends with "TAX", "WAGES" or "WAGE" (case counts).
bool TaxOrWageName(const AnsiString& name);

// The value (Null read as 0) as a double, negated for a code type beginning with "D".
// A value that does not convert raises the variant conversion error.
double SignedAmount(const AnsiString& edCodeType, const zb::Variant& value);

// Monthly cost in dollars of 1,000 dollars of group-term life cover (the uniform premium
// table in force since 1 July 1999), by five-year age band; a negative age falls into the
// band of 70 and over.
double GroupTermLifeMonthlyRate(int32_t age);

}  // namespace qx
