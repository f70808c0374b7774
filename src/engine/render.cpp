// The block renderer: mixes a player's song block by block, running its ticks where they
// fall, and hands the frames out in whatever counts the caller asks for.
#include <emmintrin.h>

#include "base/fmath.h"
#include "engine/player.h"
#include "mixer/mix_kernels.h"
#include "mixer/voice.h"

namespace {

// Clears count floats: the same zero bytes as a byte-wise clear, sixteen bytes per store.
void ClearFloats(float* destination, int32_t count) {
  int32_t i = 0;
  const __m128 zero = _mm_setzero_ps();
  for (; i + 4 <= count; i += 4) _mm_storeu_ps(destination + i, zero);
  for (; i < count; i++) destination[i] = 0.0f;
}

}  // namespace

void RenderBlock(Player* player) {
  float* block = player->block;
  const int32_t blockLength = player->blockLength;
  ClearFloats(block, blockLength * 2);

  int32_t done = 0;
  int32_t left = player->tickSamplesLeft;
  while (done < blockLength) {
    if (left == 0) {
      PlayerTick(player);
      left = player->samplesPerTick;  // read after the tick: a new tempo applies to this tick
    }
    int32_t n = left;
    if (n > blockLength - done) n = blockLength - done;
    MixVoices(&player->mixer, block + 2 * done, n);
    AdvanceSongClock(player, n);
    done += n;
    left -= n;
  }
  player->tickSamplesLeft = left;
  player->blockLeft = blockLength;
}

namespace {

// Hands out count frames from the block, mixing the next whenever it is used up; convert
// writes n frames from the block's floats to out.
template <typename Out, typename Convert>
void HandOut(Player* player, Out* out, int32_t count, Convert convert) {
  while (count > 0) {
    if (player->blockLeft == 0) RenderBlock(player);
    int32_t n = player->blockLeft < count ? player->blockLeft : count;
    convert(out, player->block + 2 * (player->blockLength - player->blockLeft), n);
    player->blockLeft -= n;
    player->framesOut += (uint64_t)n;
    out += 2 * n;
    count -= n;
  }
}

}  // namespace

void RenderPcm16(Player* player, int16_t* frames, int32_t count) { HandOut(player, frames, count, FloatToPcm16); }

void RenderFloat(Player* player, float* frames, int32_t count) {
  HandOut(player, frames, count, [](float* out, const float* source, int32_t n) {
    const float kScale = 1.0f / 32768.0f;  // exact: a power of two
    for (int32_t i = 0; i < 2 * n; i++) out[i] = source[i] * kScale;
  });
}

namespace {

// The clock (whole seconds, frames beyond them) less the block's frames not handed out.
void HandedOutClock(const Player* player, int32_t* seconds, int32_t* frames) {
  *seconds = player->clockSeconds;
  *frames = player->clockFrames - player->blockLeft;
  if (*frames < 0) {
    (*seconds)--;
    *frames += player->mixRate;
  }
}

int32_t ClockMs(int32_t seconds, int32_t frames, int32_t mixRate) {
  return seconds * 1000 + (frames * 1000 + mixRate / 2) / mixRate;
}

}  // namespace

int32_t HandedOutTimeMs(const Player* player) {
  if (player->blockLeft == 0) return player->timeMs;
  int32_t seconds, frames;
  HandedOutClock(player, &seconds, &frames);
  return ClockMs(seconds, frames, player->mixRate);
}

void DropBlockRest(Player* player) {
  if (player->blockLeft == 0) return;
  HandedOutClock(player, &player->clockSeconds, &player->clockFrames);
  player->timeMs = ClockMs(player->clockSeconds, player->clockFrames, player->mixRate);
  player->blockLeft = 0;
}

void AdvanceSongClock(Player* player, int32_t frames) {
  const int32_t mixRate = player->mixRate;
  // The largest whole second whose time in ms still fits timeMs.
  const int32_t kLastSecond = 2147483647 / 1000 - 1;
  int32_t total = player->clockFrames + frames % mixRate;
  int32_t seconds = player->clockSeconds + frames / mixRate + total / mixRate;
  total %= mixRate;
  if (seconds > kLastSecond) {
    seconds = kLastSecond;
    total = mixRate - 1;
  }
  player->clockSeconds = seconds;
  player->clockFrames = total;
  // Whole seconds are exact in ms; the rest, below one second, is rounded to the nearest.
  player->timeMs = ClockMs(seconds, total, mixRate);
}

// Each value is clamped to -32768..32767 and rounded to the nearest integer, ties to
// even (the bounds are whole numbers, so clamping first gives the same result as
// rounding first). A NaN becomes -32768 in every path. The SSE2 path converts eight
// values at a time in the default rounding mode (nearest, ties to even), the AVX-512 one
// (with the mixer's AVX-512 kernel) sixteen, and both agree with the single-value path to
// the bit.
void FloatToPcm16(int16_t* destination, const float* source, int32_t frameCount) {
  if (frameCount <= 0 || !destination || !source) return;
  int32_t values = frameCount * 2;
  int32_t i = 0;
#if MIX_HAVE_AVX512_KERNEL
  if (MixActiveKernel() == MIX_KERNEL_AVX512) i = mixkernel::ToPcm16Avx512(destination, source, values);
#endif
  const __m128 low = _mm_set1_ps(-32768.0f);
  const __m128 high = _mm_set1_ps(32767.0f);
  for (; i + 8 <= values; i += 8) {
    __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i), low), high);
    __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i + 4), low), high);
    __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
    _mm_storeu_si128((__m128i*)(destination + i), packed);
  }
  for (; i < values; i++) {
    float x = source[i];
    float c = x > -32768.0f ? x : -32768.0f;  // NaN compares false: -32768, as maxps does
    c = c < 32767.0f ? c : 32767.0f;
    destination[i] = (int16_t)RoundHalfEven((double)c);
  }
}
