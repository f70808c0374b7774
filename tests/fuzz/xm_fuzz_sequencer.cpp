// Fuzz target for long playback: any bytes are loaded by the engine's loader and, when
// they load, the sequencer alone plays hours of song time under each set of playback
// rules, with no mixing. The player's ticks are run as the block renderer runs them and
// the clock advanced by the same segments (a tick cut at each block boundary).
// Besides what the sanitizers catch, each of these stops the run as a crash:
// - a tick length below one frame (the renderer would never advance);
// - a channel period beyond the period limit;
// - a mixed voice whose step is outside the frequency clamp (compact rules: 100 Hz ..
//   256 x mixRate - 1 Hz; tracker rules: below 256 frames per frame);
// - a song clock that is not the frames played rounded to the nearest ms, or that runs back.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <initializer_list>

#include "engine/player.h"
#include "fuzz/fuzz_input.h"
#include "sequencer/sequencer.h"

// Song time played per input and per set of rules, in seconds, and the most channel
// ticks (ticks x channels) spent on an input, shared by the sets of rules played: two
// hours under each for a song of up to two channels even at 255 BPM, less for a wider
// song, so that no input takes more than a few seconds. A build for a one-off long
// replay of a corpus may raise either.
#ifndef FUZZ_SEQUENCER_SECONDS
#define FUZZ_SEQUENCER_SECONDS (2 * 3600)
#endif
#ifndef FUZZ_SEQUENCER_CHANNEL_TICKS
#define FUZZ_SEQUENCER_CHANNEL_TICKS (3 * 1000 * 1000)
#endif

namespace {

void Fail(const char* what, int64_t value) {
  fprintf(stderr, "xm_fuzz_sequencer: %s (%lld)\n", what, (long long)value);
  __builtin_trap();
}

// The 32.32 steps of the lowest and highest frequency compact rules give a voice; tracker
// rules may stop a voice (step 0) and go up to just below 256 frames per frame.
const int32_t kRate = 44100;
const uint64_t kLowestStep = ((uint64_t)100 << 32) / (uint64_t)kRate;
const uint64_t kHighestStep = (((uint64_t)256 * (uint64_t)kRate - 1) << 32) / (uint64_t)kRate + 1;
const uint64_t kLastStep = ((uint64_t)256 << 32) - 1;

void CheckChannelsAndVoices(const Player* player) {
  int32_t count = ActiveChannelCount(player);
  for (int32_t i = 0; i < count; i++) {
    int32_t period = player->channels[i].period;
    if (period > kPeriodLimit || period < -kPeriodLimit) Fail("period beyond the limit", period);
  }
  bool tracker = TrackerPlayback(player);
  uint64_t lowest = tracker ? 0 : kLowestStep;
  uint64_t highest = tracker ? kLastStep : kHighestStep;
  // Channel i plays on voice i or its partner i + 32.
  for (int32_t i = 0; i < count; i++) {
    for (const Voice* voice : {&player->mixer.voices[i], &player->mixer.voices[i + 32]}) {
      uint64_t step = ((uint64_t)(uint32_t)voice->speedInt << 32) | voice->speedFrac;
      if (step < lowest || step > highest) Fail("voice step outside the frequency clamp", (int64_t)step);
    }
  }
}

// Plays the song from the start under the given rules for FUZZ_SEQUENCER_SECONDS of song
// time, or until channelTickBudget channel ticks are spent.
void PlayLong(Player* player, const Song* song, uint8_t playback, int64_t channelTickBudget) {
  PlayerStart(player, song, playback, kRate, 0);
  const int32_t blockLength = player->blockLength;
  const int64_t lastFrame = (int64_t)FUZZ_SEQUENCER_SECONDS * kRate;
  int64_t frames = 0;      // played since the start
  int32_t inBlock = 0;     // frames of the current block already played
  int32_t lastTime = 0;    // ms
  int32_t channelCount = ActiveChannelCount(player);
  int64_t channelTicks = 0;
  while (frames < lastFrame && channelTicks < channelTickBudget) {
    channelTicks += channelCount > 0 ? channelCount : 1;
    PlayerTick(player);
    CheckChannelsAndVoices(player);
    int32_t left = player->samplesPerTick;
    if (left < 1) Fail("tick shorter than one frame", left);
    while (left > 0) {
      int32_t n = left < blockLength - inBlock ? left : blockLength - inBlock;
      AdvanceSongClock(player, n);
      frames += n;
      left -= n;
      inBlock = (inBlock + n) % blockLength;
      if (player->timeMs != (int32_t)((frames * 1000 + kRate / 2) / kRate)) Fail("clock not exact", player->timeMs);
      if (player->timeMs < lastTime) Fail("clock ran back", player->timeMs);
      lastTime = player->timeMs;
    }
  }
}

// The player, allocated once and started anew for each input and set of rules.
Player* keptPlayer;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Song* song = LoadFuzzInput(data, size);
  if (!song) return 0;
  if (!keptPlayer) keptPlayer = new Player;
  // The budget is shared by the two sets of rules.
  PlayLong(keptPlayer, song, PLAYBACK_COMPACT, FUZZ_SEQUENCER_CHANNEL_TICKS / 2);
  PlayLong(keptPlayer, song, PLAYBACK_TRACKER, FUZZ_SEQUENCER_CHANNEL_TICKS / 2);
  SongFree(song);
  return 0;
}
