// Inline pieces of the wide kernels (AVX2 and AVX-512), for the files that build them
// with those instruction sets: sample pairs split, and groups of four frames.
#pragma once
#include <immintrin.h>

#include "mixer/mix_kernels.h"

#define MIX_AVX2 __attribute__((target("avx2")))
#define MIX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace mixkernel {
namespace wide {

// Of sample pairs packed two 16-bit values to 32 bits (s0 low, s1 high): s0, and s1 - s0,
// each by one multiply-add of the two halves (s0 x 1 + s1 x 0, s0 x -1 + s1 x 1).
MIX_AVX2_INLINE __m128i FirstsOf(__m128i pairs) { return _mm_madd_epi16(pairs, _mm_set1_epi32(1)); }
MIX_AVX2_INLINE __m128i DifferencesOf(__m128i pairs) { return _mm_madd_epi16(pairs, _mm_set1_epi32(0x0001FFFF)); }
MIX_AVX2_INLINE __m256i FirstsOf(__m256i pairs) { return _mm256_madd_epi16(pairs, _mm256_set1_epi32(1)); }
MIX_AVX2_INLINE __m256i DifferencesOf(__m256i pairs) {
  return _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x0001FFFF));
}

// The interpolated values of four frames at pos31 + k x step31 (k = 0..3), as four
// doubles in frame order; lows holds the low 32 bits of the four positions.
MIX_AVX2_INLINE __m256d FourValues(const int16_t* data, int64_t pos31, int64_t step31, __m128i lows) {
  int64_t pos1 = pos31 + step31;
  int64_t pos2 = pos1 + step31;
  int64_t pos3 = pos2 + step31;
  // Each frame's two neighbouring values in one 32-bit load: s0 low, s1 high.
  __m128i pair0 = _mm_loadu_si32(data + (pos31 >> 31));
  __m128i pair1 = _mm_loadu_si32(data + (pos1 >> 31));
  __m128i pair2 = _mm_loadu_si32(data + (pos2 >> 31));
  __m128i pair3 = _mm_loadu_si32(data + (pos3 >> 31));
  __m128i pairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair0, pair1), _mm_unpacklo_epi32(pair2, pair3));
  __m256d t = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_and_si128(lows, _mm_set1_epi32(0x7FFFFFFF))),
                            _mm256_set1_pd(kTwoPowMinus31));
  return _mm256_add_pd(_mm256_cvtepi32_pd(FirstsOf(pairs)), _mm256_mul_pd(t, _mm256_cvtepi32_pd(DifferencesOf(pairs))));
}

MIX_AVX2_INLINE __m128i FourLows(int64_t pos31, int64_t step31) {
  return _mm_setr_epi32((int32_t)pos31, (int32_t)(pos31 + step31), (int32_t)(pos31 + 2 * step31),
                        (int32_t)(pos31 + 3 * step31));
}

// out[0..3] += values x gains, each through double and back to float: one side's floats
// of four frames.
MIX_AVX2_INLINE void AddFourFloats(float* out, __m256d values, __m256d gains) {
  __m256d sums = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out)), _mm256_mul_pd(values, gains));
  _mm_storeu_ps(out, _mm256_cvtpd_ps(sums));
}

// Four frames, their left floats from out on and their right ones from out + kRightOffset on.
MIX_AVX2_INLINE void AddFourFrames(float* out, __m256d values, __m256d gainsLeft, __m256d gainsRight) {
  AddFourFloats(out, values, gainsLeft);
  AddFourFloats(out + kRightOffset, values, gainsRight);
}

}  // namespace wide
}  // namespace mixkernel
