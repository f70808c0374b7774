// Fuzz target for long playback: any bytes are loaded through the file layer and, when
// they load, the sequencer alone plays hours of song time under each set of playback
// rules, with no mixing. The song's tick function is called as the block renderer calls
// it and the clock advanced by the same segments (a tick cut at each block boundary).
// Besides what the sanitizers catch, each of these stops the run as a crash:
// - a tick length below one frame (the renderer would never advance);
// - a channel period beyond the period limit;
// - a mixed voice whose step is outside the frequency clamp (compact rules: 100 Hz ..
//   256 x mixRate - 1 Hz; tracker rules: below 256 frames per frame);
// - a song clock that is not the frames played rounded to the nearest ms, or that runs back.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "fuzz/fuzz_input.h"
#include "mixer/render.h"
#include "sequencer/sequencer.h"
#include "song/playback_mode.h"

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
const uint64_t kLowestStep = ((uint64_t)100 << 32) / (uint64_t)mixRate;
const uint64_t kHighestStep = (((uint64_t)256 * (uint64_t)mixRate - 1) << 32) / (uint64_t)mixRate + 1;
const uint64_t kLastStep = ((uint64_t)256 << 32) - 1;

void CheckChannelsAndVoices(const Song* song) {
  int32_t count = ActiveChannelCount(song);
  for (int32_t i = 0; i < count; i++) {
    int32_t period = channels[i].period;
    if (period > kPeriodLimit || period < -kPeriodLimit) Fail("period beyond the limit", period);
  }
  bool tracker = TrackerPlayback(song);
  uint64_t lowest = tracker ? 0 : kLowestStep;
  uint64_t highest = tracker ? kLastStep : kHighestStep;
  // Channel i plays on voice i or its partner i + 32.
  for (int32_t i = 0; i < count; i++) {
    for (const Voice* voice : {&voices[i], &voices[i + 32]}) {
      uint64_t step = ((uint64_t)(uint32_t)voice->speedInt << 32) | voice->speedFrac;
      if (step < lowest || step > highest) Fail("voice step outside the frequency clamp", (int64_t)step);
    }
  }
}

// Plays the song from the start for FUZZ_SEQUENCER_SECONDS of song time, or until
// channelTickBudget channel ticks are spent.
void PlayLong(Song* song, int64_t channelTickBudget) {
  song->tickFunction = nullptr;  // the reset keeps a tick function already chosen
  if (!PlaybackReset(song)) return;
  const int64_t lastFrame = (int64_t)FUZZ_SEQUENCER_SECONDS * mixRate;
  int64_t frames = 0;      // played since the start
  int32_t inBlock = 0;     // frames of the current block already played
  int32_t lastTime = 0;    // ms
  int32_t channelCount = ActiveChannelCount(song);
  int64_t channelTicks = 0;
  while (frames < lastFrame && channelTicks < channelTickBudget) {
    channelTicks += channelCount > 0 ? channelCount : 1;
    song->tickFunction(song);
    CheckChannelsAndVoices(song);
    int32_t left = song->samplesPerTick;
    if (left < 1) Fail("tick shorter than one frame", left);
    while (left > 0) {
      int32_t n = left < blockLength - inBlock ? left : blockLength - inBlock;
      AdvanceSongClock(song, n);
      frames += n;
      left -= n;
      inBlock = (inBlock + n) % blockLength;
      if (song->timeMs != (int32_t)((frames * 1000 + mixRate / 2) / mixRate)) Fail("clock not exact", song->timeMs);
      if (song->timeMs < lastTime) Fail("clock ran back", song->timeMs);
      lastTime = song->timeMs;
    }
  }
  PlaybackReleaseRing();
}

// The tick function playback under the given rules starts with.
TickFunction TickFunctionOf(Song* song, uint8_t rules) {
  song->playback = rules;
  song->tickFunction = nullptr;  // the reset keeps a tick function already chosen
  TickFunction tick = PlaybackReset(song) ? song->tickFunction : nullptr;
  PlaybackReleaseRing();
  return tick;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Song* song = LoadFuzzInput(data, size);
  if (!song) return 0;
  // Tracker rules are played once they choose a tick function of their own.
  bool both = TickFunctionOf(song, PLAYBACK_TRACKER) != TickFunctionOf(song, PLAYBACK_COMPACT);
  int64_t budget = FUZZ_SEQUENCER_CHANNEL_TICKS / (both ? 2 : 1);
  song->playback = PLAYBACK_COMPACT;
  PlayLong(song, budget);
  if (both) {
    song->playback = PLAYBACK_TRACKER;
    PlayLong(song, budget);
  }
  SongFree(song);
  return 0;
}
