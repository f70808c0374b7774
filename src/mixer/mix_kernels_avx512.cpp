// The AVX-512 kernel of the voice mixer for frames at fixed gains: eight frames at a time
// in 512-bit double lanes. As in the narrower kernels, each lane does exactly the
// operations of one frame, in the same order (no fused multiply-add), so the floats come
// out the same to the bit. A segment's last frames (up to seven) go as one more group of
// eight whose other lanes read the last frame's sample pair again and are not stored.
//
// A ramp's levels advance by one double addition per frame, each waiting for the one
// before. Where those additions cannot round (always so for the mixer's own ramps), each
// frame's levels are worked out directly, eight frames at a time; other ramps go to the
// AVX2 kernel.
//
// Built for 64-bit x86 only: the 32-bit Windows player leaves it out (its mixing takes a
// tiny part of one core, and the code would add to the program's size).
#include "mixer/mix_kernels.h"

#if MIX_HAVE_AVX512_KERNEL
// This compiler's AVX-512 conversion and shift intrinsics start from a deliberately
// undefined register, which -Wmaybe-uninitialized and -Wuninitialized take for a fault;
// it is none.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include "mixer/mix_kernels_wide.h"

namespace mixkernel {
namespace {

// The interpolated values of eight frames at the positions p[0..7], in frame order;
// weights holds their weights (Weights below).
__attribute__((target("avx512f,avx2"), always_inline)) inline __m512d ValuesAt(const int16_t* data, const int64_t* p,
                                                                              __m512i weights) {
  // Each frame's two neighbouring values in one 32-bit load: s0 low, s1 high.
  __m128i w0 = _mm_loadu_si32(data + (p[0] >> 31)), w1 = _mm_loadu_si32(data + (p[1] >> 31));
  __m128i w2 = _mm_loadu_si32(data + (p[2] >> 31)), w3 = _mm_loadu_si32(data + (p[3] >> 31));
  __m128i w4 = _mm_loadu_si32(data + (p[4] >> 31)), w5 = _mm_loadu_si32(data + (p[5] >> 31));
  __m128i w6 = _mm_loadu_si32(data + (p[6] >> 31)), w7 = _mm_loadu_si32(data + (p[7] >> 31));
  __m128i low = _mm_unpacklo_epi64(_mm_unpacklo_epi32(w0, w1), _mm_unpacklo_epi32(w2, w3));
  __m128i high = _mm_unpacklo_epi64(_mm_unpacklo_epi32(w4, w5), _mm_unpacklo_epi32(w6, w7));
  __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  __m512d t = _mm512_sub_pd(_mm512_castsi512_pd(weights), _mm512_set1_pd(1.0));
  return _mm512_add_pd(_mm512_cvtepi32_pd(wide::FirstsOf(pairs)), _mm512_mul_pd(t, _mm512_cvtepi32_pd(wide::DifferencesOf(pairs))));
}

// The same for the eight frames from pos31 on.
__attribute__((target("avx512f,avx2"), always_inline)) inline __m512d EightValues(const int16_t* data, int64_t pos31,
                                                                                 int64_t s, __m512i weights) {
  const int64_t p[8] = {pos31,         pos31 + s,     pos31 + 2 * s, pos31 + 3 * s,
                        pos31 + 4 * s, pos31 + 5 * s, pos31 + 6 * s, pos31 + 7 * s};
  return ValuesAt(data, p, weights);
}

// The same for the last frames of a segment, from pos31 on (1 to 7): the lanes beyond
// them read the last frame's pair again, so that nothing past the segment is read.
__attribute__((target("avx512f,avx2"), always_inline)) inline __m512d LastValues(const int16_t* data, int64_t pos31,
                                                                                int64_t s, int32_t frames,
                                                                                __m512i weights) {
  int64_t p[8];
  p[0] = pos31;
  for (int32_t k = 1; k < 8; k++) p[k] = p[k - 1] + (k < frames ? s : 0);
  return ValuesAt(data, p, weights);
}

// The interpolation weights of eight frames, in frame order, as the
// bits of the doubles 1 + t (t, the fraction of a frame, has 31 bits: 1 + t is exact, and
// so is the t taken back from it): the fraction's bits sit at the top of the mantissa,
// where eight steps' fractions are added to them, the carry out of the fraction cleared.
struct Weights {
  static constexpr uint64_t kOne = 0x3FF0000000000000ull;     // the bits of 1.0
  static constexpr uint64_t kFraction = 0x000FFFFFFFE00000ull;  // where the 31 bits of t lie
  __m512i lanes;
  __m512i advance;

  __attribute__((target("avx512f,avx2"), always_inline)) Weights(int64_t pos31, int64_t s) {
    // The low 32 bits of k steps are those of k times the step's low 32 bits.
    const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i lows = _mm256_add_epi32(_mm256_set1_epi32((int32_t)pos31), _mm256_mullo_epi32(_mm256_set1_epi32((int32_t)s), k));
    lanes = Bits(_mm512_slli_epi64(_mm512_cvtepu32_epi64(lows), 21));
    advance = _mm512_set1_epi64((int64_t)(((uint64_t)(8 * s) & 0x7FFFFFFF) << 21));
  }
  // The fraction's bits (and any bits beside them, cleared) made those of 1 + t.
  __attribute__((target("avx512f,avx2"), always_inline)) static __m512i Bits(__m512i x) {
    return _mm512_ternarylogic_epi64(x, _mm512_set1_epi64((int64_t)kFraction), _mm512_set1_epi64((int64_t)kOne),
                                     0xEA);  // (x & fraction) | one
  }
  // On by eight frames.
  __attribute__((target("avx512f,avx2"), always_inline)) void Next() { lanes = Bits(_mm512_add_epi64(lanes, advance)); }
};

// out[0..7] += values x gains, each through double and back to float: one side's floats
// of eight frames.
__attribute__((target("avx512f,avx2"), always_inline)) inline void AddEightFloats(float* out, __m512d values,
                                                                                 __m512d gains) {
  __m512d sums = _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(out)), _mm512_mul_pd(values, gains));
  _mm256_storeu_ps(out, _mm512_cvtpd_ps(sums));
}

// The same for the first floats of the eight (1 to 7): only they are read and written.
__attribute__((target("avx512f,avx2"), always_inline)) inline void AddFirstFloats(float* out, __mmask16 floats,
                                                                                 __m512d values, __m512d gains) {
  __m256 before = _mm512_castps512_ps256(_mm512_maskz_loadu_ps(floats, out));
  __m512d sums = _mm512_add_pd(_mm512_cvtps_pd(before), _mm512_mul_pd(values, gains));
  _mm512_mask_storeu_ps(out, floats, _mm512_castps256_ps512(_mm512_cvtpd_ps(sums)));
}

// The count frames of a segment from pos31 on, eight at a time and the last (up to
// seven) as one more group whose other lanes are neither read nor written; returns the
// position after them. Each side's floats lie in a row of their own (kRightOffset apart);
// gainsLeft and gainsRight hold the first group's gains, frame by frame; in a ramp (kRamp)
// each later group's are those of the group before plus groupDeltaLeft and
// groupDeltaRight.
template <bool kRamp>
__attribute__((target("avx512f,avx2"), always_inline)) inline int64_t MixGroups(
    float* out, const int16_t* data, int64_t pos31, int64_t s, int32_t count, __m512d gainsLeft, __m512d gainsRight,
    __m512d groupDeltaLeft, __m512d groupDeltaRight) {
  Weights weights(pos31, s);
  for (int32_t eights = count >> 3; eights > 0; eights--) {
    __m512d v = EightValues(data, pos31, s, weights.lanes);
    pos31 += 8 * s;
    weights.Next();
    AddEightFloats(out, v, gainsLeft);
    AddEightFloats(out + kRightOffset, v, gainsRight);
    if (kRamp) {
      gainsLeft = _mm512_add_pd(gainsLeft, groupDeltaLeft);
      gainsRight = _mm512_add_pd(gainsRight, groupDeltaRight);
    }
    out += 8;
  }
  int32_t last = count & 7;
  if (last) {
    __m512d v = LastValues(data, pos31, s, last, weights.lanes);
    const __mmask16 floats = (__mmask16)((1u << last) - 1);
    AddFirstFloats(out, floats, v, gainsLeft);
    AddFirstFloats(out + kRightOffset, floats, v, gainsRight);
    pos31 += last * s;
  }
  return pos31;
}

}  // namespace

__attribute__((target("avx512f,avx2"))) int64_t MixPlainAvx512(float* out, const int16_t* data, int64_t pos31,
                                                              int64_t step31, int32_t count, double gainLeft,
                                                              double gainRight) {
  const __m512d none = _mm512_setzero_pd();
  return MixGroups<false>(out, data, pos31, step31, count, _mm512_set1_pd(gainLeft), _mm512_set1_pd(gainRight), none,
                          none);
}


namespace {

// Whether x, below 2^51 in size, is a whole number: adding and taking away 1.5 x 2^52
// rounds it to one.
inline bool IsWhole(double x) {
  const double kRounder = 0x1.8p52;
  return (x + kRounder) - kRounder == x;
}

// Whether level + k x delta is exact in double for every k from 0 to count: when level and
// delta are whole multiples of 2^-40 and |level| + count x |delta| stays below 2^10 (2^11
// with the margin the estimate's rounding needs), every such value is a multiple of 2^-40
// below 2^11, which 51 bits hold. Then adding the delta frame after frame never rounds, and
// each frame's level can be worked out on its own. The mixer's ramps always qualify: a
// level reached is a 16-bit count of 1/256 steps times the float 1/255, and a delta is a
// float of at least 1/255/128 in size.
inline bool RampSumsExact(double level, double delta, int32_t count) {
  double size = (level < 0 ? -level : level) + (double)count * (delta < 0 ? -delta : delta);
  if (!(size < 1024.0)) return false;  // NaN fails too
  return IsWhole(level * 0x1p40) && IsWhole(delta * 0x1p40);
}

}  // namespace

__attribute__((target("avx512f,avx2"))) int64_t MixRampAvx512(float* out, const int16_t* data, int64_t pos31,
                                                             int64_t step31, int32_t count, double& levelLeft,
                                                             double& levelRight, double deltaLeft,
                                                             double deltaRight) {
  if (count <= 0 || !RampSumsExact(levelLeft, deltaLeft, count) || !RampSumsExact(levelRight, deltaRight, count))
    return MixRampAvx2(out, data, pos31, step31, count, levelLeft, levelRight, deltaLeft, deltaRight);
  // Frame k's levels are the first plus k deltas, exact as checked above, and so the same
  // as after k additions of one delta (each side's, as in the other ramp kernels).
  const __m512d k = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
  const __m512d deltasLeft = _mm512_set1_pd(deltaLeft), deltasRight = _mm512_set1_pd(deltaRight);
  __m512d levelsLeft = _mm512_add_pd(_mm512_set1_pd(levelLeft), _mm512_mul_pd(k, deltasLeft));
  __m512d levelsRight = _mm512_add_pd(_mm512_set1_pd(levelRight), _mm512_mul_pd(k, deltasRight));
  const __m512d eight = _mm512_set1_pd(8);
  pos31 = MixGroups<true>(out, data, pos31, step31, count, levelsLeft, levelsRight, _mm512_mul_pd(eight, deltasLeft),
                          _mm512_mul_pd(eight, deltasRight));
  // The levels after the frames: exact, and so the same as the per-frame sums.
  levelLeft += (double)count * deltaLeft;
  levelRight += (double)count * deltaRight;
  return pos31;
}

// A block's frames to 16-bit PCM, sixteen at a time, as FloatToPcm16 does four at a time:
// each float clamped to -32768..32767 with max and min (a NaN becomes -32768: max returns
// its second operand when either is a NaN), rounded in the default mode (nearest, ties to
// even), narrowed with saturation (which the clamp makes a plain narrowing), left and
// right put side by side. Returns the frames done: count rounded down to a multiple of 16.
__attribute__((target("avx512f,avx2"))) int32_t ToPcm16Avx512(int16_t* destination, const float* source,
                                                             int32_t count) {
  const __m512 low = _mm512_set1_ps(-32768.0f);
  const __m512 high = _mm512_set1_ps(32767.0f);
  // Where each 32-bit lane of the frames 0..7 and 8..15 comes from: left k is lane k,
  // right k lane 16 + k.
  const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i second = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m512i left = _mm512_cvtps_epi32(_mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(source + i), low), high));
    __m512i right =
        _mm512_cvtps_epi32(_mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(source + kRightOffset + i), low), high));
    _mm256_storeu_si256((__m256i*)(destination + 2 * i),
                        _mm512_cvtsepi32_epi16(_mm512_permutex2var_epi32(left, first, right)));
    _mm256_storeu_si256((__m256i*)(destination + 2 * i + 16),
                        _mm512_cvtsepi32_epi16(_mm512_permutex2var_epi32(left, second, right)));
  }
  return i;
}

// The largest magnitude's bits (the sign bit cleared: they order as the magnitudes do, a
// NaN above any number) against those of full scale, sixteen values at a time.
__attribute__((target("avx512f,avx2"))) bool WithinFullScaleAvx512(const float* values, int32_t count) {
  const __m512i magnitude = _mm512_set1_epi32(0x7FFFFFFF);
  __m512i largest = _mm512_setzero_si512();
  int32_t i = 0;
  for (; i + 16 <= count; i += 16)
    largest = _mm512_max_epi32(largest, _mm512_and_si512(_mm512_loadu_si512(values + i), magnitude));
  if (i < count) {
    __mmask16 rest = (__mmask16)((1u << (count - i)) - 1);
    largest = _mm512_max_epi32(largest, _mm512_and_si512(_mm512_maskz_loadu_epi32(rest, values + i), magnitude));
  }
  return _mm512_cmpgt_epi32_mask(largest, _mm512_set1_epi32(kFullScaleBits)) == 0;
}

}  // namespace mixkernel

#pragma GCC diagnostic pop
#endif
