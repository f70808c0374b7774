// The song's facts as the tools print them (xmrender --info, xmcheck), and the list of
// what compact playback leaves out of a song.
#pragma once
#include <stddef.h>
#include <stdio.h>

#include "brindlewick.h"
#include "songinfo/song_census.h"
#include "songinfo/song_walk.h"

// The song's names made printable: trailing spaces dropped, bytes outside printable
// ASCII shown as '?'.
struct SongNames {
  char title[21];        // the song's name, zero-terminated; "" when it has none
  char trackerName[21];  // the program that saved it, zero-terminated; "" when none
};

// The title from the song's facts, the tracker name (which the library passes over) from
// the file's bytes: the 20 after the title and its 0x1A.
void ReadSongNames(const bw_song_info* info, const uint8_t* bytes, size_t size, SongNames* names);

// Title, tracker name, channels, patterns, instruments, frequency table, speed and tempo,
// the length once through (labelled with the rules it was measured by) and the commands
// used, one fact a line.
void PrintSongFacts(FILE* out, const bw_song_info* info, const SongNames* names, const SongCensus* census,
                    const SongWalk* walk);

// The instrument names, each with its samples' names under it, where trackers keep a
// song's message and credits: a "names:" line, then one line a name, non-printable
// bytes shown as '?'. An instrument without a name keeps its line (a message keeps its
// layout) but for those after the last name; a sample without one has none.
void PrintSongNames(FILE* out, const bw_song* song);

// One line per command or instrument feature the song uses that compact playback
// ignores (name, how often, first place), each line starting with `prefix`; returns
// how many there were. With out null nothing is printed: the lines are only counted.
int32_t PrintCompactIgnored(FILE* out, const char* prefix, const SongCensus* census);

// The name of a playback mode's rules, for labels: "compact rules" or "tracker rules".
const char* PlaybackRules(int32_t playback);

// The advice that goes with a non-empty list.
extern const char kTrackerAdvice[];

// Reads a playback mode's name ("compact" or "tracker") for the tools' options into
// *playback (BW_PLAYBACK_COMPACT or BW_PLAYBACK_TRACKER); false for any other.
bool ParsePlayback(const char* name, int32_t* playback);
