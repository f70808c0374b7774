// What the web page needs of the module beyond the public calls: memory it can fill with
// a song's bytes and read frames from. The page reads the public records at the offsets
// checked here (web/engine.js spells the same numbers).
#include <stddef.h>

#include "brindlewick.h"
#include "platform/linux/winlayer.h"

static_assert(sizeof(void*) == 4, "the page reads 32-bit addresses");
static_assert(offsetof(bw_song_info, title) == 0 && offsetof(bw_song_info, channels) == 24 &&
                  offsetof(bw_song_info, length) == 28 && offsetof(bw_song_info, tempo) == 52 &&
                  sizeof(bw_song_info) == 56,
              "bw_song_info as the page reads it");
static_assert(offsetof(bw_position, order) == 0 && offsetof(bw_position, pattern) == 4 &&
                  offsetof(bw_position, row) == 8 && offsetof(bw_position, time_ms) == 24 &&
                  offsetof(bw_position, loops) == 28 && offsetof(bw_position, frames) == 32 &&
                  sizeof(bw_position) == 40,
              "bw_position as the page reads it");

// bytes of zero-filled memory in the module, 16-byte aligned, or 0 when there is no more.
extern "C" void* bw_web_alloc(int32_t bytes) { return bytes < 0 ? nullptr : LocalAlloc(LMEM_ZEROINIT, (SIZE_T)bytes); }

// Gives back memory from bw_web_alloc (0 is ignored).
extern "C" void bw_web_free(void* memory) { LocalFree(memory); }
