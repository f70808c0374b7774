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
