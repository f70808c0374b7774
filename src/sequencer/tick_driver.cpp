// The tick driver that moves the song through ticks, rows and
// orders, and the tempo that sets the length of a tick.
#include "base/fmath.h"
#include "sequencer/sequencer.h"

namespace {

// Rows of the pattern at the given order position; 0 when the position names no pattern.
int32_t RowsAtOrder(const Player* player, int32_t order) {
  if (order < 0 || order > 255 || player->song->patterns == nullptr) return 0;
  int32_t number = player->song->orderTable[order];
  if (number >= player->song->numPatterns) return 0;
  return player->song->patterns[number].numRows;
}

}  // namespace

void SongTick(Player* player) {
  if (player->tick == 0) {
    // A new row: take the position worked out at the end of the previous row.
    if (player->nextOrder >= 0) player->order = player->nextOrder;
    if (player->nextRow >= 0) player->row = player->nextRow;
    ProcessRow(player);
    if (player->nextRow == -1) {
      player->nextRow = player->row + 1;
      if (player->nextRow >= RowsAtOrder(player, player->order)) {
        player->nextOrder = player->order + 1 >= player->song->songLength ? player->song->restartPosition : player->order + 1;
        player->nextRow = 0;
      }
    }
  } else {
    ProcessTickEffects(player);
  }
  player->tick++;
  if (player->tick >= player->speed + player->patternDelay) {
    player->tick = 0;
    player->patternDelay = 0;
  }
}

void SetBpm(Player* player, int32_t tempo) {
  player->bpm = tempo;
  // A tick lasts 2.5 / tempo seconds. The constants are the single-precision values
  // nearest 0.4 and 0.001, kept inside double arithmetic: that makes exact halves round
  // up (100 BPM gives 1103 frames at 44100 Hz).
  if (tempo < 1) tempo = 1;
  const double kTempoScale = (double)0.4f;
  const double kMilli = (double)0.001f;
  double frames = ((1000.0 / ((double)tempo * kTempoScale)) * (double)player->mixRate) * kMilli;
  int32_t samplesPerTick = RoundHalfEven(frames);
  player->samplesPerTick = samplesPerTick < 1 ? 1 : samplesPerTick;
}
