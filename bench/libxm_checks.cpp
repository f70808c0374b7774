// libxm's self-checking test songs, played by our engine: each song plays the same notes
// two ways, and the two must sound the same (docs/tracker-level.md, the ramps).
//
//   libxm_checks [--playback compact|tracker] LIST DIR
//
// LIST holds lines "NAME METHOD FILE" as libxm's tests/CMakeLists.txt names them; DIR
// the songs. Methods: channelpairs_eq (channels 1 and 2, 3 and 4, ... alike),
// channelpairs_lreqrl (alike with one side's left and right swapped), channelpairs_leql
// (left sides alike), pat0_pat1_eq (pattern 0 sounds as pattern 1, each played from its
// order as a fresh start). Pitch checks and other formats are left out. Each channel is
// heard alone through bw_player_mute; the difference is the energy of (a - b) over that
// of a and b, in dB; a check passes below -30 dB.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "brindlewick.h"

namespace {

const int64_t kMaxFrames = 120 * 44100;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Frames of the song once through (up to its first return), at most kMaxFrames.
int64_t OnceThrough(const bw_song* song, int32_t playback) {
  bw_player* walker = nullptr;
  bw_player_new(song, playback, 44100, &walker);
  int64_t frames = 0;
  bw_position position;
  while (frames < kMaxFrames) {
    frames += bw_player_skip_tick(walker);
    bw_player_get_position(walker, &position);
    if (position.loops > 0) break;
  }
  bw_player_free(walker);
  return frames;
}

// Frames from an order's start to the next order.
int64_t OrderFrames(const bw_song* song, int32_t playback, int32_t order) {
  bw_player* walker = nullptr;
  bw_player_new(song, playback, 44100, &walker);
  bw_player_restart(walker, order);
  int64_t frames = 0;
  bw_position position;
  for (;;) {
    int32_t length = bw_player_skip_tick(walker);
    bw_player_get_position(walker, &position);
    if (position.order != order || frames > kMaxFrames) break;
    frames += length;
  }
  bw_player_free(walker);
  return frames;
}

std::vector<float> Render(const bw_song* song, int32_t playback, int32_t solo, int32_t order, int64_t frames) {
  bw_player* player = nullptr;
  bw_player_new(song, playback, 44100, &player);
  if (order > 0) bw_player_restart(player, order);
  for (int32_t c = 0; solo >= 0 && c < 32; c++) bw_player_mute(player, c, c != solo);
  std::vector<float> out((size_t)frames * 2);
  for (int64_t done = 0; done < frames;) {
    int32_t n = (int32_t)std::min<int64_t>(4096, frames - done);
    bw_render_float(player, out.data() + 2 * done, n);
    done += n;
  }
  bw_player_free(player);
  return out;
}

// (a - b) against a and b, dB; sides: 0 both, 1 left only; swap: b's sides swapped.
double DifferenceDb(const std::vector<float>& a, const std::vector<float>& b, bool leftOnly, bool swap) {
  double error = 0, energy = 0;
  for (size_t f = 0; 2 * f + 1 < a.size() && 2 * f + 1 < b.size(); f++) {
    for (int side = 0; side < (leftOnly ? 1 : 2); side++) {
      double x = a[2 * f + side], y = b[2 * f + (swap ? 1 - side : side)];
      error += (x - y) * (x - y);
      energy += x * x + y * y;
    }
  }
  if (energy == 0) return -200;
  return error == 0 ? -200 : 10 * log10(error / energy);
}

}  // namespace

int main(int argc, char** argv) {
  int32_t playback = BW_PLAYBACK_TRACKER;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "--playback") == 0) {
    playback = strcmp(argv[2], "compact") == 0 ? BW_PLAYBACK_COMPACT : BW_PLAYBACK_TRACKER;
    first = 3;
  }
  if (argc - first != 2) {
    fprintf(stderr, "usage: libxm_checks [--playback compact|tracker] LIST DIR\n");
    return 2;
  }
  std::ifstream list(argv[first]);
  std::string line;
  int passed = 0, checked = 0;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string name, method, file;
    if (!(fields >> name >> method >> file)) continue;
    if (file.size() < 3 || file.compare(file.size() - 3, 3, ".xm") != 0 || method == "channelpairs_pitcheq") continue;
    std::vector<uint8_t> bytes = ReadFile(std::string(argv[first + 1]) + "/" + file);
    bw_song* song = nullptr;
    if (bw_song_load(bytes.data(), bytes.size(), &song, nullptr) != BW_OK) {
      printf("%-40s refused\n", name.c_str());
      continue;
    }
    bw_song_info info;
    bw_song_get_info(song, &info);
    double worst = -200;
    if (method == "pat0_pat1_eq") {
      int32_t order0 = -1, order1 = -1;
      for (int32_t o = 0; o < info.length; o++) {
        if (bw_song_pattern_at(song, o) == 0 && order0 < 0) order0 = o;
        if (bw_song_pattern_at(song, o) == 1 && order1 < 0) order1 = o;
      }
      int64_t frames = OrderFrames(song, playback, order0);
      worst = DifferenceDb(Render(song, playback, -1, order0, frames), Render(song, playback, -1, order1, frames), false,
                           false);
    } else {
      int64_t frames = OnceThrough(song, playback);
      for (int32_t c = 0; c + 1 < info.channels; c += 2) {
        double db = DifferenceDb(Render(song, playback, c, 0, frames), Render(song, playback, c + 1, 0, frames),
                                 method == "channelpairs_leql", method == "channelpairs_lreqrl");
        if (db > worst) worst = db;
      }
    }
    bool pass = worst < -30;
    printf("%-40s %-22s %8.1f dB  %s\n", name.c_str(), method.c_str(), worst, pass ? "pass" : "FAIL");
    passed += pass;
    checked++;
    bw_song_free(song);
  }
  printf("%d of %d pass\n", passed, checked);
  return 0;
}
