// The block renderer: mixes a player's song block by block, running its ticks where they
// fall, and hands the frames out in whatever counts the caller asks for.
#include "base/fmath.h"
#include "engine/player.h"
#include "mixer/mix_kernels.h"
#include "mixer/voice.h"

namespace {

// Whether no value of the block lies beyond full scale (32767), the values compared by
// their magnitudes' bits, which order as the magnitudes do (a NaN counts as beyond): one
// pass without a branch, which the compiler does many values at a time.
bool WithinFullScale(const float* values, int32_t count) {
  const uint32_t kFullScaleBits = 0x46FFFE00;  // 32767.0f
  uint32_t beyond = 0;
  for (int32_t i = 0; i < count; i++) {
    uint32_t bits;
    __builtin_memcpy(&bits, &values[i], 4);
    beyond |= (uint32_t)((bits & 0x7FFFFFFF) > kFullScaleBits);
  }
  return beyond == 0;
}

// |x| by clearing the sign bit: no branch on the sign (which audio flips at random), and
// for the comparisons below the same as x < 0 ? -x : x (a zero or a NaN compares the
// same with either sign).
inline float Magnitude(float x) {
  uint32_t bits;
  __builtin_memcpy(&bits, &x, 4);
  bits &= 0x7FFFFFFF;
  __builtin_memcpy(&x, &bits, 4);
  return x;
}

// Tracker playback keeps its peaks within 16 bits: where a frame's louder side would pass
// full scale, the gain drops at once to bring it just below, and comes back with a
// half-life of 100 ms. Below full scale, with nothing to give back, the frames pass
// untouched (the cut is exactly 0), so a song that never reaches full scale plays to the
// bit as without it.
void LimitBlock(Player* player, float* block, int32_t frames) {
  const float kFullScale = 32767.0f;
  const float kCeiling = 32766.5f;            // what a cut frame reaches: 32767 once rounded
  const float kNegligible = 1.0f / 65536.0f;  // a cut this small is given back whole
  float cut = player->limiterCut;
  // Nothing to give back and nothing to cut: the frames pass untouched, as below.
  if (cut == 0.0f && WithinFullScale(block, 2 * frames)) return;
  const float keep = 1.0f - player->limiterRelease;
  for (int32_t i = 0; i < frames; i++) {
    float left = block[2 * i], right = block[2 * i + 1];
    float peak = Magnitude(left), other = Magnitude(right);
    if (other > peak) peak = other;
    if (cut == 0.0f && peak <= kFullScale) continue;
    float gain = 1.0f - cut;
    if (peak * gain > kCeiling) {
      gain = kCeiling / peak;
      cut = 1.0f - gain;
    }
    block[2 * i] = left * gain;
    block[2 * i + 1] = right * gain;
    // The cut shrinks by itself (the gain near 1 is too coarse to carry it).
    cut *= keep;
    if (cut < kNegligible) cut = 0.0f;
  }
  player->limiterCut = cut;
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
  if (TrackerPlayback(player)) LimitBlock(player, block, blockLength);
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
