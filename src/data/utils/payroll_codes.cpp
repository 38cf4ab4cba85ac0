/*
 * Answers questions about payroll codes from constant tables. The type tests look for the whole
 * code in a quoted list through InGroup, while the frequency functions look only at the first
 * character. LettersOf is the single table behind PayFrequenciesOfCode and FrequencyInCombination,
 * so the two agree. The last functions give an amount its sign and choose a rate by age.
 */
#include "data/utils/payroll_codes.h"

#include <cstring>

#include "classlib/util/text_utils.h"

namespace qx {

// InGroup relies on the quotes around each entry in these lists; an entry added without them would
// not be found.
const char kShelteredDeductionTypes[] =
    "'DA','DB','DC','DD','DE','DF','DG','DH','DI','DK','DL','DM','D7','M3','M5','MA','MB','DW',"
    "'DV','D3','D2','D!','D@','D#','D$','D%','D5','D6','D-'";
const char kRetirementDeductionTypes[] =
    "'DA','DB','DC','DD','DE','DF','DG','DH','D3','D(','D)','D*','D!','D@','D#','D$','D%','D2',"
    "'D-'";
const char kCatchUpDeductionTypes[] = "'D*','D!','D@','D#','D$','D%','D2','D-'";
const char kThirdPartySickPayTypes[] = "'EO','EP','EQ'";
const char kNonCashEarningTypes[] = "'E4','E3','E!','E5','E6','E1','E8','E7','E^','E&','E0','ER'";
const char kTipEarningTypes[] = "'E1','E8','EL','ER'";
const char kMemoEDCodeTypes[] = "'M1','M2','M0','M8','M7'";

namespace {

// No switch below has a case for the '\0' of an empty code, so it takes the default branch like an
// unknown one.
char First(const AnsiString& code) { return code.empty() ? '\0' : code[0]; }

bool InGroup(const char* group, const AnsiString& code) {
  if (code.empty()) return false;
  // The quotes in the search text force a match of the whole code: "D" looks for 'D' with its
  // quotes and does not hit 'DA'. Case counts.
  return std::strstr(group, ("'" + code + "'").c_str()) != nullptr;
}

// The letters of each combined pay-frequency code, in W, B, S, M order.
const char* LettersOf(char code) {
  switch (code) {
    case 'A':
      return "W";
    case 'B':
      return "B";
    case 'C':
      return "S";
    case 'D':
      return "M";
    case 'E':
      return "WB";
    case 'F':
      return "WS";
    case 'G':
      return "WM";
    case 'H':
      return "BS";
    case 'I':
      return "BM";
    case 'J':
      return "SM";
    case 'K':
      return "WBS";
    case 'L':
      return "WBM";
    case 'M':
      return "WSM";
    case 'N':
      return "BSM";
    case 'O':
      return "WBSM";
    case 'Q':
      return "Q";
    case 'Y':
      return "D";
    default:
      return "";
  }
}

}  // namespace

int32_t PeriodsPerYear(const AnsiString& frequency) {
  switch (First(frequency)) {
    case 'A':
      return 1;
    case 'N':
      return 2;
    case 'Q':
      return 4;
    case 'M':
      return 12;
    case 'S':
      return 24;
    case 'B':
      return 26;
    case 'W':
      return 52;
    case 'D':
      return 365;
    default:
      // Callers that divide by the result must test for 0 first.
      return 0;
  }
}

int32_t PayPeriodsPerYear(const AnsiString& frequency) {
  const char f = First(frequency);
  // For "A" and "N" the answer is 0, the same as for an unknown frequency, so the result alone
  // cannot tell them apart.
  return f == 'A' || f == 'N' ? 0 : PeriodsPerYear(frequency);
}

zb::Ref<zb::IzbStringList> PayFrequenciesOfCode(const AnsiString& code) {
  zb::Ref<zb::TzbStringList> list = zb::TzbStringList::Create(false);
  list->SetSorted(false);  // the letters keep the order of the code's table
  // "K" gives W, B, S; an unknown or empty code gives an empty list.
  for (const char* l = LettersOf(First(code)); *l; ++l) list->Add(AnsiString(1, *l));
  return list;
}

bool FrequencyInCombination(const AnsiString& frequency, const AnsiString& code) {
  const char f = First(frequency);
  // strchr also finds the terminating '\0', so without the first test an empty frequency would
  // match every code.
  return f != '\0' && std::strchr(LettersOf(First(code)), f) != nullptr;
}

// The lists overlap without one containing the other: "D*" is in the retirement and catch-up lists
// but not in the sheltered one.
bool ShelteredDeductionType(const AnsiString& t) { return InGroup(kShelteredDeductionTypes, t); }
bool RetirementDeductionType(const AnsiString& t) { return InGroup(kRetirementDeductionTypes, t); }
bool CatchUpDeductionType(const AnsiString& t) { return InGroup(kCatchUpDeductionTypes, t); }
bool ThirdPartySickPayType(const AnsiString& t) { return InGroup(kThirdPartySickPayTypes, t); }
bool NonCashEarningType(const AnsiString& t) { return InGroup(kNonCashEarningTypes, t); }
bool TipEarningType(const AnsiString& t) { return InGroup(kTipEarningTypes, t); }
bool MemoEDCodeType(const AnsiString& t) { return InGroup(kMemoEDCodeTypes, t); }

bool EarningOrShelteredType(const AnsiString& t) {
  // Any code that starts with "E" passes, listed or not; others, such as "M3", must be in the
  // sheltered list.
  return First(t) == 'E' || ShelteredDeductionType(t);
}

bool EmployerSUIType(const AnsiString& code) {
  const char c = First(code);
  return c == 'R' || c == 'S';
}

bool TaxOrWageName(const AnsiString& name) {
  constexpr auto kSensitive = zb::CaseSensitivity::Sensitive;
  // Plural and singular need separate tests, because a name ending in "WAGES" does not end in
  // "WAGE".
  return zb::StrEndsWith(name, "TAX", kSensitive) || zb::StrEndsWith(name, "WAGES", kSensitive) ||
         zb::StrEndsWith(name, "WAGE", kSensitive);
}

double SignedAmount(const AnsiString& edCodeType, const zb::Variant& value) {
  const double amount = zb::VarToFloatOrZero(value);
  // For type "DA" an amount of 25 becomes -25 and one of -25 becomes 25; other types keep their
  // sign.
  return First(edCodeType) == 'D' ? -amount : amount;
}

double GroupTermLifeMonthlyRate(int32_t age) {
  static constexpr double kRates[] = {0.05, 0.06, 0.08, 0.09, 0.10, 0.15,
                                      0.23, 0.43, 0.66, 1.27, 2.06};
  // A negative age takes the last rate too. This test must precede the formula, which from age 75
  // on would index past the array.
  if (age < 0 || age >= 70) return kRates[10];
  if (age < 25) return kRates[0];
  // Each step covers five years: age 25 gives index 1 (0.06), 47 gives 22 / 5 + 1 = 5 (0.15) and
  // 69 gives 9 (1.27).
  return kRates[(age - 25) / 5 + 1];
}

}  // namespace qx
