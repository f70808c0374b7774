// The maths helpers that x86 does in one SSE2 instruction each.
#include <emmintrin.h>

#include "base/fmath.h"

int32_t RoundHalfEven(double x) {
  if (x != x) return 0;  // NaN
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return (int32_t)-2147483647 - 1;
  // In range, the processor's conversion rounds in the current rounding mode: nearest,
  // ties to even.
  return _mm_cvtsd_si32(_mm_set_sd(x));
}

double SquareRoot(double x) { return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(x))); }
