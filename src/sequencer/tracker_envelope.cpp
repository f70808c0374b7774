// Tracker playback: an envelope's tick step, its release and its L position. The clock
// counts in 16 bits and the level is kept in 16 bits as 1/256 steps, with the tracker's
// wrap-arounds, so that even envelopes whose points do not follow the rules play as the
// tracker plays them.
#include "sequencer/tracker_envelope.h"

namespace {

const int32_t kClockMask = 0xFFFF;     // the clock wraps at 65536 ticks
const int32_t kLevelTop = 64 * 256;    // level 64 in 1/256 steps
const int32_t kHighestX = 32767;       // x positions beyond this read as this
const int32_t kHighestIndex = 11;      // sustain and loop indices beyond this read as this

int32_t PointX(const EnvelopeShape& shape, int32_t index) {
  int32_t x = shape.points[index].x;
  return x > kHighestX ? kHighestX : x;
}

// A point's level in 1/256 steps.
int32_t PointLevel(const EnvelopeShape& shape, int32_t index) {
  int32_t y = shape.points[index].y;
  return (y > shape.topLevel ? shape.topLevel : y) * 256;
}

// Level change per tick from point `from` to point from + 1, whose x lies dx ticks later
// (dx > 0), truncated toward zero.
int32_t SegmentDelta(const EnvelopeShape& shape, int32_t from, int32_t dx) {
  int32_t rise = (PointLevel(shape, from + 1) - PointLevel(shape, from)) / 256;
  return (int16_t)((rise * 256) / dx);
}

int32_t ClampIndex(uint8_t index) { return index > kHighestIndex ? kHighestIndex : index; }

EnvelopeShape Shape(const EnvelopePoint* points, uint8_t count, uint8_t type, uint8_t sustain, uint8_t loopStart,
                    uint8_t loopEnd, int32_t topLevel) {
  EnvelopeShape shape;
  shape.points = points;
  shape.count = count > 12 ? 12 : count;
  shape.type = type;
  shape.sustain = ClampIndex(sustain);
  shape.loopStart = ClampIndex(loopStart);
  shape.loopEnd = ClampIndex(loopEnd);
  shape.topLevel = topLevel;
  return shape;
}

}  // namespace

EnvelopeShape VolumeEnvelopeShape(const Instrument* instrument) {
  return Shape(instrument->volumePoints, instrument->numVolumePoints, instrument->volumeTypeInFile,
               instrument->volumeSustain, instrument->volumeLoopStart, instrument->volumeLoopEnd, 64);
}

// Panning levels stop at 63: at 64 the swing of a centred pan would reach 128, which the
// tracker's signed 8-bit swing cannot hold.
EnvelopeShape PanEnvelopeShape(const Instrument* instrument) {
  return Shape(instrument->panPoints, instrument->numPanPoints, instrument->panTypeInFile, instrument->panSustain,
               instrument->panLoopStart, instrument->panLoopEnd, 63);
}

void RestartEnvelope(EnvelopeRun* run) {
  run->tick = kClockMask;  // one step before 0
  run->point = 0;
}

int32_t StepEnvelope(EnvelopeRun* run, const EnvelopeShape& shape, bool released) {
  run->tick = (run->tick + 1) & kClockMask;
  int32_t p = run->point;
  if (run->tick == PointX(shape, p)) {
    run->level = PointLevel(shape, p);
    // The loop end sends the envelope back to the loop start, except after the release
    // when the loop end is also the sustain point: the release leaves the loop there.
    bool sustainHere = (shape.type & ENV_SUSTAIN) && p == shape.sustain;
    if ((shape.type & ENV_LOOP) && p == shape.loopEnd && !(sustainHere && released)) {
      p = shape.loopStart;
      run->tick = PointX(shape, p);
      run->level = PointLevel(shape, p);
    }
    bool held = (shape.type & ENV_SUSTAIN) && p == shape.sustain && !released;
    if (p + 1 >= shape.count || held) {
      // At the last point, or held at the sustain point: the level stands (the clock
      // runs on, and the point is not moved on).
      run->delta = 0;
    } else {
      run->point = p + 1;
      int32_t dx = PointX(shape, p + 1) - PointX(shape, p);
      if (dx > 0) {
        run->delta = SegmentDelta(shape, p, dx);
        return run->level;
      }
      run->delta = 0;
    }
  }
  run->level = (int16_t)(run->level + run->delta);
  int32_t level = run->level;
  // A level that has left the scale (points whose x does not increase can leave the
  // clock stepping past them) is read by its upper byte: 65..160 as the top, the rest
  // (negative levels) as 0; it then stops moving.
  uint8_t upper = (uint8_t)(level >> 8);
  if (upper > 64) {
    level = upper <= 160 ? kLevelTop : 0;
    run->delta = 0;
  }
  return level;
}

void PullEnvelopeClockBack(EnvelopeRun* run, const EnvelopeShape& shape) {
  int32_t x = PointX(shape, run->point);
  if (run->tick >= x) run->tick = (x - 1) & kClockMask;
}

void SetEnvelopeClock(EnvelopeRun* run, const EnvelopeShape& shape, int32_t position) {
  run->tick = (position - 1) & kClockMask;
  // The first point whose x lies beyond the position ends the segment the position is
  // on; without one the envelope stands at its last point.
  int32_t next = 1;
  while (next < shape.count && position >= PointX(shape, next)) next++;
  int32_t point;
  bool settle;  // take the level of `point` as it stands, no slope
  if (shape.count < 2 || next >= shape.count) {
    point = shape.count < 2 ? 0 : shape.count - 1;
    settle = true;
  } else {
    int32_t from = next - 1;
    int32_t into = position - PointX(shape, from);  // ticks past point `from`
    int32_t dx = PointX(shape, next) - PointX(shape, from);
    if (into == 0) {
      // Exactly on a point: the next step arrives there and sets the level itself.
      point = from;
      settle = false;
    } else if (dx <= 0) {
      // A segment that does not advance: the tracker stands one point further back.
      point = from - 1 < 0 ? 0 : from - 1;
      settle = true;
    } else {
      run->delta = SegmentDelta(shape, from, dx);
      run->level = (int16_t)(PointLevel(shape, from) + (int16_t)(run->delta * (into - 1)));
      point = next;
      settle = false;
    }
  }
  if (settle) {
    run->delta = 0;
    run->level = PointLevel(shape, point);
  }
  run->point = point;
}
