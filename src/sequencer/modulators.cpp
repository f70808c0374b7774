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
