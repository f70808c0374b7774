// How closely our engine follows libopenmpt on songs from elsewhere (the tracker's
// playback cases in ../shared/corpus/tracker-cases, or any XM files given): per song, the
// correlation of the per-tick loudness, the largest loudness difference over the loud
// ticks, and whether the rows come in the same order and the song ends at the same time.
//
//   peer_corpus [--playback compact|tracker] [--ticks] SONG.xm ...
//
// --ticks prints every tick's measures of both renderings as well.
// Figures only, for the closing notes: these songs use arbitrary samples, so pitch and
// balance are not measured, and where libopenmpt and the tracker differ the figures show it.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "peer/peer_measure.h"
#include "peer/peer_render.h"
#include "brindlewick.h"

namespace {

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double Rms(const peer::TickMeasure& m) { return sqrt((m.left * m.left + m.right * m.right) / 2.0); }

struct Figures {
  int ticks = 0;
  double correlation = 0;  // of the per-tick RMS, 1 when both are silent throughout
  double maxDb = 0;        // over the ticks where either is above -30 dBFS, after the level offset
  bool rowsMatch = false;
  double lengthMs = 0;     // our song end less theirs
};

Figures Measure(const peer::Rendering& ours, const peer::Rendering& theirs) {
  Figures f;
  int64_t limit = theirs.songEndFrame >= 0 ? theirs.songEndFrame : theirs.Frames();
  std::vector<double> a, b;
  for (size_t t = 0; t + 1 < ours.ticks.size() && ours.ticks[t + 1] <= limit; t++) {
    int64_t start = ours.ticks[t], end = ours.ticks[t + 1];
    int64_t first = start + (end - start) / 3;
    a.push_back(Rms(peer::Measure(ours, first, end)));
    b.push_back(Rms(peer::Measure(theirs, first, end)));
  }
  f.ticks = (int)a.size();
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = (double)a.size();
  for (size_t i = 0; i < a.size(); i++) {
    sa += a[i], sb += b[i], saa += a[i] * a[i], sbb += b[i] * b[i], sab += a[i] * b[i];
  }
  double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  f.correlation = va > 0 && vb > 0 ? (sab - sa * sb / n) / sqrt(va * vb) : 1.0;
  // The level offset: the ratio of the total energies.
  double gain = saa > 0 && sbb > 0 ? 10.0 * log10(saa / sbb) : 0.0;
  for (size_t i = 0; i < a.size(); i++) {
    double da = a[i] > 0 ? 20.0 * log10(a[i] / 32768.0) : -120.0;
    double db = b[i] > 0 ? 20.0 * log10(b[i] / 32768.0) + gain : -120.0;
    if (std::max(da, db) > -30.0) f.maxDb = std::max(f.maxDb, fabs(std::max(da, -60.0) - std::max(db, -60.0)));
  }
  peer::Agreement rows = peer::Compare(ours, theirs, 0.0);
  f.rowsMatch = rows.rowsMatch;
  f.lengthMs = rows.lengthDiff * 1000.0 / 44100.0;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  uint8_t playback = BW_PLAYBACK_TRACKER;
  bool ticks = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--playback") == 0 && i + 1 < argc) {
      const char* mode = argv[++i];
      if (strcmp(mode, "compact") == 0 || strcmp(mode, "tracker") == 0) {
        playback = strcmp(mode, "tracker") == 0 ? BW_PLAYBACK_TRACKER : BW_PLAYBACK_COMPACT;
      } else {
        fprintf(stderr, "peer_corpus: --playback needs compact or tracker\n");
        return 2;
      }
    } else if (strcmp(argv[i], "--ticks") == 0) {
      ticks = true;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    fprintf(stderr, "usage: peer_corpus [--playback compact|tracker] [--ticks] SONG.xm ...\n");
    return 2;
  }
  printf("Our engine (%s playback) against libopenmpt, per tick\n",
         playback == BW_PLAYBACK_TRACKER ? "tracker" : "compact");
  printf("%-32s %6s %12s %10s %6s %10s\n", "song", "ticks", "correlation", "max dB", "rows", "end (ms)");
  for (const char* path : files) {
    const char* base = strrchr(path, '/');
    std::vector<uint8_t> bytes = ReadFile(path);
    peer::Rendering theirs = peer::RenderLibopenmpt(bytes, 120 * 44100);
    int64_t end = theirs.songEndFrame >= 0 ? theirs.songEndFrame : theirs.Frames();
    peer::Rendering ours = peer::RenderOurs(bytes, playback, end + 44100);
    if (!theirs.loaded || !ours.loaded) {
      printf("%-32s %s\n", base ? base + 1 : path, !ours.loaded ? "refused by our loader" : "refused by libopenmpt");
      continue;
    }
    if (ticks) peer::PrintTicks(ours, theirs, 0.0);
    Figures f = Measure(ours, theirs);
    printf("%-32s %6d %12.4f %10.2f %6s %10.1f\n", base ? base + 1 : path, f.ticks, f.correlation, f.maxDb,
           f.rowsMatch ? "same" : "DIFF", f.lengthMs);
  }
  return 0;
}
