// The SSE2 kernels of the voice mixer: the baseline that every x86 processor this
// program runs on has, and the tail of the wider kernels.
#include <emmintrin.h>

#include "mixer/mix_kernels.h"

namespace mixkernel {

namespace {

// out[0..1] += values x gains, each through double and back to float.
inline void AddTwoFloats(float* out, __m128d values, __m128d gains) {
  __m128 before = _mm_castsi128_ps(_mm_loadl_epi64((const __m128i*)out));
  __m128d sums = _mm_add_pd(_mm_cvtps_pd(before), _mm_mul_pd(values, gains));
  _mm_storel_epi64((__m128i*)out, _mm_castps_si128(_mm_cvtpd_ps(sums)));
}

// The low 32 bits of the positions of two frames, pos31 and the next; the fraction is
// their low 31 bits, and adding the low 32 bits of the steps (wrapping) keeps them exact.
inline __m128i TwoLows(int64_t pos31, int64_t step31) {
  return _mm_setr_epi32((int32_t)pos31, (int32_t)(pos31 + step31), 0, 0);
}

// The interpolated values of the frames at pos31 and pos31 + step31, in two double lanes,
// each lane doing exactly the operations of ValueAt; lows as TwoLows gives them.
inline __m128d TwoValues(const int16_t* data, int64_t pos31, int64_t step31, __m128i lows) {
  // Each frame's two neighbouring values in one 32-bit load: s0 low, s1 high.
  __m128i pair0 = _mm_loadu_si32(data + (pos31 >> 31));
  __m128i pair1 = _mm_loadu_si32(data + ((pos31 + step31) >> 31));
  __m128i both = _mm_unpacklo_epi32(pair0, pair1);                   // s0a s1a s0b s1b (16-bit)
  __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(both, both), 16);  // the same, 32-bit
  __m128i firsts = _mm_shuffle_epi32(wide, _MM_SHUFFLE(2, 0, 2, 0));
  __m128i seconds = _mm_shuffle_epi32(wide, _MM_SHUFFLE(3, 1, 3, 1));
  __m128d t = _mm_mul_pd(_mm_cvtepi32_pd(_mm_and_si128(lows, _mm_set1_epi32(0x7FFFFFFF))),
                         _mm_set1_pd(kTwoPowMinus31));
  return _mm_add_pd(_mm_cvtepi32_pd(firsts), _mm_mul_pd(t, _mm_cvtepi32_pd(_mm_sub_epi32(seconds, firsts))));
}

}  // namespace

// count frames at fixed gains, two at a time. The pair of frames is worked in SSE2
// double lanes: each lane does exactly the operations of the single-frame path (convert,
// multiply, add, round to float), so the results are the same.
// A build with these kernels alone (the Windows player, where mixing costs next to
// nothing) lets the ramp kernel mix these frames too, for the smaller code: at deltas of
// zero its levels stay the gains, and each frame is the same operations as here.
int64_t MixPlainSse2(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                     double gainLeft, double gainRight) {
  if (!MIX_HAVE_WIDE_KERNELS) {
    double levelLeft = gainLeft, levelRight = gainRight;
    return MixRampSse2(out, data, pos31, step31, count, levelLeft, levelRight, 0.0, 0.0);
  }
  const __m128d gainsLeft = _mm_set1_pd(gainLeft), gainsRight = _mm_set1_pd(gainRight);
  __m128i lows = TwoLows(pos31, step31);
  const __m128i lowSteps = _mm_set1_epi32((int32_t)(step31 + step31));
  for (int32_t pairs = count >> 1; pairs > 0; pairs--) {
    __m128d v = TwoValues(data, pos31, step31, lows);
    pos31 += step31 + step31;
    lows = _mm_add_epi32(lows, lowSteps);
    AddTwoFloats(out, v, gainsLeft);
    AddTwoFloats(out + kRightOffset, v, gainsRight);
    out += 2;
  }
  if (count & 1) {
    AddFrame(out, ValueAt(data, pos31), gainLeft, gainRight);
    pos31 += step31;
  }
  return pos31;
}

// count frames of a ramp: each frame uses the levels before its own increment. The left
// and right levels run in the two lanes of one SSE2 register, each lane doing exactly
// the operations of a single value. A build with the wide kernels mixes two frames at a
// time (their levels still one increment after the other), and the last frame, or all
// of them in a build with these kernels alone, one at a time.
int64_t MixRampSse2(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                    double& levelLeft, double& levelRight, double deltaLeft, double deltaRight) {
  __m128d levels = _mm_set_pd(levelRight, levelLeft);
  const __m128d deltas = _mm_set_pd(deltaRight, deltaLeft);
  int32_t i = 0;
  if (MIX_HAVE_WIDE_KERNELS) {
    __m128i lows = TwoLows(pos31, step31);
    const __m128i lowSteps = _mm_set1_epi32((int32_t)(step31 + step31));
    for (; i + 2 <= count; i += 2) {
      __m128d v = TwoValues(data, pos31, step31, lows);
      pos31 += step31 + step31;
      lows = _mm_add_epi32(lows, lowSteps);
      __m128d next = _mm_add_pd(levels, deltas);
      AddTwoFloats(out, v, _mm_unpacklo_pd(levels, next));                 // left: this frame's, the next's
      AddTwoFloats(out + kRightOffset, v, _mm_unpackhi_pd(levels, next));  // right
      levels = _mm_add_pd(next, deltas);
      out += 2;
    }
  }
  for (; i < count; i++) {
    __m128d v = _mm_set1_pd(ValueAt(data, pos31));
    pos31 += step31;
    __m128d buffer = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(out), _mm_load_ss(out + kRightOffset)));
    __m128 sums = _mm_cvtpd_ps(_mm_add_pd(buffer, _mm_mul_pd(v, levels)));
    _mm_store_ss(out, sums);
    _mm_store_ss(out + kRightOffset, _mm_shuffle_ps(sums, sums, 1));
    levels = _mm_add_pd(levels, deltas);
    out++;
  }
  levelLeft = _mm_cvtsd_f64(levels);
  levelRight = _mm_cvtsd_f64(_mm_unpackhi_pd(levels, levels));
  return pos31;
}

}  // namespace mixkernel
