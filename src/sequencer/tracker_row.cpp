// Tracker playback, tick 0 of a row for one channel: the cell's note and instrument as the
// tracker takes them (a note without an instrument, an instrument without a note, a number
// that names no instrument, a release, tone portamento, notes out of range), the note's
// period and sample, then the volume column and the tick-0 effects.
#include "sequencer/sequencer.h"

namespace {

const uint8_t kRelease = 255;  // a release (key-off) note as the loader stores it

// The tracker's stand-ins, without data (silent): a note on an instrument that does not
// exist or holds no samples gets volume 0, pan centre; a key mapped to a sample slot the
// instrument does not use gets volume 64, pan centre.
constexpr Sample Placeholder(uint8_t volume) {
  Sample sample{};
  sample.defaultVolume = volume;
  sample.defaultPan = 128;
  return sample;
}
constinit Sample placeholderSample = Placeholder(0);
constinit Sample unusedSlotSample = Placeholder(64);

const Instrument* InstrumentOf(const Player* player, uint8_t number) {
  if (number == 0 || player->song->instruments == nullptr || number > player->song->numInstruments) return &emptyInstrument;
  const Instrument* instrument = &player->song->instruments[number - 1];
  return instrument->numSamples > 0 ? instrument : &emptyInstrument;
}

Sample* SampleFor(const Instrument* instrument, uint8_t note) {
  if (instrument == &emptyInstrument) return &placeholderSample;
  uint8_t k = instrument->keymap[note - 1];
  if (k >= 16 || instrument->samples[k] == nullptr || instrument->samples[k] == &emptySample) return &unusedSlotSample;
  return instrument->samples[k];
}

// An instrument number in the cell gives back the volumes and restarts the instrument that
// is playing (not always the one it names); with a release nothing restarts.
void TakeInstrumentNumber(Channel* channel, const NoteCell* cell) {
  if (cell->instrument == 0) return;
  TrackerRestoreVolumes(channel);
  if (cell->note != kRelease) TrackerStartInstrument(channel);
}

// Tone portamento: a note only sets the target (with the playing sample's relative note
// and finetune); a release releases. An instrument number acts as with any note.
void PreparePortamento(Player* player, Channel* channel, const NoteCell* cell) {
  if (cell->note == kRelease) {
    TrackerRelease(channel);
  } else if (cell->note != 0) {
    int32_t index = ((int32_t)cell->note - 1 + channel->relativeNote) * 16 + (channel->finetune >> 3) + 16;
    if (index >= 0 && index < 1936) {
      channel->portaTarget = TrackerNotePeriod(player, index);
      if (channel->portaTarget == channel->period) {
        channel->portaDirection = 0;
      } else {
        channel->portaDirection = channel->portaTarget > channel->period ? 1 : 2;
      }
    }
  }
  TakeInstrumentNumber(channel, cell);
}

// Tick 0's volume column, then the effect column.
void RowEffects(Player* player, Channel* channel) {
  uint8_t volumeColumnResult = TrackerVolumeColumn(channel);
  if (channel->effect == 0 && channel->parameter == 0) return;
  TrackerRowEffect(player, channel, volumeColumnResult);
}

}  // namespace

const Instrument* TrackerPlayingInstrument(const Channel* channel) {
  return channel->playingInstrument ? channel->playingInstrument : &emptyInstrument;
}

void TrackerRestoreVolumes(Channel* channel) {
  channel->volume = channel->defaultVolume;
  channel->outVolume = channel->defaultVolume;
  channel->outPan = channel->defaultPan;
}

void TrackerStartInstrument(Channel* channel) {
  if ((channel->waveControl & 0x04) == 0) channel->vibratoPhase = 0;
  if ((channel->waveControl & 0x40) == 0) channel->tremoloPhase = 0;
  channel->retrigCounter = 0;
  channel->tremorState = 0;
  TrackerTriggerInstrument(channel, TrackerPlayingInstrument(channel));  // clears keyOff
}

void TrackerRelease(Channel* channel) {
  TrackerKeyOff(channel, TrackerPlayingInstrument(channel));  // sets keyOff
}

// note: 1..96, a release, or 0 for the channel's last note (retriggers). effect and
// parameter are the cell's, for E5x (finetune) and 9xx (sample offset); retriggers pass 0.
void TrackerTriggerNote(Player* player, Channel* channel, uint8_t note, uint8_t effect, uint8_t parameter) {
  if (note == kRelease) {
    TrackerRelease(channel);
    return;
  }
  if (note == 0) note = channel->noteNumber;
  if (note == 0 || note > 96) return;
  channel->noteNumber = note;
  const Instrument* instrument = InstrumentOf(player, channel->instrumentNumber);
  Sample* sample = SampleFor(instrument, note);
  channel->playingInstrument = instrument;
  channel->playingSample = sample;
  channel->relativeNote = sample->relativeNote;

  // Beyond B-9 (or below C-0) with the relative note: the note is not played.
  uint8_t key = (uint8_t)(note + (uint8_t)sample->relativeNote);
  if (key >= 120) return;
  channel->defaultVolume = sample->defaultVolume;
  channel->defaultPan = (uint8_t)sample->defaultPan;
  if (effect == 0x0E && (parameter & 0xF0) == 0x50) {
    channel->finetune = (int8_t)((parameter & 0x0F) * 16 - 128);
  } else {
    channel->finetune = sample->finetune;
  }
  // A relative note that brings the key to 0 keeps the period but still restarts.
  if (key != 0) {
    channel->period = TrackerNotePeriod(player, (key - 1) * 16 + (channel->finetune >> 3) + 16);
    channel->outPeriod = channel->period;
  }
  channel->trigger = 1;
  if (effect == 0x09) {
    if (parameter != 0) channel->sampleOffsetMemory = parameter;
    channel->sampleStart = (uint32_t)channel->sampleOffsetMemory << 8;
  } else {
    channel->sampleStart = 0;
  }
}

void TrackerRowChannel(Player* player, Channel* channel, const NoteCell* cell) {
  channel->volumeColumn = cell->volumeByte;
  // An arpeggio, or a vibrato the new row does not continue, leaves the period where it was.
  if (channel->effect == 0) {
    if (channel->parameter != 0) channel->outPeriod = channel->period;
  } else if ((channel->effect == 0x04 || channel->effect == 0x06) && cell->effect != 0x04 && cell->effect != 0x06) {
    channel->outPeriod = channel->period;
  }
  channel->effect = cell->effect;
  channel->parameter = cell->parameter;
  channel->cellNote = cell->note;
  channel->cellInstrument = cell->instrument;
  uint8_t instrument = cell->instrument;
  if (instrument != 0) channel->instrumentNumber = instrument;

  // ED1..EDF: the whole cell waits for its tick (the later ticks still run the volume column).
  if (cell->effect == 0x0E && cell->parameter >= 0xD1 && cell->parameter <= 0xDF) return;

  // E90 retriggers on tick 0 as a note would, even without one.
  bool retrigger = cell->effect == 0x0E && cell->parameter == 0x90;
  if (!retrigger) {
    if ((cell->volumeByte & 0xF0) == 0xF0) {  // volume-column tone portamento, Fx
      if (cell->volumeByte & 0x0F) channel->portaStep = (cell->volumeByte & 0x0F) * 64;
      PreparePortamento(player, channel, cell);
      RowEffects(player, channel);
      return;
    }
    if (cell->effect == 0x03 || cell->effect == 0x05) {
      // 5xy's parameter is the volume slide: the speed stays.
      if (cell->effect == 0x03 && cell->parameter != 0) channel->portaStep = cell->parameter * 4;
      PreparePortamento(player, channel, cell);
      RowEffects(player, channel);
      return;
    }
    if (cell->effect == 0x14 && cell->parameter == 0) {  // K00: a release now, the note ignored
      TrackerRelease(channel);
      if (instrument != 0) TrackerRestoreVolumes(channel);
      RowEffects(player, channel);
      return;
    }
    if (cell->note == 0) {  // an instrument number alone
      TakeInstrumentNumber(channel, cell);
      RowEffects(player, channel);
      return;
    }
  }
  TrackerTriggerNote(player, channel, cell->note, cell->effect, cell->parameter);
  TakeInstrumentNumber(channel, cell);
  RowEffects(player, channel);
}
