// The block renderer: mixes a player's song block by block, running its ticks where they
// fall, and hands the frames out in whatever counts the caller asks for.
#include "base/fmath.h"
#include "engine/player.h"
#include "mixer/mix_kernels.h"
#include "mixer/voice.h"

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
