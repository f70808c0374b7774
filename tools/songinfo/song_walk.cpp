#include "songinfo/song_walk.h"

#include <stdio.h>
#include <string.h>

#include "mixer/render.h"

namespace {

// One bit per (order, row): the rows played since the start or since their marks were
// last cleared.
struct Visited {
  uint8_t bits[256 * 256 / 8];
  bool TestAndSet(int32_t order, int32_t row) {
    int32_t i = order * 256 + row;
    bool seen = (bits[i >> 3] >> (i & 7)) & 1;
    bits[i >> 3] |= (uint8_t)(1 << (i & 7));
    return seen;
  }
  void Clear(int32_t order, int32_t fromRow, int32_t toRow) {
    for (int32_t row = fromRow; row <= toRow; row++) {
      int32_t i = order * 256 + row;
      bits[i >> 3] &= (uint8_t)~(1 << (i & 7));
    }
  }
};

// True when a cell of the row holds Exy with the given x and y > 0.
bool RowHasExtended(const Song* song, int32_t order, int32_t row, uint8_t x) {
  if (order < 0 || order > 255) return false;
  int32_t number = song->orderTable[order];
  if (number >= song->numPatterns) return false;
  const Pattern& pattern = song->patterns[number];
  if (!pattern.cells || row < 0 || row >= pattern.numRows) return false;
  for (int32_t channel = 0; channel < song->numChannels; channel++) {
    const NoteCell& cell = pattern.cells[row * song->numChannels + channel];
    if (cell.effect == 0x0E && (cell.parameter >> 4) == x && (cell.parameter & 15) != 0) return true;
  }
  return false;
}

}  // namespace

bool WalkSong(Song* song, uint64_t capFrames, int32_t loops, SongWalk* walk) {
  memset(walk, 0, sizeof *walk);
  walk->onceFrames = capFrames;
  if (!PlaybackReset(song)) {
    PlaybackReleaseRing();
    return false;
  }
  static Visited visited;
  memset(&visited, 0, sizeof visited);
  int32_t lastOrder = -1, lastRow = -1;
  uint64_t frame = 0;  // where the next tick starts
  bool onceDone = false;
  while (frame < capFrames && !(onceDone && (loops == 0 || walk->loopsReached))) {
    bool rowStarts = song->tick == 0;
    // A return to the restart position, counted as the renderer's --loops counts it.
    if (ReturnsToRestart(song) && walk->loopsSeen < loops) {
      if (++walk->loopsSeen == loops) {
        walk->loopsReached = true;
        walk->loopsFrames = (frame / (uint64_t)blockLength + 1) * (uint64_t)blockLength;
      }
    }
    song->tickFunction(song);
    if (rowStarts && !onceDone) {
      int32_t order = song->order, row = song->row;
      bool sameOrderBack = order == lastOrder && row <= lastRow;
      if (sameOrderBack && row == lastRow && RowHasExtended(song, lastOrder, lastRow, 0xE)) {
        // A pattern delay repeating its row: the same row, not a return.
      } else {
        if (sameOrderBack && RowHasExtended(song, lastOrder, lastRow, 0x6)) {
          // A pattern loop jumping back: its stretch is played again on purpose.
          visited.Clear(order, row, lastRow);
        }
        if (order >= 0 && order <= 255 && row >= 0 && row <= 255 && visited.TestAndSet(order, row)) {
          onceDone = true;
          walk->ends = true;
          walk->onceFrames = frame;
        }
        lastOrder = order;
        lastRow = row;
      }
    }
    frame += (uint64_t)song->samplesPerTick;
  }
  PlaybackReleaseRing();
  return true;
}

void FormatLength(uint64_t frames, char* text, int32_t size) {
  uint64_t tenths = (frames * 10 + (uint64_t)mixRate / 2) / (uint64_t)mixRate;
  snprintf(text, (size_t)size, "%llu:%02llu.%llu", (unsigned long long)(tenths / 600),
           (unsigned long long)(tenths / 10 % 60), (unsigned long long)(tenths % 10));
}
