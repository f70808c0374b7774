// One mixed float as 16-bit PCM: clamped to -32768..32767 and rounded to the nearest
// integer, ties to even (the bounds are whole numbers, so clamping first gives the same
// result as rounding first). A NaN becomes -32768, as the SSE2 path's maxps makes it.
#pragma once
#include <stdint.h>

#include "base/fmath.h"
#include "mixer/mix_kernels.h"

// Whether a mixed float lies beyond full scale (32767) either way, or is a NaN: its
// magnitude's bits (the sign bit cleared) order as the magnitudes do, a NaN above any number.
inline bool BeyondFullScale(float x) {
  uint32_t bits;
  __builtin_memcpy(&bits, &x, 4);
  return (int32_t)(bits & 0x7FFFFFFF) > mixkernel::kFullScaleBits;
}

inline int16_t Pcm16Of(float x) {
  float c = x > -32768.0f ? x : -32768.0f;  // NaN compares false
  c = c < 32767.0f ? c : 32767.0f;
  return (int16_t)RoundHalfEven((double)c);
}
