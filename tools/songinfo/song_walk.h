// Runs a song's sequencer alone, tick after tick with no mixing, to find where it ends:
// the song is over when playback comes back to a row it has already played. The tick
// times are those of the block renderer, so the frames found here are the frames a
// render gives.
#pragma once
#include <stdint.h>

#include "song/song.h"

struct SongWalk {
  uint64_t onceFrames;    // frames until the song comes back to a played row; the cap when it does not
  bool ends;              // true when it came back within the cap
  uint64_t loopsFrames;   // frames to the end of the block with the K-th return to the restart position
  bool loopsReached;      // true when K returns came within the cap (always false for K = 0)
  int32_t loopsSeen;      // returns to the restart position counted, 0..K
};

// Walks the song from the start of playback for at most capFrames, counting up to
// `loops` returns to the restart position (0: none asked). The song's playback mode
// must be set. Resets playback (PlaybackReset) and releases it again; false when that
// fails (out of memory).
bool WalkSong(Song* song, uint64_t capFrames, int32_t loops, SongWalk* walk);

// A length in frames as m:ss.s.
void FormatLength(uint64_t frames, char* text, int32_t size);
