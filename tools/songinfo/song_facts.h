// The song's facts as the tools print them (xmrender --info, xmcheck), and the list of
// what compact playback leaves out of a song.
#pragma once
#include <stdio.h>

#include "songinfo/song_census.h"
#include "songinfo/song_walk.h"

// The names the loader passes over, from the file's first bytes, made printable:
// trailing spaces dropped, bytes outside printable ASCII shown as '?'.
struct SongNames {
  char title[21];        // the song's name, zero-terminated; "" when it has none
  char trackerName[21];  // the program that saved it, zero-terminated; "" when none
};

// Reads the names from the first `length` bytes of an XM file (58 are needed; with
// fewer the names are empty).
void ReadSongNames(const uint8_t* head, int32_t length, SongNames* names);

// Title, tracker name, channels, patterns, instruments, frequency table, speed and tempo,
// the length once through and the commands used, one fact a line.
void PrintSongFacts(FILE* out, const Song* song, const SongNames* names, const SongCensus* census,
                    const SongWalk* walk);

// One line per command or instrument feature the song uses that compact playback
// ignores (name, how often, first place), each line starting with `prefix`; returns
// how many there were.
int32_t PrintCompactIgnored(FILE* out, const char* prefix, const SongCensus* census);

// The advice that goes with a non-empty list.
extern const char kTrackerAdvice[];
