// The three channel modulators shared by tick 0, the volume column and the later ticks:
// tone portamento, vibrato and tremolo, with the wave shape that the last two share.
#include "sequencer/sequencer.h"

namespace {

// |sin(p x 2pi / 64)| x 256 rounded, for p = 0..16 (a quarter of the 64-position cycle).
const uint16_t kSineQuarter[17] = {0, 25, 50, 74, 98, 121, 142, 162, 181, 198, 213, 226, 237, 245, 251, 255, 256};

// Adds a speed to a position in 8 bits, read as signed, wrapping above 31 by one cycle.
int8_t AdvancePosition(int8_t position, uint8_t speed) {
  int8_t p = (int8_t)(uint8_t)((uint8_t)position + speed);
  if (p > 31) p = (int8_t)(p - 64);
  return p;
}

}  // namespace

int32_t SineMagnitude(int8_t position) {
  // The magnitude repeats every half cycle (32 positions) and is symmetric about 16.
  int32_t a = position < 0 ? -(int32_t)position : (int32_t)position;
  a &= 31;
  if (a > 16) a = 32 - a;
  return kSineQuarter[a];
}

void TonePortamento(Channel* channel) {
  int32_t step = (int32_t)channel->portaSpeed * 4;
  if (channel->period < channel->portaTarget) {
    channel->period += step;
    if (channel->period > channel->portaTarget) channel->period = channel->portaTarget;
  } else if (channel->period > channel->portaTarget) {
    channel->period -= step;
    if (channel->period < channel->portaTarget) channel->period = channel->portaTarget;
  }
  channel->noteControl |= NOTE_FREQUENCY;
}

void Vibrato(Channel* channel) {
  int32_t v = SineMagnitude(channel->vibratoPosition);
  int32_t e = (v * (int32_t)channel->vibratoDepth) >> 5;
  e &= ~3;
  channel->periodDelta = channel->vibratoPosition >= 0 ? -e : e;
  channel->noteControl |= NOTE_FREQUENCY;
}

void AdvanceVibratoPosition(Channel* channel) {
  channel->vibratoPosition = AdvancePosition(channel->vibratoPosition, channel->vibratoSpeed);
}

void Tremolo(Channel* channel) {
  int32_t v = SineMagnitude(channel->tremoloPosition);
  int32_t d = ((int32_t)channel->tremoloDepth * v) >> 6;
  if (channel->tremoloPosition >= 0) {
    if (channel->volume + d > 64) d = 64 - channel->volume;
  } else {
    if (channel->volume - d < 0) d = channel->volume;
    d = -d;
  }
  channel->volumeDelta = d;
  channel->tremoloPosition = AdvancePosition(channel->tremoloPosition, channel->tremoloSpeed);
  channel->noteControl |= NOTE_VOLUME;
}

// ---- Tracker playback: vibrato, tremolo and tone portamento as the tracker runs them ----

namespace {

// floor(255 x sin(i x pi / 32)) for i = 0..16: half a wave cycle is 32 steps.
const uint8_t kTrackerSineQuarter[17] = {0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253, 255};

// The wave's magnitude, 0..255, at a phase (0..255, one cycle; the sign is the phase's
// upper half). signPhase decides the ramp's direction (the tremolo reads the vibrato's).
int32_t WaveMagnitude(uint8_t wave, uint8_t phase, uint8_t signPhase) {
  int32_t step = (phase >> 2) & 31;
  switch (wave & 3) {
    case 0:
      return kTrackerSineQuarter[step <= 16 ? step : 32 - step];
    case 1: {
      int32_t ramp = step << 3;
      return (signPhase & 0x80) ? 255 - ramp : ramp;
    }
    default:
      return 255;
  }
}

}  // namespace

void TrackerVibrato(Channel* channel) {
  int32_t v = WaveMagnitude(channel->waveControl, channel->vibratoPhase, channel->vibratoPhase);
  v = (v * channel->vibratoDepth) >> 5;
  channel->outPeriod = (uint16_t)((channel->vibratoPhase & 0x80) ? channel->period - v : channel->period + v);
  channel->vibratoPhase = (uint8_t)(channel->vibratoPhase + channel->vibratoStep);
}

void TrackerTremolo(Channel* channel) {
  int32_t v = WaveMagnitude(channel->waveControl >> 4, channel->tremoloPhase, channel->vibratoPhase);
  v = (v * channel->tremoloDepth) >> 6;
  int32_t volume = (channel->tremoloPhase & 0x80) ? channel->volume - v : channel->volume + v;
  if (volume < 0) volume = 0;
  if (volume > 64) volume = 64;
  channel->outVolume = volume;
  channel->tremoloPhase = (uint8_t)(channel->tremoloPhase + channel->tremoloStep);
}

void TrackerTonePortamento(Player* player, Channel* channel) {
  if (channel->portaDirection == 0) return;
  // 16-bit periods: falling compares as signed numbers, rising as unsigned ones.
  if (channel->portaDirection == 2) {
    channel->period = (uint16_t)(channel->period - channel->portaStep);
    if ((int16_t)channel->period <= (int16_t)channel->portaTarget) {
      channel->portaDirection = 1;
      channel->period = channel->portaTarget;
    }
  } else {
    channel->period = (uint16_t)(channel->period + channel->portaStep);
    if (channel->period >= channel->portaTarget) {
      channel->portaDirection = 1;
      channel->period = channel->portaTarget;
    }
  }
  channel->outPeriod = channel->semitoneSlide ? TrackerSnapPeriod(player, channel, channel->period, 0) : channel->period;
}
