// Fuzz target: any bytes are loaded through the file layer and, when they load, a few
// seconds are rendered through the real block renderer. Besides what the sanitizers
// catch, a mixed value that is not a finite number, or a song clock that runs backwards,
// stops the run as a crash.
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include "fuzz/fuzz_input.h"
#include "mixer/render.h"

// Blocks rendered per input: about three seconds, enough for a few rows at the slowest
// speed and tempo. A build for a one-off long replay of a corpus may raise it.
#ifndef FUZZ_RENDER_BLOCKS
#define FUZZ_RENDER_BLOCKS 150
#endif

namespace {

// True when every value of the block is a finite number.
bool BlockIsSound(const float* mixed, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    if (!isfinite(mixed[i])) return false;
  }
  return true;
}

// The ring is allocated for the first song that loads and kept for the rest: a fresh
// megabyte per input would cost more than rendering most inputs. Every block is cleared
// before it is mixed and the whole block is converted, so nothing carries over.
int16_t* keptWaveBuffer;
void* keptMixBufferMemory;
float* keptMixBuffer;

bool UseKeptRing() {
  if (!keptMixBufferMemory) {
    if (!PlaybackAllocateRing()) return false;
    keptWaveBuffer = waveBuffer;
    keptMixBufferMemory = mixBufferMemory;
    keptMixBuffer = mixBuffer;
  }
  waveBuffer = keptWaveBuffer;
  mixBufferMemory = keptMixBufferMemory;
  mixBuffer = keptMixBuffer;
  return true;
}

// Releases what PlaybackReset allocated and leaves the kept ring alone.
void ReleaseAllButTheRing() {
  waveBuffer = nullptr;
  mixBufferMemory = nullptr;
  mixBuffer = nullptr;
  PlaybackReleaseRing();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Song* song = LoadFuzzInput(data, size);
  if (!song) return 0;
  if (PlaybackReset(song) && UseKeptRing()) {
    int32_t lastTime = 0;
    for (int block = 0; block < FUZZ_RENDER_BLOCKS; block++) {
      int32_t index = fillIndex;
      RenderBlock();
      if (!BlockIsSound(mixBuffer + 2 * index * blockLength, 2 * blockLength)) __builtin_trap();
      if (blockInfos[index].timeMs < lastTime) __builtin_trap();
      lastTime = blockInfos[index].timeMs;
    }
  }
  ReleaseAllButTheRing();
  SongFree(song);
  return 0;
}
