// Tracker playback: one instrument envelope (volume or panning) as the tracker steps it,
// shared by both envelopes of an instrument.
#pragma once
#include <stdint.h>

#include "sequencer/tracker_instrument.h"
#include "song/song.h"

// An instrument's envelope as the tracker reads it: the file's type bits, indices kept
// within the 12 points, x within 0..32767 and levels within 0..topLevel.
struct EnvelopeShape {
  const EnvelopePoint* points;  // the instrument's points; the first 12 are read
  int32_t count;                // points in use, 0..12
  uint8_t type;                 // ENV_ON | ENV_SUSTAIN | ENV_LOOP as the file gives them
  int32_t sustain;              // sustain point index, 0..11
  int32_t loopStart;            // loop's first point index, 0..11
  int32_t loopEnd;              // loop's last point index, 0..11
  int32_t topLevel;             // highest level a point may have: 64 (volume) or 63 (panning)
};

EnvelopeShape VolumeEnvelopeShape(const Instrument* instrument);
EnvelopeShape PanEnvelopeShape(const Instrument* instrument);

// Restarts the envelope so that its first step arrives at point 0.
void RestartEnvelope(EnvelopeRun* run);
// Advances the envelope by one tick; the level of this tick in 1/256 steps, 0..64 x 256
// (a level outside the scale reads as its nearer end).
int32_t StepEnvelope(EnvelopeRun* run, const EnvelopeShape& shape, bool released);
// The release: a clock at or past the point it is heading for (or held at) goes back to
// one tick before it, so that the next step arrives there again and passes the sustain.
void PullEnvelopeClockBack(EnvelopeRun* run, const EnvelopeShape& shape);
// Moves the envelope to a clock position (Lxx): the next step is tick `position`.
void SetEnvelopeClock(EnvelopeRun* run, const EnvelopeShape& shape, int32_t position);
