// A channel's state: what its notes, instrument and effects have made of it, and the voice
// it drives.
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
  int32_t outPeriod;         // period after arpeggio and vibrato, before auto-vibrato, 0..65535 (16 bits)
  int32_t finalVolume;       // volume the voice plays: 0..65536 (65536 = full), as reported
  float finalGain;           // the same as the tracker's float gain, 0..1.0: what the voice plays
  int32_t finalPan;          // pan the voice plays, 0..255 (128 = middle)
  int32_t finalPeriod;       // period the voice plays, after auto-vibrato, 0..65535 (0: no frequency)
  InstrumentRun instrumentRun;  // envelopes, fade-out and auto-vibrato of the playing instrument

  // Tracker playback: the row's cell as the later ticks see it. period is the channel's
  // own period (0..65535: 16 bits, as slides wrap it) and volume its own volume (0..64); the pan lives in outPan.
  uint8_t effect;                  // effect of the current row, 0..35 (0 with parameter 0: none)
  uint8_t parameter;               // its parameter, 0..255
  uint8_t volumeColumn;            // volume-column byte of the current row, 0..255 as in the file
  uint8_t cellNote;                // note of the current row, 0 none, 1..96, 255 release (for EDx)
  uint8_t cellInstrument;          // instrument number of the current row, 0 none, 1..128 (for EDx)
  uint8_t instrumentNumber;        // instrument a note takes, 1..128; 0 = none yet
  uint8_t noteNumber;              // last note triggered, 1..96; 0 = none yet (retriggers use it)
  const Instrument* playingInstrument;  // instrument of the last note; null before the first
  Sample* playingSample;           // sample of the last note; null before the first
  int8_t finetune;                 // finetune of the playing note, -128..127 (E5x sets it)
  int8_t relativeNote;             // relative note of the playing sample, semitones, -128..127
  uint8_t defaultVolume;           // playing sample's volume, 0..64, restored by an instrument number
  uint8_t defaultPan;              // playing sample's pan, 0..255, restored by an instrument number
  uint8_t trigger;                 // 1: the voice restarts on this tick
  uint32_t sampleStart;            // frame the next voice start begins at (9xx), 0..65280
  uint8_t sampleOffsetMemory;      // last nonzero 9xx parameter, 256 frames per unit
  int32_t portaStep;               // tone portamento, periods per later tick, 0..1020
  uint8_t portaDirection;          // 0 at the target, 1 period rising (or reached), 2 period falling
  uint8_t semitoneSlide;           // E3x: 1 = tone portamento heard in whole semitones
  uint8_t waveControl;             // E4x low nibble, E7x high nibble: wave 0..3, +4 = phase kept
  uint8_t vibratoPhase;            // 0..255, one cycle; 128..255 is the lower half
  uint8_t vibratoStep;             // phase added per later tick, 0..60 (4 x the speed digit)
  uint8_t tremoloPhase;            // 0..255, one cycle
  uint8_t tremoloStep;             // phase added per later tick, 0..60
  uint8_t extraFinePortaUpMemory;  // last nonzero X1x parameter digit, 1..15; 0 none
  uint8_t extraFinePortaDownMemory;   // last nonzero X2x parameter digit, 1..15; 0 none
  uint8_t fineVolumeSlideDownMemory;  // last nonzero EBx digit, 1..15; 0 none
  uint8_t globalVolumeSlideMemory;    // last nonzero Hxy parameter, 1..255; 0 none
  uint8_t panSlideMemory;          // last nonzero Pxy parameter, 1..255; 0 none
  uint8_t retrigInterval;          // Rxy: ticks between retriggers, 0..15
  uint8_t retrigVolumeMode;        // Rxy: volume change per retrigger, 0..15
  uint8_t retrigCounter;           // ticks since the last retrigger, 0..15
  uint8_t tremorParameter;         // last nonzero Txy parameter, 1..255; 0 none
  uint8_t tremorState;             // bit 7: sounding; bits 0..6: ticks left in the phase
  uint8_t loopRow;                 // E60: row the pattern loop returns to, 0..255
  uint8_t loopCount;               // E6x: repeats left, 0..15

  uint32_t notesStarted;           // notes started on this channel since the start (wraps)
};
