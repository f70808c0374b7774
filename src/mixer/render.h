// The block ring, the block renderer and the playback reset that the player and the
// offline renderer share.
#pragma once
#include <stdint.h>

#include "song/song.h"

struct BlockInfo {
  int32_t timeMs;  // song time in ms at the end of the block
};

const int32_t mixRate = 44100;         // Hz
const int32_t bufferLengthMs = 1000;   // ms; the ring holds twice this

extern float invMixRate;       // 1 / mixRate as a 32-bit float
extern int32_t blockLength;    // frames per block (884)
extern int32_t ringLength;     // frames in the ring (88400)
extern int32_t blockCount;     // ringLength / blockLength (100)
extern float* mixBuffer;       // ringLength x 2 floats, 16-byte aligned, inside mixBufferMemory
extern void* mixBufferMemory;  // the block behind mixBuffer (ringLength x 8 + 256 bytes); null when released
extern int16_t* waveBuffer;    // ringLength x 2 PCM values, what the device plays
extern BlockInfo* blockInfos;  // blockCount entries
extern int32_t fillIndex;      // block RenderBlock fills next
extern Song* currentSong;      // song being played

// Renders block fillIndex of currentSong and advances fillIndex.
void RenderBlock();

// Rounds and clips 2 x frameCount floats to 16-bit PCM.
void FloatToPcm16(int16_t* destination, const float* source, int32_t frameCount);

// The reset that starts playback, shared by the player and the offline renderer (the
// player runs it before it opens the device): computes invMixRate, blockLength,
// ringLength, blockCount, rampLength and rampReciprocal; clears the 256 voices and
// numbers them (speedInt 1); resets the song's playback fields and calls SetBpm; clears
// the song's channels and links channel i to voice i; gives a song without a tickFunction
// the mode's (SongTick or TrackerTick; a caller that wraps it does so after this reset) and
// in tracker playback runs TrackerReset; allocates blockInfos (zero-filled) and sets
// currentSong. false when the block table cannot be allocated.
bool PlaybackReset(Song* song);

// Allocates the ring after PlaybackReset: waveBuffer (ringLength x 4 bytes) and
// mixBufferMemory, with mixBuffer aligned to 16 bytes. false on failure.
bool PlaybackAllocateRing();

// Releases mixBufferMemory, waveBuffer and blockInfos (each set to null), sets currentSong
// to null and fillIndex to 0. For the offline renderer; the player's stop releases the
// same things interleaved with its device calls.
void PlaybackReleaseRing();
