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
int32_t ArpeggioDelta(const Song* song, const Channel* channel, int32_t semitones) {
  if (song->flags & SONG_LINEAR_FREQUENCIES) return semitones * 64;
  if (semitones == 0) return 0;
  // Without linear frequencies the offset is added to the period, so it shortens the
  // period by the ratio of the interval.
  int32_t shifted = RoundHalfEven((double)channel->period * Exp2(-(double)semitones / 12.0));
  int64_t delta = (int64_t)shifted - (int64_t)channel->period;
  if (delta > 2147483647) delta = 2147483647;
  if (delta < -2147483647) delta = -2147483647;
  return (int32_t)delta;
}

void ProcessTickEffect(const Song* song, Channel* channel, const NoteCell* cell) {
  uint8_t parameter = cell->parameter;
  uint8_t x = parameter >> 4;
  uint8_t y = parameter & 0x0F;
  switch (cell->effect) {
    case 0x00:  // arpeggio: base note, +x, +y semitones in turn
      if (parameter == 0) break;
      switch (song->tick % 3) {
        case 1:
          channel->periodDelta = ArpeggioDelta(song, channel, x);
          break;
        case 2:
          channel->periodDelta = ArpeggioDelta(song, channel, y);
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
      if (x == 0xC && song->tick == (int32_t)y) {
        channel->volume = 0;
        channel->noteControl |= NOTE_VOLUME;
      }
      break;
    default:  // tick-0 effects and unsupported ones
      break;
  }
}

}  // namespace

void ProcessTickEffects(Song* song) {
  const NoteCell* cells = CurrentRowCells(song);
  if (cells == nullptr) return;
  int32_t count = ActiveChannelCount(song);
  for (int32_t i = 0; i < count; i++) {
    Channel* channel = &channels[i];
    const NoteCell* cell = &cells[i];
    Instrument* instrument;
    Sample* sample;
    LookupInstrument(song, channel, &instrument, &sample);

    channel->volumeDelta = 0;
    channel->periodDelta = 0;
    channel->noteControl = 0;

    StepVolumeEnvelope(channel, instrument);
    StepFadeout(channel, instrument);
    ProcessVolumeColumnTick(channel, cell->volumeByte);
    ProcessTickEffect(song, channel, cell);
    UpdateVoice(channel, sample, song);
  }
}
