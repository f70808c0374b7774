// Fuzz target: any bytes are loaded through the file layer and, when they load, a few
// seconds are rendered through the real block renderer.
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
    // About three seconds: enough for several rows at any tempo the header allows.
    for (int block = 0; block < 150; block++) RenderBlock();
  }
  PlaybackReleaseRing();
  SongFree(song);
  return 0;
}
