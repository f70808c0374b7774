// One mixed float as 16-bit PCM: clamped to -32768..32767 and rounded to the nearest
// integer, ties to even (the bounds are whole numbers, so clamping first gives the same
// result as rounding first). A NaN becomes -32768, as the SSE2 path's maxps makes it.
#pragma once
#include <stdint.h>

#include "base/fmath.h"
#include "mixer/mix_kernels.h"

// |x| by clearing the sign bit: no branch on the sign (which audio flips at random), and
// in any comparison the same as x < 0 ? -x : x (a zero or a NaN compares the same with
// either sign).
inline float Magnitude(float x) {
  uint32_t bits;
  __builtin_memcpy(&bits, &x, 4);
  bits &= 0x7FFFFFFF;
  __builtin_memcpy(&x, &bits, 4);
  return x;
}

// Whether a mixed float lies beyond full scale (32767) either way, or is a NaN.
inline bool BeyondFullScale(float x) { return !(Magnitude(x) <= mixkernel::kFullScale); }

inline int16_t Pcm16Of(float x) {
  float c = x > -32768.0f ? x : -32768.0f;  // NaN compares false
  c = c < 32767.0f ? c : 32767.0f;
  return (int16_t)RoundHalfEven((double)c);
}

// Frames from..count - 1 of a block (source: its left floats; the right ones kRightOffset
// after them) to 16-bit PCM frames at destination, left and right side by side, one value
// at a time as Pcm16Of.
inline void Pcm16Frames(int16_t* destination, const float* source, int32_t from, int32_t count) {
  for (int32_t i = from; i < count; i++) {
    destination[2 * i] = Pcm16Of(source[i]);
    destination[2 * i + 1] = Pcm16Of(source[i + mixkernel::kRightOffset]);
  }
}
