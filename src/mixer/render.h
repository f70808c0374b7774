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
extern float* mixBuffer;       // ringLength x 2 floats, 16-byte aligned
extern int16_t* waveBuffer;    // ringLength x 2 PCM values, what the device plays
extern BlockInfo* blockInfos;  // blockCount entries
extern int32_t fillIndex;      // block RenderBlock fills next
extern Song* currentSong;      // song being played

// Renders block fillIndex of currentSong and advances fillIndex.
void RenderBlock();

// Rounds and clips 2 x frameCount floats to 16-bit PCM.
void FloatToPcm16(int16_t* destination, const float* source, int32_t frameCount);

// The reset that starts playback, shared by the player and the offline renderer:
// ring sizes and ramp settings, the 256 voices, the song's playback position, the
// song's channels, the block table and currentSong.
void PlaybackReset(Song* song);

// Allocates the ring's PCM and float buffers (after PlaybackReset); false on failure.
bool PlaybackAllocateRing();

// Releases what PlaybackReset and PlaybackAllocateRing allocated.
void PlaybackReleaseRing();
