// Tracker playback's tick driver: a tick lasts floor(2.5 x mixRate / BPM) frames; tick 0 of
// a row reads the row's cells, the later ticks (and every pass of a delayed row after the
// first) run the effects in progress, and the row's last tick works out the next row and
// order from the row's jumps, breaks, loops and delay.
#include "sequencer/sequencer.h"

namespace {

const NoteCell kEmptyCell = {0, 0, 0, 0, 0};

int32_t RowsAtOrder(const Player* player, int32_t order) {
  if (order < 0 || order > 255 || player->song->patterns == nullptr) return 64;
  int32_t number = player->song->orderTable[order];
  if (number >= player->song->numPatterns) return 64;
  return player->song->patterns[number].numRows;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

}  // namespace

void TrackerSetBpm(Player* player, int32_t tempo) {
  tempo = Clamp(tempo, 32, 255);
  player->bpm = tempo;
  player->samplesPerTick = player->mixRate * 5 / (2 * tempo);
}

void TrackerReset(Player* player) {
  player->speed = Clamp(player->song->defaultSpeed, 1, 31);
  TrackerSetBpm(player, player->song->defaultBpm);
  int32_t count = ActiveChannelCount(player);
  for (int32_t i = 0; i < count; i++) {
    Channel* channel = &player->channels[i];
    channel->outPan = 128;
    channel->defaultPan = 128;
  }
}

void TrackerAdvance(Player* player) {
  int32_t row = player->row + 1;
  int32_t order = player->order;
  if (player->delayRows > 0) {
    player->delayLeft = player->delayRows;
    player->delayRows = 0;
  }
  if (player->delayLeft > 0) {
    player->delayLeft--;
    if (player->delayLeft > 0) row--;
  }
  if (player->breakFlag) {
    player->breakFlag = 0;
    row = player->breakRow;
  }
  if (row >= RowsAtOrder(player, order) || player->jumpFlag) {
    // A pattern loop's row stays as the next pattern's first row, as in the tracker.
    row = player->breakRow;
    player->breakRow = 0;
    player->jumpFlag = 0;
    if (player->jumpSet == 2) {
      order = 0;
    } else {
      if (player->jumpSet == 1) order = player->jumpOrder;
      order++;
      if (order >= player->song->songLength) order = player->song->restartPosition;
    }
    player->jumpSet = 0;
    if (row >= RowsAtOrder(player, order)) row = 0;
    player->nextOrder = order;
  }
  player->nextRow = row;
}

void TrackerTick(Player* player) {
  if (player->tick == 0) {
    if (player->nextOrder >= 0) player->order = player->nextOrder;
    if (player->nextRow >= 0) player->row = player->nextRow;
    player->nextOrder = -1;
    player->nextRow = -1;
  }
  bool readRow = player->tick == 0 && player->delayLeft == 0;
  const NoteCell* cells = readRow ? CurrentRowCells(player) : nullptr;
  int32_t count = ActiveChannelCount(player);
  for (int32_t i = 0; i < count; i++) {
    Channel* channel = &player->channels[i];
    if (readRow) {
      TrackerRowChannel(player, channel, cells ? &cells[i] : &kEmptyCell);
    } else {
      TrackerTickChannel(player, channel);
    }
    TrackerStepInstrument(channel, TrackerPlayingInstrument(channel), player);
    TrackerUpdateVoice(channel, player);
  }
  if (player->tick >= player->speed - 1) TrackerAdvance(player);
  player->tick++;
  if (player->tick >= player->speed) player->tick = 0;
}
