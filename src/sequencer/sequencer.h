// The sequencer: per-channel state, the tick driver and tempo, row and later-tick
// processing, envelope, volume column, modulators and the voice update.
#pragma once
#include <stdint.h>

#include "mixer/voice.h"
#include "sequencer/tracker_instrument.h"
#include "song/song.h"

// Change bits collected in Channel::noteControl for UpdateVoice.
enum : uint8_t { NOTE_FREQUENCY = 1, NOTE_VOLUME = 2, NOTE_PAN = 4, NOTE_TRIGGER = 8 };

struct Channel {
  uint8_t keyNote;                  // last note, 0-based (0..95), before the relative note
  uint8_t noteControl;              // NOTE_* bits of this tick
  Voice* voice;                     // voice i or its partner i + 32; never null while playing
  int32_t period;                   // current period without periodDelta; 64 per semitone
  int32_t volume;                   // 0..64 (Cxx may leave up to 255)
  int32_t pan;                      // 0 left .. 255 right, 128 middle; not clamped here
  int32_t volumeDelta;              // tremolo offset for this tick
  int32_t periodDelta;              // vibrato or arpeggio offset for this tick
  int32_t envVolTick;               // envelope clock, ticks
  int32_t envVolPoint;              // index of the next point to reach
  int32_t envVolFrac;               // envelope level, 16.16, 0..64 x 65536
  int32_t envVolValue;              // envelope level 0..64
  int32_t envVolDelta;              // level change per tick on this segment, 16.16
  uint8_t envVolStopped;            // 1 once the last point is reached
  int32_t fadeoutVolume;            // 65536 (full) down to 0
  uint8_t keyOff;                   // 1 once the note is released
  uint8_t instrument;               // instrument index, 0-based
  int32_t notePeriod;               // period of the last note; tone portamento target
  uint8_t lastEffect;               // effect of the previous row's cell
  uint8_t portaDownMemory;          // last nonzero parameter of effect 2
  uint8_t portaUpMemory;            // last nonzero parameter of effect 1
  uint8_t volumeSlideMemory;        // last nonzero parameter of effects 5, 6 and A
  int32_t portaTarget;              // period tone portamento slides toward
  uint8_t portaSpeed;               // tone portamento step, x 4 periods per tick
  int8_t vibratoPosition;           // -32..31
  uint8_t vibratoSpeed;             // 0..15 positions per later tick
  uint8_t vibratoDepth;             // 0..15
  int8_t tremoloPosition;           // -32..31
  uint8_t tremoloSpeed;             // 0..15 positions per later tick
  uint8_t tremoloDepth;             // 0..15
  uint8_t fineVolumeSlideUpMemory;  // last nonzero EAx
  uint8_t finePortaUpMemory;        // last nonzero E1x
  uint8_t finePortaDownMemory;      // last nonzero E2x

  // Tracker playback only. volume is the channel's own volume (0..64) and pan its own
  // pan (0..255); these are what the effects and the instrument make of them.
  int32_t outVolume;         // volume after tremolo and tremor, 0..64
  int32_t outPan;            // pan before the panning envelope, 0..255
  int32_t outPeriod;         // period after arpeggio and vibrato, before auto-vibrato
  int32_t finalVolume;       // volume the voice plays: 0..65536 (65536 = full)
  int32_t finalPan;          // pan the voice plays, 0..255 (128 = middle)
  int32_t finalPeriod;       // period the voice plays, after auto-vibrato
  InstrumentRun instrumentRun;  // envelopes, fade-out and auto-vibrato of the playing instrument
};

extern Channel channels[32];

// Tick driver and tempo.
void SongTick(Song* song);
void SetBpm(Song* song, int32_t tempo);

// The one place that writes channel state into voices.
void UpdateVoice(Channel* channel, Sample* sample, Song* song);

// Tick 0 of a row, and the reset a cell's instrument number causes.
void ProcessRow(Song* song);
void ResetChannelForInstrument(Channel* channel, Sample* sample);

// The instrument and sample a channel plays on this tick: emptyInstrument and
// emptySample when its instrument index is beyond the song's instruments, emptySample
// when the keymap names no sample. Shared by tick 0 and the later ticks.
void LookupInstrument(const Song* song, const Channel* channel, Instrument** instrument, Sample** sample);

// The cells of the song's current row (numChannels of them), or null when the current
// order names no pattern with cell storage.
const NoteCell* CurrentRowCells(const Song* song);

// Channels the sequencer walks: numChannels, at most the 32 channel records.
int32_t ActiveChannelCount(const Song* song);

// Volume envelope step (written for any envelope).
void ProcessEnvelope(Channel* channel, int32_t* point, int32_t* tick, uint8_t type, uint8_t numPoints,
                     const EnvelopePoint* points, uint8_t loopEnd, uint8_t loopStart, uint8_t sustain,
                     int32_t* value, int32_t* frac, uint8_t* stopped, int32_t* delta, uint8_t changeBit);

// The per-tick volume steps shared by tick 0 and the later ticks: the volume envelope
// step (when the instrument has an envelope that has not stopped) and the fade-out after
// a release.
void StepVolumeEnvelope(Channel* channel, const Instrument* instrument);
void StepFadeout(Channel* channel, const Instrument* instrument);
// Tick 0 only: a released note on an instrument without a volume envelope goes silent.
void ApplyKeyOffWithoutEnvelope(Channel* channel, const Instrument* instrument);

// Volume column, on tick 0 and on the later ticks.
void ProcessVolumeColumn(Channel* channel, uint8_t volumeByte);
void ProcessVolumeColumnTick(Channel* channel, uint8_t volumeByte);

// The later ticks of a row.
void ProcessTickEffects(Song* song);

// Slides keep the period within +-kPeriodLimit. Past +-14317056 the frequency without
// linear frequencies is already 0 Hz, and with them far beyond the frequency clamp, so
// the limit changes nothing heard, whatever the tick's offset; it keeps long slides
// from overflowing.
const int32_t kPeriodLimit = 1 << 24;
inline int32_t SlidePeriod(int32_t period, int32_t amount) {
  int64_t slid = (int64_t)period + (int64_t)amount;
  if (slid > kPeriodLimit) slid = kPeriodLimit;
  if (slid < -kPeriodLimit) slid = -kPeriodLimit;
  return (int32_t)slid;
}

// Modulators.
int32_t SineMagnitude(int8_t position);
void TonePortamento(Channel* channel);
void Vibrato(Channel* channel);
void AdvanceVibratoPosition(Channel* channel);
void Tremolo(Channel* channel);
