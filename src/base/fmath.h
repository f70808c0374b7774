// Our own maths helpers for the engine. Every build (Linux, 32-bit Windows, WebAssembly)
// runs exactly these IEEE double operations, so they agree to the bit, and nothing here
// calls the C maths library. The few that use a processor instruction where x86 has one
// are in fmath_sse2.cpp, with the same results in plain C++ in fmath_portable.cpp.
#pragma once
#include <stdint.h>

// Round to the nearest integer, ties to even. Valid for |x| below 2^31; values
// outside that range come back clamped to the 32-bit limits.
int32_t RoundHalfEven(double x);

// The whole number nearest x, ties to even, as a double (x itself when it is already
// whole, infinite or NaN): adding and subtracting 2^52 rounds in the rounding mode, which
// is round-to-nearest, ties to even.
constexpr double RoundToIntegral(double x) {
  const double kRoundShift = 4503599627370496.0;  // 2^52
  if (x >= kRoundShift || x <= -kRoundShift) return x;  // already whole
  if (x >= 0.0) return (x + kRoundShift) - kRoundShift;
  return (x - kRoundShift) + kRoundShift;
}

// The correctly rounded square root of x, for x of 0 or more.
double SquareRoot(double x);

// Round to the nearest integer, ties to even, as a 64-bit integer (|x| below 2^62).
int64_t RoundHalfEven64(double x);

// 2 to the power x, in double precision, for |x| up to about 1000; accurate to a
// few units in the last place. Results beyond the double range saturate to 0 or a
// huge finite value. Exp2Of is the same for constant expressions (a build's fixed gain).
double Exp2(double x);
constexpr double Exp2Of(double x) {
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

// The factor of a gain in decibels, 10^(dB / 20) = 2^(dB x log2(10) / 20), the same at
// compile time (a build's fixed gain) and at run time (a gain asked for while playing).
// 0 dB is exactly 1.
constexpr double DecibelGain(double decibels) {
  const double kLog2Of10Over20 = 0.16609640474436813;  // log2(10) / 20
  return decibels == 0.0 ? 1.0 : Exp2Of(decibels * kLog2Of10Over20);
}
