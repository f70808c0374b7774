// One mixed float as 16-bit PCM: clamped to -32768..32767 and rounded to the nearest
// integer, ties to even (the bounds are whole numbers, so clamping first gives the same
// result as rounding first). A NaN becomes -32768, as the SSE2 path's maxps makes it.
#pragma once
#include <stdint.h>

#include "base/fmath.h"

inline int16_t Pcm16Of(float x) {
  float c = x > -32768.0f ? x : -32768.0f;  // NaN compares false
  c = c < 32767.0f ? c : 32767.0f;
  return (int16_t)RoundHalfEven((double)c);
}
