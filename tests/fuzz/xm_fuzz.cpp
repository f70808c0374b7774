// Fuzz target: any bytes are loaded through the file layer and, when they load, a few
// seconds are rendered through the real block renderer. Besides what the sanitizers
// catch, a mixed value that is not a finite number, or a song clock that runs backwards,
// stops the run as a crash.
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "mixer/render.h"
#include "test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  Song* song = test::LoadSongFromBytes(bytes);
  if (!song) return 0;
  if (PlaybackReset(song) && PlaybackAllocateRing()) {
    // About three seconds: enough for a few rows at the slowest speed and tempo.
    int32_t lastTime = 0;
    for (int block = 0; block < 150; block++) {
      int32_t index = fillIndex;
      RenderBlock();
      const float* mixed = mixBuffer + 2 * index * blockLength;
      for (int32_t i = 0; i < 2 * blockLength; i++) {
        if (!isfinite(mixed[i])) __builtin_trap();
      }
      if (blockInfos[index].timeMs < lastTime) __builtin_trap();
      lastTime = blockInfos[index].timeMs;
    }
  }
  PlaybackReleaseRing();
  SongFree(song);
  return 0;
}
