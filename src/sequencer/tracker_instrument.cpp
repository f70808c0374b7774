// Tracker playback: the instrument's part of a note. A trigger restarts the envelopes,
// the fade-out and the auto-vibrato; a release lets the envelopes pass their sustain and
// starts the fade-out; every tick the fade-out, the envelopes and the auto-vibrato turn
// the channel's volume, pan and period into what the voice plays.
#include "sequencer/tracker_instrument.h"

#include "sequencer/sequencer.h"
#include "sequencer/tracker_envelope.h"

namespace {

const int32_t kFadeoutFull = 32768;   // fade-out factor of an unreleased note
const int32_t kLevelTop = 64 * 256;   // envelope level 64 in 1/256 steps
const int32_t kVibratedPeriodLimit = 32000;  // an auto-vibrato period at or above this (in 16 bits) is 0

// sin(i x 2pi / 256) x 64 rounded, for i = 0..64: a quarter of the auto-vibrato's cycle.
const int8_t kSineQuarter[65] = {0,  2,  3,  5,  6,  8,  9,  11, 12, 14, 16, 17, 19, 20, 22, 23, 24,
                                 26, 27, 29, 30, 32, 33, 34, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46,
                                 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 56, 57, 58, 59, 59, 60, 60,
                                 61, 61, 62, 62, 62, 63, 63, 63, 64, 64, 64, 64, 64, 64};

// An instrument's auto-vibrato as the tracker reads it.
struct AutoVibrato {
  int32_t type;   // 0 sine, 1 square, 2 ramp up, 3 ramp down
  int32_t sweep;  // ticks to reach the full depth, 0 = at once
  int32_t depth;  // 0..15; 0 = no auto-vibrato
  int32_t rate;   // cycle positions (of 256) per tick, 0..63
};

AutoVibrato AutoVibratoOf(const Instrument* instrument) {
  AutoVibrato vibrato;
  vibrato.type = instrument->vibratoType > 3 ? 0 : instrument->vibratoType;
  vibrato.sweep = instrument->vibratoSweep;
  vibrato.depth = instrument->vibratoDepth > 15 ? 15 : instrument->vibratoDepth;
  vibrato.rate = instrument->vibratoRate > 63 ? 63 : instrument->vibratoRate;
  return vibrato;
}

// The waveform at a cycle position, -64..64. The sine is negative over the first half of
// the cycle, so the auto-vibrato first lowers the period (raises the pitch).
int32_t AutoVibratoWave(int32_t type, uint8_t position) {
  if (type == 1) return position > 127 ? 64 : -64;
  if (type == 2) return (((position >> 1) + 64) & 127) - 64;
  if (type == 3) return ((64 - (position >> 1)) & 127) - 64;
  int32_t quarter = position & 63;
  int32_t magnitude = (position & 64) ? kSineQuarter[64 - quarter] : kSineQuarter[quarter];
  return position < 128 ? -magnitude : magnitude;
}

// The auto-vibrato's depth for this tick x 256, growing during the sweep. After the
// release the sweep stands, and the tick's depth is the sweep step alone.
int32_t AutoVibratoAmount(InstrumentRun* run, const AutoVibrato& vibrato, bool released) {
  if (run->autoVibratoSweep == 0) return run->autoVibratoDepth;
  int32_t amount = run->autoVibratoSweep;
  if (released) return amount;
  amount += run->autoVibratoDepth;
  if ((amount >> 8) > vibrato.depth) {
    amount = vibrato.depth << 8;
    run->autoVibratoSweep = 0;
  }
  run->autoVibratoDepth = amount;
  return amount;
}

void StepFadeout(InstrumentRun* run) {
  if (run->fadeoutSpeed > run->fadeoutVolume) {
    run->fadeoutVolume = 0;
    run->fadeoutSpeed = 0;
  } else {
    run->fadeoutVolume -= run->fadeoutSpeed;
  }
}

// outVolume x global volume x fade-out x envelope level, exact: 2^41 is each at its full
// scale (the product of the first three is at most 2^27, the level 2^14).
int64_t VolumeProduct(const Channel* channel, const Player* player, int32_t envelopeLevel) {
  int64_t product = (int64_t)player->globalVolume * channel->outVolume * channel->instrumentRun.fadeoutVolume;
  product *= envelopeLevel;
  const int64_t kFull = (int64_t)1 << 41;
  return product < 0 ? 0 : product > kFull ? kFull : product;
}

// The product as 0..65536.
int32_t FinalVolume(int64_t product) { return (int32_t)(product >> 25); }

// The product as the tracker's float gain, 0..1: the exact product rounded once.
float FinalGain(int64_t product) { return (float)((double)product * (1.0 / 2199023255552.0)); }

// The pan moved by a panning envelope level (1/256 steps): level 32 leaves it, 0 and 63
// swing it toward the left and right edges, by at most the distance to the nearer edge.
int32_t EnvelopedPan(int32_t pan, int32_t level) {
  int32_t distance = pan - 128;
  int32_t room = 128 - (distance < 0 ? -distance : distance);  // 0..128
  int8_t swing = (int8_t)(((level - 32 * 256) * (room << 3)) >> 16);
  return (uint8_t)(pan + swing);
}

int32_t VibratedPeriod(Channel* channel, const AutoVibrato& vibrato) {
  InstrumentRun* run = &channel->instrumentRun;
  int32_t amount = AutoVibratoAmount(run, vibrato, channel->keyOff != 0);
  run->autoVibratoPosition = (uint8_t)(run->autoVibratoPosition + vibrato.rate);
  int32_t offset = (AutoVibratoWave(vibrato.type, run->autoVibratoPosition) * amount) >> 14;
  int32_t period = (uint16_t)(channel->outPeriod + offset);
  return period >= kVibratedPeriodLimit ? 0 : period;
}

}  // namespace

void TrackerTriggerInstrument(Channel* channel, const Instrument* instrument) {
  InstrumentRun* run = &channel->instrumentRun;
  channel->keyOff = 0;
  // An envelope that is off keeps its state: the release and Lxx still read it.
  if (instrument->volumeTypeInFile & ENV_ON) RestartEnvelope(&run->volumeEnvelope);
  if (instrument->panTypeInFile & ENV_ON) RestartEnvelope(&run->panEnvelope);
  run->fadeoutSpeed = instrument->fadeoutInFile;
  run->fadeoutVolume = kFadeoutFull;
  AutoVibrato vibrato = AutoVibratoOf(instrument);
  if (vibrato.depth > 0) {
    run->autoVibratoPosition = 0;
    if (vibrato.sweep > 0) {
      run->autoVibratoDepth = 0;
      run->autoVibratoSweep = (vibrato.depth << 8) / vibrato.sweep;
    } else {
      run->autoVibratoDepth = vibrato.depth << 8;
      run->autoVibratoSweep = 0;
    }
  }
}

void TrackerKeyOff(Channel* channel, const Instrument* instrument) {
  InstrumentRun* run = &channel->instrumentRun;
  channel->keyOff = 1;
  EnvelopeShape volume = VolumeEnvelopeShape(instrument);
  if (volume.type & ENV_ON) {
    PullEnvelopeClockBack(&run->volumeEnvelope, volume);
  } else {
    channel->volume = 0;
    channel->outVolume = 0;
    channel->noteControl |= NOTE_VOLUME;
  }
  // The tracker tests the wrong flag here: it pulls back the panning clock only when the
  // panning envelope is off. A panning envelope held at its sustain point therefore
  // stays held after the release.
  EnvelopeShape pan = PanEnvelopeShape(instrument);
  if ((pan.type & ENV_ON) == 0) PullEnvelopeClockBack(&run->panEnvelope, pan);
}

void TrackerSetEnvelopePosition(Channel* channel, const Instrument* instrument, uint8_t position) {
  InstrumentRun* run = &channel->instrumentRun;
  EnvelopeShape volume = VolumeEnvelopeShape(instrument);
  if (volume.type & ENV_ON) SetEnvelopeClock(&run->volumeEnvelope, volume, position);
  // The tracker moves the panning envelope when the volume envelope has a sustain point,
  // whether the panning envelope is on or not.
  if (volume.type & ENV_SUSTAIN) SetEnvelopeClock(&run->panEnvelope, PanEnvelopeShape(instrument), position);
}

void TrackerStepInstrument(Channel* channel, const Instrument* instrument, const Player* player) {
  InstrumentRun* run = &channel->instrumentRun;
  bool released = channel->keyOff != 0;
  uint8_t changes = 0;
  if (released) {
    StepFadeout(run);
    changes |= NOTE_VOLUME;
  }

  int32_t envelopeLevel = kLevelTop;
  EnvelopeShape volume = VolumeEnvelopeShape(instrument);
  if (volume.type & ENV_ON) {
    envelopeLevel = StepEnvelope(&run->volumeEnvelope, volume, released);
    if (envelopeLevel > kLevelTop) envelopeLevel = kLevelTop;
    changes |= NOTE_VOLUME;
  }
  int64_t product = VolumeProduct(channel, player, envelopeLevel);
  int32_t finalVolume = FinalVolume(product);
  float finalGain = FinalGain(product);

  int32_t pan = channel->outPan < 0 ? 0 : (channel->outPan > 255 ? 255 : channel->outPan);
  EnvelopeShape panShape = PanEnvelopeShape(instrument);
  if (panShape.type & ENV_ON) {
    pan = EnvelopedPan(pan, StepEnvelope(&run->panEnvelope, panShape, released));
    changes |= NOTE_PAN;
  }

  int32_t period = channel->outPeriod;
  AutoVibrato vibrato = AutoVibratoOf(instrument);
  if (vibrato.depth > 0) {
    period = VibratedPeriod(channel, vibrato);
    changes |= NOTE_FREQUENCY;
  }

  // Whatever else changed them (effects, global volume) reaches the voice as well.
  if (finalVolume != channel->finalVolume || finalGain != channel->finalGain) changes |= NOTE_VOLUME;
  if (pan != channel->finalPan) changes |= NOTE_PAN;
  if (period != channel->finalPeriod) changes |= NOTE_FREQUENCY;
  channel->finalVolume = finalVolume;
  channel->finalGain = finalGain;
  channel->finalPan = pan;
  channel->finalPeriod = period;
  channel->noteControl |= changes;
}
