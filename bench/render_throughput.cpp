// Render throughput: seconds of audio rendered per second of CPU time, by our engine and
// by two peer players (libxmp and libopenmpt), on the same songs for the same length,
// all at 44100 Hz, stereo, 16-bit, linear interpolation, rendered to memory.
//
//   render_throughput [--seconds N] [--reps R] [--playback compact|tracker] [SONG.xm ...]
//
// --playback picks our engine's playback rules (compact by default); the peers play as
// they always do.
// Every song given is measured, then the written test songs (tests/mixer_songs.h). The
// three players take turns on each song, R rounds; the best (lowest CPU time) round of
// each counts, so a busy machine disturbs the figures as little as it can. Load and set-up
// are outside the measured time for all three.
#include <libopenmpt/libopenmpt.hpp>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xmp.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/file_callbacks.h"
#include "mixer/render.h"
#include "mixer_songs.h"
#include "song/playback_mode.h"
#include "song/song.h"

namespace {

const int kRate = 44100;

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The song bytes through the engine's file callbacks.
struct Bytes {
  const std::vector<uint8_t>* data;
  int32_t position;
} stream;
void* Open(FileSource) {
  stream.position = 0;
  return &stream;
}
void Close(void*) {}
int32_t Read(void* buffer, int32_t count, void*) {
  int32_t size = (int32_t)stream.data->size();
  int32_t n = std::max(0, std::min(count, size - stream.position));
  if (n > 0) memcpy(buffer, stream.data->data() + stream.position, (size_t)n);
  stream.position += n;
  return n;
}
void Seek(void*, int32_t offset, uint8_t origin) {
  int64_t size = (int64_t)stream.data->size();
  int64_t target = origin == 0 ? offset : origin == 1 ? stream.position + (int64_t)offset : size + offset;
  stream.position = (int32_t)std::max<int64_t>(0, std::min(target, size));
}
int32_t Tell(void*) { return stream.position; }

// Each function renders `frames` frames and returns the CPU seconds taken (negative when
// the player cannot play the song). `sink` keeps the output observable.
volatile uint64_t sink;
uint8_t playback = PLAYBACK_COMPACT;  // our engine's rules, from --playback

double RenderOurs(const std::vector<uint8_t>& bytes, int64_t frames) {
  SetFileCallbacks(Open, Close, Read, Seek, Tell);
  stream.data = &bytes;
  Song* song = SongLoad(1, nullptr);
  if (!song) return -1;
  song->playback = playback;
  if (!PlaybackReset(song) || !PlaybackAllocateRing()) {
    PlaybackReleaseRing();
    SongFree(song);
    return -1;
  }
  double start = CpuSeconds();
  for (int64_t done = 0; done < frames; done += blockLength) {
    int32_t block = fillIndex;
    RenderBlock();
    sink = sink + (uint16_t)waveBuffer[(size_t)block * blockLength * 2];
  }
  double taken = CpuSeconds() - start;
  PlaybackReleaseRing();
  SongFree(song);
  return taken;
}

const int kChunk = 884;  // frames per call for the peers, the size of one of our blocks

double RenderXmp(const std::vector<uint8_t>& bytes, int64_t frames) {
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, (void*)bytes.data(), (long)bytes.size()) != 0) {
    xmp_free_context(context);
    return -1;
  }
  double taken = -1;
  if (xmp_start_player(context, kRate, 0) == 0) {  // 0: stereo, signed 16-bit
    xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    std::vector<int16_t> buffer(kChunk * 2);
    double start = CpuSeconds();
    bool ended = false;
    for (int64_t done = 0; done < frames && !ended; done += kChunk) {
      ended = xmp_play_buffer(context, buffer.data(), kChunk * 4, 0) != 0;  // 0: loop for ever
      sink = sink + (uint16_t)buffer[0];
    }
    taken = ended ? -1 : CpuSeconds() - start;
    xmp_end_player(context);
  }
  xmp_release_module(context);
  xmp_free_context(context);
  return taken;
}

double RenderOpenmpt(const std::vector<uint8_t>& bytes, int64_t frames) {
  try {
    openmpt::module module(bytes.data(), bytes.size());
    module.set_repeat_count(-1);  // for ever
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);  // linear
    std::vector<int16_t> buffer(kChunk * 2);
    double start = CpuSeconds();
    for (int64_t done = 0; done < frames; done += kChunk) {
      if (module.read_interleaved_stereo(kRate, kChunk, buffer.data()) == 0) return -1;
      sink = sink + (uint16_t)buffer[0];
    }
    return CpuSeconds() - start;
  } catch (...) {
    return -1;
  }
}

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Entry {
  std::string name;
  std::vector<uint8_t> bytes;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  int reps = 5;
  std::vector<Entry> songs;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = atof(argv[++i]);
    } else if (strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
      reps = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--playback") == 0) {
      if (i + 1 >= argc || !ParsePlaybackMode(argv[++i], &playback)) {
        fprintf(stderr, "render_throughput: --playback needs compact or tracker\n");
        return 2;
      }
    } else {
      const char* base = strrchr(argv[i], '/');
      Entry e{base ? base + 1 : argv[i], ReadFile(argv[i])};
      if (e.bytes.empty()) {
        fprintf(stderr, "render_throughput: cannot read %s\n", argv[i]);
        return 1;
      }
      songs.push_back(e);
    }
  }
  if (seconds <= 0 || reps < 1) {
    fprintf(stderr, "usage: render_throughput [--seconds N] [--reps R] [--playback MODE] [SONG.xm ...]\n");
    return 2;
  }
  struct Written {
    const char* name;
    uint32_t seed;
    uint16_t flags, bpm;
    int channels;
  };
  const Written written[] = {{"written 8ch 125bpm", 1, 1, 125, 8},
                             {"written 16ch 97bpm", 2, 0, 97, 16},
                             {"written 32ch 255bpm", 3, 1, 255, 32},
                             {"written 4ch 32bpm", 4, 0, 32, 4}};
  for (const Written& w : written)
    songs.push_back(Entry{w.name, xmw::Write(mixer_songs::MixerSong(w.seed, w.flags, w.bpm, w.channels))});

  const int64_t frames = (int64_t)(seconds * kRate);
  const double audio = (double)frames / kRate;
  printf("Render throughput: seconds of audio per CPU second, %.0f s of each song, best of %d interleaved rounds, "
         "our engine with %s playback\n",
         audio, reps, playback == PLAYBACK_TRACKER ? "tracker" : "compact");
  printf("%-24s %12s %12s %12s %10s\n", "song", "ours", "libxmp", "libopenmpt", "ratio");
  bool allMet = true;
  for (const Entry& song : songs) {
    double best[3] = {1e30, 1e30, 1e30};
    for (int r = 0; r < reps; r++) {
      double t[3] = {RenderOurs(song.bytes, frames), RenderXmp(song.bytes, frames), RenderOpenmpt(song.bytes, frames)};
      for (int p = 0; p < 3; p++)
        if (t[p] >= 0) best[p] = std::min(best[p], t[p]);
    }
    double speed[3];
    for (int p = 0; p < 3; p++) speed[p] = best[p] < 1e30 ? audio / best[p] : 0;
    double peer = std::max(speed[1], speed[2]);
    double ratio = peer > 0 ? speed[0] / peer : 0;
    if (ratio < 2.0) allMet = false;
    printf("%-24s %12.0f %12.0f %12.0f %9.2fx\n", song.name.c_str(), speed[0], speed[1], speed[2], ratio);
  }
  printf("ratio: ours over the faster peer on that song (target: 2x or more) -- %s\n",
         allMet ? "met on every song" : "NOT met on every song");
  return 0;
}
