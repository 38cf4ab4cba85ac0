// Values that enter SQL text: strings quoted with their quotes doubled, integers parsed and
// written back in decimal, anything else refused.
#include "data/tables/sql_literals.h"

#include <gtest/gtest.h>

namespace qx::test {
namespace {

TEST(SqlLiterals, StringsAreQuotedWithTheirQuotesDoubled) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {"Acme", "'Acme'"},
      {"O'Brien", "'O''Brien'"},
      {"'", "''''"},
      {"x' or '1'='1", "'x'' or ''1''=''1'"},
      {"a\"b", "'a\"b'"},  // double quotes are no string delimiters here
      {std::string("a\0b", 3), std::string("'a\0b'", 5)},
  };
  for (const auto& [text, literal] : cases) EXPECT_EQ(SqlString(text), literal) << text;
}

TEST(SqlLiterals, IntegersAreParsedAndWrittenInDecimal) {
  const std::pair<const char*, const char*> good[] = {
      {"42", "42"},
      {"-7", "-7"},
      {"+7", "7"},
      {"0105", "105"},
      {"2147483647", "2147483647"},
      {"-2147483648", "-2147483648"},
  };
  for (const auto& [text, literal] : good) EXPECT_EQ(SqlInteger(std::string_view(text)), literal);
  for (const char* bad : {"", " 7", "7 ", "7;DROP TABLE CO", "1 or 1=1", "0x10", "1e3", "1.0",
                          "2147483648", "-", "+"}) {
    try {
      SqlInteger(std::string_view(bad));
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const zb::EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
  EXPECT_EQ(SqlInteger(int64_t{-9000000000}), "-9000000000");
}

}  // namespace
}  // namespace qx::test
