// Render throughput: seconds of audio rendered per second of CPU time, by our engine in
// each playback mode and by two peer players (libxmp and libopenmpt), on the same songs for
// the same length, all at 44100 Hz, stereo, 16-bit, linear interpolation, rendered to memory
// in requests of 884 frames (ours through the library's calls).
//
//   render_throughput [--seconds N] [--reps R] [--playback both|compact|tracker] [SONG.xm ...]
//   render_throughput --write-songs DIR   (writes the written songs to DIR as .xm files)
//   render_throughput --checksums [--seconds N] [SONG.xm ...]
//
// --checksums renders every song (the same set) for N seconds in both modes under each
// mixing kernel this machine has and prints the FNV-1a 64 of the PCM: a speed change that
// must keep the output can be checked before and after, and the kernels against each
// other (a line is marked when they disagree).
// --playback picks which of our engine's playback modes are measured (both by default); the
// peers play as they always do.
// Every song given is measured, then the arranged songs (tests/arranged_songs.h: written
// like real ones), then, in a table of their own that the target does not count, the
// mixer's stress songs (tests/mixer_songs.h). On each song the players take turns (ours
// compact, ours tracker, libxmp, libopenmpt), R rounds; the best (lowest CPU time) round of
// each counts, so a busy machine disturbs the figures as little as it can. Load and set-up
// are outside the measured time for all of them.
// The "silent" column is the share of our voices (compact playback) that have a sample
// but both gains at 0 and no ramp, looked at after every block in a pass of its own.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "arranged_songs.h"
#include "brindlewick.h"
#include "engine/player.h"
#include "mixer/voice.h"
#include "mixer_songs.h"
#include "peer_timing.h"
#include "song/song.h"

namespace {

const int kRate = kPeerRate;

volatile uint64_t sink;  // keeps the renders' output observable

const int kChunk = kPeerChunk;  // frames per call for every player, the size of one of our blocks

// A song loaded through the library's calls and a player for it, freed with the holder.
struct Ours {
  bw_song* song = nullptr;
  bw_player* player = nullptr;
  Ours(const std::vector<uint8_t>& bytes, uint8_t playback) {
    if (bw_song_load(bytes.data(), bytes.size(), &song, nullptr) != BW_OK) return;
    if (bw_player_new(song, playback, kRate, &player) != BW_OK) player = nullptr;
  }
  Ours(const Ours&) = delete;
  Ours& operator=(const Ours&) = delete;
  ~Ours() {
    bw_player_free(player);
    bw_song_free(song);
  }
};

// RenderOurs, RenderXmp and RenderOpenmpt render `frames` frames and return the CPU
// seconds taken (negative when the player cannot play the song).
double RenderOurs(const std::vector<uint8_t>& bytes, int64_t frames, uint8_t playback) {
  Ours ours(bytes, playback);
  if (!ours.player) return -1;
  std::vector<int16_t> buffer(kChunk * 2);
  double start = ProcessCpuSeconds();
  for (int64_t done = 0; done < frames; done += kChunk) {
    bw_render(ours.player, buffer.data(), kChunk);
    sink = sink + (uint16_t)buffer[0];
  }
  return ProcessCpuSeconds() - start;
}

// The share of voices with a sample whose gains are both 0 with no ramp due, over the
// ends of all blocks of `frames` frames in compact playback; negative when it cannot play.
double SilentShare(const std::vector<uint8_t>& bytes, int64_t frames) {
  Song* song = SongLoad(bytes.data(), bytes.size(), nullptr, nullptr);
  if (!song) return -1;
  Player* player = new Player;
  PlayerStart(player, song, PLAYBACK_COMPACT, kRate, 0);
  int64_t playing = 0, silent = 0;
  for (int64_t done = 0; done < frames; done += player->blockLength) {
    RenderBlock(player);
    for (const Voice& v : player->mixer.voices) {
      if (!v.sample) continue;
      playing++;
      if (v.leftVolume == 0 && v.rightVolume == 0 && v.rampCount == 0) silent++;
    }
  }
  delete player;
  SongFree(song);
  return playing ? (double)silent / (double)playing : 0;
}

// FNV-1a 64 of the first `frames` frames of PCM our engine renders (as the native 16-bit
// values, little-endian here) in the playback mode under the kernel; 0 when it cannot play.
uint64_t RenderChecksum(const std::vector<uint8_t>& bytes, int64_t frames, uint8_t playback, MixKernel kernel) {
  if (!MixUseKernel(kernel)) return 0;
  Ours ours(bytes, playback);
  if (!ours.player) return 0;
  uint64_t h = 0xcbf29ce484222325ull;
  std::vector<int16_t> buffer(kChunk * 2);
  for (int64_t done = 0; done < frames; done += kChunk) {
    int32_t n = (int32_t)std::min<int64_t>(kChunk, frames - done);
    bw_render(ours.player, buffer.data(), n);
    const uint8_t* pcm = (const uint8_t*)buffer.data();
    for (size_t i = 0; i < (size_t)n * 4; i++) h = (h ^ pcm[i]) * 0x100000001b3ull;
  }
  return h;
}


struct Entry {
  std::string name;
  std::vector<uint8_t> bytes;
};

const double kTarget = 2.5;  // ours over the faster peer, in each mode, on every song

enum Player { kCompact, kTracker, kLibxmp, kLibopenmpt, kPlayers };

struct Options {
  double seconds = 60;
  int reps = 5;
  bool modes[2] = {true, true};  // compact, tracker
};

// Measures one song, prints its line and returns whether it meets the target in every
// mode measured.
bool MeasureSong(const Entry& song, const Options& o) {
  const int64_t frames = (int64_t)(o.seconds * kRate);
  const double audio = (double)frames / kRate;
  double best[kPlayers] = {1e30, 1e30, 1e30, 1e30};
  for (int r = 0; r < o.reps; r++) {
    for (int p = 0; p < kPlayers; p++) {
      if (p <= kTracker && !o.modes[p]) continue;
      double t = p == kCompact   ? RenderOurs(song.bytes, frames, PLAYBACK_COMPACT)
                 : p == kTracker ? RenderOurs(song.bytes, frames, PLAYBACK_TRACKER)
                 : p == kLibxmp  ? RenderXmp(song.bytes, frames)
                                 : RenderOpenmpt(song.bytes, frames);
      if (t >= 0) best[p] = std::min(best[p], t);
    }
  }
  double speed[kPlayers];
  for (int p = 0; p < kPlayers; p++) speed[p] = best[p] < 1e30 ? audio / best[p] : 0;
  double peer = std::max(speed[kLibxmp], speed[kLibopenmpt]);
  bool met = true;
  char ratio[2][16];
  for (int m = 0; m < 2; m++) {
    if (!o.modes[m]) {
      snprintf(ratio[m], sizeof ratio[m], "-");
      continue;
    }
    double x = peer > 0 ? speed[m] / peer : 0;
    if (x < kTarget) met = false;
    snprintf(ratio[m], sizeof ratio[m], "%.2fx", x);
  }
  // A player that could not play the song (or a mode not measured) shows "-".
  char figure[kPlayers][16];
  for (int p = 0; p < kPlayers; p++) {
    if (speed[p] > 0) {
      snprintf(figure[p], sizeof figure[p], "%.0f", speed[p]);
    } else {
      snprintf(figure[p], sizeof figure[p], "-");
    }
  }
  double silent = SilentShare(song.bytes, frames);
  printf("%-26s %9s %9s %9s %11s %10s %10s %7.0f%%\n", song.name.c_str(), figure[kCompact], figure[kTracker],
         figure[kLibxmp], figure[kLibopenmpt], ratio[0], ratio[1], silent * 100);
  fflush(stdout);
  return met;
}

// Writes each song to DIR/NAME.xm, the name's spaces as dashes.
bool WriteSongs(const std::vector<Entry>& songs, const char* dir) {
  for (const Entry& song : songs) {
    std::string path = std::string(dir) + "/" + song.name + ".xm";
    std::replace(path.begin() + (long)strlen(dir) + 1, path.end(), ' ', '-');
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)song.bytes.data(), (std::streamsize)song.bytes.size());
    if (!out) {
      fprintf(stderr, "render_throughput: cannot write %s\n", path.c_str());
      return false;
    }
    printf("%s\n", path.c_str());
  }
  return true;
}

// Prints one line per song and mode: the checksum under each kernel this machine has.
// false when two kernels disagree anywhere.
bool PrintChecksums(const std::vector<Entry>& songs, double seconds) {
  const MixKernel kernels[] = {MIX_KERNEL_SSE2, MIX_KERNEL_AVX2, MIX_KERNEL_AVX512};
  const char* kernelNames[] = {"SSE2", "AVX2", "AVX-512"};
  printf("FNV-1a 64 of %.0f s of PCM, per kernel this machine has\n", seconds);
  printf("%-28s %-8s", "song", "mode");
  for (int k = 0; k < 3; k++)
    if (MixKernelSupported(kernels[k])) printf(" %-18s", kernelNames[k]);
  printf("\n");
  bool agree = true;
  for (const Entry& song : songs) {
    for (uint8_t mode : {PLAYBACK_COMPACT, PLAYBACK_TRACKER}) {
      printf("%-28s %-8s", song.name.c_str(), mode == PLAYBACK_TRACKER ? "tracker" : "compact");
      uint64_t first = 0;
      bool same = true;
      for (MixKernel k : kernels) {
        if (!MixKernelSupported(k)) continue;
        uint64_t h = RenderChecksum(song.bytes, (int64_t)(seconds * kRate), mode, k);
        if (k == MIX_KERNEL_SSE2) first = h;
        same = same && h == first;
        printf(" %016llx  ", (unsigned long long)h);
      }
      printf("%s\n", same ? "" : " KERNELS DISAGREE");
      agree = agree && same;
    }
  }
  return agree;
}

void PrintHeader() {
  printf("%-26s %9s %9s %9s %11s %10s %10s %8s\n", "song", "compact", "tracker", "libxmp", "libopenmpt",
         "compact/", "tracker/", "silent");
  printf("%-26s %9s %9s %9s %11s %10s %10s %8s\n", "", "", "", "", "", "peer", "peer", "");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<Entry> songs;
  const char* writeTo = nullptr;
  bool checksums = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--write-songs") == 0 && i + 1 < argc) {
      writeTo = argv[++i];
    } else if (strcmp(argv[i], "--checksums") == 0) {
      checksums = true;
    } else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      o.seconds = atof(argv[++i]);
    } else if (strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
      o.reps = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--playback") == 0) {
      const char* name = i + 1 < argc ? argv[++i] : "";
      if (strcmp(name, "both") == 0 || strcmp(name, "compact") == 0 || strcmp(name, "tracker") == 0) {
        o.modes[PLAYBACK_COMPACT] = strcmp(name, "tracker") != 0;
        o.modes[PLAYBACK_TRACKER] = strcmp(name, "compact") != 0;
      } else {
        fprintf(stderr, "render_throughput: --playback needs both, compact or tracker\n");
        return 2;
      }
    } else {
      const char* base = strrchr(argv[i], '/');
      Entry e{base ? base + 1 : argv[i], ReadWholeFile(argv[i])};
      if (e.bytes.empty()) {
        fprintf(stderr, "render_throughput: cannot read %s\n", argv[i]);
        return 1;
      }
      songs.push_back(e);
    }
  }
  if (o.seconds <= 0 || o.reps < 1) {
    fprintf(stderr,
            "usage: render_throughput [--seconds N] [--reps R] [--playback both|compact|tracker] [SONG.xm ...]\n");
    return 2;
  }
  size_t given = songs.size();
  for (const arranged_songs::Named& a : arranged_songs::kBenchSongs)
    songs.push_back(Entry{a.name, xmw::Write(arranged_songs::ArrangedSong(a.arrangement))});
  struct Stress {
    const char* name;
    uint32_t seed;
    uint16_t flags, bpm;
    int channels;
  };
  const Stress stress[] = {{"stress 8ch 125bpm", 1, 1, 125, 8},
                           {"stress 16ch 97bpm", 2, 0, 97, 16},
                           {"stress 32ch 255bpm", 3, 1, 255, 32},
                           {"stress 4ch 32bpm", 4, 0, 32, 4}};

  std::vector<Entry> stressSongs;
  for (const Stress& w : stress)
    stressSongs.push_back(Entry{w.name, xmw::Write(mixer_songs::MixerSong(w.seed, w.flags, w.bpm, w.channels))});
  if (writeTo) {
    songs.erase(songs.begin(), songs.begin() + (long)given);
    songs.insert(songs.end(), stressSongs.begin(), stressSongs.end());
    return WriteSongs(songs, writeTo) ? 0 : 1;
  }
  if (checksums) {
    songs.insert(songs.end(), stressSongs.begin(), stressSongs.end());
    return PrintChecksums(songs, o.seconds) ? 0 : 1;
  }

  const char* modes = o.modes[0] && o.modes[1] ? "compact and tracker playback"
                      : o.modes[0]             ? "compact playback"
                                               : "tracker playback";
  printf("Render throughput: seconds of audio per CPU second, %.0f s of each song, best of %d interleaved rounds "
         "(ours in %s, libxmp, libopenmpt)\n",
         (double)(int64_t)(o.seconds * kRate) / kRate, o.reps, modes);
  PrintHeader();
  std::string missed;
  for (const Entry& song : songs)
    if (!MeasureSong(song, o)) missed += (missed.empty() ? "" : ", ") + song.name;
  printf("ratios: ours over the faster peer on that song; target %.1fx in both modes -- %s%s\n", kTarget,
         missed.empty() ? "MET on every song" : "NOT met on: ", missed.c_str());
  printf("\nThe mixer's stress songs (every mixer path: volume changes every tick, one-frame loops...; not songs, "
         "not counted in the target)\n");
  PrintHeader();
  for (const Entry& song : stressSongs) MeasureSong(song, o);
  return 0;
}
