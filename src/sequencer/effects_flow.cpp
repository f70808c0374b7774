// Tracker playback, the commands that move the song: position jump (B), pattern break (D,
// its parameter read as two decimal digits), pattern loop (E6x), pattern delay (EEx) and
// speed or tempo (F). They act on tick 0 and are gathered in the song's flow fields; the
// last tick of the row works out where the song goes (TrackerAdvance).
#include "sequencer/sequencer.h"

namespace {

void PositionJump(Player* player, uint8_t parameter) {
  // The order before the named one, so that the advance lands on it; B00, or an order
  // beyond the song, restarts at order 0.
  int32_t before = (int32_t)parameter - 1;
  if (before < 0 || before >= player->song->songLength) {
    player->jumpSet = 2;
  } else if (player->jumpSet != 2) {
    player->jumpSet = 1;
    player->jumpOrder = before;
  }
  player->breakRow = 0;
  player->jumpFlag = 1;
}

void PatternBreak(Player* player, uint8_t parameter) {
  int32_t row = (parameter >> 4) * 10 + (parameter & 0x0F);
  player->breakRow = row <= 63 ? row : 0;
  player->jumpFlag = 1;
}

// E60 marks the row; E6x (x > 0) returns there x times, counted per channel.
void PatternLoop(Player* player, Channel* channel, uint8_t count) {
  if (count == 0) {
    channel->loopRow = (uint8_t)player->row;
    return;
  }
  if (channel->loopCount == 0) {
    channel->loopCount = count;
  } else if (--channel->loopCount == 0) {
    return;
  }
  player->breakRow = channel->loopRow;
  player->breakFlag = 1;
}

void SetSpeedOrTempo(Player* player, uint8_t parameter) {
  if (parameter >= 32) {
    TrackerSetBpm(player, parameter);
  } else if (parameter > 0) {
    player->speed = parameter;
  }
  // F00 would stop the song; it is ignored.
}

}  // namespace

void TrackerFlowEffect(Player* player, Channel* channel) {
  uint8_t parameter = channel->parameter;
  switch (channel->effect) {
    case 0x0B:
      PositionJump(player, parameter);
      break;
    case 0x0D:
      PatternBreak(player, parameter);
      break;
    case 0x0F:
      SetSpeedOrTempo(player, parameter);
      break;
    case 0x0E:
      if ((parameter >> 4) == 0x6) PatternLoop(player, channel, parameter & 0x0F);
      // EEx: the row plays x + 1 times; a repeat does not start another delay.
      if ((parameter >> 4) == 0xE && player->delayLeft == 0) player->delayRows = (parameter & 0x0F) + 1;
      break;
    default:
      break;
  }
}
