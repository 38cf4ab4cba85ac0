#pragma once
// Money rounding shared by the payroll calculation and the dataset layer.
//
// RoundToDigits (Digits, Value) rounds in the x87 extended format (long double, 64-bit
// significand), step by step, so that the results are the same to the cent as those the
// stored payrolls were computed with:
//   1. Digits < 0: Value unchanged.
//   2. f = 10^Digits in extended precision (a table for 0..8, powl above).
//   3. p = the double nearest to Value * f (the product taken in extended precision).
//   4. n = the 64-bit integer nearest to p + 1/2147483647 (extended), ties to even; the
//      tiny addend sends an exact half of a cent up towards plus infinity.
//   5. n / f in extended precision, returned as the nearest double.
// A sum that is NaN or outside the 64-bit range raises EInvalidOp instead of producing a
// wrong amount. The source is compiled without contraction into fused multiply-add.

#include <cstdint>

namespace qx {

double RoundToDigits(int32_t digits, double value);
double RoundToCents(double value);

}  // namespace qx
