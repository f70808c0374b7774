// The maths helpers of fmath_sse2.cpp for processors without SSE2 (WebAssembly): the same
// IEEE results, worked out without x86 instructions.
#include "base/fmath.h"

int32_t RoundHalfEven(double x) {
  if (x != x) return 0;  // NaN
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return (int32_t)-2147483647 - 1;
  return (int32_t)RoundToIntegral(x);  // whole and in range: the conversion is exact
}

// IEEE square root is correctly rounded everywhere; WebAssembly has it as one instruction
// (f64.sqrt), which the compiler emits for the builtin (no maths library).
double SquareRoot(double x) { return __builtin_sqrt(x); }
