// The AVX2 kernels of the voice mixer: four frames at a time in 256-bit double lanes.
// Each lane does exactly the operations of one frame of the SSE2 kernels, in the same
// order (no fused multiply-add), so the floats come out the same to the bit.
//
// Only these functions are compiled for AVX2; the program picks them at run time when
// the processor has AVX2 and the system saves the 256-bit registers (CpuHasAvx2).
#include <immintrin.h>

#include "mixer/mix_kernels.h"

#define MIX_AVX2 __attribute__((target("avx2")))
#define MIX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace mixkernel {
namespace {

// The interpolated values of four frames at pos31 + k x step31 (k = 0..3), as four
// doubles in the order of frames 0, 2, 1, 3: with that order the in-lane unpacks give
// (v0 v0 v1 v1) and (v2 v2 v3 v3), one value per left and right float of two frames.
// lows holds the low 32 bits of the four positions in the same order.
MIX_AVX2_INLINE __m256d FourValues(const int16_t* data, int64_t pos31, int64_t step31, __m128i lows) {
  int64_t pos1 = pos31 + step31;
  int64_t pos2 = pos1 + step31;
  int64_t pos3 = pos2 + step31;
  // Each frame's two neighbouring values in one 32-bit load: s0 low, s1 high.
  __m128i pair0 = _mm_loadu_si32(data + (pos31 >> 31));
  __m128i pair1 = _mm_loadu_si32(data + (pos1 >> 31));
  __m128i pair2 = _mm_loadu_si32(data + (pos2 >> 31));
  __m128i pair3 = _mm_loadu_si32(data + (pos3 >> 31));
  __m128i pairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair0, pair2), _mm_unpacklo_epi32(pair1, pair3));
  __m128i firsts = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);  // s0, sign-extended
  __m128i seconds = _mm_srai_epi32(pairs, 16);                     // s1
  __m256d t = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_and_si128(lows, _mm_set1_epi32(0x7FFFFFFF))),
                            _mm256_set1_pd(kTwoPowMinus31));
  return _mm256_add_pd(_mm256_cvtepi32_pd(firsts), _mm256_mul_pd(t, _mm256_cvtepi32_pd(_mm_sub_epi32(seconds, firsts))));
}

MIX_AVX2_INLINE __m128i FourLows(int64_t pos31, int64_t step31) {
  return _mm_setr_epi32((int32_t)pos31, (int32_t)(pos31 + 2 * step31), (int32_t)(pos31 + step31),
                        (int32_t)(pos31 + 3 * step31));
}

// out[0..7] (four frames, left and right) += values x gains, each through double and
// back to float.
MIX_AVX2_INLINE void AddFourFrames(float* out, __m256d values, __m256d gains01, __m256d gains23) {
  __m256d frames01 = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out)), _mm256_mul_pd(_mm256_unpacklo_pd(values, values), gains01));
  __m256d frames23 = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out + 4)), _mm256_mul_pd(_mm256_unpackhi_pd(values, values), gains23));
  _mm256_storeu_ps(out, _mm256_set_m128(_mm256_cvtpd_ps(frames23), _mm256_cvtpd_ps(frames01)));
}

}  // namespace

MIX_AVX2 int64_t MixPlainAvx2(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                              double gainLeft, double gainRight) {
  const __m256d gains = _mm256_setr_pd(gainLeft, gainRight, gainLeft, gainRight);
  // The low 32 bits of the positions advance by the low 32 bits of four steps (wrapping):
  // the fractions in their low 31 bits stay exact.
  __m128i lows = FourLows(pos31, step31);
  const __m128i lowSteps = _mm_set1_epi32((int32_t)(4 * step31));
  for (int32_t quads = count >> 2; quads > 0; quads--) {
    __m256d values = FourValues(data, pos31, step31, lows);
    pos31 += 4 * step31;
    lows = _mm_add_epi32(lows, lowSteps);
    AddFourFrames(out, values, gains, gains);
    out += 8;
  }
  if (count & 3) pos31 = MixPlainSse2(out, data, pos31, step31, count & 3, gainLeft, gainRight);
  return pos31;
}

// The frames are worked four at a time, but the levels still advance one frame at a time
// by one double addition per side, in order: frame k of the four uses the levels after
// k additions, as in the single-frame loop.
MIX_AVX2 int64_t MixRampAvx2(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                             double& levelLeft, double& levelRight, double deltaLeft, double deltaRight) {
  __m128d levels = _mm_set_pd(levelRight, levelLeft);
  const __m128d deltas = _mm_set_pd(deltaRight, deltaLeft);
  __m128i lows = FourLows(pos31, step31);
  const __m128i lowSteps = _mm_set1_epi32((int32_t)(4 * step31));
  int32_t quads = count >> 2;
  for (; quads > 0; quads--) {
    __m256d values = FourValues(data, pos31, step31, lows);
    pos31 += 4 * step31;
    lows = _mm_add_epi32(lows, lowSteps);
    __m128d level1 = _mm_add_pd(levels, deltas);
    __m128d level2 = _mm_add_pd(level1, deltas);
    __m128d level3 = _mm_add_pd(level2, deltas);
    AddFourFrames(out, values, _mm256_set_m128d(level1, levels), _mm256_set_m128d(level3, level2));
    levels = _mm_add_pd(level3, deltas);
    out += 8;
  }
  levelLeft = _mm_cvtsd_f64(levels);
  levelRight = _mm_cvtsd_f64(_mm_unpackhi_pd(levels, levels));
  if (count & 3) pos31 = MixRampSse2(out, data, pos31, step31, count & 3, levelLeft, levelRight, deltaLeft, deltaRight);
  return pos31;
}

}  // namespace mixkernel
