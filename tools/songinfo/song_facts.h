// The song's facts as the tools print them (xmrender --info, xmcheck), and the list of
// what compact playback leaves out of a song.
#pragma once
#include <stdio.h>

#include "songinfo/song_census.h"
#include "songinfo/song_walk.h"

// A stored name (title, tracker name) made printable: trailing spaces dropped, bytes
// outside printable ASCII shown as '?'. text holds at least 21 bytes.
void PrintableName(const char* stored, char* text);

// Title, tracker name, channels, patterns, instruments, frequency table, speed and tempo,
// the length once through and the commands used, one fact a line.
void PrintSongFacts(FILE* out, const Song* song, const SongCensus* census, const SongWalk* walk);

// One line per command or instrument feature the song uses that compact playback
// ignores (name, how often, first place), each line starting with `prefix`; returns
// how many there were.
int32_t PrintCompactIgnored(FILE* out, const char* prefix, const SongCensus* census);

// The advice that goes with a non-empty list.
extern const char kTrackerAdvice[];
