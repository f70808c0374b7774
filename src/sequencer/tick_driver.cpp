// The channel records, the tick driver that moves the song through ticks, rows and
// orders, and the tempo that sets the length of a tick.
#include "base/fmath.h"
#include "mixer/render.h"
#include "sequencer/sequencer.h"

Channel channels[32];

namespace {

// Rows of the pattern at the given order position; 0 when the position names no pattern.
int32_t RowsAtOrder(const Song* song, int32_t order) {
  if (order < 0 || order > 255 || song->patterns == nullptr) return 0;
  int32_t number = song->orderTable[order];
  if (number >= song->numPatterns) return 0;
  return song->patterns[number].numRows;
}

}  // namespace

void SongTick(Song* song) {
  if (song->tick == 0) {
    // A new row: take the position worked out at the end of the previous row.
    if (song->nextOrder >= 0) song->order = song->nextOrder;
    if (song->nextRow >= 0) song->row = song->nextRow;
    ProcessRow(song);
    if (song->nextRow == -1) {
      song->nextRow = song->row + 1;
      if (song->nextRow >= RowsAtOrder(song, song->order)) {
        song->nextOrder = song->order + 1 >= song->songLength ? song->restartPosition : song->order + 1;
        song->nextRow = 0;
      }
    }
  } else {
    ProcessTickEffects(song);
  }
  song->tick++;
  if (song->tick >= song->speed + song->patternDelay) {
    song->tick = 0;
    song->patternDelay = 0;
  }
}

void SetBpm(Song* song, int32_t tempo) {
  song->bpm = tempo;
  // A tick lasts 2.5 / tempo seconds. The constants are the single-precision values
  // nearest 0.4 and 0.001, kept inside double arithmetic: that makes exact halves round
  // up (100 BPM gives 1103 frames at 44100 Hz).
  if (tempo < 1) tempo = 1;
  const double kTempoScale = (double)0.4f;
  const double kMilli = (double)0.001f;
  double frames = ((1000.0 / ((double)tempo * kTempoScale)) * (double)mixRate) * kMilli;
  int32_t samplesPerTick = RoundHalfEven(frames);
  song->samplesPerTick = samplesPerTick < 1 ? 1 : samplesPerTick;
}
