#include "base/fmath.h"

namespace {
// 2^52: adding and subtracting it rounds a double to an integer in the current
// rounding mode, which is round-to-nearest, ties to even.
const double kRoundShift = 4503599627370496.0;
}  // namespace

double RoundToIntegral(double x) {
  if (x >= kRoundShift || x <= -kRoundShift) return x;  // already whole
  if (x >= 0.0) return (x + kRoundShift) - kRoundShift;
  return (x - kRoundShift) + kRoundShift;
}

int64_t RoundHalfEven64(double x) {
  double r = RoundToIntegral(x);
  if (r >= 9.2e18) return (int64_t)9200000000000000000LL;
  if (r <= -9.2e18) return -(int64_t)9200000000000000000LL;
  if (r != r) return 0;
  return (int64_t)r;
}

double Exp2(double x) {
  if (x != x) return 0.0;
  if (x > 1000.0) x = 1000.0;
  if (x < -1000.0) x = -1000.0;
  // x = n + f with n whole and f in [-0.5, 0.5]; 2^f = e^(f ln 2) by its Taylor series,
  // which at |f ln 2| <= 0.35 reaches double precision after 18 terms.
  double n = RoundToIntegral(x);
  double f = (x - n) * 0.69314718055994530942;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k <= 18; k++) {
    term = term * f / (double)k;
    sum = sum + term;
  }
  // Scale by 2^n with whole multiplications (exact for |n| <= 1000).
  int32_t e = (int32_t)n;
  double scale = e >= 0 ? 2.0 : 0.5;
  if (e < 0) e = -e;
  double result = sum;
  while (e > 0) {
    if (e & 1) result = result * scale;
    scale = scale * scale;
    e >>= 1;
  }
  return result;
}
