// The player's sound: the output device playing one looping ring of blocks, and the mixer
// thread that keeps the ring filled from the library behind the device's play position.
#pragma once
#include <stdint.h>

#include <atomic>

#include "brindlewick.h"
#include "platform/platform.h"

// Shared between the main thread and the mixer thread: each stored whole by one and
// loaded whole by the other.
extern std::atomic<uint8_t> stopRequested;  // 1 asks the mixer thread to end
extern std::atomic<uint8_t> mixerBusy;      // 1 while the mixer thread renders a block
extern std::atomic<uint8_t> mixerFinished;  // 1 when no mixer thread runs
extern std::atomic<int32_t> playingBlock;   // block the device plays, as last seen

// The ring, written by the thread that renders (SongPlay, then the mixer thread).
extern bw_player* ringPlayer;  // the player the ring is rendered from; null when none
extern int16_t* waveBuffer;    // kRingLength x 2 PCM values, what the device plays; null when released
extern int32_t* blockTimes;    // per block: song time in ms at the end of the block; null when released
extern int32_t fillIndex;      // block the mixer renders next, 0..kBlockCount - 1

// The ring's shape at the player's rate (44100 Hz): blocks of 20 ms rounded up to a
// multiple of 4 frames, the library's own block, and two seconds of them.
const int32_t kRingRate = 44100;
const int32_t kBlockLength = (kRingRate * 20 / 1000 + 3) & ~3;  // 884 frames
const int32_t kBlockCount = 100;
const int32_t kRingLength = kBlockLength * kBlockCount;           // 88400 frames

// How often the mixer thread looks at the device's position, ms: a few blocks at a time,
// far inside the two seconds the ring holds ahead.
const DWORD kMixerPollMs = 50;
// No end planned for the sound (SongPlay's endMs).
const uint32_t kNoSoundEnd = 0xFFFFFFFFu;
// The fade that ends the sound at a song time known in advance, frames (about 6 ms).
const int32_t kEndFadeFrames = 256;

// Opens the device, renders the whole ring from the player, hands the ring to the device
// as one endlessly looping buffer and starts the mixer thread. False (and silence) when
// the player is null, the device cannot be opened or the ring cannot be allocated.
// With endMs (song time, ms) the sound fades out over the kEndFadeFrames frames before
// it and is silent from there on: a stop once that silence is heard makes no click
// (on Windows, which fades out at every stop, it is not needed and left out).
bool SongPlay(bw_player* player, uint32_t endMs = kNoSoundEnd);
// Ends the mixer thread and releases the device and the ring; false for a null player.
bool SongStop(bw_player* player);
// The song time of the block being heard, in ms; 0 when nothing plays.
int32_t SongGetTime(bw_player* player);
#if BRINDLEWICK_PLAY_ONCE
// The song time at the end of the first block rendered after the song came back to its
// start (the position's loops), in ms; -1 before. Set by the thread that renders.
extern std::atomic<int32_t> onceThroughMs;
#endif
DWORD WINAPI MixerThread(LPVOID parameter);
