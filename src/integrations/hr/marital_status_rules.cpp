/*
 * Works out a state's marital code by finding the state in a table and calling the rule function
 * stored beside it. RapidMaritalStatusCode packs its arguments into MaritalInputs, and each rule
 * reads only the parts it needs and returns a new string. The rules keep no state, and an empty
 * result leaves the caller's code empty. The packed text is only viewed, not copied, so it is
 * valid just for the duration of the call.
 */
#include "integrations/hr/marital_status_rules.h"

#include <string_view>

namespace qx {

namespace {

// The inputs of one rule. An empty result means that no rule applies.
struct MaritalInputs {
  std::string_view status;
  std::string_view option;
  int32_t count;
  std::string_view county;
  // The status's first character only (the rules that look at no more).
  char first() const { return status.empty() ? '\0' : status.front(); }
  // Compares the whole status, unlike first(): "Single" passes a first-letter test for 'S' but not
  // this one.
  bool single_or_head() const { return status == "S" || status == "H"; }
};

using MaritalRule = AnsiString (*)(const MaritalInputs&);

AnsiString KeepStatusRule(const MaritalInputs& in) { return AnsiString(in.status); }
AnsiString KeepOptionRule(const MaritalInputs& in) { return AnsiString(in.option); }
AnsiString SmRule(const MaritalInputs&) { return "SM"; }
AnsiString HeadIsSingleRule(const MaritalInputs& in) {
  return in.status == "H" ? AnsiString("S") : AnsiString(in.status);
}
// Any status other than exactly "S" or "H" gives "M", an empty one included.
AnsiString SingleElseMarriedRule(const MaritalInputs& in) {
  return in.single_or_head() ? "S" : "M";
}

// For 'M' and 'S' the count decides: 2 with "M" gives "M", 0 with option "0" gives "0", and 0 with
// another option gives nothing. 'H' ignores both count and option.
AnsiString AlabamaRule(const MaritalInputs& in) {
  switch (in.first()) {
    case 'H':
      return "H";
    case 'M':
    case 'S':
      if (in.count == 0 && in.option == "0") return "0";
      if (in.count > 0) return AnsiString(1, in.first());
      return "";
    default:
      return "";
  }
}

// The option must match exactly, so "3" gives "25", while "03" or an empty option gives no code.
AnsiString ArizonaRule(const MaritalInputs& in) {
  static constexpr std::pair<std::string_view, const char*> kArizona[] = {
      {"1", "10"}, {"2", "23"}, {"3", "25"}, {"4", "31"}, {"5", "37"}, {"6", "19"}};
  for (const auto& [option, code] : kArizona)
    if (in.option == option) return code;
  return "";
}

// The count is weighed along with the option: 'M' with "J" gives "C" at count 2 but "SO" at count
// 0. With another option, count 2 gives "B". Status 'H' has no code here.
AnsiString ArkansasRule(const MaritalInputs& in) {
  if (in.first() == 'M') {
    if (in.count > 0 && in.option == "J") return "C";
    return in.count <= 0 ? "SO" : "B";
  }
  if (in.first() == 'S') return in.count <= 0 ? "SO" : "A";
  return "";
}

// The count matters only for 'M': 1 gives "M", 2 gives "M2".
AnsiString CaliforniaRule(const MaritalInputs& in) {
  switch (in.first()) {
    case 'H':
      return "H";
    case 'M':
      return in.count > 1 ? "M2" : "M";
    case 'S':
      return "SM";
    default:
      return "";
  }
}

// Option "S" counts only together with status "M"; "H" and an empty status fall through to "M".
AnsiString DelawareRule(const MaritalInputs& in) {
  if (in.status == "S") return "S";
  return in.status == "M" && in.option == "S" ? "A" : "M";
}

// An empty option gives "A" here for a married status, whereas MaineRule gives "M" for it.
AnsiString ColumbiaRule(const MaritalInputs& in) {
  if (in.single_or_head()) return "S";
  return in.option != "J" ? "A" : "M";
}

AnsiString GeorgiaRule(const MaritalInputs& in) {
  return in.option == "B" ? AnsiString("B1") : AnsiString(in.option);
}

AnsiString IowaRule(const MaritalInputs& in) { return in.count > 1 ? "S2" : "S"; }
AnsiString MarriedElseSingleRule(const MaritalInputs& in) { return in.status == "M" ? "M" : "S"; }

// A count of 0 wins over the option. With count 3, option "1" gives "1" and an empty option gives
// "2".
AnsiString LouisianaRule(const MaritalInputs& in) {
  if (in.count == 0) return "0";
  return in.option == "0" || in.option == "1" ? "1" : "2";
}

AnsiString MaineRule(const MaritalInputs& in) {
  if (in.single_or_head()) return "S";
  return in.option == "O" ? "A" : "M";
}

// The county must match an entry letter for letter, as in "KENT" giving "RD"; an unlisted spelling
// gives no code.
AnsiString MarylandRule(const MaritalInputs& in) {
  // "BALTIMORE CITY" stands in the "RD" group only: the first match wins.
  static constexpr std::pair<std::string_view, const char*> kMarylandCounties[] = {
      {"WORCESTER", "RA"},      {"TALBOT", "RB"},         {"HOWARD", "RC"},
      {"BALTIMORE CITY", "RD"}, {"ANNE ARUNDEL", "RD"},   {"CALVERT", "RD"},
      {"CECIL", "RD"},          {"DORCHESTER", "RD"},     {"FREDERICK", "RD"},
      {"GARRET", "RD"},         {"HARFORD", "RD"},        {"KENT", "RD"},
      {"WASHINGTON", "RD"},     {"BALTIMORE CNTY", "RE"}, {"CAROLINE", "RE"},
      {"CARROLL", "RE"},        {"QUEEN ANNE", "RE"},     {"ALLEGANY", "RF"},
      {"CHARLES", "RF"},        {"MONTGOMERY", "RG"},     {"ST. MARYS", "RG"},
      {"PRINCE GEORGE", "RH"},  {"SOMERSET", "RH"},       {"WICOMICO", "RH"}};
  for (const auto& [county, code] : kMarylandCounties)
    if (in.county == county) return code;
  return "";
}

// The digit stops at 2: status "H" with count 3 gives "H2", and any other status with that count
// gives "2".
AnsiString MassachusettsRule(const MaritalInputs& in) {
  const char* digit = in.count == 0 ? "0" : in.count == 1 ? "1" : "2";
  return in.status == "H" ? AnsiString("H") + digit : AnsiString(digit);
}

AnsiString MississippiRule(const MaritalInputs& in) { return in.status == "S" ? "S" : "M"; }

// Each status looks at a different input: "M" at the option, "H" at the count, where 4 still gives
// "H" and 5 gives "H2". Everything else is "S".
AnsiString MissouriRule(const MaritalInputs& in) {
  if (in.status == "M") return in.option == "1" ? "M1" : "M0";
  if (in.status == "H") return in.count > 4 ? "H2" : "H";
  return "S";
}

AnsiString NewJerseyRule(const MaritalInputs& in) {
  return in.option.empty() ? AnsiString("A") : AnsiString(in.option);
}

AnsiString NorthCarolinaRule(const MaritalInputs& in) {
  if (in.status == "M") return "MW";
  return in.status == "H" ? "HH" : "S";
}

// Option "D" has an effect only with status "M"; status "H" ends as "M".
AnsiString OklahomaRule(const MaritalInputs& in) {
  if (in.status == "M" && in.option == "D") return "D";
  return in.status == "S" ? "S" : "M";
}

// A single status turns into "M" above three allowances: count 3 gives "S", count 4 gives "M". "H"
// gives "M" at any count.
AnsiString OregonRule(const MaritalInputs& in) {
  if (in.status == "M") return "M";
  return in.status != "H" && in.count <= 3 ? "S" : "M";
}

// Only the option is read; an empty or unknown one gives "MS".
AnsiString PuertoRicoRule(const MaritalInputs& in) {
  if (in.option == "B") return "S";
  if (in.option == "J") return "MH";
  return in.option == "O" ? "M" : "MS";
}

AnsiString SouthCarolinaRule(const MaritalInputs& in) { return in.count != 0 ? "1" : "0"; }

// A zero count adds "0" to the status, so "S" becomes "S0"; status "H" gets no code.
AnsiString WisconsinRule(const MaritalInputs& in) {
  if (in.status == "S") return in.count != 0 ? "S" : "S0";
  if (in.status == "M") return in.count != 0 ? "M" : "M0";
  return "";
}

struct StateMaritalRule {
  std::string_view state;
  MaritalRule rule;
};

// Searched from the top by exact state code, so the order is free as long as a state appears once;
// a second entry would never be reached.
constexpr StateMaritalRule kStateMaritalRules[] = {
    {"AL", AlabamaRule},
    {"AZ", ArizonaRule},
    {"AR", ArkansasRule},
    {"AK", KeepStatusRule},
    {"CA", CaliforniaRule},
    {"CO", KeepStatusRule},
    {"CT", KeepOptionRule},
    {"DE", DelawareRule},
    {"DC", ColumbiaRule},
    {"FL", SingleElseMarriedRule},
    {"GA", GeorgiaRule},
    {"HI", HeadIsSingleRule},
    {"ID", HeadIsSingleRule},
    {"IN", HeadIsSingleRule},
    {"KS", HeadIsSingleRule},
    {"KY", HeadIsSingleRule},
    {"IA", IowaRule},
    {"IL", MarriedElseSingleRule},
    {"LA", LouisianaRule},
    {"ME", MaineRule},
    {"MD", MarylandRule},
    {"MA", MassachusettsRule},
    {"MI", SmRule},
    {"OH", SmRule},
    {"PA", SmRule},
    {"MN", KeepStatusRule},
    {"MT", KeepStatusRule},
    {"NE", KeepStatusRule},
    {"NH", KeepStatusRule},
    {"NM", KeepStatusRule},
    {"RI", KeepStatusRule},
    {"MS", MississippiRule},
    {"MO", MissouriRule},
    {"NJ", NewJerseyRule},
    {"NY", HeadIsSingleRule},
    {"NC", NorthCarolinaRule},
    {"ND", MarriedElseSingleRule},
    {"NV", SingleElseMarriedRule},
    {"OK", OklahomaRule},
    {"OR", OregonRule},
    {"PR", PuertoRicoRule},
    {"SC", SouthCarolinaRule},
    {"SD", KeepStatusRule},
    {"TN", KeepStatusRule},
    {"TX", KeepStatusRule},
    {"UT", KeepStatusRule},
    {"VT", KeepStatusRule},
    {"WA", KeepStatusRule},
    {"WV", KeepStatusRule},
    {"WY", KeepStatusRule},
    {"VA", SmRule},
    {"WI", WisconsinRule},
};

}  // namespace

// `code` must be a different string from the inputs, because it is cleared before they are read.
void RapidMaritalStatusCode(const AnsiString& state, const AnsiString& status,
                            const AnsiString& option, AnsiString& code, int32_t count,
                            const AnsiString& county) {
  code.clear();
  // "*M2" gives "M2" and skips the state's rule. This comes before the letter check, so it works
  // for states without a rule as well. A lone "*" is too short and goes on as an ordinary option.
  if (!state.empty() && option.size() > 1 && option.front() == '*') {
    code = option.substr(1);
    return;
  }
  // Only states from A to W have rules; any other state, and an empty one, has none.
  if (state.empty() || state.front() < 'A' || state.front() > 'W') return;
  for (const StateMaritalRule& entry : kStateMaritalRules) {
    if (entry.state == state) {
      code = entry.rule(MaritalInputs{status, option, count, county});
      return;
    }
  }
}

}  // namespace qx
