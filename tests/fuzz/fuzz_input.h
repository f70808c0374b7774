// The fuzz targets' common start: an input read as an XM file by the engine's loader.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "song/song.h"

// The song the input loads to; null when it does not load or is beyond 4 MB, which no
// input needs to reach any path of the loader.
inline Song* LoadFuzzInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return nullptr;
  return SongLoad(data, (uint64_t)size, nullptr, nullptr);
}
