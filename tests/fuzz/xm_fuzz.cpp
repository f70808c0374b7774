// Fuzz target: any bytes are loaded by the engine's loader and, when they load, a few
// seconds are rendered through the real block renderer. Besides what the sanitizers
// catch, a mixed value that is not a finite number, or a song clock that runs backwards,
// stops the run as a crash.
// The playback mode and the output rate come from the file's version field (bytes 58 and
// 59), which the loader does not read: bit 0 of byte 58 picks tracker playback, bits 1
// and 2 one of four rates. Every real song has 0x04 there (compact rules, 44100 Hz), so
// the seeds reach tracker playback only through mutations of that byte: built as
// xm_fuzz_tracker (FUZZ_TRACKER=1), the target plays every input under tracker rules,
// with a corpus of its own.
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include "engine/player.h"
#include "fuzz/fuzz_input.h"
#include "mixer/mix_kernels.h"

// 1: every input plays under tracker rules (xm_fuzz_tracker).
#ifndef FUZZ_TRACKER
#define FUZZ_TRACKER 0
#endif
// Blocks rendered per input: about three seconds, enough for a few rows at the slowest
// speed and tempo. A build for a one-off long replay of a corpus may raise it.
#ifndef FUZZ_RENDER_BLOCKS
#define FUZZ_RENDER_BLOCKS 150
#endif

namespace {

// True when every value of the block's frames is a finite number: the left floats from
// the block's start, the right ones from kRightOffset on.
bool BlockIsSound(const float* mixed, int32_t frames) {
  for (int32_t i = 0; i < frames; i++) {
    if (!isfinite(mixed[i]) || !isfinite(mixed[i + mixkernel::kRightOffset])) return false;
  }
  return true;
}

// The player is allocated once and started anew for every input: the start clears all
// of it that a block reads before writing.
Player* keptPlayer;

const int32_t kRates[4] = {44100, 48000, 8000, 192000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Song* song = LoadFuzzInput(data, size);
  if (!song) return 0;
  if (!keptPlayer) keptPlayer = new Player;
  const uint8_t choice = size > 58 ? data[58] : 0;
  const bool tracker = FUZZ_TRACKER || (choice & 1) != 0;
  PlayerStart(keptPlayer, song, tracker ? PLAYBACK_TRACKER : PLAYBACK_COMPACT, kRates[(choice >> 1) & 3], 0);
  int32_t lastTime = 0;
  for (int block = 0; block < FUZZ_RENDER_BLOCKS; block++) {
    RenderBlock(keptPlayer);
    if (!BlockIsSound(keptPlayer->block, keptPlayer->blockLength)) __builtin_trap();
    if (keptPlayer->timeMs < lastTime) __builtin_trap();
    lastTime = keptPlayer->timeMs;
  }
  SongFree(song);
  return 0;
}
