// The AVX2 kernels of the voice mixer: four frames at a time in 256-bit double lanes.
// Each lane does exactly the operations of one frame of the SSE2 kernels, in the same
// order (no fused multiply-add), so the floats come out the same to the bit.
//
// Only these functions are compiled for AVX2; the program picks them at run time when
// the processor has AVX2 and the system saves the 256-bit registers (CpuHasAvx2).
#include "mixer/mix_kernels_wide.h"

namespace mixkernel {

using wide::AddFourFrames;
using wide::FourLows;
using wide::FourValues;

MIX_AVX2 int64_t MixPlainAvx2(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                              double gainLeft, double gainRight) {
  const __m256d gainsLeft = _mm256_set1_pd(gainLeft), gainsRight = _mm256_set1_pd(gainRight);
  // The low 32 bits of the positions advance by the low 32 bits of four steps (wrapping):
  // the fractions in their low 31 bits stay exact.
  __m128i lows = FourLows(pos31, step31);
  const __m128i lowSteps = _mm_set1_epi32((int32_t)(4 * step31));
  for (int32_t quads = count >> 2; quads > 0; quads--) {
    __m256d values = FourValues(data, pos31, step31, lows);
    pos31 += 4 * step31;
    lows = _mm_add_epi32(lows, lowSteps);
    AddFourFrames(out, values, gainsLeft, gainsRight);
    out += 4;
  }
  // The last up to three frames through the SSE2 kernel: a call per segment costs little
  // here, and keeps the 32-bit player's code small.
  if (count & 3) pos31 = MixPlainSse2(out, data, pos31, step31, count & 3, gainLeft, gainRight);
  return pos31;
}

// The frames are worked four at a time, but the levels still advance one frame at a time
// by one double addition per side, in order: frame k of the four uses the levels after
// k additions, as in the single-frame loop. They are kept two frames to a side: (left k,
// left k + 1, right k, right k + 1), each lane one increment ahead of the lane before.
MIX_AVX2 int64_t MixRampAvx2(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                             double& levelLeft, double& levelRight, double deltaLeft, double deltaRight) {
  const __m256d deltas = _mm256_setr_pd(deltaLeft, deltaLeft, deltaRight, deltaRight);
  const __m256d first = _mm256_setr_pd(levelLeft, levelLeft + deltaLeft, levelRight, levelRight + deltaRight);
  __m256d levels01 = first;  // frames 0 and 1 of the next four
  __m128i lows = FourLows(pos31, step31);
  const __m128i lowSteps = _mm_set1_epi32((int32_t)(4 * step31));
  for (int32_t quads = count >> 2; quads > 0; quads--) {
    __m256d values = FourValues(data, pos31, step31, lows);
    pos31 += 4 * step31;
    lows = _mm_add_epi32(lows, lowSteps);
    __m256d levels23 = _mm256_add_pd(_mm256_add_pd(levels01, deltas), deltas);
    AddFourFrames(out, values, _mm256_permute2f128_pd(levels01, levels23, 0x20),
                  _mm256_permute2f128_pd(levels01, levels23, 0x31));
    levels01 = _mm256_add_pd(_mm256_add_pd(levels23, deltas), deltas);
    out += 4;
  }
  if (count >= 4) {
    levelLeft = _mm256_cvtsd_f64(levels01);
    levelRight = _mm_cvtsd_f64(_mm256_extractf128_pd(levels01, 1));
  }
  if (count & 3) pos31 = MixRampSse2(out, data, pos31, step31, count & 3, levelLeft, levelRight, deltaLeft, deltaRight);
  return pos31;
}

}  // namespace mixkernel
