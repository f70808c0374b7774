// One loaded song: header values, order table, unpacked patterns, instruments with
// their envelopes and samples as 16-bit PCM.
#pragma once
#include <stdint.h>

#include "base/size_first.h"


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
  int16_t* data;          // mono PCM, length + 8 values (then a loop copy); null when length is 0
  uint32_t length;        // frames
  uint32_t loopStart;     // first frame of the loop
  uint32_t loopLength;    // frames in the loop (> 0 whenever length > 0)
  uint8_t defaultVolume;  // volume given to a channel by the instrument, 0..64
  int8_t finetune;        // -128..127
  uint16_t loopCopyFrames;  // frames of the copy of a short forward loop (song/loop_copy.h) after the
                            // data's length + 8 values, whole loops, 512..639; 0: none (none when size first)
  int32_t defaultPan;     // pan given to a channel by the instrument, 0..255
  uint8_t bits;           // 8 or 16 as stored; 16 after loading for every sample with data
  uint8_t loopMode;       // LOOP_NONE, LOOP_FORWARD or LOOP_PINGPONG
  int8_t relativeNote;    // semitones added to the played note
#if !SIZE_FIRST
  char name[22];          // the file's sample name, bytes as stored (not kept by a size-first build)
#endif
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
#if !SIZE_FIRST
  char name[22];  // the file's instrument name, bytes as stored (not kept by a size-first build)
#endif
};

// Supplies a sample's data in place of the file's: (zero-filled buffer of length x 2 + 16
// bytes, byte count, bits 8 or 16, instrument index, sample index), not delta-coded.
typedef void (*SampleLoadCallback)(void* buffer, int32_t byteCount, int32_t bits, int32_t instrumentIndex,
                                   int32_t sampleIndex);

// What the file gave. Read-only from the end of loading to SongFree: any number of players
// may play one song at once.
struct Song {
  Pattern* patterns;              // numPatterns entries
  Instrument* instruments;        // numInstruments entries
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
  char title[21];                 // the file's song name, NUL-terminated (trailing spaces kept)
};

// All-zero stand-ins for a missing sample or instrument; never released.
extern Sample emptySample;
extern Instrument emptyInstrument;

// Releases a song and everything it owns (its players must be gone); false for null.
bool SongFree(Song* song);

// Why a load failed: one of the public header's results, and a phrase for people.
struct LoadFailure {
  int32_t result;      // a bw_result: BW_ERROR_TRUNCATED, BW_ERROR_NOT_XM, ...
  const char* reason;  // constant text, such as "file is truncated"
};

// Loads a song from size bytes of an XM file in memory (copied: the bytes may go once it
// returns). callback, when not null, supplies the sample data. Null on failure, with the
// reason in *failure when failure is not null.
Song* SongLoad(const uint8_t* data, uint64_t size, SampleLoadCallback callback, LoadFailure* failure);
