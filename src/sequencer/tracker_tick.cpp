// Tracker playback's tick driver: a tick lasts floor(2.5 x mixRate / BPM) frames; tick 0 of
// a row reads the row's cells, the later ticks (and every pass of a delayed row after the
// first) run the effects in progress, and the row's last tick works out the next row and
// order from the row's jumps, breaks, loops and delay.
#include "mixer/render.h"
#include "sequencer/sequencer.h"

namespace {

const NoteCell kEmptyCell = {0, 0, 0, 0, 0};

int32_t RowsAtOrder(const Song* song, int32_t order) {
  if (order < 0 || order > 255 || song->patterns == nullptr) return 64;
  int32_t number = song->orderTable[order];
  if (number >= song->numPatterns) return 64;
  return song->patterns[number].numRows;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

}  // namespace

void TrackerSetBpm(Song* song, int32_t tempo) {
  tempo = Clamp(tempo, 32, 255);
  song->bpm = tempo;
  song->samplesPerTick = mixRate * 5 / (2 * tempo);
}

void TrackerReset(Song* song) {
  song->speed = Clamp(song->defaultSpeed, 1, 31);
  TrackerSetBpm(song, song->defaultBpm);
  song->breakRow = 0;
  song->breakFlag = 0;
  song->jumpFlag = 0;
  song->jumpSet = 0;
  song->jumpOrder = 0;
  song->delayRows = 0;
  song->delayLeft = 0;
  int32_t count = ActiveChannelCount(song);
  for (int32_t i = 0; i < count; i++) {
    Channel* channel = &channels[i];
    channel->outPan = 128;
    channel->defaultPan = 128;
  }
}

void TrackerAdvance(Song* song) {
  int32_t row = song->row + 1;
  int32_t order = song->order;
  if (song->delayRows > 0) {
    song->delayLeft = song->delayRows;
    song->delayRows = 0;
  }
  if (song->delayLeft > 0) {
    song->delayLeft--;
    if (song->delayLeft > 0) row--;
  }
  if (song->breakFlag) {
    song->breakFlag = 0;
    row = song->breakRow;
  }
  if (row >= RowsAtOrder(song, order) || song->jumpFlag) {
    // A pattern loop's row stays as the next pattern's first row, as in the tracker.
    row = song->breakRow;
    song->breakRow = 0;
    song->jumpFlag = 0;
    if (song->jumpSet == 2) {
      order = 0;
    } else {
      if (song->jumpSet == 1) order = song->jumpOrder;
      order++;
      if (order >= song->songLength) order = song->restartPosition;
    }
    song->jumpSet = 0;
    if (row >= RowsAtOrder(song, order)) row = 0;
    song->nextOrder = order;
  }
  song->nextRow = row;
}

void TrackerTick(Song* song) {
  if (song->tick == 0) {
    if (song->nextOrder >= 0) song->order = song->nextOrder;
    if (song->nextRow >= 0) song->row = song->nextRow;
    song->nextOrder = -1;
    song->nextRow = -1;
  }
  bool readRow = song->tick == 0 && song->delayLeft == 0;
  const NoteCell* cells = readRow ? CurrentRowCells(song) : nullptr;
  int32_t count = ActiveChannelCount(song);
  for (int32_t i = 0; i < count; i++) {
    Channel* channel = &channels[i];
    if (readRow) {
      TrackerRowChannel(song, channel, cells ? &cells[i] : &kEmptyCell);
    } else {
      TrackerTickChannel(song, channel);
    }
    TrackerStepInstrument(channel, TrackerPlayingInstrument(channel), song);
    TrackerUpdateVoice(channel, song);
  }
  if (song->tick >= song->speed - 1) TrackerAdvance(song);
  song->tick++;
  if (song->tick >= song->speed) song->tick = 0;
}
