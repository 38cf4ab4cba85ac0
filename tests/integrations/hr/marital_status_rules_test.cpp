/*
 * Runs RapidMaritalStatusCode through a table of inputs and compares the code it hands back. The
 * function gets state, status, option, count and county, and writes its answer into a string that
 * the caller passes in; an empty answer means that no rule applied. Each row stands alone, so rows
 * can be added or moved freely.
 */
#include "integrations/hr/marital_status_rules.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

// One call and its expected result. An option that starts with "*" carries the code itself, and
// county is filled in just for the Maryland rows. The fields are set by position, so their order
// must match the rows below.
struct MaritalCase {
  const char* state;
  const char* status;
  const char* option;
  int32_t count;
  const char* county;
  const char* code;
};

TEST(RapidMaritalStatusCodeTest, EveryStateRule) {
  // Rows for one state often sit on both sides of a limit. In OR, status S with count 3 stays S
  // and with 4 becomes M; in MO, status H with 4 gives H and with 5 gives H2. For MA the count is
  // capped: M with 5 gives "2". In AR a count of 0 or -1 gives SO, whereas M with 1 gives B, or C
  // if the option is J. In LA the option decides even when the count is 3.
  const MaritalCase cases[] = {
      // A code given directly wins for any state, even one without rules.
      {"TX", "M", "*ZZ", 0, "", "ZZ"},
      {"ZZ", "M", "*Q", 0, "", "Q"},
      {"TX", "M", "*", 0, "", "M"},  // "*" alone is no code
      {"", "M", "*ZZ", 0, "", ""},   // nor without a state
      // AL, AR and CA look at the status's first character only.
      {"AL", "Head", "", 0, "", "H"},
      {"AL", "M", "0", 0, "", "0"},
      {"AL", "Married", "", 2, "", "M"},
      {"AL", "S", "1", 0, "", ""},
      {"AL", "S", "", 1, "", "S"},
      {"AL", "X", "", 1, "", ""},
      {"AZ", "S", "4", 0, "", "31"},
      {"AZ", "S", "6", 0, "", "19"},
      {"AZ", "S", "7", 0, "", ""},
      {"AR", "M", "J", 1, "", "C"},
      {"AR", "M", "", 0, "", "SO"},
      {"AR", "M", "", 1, "", "B"},
      {"AR", "S", "", -1, "", "SO"},
      {"AR", "S", "", 2, "", "A"},
      {"AR", "H", "", 2, "", ""},
      {"AK", "H", "", 0, "", "H"},
      {"CA", "H", "", 0, "", "H"},
      {"CA", "M", "", 2, "", "M2"},
      {"CA", "M", "", 1, "", "M"},
      {"CA", "S", "", 0, "", "SM"},
      {"CO", "M", "", 0, "", "M"},
      {"CT", "M", "D", 0, "", "D"},
      {"DE", "S", "", 0, "", "S"},
      {"DE", "M", "S", 0, "", "A"},
      {"DE", "H", "", 0, "", "M"},
      {"DC", "H", "", 0, "", "S"},
      {"DC", "M", "X", 0, "", "A"},
      {"DC", "M", "J", 0, "", "M"},
      {"FL", "M", "", 0, "", "M"},
      {"GA", "M", "B", 0, "", "B1"},
      {"GA", "M", "C", 0, "", "C"},
      {"KY", "H", "", 0, "", "S"},
      {"HI", "M", "", 0, "", "M"},
      {"IA", "M", "", 2, "", "S2"},
      {"IA", "M", "", 1, "", "S"},
      {"IL", "M", "", 0, "", "M"},
      {"IL", "H", "", 0, "", "S"},
      {"LA", "M", "", 0, "", "0"},
      {"LA", "M", "1", 3, "", "1"},
      {"LA", "M", "2", 3, "", "2"},
      {"ME", "H", "", 0, "", "S"},
      {"ME", "M", "O", 0, "", "A"},
      {"ME", "M", "", 0, "", "M"},
      // Maryland goes by county; BALTIMORE CITY belongs to "RD".
      {"MD", "M", "", 0, "HOWARD", "RC"},
      {"MD", "M", "", 0, "BALTIMORE CITY", "RD"},
      {"MD", "M", "", 0, "BALTIMORE CNTY", "RE"},
      {"MD", "M", "", 0, "WICOMICO", "RH"},
      {"MD", "M", "", 0, "ST. MARYS", "RG"},
      {"MD", "M", "", 0, "ALLEGANY", "RF"},
      {"MD", "M", "", 0, "WORCESTER", "RA"},
      {"MD", "M", "", 0, "TALBOT", "RB"},
      {"MD", "M", "", 0, "YORK", ""},
      {"MA", "H", "", 0, "", "H0"},
      {"MA", "H", "", 1, "", "H1"},
      {"MA", "H", "", 2, "", "H2"},
      {"MA", "S", "", 1, "", "1"},
      {"MA", "M", "", 0, "", "0"},
      {"MA", "M", "", 5, "", "2"},
      {"MI", "M", "", 0, "", "SM"},
      {"PA", "S", "", 0, "", "SM"},
      {"VA", "H", "", 0, "", "SM"},
      {"NM", "H", "", 0, "", "H"},
      {"MS", "S", "", 0, "", "S"},
      {"MS", "H", "", 0, "", "M"},
      {"MO", "M", "1", 0, "", "M1"},
      {"MO", "M", "", 0, "", "M0"},
      {"MO", "H", "", 5, "", "H2"},
      {"MO", "H", "", 4, "", "H"},
      {"MO", "X", "", 0, "", "S"},
      {"NJ", "M", "B", 0, "", "B"},
      {"NJ", "M", "", 0, "", "A"},
      {"NY", "H", "", 0, "", "S"},
      {"NY", "M", "", 0, "", "M"},
      {"NC", "M", "", 0, "", "MW"},
      {"NC", "H", "", 0, "", "HH"},
      {"NC", "X", "", 0, "", "S"},
      {"ND", "H", "", 0, "", "S"},
      {"NV", "H", "", 0, "", "S"},
      {"NV", "M", "", 0, "", "M"},
      {"OK", "M", "D", 0, "", "D"},
      {"OK", "S", "D", 0, "", "S"},
      {"OK", "H", "", 0, "", "M"},
      {"OR", "M", "", 9, "", "M"},
      {"OR", "S", "", 3, "", "S"},
      {"OR", "S", "", 4, "", "M"},
      {"OR", "H", "", 0, "", "M"},
      {"PR", "M", "B", 0, "", "S"},
      {"PR", "M", "J", 0, "", "MH"},
      {"PR", "M", "O", 0, "", "M"},
      {"PR", "M", "", 0, "", "MS"},
      {"SC", "M", "", 2, "", "1"},
      {"SC", "M", "", 0, "", "0"},
      {"WY", "X", "", 0, "", "X"},
      {"WI", "S", "", 1, "", "S"},
      {"WI", "S", "", 0, "", "S0"},
      {"WI", "M", "", 0, "", "M0"},
      {"WI", "H", "", 0, "", ""},
      // No rule: a state after W, a state without a row, an empty state.
      {"ZZ", "M", "", 0, "", ""},
      {"AA", "M", "", 0, "", ""},
      {"", "M", "", 0, "", ""},
  };
  for (const MaritalCase& c : cases) {
    // Starts with a text that no row expects. Where the expected code is empty, the row passes
    // only if the function really clears the string; leaving it alone would show up as "stale".
    AnsiString code = "stale";
    // The output argument sits between option and count, so the order here differs from that of
    // the struct's fields.
    RapidMaritalStatusCode(c.state, c.status, c.option, code, c.count, c.county);
    // States repeat across rows, so the message prints all five inputs; the quotes make an empty
    // option visible.
    EXPECT_EQ(code, c.code) << c.state << " " << c.status << " '" << c.option << "' " << c.count
                            << " " << c.county;
  }
}

}  // namespace
}  // namespace qx
