// Tracker playback: what an instrument does to a channel on every tick, after the
// effects: the fade-out after a release, the volume and panning envelopes, the
// auto-vibrato, and from them the channel's final volume, pan and period.
#pragma once
#include <stdint.h>

#include "song/song.h"

struct Channel;

// One envelope's running state.
struct EnvelopeRun {
  int32_t tick;   // envelope clock, ticks since the trigger (or the L position)
  int32_t point;  // index of the point being left, 0..11
  int32_t level;  // level in 1/256 steps, 0..64 x 256
  int32_t delta;  // level change per tick on the current segment, 1/256 steps
};

struct InstrumentRun {
  EnvelopeRun volumeEnvelope;  // of the instrument's volume envelope
  EnvelopeRun panEnvelope;     // of the instrument's panning envelope
  int32_t fadeoutVolume;       // 32768 (full) down to 0
  int32_t fadeoutSpeed;        // taken from the instrument at the trigger, per tick
  uint8_t autoVibratoPosition; // 0..255, one cycle
  int32_t autoVibratoDepth;    // current depth x 256 (grows during the sweep)
  int32_t autoVibratoSweep;    // depth x 256 added per tick during the sweep; 0 = done
};

// A note triggers the instrument: envelopes restart, fade-out full, auto-vibrato restarts.
void TrackerTriggerInstrument(Channel* channel, const Instrument* instrument);
// A release (key-off note, Kxx): envelopes pass their sustain; without a volume
// envelope the channel's volume drops to 0.
void TrackerKeyOff(Channel* channel, const Instrument* instrument);
// Lxx: both envelopes' clocks jump to the given tick.
void TrackerSetEnvelopePosition(Channel* channel, const Instrument* instrument, uint8_t position);
// Every tick, after the effects: fade-out, envelopes and auto-vibrato; sets the channel's
// finalVolume, finalPan and finalPeriod from its outVolume, outPan and outPeriod and the
// song's global volume, and marks them for the voice (noteControl).
void TrackerStepInstrument(Channel* channel, const Instrument* instrument, const Song* song);
