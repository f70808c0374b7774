// Our own maths helpers for the engine. Both builds (Linux and 32-bit Windows) run
// exactly these operations in SSE2 double precision, so they agree to the bit, and
// nothing here calls the C maths library.
#pragma once
#include <stdint.h>

// Round to the nearest integer, ties to even. Valid for |x| below 2^31; values
// outside that range come back clamped to the 32-bit limits.
int32_t RoundHalfEven(double x);

// Round to the nearest integer, ties to even, as a 64-bit integer (|x| below 2^62).
int64_t RoundHalfEven64(double x);

// 2 to the power x, in double precision, for |x| up to about 1000; accurate to a
// few units in the last place. Results beyond the double range saturate to 0 or a
// huge finite value.
double Exp2(double x);
