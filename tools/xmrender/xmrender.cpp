// xmrender: renders an XM file offline to a WAV file, with exactly the PCM the library
// gives the player, from the start of playback, at 44100 Hz or another rate.
//
//   xmrender [OPTIONS] INPUT.xm OUTPUT.wav      (INPUT "-": standard input; OUTPUT "-": standard output)
//   xmrender --info INPUT.xm
//
// Exit status: 0 done, 1 the song cannot be loaded or the output cannot be written,
// 2 bad usage.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "brindlewick.h"
#include "common/read_input.h"
#include "songinfo/song_facts.h"
#include "xmrender/output_file.h"

#ifndef BRINDLEWICK_VERSION
#define BRINDLEWICK_VERSION "unknown"
#endif

namespace {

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
    "      --playback MODE  the playback rules: compact (the player's default) or tracker\n"
    "                     (every XM command, as the tracker plays it)\n"
    "      --rate N       the output rate in Hz, 8000 to 192000 (default 44100; video\n"
    "                     editors want 48000); above 49710 Hz --seconds goes up to the\n"
    "                     4 GiB a WAV file holds\n"
    "  -i, --info         print the song's facts and render nothing\n"
    "  -v, --verbose      print the song's facts and the time taken\n"
    "  -h, --help         print this text\n"
    "      --version      print the version\n"
    "Options take their value as the next argument or after '=' (--seconds=10).\n";

// Six hours: the WAV data size field (32 bits) holds a little more than that at 44100 Hz.
const double kMaxSeconds = 6.0 * 3600.0;
// The most frames that field holds (4 bytes a frame, 36 header bytes counted with them).
const uint64_t kMaxWavFrames = (0xFFFFFFFFull - 36) / 4;
const int32_t kDefaultRate = 44100;

struct Options {
  double seconds = -1.0;  // -1: not given
  long loops = 0;         // 0: no loop limit
  bool verbose = false;
  bool info = false;
  int32_t playback = BW_PLAYBACK_COMPACT;
  int32_t rate = kDefaultRate;  // output frames per second, BW_RATE_MIN..BW_RATE_MAX
  const char* input = nullptr;
  const char* output = nullptr;
};

// A usage error: the problem, the two usage lines and where the rest is.
int Usage(const std::string& problem) {
  fprintf(stderr, "xmrender: %s\n", problem.c_str());
  const char* end = strstr(kUsage, "\n\n");
  fwrite(kUsage, 1, (size_t)(end - kUsage) + 1, stderr);
  fputs("(xmrender --help for the options)\n", stderr);
  return 2;
}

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
      return false;
    }
  }
  if (digits == 0) return false;
  double v = strtod(text, nullptr);
  if (!(v >= 0.0) || v > kMaxSeconds) return false;
  *value = v;
  return true;
}

// A whole number from low to high, in plain decimal digits.
bool ParseWhole(const char* text, long low, long high, long* value) {
  if (text[0] < '0' || text[0] > '9') return false;  // no sign or space
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

// An option that takes a value: its long and short names and how to read the value.
enum ValueOption { OPT_SECONDS, OPT_LOOPS, OPT_OUTPUT, OPT_PLAYBACK, OPT_RATE, OPT_NONE };

ValueOption ValueOptionNamed(const std::string& name) {
  if (name == "--seconds" || name == "-s") return OPT_SECONDS;
  if (name == "--loops" || name == "-l") return OPT_LOOPS;
  if (name == "--output" || name == "-o") return OPT_OUTPUT;
  if (name == "--playback") return OPT_PLAYBACK;
  if (name == "--rate") return OPT_RATE;
  return OPT_NONE;
}

// Returns an exit status for a bad value, or -1.
int TakeValue(ValueOption option, const char* value, Options* options) {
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
      options->rate = (int32_t)rate;
      break;
    }
    case OPT_NONE:
      break;
  }
  return -1;
}

// Returns -1 when the options are valid, or the exit status to end with.
int ParseOptions(int argc, char** argv, Options* options) {
  std::vector<const char*> files;
  bool optionsDone = false;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (optionsDone || arg[0] != '-' || arg[1] == '\0') {
      files.push_back(arg);
      continue;
    }
    std::string name = arg;
    const char* value = nullptr;
    size_t equals = name.find('=');
    if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg + equals + 1;
      name.resize(equals);
    }
    ValueOption option = ValueOptionNamed(name);
    if (option != OPT_NONE) {
      if (!value && i + 1 < argc) value = argv[++i];
      int status = TakeValue(option, value, options);
      if (status >= 0) return status;
    } else if (value) {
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
  size_t wanted = options->info || options->output ? 1 : 2;
  if (files.size() != wanted) {
    return Usage(options->info ? "--info takes one input file"
                               : options->output ? "give one input file with --output"
                                                 : "give one input file and one output file");
  }
  options->input = files[0];
  if (!options->info && !options->output) options->output = files[1];
  if (options->output && options->output[0] == '\0') return Usage("the output file name is empty");
  if (options->input[0] == '\0') return Usage("the input file name is empty");
  if (options->seconds * options->rate > (double)kMaxWavFrames) {
    char text[96];
    snprintf(text, sizeof text, "--seconds at %d Hz goes up to %llu (the most a WAV file holds)", options->rate,
             (unsigned long long)(kMaxWavFrames / (uint64_t)options->rate));
    return Usage(text);
  }
  return -1;
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// The 44-byte header of a PCM WAV file with dataBytes of 16-bit stereo frames at rate Hz.
void WavHeader(uint8_t* h, uint32_t dataBytes, int32_t rate) {
  memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + dataBytes);
  memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 2);  // channels
  Put32(h + 24, (uint32_t)rate);
  Put32(h + 28, (uint32_t)rate * 4);
  Put16(h + 32, 4);   // bytes per frame
  Put16(h + 34, 16);  // bits per value
  memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The frames to render, from the options and the song's walk; warns when a limit
// the user relies on did not come.
// With both --seconds and --loops the first to come ends the render; a note says which.
uint64_t FramesToRender(const Options& options, const SongWalk& walk) {
  uint64_t cap = (uint64_t)(kWalkCapSeconds * options.rate);
  if (options.seconds >= 0) {
    uint64_t frames = (uint64_t)(options.seconds * options.rate + 0.5);
    if (options.loops == 0) return frames;
    if (walk.loopsReached && walk.loopsFrames < frames) {
      char at[32];
      FormatLength(walk.loopsFrames, options.rate, at, sizeof at);
      fprintf(stderr,
              "xmrender: note: --loops %ld came before --seconds: the song came back to its restart position %ld "
              "time(s) by %s, and the render stops there\n",
              options.loops, options.loops, at);
      return walk.loopsFrames;
    }
    fprintf(stderr,
            "xmrender: note: --seconds came before --loops %ld: the render stops after %g s, before the song's "
            "return number %ld to its restart position\n",
            options.loops, options.seconds, options.loops);
    return frames;
  }
  if (options.loops > 0) {
    if (walk.loopsReached) return walk.loopsFrames;
    fprintf(stderr,
            "xmrender: the song came back to its restart position %d time(s) in 30 minutes, not %ld: stopped "
            "there; pass --seconds N for a longer render\n",
            walk.loopsSeen, options.loops);
    return cap;
  }
  if (walk.ends) return walk.onceFrames;
  fprintf(stderr,
          "xmrender: the song does not come back to a row it has played within 30 minutes: stopped there; pass "
          "--seconds N (or --loops K) for another length\n");
  return cap;
}

// The one progress line on a terminal, rewritten in place.
void ShowProgress(uint64_t done, uint64_t total, int32_t rate) {
  char now[32], all[32];
  FormatLength(done, rate, now, sizeof now);
  FormatLength(total, rate, all, sizeof all);
  fprintf(stderr, "\rxmrender: %s of %s (%3d%%)", now, all, total ? (int)(done * 100 / total) : 100);
  fflush(stderr);
}

// Renders totalFrames frames of the player, from its start, into the output as a WAV
// file; false on a write error.
bool RenderInto(OutputFile* output, bw_player* player, uint64_t totalFrames, int32_t rate, std::string* reason) {
  const bool progress = ErrorIsTerminal();
  // About five seconds a write.
  const int32_t chunkFrames = BlockFrames(rate) * 256;
  std::vector<int16_t> chunk((size_t)chunkFrames * 2);
  uint8_t header[44];
  // The data size field holds 32 bits; the length limits keep the data within it.
  WavHeader(header, (uint32_t)(totalFrames * 4), rate);
  bool ok = OutputWrite(output, header, sizeof header, reason);
  uint64_t written = 0;
  while (ok && written < totalFrames) {
    int32_t frames = totalFrames - written < (uint64_t)chunkFrames ? (int32_t)(totalFrames - written) : chunkFrames;
    bw_render(player, chunk.data(), frames);
    ok = OutputWrite(output, chunk.data(), (size_t)frames * 4, reason);
    written += (uint64_t)frames;
    if (progress) ShowProgress(written, totalFrames, rate);
  }
  if (progress && totalFrames > 0) fputc('\n', stderr);
  return ok;
}

// The song and the player of one run, released together.
struct Session {
  InputBytes input;             // the file's bytes
  bw_song* song = nullptr;      // the loaded song
  bw_player* player = nullptr;  // the player rendering it, made once the output is open

  ~Session() {
    bw_player_free(player);
    bw_song_free(song);
  }
};

// Reads and loads the input, or says why it cannot; false then.
bool LoadInput(const Options& options, Session* session) {
  std::string failure;
  const char* reason = nullptr;
  if (!ReadInput(options.input, &session->input, &failure)) {
    reason = failure.c_str();
  } else if (bw_song_load(session->input.bytes, session->input.size, &session->song, &reason) == BW_OK) {
    return true;
  }
  fprintf(stderr, "xmrender: cannot load %s: %s\n", options.input,
          reason && reason[0] ? reason : "not a song this player can read");
  return false;
}

// What --verbose adds after a render: the song, what was rendered and how fast.
void PrintVerbose(FILE* out, const Session& session, const SongWalk& walk, uint64_t frames, double started) {
  bw_song_info info;
  bw_song_get_info(session.song, &info);
  SongNames names;
  ReadSongNames(&info, session.input.bytes, session.input.size, &names);
  bw_position position;
  bw_player_get_position(session.player, &position);
  char length[32];
  FormatLength(walk.onceFrames, walk.rate, length, sizeof length);
  double taken = Now() - started;
  double audio = (double)frames / walk.rate;
  fprintf(out, "song: \"%s\", %s%s once through (%s)\n", names.title, walk.ends ? "" : "does not end within ", length,
          PlaybackRules(walk.playback));
  fprintf(out, "song: %d channels, %d orders (restart at %d), %d patterns, %d instruments, speed %d, %d BPM, %s\n",
          info.channels, info.length, info.restart, info.patterns, info.instruments, info.speed, info.tempo,
          info.linear ? "linear frequencies" : "period frequencies");
  fprintf(out,
          "rendered %.3f s of audio (%llu frames at %d Hz, song clock %d ms, %d return(s) to the restart position)\n",
          audio, (unsigned long long)frames, walk.rate, position.time_ms, position.loops);
  fprintf(out, "took %.3f s: %.1f seconds of audio per second\n", taken, taken > 0 ? audio / taken : 0.0);
}

// Prints the song's facts (--info).
void PrintInfo(const Session& session, const SongWalk& walk, const SongCensus& census) {
  bw_song_info info;
  bw_song_get_info(session.song, &info);
  SongNames names;
  ReadSongNames(&info, session.input.bytes, session.input.size, &names);
  PrintSongFacts(stdout, &info, &names, &census, &walk);
}

// With compact playback, lists on standard error what the song uses that compact
// playback leaves out (the list xmcheck gives): the sound and the length then differ
// from the tracker's, a song with pattern breaks or jumps often by far.
void WarnCompactIgnored(const Options& options, const SongCensus& census) {
  if (options.playback != BW_PLAYBACK_COMPACT || PrintCompactIgnored(nullptr, "", &census) == 0) return;
  const char* shown = strcmp(options.input, "-") == 0 ? "standard input" : options.input;
  fprintf(stderr, "xmrender: %s: compact playback ignores what follows:\n", shown);
  PrintCompactIgnored(stderr, "xmrender: warning: ", &census);
  fprintf(stderr,
          "xmrender: the sound and the length follow compact playback; --playback tracker plays every command "
          "as the tracker does\n");
}

int Fail(const char* what, const char* name, const std::string& reason) {
  fprintf(stderr, "xmrender: %s %s: %s\n", what, name, reason.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int status = ParseOptions(argc, argv, &options);
  if (status >= 0) return status;

  double started = Now();
  Session session;
  if (!LoadInput(options, &session)) return 1;

  // The song's length and the end of the K-th loop, from its ticks alone.
  SongWalk walk = {};
  walk.rate = options.rate;
  uint64_t walkCap = (uint64_t)(kWalkCapSeconds * options.rate);
  if (options.seconds * options.rate > (double)walkCap) walkCap = (uint64_t)(options.seconds * options.rate + 0.5);
  bool needWalk = options.info || options.verbose || options.seconds < 0 || options.loops > 0;
  if (needWalk && !WalkSong(session.song, options.playback, options.rate, walkCap, (int32_t)options.loops, &walk))
    return Fail("cannot", "render", "out of memory");
  SongCensus census;
  TakeCensus(session.song, &census);
  if (options.info) {
    PrintInfo(session, walk, census);
    fflush(stdout);
    WarnCompactIgnored(options, census);
    return 0;
  }
  WarnCompactIgnored(options, census);
  uint64_t totalFrames = FramesToRender(options, walk);

  OutputFile output;
  std::string reason;
  OutputStatus opened = OutputOpen(&output, options.output, options.input, &reason);
  if (opened == OUTPUT_IS_INPUT) return Usage(std::string("the output ") + options.output + " is the input file");
  if (opened != OUTPUT_OPEN) return Fail("cannot write", options.output, reason);
  if (OutputIsTerminal(&output)) {
    OutputDiscard(&output);
    bool standardOutput = strcmp(options.output, "-") == 0;
    return Usage(std::string(standardOutput ? "standard output" : options.output) +
                 " is a terminal, and a WAV file is binary: name an output file, or redirect the output to a file "
                 "(> song.wav) or a program (| aplay)");
  }
  if (bw_player_new(session.song, options.playback, options.rate, &session.player) != BW_OK) {
    OutputDiscard(&output);
    return Fail("cannot", "render", "out of memory");
  }
  bool ok = RenderInto(&output, session.player, totalFrames, options.rate, &reason);
  ok = ok ? OutputCommit(&output, &reason) : (OutputDiscard(&output), false);
  if (!ok) return Fail("cannot write", options.output, reason);
  // With the WAV on standard output, the facts go to standard error.
  if (options.verbose) {
    PrintVerbose(strcmp(options.output, "-") == 0 ? stderr : stdout, session, walk, totalFrames, started);
  }
  return 0;
}
