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
// whole, infinite or NaN).
double RoundToIntegral(double x);

// The correctly rounded square root of x, for x of 0 or more.
double SquareRoot(double x);

// Round to the nearest integer, ties to even, as a 64-bit integer (|x| below 2^62).
int64_t RoundHalfEven64(double x);

// 2 to the power x, in double precision, for |x| up to about 1000; accurate to a
// few units in the last place. Results beyond the double range saturate to 0 or a
// huge finite value.
double Exp2(double x);

// The factor of a gain in decibels, 10^(dB / 20), worked out the same way at compile time
// (a build's fixed gain) and at run time (a gain asked for while playing): 2^n for the
// whole part of dB x log2(10) / 20 and a Taylor series of e^x for the rest. 0 dB is
// exactly 1. For the gains a player takes, -60..+24 dB; accurate to a few units in the
// last place.
constexpr double DecibelGain(double decibels) {
  if (decibels == 0.0) return 1.0;
  const double kLog2Of10Over20 = 0.16609640474436813;  // log2(10) / 20
  const double kLn2 = 0.6931471805599453;
  double octaves = decibels * kLog2Of10Over20;
  int32_t whole = (int32_t)octaves;
  if ((double)whole > octaves) whole--;
  double x = (octaves - (double)whole) * kLn2;  // 0 <= x < ln 2
  double term = 1.0, sum = 1.0;
  for (int32_t k = 1; k < 24; k++) {
    term = term * x / (double)k;
    sum += term;
  }
  for (; whole > 0; whole--) sum *= 2.0;
  for (; whole < 0; whole++) sum *= 0.5;
  return sum;
}
