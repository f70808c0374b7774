// The sample deltas summed sixteen bytes at a time: within a register the running sum is
// built in log steps (each lane adds the lanes one, two, four... places before it), then
// the last sum of the register before is added to every lane. The sums wrap in 8 or 16
// bits exactly as the value-at-a-time loop's.
#include <emmintrin.h>

#include "song/sample_deltas.h"

namespace {

// Every byte lane holds the running sum of the bytes up to it; carry: the sum before them,
// in every lane. Returns the new carry (lane 15 in every lane).
__m128i SumBytes(__m128i x, __m128i carry, __m128i* sums) {
  x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
  x = _mm_add_epi8(x, carry);
  *sums = x;
  __m128i high = _mm_shufflehi_epi16(_mm_unpackhi_epi8(x, x), 0xFF);
  return _mm_unpackhi_epi64(high, high);
}

// The same for eight 16-bit lanes.
__m128i SumWords(__m128i x, __m128i carry, __m128i* sums) {
  x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
  x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
  x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
  x = _mm_add_epi16(x, carry);
  *sums = x;
  __m128i high = _mm_shufflehi_epi16(x, 0xFF);
  return _mm_unpackhi_epi64(high, high);
}

}  // namespace

void DecodeDeltas(int16_t* data, const uint8_t* bytes, uint32_t length, int32_t bits) {
  uint32_t k = 0;
  const __m128i zero = _mm_setzero_si128();
  __m128i carry = zero, sums;
  if (bits == 8) {
    for (; k + 16 <= length; k += 16) {
      carry = SumBytes(_mm_loadu_si128((const __m128i*)(bytes + k)), carry, &sums);
      // A byte sum is the high byte of its frame.
      _mm_storeu_si128((__m128i*)(data + k), _mm_unpacklo_epi8(zero, sums));
      _mm_storeu_si128((__m128i*)(data + k + 8), _mm_unpackhi_epi8(zero, sums));
    }
  } else {
    for (; k + 8 <= length; k += 8) {
      carry = SumWords(_mm_loadu_si128((const __m128i*)(bytes + 2 * k)), carry, &sums);
      _mm_storeu_si128((__m128i*)(data + k), sums);
    }
  }
  DecodeDeltasFrom(data, bytes, k, length, bits);
}
