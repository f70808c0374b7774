// The later ticks of a row: per channel the volume envelope and fade-out, the volume
// column, the running effects (arpeggio, portamentos, vibrato, tremolo, volume slides,
// note cut) and the voice update.
#include "base/fmath.h"
#include "sequencer/sequencer.h"

namespace {

// The volume slide of effect 0x0A from its memory: the high nibble raises, otherwise the
// low nibble lowers.
void VolumeSlide(Channel* channel) {
  int32_t up = channel->volumeSlideMemory >> 4;
  int32_t down = channel->volumeSlideMemory & 0x0F;
  if (up != 0) {
    channel->volume += up;
    if (channel->volume > 64) channel->volume = 64;
  } else if (down != 0) {
    channel->volume -= down;
    if (channel->volume < 0) channel->volume = 0;
  }
  channel->noteControl |= NOTE_VOLUME;
}

// Arpeggio offset of the given number of semitones above the channel's period.
int32_t ArpeggioDelta(const Player* player, const Channel* channel, int32_t semitones) {
  if (player->song->flags & SONG_LINEAR_FREQUENCIES) return semitones * 64;
  if (semitones == 0) return 0;
  // Without linear frequencies the offset is added to the period, so it shortens the
  // period by the ratio of the interval.
  int32_t shifted = RoundHalfEven((double)channel->period * Exp2(-(double)semitones / 12.0));
  int64_t delta = (int64_t)shifted - (int64_t)channel->period;
  if (delta > 2147483647) delta = 2147483647;
  if (delta < -2147483647) delta = -2147483647;
  return (int32_t)delta;
}

void ProcessTickEffect(const Player* player, Channel* channel, const NoteCell* cell) {
  uint8_t parameter = cell->parameter;
  uint8_t x = parameter >> 4;
  uint8_t y = parameter & 0x0F;
  switch (cell->effect) {
    case 0x00:  // arpeggio: base note, +x, +y semitones in turn
      if (parameter == 0) break;
      switch (player->tick % 3) {
        case 1:
          channel->periodDelta = ArpeggioDelta(player, channel, x);
          break;
        case 2:
          channel->periodDelta = ArpeggioDelta(player, channel, y);
          break;
        default:
          break;
      }
      channel->noteControl |= NOTE_FREQUENCY;
      break;
    case 0x01:  // portamento up, floored at period 56
      channel->period -= (int32_t)channel->portaUpMemory * 4;
      if (channel->period < 56) channel->period = 56;
      channel->noteControl |= NOTE_FREQUENCY;
      break;
    case 0x02:  // portamento down, up to the period limit
      channel->period = SlidePeriod(channel->period, (int32_t)channel->portaDownMemory * 4);
      channel->noteControl |= NOTE_FREQUENCY;
      break;
    case 0x03:
      TonePortamento(channel);
      break;
    case 0x04:
      Vibrato(channel);
      AdvanceVibratoPosition(channel);
      break;
    case 0x05:  // tone portamento with volume slide
      TonePortamento(channel);
      VolumeSlide(channel);
      break;
    case 0x06:  // vibrato with volume slide
      Vibrato(channel);
      AdvanceVibratoPosition(channel);
      VolumeSlide(channel);
      break;
    case 0x07:
      Tremolo(channel);
      break;
    case 0x0A:
      VolumeSlide(channel);
      break;
    case 0x0E:  // only note cut runs on the later ticks, on tick y
      if (x == 0xC && player->tick == (int32_t)y) {
        channel->volume = 0;
        channel->noteControl |= NOTE_VOLUME;
      }
      break;
    default:  // tick-0 effects and unsupported ones
      break;
  }
}

}  // namespace

void ProcessTickEffects(Player* player) {
  const NoteCell* cells = CurrentRowCells(player);
  if (cells == nullptr) return;
  int32_t count = ActiveChannelCount(player);
  for (int32_t i = 0; i < count; i++) {
    Channel* channel = &player->channels[i];
    const NoteCell* cell = &cells[i];
    Instrument* instrument;
    Sample* sample;
    LookupInstrument(player, channel, &instrument, &sample);

    channel->volumeDelta = 0;
    channel->periodDelta = 0;
    channel->noteControl = 0;

    StepVolumeEnvelope(channel, instrument);
    StepFadeout(channel, instrument);
    ProcessVolumeColumnTick(channel, cell->volumeByte);
    ProcessTickEffect(player, channel, cell);
    UpdateVoice(channel, sample, player);
  }
}

// ---- Tracker playback: the later ticks ----

namespace {

// Slides a value by a parameter's high nibble (up) or, when that is 0, its low nibble
// (down), kept within 0..top.
int32_t SlideByParameter(int32_t value, uint8_t parameter, int32_t top) {
  if ((parameter & 0xF0) == 0) {
    value -= parameter;
    return value < 0 ? 0 : value;
  }
  value += parameter >> 4;
  return value > top ? top : value;
}

// The note of the arpeggio on a later tick, by the ticks left in the row (speed - tick):
// 0 the base note, 1 the first, 2 the second, in turns of three counted back from the
// row's end. With 16 or more ticks left the tracker reads past its three-step table: 16
// gives the base note and 17..31 the second note.
int32_t ArpeggioStep(const Player* player) {
  int32_t left = (player->speed - player->tick) & 31;
  if (left < 16) return left % 3;
  return left == 16 ? 0 : 2;
}

void TrackerArpeggio(Player* player, Channel* channel) {
  int32_t step = ArpeggioStep(player);
  if (step == 0) {
    channel->outPeriod = channel->period;
    return;
  }
  int32_t semitones = step == 1 ? channel->parameter >> 4 : channel->parameter & 0x0F;
  channel->outPeriod = TrackerSnapPeriod(player, channel, channel->period, semitones);
}

// 4xy and 7xy: x, when not 0, sets the speed (4 phase steps per unit), y the depth.
void KeepSpeedAndDepth(uint8_t parameter, uint8_t* phaseStep, uint8_t* depth) {
  if (parameter & 0x0F) *depth = parameter & 0x0F;
  if (parameter & 0xF0) *phaseStep = (uint8_t)((parameter >> 4) * 4);
}

void Tremor(Channel* channel) {
  uint8_t parameter = TrackerRemember(&channel->tremorParameter, channel->parameter);
  bool sounding = (channel->tremorState & 0x80) != 0;
  int32_t left = (channel->tremorState & 0x7F) - 1;
  if (left < 0) {
    // The phase ends: sounding lasts x + 1 ticks, silence y + 1.
    sounding = !sounding;
    left = sounding ? parameter >> 4 : parameter & 0x0F;
  }
  channel->tremorState = (uint8_t)((sounding ? 0x80 : 0) | left);
  channel->outVolume = sounding ? channel->volume : 0;
}

}  // namespace

void TrackerVolumeSlide(Channel* channel, uint8_t parameter) {
  uint8_t p = TrackerRemember(&channel->volumeSlideMemory, parameter);
  channel->volume = SlideByParameter(channel->volume, p, 64);
  channel->outVolume = channel->volume;
}

void TrackerTickChannel(Player* player, Channel* channel) {
  TrackerVolumeColumnTick(player, channel);
  uint8_t parameter = channel->parameter;
  if (channel->effect == 0 && parameter == 0) return;
  switch (channel->effect) {
    case 0x00:
      TrackerArpeggio(player, channel);
      break;
    case 0x01:  // portamento up, memory of its own
      TrackerSlidePeriod(channel, -4 * TrackerRemember(&channel->portaUpMemory, parameter));
      break;
    case 0x02:
      TrackerSlidePeriod(channel, 4 * TrackerRemember(&channel->portaDownMemory, parameter));
      break;
    case 0x03:
      TrackerTonePortamento(player, channel);
      break;
    case 0x04:
      KeepSpeedAndDepth(parameter, &channel->vibratoStep, &channel->vibratoDepth);
      TrackerVibrato(channel);
      break;
    case 0x05:
      TrackerTonePortamento(player, channel);
      TrackerVolumeSlide(channel, parameter);
      break;
    case 0x06:
      TrackerVibrato(channel);
      TrackerVolumeSlide(channel, parameter);
      break;
    case 0x07:
      KeepSpeedAndDepth(parameter, &channel->tremoloStep, &channel->tremoloDepth);
      TrackerTremolo(channel);
      break;
    case 0x0A:
      TrackerVolumeSlide(channel, parameter);
      break;
    case 0x0E:
    case 0x14:
    case 0x1B:
      TrackerRetrigTick(player, channel);
      break;
    case 0x11:  // H: global volume slide
      player->globalVolume = SlideByParameter(player->globalVolume, TrackerRemember(&channel->globalVolumeSlideMemory, parameter), 64);
      break;
    case 0x19:  // P: panning slide
      channel->outPan = SlideByParameter(channel->outPan, TrackerRemember(&channel->panSlideMemory, parameter), 255);
      break;
    case 0x1D:
      Tremor(channel);
      break;
    default:  // tick-0 commands
      break;
  }
}
