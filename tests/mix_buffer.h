// The mixer's float buffer in tests: a span's left floats from 0 on, its right ones from
// mixkernel::kRightOffset on, 2 x kRightOffset floats in all (the longest span it takes).
#pragma once
#include <stddef.h>

#include <vector>

#include "mixer/mix_kernels.h"

namespace test {

// A whole mix buffer, every float at value.
inline std::vector<float> MixBuffer(float value = 0.0f) {
  return std::vector<float>(2 * (size_t)mixkernel::kRightOffset, value);
}

// A whole mix buffer whose first frames hold the given floats (left, right, left, right,
// ... frame by frame), the rest 0.
inline std::vector<float> MixBufferOf(const std::vector<float>& pairs) {
  std::vector<float> out = MixBuffer();
  for (size_t f = 0; f < pairs.size() / 2; f++) {
    out.at(f) = pairs[2 * f];
    out.at(f + mixkernel::kRightOffset) = pairs[2 * f + 1];
  }
  return out;
}

}  // namespace test
