// The block's bulk work on x86: clearing its floats, looking for values beyond full scale
// and converting them to 16-bit PCM, four and eight values at a time.
#include <emmintrin.h>

#include "engine/pcm16.h"
#include "engine/player.h"
#include "mixer/mix_kernels.h"

// The same zero bytes as a byte-wise clear, sixteen bytes per store.
void ClearFloats(float* destination, int32_t count) {
  int32_t i = 0;
  const __m128 zero = _mm_setzero_ps();
  for (; i + 4 <= count; i += 4) _mm_storeu_ps(destination + i, zero);
  for (; i < count; i++) destination[i] = 0.0f;
}

// Each value's magnitude bits (the sign bit cleared) against those of full scale, compared
// as signed numbers (which they then order alike): the AVX-512 path sixteen at a time, the
// SSE2 one four.
bool WithinFullScale(const float* values, int32_t count) {
#if MIX_HAVE_AVX512_KERNEL
  if (MixActiveKernel() == MIX_KERNEL_AVX512) return mixkernel::WithinFullScaleAvx512(values, count);
#endif
  const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF);
  const __m128i fullScale = _mm_set1_epi32(mixkernel::kFullScaleBits);
  __m128i beyond = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i bits = _mm_and_si128(_mm_loadu_si128((const __m128i*)(values + i)), magnitude);
    beyond = _mm_or_si128(beyond, _mm_cmpgt_epi32(bits, fullScale));
  }
  bool within = _mm_movemask_epi8(beyond) == 0;
  for (; i < count; i++) within = within && !BeyondFullScale(values[i]);
  return within;
}

// The SSE2 path converts four frames at a time in the default rounding mode (nearest,
// ties to even), the AVX-512 one (with the mixer's AVX-512 kernel) sixteen, and both agree
// with Pcm16Of to the bit. A build that puts its size first converts one frame at a time.
void FloatToPcm16(int16_t* destination, const float* source, int32_t frameCount) {
  if (frameCount <= 0 || !destination || !source) return;
  int32_t i = 0;
#if MIX_HAVE_AVX512_KERNEL
  if (MixActiveKernel() == MIX_KERNEL_AVX512) i = mixkernel::ToPcm16Avx512(destination, source, frameCount);
#endif
  const float* right = source + mixkernel::kRightOffset;
  const __m128 low = _mm_set1_ps(-32768.0f);
  const __m128 high = _mm_set1_ps(32767.0f);
  for (; !SIZE_FIRST && i + 4 <= frameCount; i += 4) {
    __m128i lefts = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i), low), high));
    __m128i rights = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(right + i), low), high));
    __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi32(lefts, rights), _mm_unpackhi_epi32(lefts, rights));
    _mm_storeu_si128((__m128i*)(destination + 2 * i), packed);
  }
  Pcm16Frames(destination, source, i, frameCount);
}
