// xmrender: renders an XM file offline to a WAV file, with exactly the PCM the player
// hands to its audio device, block after block from the start of playback.
//
//   xmrender [--seconds N] [--loops K] [--playback compact|tracker] [--verbose] INPUT.xm OUTPUT.wav
//
// Exit status: 0 done, 1 the song cannot be loaded or the output cannot be written,
// 2 bad usage. The output is written under a temporary name beside the target and
// renamed into place only when complete, so a failed run leaves no partial file.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <chrono>
#include <string>
#include <vector>

#include "io/real_file.h"
#include "mixer/render.h"
#include "song/playback_mode.h"
#include "song/song.h"

namespace {

const char kUsage[] =
    "usage: xmrender [--seconds N] [--loops K] [--playback MODE] [--verbose] INPUT.xm OUTPUT.wav\n"
    "\n"
    "Renders INPUT.xm to OUTPUT.wav (PCM, 16-bit, stereo, 44100 Hz): the same sound the\n"
    "player plays, from the start of playback.\n"
    "\n"
    "  --seconds N  length of the output in seconds (default 240, the player's limit)\n"
    "  --loops K    stop earlier: at the end of the block in which the song has come back\n"
    "               to its restart position K times (K = 1: the whole song once)\n"
    "  --playback MODE  the playback rules: compact (the player's default) or tracker\n"
    "               (every XM command, as the tracker plays it)\n"
    "  --verbose    print facts about the song and the time taken\n"
    "  --help       print this text\n";

// Six hours: the WAV data size field (32 bits) holds a little more than that.
const double kMaxSeconds = 6.0 * 3600.0;

struct Options {
  double seconds = 240.0;
  long loops = 0;  // 0: no loop limit
  bool verbose = false;
  uint8_t playback = PLAYBACK_COMPACT;
  const char* input = nullptr;
  const char* output = nullptr;
};

int Usage(const char* problem) {
  if (problem) fprintf(stderr, "xmrender: %s\n", problem);
  fputs(kUsage, stderr);
  return 2;
}

bool ParseSeconds(const char* text, double* value) {
  char* end = nullptr;
  errno = 0;
  double v = strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(v >= 0.0) || v > kMaxSeconds) return false;
  *value = v;
  return true;
}

bool ParseCount(const char* text, long* value) {
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 1 || v > 1000000) return false;
  *value = v;
  return true;
}

// Returns -1 when the options are valid, or the exit status to end with.
int ParseOptions(int argc, char** argv, Options* options) {
  std::vector<const char*> files;
  bool optionsDone = false;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (optionsDone || arg[0] != '-' || arg[1] == '\0') {
      files.push_back(arg);
    } else if (strcmp(arg, "--") == 0) {
      optionsDone = true;
    } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    } else if (strcmp(arg, "--verbose") == 0 || strcmp(arg, "-v") == 0) {
      options->verbose = true;
    } else if (strcmp(arg, "--seconds") == 0) {
      if (i + 1 >= argc || !ParseSeconds(argv[++i], &options->seconds))
        return Usage("--seconds needs a number of seconds from 0 to 21600");
    } else if (strcmp(arg, "--playback") == 0) {
      if (i + 1 >= argc || !ParsePlaybackMode(argv[++i], &options->playback))
        return Usage("--playback needs compact or tracker");
    } else if (strcmp(arg, "--loops") == 0) {
      if (i + 1 >= argc || !ParseCount(argv[++i], &options->loops))
        return Usage("--loops needs a whole number from 1 up");
    } else {
      return Usage((std::string("unknown option ") + arg).c_str());
    }
  }
  if (files.size() != 2) return Usage("give one input file and one output file");
  options->input = files[0];
  options->output = files[1];
  return -1;
}

// Counting the song's returns to its restart position without changing what it plays:
// the song's tick function is wrapped, and a tick that starts a row at an order not
// after the one that was playing marks a return.
TickFunction songTick;
long loopsSeen;
void CountingTick(Song* song) {
  if (song->tick == 0 && song->nextOrder >= 0 && song->nextOrder <= song->order) loopsSeen++;
  songTick(song);
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// The 44-byte header of a PCM WAV file with dataBytes of 16-bit stereo frames.
void WavHeader(uint8_t* h, uint32_t dataBytes) {
  memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + dataBytes);
  memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 2);  // channels
  Put32(h + 24, (uint32_t)mixRate);
  Put32(h + 28, (uint32_t)mixRate * 4);
  Put16(h + 32, 4);   // bytes per frame
  Put16(h + 34, 16);  // bits per value
  memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An interrupted run removes its unfinished file.
char interruptedPath[4096];
extern "C" void OnInterrupt(int signalNumber) {
  if (interruptedPath[0]) remove(interruptedPath);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// The temporary name beside the output: same folder, so the final rename stays on one
// file system.
std::string TemporaryName(const char* output) {
  unsigned long long tag = (unsigned long long)std::chrono::steady_clock::now().time_since_epoch().count();
  return std::string(output) + ".part" + std::to_string(tag % 1000000007ull);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int status = ParseOptions(argc, argv, &options);
  if (status >= 0) return status;

  double started = Now();
  UseRealFiles();
  Song* song = SongLoad(RealFileSource(options.input), nullptr);
  if (!song) {
    const char* reason = SongLoadFailureReason();
    fprintf(stderr, "xmrender: cannot load %s: %s\n", options.input,
            reason && reason[0] ? reason : "not a song this player can read");
    return 1;
  }
  song->playback = options.playback;
  loopsSeen = 0;

  if (!PlaybackReset(song) || !PlaybackAllocateRing()) {
    fprintf(stderr, "xmrender: out of memory\n");
    PlaybackReleaseRing();
    SongFree(song);
    return 1;
  }
  // The reset picks the mode's tick function: wrap it only after.
  songTick = song->tickFunction;
  song->tickFunction = CountingTick;

  std::string temporary = TemporaryName(options.output);
  if (temporary.size() < sizeof interruptedPath) memcpy(interruptedPath, temporary.c_str(), temporary.size() + 1);
  signal(SIGINT, OnInterrupt);
  signal(SIGTERM, OnInterrupt);
#ifdef SIGHUP
  signal(SIGHUP, OnInterrupt);
#endif
  FILE* file = fopen(temporary.c_str(), "wb");
  if (!file) {
    fprintf(stderr, "xmrender: cannot write %s: %s\n", options.output, strerror(errno));
    PlaybackReleaseRing();
    SongFree(song);
    return 1;
  }

  // Render block by block into a large buffer and write it out in big pieces.
  const uint64_t totalFrames = (uint64_t)(options.seconds * mixRate + 0.5);
  const size_t chunkFrames = (size_t)blockLength * 256;
  std::vector<int16_t> chunk;
  chunk.reserve(chunkFrames * 2);
  uint8_t header[44];
  WavHeader(header, 0);
  bool ok = fwrite(header, 1, sizeof header, file) == sizeof header;
  uint64_t written = 0;
  bool loopsReached = false;
  while (ok && written < totalFrames && !loopsReached) {
    int32_t block = fillIndex;
    RenderBlock();
    uint64_t frames = (uint64_t)blockLength;
    if (frames > totalFrames - written) frames = totalFrames - written;
    const int16_t* pcm = waveBuffer + 2 * (size_t)block * (size_t)blockLength;
    chunk.insert(chunk.end(), pcm, pcm + 2 * frames);
    written += frames;
    if (options.loops > 0 && loopsSeen >= options.loops) loopsReached = true;
    if (chunk.size() >= chunkFrames * 2 || written >= totalFrames || loopsReached) {
      ok = fwrite(chunk.data(), sizeof(int16_t), chunk.size(), file) == chunk.size();
      chunk.clear();
    }
  }
  // The data size field holds 32 bits; the --seconds limit keeps the data well below.
  WavHeader(header, (uint32_t)(written * 4));
  ok = ok && fseek(file, 0, SEEK_SET) == 0 && fwrite(header, 1, sizeof header, file) == sizeof header;
  ok = (fclose(file) == 0) && ok;
#ifdef _WIN32
  if (ok) remove(options.output);  // rename does not replace a file there
#endif
  if (ok && rename(temporary.c_str(), options.output) != 0) ok = false;
  int saved = errno;
  interruptedPath[0] = '\0';

  int32_t numChannels = song->numChannels, numPatterns = song->numPatterns, numInstruments = song->numInstruments;
  int32_t songLength = song->songLength, restart = song->restartPosition, speed = song->defaultSpeed;
  int32_t bpm = song->defaultBpm, finalTime = song->timeMs;
  bool linear = (song->flags & SONG_LINEAR_FREQUENCIES) != 0;
  PlaybackReleaseRing();
  SongFree(song);

  if (!ok) {
    remove(temporary.c_str());
    fprintf(stderr, "xmrender: cannot write %s: %s\n", options.output, strerror(saved));
    return 1;
  }
  if (options.loops > 0 && !loopsReached)
    fprintf(stderr, "xmrender: the time limit came before %ld return(s) to the restart position (%ld seen)\n",
            options.loops, loopsSeen);
  if (options.verbose) {
    double taken = Now() - started;
    double audio = (double)written / mixRate;
    printf("song: %d channels, %d orders (restart at %d), %d patterns, %d instruments, speed %d, %d BPM, %s\n",
           numChannels, songLength, restart, numPatterns, numInstruments, speed, bpm,
           linear ? "linear frequencies" : "period frequencies");
    printf("rendered %.3f s of audio (%llu frames, song clock %d ms, %ld return(s) to the restart position)\n", audio,
           (unsigned long long)written, finalTime, loopsSeen);
    printf("took %.3f s: %.1f seconds of audio per second\n", taken, taken > 0 ? audio / taken : 0.0);
  }
  return 0;
}
