/*
 * Reads xmrender's command line into Options. ParseOptions walks argv: each option that takes a
 * value goes through ValueOptionNamed and TakeValue to a strict parser, and the rest are flags,
 * help or version. Arguments not starting with '-', "-" alone and everything after "--" are file
 * names; once the loop ends, their count is checked against --info and --output. The result is -1
 * to go on, 0 after help or version, and Usage's 2 for any bad use. Fields the command line does
 * not name keep what *options held.
 */
#include "xmrender/options.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "songinfo/song_facts.h"

#ifndef BRINDLEWICK_VERSION
// The version --version prints when the build gives none.
#define BRINDLEWICK_VERSION "unknown"
#endif

namespace {

// Usage prints only the part before the first blank line, the two usage lines.
const char kUsage[] =
    "usage: xmrender [OPTIONS] INPUT.xm OUTPUT.wav\n"
    "       xmrender --info INPUT.xm\n"
    "\n"
    "Renders INPUT.xm to OUTPUT.wav (PCM, 16-bit, stereo, 44100 Hz unless --rate says\n"
    "otherwise): the same sound the player plays, from the start of playback. INPUT.xm \"-\"\n"
    "reads standard input; OUTPUT.wav \"-\" writes to standard output (not to a terminal).\n"
    "By default the song is rendered once through: up to where it comes back to a row it\n"
    "has already played (at most 30 minutes).\n"
    "\n"
    "  -s, --seconds N    exactly N seconds (a plain decimal number up to 21600), looping\n"
    "                     as the player does\n"
    "  -l, --loops K      up to the end of the block in which the song has come back to\n"
    "                     its restart position K times; with --seconds too, the first to\n"
    "                     come ends the render (a note on standard error says which)\n"
    "  -o, --output FILE  the output file (instead of the second name)\n"
    "      --start ORDER  start at an order position (0 is the first): the default\n"
    "                     length is then once through from there, on through the song's\n"
    "                     restart; --loops 1 ends at the song's end\n"
    "      --playback MODE  the playback rules: compact (the player's default) or tracker\n"
    "                     (every XM command, as the tracker plays it)\n"
    "      --rate N       the output rate in Hz, 8000 to 192000 (default 44100; video\n"
    "                     editors want 48000); above 49710 Hz --seconds goes up to the\n"
    "                     4 GiB a WAV file holds\n"
    "      --gain DB      the player's gain in dB, -60 to 24 (default 0: the playback\n"
    "                     mode's own level); above 0 loud songs clip sooner\n"
    "  -i, --info         print the song's facts and render nothing\n"
    "  -v, --verbose      print the song's facts, the peak level (dBFS) and how many\n"
    "                     samples clipped, and the time taken\n"
    "  -h, --help         print this text\n"
    "      --version      print the version\n"
    "Options take their value as the next argument or after '=' (--seconds=10).\n";

// Six hours: the WAV data size field (32 bits) holds a little more than that at 44100 Hz.
const double kMaxSeconds = 6.0 * 3600.0;
// The most frames that field holds (4 bytes a frame, 36 header bytes counted with them).
const uint64_t kMaxWavFrames = (0xFFFFFFFFull - 36) / 4;


}  // namespace

int Usage(const std::string& problem) {
  fprintf(stderr, "xmrender: %s\n", problem.c_str());
  // The first blank line ends the usage lines; +1 keeps the newline of the second one.
  const char* end = strstr(kUsage, "\n\n");
  fwrite(kUsage, 1, (size_t)(end - kUsage) + 1, stderr);
  fputs("(xmrender --help for the options)\n", stderr);
  // 2 is the bad-usage exit status, so callers return it directly.
  return 2;
}

namespace {

// Seconds as a plain decimal number: digits with at most one point ("90", "2.5", ".5"),
// nothing else (no sign, exponent, hexadecimal or spaces), from 0 to kMaxSeconds.
bool ParseSeconds(const char* text, double* value) {
  int32_t digits = 0, points = 0;
  for (const char* c = text; *c; c++) {
    if (*c >= '0' && *c <= '9') {
      digits++;
    } else if (*c == '.' && points == 0) {
      points++;
    } else {
      // A second point, a sign, a space or any other character refuses the text.
      return false;
    }
  }
  // "." or "" alone has no digit and is refused.
  if (digits == 0) return false;
  // After the check the text is only digits and at most one point, so strtod reads all of it: ".5"
  // gives 0.5.
  double v = strtod(text, nullptr);
  // Written as !(v >= 0.0) so a NaN would fail too; 21600 passes, 21600.5 does not.
  if (!(v >= 0.0) || v > kMaxSeconds) return false;
  *value = v;
  return true;
}

// A gain in dB: an optional sign, then a plain decimal number ("-6", "+3.5", "0"), from
// BW_GAIN_MIN_DB to BW_GAIN_MAX_DB.
bool ParseGain(const char* text, double* value) {
  // One leading sign is skipped; the rest must pass ParseSeconds, so "--6" and "+-6" fail. For
  // "-6" the digits are "6" and v becomes -6.
  const char* digits = text[0] == '-' || text[0] == '+' ? text + 1 : text;
  double magnitude = 0;
  if (!ParseSeconds(digits, &magnitude)) return false;
  double v = text[0] == '-' ? -magnitude : magnitude;
  // The sign is applied before the range test, so "-60" passes and "-61" does not.
  if (v < BW_GAIN_MIN_DB || v > BW_GAIN_MAX_DB) return false;
  *value = v;
  return true;
}

// A whole number from low to high, in plain decimal digits.
bool ParseWhole(const char* text, long low, long high, long* value) {
  // strtol would accept a leading space or sign, so the first character must be a digit.
  if (text[0] < '0' || text[0] > '9') return false;  // no sign or space
  char* end = nullptr;
  // Cleared so an overflow that strtol reports is told apart from an earlier error.
  errno = 0;
  long v = strtol(text, &end, 10);
  // *end != '\0' refuses trailing text: "10x" fails.
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

// An option that takes a value: its long and short names and how to read the value.
enum ValueOption { OPT_SECONDS, OPT_LOOPS, OPT_OUTPUT, OPT_PLAYBACK, OPT_RATE, OPT_START, OPT_GAIN, OPT_NONE };

// --playback, --rate, --start and --gain have long names only. For a long option the name is the
// part before '='.
ValueOption ValueOptionNamed(const std::string& name) {
  if (name == "--seconds" || name == "-s") return OPT_SECONDS;
  if (name == "--loops" || name == "-l") return OPT_LOOPS;
  if (name == "--output" || name == "-o") return OPT_OUTPUT;
  if (name == "--playback") return OPT_PLAYBACK;
  if (name == "--rate") return OPT_RATE;
  if (name == "--start") return OPT_START;
  if (name == "--gain") return OPT_GAIN;
  return OPT_NONE;
}

// Returns an exit status for a bad value, or -1.
int TakeValue(ValueOption option, const char* value, Options* options) {
  // A null value means the option was last with no value after it.
  switch (option) {
    case OPT_SECONDS:
      if (!value || !ParseSeconds(value, &options->seconds))
        return Usage("--seconds needs a plain decimal number of seconds from 0 to 21600 (such as 90 or 2.5)");
      break;
    case OPT_LOOPS:
      if (!value || !ParseWhole(value, 1, 1000000, &options->loops))
        return Usage("--loops needs a whole number from 1 up");
      break;
    case OPT_OUTPUT:
      if (!value) return Usage("--output needs a file name");
      options->output = value;
      break;
    case OPT_PLAYBACK:
      if (!value || !ParsePlayback(value, &options->playback)) return Usage("--playback needs compact or tracker");
      break;
    case OPT_RATE: {
      long rate = 0;
      if (!value || !ParseWhole(value, BW_RATE_MIN, BW_RATE_MAX, &rate))
        return Usage("--rate needs a whole number of Hz from 8000 to 192000");
      // The range check keeps the value within int32_t.
      options->rate = (int32_t)rate;
      break;
    }
    case OPT_START:
      // The song's own length is checked once it is loaded.
      if (!value || !ParseWhole(value, 0, 255, &options->start))
        return Usage("--start needs an order position, a whole number from 0 to 255");
      break;
    case OPT_GAIN:
      if (!value || !ParseGain(value, &options->gainDb))
        return Usage("--gain needs a number of dB from -60 to 24 (such as -6 or 2.5)");
      break;
    // ParseOptions never calls this with OPT_NONE.
    case OPT_NONE:
      break;
  }
  // -1: the value was taken and parsing goes on.
  return -1;
}

}  // namespace

int ParseOptions(int argc, char** argv, Options* options) {
  std::vector<const char*> files;
  bool optionsDone = false;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    // "-" alone is a name, standard input or output.
    if (optionsDone || arg[0] != '-' || arg[1] == '\0') {
      files.push_back(arg);
      continue;
    }
    std::string name = arg;
    const char* value = nullptr;
    size_t equals = name.find('=');
    // Only long options split at '='. "-s=5" stays whole as its name and is refused as unknown.
    if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg + equals + 1;
      name.resize(equals);
    }
    ValueOption option = ValueOptionNamed(name);
    if (option != OPT_NONE) {
      // "--seconds=" gives an empty value, which every parser but --output's refuses.
      if (!value && i + 1 < argc) value = argv[++i];
      int status = TakeValue(option, value, options);
      // A status of 0 or more ends parsing with that status.
      if (status >= 0) return status;
    } else if (value) {
      // A flag given a value, such as "--verbose=1", is refused.
      return Usage(name + " takes no value");
    } else if (name == "--") {
      optionsDone = true;
    } else if (name == "--help" || name == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else if (name == "--version") {
      printf("xmrender %s\n", BRINDLEWICK_VERSION);
      return 0;
    } else if (name == "--verbose" || name == "-v") {
      options->verbose = true;
    } else if (name == "--info" || name == "-i") {
      options->info = true;
    } else {
      return Usage("unknown option " + name);
    }
  }
  // With --info or --output there is one name, the input; otherwise the input and then the output.
  size_t wanted = options->info || options->output ? 1 : 2;
  if (files.size() != wanted) {
    return Usage(options->info ? "--info takes one input file"
                               : options->output ? "give one input file with --output"
                                                 : "give one input file and one output file");
  }
  options->input = files[0];
  // The second name becomes the output only when -o did not give one.
  if (!options->info && !options->output) options->output = files[1];
  if (options->output && options->output[0] == '\0') return Usage("the output file name is empty");
  if (options->input[0] == '\0') return Usage("the input file name is empty");
  // --info reports the song from order 0, so any other start is refused.
  if (options->info && options->start != 0) return Usage("--info tells the song from its start; --start is for renders");
  // kMaxWavFrames is 1073741814. At 48000 Hz, 21600 s is 1036800000 frames and passes; at 96000 Hz
  // the most is 11184 s.
  if (options->seconds * options->rate > (double)kMaxWavFrames) {
    char text[96];
    snprintf(text, sizeof text, "--seconds at %d Hz goes up to %llu (the most a WAV file holds)", options->rate,
             (unsigned long long)(kMaxWavFrames / (uint64_t)options->rate));
    return Usage(text);
  }
  // All options read and consistent: the caller goes on.
  return -1;
}
