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

// Where the tools stop a song that never comes back to a row it has played: 30 minutes.
const double kWalkCapSeconds = 30.0 * 60.0;

// Whether the tick about to run starts a row at an order not after the one that was
// playing: a return to the restart position, as --loops counts them.
inline bool ReturnsToRestart(const Song* song) {
  return song->tick == 0 && song->nextOrder >= 0 && song->nextOrder <= song->order;
}

// A length in frames as m:ss.s.
void FormatLength(uint64_t frames, char* text, int32_t size);
