// The block renderer: mixes a player's song block by block, running its ticks where they
// fall, and hands the frames out in whatever counts the caller asks for.
#include "base/fmath.h"
#include "engine/pcm16.h"
#include "engine/player.h"
#include "mixer/mix_kernels.h"
#include "mixer/voice.h"

namespace {

// A block's right floats lie this many floats after its left ones.
const int32_t kRight = mixkernel::kRightOffset;

// Tracker playback keeps its peaks within 16 bits: where a frame's louder side would pass
// full scale, the gain drops at once to bring it just below, and comes back with a
// half-life of 100 ms. Below full scale, with nothing to give back, the frames pass
// untouched (the cut is exactly 0), so a song that never reaches full scale plays to the
// bit as without it.
struct Limiter {
  static constexpr float kCeiling = 32766.5f;            // what a cut frame reaches: 32767 once rounded
  static constexpr float kNegligible = 1.0f / 65536.0f;  // a cut this small is given back whole
  float cut;   // the cut in effect at the next frame, 0 .. < 1
  float keep;  // the share of the cut kept from one frame to the next

  // A cut below kNegligible given back whole: the gain near 1 is too coarse to carry it.
  static float Kept(float c) { return c < kNegligible ? 0.0f : c; }
  // The cut after one more frame: it shrinks by itself.
  float Decayed(float c) const { return Kept(c * keep); }
  // Whether a frame of this peak would pass the ceiling under the cut c: a new cut is due.
  static bool Passes(float peak, float c) {
    return ((c == 0.0f) & (peak > mixkernel::kFullScale)) | ((c != 0.0f) & (peak * (1.0f - c) > kCeiling));
  }
  // One frame that needs a new cut (frame[0] its left float, frame[kRight] its right
  // one): the gain that brings it to the ceiling.
  void CutFrame(float* frame, float peak) {
    float gain = kCeiling / peak;
    cut = 1.0f - gain;
    frame[0] *= gain;
    frame[kRight] *= gain;
    cut = Decayed(cut);
  }
};

// The louder side of each of count frames.
void Peaks(const float* frames, float* peaks, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    float peak = Magnitude(frames[i]), other = Magnitude(frames[kRight + i]);
    peaks[i] = other > peak ? other : peak;
  }
}

// Limits up to kRun frames from the limiter's cut on: the cut of each frame follows from
// the one before alone (one multiplication each, the part that cannot be shortened), the
// frames are checked against those cuts and scaled many at a time, up to the first that
// needs a new cut, which is cut on its own. Returns the frames done.
int32_t LimitRun(Limiter* limiter, float* block, int32_t count) {
  const int32_t kRun = 64;
  if (count > kRun) count = kRun;
  float cuts[kRun], peaks[kRun];
  // The cut only shrinks (each product rounds to at most its factor), so once it falls
  // below kNegligible it stays 0: the run's cuts are the bare products up to there, and 0
  // from there on. The products alone form the chain; the zeros are set after it.
  float c = limiter->cut;
  for (int32_t i = 0; i < count; i++) {
    cuts[i] = c;
    c *= limiter->keep;
  }
  for (int32_t i = 0; i < count; i++) cuts[i] = Limiter::Kept(cuts[i]);
  c = Limiter::Kept(c);
  Peaks(block, peaks, count);
  // Whether any frame needs a new cut: one look at all of them without a branch, which
  // the compiler does many frames at a time; the first such frame is looked for after.
  uint32_t due = 0;
  for (int32_t i = 0; i < count; i++) due |= (uint32_t)Limiter::Passes(peaks[i], cuts[i]);
  int32_t passed = 0;
  if (due) {
    while (!Limiter::Passes(peaks[passed], cuts[passed])) passed++;
  } else {
    passed = count;
  }
  // A cut of 0 leaves the frame as it is (x times 1).
  for (int32_t i = 0; i < passed; i++) {
    float gain = 1.0f - cuts[i];
    block[i] *= gain;
    block[kRight + i] *= gain;
  }
  if (passed == count) {
    limiter->cut = c;
    return count;
  }
  limiter->CutFrame(block + passed, peaks[passed]);
  return passed + 1;
}

// The same one frame after another, each cut, scaled or passed on its own: the smaller
// code, for a build that puts its size first.
void LimitFrames(Limiter* limiter, float* block, int32_t frames) {
  for (int32_t i = 0; i < frames; i++) {
    float* frame = block + i;
    float peak;
    Peaks(frame, &peak, 1);
    if (Limiter::Passes(peak, limiter->cut)) {
      limiter->CutFrame(frame, peak);
    } else {
      float gain = 1.0f - limiter->cut;  // a cut of 0 leaves the frame as it is
      frame[0] *= gain;
      frame[kRight] *= gain;
      limiter->cut = limiter->Decayed(limiter->cut);
    }
  }
}

void LimitBlock(Player* player, float* block, int32_t frames) {
  // Nothing to give back and nothing to cut: the frames pass untouched, as below (a build
  // that puts its size first lets the frames below pass them, to the same bits).
  if (!SIZE_FIRST && player->limiterCut == 0.0f && WithinFullScale(block, frames) &&
      WithinFullScale(block + kRight, frames))
    return;
  Limiter limiter = {player->limiterCut, 1.0f - player->limiterRelease};
  if (SIZE_FIRST) {
    LimitFrames(&limiter, block, frames);
  } else {
    for (int32_t done = 0; done < frames;) done += LimitRun(&limiter, block + done, frames - done);
  }
  player->limiterCut = limiter.cut;
}

}  // namespace

void RenderBlock(Player* player) {
  float* block = player->block;
  const int32_t blockLength = player->blockLength;
  ClearFloats(block, blockLength);
  ClearFloats(block + kRight, blockLength);

  int32_t done = 0;
  int32_t left = player->tickSamplesLeft;
  while (done < blockLength) {
    if (left == 0) {
      PlayerTick(player);
      left = player->samplesPerTick;  // read after the tick: a new tempo applies to this tick
    }
    int32_t n = left;
    if (n > blockLength - done) n = blockLength - done;
    MixVoices(&player->mixer, block + done, n);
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
    convert(out, player->block + (player->blockLength - player->blockLeft), n);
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
    for (int32_t i = 0; i < n; i++) {
      out[2 * i] = source[i] * kScale;
      out[2 * i + 1] = source[kRight + i] * kScale;
    }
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
