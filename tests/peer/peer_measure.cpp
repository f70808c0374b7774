// Per-tick measurements and the comparison of two renderings.
#include "peer/peer_measure.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <string>

namespace peer {

namespace {

// A window's pitch is measured only above this level, and its balance only above this one.
const double kPitchFloorDb = -40.0;
const double kPanFloorDb = -45.0;
// The frames skipped at a tick's start: both mixers are still ramping to the new volume.
const int64_t kRampSkip = 300;
// Loudness is compared down to this level: below it, a sample's last frames or the
// rounding of a volume of 1 or 2 weigh more than any command.
const double kCompareFloorDb = -45.0;

double LoudnessDifference(double a, double b) {
  return fabs(std::max(a, kCompareFloorDb) - std::max(b, kCompareFloorDb));
}

double Frame(const Rendering& r, int64_t frame, int side) {
  if (frame < 0 || frame >= r.Frames()) return 0.0;
  return r.pcm[(size_t)(2 * frame + side)];
}

// The mean period between upward zero crossings (found between frames by straight
// lines) of the sum of both sides; 0 with fewer than three crossings.
double PitchHz(const Rendering& r, int64_t first, int64_t end) {
  double firstCrossing = -1, lastCrossing = -1;
  int crossings = 0;
  double previous = Frame(r, first, 0) + Frame(r, first, 1);
  for (int64_t f = first + 1; f < end; f++) {
    double value = Frame(r, f, 0) + Frame(r, f, 1);
    if (previous < 0 && value >= 0) {
      double at = (double)(f - 1) + previous / (previous - value);
      if (crossings == 0) firstCrossing = at;
      lastCrossing = at;
      crossings++;
    }
    previous = value;
  }
  if (crossings < 3) return 0.0;
  return 44100.0 * (crossings - 1) / (lastCrossing - firstCrossing);
}

// Loudness and balance from the RMS of each side.
void SetLevels(TickMeasure* m, double left, double right, double gainDb) {
  m->left = left;
  m->right = right;
  double rms = sqrt((left * left + right * right) / 2.0);
  m->db = rms > 0 ? std::max(kFloorDb, 20.0 * log10(rms / 32768.0) + gainDb) : kFloorDb;
  m->pan = m->db > kPanFloorDb ? 256.0 * right * right / (left * left + right * right) : -1.0;
}

// The tracker ramps a voice's volume from one tick's level to the next over the whole
// tick (a new note only over 5 ms), where our mixer takes 128 frames: what our tick would
// measure with the tracker's ramp, from the levels of our tick and the one before.
TickMeasure RampedOverTick(const TickMeasure& before, const TickMeasure& now, int64_t start) {
  TickMeasure m = now;
  double length = (double)(now.end - start), sums[2] = {0, 0};
  const double from[2] = {before.left, before.right}, to[2] = {now.left, now.right};
  for (int64_t f = now.first; f < now.end; f++) {
    double x = (double)(f - start) / length;
    for (int side = 0; side < 2; side++) {
      double level = from[side] + (to[side] - from[side]) * x;
      sums[side] += level * level;
    }
  }
  double n = (double)std::max<int64_t>(1, now.end - now.first);
  SetLevels(&m, sqrt(sums[0] / n), sqrt(sums[1] / n), 0.0);
  return m;
}

}  // namespace

TickMeasure Measure(const Rendering& r, int64_t first, int64_t end, double gainDb) {
  TickMeasure m{first, end, kFloorDb, 0.0, -1.0, 0.0, 0.0};
  double left = 0, right = 0;
  for (int64_t f = first; f < end; f++) {
    left += Frame(r, f, 0) * Frame(r, f, 0);
    right += Frame(r, f, 1) * Frame(r, f, 1);
  }
  double n = (double)std::max<int64_t>(1, end - first);
  SetLevels(&m, sqrt(left / n), sqrt(right / n), gainDb);
  if (m.db > kPitchFloorDb) m.hz = PitchHz(r, first, end);
  return m;
}

Agreement Compare(const Rendering& ours, const Rendering& theirs, double gainDb, bool skipRowStarts) {
  Agreement a;
  TickMeasure before{0, 0, kFloorDb, 0.0, -1.0, 0.0, 0.0};
  int64_t limit = theirs.songEndFrame >= 0 ? theirs.songEndFrame : theirs.Frames();
  limit = std::min(limit, ours.Frames());
  size_t nextRow = 0;
  for (size_t t = 0; t < ours.ticks.size(); t++) {
    int64_t start = ours.ticks[t];
    int64_t end = t + 1 < ours.ticks.size() ? ours.ticks[t + 1] : limit;
    if (end > limit) break;
    int64_t first = start + std::min(kRampSkip, (end - start) / 4);
    TickMeasure o = Measure(ours, first, end);
    TickMeasure p = Measure(theirs, first, end, gainDb);
    TickMeasure ramped = RampedOverTick(before, o, start);
    before = o;
    while (nextRow < ours.rows.size() && ours.rows[nextRow].frame < start) nextRow++;
    if (skipRowStarts && nextRow < ours.rows.size() && ours.rows[nextRow].frame == start) continue;
    a.ticks++;
    // Loudness and balance agree when either our tick as it is or our tick with the
    // tracker's slow ramp matches: the ramp is the mixer's, not the command's.
    double db = std::min(LoudnessDifference(o.db, p.db), LoudnessDifference(ramped.db, p.db));
    if (db > a.maxDb) a.maxDb = db, a.worstDbTick = (int)t;
    if (o.hz > 0 && p.hz > 0) {
      double cents = fabs(1200.0 * log2(o.hz / p.hz));
      if (cents > a.maxCents) a.maxCents = cents, a.worstCentsTick = (int)t;
    } else if ((o.hz > 0) != (p.hz > 0) && std::min(o.db, p.db) > kPitchFloorDb + 6) {
      // One side has a clear pitch and the other, as loud, none: count it as a full octave.
      if (1200.0 > a.maxCents) a.maxCents = 1200.0, a.worstCentsTick = (int)t;
    }
    if (o.pan >= 0 && p.pan >= 0) {
      double pan = ramped.pan >= 0 ? std::min(fabs(o.pan - p.pan), fabs(ramped.pan - p.pan)) : fabs(o.pan - p.pan);
      if (pan > a.maxPan) a.maxPan = pan, a.worstPanTick = (int)t;
    }
  }

  // Rows: the same sequence, as far as theirs goes, each starting at nearly the same frame.
  a.rowsMatch = true;
  for (size_t i = 0; i < theirs.rows.size(); i++) {
    const RowStart& p = theirs.rows[i];
    if (i >= ours.rows.size() || ours.rows[i].order != p.order || ours.rows[i].row != p.row) {
      a.rowsMatch = false;
      a.firstRowMismatch = "row change " + std::to_string(i) + ": theirs order " + std::to_string(p.order) +
                           " row " + std::to_string(p.row) + ", ours " +
                           (i < ours.rows.size() ? "order " + std::to_string(ours.rows[i].order) + " row " +
                                                       std::to_string(ours.rows[i].row)
                                                 : std::string("none"));
      break;
    }
    a.maxRowShift = std::max<int64_t>(a.maxRowShift, std::llabs((long long)(ours.rows[i].frame - p.frame)));
  }
  if (a.rowsMatch && theirs.songEndFrame >= 0) {
    size_t n = theirs.rows.size();
    a.lengthDiff = n < ours.rows.size() ? ours.rows[n].frame - theirs.songEndFrame : ours.Frames() - theirs.songEndFrame;
  }
  return a;
}

double GainOffset(const Rendering& ours, const Rendering& theirs) {
  std::vector<double> differences;
  for (size_t t = 0; t + 1 < ours.ticks.size(); t++) {
    int64_t first = ours.ticks[t] + kRampSkip, end = ours.ticks[t + 1];
    if (end > theirs.Frames() || end > ours.Frames()) break;
    TickMeasure o = Measure(ours, first, end), p = Measure(theirs, first, end);
    if (o.db > -30 && p.db > -30) differences.push_back(o.db - p.db);
  }
  if (differences.empty()) return 0.0;
  std::nth_element(differences.begin(), differences.begin() + differences.size() / 2, differences.end());
  return differences[differences.size() / 2];
}

void PrintTicks(const Rendering& ours, const Rendering& theirs, double gainDb) {
  printf("gain %.2f dB, theirs end %lld, ours %lld frames\n", gainDb, (long long)theirs.songEndFrame,
         (long long)ours.Frames());
  for (size_t i = 0; i < ours.rows.size() || i < theirs.rows.size(); i++) {
    auto text = [](const std::vector<RowStart>& rows, size_t at) {
      if (at >= rows.size()) return std::string("-");
      return std::to_string(rows[at].frame) + " " + std::to_string(rows[at].order) + "/" + std::to_string(rows[at].row);
    };
    printf("row change %zu: ours %s theirs %s\n", i, text(ours.rows, i).c_str(), text(theirs.rows, i).c_str());
  }
  for (size_t t = 0; t + 1 < ours.ticks.size(); t++) {
    int64_t first = ours.ticks[t] + kRampSkip, end = ours.ticks[t + 1];
    TickMeasure o = Measure(ours, first, end), p = Measure(theirs, first, end, gainDb);
    printf("tick %3zu @%7lld  ours %6.2f dB %8.2f Hz pan %6.1f   theirs %6.2f dB %8.2f Hz pan %6.1f\n", t,
           (long long)ours.ticks[t], o.db, o.hz, o.pan, p.db, p.hz, p.pan);
  }
}

}  // namespace peer
