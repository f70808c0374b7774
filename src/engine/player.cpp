// Starting a player and running its ticks: the one place the playback mode is read.
#include <atomic>

#include "base/bytes.h"
#include "base/size_first.h"
#include "base/fmath.h"
#include "engine/player.h"
#include "sequencer/sequencer.h"

namespace {

// The tables each mode reads are filled once in the process, by whichever player starts
// first in that mode; another that starts meanwhile waits until they are complete.
// Per mode: 0 not filled, 1 being filled, 2 filled.
std::atomic<uint8_t> tablesState[2];

void FillTablesOnce(uint8_t playback) {
  // A build that puts its size first keeps no tables but the tracker's Amiga scale.
  if (SIZE_FIRST && playback == PLAYBACK_COMPACT) return;
  std::atomic<uint8_t>& state = tablesState[playback];
  if (state.load(std::memory_order_acquire) == 2) return;
  uint8_t expected = 0;
  if (state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
    FillVoiceTables(playback);
    if (playback == PLAYBACK_TRACKER) FillPitchTables();
    state.store(2, std::memory_order_release);
    return;
  }
  while (state.load(std::memory_order_acquire) != 2) {
    // spin: the other player's fill takes a few milliseconds at most
  }
}

}  // namespace

void PlayerStart(Player* player, const Song* song, uint8_t playback, int32_t mixRate, uint32_t muted) {
  // Everything but the block's floats, which are written before they are read.
  ZeroBytes(player, (int32_t)__builtin_offsetof(Player, block));
  player->playback = playback;
  // From here the mode is read through TrackerPlayback, which a player build fixes.
  FillTablesOnce(TrackerPlayback(player) ? PLAYBACK_TRACKER : PLAYBACK_COMPACT);
  player->song = song;
  player->mixRate = mixRate;
  player->blockLength = (mixRate * 20 / 1000 + 3) & ~3;
  player->mixer.rampLength = (uint32_t)(mixRate * 128 / 44100);
  player->mixer.rampReciprocal = 1.0f / (float)player->mixer.rampLength;
  player->mixer.muted = muted;
  if (TrackerPlayback(player)) player->limiterRelease = (float)(1.0 - Exp2(-1.0 / (0.1 * (double)mixRate)));
  // A player build fixes the volume unit at build time (mix_voices.cpp).
#ifndef BRINDLEWICK_FIXED_PLAYBACK
  MixSetVolumeUnit(&player->mixer, TrackerPlayback(player) ? kTrackerVolumeSteps : kCompactVolumeSteps, 1.0);
#endif
  for (int32_t i = 0; i < 64; i++) {
    player->mixer.voices[i].index = i;
    player->mixer.voices[i].speedInt = 1;
  }
  player->nextOrder = -1;
  player->nextRow = -1;
  player->globalVolume = song->defaultGlobalVolume;
  player->speed = song->defaultSpeed;
  // A song never has more channels than the 32 records.
  int32_t numChannels = song->numChannels > 32 ? 32 : song->numChannels;
  for (int32_t i = 0; i < numChannels; i++) player->channels[i].voice = &player->mixer.voices[i];
  player->mixer.silentChannels = 32 - numChannels;
  if (TrackerPlayback(player)) {
    TrackerReset(player);
  } else {
    SetBpm(player, song->defaultBpm);
  }
}

void PlayerTick(Player* player) {
  // A row that starts at an order not after the one playing: the song has come back.
  if (player->tick == 0 && player->nextOrder >= 0 && player->nextOrder <= player->order) player->loops++;
  player->ticksPlayed++;
  if (TrackerPlayback(player)) {
    TrackerTick(player);
  } else {
    SongTick(player);
  }
}
