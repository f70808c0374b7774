// Tracker playback: what an instrument does to a channel on every tick, after the
// effects: the fade-out after a release, the volume and panning envelopes, the
// auto-vibrato, and from them the channel's final volume, pan and period.
#pragma once
#include <stdint.h>

#include "song/song.h"

struct Channel;
struct Player;

// One envelope's running state.
struct EnvelopeRun {
  int32_t tick;   // envelope clock in ticks, 0..65535 (wraps); 65535 after a trigger, so the first step is 0
  int32_t point;  // index of the point the clock is heading for (or stands at), 0..11
  int32_t level;  // level in 1/256 steps, kept in 16 bits signed; 0..64 x 256 on a well-formed envelope
  int32_t delta;  // level change per tick on the current segment, 1/256 steps; 0 when held or stopped
};

struct InstrumentRun {
  EnvelopeRun volumeEnvelope;  // of the instrument's volume envelope
  EnvelopeRun panEnvelope;     // of the instrument's panning envelope
  int32_t fadeoutVolume;       // 32768 (full) down to 0
  int32_t fadeoutSpeed;        // taken from the instrument at the trigger, 0..65535 per tick; 0 once faded out
  uint8_t autoVibratoPosition; // 0..255, one cycle
  int32_t autoVibratoDepth;    // current depth x 256, 0..255 x 256 (grows during the sweep)
  int32_t autoVibratoSweep;    // depth x 256 added per tick during the sweep, 0..255 x 256; 0 = done
};

// A note triggers the instrument: the release is cleared (keyOff 0), envelopes that are
// on restart (their first step arrives at point 0), the fade-out is full again and the
// auto-vibrato restarts (position 0, sweep from 0). Envelopes that are off keep their state.
void TrackerTriggerInstrument(Channel* channel, const Instrument* instrument);
// A release (key-off note, Kxx): sets keyOff; the volume envelope's clock is pulled back so
// that it passes its sustain; without a volume envelope the channel's volume and
// outVolume drop to 0 (NOTE_VOLUME). As in the tracker, the panning clock is pulled back
// only when the panning envelope is off, so a held panning envelope stays held.
void TrackerKeyOff(Channel* channel, const Instrument* instrument);
// Lxx: the volume envelope (when on) moves so that its next step is tick `position`; the
// panning envelope moves too when the volume envelope has a sustain point (as the tracker does).
void TrackerSetEnvelopePosition(Channel* channel, const Instrument* instrument, uint8_t position);
// Every tick, after the effects: fade-out, envelopes and auto-vibrato; sets the channel's
// finalVolume, finalPan and finalPeriod from its outVolume, outPan and outPeriod and the
// song's global volume. Adds NOTE_VOLUME, NOTE_PAN and NOTE_FREQUENCY to noteControl for
// each final value that changed, and on every tick that a fade-out, an envelope or the
// auto-vibrato is running.
void TrackerStepInstrument(Channel* channel, const Instrument* instrument, const Player* player);

