// The playback record: everything that changes while one song plays (position and row
// flow, the song clock, the channels, the voices, the block being handed out), apart from
// the song, which it only reads. One record per player; nothing else in the engine
// changes while a song plays.
#pragma once
#include <stdint.h>

#include "mixer/mix_kernels.h"
#include "mixer/voice.h"
#include "sequencer/channel.h"
#include "song/song.h"

enum : uint8_t { PLAYBACK_COMPACT = 0, PLAYBACK_TRACKER = 1 };  // Player::playback

// The highest output rate and the longest block it gives (20 ms at 192000 Hz).
const int32_t kMaxMixRate = 192000;
const int32_t kMinMixRate = 8000;
const int32_t kMaxBlockLength = 3840;
static_assert(kMaxBlockLength == mixkernel::kRightOffset, "a block's right floats follow its longest run of left ones");

struct Player {
  const Song* song;           // the song played; never written through
  uint8_t playback;           // PLAYBACK_COMPACT or PLAYBACK_TRACKER
  int32_t mixRate;            // output frames per second, kMinMixRate..kMaxMixRate
  int32_t blockLength;        // frames per block: 20 ms rounded up to a multiple of 4 (884 at 44100 Hz)

  // Position and tempo.
  int32_t tickSamplesLeft;    // output frames left until the next tick
  int32_t samplesPerTick;     // output frames per tick at the current BPM, >= 1
  int32_t globalVolume;       // 0..64, from the song's default at the start
  int32_t tick;               // tick within the row; 0 = the row's first tick
  int32_t speed;              // ticks per row
  int32_t bpm;                // beats per minute, as last given to SetBpm
  int32_t row;                // current row of the current pattern
  int32_t order;              // current order position
  int32_t patternDelay;       // extra ticks of the current row (no command sets it)
  int32_t nextRow;            // row to start at the next row change, -1 none
  int32_t nextOrder;          // order to start at the next row change, -1 none
  int32_t timeMs;             // song time in ms, from clockSeconds and clockFrames (AdvanceSongClock)
  int32_t clockSeconds;       // whole seconds of frames mixed since the start, >= 0
  int32_t clockFrames;        // frames mixed beyond clockSeconds, 0..mixRate - 1
  int32_t loops;              // returns to an order not after the one playing (the restart), >= 0
  uint32_t ticksPlayed;       // ticks run since the start (wraps)

  // Tracker playback's row flow, gathered during a row and used at its last tick.
  int32_t breakRow;           // row the next order (or E6x) starts at, 0..255
  uint8_t breakFlag;          // 1: E6x sends the song back to breakRow in this pattern
  uint8_t jumpFlag;           // 1: B or D ends the pattern after this row
  uint8_t jumpSet;            // B: 0 none, 1 the next order follows jumpOrder, 2 out of range (order 0)
  int32_t jumpOrder;          // with jumpSet 1: order the next one follows, 0..255
  int32_t delayRows;          // EEx: x + 1, waiting for the end of the row; 0 none
  int32_t delayLeft;          // passes of the delayed row still to play, 0..16

  // The block being handed out: render calls take frames from it and mix the next block
  // only once it is used up, so the mixer's work is cut at the same points whatever
  // counts the caller asks for.
  int32_t blockLeft;          // frames of block not yet handed out, 0..blockLength
  uint64_t framesOut;         // frames handed out since the start

  // Tracker playback's limiter (render.cpp): off (0) until a frame would pass full scale.
  float limiterCut;           // gain taken off the output, 0 (none) .. < 1
  float limiterRelease;       // share of the cut given back per frame: a half-life of 100 ms

  Channel channels[32];       // channel i drives voice i or i + 32
  Mixer mixer;                // the voices and the ramp length
  float block[2 * kMaxBlockLength];  // the last block mixed: its left floats, then its right ones from kMaxBlockLength on
};

// The one switch between the two sets of rules. A player build fixes the mode at compile
// time (BRINDLEWICK_FIXED_PLAYBACK), so the other mode's code is never referenced and the
// linker leaves it out; elsewhere the player's record says.
inline bool TrackerPlayback(const Player* player) {
#ifdef BRINDLEWICK_FIXED_PLAYBACK
  (void)player;
  return BRINDLEWICK_FIXED_PLAYBACK == PLAYBACK_TRACKER;
#else
  return player->playback == PLAYBACK_TRACKER;
#endif
}

// Starts playback of song at its first order: one clearing of the record, then the song's
// defaults (speed, tempo, global volume), the voices numbered and each channel linked to
// its voice, and the mode's own start. The tables the mode reads are filled before.
// mixRate must lie in kMinMixRate..kMaxMixRate; muted is kept as given.
void PlayerStart(Player* player, const Song* song, uint8_t playback, int32_t mixRate, uint32_t muted);

// Runs one tick of the song (the mode's rules), counting a return to the restart first.
void PlayerTick(Player* player);

// Mixes the next block into player->block (blockLength frames), running the ticks that
// fall due inside it, and advances the song clock.
void RenderBlock(Player* player);

// Hands out count frames as 16-bit PCM (or as floats / 32768), mixing blocks as needed.
void RenderPcm16(Player* player, int16_t* frames, int32_t count);
void RenderFloat(Player* player, float* frames, int32_t count);

// The song time of the frames handed out, in ms: the clock less the block's frames not yet
// handed out.
int32_t HandedOutTimeMs(const Player* player);

// Drops the frames of the block not yet handed out, the clock's count of them included;
// the next frames handed out are mixed afresh.
void DropBlockRest(Player* player);

// Advances the song clock by frames mixed frames (>= 0). The clock counts frames, whole
// seconds and the rest, and timeMs is their total in ms rounded to the nearest, so it is
// exact however the frames are cut into segments; it stops at the largest value timeMs
// can hold.
void AdvanceSongClock(Player* player, int32_t frames);

// Rounds and clips frameCount frames of a block, from source on (their left floats; the
// right ones kRightOffset after them), to 16-bit PCM frames (left, right), each value as
// Pcm16Of (engine/pcm16.h).
void FloatToPcm16(int16_t* destination, const float* source, int32_t frameCount);

// Whether none of count floats lies beyond full scale (32767) either way; a NaN counts as
// beyond (engine/pcm16.h, BeyondFullScale).
bool WithinFullScale(const float* values, int32_t count);

// Sets count floats to zero (the block before it is mixed).
void ClearFloats(float* destination, int32_t count);
