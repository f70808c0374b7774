// The volume envelope step, the fade-out after a release, and the silence of a released
// note whose instrument has no volume envelope. Tick 0 and the later ticks share them.
#include "sequencer/sequencer.h"

namespace {

const int32_t kFracOne = 65536;         // 1.0 in 16.16
const int32_t kFracTop = 64 * kFracOne;  // the highest level, 64, in 16.16
const int32_t kPointSlots = 20;         // EnvelopePoint slots of an instrument

// A point's level; levels above the top of the scale are read as the top, so that the
// 16.16 level and its per-tick delta stay within 32 bits.
int32_t Level(const EnvelopePoint* points, int32_t index) {
  int32_t y = points[index].y;
  return y > 64 ? 64 : y;
}

}  // namespace

void ProcessEnvelope(Channel* channel, int32_t* point, int32_t* tick, uint8_t type, uint8_t numPoints,
                     const EnvelopePoint* points, uint8_t loopEnd, uint8_t loopStart, uint8_t sustain,
                     int32_t* value, int32_t* frac, uint8_t* stopped, int32_t* delta, uint8_t changeBit) {
  int32_t count = numPoints < kPointSlots ? numPoints : kPointSlots;
  int32_t p = *point;
  if (p >= 0 && p < count) {
    if (*tick == (int32_t)points[p].x) {
      // Arrived at point p. A loop end sends the envelope back to the loop start (a
      // loop start beyond the points in use is no loop).
      if ((type & ENV_LOOP) && p == (int32_t)loopEnd && (int32_t)loopStart < count) {
        p = loopStart;
        *point = p;
        *tick = points[p].x;
      }
      if (p == count - 1) {
        *value = Level(points, p);
        *stopped = 1;
        channel->noteControl |= changeBit;
        return;
      }
      if ((type & ENV_SUSTAIN) && p == (int32_t)sustain && channel->keyOff == 0) {
        // Held: the clock stands, so the next tick arrives here again.
        *value = Level(points, p);
        channel->noteControl |= changeBit;
        return;
      }
      int32_t y0 = Level(points, p);
      int32_t y1 = Level(points, p + 1);
      int32_t dx = (int32_t)points[p + 1].x - (int32_t)points[p].x;
      *delta = dx == 0 ? 0 : (y1 * kFracOne - y0 * kFracOne) / dx;  // truncates toward zero
      *frac = y0 * kFracOne;
      *point = p + 1;
    } else {
      // Between points. Points whose x does not increase can leave the clock past the
      // next point for good; the level then stays within the scale.
      int32_t next = *frac + *delta;
      if (next < 0) next = 0;
      if (next > kFracTop) next = kFracTop;
      *frac = next;
    }
  }
  *value = *frac >> 16;
  *tick += 1;
  channel->noteControl |= changeBit;
}

void StepVolumeEnvelope(Channel* channel, const Instrument* instrument) {
  if ((instrument->volumeType & ENV_ON) == 0 || channel->envVolStopped) return;
  ProcessEnvelope(channel, &channel->envVolPoint, &channel->envVolTick, instrument->volumeType,
                  instrument->numVolumePoints, instrument->volumePoints, instrument->volumeLoopEnd,
                  instrument->volumeLoopStart, instrument->volumeSustain, &channel->envVolValue,
                  &channel->envVolFrac, &channel->envVolStopped, &channel->envVolDelta, NOTE_VOLUME);
}

void StepFadeout(Channel* channel, const Instrument* instrument) {
  if (!channel->keyOff) return;
  channel->fadeoutVolume -= (int32_t)instrument->fadeout;
  if (channel->fadeoutVolume < 0) channel->fadeoutVolume = 0;
  channel->noteControl |= NOTE_VOLUME;
}

void ApplyKeyOffWithoutEnvelope(Channel* channel, const Instrument* instrument) {
  if ((instrument->volumeType & ENV_ON) == 0 && channel->keyOff) channel->envVolValue = 0;
}
