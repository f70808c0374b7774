// Clipping and level of tracker playback beside libopenmpt's default rendering, on whole
// songs (docs/tracker-level.md):
//
//   peer_levels [--gain DB] [--playback compact|tracker] [--seconds MAX] SONG.xm ...
//
// Per song: the values beyond 16-bit full scale in each rendering (ours as bw_render
// clips them; libopenmpt's float output beyond +-1, which its 16-bit output clips), the
// peaks in dBFS, and our overall level less libopenmpt's (RMS over the song, dB). The song
// is played once through (libopenmpt's own length; ours the same number of frames), at
// most MAX seconds (default 300). --gain plays ours with that gain (bw_player_set_gain),
// to try a level before it is built in.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "brindlewick.h"

namespace {

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Levels {
  uint64_t values = 0;   // samples measured (frames x 2)
  uint64_t clipped = 0;  // beyond 16-bit full scale
  double peak = 0;       // largest magnitude, 1.0 = full scale
  double sumSquares = 0;
  void Add(const float* v, size_t count) {
    for (size_t i = 0; i < count; i++) {
      double x = v[i];
      double m = fabs(x);
      if (m > peak) peak = m;
      if (x * 32768.0 > 32767.0 || x * 32768.0 < -32768.0) clipped++;
      sumSquares += x * x;
    }
    values += count;
  }
  double RmsDb() const { return values && sumSquares > 0 ? 10 * log10(sumSquares / (double)values) : -200; }
  double PeakDb() const { return peak > 0 ? 20 * log10(peak) : -200; }
};

bool RenderTheirs(const std::vector<uint8_t>& file, int64_t maxFrames, Levels* levels, int64_t* frames) {
  std::ostringstream log;
  try {
    openmpt::module module(file.data(), file.size(), log);
    module.set_repeat_count(0);
    std::vector<float> buffer(2 * 4096);
    *frames = 0;
    while (*frames < maxFrames) {
      size_t want = (size_t)std::min<int64_t>(4096, maxFrames - *frames);
      size_t got = module.read_interleaved_stereo(44100, want, buffer.data());
      if (got == 0) break;
      levels->Add(buffer.data(), 2 * got);
      *frames += (int64_t)got;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool RenderOurs(const std::vector<uint8_t>& file, int32_t playback, double gainDb, int64_t frames, Levels* levels) {
  bw_song* song = nullptr;
  if (bw_song_load(file.data(), file.size(), &song, nullptr) != BW_OK) return false;
  bw_player* player = nullptr;
  if (bw_player_new(song, playback, 44100, &player) != BW_OK) return false;
  if (bw_player_set_gain(player, gainDb) != BW_OK) return false;
  std::vector<float> buffer(2 * 4096);
  for (int64_t done = 0; done < frames;) {
    int32_t n = (int32_t)std::min<int64_t>(4096, frames - done);
    bw_render_float(player, buffer.data(), n);
    levels->Add(buffer.data(), 2 * (size_t)n);
    done += n;
  }
  bw_player_free(player);
  bw_song_free(song);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double gainDb = 0, seconds = 300;
  int32_t playback = BW_PLAYBACK_TRACKER;
  std::vector<const char*> songs;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--gain") == 0 && i + 1 < argc) {
      gainDb = atof(argv[++i]);
    } else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = atof(argv[++i]);
    } else if (strcmp(argv[i], "--playback") == 0 && i + 1 < argc) {
      playback = strcmp(argv[++i], "compact") == 0 ? BW_PLAYBACK_COMPACT : BW_PLAYBACK_TRACKER;
    } else {
      songs.push_back(argv[i]);
    }
  }
  printf("%-32s %8s | %10s %8s %8s | %10s %8s %8s | %7s\n", "song", "seconds", "ours clip", "%", "peak", "theirs clip",
         "%", "peak", "ours-dB");
  int oursClip = 0, theirsClip = 0, oursOnly = 0, both = 0;
  double levelSum = 0;
  int measured = 0;
  for (const char* path : songs) {
    std::vector<uint8_t> file = ReadFile(path);
    Levels ours, theirs;
    int64_t frames = 0;
    if (!RenderTheirs(file, (int64_t)(seconds * 44100), &theirs, &frames) ||
        !RenderOurs(file, playback, gainDb, frames, &ours)) {
      printf("%-32s refused\n", path);
      continue;
    }
    const char* name = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
    double difference = ours.RmsDb() - theirs.RmsDb();
    printf("%-32.32s %8.1f | %10llu %8.4f %+8.2f | %10llu %8.4f %+8.2f | %+7.2f\n", name, frames / 44100.0,
           (unsigned long long)ours.clipped, 100.0 * ours.clipped / ours.values, ours.PeakDb(),
           (unsigned long long)theirs.clipped, 100.0 * theirs.clipped / theirs.values, theirs.PeakDb(), difference);
    oursClip += ours.clipped > 0;
    theirsClip += theirs.clipped > 0;
    oursOnly += ours.clipped > 0 && theirs.clipped == 0;
    both += ours.clipped > 0 && theirs.clipped > 0;
    levelSum += difference;
    measured++;
  }
  printf("songs %d: ours clip on %d, libopenmpt on %d, ours where libopenmpt is clean: %d; "
         "mean level ours less libopenmpt %+.2f dB (gain %+.2f dB)\n",
         measured, oursClip, theirsClip, oursOnly, measured ? levelSum / measured : 0.0, gainDb);
  return 0;
}
