// xmrender: renders an XM file offline to a WAV file, with exactly the PCM the library
// gives the player, from the start of playback (or of an order, --start), at 44100 Hz or
// another rate. The command line is read in options.cpp.
//
//   xmrender [OPTIONS] INPUT.xm OUTPUT.wav      (INPUT "-": standard input; OUTPUT "-": standard output)
//   xmrender --info INPUT.xm
//
// Exit status: 0 done, 1 the song cannot be loaded or the output cannot be written,
// 2 bad usage.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "brindlewick.h"
#include "common/read_input.h"
#include "songinfo/song_facts.h"
#include "xmrender/options.h"
#include "xmrender/output_file.h"

namespace {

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

// The levels of a render before they become 16-bit values.
struct Levels {
  float peak = 0.0f;     // the largest magnitude, 32768 = full scale (may lie beyond it)
  uint64_t clipped = 0;  // values beyond the 16-bit range, clipped to it
};

// The float values as bw_render gives them (x 32768, clipped to the 16-bit range, rounded
// to the nearest, ties to even), with the levels they reach.
void ToPcm16(const float* values, int16_t* out, size_t count, Levels* levels) {
  for (size_t i = 0; i < count; i++) {
    float v = values[i] * 32768.0f;  // exact: the library divided by 32768
    float magnitude = v < 0 ? -v : v;
    if (magnitude > levels->peak) levels->peak = magnitude;
    if (v > 32767.0f || v < -32768.0f) {
      levels->clipped++;
      v = v > 0 ? 32767.0f : -32768.0f;
    }
    out[i] = (int16_t)lrintf(v);
  }
}

// Renders totalFrames frames of the player, from its start, into the output as a WAV
// file; false on a write error. With levels (--verbose) the render goes through the
// library's float values, whose levels are noted there; without, the library's own 16-bit
// values are written as they come: the same bytes.
bool RenderInto(OutputFile* output, bw_player* player, uint64_t totalFrames, int32_t rate, Levels* levels,
                std::string* reason) {
  const bool progress = ErrorIsTerminal();
  // About 0.3 seconds a write (the whole render when shorter): buffers that stay in the
  // processor's caches and take few fresh pages, written over before they are read, so
  // not zero-filled.
  int32_t chunkFrames = BlockFrames(rate) * 16;
  if (totalFrames < (uint64_t)chunkFrames) chunkFrames = totalFrames ? (int32_t)totalFrames : 1;
  std::unique_ptr<int16_t[]> chunk(new int16_t[(size_t)chunkFrames * 2]);
  std::unique_ptr<float[]> values(levels ? new float[(size_t)chunkFrames * 2] : nullptr);
  uint8_t header[44];
  // The data size field holds 32 bits; the length limits keep the data within it.
  WavHeader(header, (uint32_t)(totalFrames * 4), rate);
  bool ok = OutputWrite(output, header, sizeof header, reason);
  uint64_t written = 0;
  while (ok && written < totalFrames) {
    int32_t frames = totalFrames - written < (uint64_t)chunkFrames ? (int32_t)(totalFrames - written) : chunkFrames;
    if (levels) {
      bw_render_float(player, values.get(), frames);
      ToPcm16(values.get(), chunk.get(), (size_t)frames * 2, levels);
    } else {
      bw_render(player, chunk.get(), frames);
    }
    ok = OutputWrite(output, chunk.get(), (size_t)frames * 4, reason);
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
  int32_t start = 0;            // order the render starts at, 0..length - 1
  double loadSeconds = 0;       // what reading and loading the song took, wall-clock seconds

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

// What --verbose adds after a render: the song, what was rendered, its levels and how fast.
void PrintVerbose(FILE* out, const Session& session, const SongWalk& walk, uint64_t frames, const Levels& levels,
                  double started) {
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
  char from[32] = "";
  if (session.start > 0) snprintf(from, sizeof from, " from order %d", session.start);
  fprintf(out, "song: \"%s\", %s%s once through%s (%s)\n", names.title, walk.ends ? "" : "does not end within ",
          length, from, PlaybackRules(walk.playback));
  fprintf(out, "song: %d channels, %d orders (restart at %d), %d patterns, %d instruments, speed %d, %d BPM, %s\n",
          info.channels, info.length, info.restart, info.patterns, info.instruments, info.speed, info.tempo,
          info.linear ? "linear frequencies" : "period frequencies");
  fprintf(out,
          "rendered %.3f s of audio (%llu frames at %d Hz, song clock %d ms, %d return(s) to the restart position)\n",
          audio, (unsigned long long)frames, walk.rate, position.time_ms, position.loops);
  uint64_t values = frames * 2;
  if (levels.peak > 0.0f) {
    fprintf(out, "peak level %+.2f dBFS", 20.0 * log10((double)levels.peak / 32768.0));
  } else {
    fprintf(out, "peak level: silence");
  }
  fprintf(out, ", %llu of %llu samples clipped (%.4f %%)\n", (unsigned long long)levels.clipped,
          (unsigned long long)values, values ? 100.0 * (double)levels.clipped / (double)values : 0.0);
  fprintf(out, "took %.3f s (the song read and loaded in %.1f ms): %.1f seconds of audio per second\n", taken,
          session.loadSeconds * 1000.0, taken > 0 ? audio / taken : 0.0);
}

// Prints the song's facts (--info).
void PrintInfo(const Session& session, const SongWalk& walk, const SongCensus& census) {
  bw_song_info info;
  bw_song_get_info(session.song, &info);
  SongNames names;
  ReadSongNames(&info, session.input.bytes, session.input.size, &names);
  PrintSongFacts(stdout, &info, &names, &census, &walk);
  PrintSongNames(stdout, session.song);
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

// Whether --start names an order of the song; says why not.
bool StartInSong(const Options& options, const bw_song* song) {
  bw_song_info info;
  bw_song_get_info(song, &info);
  if (options.start == 0 || options.start < info.length) return true;  // 0: from the start, as without --start
  char text[96];
  if (info.length == 0) {
    snprintf(text, sizeof text, "--start %ld: the song has no orders", options.start);
  } else {
    snprintf(text, sizeof text, "--start %ld is outside the song: its orders are 0 to %d", options.start,
             info.length - 1);
  }
  Usage(text);
  return false;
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
  session.loadSeconds = Now() - started;
  if (!StartInSong(options, session.song)) return 2;
  session.start = (int32_t)options.start;

  // The song's length and the end of the K-th loop, from its ticks alone.
  SongWalk walk = {};
  walk.rate = options.rate;
  uint64_t walkCap = (uint64_t)(kWalkCapSeconds * options.rate);
  if (options.seconds * options.rate > (double)walkCap) walkCap = (uint64_t)(options.seconds * options.rate + 0.5);
  bool needWalk = options.info || options.verbose || options.seconds < 0 || options.loops > 0;
  if (needWalk && !WalkSongFrom(session.song, options.playback, options.rate, walkCap, (int32_t)options.loops,
                                (int32_t)options.start, &walk))
    return Fail("cannot", "render", "out of memory");
  // The commands the song uses, for --info and for what compact playback leaves out.
  SongCensus census = {};
  if (options.info || options.playback == BW_PLAYBACK_COMPACT) TakeCensus(session.song, &census);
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
  if (options.start > 0) bw_player_restart(session.player, (int32_t)options.start);  // checked above
  bw_player_set_gain(session.player, options.gainDb);  // in range: checked with the options
  Levels levels;
  bool ok = RenderInto(&output, session.player, totalFrames, options.rate, options.verbose ? &levels : nullptr, &reason);
  ok = ok ? OutputCommit(&output, &reason) : (OutputDiscard(&output), false);
  if (!ok) return Fail("cannot write", options.output, reason);
  // With the WAV on standard output, the facts go to standard error.
  if (options.verbose) {
    PrintVerbose(strcmp(options.output, "-") == 0 ? stderr : stdout, session, walk, totalFrames, levels, started);
  }
  return 0;
}
