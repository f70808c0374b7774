// The two sets of playback rules and the one switch between them.
//
// compact: the player's own reduced rules, the default.
// tracker: every XM command and instrument feature, played as the tracker plays them.
//
// A player build fixes the mode at compile time (BRINDLEWICK_FIXED_PLAYBACK), so the
// other mode's code is never referenced and the linker leaves it out; the tools choose
// per song, through Song::playback, before playback starts.
#pragma once
#include <stdint.h>

#include "song/song.h"

enum : uint8_t { PLAYBACK_COMPACT = 0, PLAYBACK_TRACKER = 1 };  // Song::playback

inline bool TrackerPlayback(const Song* song) {
#ifdef BRINDLEWICK_FIXED_PLAYBACK
  (void)song;
  return BRINDLEWICK_FIXED_PLAYBACK == PLAYBACK_TRACKER;
#else
  return song->playback == PLAYBACK_TRACKER;
#endif
}

// Reads a mode's name ("compact" or "tracker"), for the tools' options; false for any other.
inline bool ParsePlaybackMode(const char* name, uint8_t* mode) {
  const char* names[2] = {"compact", "tracker"};
  for (uint8_t m = 0; m < 2; m++) {
    const char* a = name;
    const char* b = names[m];
    while (*a && *a == *b) a++, b++;
    if (*a == '\0' && *b == '\0') {
      *mode = m;
      return true;
    }
  }
  return false;
}
