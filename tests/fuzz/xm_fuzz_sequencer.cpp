// Fuzz target for long playback: any bytes are loaded by the engine's loader and, when
// they load, the sequencer alone plays up to hours of song time under each set of
// playback rules, with no mixing. The player's ticks are run as the block renderer runs
// them and the clock advanced by the same segments (a tick cut at each block boundary).
// Once the song comes back to its restart with every channel, voice and flow value as it
// was at one of its two previous returns (a new note moves to the partner voice, so a
// song may repeat over two returns), the rest would repeat those ticks: the ticks stop
// there, and the clock alone runs on to the end of the time, a second at a time.
// Besides what the sanitizers catch, each of these stops the run as a crash:
// - a tick length below one frame (the renderer would never advance);
// - a channel period beyond the period limit;
// - a mixed voice whose step is outside the frequency clamp (compact rules: 100 Hz ..
//   256 x mixRate - 1 Hz; tracker rules: below 256 frames per frame);
// - a song clock that is not the frames played rounded to the nearest ms, or that runs back.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "engine/player.h"
#include "fuzz/fuzz_input.h"
#include "sequencer/sequencer.h"

// Song time played per input and per set of rules, in seconds, and the most channel
// ticks (ticks x channels) spent on an input, shared by the sets of rules played: over
// an hour under each for a song of one channel at 125 BPM that never repeats, less for
// a wider or faster one, so that no input takes more than about half a second (most
// repeat long before). A build for a one-off long replay of a corpus may raise either.
#ifndef FUZZ_SEQUENCER_SECONDS
#define FUZZ_SEQUENCER_SECONDS (2 * 3600)
#endif
#ifndef FUZZ_SEQUENCER_CHANNEL_TICKS
#define FUZZ_SEQUENCER_CHANNEL_TICKS (500 * 1000)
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

// The parts of the record a tick reads besides the clock: tempo and position, the row
// flow, the channels (less their count of notes started, which no tick reads) and the
// voices (which only the sequencer changes here). Equal at two returns to the restart,
// the song repeats from there for ever.
struct StateRange {
  size_t from, to;  // byte offsets in Player
};
const StateRange kState[] = {
    {offsetof(Player, samplesPerTick), offsetof(Player, timeMs)},
    {offsetof(Player, breakRow), offsetof(Player, blockLeft)},
    {offsetof(Player, channels), offsetof(Player, block)},
};

size_t StateBytes() {
  size_t bytes = 0;
  for (const StateRange& range : kState) bytes += range.to - range.from;
  return bytes;
}

void CopyState(const Player* player, uint8_t* to) {
  for (const StateRange& range : kState) {
    memcpy(to, (const uint8_t*)player + range.from, range.to - range.from);
    if (range.from == offsetof(Player, channels)) {
      for (int32_t i = 0; i < 32; i++) {
        memset(to + (size_t)i * sizeof(Channel) + offsetof(Channel, notesStarted), 0, sizeof(uint32_t));
      }
    }
    to += range.to - range.from;
  }
}

// The state at the last two returns to the restart (the first returnsKept hold one), and a
// scratch copy.
uint8_t* returns[2];
uint8_t* thisReturn;

// Advances the clock alone to lastFrame, a second at a time, checking it as the ticks do.
void RunClock(Player* player, int64_t* frames, int64_t lastFrame, int32_t* lastTime) {
  while (*frames < lastFrame) {
    int32_t n = lastFrame - *frames < kRate ? (int32_t)(lastFrame - *frames) : kRate;
    AdvanceSongClock(player, n);
    *frames += n;
    if (player->timeMs != (int32_t)((*frames * 1000 + kRate / 2) / kRate)) Fail("clock not exact", player->timeMs);
    if (player->timeMs < *lastTime) Fail("clock ran back", player->timeMs);
    *lastTime = player->timeMs;
  }
}

// Plays the song from the start under the given rules for FUZZ_SEQUENCER_SECONDS of song
// time, or until channelTickBudget channel ticks are spent, or until it repeats.
void PlayLong(Player* player, const Song* song, uint8_t playback, int64_t channelTickBudget) {
  PlayerStart(player, song, playback, kRate, 0);
  const int32_t blockLength = player->blockLength;
  const int64_t lastFrame = (int64_t)FUZZ_SEQUENCER_SECONDS * kRate;
  int64_t frames = 0;      // played since the start
  int32_t inBlock = 0;     // frames of the current block already played
  int32_t lastTime = 0;    // ms
  int32_t channelCount = ActiveChannelCount(player);
  int64_t channelTicks = 0;
  int32_t loops = 0;
  int32_t returnsKept = 0;  // of returns[], 0..2
  while (frames < lastFrame && channelTicks < channelTickBudget) {
    channelTicks += channelCount > 0 ? channelCount : 1;
    PlayerTick(player);
    CheckChannelsAndVoices(player);
    if (player->loops != loops) {
      loops = player->loops;
      CopyState(player, thisReturn);
      bool repeats = false;
      for (int32_t k = 0; k < returnsKept; k++) repeats |= memcmp(thisReturn, returns[k], StateBytes()) == 0;
      if (repeats) {
        // The ticks would repeat: only the clock is left to run.
        RunClock(player, &frames, lastFrame, &lastTime);
        break;
      }
      // The oldest return makes room for this one.
      uint8_t* oldest = returns[1];
      returns[1] = returns[0];
      returns[0] = thisReturn;
      thisReturn = oldest;
      if (returnsKept < 2) returnsKept++;
    }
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
  if (!keptPlayer) {
    keptPlayer = new Player;
    returns[0] = new uint8_t[StateBytes()];
    returns[1] = new uint8_t[StateBytes()];
    thisReturn = new uint8_t[StateBytes()];
  }
  // The budget is shared by the two sets of rules.
  PlayLong(keptPlayer, song, PLAYBACK_COMPACT, FUZZ_SEQUENCER_CHANNEL_TICKS / 2);
  PlayLong(keptPlayer, song, PLAYBACK_TRACKER, FUZZ_SEQUENCER_CHANNEL_TICKS / 2);
  SongFree(song);
  return 0;
}
