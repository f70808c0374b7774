// Tracker playback, the effect column on tick 0 of a row: set panning and volume, the fine
// slides (E1x, E2x, EAx, EBx, X1x, X2x, each with its own memory), glissando and the wave
// controls (E3x, E4x, E7x), note cut at tick 0 (EC0), global volume (G), envelope position
// (L), and through their own files the flow commands and Rxy. Also the memory rule and the
// volume setter the tracker's effects share.
#include "sequencer/sequencer.h"

uint8_t TrackerRemember(uint8_t* memory, uint8_t parameter) {
  if (parameter != 0) *memory = parameter;
  return *memory;
}

void TrackerSetVolume(Channel* channel, int32_t volume) {
  if (volume < 0) volume = 0;
  if (volume > 64) volume = 64;
  channel->volume = volume;
  channel->outVolume = volume;
}

namespace {

void ExtendedRowEffect(Player* player, Channel* channel) {
  uint8_t y = channel->parameter & 0x0F;
  switch (channel->parameter >> 4) {
    case 0x1:
      TrackerSlidePeriod(channel, -4 * TrackerRemember(&channel->finePortaUpMemory, y));
      break;
    case 0x2:
      TrackerSlidePeriod(channel, 4 * TrackerRemember(&channel->finePortaDownMemory, y));
      break;
    case 0x3:
      channel->semitoneSlide = y != 0;
      break;
    case 0x4:
      channel->waveControl = (uint8_t)((channel->waveControl & 0xF0) | y);
      break;
    case 0x7:
      channel->waveControl = (uint8_t)((y << 4) | (channel->waveControl & 0x0F));
      break;
    case 0xA:
      TrackerSetVolume(channel, channel->volume + TrackerRemember(&channel->fineVolumeSlideUpMemory, y));
      break;
    case 0xB:
      TrackerSetVolume(channel, channel->volume - TrackerRemember(&channel->fineVolumeSlideDownMemory, y));
      break;
    case 0xC:  // EC0 cuts at once; later ticks handle the rest
      if (y == 0) TrackerSetVolume(channel, 0);
      break;
    case 0x6:
    case 0xE:
      TrackerFlowEffect(player, channel);
      break;
    default:  // E5x acts with the note, E9x and EDx on the later ticks; E0x, E8x, EFx do nothing
      break;
  }
}

}  // namespace

// The period is 16 bits and its bounds are read as signed 16-bit numbers, as the tracker
// does: a slide down lands on 31999 only from 32000..32767, so a long one runs on past 32767
// and wraps round to the high pitches; a slide up from there goes to 1.
void TrackerSlidePeriod(Channel* channel, int32_t amount) {
  uint16_t period = (uint16_t)(channel->period + amount);
  if (amount < 0 && (int16_t)period < 1) period = 1;
  if (amount > 0 && (int16_t)period >= 32000) period = 31999;
  channel->period = period;
  channel->outPeriod = period;
}

void TrackerRowEffect(Player* player, Channel* channel, uint8_t volumeColumnResult) {
  uint8_t parameter = channel->parameter;
  switch (channel->effect) {
    case 0x08:
      channel->outPan = parameter;
      break;
    case 0x0C:
      TrackerSetVolume(channel, parameter);
      break;
    case 0x0B:
    case 0x0D:
    case 0x0F:
      TrackerFlowEffect(player, channel);
      break;
    case 0x0E:
      ExtendedRowEffect(player, channel);
      break;
    case 0x10:  // G: global volume
      player->globalVolume = parameter > 64 ? 64 : parameter;
      break;
    case 0x15:  // L: envelope position
      TrackerSetEnvelopePosition(channel, TrackerPlayingInstrument(channel), parameter);
      break;
    case 0x1B:
      TrackerRetrigRow(player, channel, volumeColumnResult);
      break;
    case 0x21:  // X1x, X2x: extra-fine portamento, a period unit per step
      if ((parameter >> 4) == 1) {
        TrackerSlidePeriod(channel, -(int32_t)TrackerRemember(&channel->extraFinePortaUpMemory, parameter & 0x0F));
      } else if ((parameter >> 4) == 2) {
        TrackerSlidePeriod(channel, TrackerRemember(&channel->extraFinePortaDownMemory, parameter & 0x0F));
      }
      break;
    default:  // the rest act on the later ticks, or with the note (9xx)
      break;
  }
}
