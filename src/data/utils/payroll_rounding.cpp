#include "data/utils/payroll_rounding.h"

#include <cmath>

#include "classlib/base/exception.h"

namespace qx {

namespace {

constexpr long double kPowersOfTen[] = {1.0L,      10.0L,      100.0L,      1000.0L,     10000.0L,
                                        100000.0L, 1000000.0L, 10000000.0L, 100000000.0L};

// 1/2147483647 rounded to the extended format: exactly 2^-31 + 2^-62 + 2^-93.
constexpr long double kHalfBias = 1.0L / 2147483647.0L;

// 2^63: the first magnitude a signed 64-bit integer cannot hold.
constexpr long double kInt64Limit = 9223372036854775808.0L;

}  // namespace

double RoundToDigits(int32_t digits, double value) {
  if (digits < 0) return value;
  const long double factor = digits <= 8 ? kPowersOfTen[digits] : powl(10.0L, digits);
  // The product is rounded to a double before the bias is added, as the original did.
  const volatile double product = static_cast<double>(static_cast<long double>(value) * factor);
  const long double biased = static_cast<long double>(product) + kHalfBias;
  // Nearest integer, ties to even (the default rounding mode), checked before conversion.
  const long double whole = nearbyintl(biased);
  if (!(whole >= -kInt64Limit && whole < kInt64Limit))
    throw zb::EInvalidOp("Invalid floating point operation");
  const int64_t n = static_cast<int64_t>(whole);
  return static_cast<double>(static_cast<long double>(n) / factor);
}

double RoundToCents(double value) { return RoundToDigits(2, value); }

}  // namespace qx
