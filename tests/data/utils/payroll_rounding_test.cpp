// Money rounding: vectors from an exact rational model of the extended-precision steps
// (product rounded to extended then to double, the 1/2147483647 bias added in extended,
// nearest integer with ties to even, quotient in extended then double).
#include "data/utils/payroll_rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "classlib/base/exception.h"

namespace qx::test {
namespace {

// One vector: value rounded to digits decimals must give expected. For {2, -2.675, -2.67} the
// scaled value is about -267.5; the small positive bias lifts it just above the half, the nearest
// integer is -267, and dividing by 100 gives -2.67.
struct RoundCase {
  int32_t digits;
  double value;
  double expected;
};

// clang-format off
const RoundCase kRoundCases[] = {
    {2, 1.005, 1.01},
    {2, 0.285, 0.29},
    {2, 0.125, 0.13},
    {2, -0.125, -0.12},
    {2, 0.005, 0.01},
    {2, -0.005, 0.0},
    {2, 2.675, 2.68},
    {2, 1.115, 1.12},
    {2, -1.005, -1.0},
    {2, 1234567.895, 1234567.9},
    {2, 0.015, 0.02},
    {2, 0.045, 0.05},
    {2, -2.675, -2.67},
    {2, 99999999.995, 100000000.0},
    {2, 0.0, 0.0},
    {2, -0.0, 0.0},
    {0, 2.5, 3.0},
    {0, -2.5, -2.0},
    {0, 0.5, 1.0},
    {0, -0.5, 0.0},
    {1, 0.05, 0.1},
    {1, 0.15, 0.2},
    {1, 0.25, 0.3},
    {3, 1.0005, 1.001},
    {4, 5e-05, 0.0001},
    {8, 1.000000005, 1.00000001},
    {9, 1.0000000005, 1.000000001},
    {10, 0.12345678905, 0.1234567891},
    {2, 1e-300, 0.0},
    {2, 4.35, 4.35},
    {2, 8.325, 8.33},
    {2, 1.255, 1.26},
    {2, 10.005, 10.01},
    {2, 100.005, 100.01},
    {2, 1000.005, 1000.01},
    {2, -1000.005, -1000.0},
    {6, 1.25e-05, 1.3e-05},
    {3, -304574.436, -304574.436},
    {2, 397871.144, 397871.14},
    {2, 763673.1055000001, 763673.11},
    {2, -214689.0285, -214689.03},
    {2, 953574.6015, 953574.6},
    {3, -919478.676, -919478.676},
    {2, -101982.131, -101982.13},
    {3, -805195.2845, -805195.284},
    {2, -873061.1575, -873061.16},
    {4, -520597.97250000003, -520597.9725},
    {4, -867152.2644999999, -867152.2645},
    {2, -148135.158, -148135.16},
    {2, -899964.4565, -899964.46},
    {2, -378068.78849999997, -378068.79},
    {4, 161114.102, 161114.102},
    {2, -337540.32450000005, -337540.32},
    {4, -778689.5515, -778689.5515},
    {2, 372056.227, 372056.23},
    {2, -790769.4315, -790769.43},
    {4, 211971.681, 211971.681},
    {4, -557707.0245, -557707.0245},
    {3, -81752.51250000001, -81752.513},
    {2, 257484.52049999998, 257484.52},
    {2, -356255.274, -356255.27},
    {2, 501079.114, 501079.11},
    {4, 233565.5275, 233565.5275},
    {3, 63254.2755, 63254.276},
    {2, -381658.3645, -381658.36},
    {3, -746455.6725, -746455.672},
    {2, -645746.5815000001, -645746.58},
    {2, 50040.2575, 50040.26},
    {4, 434982.632, 434982.632},
    {2, 230563.8335, 230563.83},
    {4, 493135.4315, 493135.4315},
    {3, 66600.99650000001, 66600.997},
    {2, -852332.696, -852332.7},
    {2, 18118.4195, 18118.42},
    {2, -869713.4035, -869713.4},
    {3, 389698.6235, 389698.624},
    {3, -388835.75350000005, -388835.754},
};
// clang-format on

TEST(RoundToDigits, MatchesTheExtendedPrecisionModel) {
  // The comparison has no tolerance: the result must be the very double that the expected literal
  // denotes, so a last-bit difference in the quotient fails. Only the sign of a zero goes
  // unnoticed, since -0.0 equals 0.0.
  for (const RoundCase& c : kRoundCases)
    EXPECT_EQ(RoundToDigits(c.digits, c.value), c.expected)
        << "RoundToDigits(" << c.digits << ", " << c.value << ")";
}

TEST(RoundToDigits, CentsWhereNaiveRoundingFails) {
  // The product is just under 100.5, by far less than the bias of about 4.7e-10. Adding the bias
  // carries it over the half, so the nearest integer is 101.
  EXPECT_EQ(RoundToCents(1.005), 1.01);  // round(100.49999...) / 100 gives 1.00
  EXPECT_EQ(RoundToCents(0.285), 0.29);  // and 0.28 here
  // Exact halves of a cent go up, towards plus infinity.
  EXPECT_EQ(RoundToCents(0.125), 0.13);
  // Here -12.5 plus the bias lies slightly above -12.5 and rounds to -12. Negative halves
  // therefore shrink in magnitude, and RoundToCents(-x) is not always -RoundToCents(x).
  EXPECT_EQ(RoundToCents(-0.125), -0.12);
}

// Negative digits return the value before any scaling or range check, which is why even NaN comes
// back here instead of raising as it does with 2 digits.
TEST(RoundToDigits, NegativeDigitsKeepTheValue) {
  EXPECT_EQ(RoundToDigits(-1, 1.23456), 1.23456);
  EXPECT_TRUE(std::isnan(RoundToDigits(-1, std::numeric_limits<double>::quiet_NaN())));
}

TEST(RoundToDigits, OutOfRangeAndNaNRaise) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The limit applies to the scaled value: 9.3e16 is itself a small enough number, but times 100
  // it is 9.3e18, above the signed 64-bit maximum of about 9.22e18.
  for (double v : {nan, inf, -inf, 1e17, -1e17, 9.3e16})
    EXPECT_THROW(RoundToDigits(2, v), zb::EInvalidOp) << v;
  // Too many digits raise as well, even for a small value: 10 to the 400th is far beyond the
  // integer range.
  EXPECT_THROW(RoundToDigits(400, 1.0), zb::EInvalidOp);
  // The largest magnitudes that still fit a signed 64-bit integer after scaling.
  EXPECT_EQ(RoundToDigits(0, 9223372036854774784.0), 9223372036854774784.0);
  // The range is lopsided: -2^63 fits but +2^63 does not. The neighbouring double below 2^63 is
  // 2^63 - 1024, the value accepted above.
  EXPECT_EQ(RoundToDigits(0, -9223372036854775808.0), -9223372036854775808.0);
  EXPECT_THROW(RoundToDigits(0, 9223372036854775808.0), zb::EInvalidOp);
}

}  // namespace
}  // namespace qx::test
