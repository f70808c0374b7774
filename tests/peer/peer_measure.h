// What the peer check compares between two renderings of one song: per tick, the
// loudness, the pitch of a pure wave and the left/right balance, measured over the same
// windows of both (the ticks of our rendering), and the order and timing of the rows.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "peer/peer_render.h"

namespace peer {

struct TickMeasure {
  int64_t first;    // first frame of the window measured (the tick's start, less its ramp)
  int64_t end;      // one past its last frame
  double db;        // RMS of both sides in dB against full scale, floored at kFloorDb
  double hz;        // pitch of the sum of both sides, 0 when too quiet or no whole period
  double pan;       // 0 (left) .. 256 (right) as the square-root law puts it; -1 when too quiet
  double left;      // RMS of the left side, 16-bit units, without any gain offset
  double right;     // RMS of the right side, the same
};

const double kFloorDb = -60.0;

// Measures the window [first, end) of a rendering (frames past its end count as silence);
// gainDb is added to the loudness before it is floored.
TickMeasure Measure(const Rendering& r, int64_t first, int64_t end, double gainDb = 0.0);

// How closely two renderings agree, over the ticks of `ours` up to `frames`.
struct Agreement {
  int ticks = 0;               // ticks compared
  double maxDb = 0;            // largest loudness difference, dB (after the gain offset)
  double maxCents = 0;         // largest pitch difference, cents, over ticks where both have a pitch
  double maxPan = 0;           // largest balance difference, pan units of 256
  int worstDbTick = -1, worstCentsTick = -1, worstPanTick = -1;  // where each was measured
  bool rowsMatch = false;      // the same rows in the same order
  int64_t maxRowShift = 0;     // largest difference of a row's start, frames
  int64_t lengthDiff = 0;      // song end: ours less theirs, frames (0 when not compared)
  std::string firstRowMismatch;  // "" when the rows match
};

// gainDb is added to every loudness of `theirs` (the renderers' output levels differ by
// a constant). When `theirs` ended the song, `ours` must hold at least one row more, so
// that its end can be compared.
// With skipRowStarts the first tick of every row is left out.
Agreement Compare(const Rendering& ours, const Rendering& theirs, double gainDb, bool skipRowStarts = false);

// The difference of the levels of two renderings of the same steady note, in dB
// (ours less theirs): the median over the loud ticks.
double GainOffset(const Rendering& ours, const Rendering& theirs);

// Every tick's measures of both renderings and both lists of rows, for looking into a
// difference (the test prints them when PEER_DUMP is set).
void PrintTicks(const Rendering& ours, const Rendering& theirs, double gainDb);

}  // namespace peer
