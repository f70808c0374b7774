/*
 * Out-of-line rounding to a clamped 64-bit integer, and a run-time entry to the constexpr Exp2Of.
 */
#include "base/fmath.h"

int64_t RoundHalfEven64(double x) {
  double r = RoundToIntegral(x);
  // Clamping at 9.2e18, just under 2^63 (about 9.22e18), keeps the cast in range; NaN fails both
  // comparisons and is caught next.
  if (r >= 9.2e18) return (int64_t)9200000000000000000LL;
  if (r <= -9.2e18) return -(int64_t)9200000000000000000LL;
  if (r != r) return 0;
  return (int64_t)r;
}

double Exp2(double x) { return Exp2Of(x); }
