// The volume column: set volume, volume slides, vibrato speed and depth, set panning,
// panning slides and tone portamento, on tick 0 of a row and on its later ticks.
#include "sequencer/sequencer.h"

namespace {

void VolumeDown(Channel* channel, int32_t amount) {
  channel->volume -= amount;
  if (channel->volume < 0) channel->volume = 0;
  channel->noteControl |= NOTE_VOLUME;
}

void VolumeUp(Channel* channel, int32_t amount) {
  channel->volume += amount;
  if (channel->volume > 64) channel->volume = 64;
  channel->noteControl |= NOTE_VOLUME;
}

// Panning slides do not clamp: the voice update clamps what reaches the voice.
void PanBy(Channel* channel, int32_t amount) {
  channel->pan += amount;
  channel->noteControl |= NOTE_PAN;
}

}  // namespace

void ProcessVolumeColumn(Channel* channel, uint8_t volumeByte) {
  if (volumeByte >= 0x10 && volumeByte <= 0x50) {
    channel->volume = volumeByte - 0x10;
    channel->noteControl |= NOTE_VOLUME;
    return;
  }
  if (volumeByte < 0x60) return;
  int32_t x = volumeByte & 0x0F;
  switch (volumeByte >> 4) {
    case 0x6:
    case 0x8:
      VolumeDown(channel, x);
      break;
    case 0x7:
    case 0x9:
      VolumeUp(channel, x);
      break;
    case 0xA:
      channel->vibratoSpeed = (uint8_t)x;
      break;
    case 0xB:
      channel->vibratoDepth = (uint8_t)x;
      break;
    case 0xC:
      channel->pan = x * 16;
      channel->noteControl |= NOTE_PAN;
      break;
    case 0xD:
      PanBy(channel, -x);
      break;
    case 0xE:
      PanBy(channel, x);
      break;
    default:  // 0xF, tone portamento toward the last note, without a restart
      if (x != 0) channel->portaSpeed = (uint8_t)(x * 16);
      channel->portaTarget = channel->notePeriod;
      channel->noteControl &= (uint8_t)~NOTE_TRIGGER;
      break;
  }
}

void ProcessVolumeColumnTick(Channel* channel, uint8_t volumeByte) {
  int32_t x = volumeByte & 0x0F;
  switch (volumeByte >> 4) {
    case 0x6:
      VolumeDown(channel, x);
      break;
    case 0x7:
      VolumeUp(channel, x);
      break;
    case 0xB:
      channel->vibratoDepth = (uint8_t)x;
      Vibrato(channel);
      AdvanceVibratoPosition(channel);
      break;
    case 0xD:
      PanBy(channel, -x);
      break;
    case 0xE:
      PanBy(channel, x);
      break;
    case 0xF:
      TonePortamento(channel);
      break;
    default:  // set volume, fine slides, vibrato speed and set panning act on tick 0 only
      break;
  }
}

// ---- Tracker playback: the volume column as the tracker runs it ----

// Tick 0: set volume (0x10..0x50), fine slides (8x, 9x), vibrato speed (Ax) and set panning
// (Cx). The value returned is what the tracker leaves in the byte it checks for Rxy
// afterwards: the new volume, pan or speed for those, the byte itself for the rest.
uint8_t TrackerVolumeColumn(Channel* channel) {
  uint8_t byte = channel->volumeColumn;
  int32_t x = byte & 0x0F;
  switch (byte >> 4) {
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x5:
      TrackerSetVolume(channel, byte - 0x10);
      return (uint8_t)channel->volume;
    case 0x8:
      TrackerSetVolume(channel, channel->volume - x);
      return (uint8_t)channel->volume;
    case 0x9:
      TrackerSetVolume(channel, channel->volume + x);
      return (uint8_t)channel->volume;
    case 0xA:
      if (x != 0) channel->vibratoStep = (uint8_t)(x * 4);
      return (uint8_t)(x * 4);
    case 0xC:
      channel->outPan = x << 4;
      return (uint8_t)(x << 4);
    default:  // slides, vibrato, panning slides and tone portamento run on the later ticks
      return byte;
  }
}

// The later ticks: volume slides (6x, 7x), vibrato (Bx, a depth of 0 keeps the last), panning
// slides (Dx, Ex) and tone portamento (Fx). Dx of 0 sends the pan to the left edge, as in
// the tracker.
void TrackerVolumeColumnTick(Player* player, Channel* channel) {
  uint8_t byte = channel->volumeColumn;
  int32_t x = byte & 0x0F;
  switch (byte >> 4) {
    case 0x6:
      TrackerSetVolume(channel, channel->volume - x);
      break;
    case 0x7:
      TrackerSetVolume(channel, channel->volume + x);
      break;
    case 0xB:
      if (x != 0) channel->vibratoDepth = (uint8_t)x;
      TrackerVibrato(channel);
      break;
    case 0xD:
      channel->outPan = (x == 0 || channel->outPan < x) ? 0 : channel->outPan - x;
      break;
    case 0xE:
      channel->outPan = channel->outPan + x > 255 ? 255 : channel->outPan + x;
      break;
    case 0xF:
      TrackerTonePortamento(player, channel);
      break;
    default:
      break;
  }
}
