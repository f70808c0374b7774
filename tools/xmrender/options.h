// xmrender's command line: the options, their values and the usage text.
#pragma once
#include <stdint.h>

#include <string>

#include "brindlewick.h"

// What the command line asks for.
struct Options {
  double seconds = -1.0;  // seconds to render, 0..21600; -1: not given
  long loops = 0;         // returns to the restart position to render up to, 1..1000000; 0: no loop limit
  long start = 0;         // order position the render starts at, 0..length - 1 (checked against the song)
  bool verbose = false;   // true: the song's facts and the time taken after the render
  bool info = false;      // true: the song's facts, no render
  int32_t playback = BW_PLAYBACK_COMPACT;  // BW_PLAYBACK_COMPACT or BW_PLAYBACK_TRACKER
  int32_t rate = 44100;   // output frames per second, BW_RATE_MIN..BW_RATE_MAX
  double gainDb = 0.0;    // the player's gain, dB, BW_GAIN_MIN_DB..BW_GAIN_MAX_DB
  const char* input = nullptr;   // the input's name, "-" for standard input
  const char* output = nullptr;  // the output's name, "-" for standard output; null with --info
};

// Reads the command line into *options. Returns -1 when the options are valid, or the
// exit status to end with (0 after --help or --version, 2 for bad usage, told on
// standard error).
int ParseOptions(int argc, char** argv, Options* options);

// A usage error: prints the problem, the two usage lines and where the rest is, on
// standard error; returns the exit status 2.
int Usage(const std::string& problem);
