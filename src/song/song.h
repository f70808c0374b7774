// One loaded song: header values, order table, unpacked patterns, instruments with
// their envelopes, samples as 16-bit PCM, and the playback position.
#pragma once
#include <stdint.h>

#include "io/file_callbacks.h"

enum : uint16_t { SONG_LINEAR_FREQUENCIES = 1 };           // Song::flags bit 0
enum : uint8_t { LOOP_NONE = 1, LOOP_FORWARD = 2, LOOP_PINGPONG = 4 };  // Sample::loopMode
enum : uint8_t { ENV_ON = 1, ENV_SUSTAIN = 2, ENV_LOOP = 4 };  // envelope type bits

// One unpacked pattern cell.
struct NoteCell {
  uint8_t note;        // 0 none, 1..96 a note (1 = lowest C), 255 key off
  uint8_t instrument;  // 0 none, 1..128 (one more than the index into instruments)
  uint8_t volumeByte;  // volume-column byte as stored in the file
  uint8_t effect;      // effect number as stored in the file
  uint8_t parameter;   // effect parameter as stored in the file
};

struct Pattern {
  int32_t numRows;   // rows, 1..256
  NoteCell* cells;   // numRows x numChannels cells, row by row
};

struct Sample {
  int16_t* data;          // mono PCM, length + 8 values; null when length is 0
  uint32_t length;        // frames
  uint32_t loopStart;     // first frame of the loop
  uint32_t loopLength;    // frames in the loop (> 0 whenever length > 0)
  uint8_t defaultVolume;  // volume given to a channel by the instrument, 0..64
  int8_t finetune;        // -128..127
  int32_t defaultPan;     // pan given to a channel by the instrument, 0..255
  uint8_t bits;           // 8 or 16 as stored; 16 after loading for every sample with data
  uint8_t loopMode;       // LOOP_NONE, LOOP_FORWARD or LOOP_PINGPONG
  int8_t relativeNote;    // semitones added to the played note
};

struct EnvelopePoint {
  uint16_t x;  // position in ticks
  uint16_t y;  // level 0..64
};

struct Instrument {
  int32_t numSamples;              // 0..16
  Sample* samples[16];             // below numSamples owned; the rest point at emptySample
  uint8_t keymap[96];              // sample index for note n at entry n - 1; 16 or more = none
  EnvelopePoint volumePoints[20];  // volume envelope; the first 12 are loaded
  EnvelopePoint panPoints[20];     // panning envelope (played in tracker playback); the first 12 are loaded
  // From numVolumePoints to fadeout the layout follows the file, 16 bytes in one read.
  uint8_t numVolumePoints;  // points in use, 0..12
  uint8_t numPanPoints;     // points in use, 0..12
  uint8_t volumeSustain;    // index of the volume sustain point
  uint8_t volumeLoopStart;  // index of the volume loop's first point
  uint8_t volumeLoopEnd;    // index of the volume loop's last point
  uint8_t panSustain;       // index of the panning sustain point
  uint8_t panLoopStart;     // index of the panning loop's first point
  uint8_t panLoopEnd;       // index of the panning loop's last point
  uint8_t volumeType;       // ENV_ON | ENV_SUSTAIN | ENV_LOOP; 0 below 2 points
  uint8_t panType;          // the same bits for panning
  uint8_t vibratoType;      // auto-vibrato waveform as stored (tracker playback: 0 sine .. 3 ramp down)
  uint8_t vibratoSweep;     // auto-vibrato sweep as stored, ticks to full depth, 0..255 (0: at once)
  uint8_t vibratoDepth;     // auto-vibrato depth as stored, 0..255 (0: none)
  uint8_t vibratoRate;      // auto-vibrato rate as stored, positions of 256 per tick
  uint16_t fadeout;         // fade-out step per tick after key off: twice the file's value, 16 bits
  // The file's own values where the fields above are adjusted, for tracker playback.
  uint8_t volumeTypeInFile;  // volume envelope type bits as the file gives them
  uint8_t panTypeInFile;     // panning envelope type bits as the file gives them
  uint16_t fadeoutInFile;    // the file's fade-out value, 0..65535 (a step against a full 32768)
};

struct Song;
typedef void (*TickFunction)(Song* song);
// Supplies a sample's data in place of the file's: (zero-filled buffer of length x 2 + 16
// bytes, byte count, bits 8 or 16, instrument index, sample index), not delta-coded.
typedef void (*SampleLoadCallback)(void* buffer, int32_t byteCount, int32_t bits, int32_t instrumentIndex,
                                   int32_t sampleIndex);

struct Song {
  Pattern* patterns;              // numPatterns entries
  Instrument* instruments;        // numInstruments entries
  int32_t tickSamplesLeft;        // output frames left until the next tick
  int32_t samplesPerTick;         // output frames per tick at the current BPM, >= 1
  int16_t songLength;             // order entries in use, 0..256
  int16_t restartPosition;        // order to continue at after the last, below songLength
  int16_t numChannels;            // channels per row, 0..32
  int32_t usedPatterns;           // 1 + highest pattern number among the orders in use
  int32_t numPatterns;            // Pattern records: max(file's count, usedPatterns)
  int16_t numInstruments;         // Instrument records, 0..128
  uint16_t flags;                 // SONG_LINEAR_FREQUENCIES
  int16_t defaultSpeed;           // ticks per row at playback start, 1..31
  int16_t defaultBpm;             // beats per minute at playback start, 1..255
  uint8_t orderTable[256];        // pattern number per order position
  uint8_t defaultGlobalVolume;    // always 64
  int32_t globalVolume;           // 0..64, from defaultGlobalVolume at playback start
  int32_t tick;                   // tick within the row; 0 = the row's first tick
  int32_t speed;                  // ticks per row
  int32_t bpm;                    // beats per minute, as last given to SetBpm
  int32_t row;                    // current row of the current pattern
  int32_t order;                  // current order position
  int32_t patternDelay;           // extra ticks of the current row (no command sets it)
  int32_t nextRow;                // row to start at the next row change, -1 none
  int32_t nextOrder;              // order to start at the next row change, -1 none
  int32_t timeMs;                 // song time in ms, from clockSeconds and clockFrames (AdvanceSongClock)
  int32_t clockSeconds;           // whole seconds of frames mixed since playback start, >= 0
  int32_t clockFrames;            // frames mixed beyond clockSeconds, 0..mixRate - 1
  TickFunction tickFunction;      // null after loading; the playback reset sets the mode's (SongTick, TrackerTick)
  SampleLoadCallback sampleLoadCallback;  // null in the player
  uint8_t playback;               // PLAYBACK_COMPACT or PLAYBACK_TRACKER (song/playback_mode.h), set before playback
  // Tracker playback's row flow, gathered during a row and used at its last tick.
  int32_t breakRow;               // row the next order (or E6x) starts at, 0..255
  uint8_t breakFlag;              // 1: E6x sends the song back to breakRow in this pattern
  uint8_t jumpFlag;               // 1: B or D ends the pattern after this row
  uint8_t jumpSet;                // B: 0 none, 1 the next order follows jumpOrder, 2 out of range (order 0)
  int32_t jumpOrder;              // with jumpSet 1: order the next one follows, 0..255
  int32_t delayRows;              // EEx: x + 1, waiting for the end of the row; 0 none
  int32_t delayLeft;              // passes of the delayed row still to play, 0..16
};

// All-zero stand-ins for a missing sample or instrument; never released.
extern Sample emptySample;
extern Instrument emptyInstrument;

// Releases a song and everything it owns, after stopping playback; false for null.
bool SongFree(Song* song);

// Loads a song from a source through the file callbacks; null on failure.
Song* SongLoad(FileSource source, SampleLoadCallback callback);

// Fills a zero-filled song from an open file; on failure the song may hold a partly
// built content, which SongFree releases.
bool LoadXm(Song* song, SongFile* file);

// Why the last load failed, for tools (the player never shows it); "" after a success.
const char* SongLoadFailureReason();
