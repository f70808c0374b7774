// The sequencer: per-channel state, the tick driver and tempo, row and later-tick
// processing, envelope, volume column, modulators and the voice update.
#pragma once
#include <stdint.h>

#include "engine/player.h"
#include "sequencer/channel.h"
#include "song/song.h"


// Tick driver and tempo.
void SongTick(Player* player);
void SetBpm(Player* player, int32_t tempo);

// ---- Tracker playback ----
// The tick function of tracker playback, its tempo (floor(2.5 x mixRate / BPM) frames per
// tick) and its reset at playback start: tempo and speed brought into the tracker's ranges
// (32..255 BPM, 1..31 ticks per row), the flow state cleared, and every channel's tracker
// state cleared. Run after the shared reset (channels cleared and linked to their voices).
void TrackerTick(Player* player);
void TrackerSetBpm(Player* player, int32_t tempo);
void TrackerReset(Player* player);
// The last tick of a row: the next row and order from the row's jumps, breaks, loops and
// delay, left in nextRow and nextOrder (nextOrder -1 when the order stays).
void TrackerAdvance(Player* player);

// The period at a note index: 16 x note + 16 + floor(finetune / 8) for 0-based note 0..119
// (relative note included), 0..1935; indices outside are brought to the nearest end.
int32_t TrackerNotePeriod(const Player* player, int32_t index);
// The period of the note a period is heard as (rounded to a semitone, with the channel's
// finetune; only the lowest eight octaves are searched, as the tracker does), moved up by
// semitones: arpeggio and the semitone tone portamento.
int32_t TrackerSnapPeriod(const Player* player, const Channel* channel, int32_t period, int32_t semitones);

// Tick 0 of a row, for one channel, and the later ticks (and the repeats of a delayed row).
void TrackerRowChannel(Player* player, Channel* channel, const NoteCell* cell);
void TrackerTickChannel(Player* player, Channel* channel);
// The tick-0 effects of the effect column (after the volume column).
void TrackerRowEffect(Player* player, Channel* channel, uint8_t volumeColumnResult);

// Starting and releasing notes, as the commands that retrigger use them.
void TrackerTriggerNote(Player* player, Channel* channel, uint8_t note, uint8_t effect, uint8_t parameter);
void TrackerStartInstrument(Channel* channel);
void TrackerRelease(Channel* channel);
// The instrument of the channel's last note (emptyInstrument before the first).
const Instrument* TrackerPlayingInstrument(const Channel* channel);
// An instrument number given back: the playing sample's volume and pan.
void TrackerRestoreVolumes(Channel* channel);

// Volume column: tick 0 returns the byte as the Rxy check reads it afterwards.
uint8_t TrackerVolumeColumn(Channel* channel);
void TrackerVolumeColumnTick(Player* player, Channel* channel);

// A parameter of 0 takes the memory; any other becomes it. Returns the value to use.
uint8_t TrackerRemember(uint8_t* memory, uint8_t parameter);
// The channel's own volume and its heard volume, both set to a volume kept within 0..64.
void TrackerSetVolume(Channel* channel, int32_t volume);

// Effect groups (tick 0 / later ticks).
void TrackerVibrato(Channel* channel);
void TrackerTonePortamento(Player* player, Channel* channel);
void TrackerTremolo(Channel* channel);
void TrackerVolumeSlide(Channel* channel, uint8_t parameter);
void TrackerSlidePeriod(Channel* channel, int32_t amount);  // signed; 16 bits, the tracker's bounds
void TrackerFlowEffect(Player* player, Channel* channel);       // B, D, E6x, EEx, F at tick 0
void TrackerRetrigRow(Player* player, Channel* channel, uint8_t volumeColumnResult);  // Rxy at tick 0
void TrackerRetrigTick(Player* player, Channel* channel);       // E9x, ECx, EDx, Kxx, Rxy on later ticks

// Tracker playback's level: the gain of a full-volume voice heard on one side only
// (1.0 = unity; a centred one has 1/sqrt(2) of it on each side). 3/8 puts a song saved
// by the tracker about 0.1 dB below libopenmpt's default level (docs/tracker-level.md).
constexpr double kTrackerLevel = 0.375;

// The voice of a channel in tracker playback: restart, volume and pan (square-root law),
// frequency from finalPeriod.
void TrackerUpdateVoice(Channel* channel, Player* player);
// The voice a new note starts on: the channel's voice, or its partner when the old note
// still sounds (the old one then ramps down). Shared by both modes.
Voice* StartVoiceNote(Channel* channel);

// The tables a mode reads while it plays, filled before any playback (PlayerStart does it
// once for each mode): the frequencies and steps by period, the pan roots, the Amiga scale.
void FillVoiceTables(uint8_t playback);
void FillPitchTables();

// The one place that writes channel state into voices.
void UpdateVoice(Channel* channel, Sample* sample, Player* player);

// Tick 0 of a row, and the reset a cell's instrument number causes.
void ProcessRow(Player* player);
void ResetChannelForInstrument(Channel* channel, Sample* sample);

// The instrument and sample a channel plays on this tick: emptyInstrument and
// emptySample when its instrument index is beyond the song's instruments, emptySample
// when the keymap names no sample. Shared by tick 0 and the later ticks.
void LookupInstrument(const Player* player, const Channel* channel, Instrument** instrument, Sample** sample);

// The cells of the song's current row (numChannels of them), or null when the current
// order names no pattern with cell storage.
const NoteCell* CurrentRowCells(const Player* player);

// Channels the sequencer walks: numChannels, at most the 32 channel records.
int32_t ActiveChannelCount(const Player* player);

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
void ProcessTickEffects(Player* player);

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
