// Tracker playback, the commands that start, stop or release a note at a later tick:
// retrigger (E9x), note cut (ECx), note delay (EDx), key off at a tick (Kxx) and the
// multi-retrigger with its volume change (Rxy). The tick is counted from the row's start.
#include "sequencer/sequencer.h"

namespace {

// Rxy's volume change by x.
int32_t RetrigVolume(int32_t volume, uint8_t mode) {
  static const int8_t kStep[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
  switch (mode) {
    case 0x6:
      return (volume >> 1) + (volume >> 3) + (volume >> 4);  // about 2/3
    case 0x7:
      return volume >> 1;
    case 0xE:
      return volume + (volume >> 1);
    case 0xF:
      return volume * 2;
    default:
      return volume + kStep[mode & 0x0F];
  }
}

// The volume column's set volume or set panning, which a retriggered note takes again.
void ReapplyVolumeColumn(Channel* channel) {
  uint8_t byte = channel->volumeColumn;
  if (byte >= 0x10 && byte <= 0x50) {
    TrackerSetVolume(channel, byte - 0x10);
  } else if (byte >= 0xC0 && byte <= 0xCF) {
    channel->outPan = (byte & 0x0F) << 4;
  }
}

// One tick of Rxy: every interval ticks the last note restarts (the instrument does not)
// with the volume changed.
void MultiRetrig(Player* player, Channel* channel) {
  uint8_t counter = (uint8_t)(channel->retrigCounter + 1);
  if (counter < channel->retrigInterval) {
    channel->retrigCounter = counter;
    return;
  }
  channel->retrigCounter = 0;
  int32_t volume = RetrigVolume(channel->volume, channel->retrigVolumeMode);
  TrackerSetVolume(channel, volume);
  ReapplyVolumeColumn(channel);
  TrackerTriggerNote(player, channel, 0, 0, 0);
}

void NoteDelay(Player* player, Channel* channel) {
  TrackerTriggerNote(player, channel, channel->cellNote, 0, 0);
  if (channel->cellInstrument != 0) TrackerRestoreVolumes(channel);
  TrackerStartInstrument(channel);
  ReapplyVolumeColumn(channel);
}

}  // namespace

// Tick 0: Rxy takes its interval and volume change (0 keeps the last); with an empty volume
// column (as tick 0 left it) it counts this tick too.
void TrackerRetrigRow(Player* player, Channel* channel, uint8_t volumeColumnResult) {
  uint8_t parameter = channel->parameter;
  if (parameter & 0x0F) channel->retrigInterval = parameter & 0x0F;
  if (parameter >> 4) channel->retrigVolumeMode = parameter >> 4;
  if (volumeColumnResult == 0) MultiRetrig(player, channel);
}

void TrackerRetrigTick(Player* player, Channel* channel) {
  int32_t tick = player->tick;
  uint8_t parameter = channel->parameter;
  uint8_t y = parameter & 0x0F;
  if (channel->effect == 0x14) {
    if (tick == (parameter & 31)) TrackerRelease(channel);
    return;
  }
  if (channel->effect == 0x1B) {
    MultiRetrig(player, channel);
    return;
  }
  switch (parameter >> 4) {
    case 0x9:  // E9x: every x ticks
      if (y != 0 && tick % y == 0) {
        TrackerTriggerNote(player, channel, 0, 0, 0);
        TrackerStartInstrument(channel);
      }
      break;
    case 0xC:
      if (tick == y) TrackerSetVolume(channel, 0);
      break;
    case 0xD:
      if (tick == y) NoteDelay(player, channel);
      break;
    default:
      break;
  }
}
