// The XM module loader: builds a Song from an XM file in memory. Patterns are unpacked into full cell arrays, envelopes are kept within their 12
// points, and every sample becomes 16-bit PCM with a guard value after its loop.
//
// Files beyond what the player can hold are refused: more than 32 channels, more than
// 256 orders, patterns or rows, more than 128 instruments, more than 16 samples in an
// instrument, a default speed or BPM of 0 or above 32767. A file that ends inside a
// header or inside its pattern data is refused too; one whose sample data is cut short
// keeps the whole frames that are present. A default speed above 31 or BPM above 255
// is taken as 31 or 255: the tracker stores no more, and Fxx never sets more.
#include "base/bytes.h"
#include "base/size_first.h"
#include "brindlewick.h"
#include "platform/platform.h"
#include "song/loop_copy.h"
#include "song/sample_deltas.h"
#include "song/song.h"

static_assert(sizeof(NoteCell) == 5, "a cell is five bytes, filled by one read after a plain note");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the file's little-endian fields are read in place");
static_assert(__builtin_offsetof(Instrument, fadeout) - __builtin_offsetof(Instrument, numVolumePoints) == 14,
              "numVolumePoints .. fadeout follow the file's 16-byte layout");
static_assert(sizeof(EnvelopePoint) == 4, "an envelope point is x then y, two 16-bit values");

namespace {

const LoadFailure kTruncated = {BW_ERROR_TRUNCATED, "file is truncated"};
const LoadFailure kOutOfMemory = {BW_ERROR_OUT_OF_MEMORY, "out of memory"};
const char kSignature[17] = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M', 'o', 'd', 'u', 'l', 'e', ':', ' '};

// The loader's view of the file: its bytes and where the next read starts.
struct XmReader {
  const uint8_t* data;          // the file's bytes
  int64_t size;                 // bytes in the file
  int64_t position;             // offset of the next byte, 0..size
  SampleLoadCallback callback;  // supplies sample data in place of the file's; null: the file's
  LoadFailure failure;          // why the load stopped; result 0 while it goes on
};

// A build that puts its size first (the player, which never shows why) keeps no reason.
bool LoadFailed(XmReader* reader, const LoadFailure& failure) {
  if (!SIZE_FIRST) reader->failure = failure;
  return false;
}

// flags: LMEM_ZEROINIT for a zero-filled block, LMEM_FIXED for one written over at once.
void* Allocate(uint64_t bytes, UINT flags) {
  // An empty array still gets a block, so that it is never null.
  if (bytes == 0) bytes = 1;
  if (bytes > (uint64_t)(SIZE_T)-1) return nullptr;
  return LocalAlloc(flags, (SIZE_T)bytes);
}

void* AllocateZeroed(uint64_t bytes) { return Allocate(bytes, LMEM_ZEROINIT); }

// False when the file holds fewer bytes than asked; those there are delivered.
bool ReadBytes(XmReader* reader, void* buffer, int32_t count) {
  int64_t delivered = reader->size - reader->position;
  if (delivered > count) delivered = count;
  if (delivered <= 0) return count <= 0;
  CopyBytes(buffer, reader->data + reader->position, (int32_t)delivered);
  reader->position += delivered;
  return delivered == count;
}

// Absolute seek; false, without moving, when the offset lies beyond the end.
bool SeekTo(XmReader* reader, int64_t offset) {
  if (offset < 0 || offset > reader->size) return false;
  reader->position = offset;
  return true;
}

// Relative seek forward; false, without moving, when it would pass the end.
bool Skip(XmReader* reader, int64_t count) {
  if (count < 0 || reader->position + count > reader->size) return false;
  reader->position += count;
  return true;
}

uint16_t Get16(const uint8_t* bytes) { return (uint16_t)(bytes[0] | bytes[1] << 8); }
uint32_t Get32(const uint8_t* bytes) { return (uint32_t)Get16(bytes) | (uint32_t)Get16(bytes + 2) << 16; }

// One packed cell from *at, which it moves past the cell: a mask byte announcing the
// fields that follow, or a plain note followed by all four other fields. False when the
// cell runs past end.
bool DecodeCell(const uint8_t** at, const uint8_t* end, NoteCell* cell) {
  const uint8_t* p = *at;
  if (p == end) return false;
  uint8_t first = *p++;
  if (first & 0x80) {
    uint8_t* fields[5] = {&cell->note, &cell->instrument, &cell->volumeByte, &cell->effect, &cell->parameter};
    for (int32_t bit = 0; bit < 5; bit++) {
      if (!(first & (1 << bit))) continue;
      if (p == end) return false;
      *fields[bit] = *p++;
    }
  } else {
    if (end - p < 4) return false;
    cell->note = first;
    CopyBytes(&cell->instrument, p, 4);
    p += 4;
  }
  *at = p;
  // 97 is key off; notes from 98 up to 254 mean nothing and are dropped; 255 stays.
  if (cell->note == 97) {
    cell->note = 255;
  } else if (cell->note >= 98 && cell->note <= 254) {
    cell->note = 0;
  }
  if (cell->instrument > 128) cell->instrument = 0;
  return true;
}

bool LoadPattern(XmReader* reader, Song* song, Pattern* pattern) {
  // Header length (ignored: the cells follow the 9 header bytes), packing type
  // (ignored), rows, packed size.
  uint8_t header[9];
  if (!ReadBytes(reader, header, 4) || !ReadBytes(reader, header + 4, 1) || !ReadBytes(reader, header + 5, 2) ||
      !ReadBytes(reader, header + 7, 2)) {
    return LoadFailed(reader, kTruncated);
  }
  int32_t rows = Get16(header + 5);
  int32_t packedSize = Get16(header + 7);
  if (rows > 256) return LoadFailed(reader, {BW_ERROR_TOO_LARGE, "a pattern has more than 256 rows"});
  bool noRows = rows == 0;
  if (noRows) rows = 64;  // a pattern without rows plays as 64 empty ones
  pattern->numRows = rows;
  int32_t cellCount = rows * song->numChannels;
  pattern->cells = (NoteCell*)AllocateZeroed((uint64_t)cellCount * sizeof(NoteCell));
  if (!pattern->cells) return LoadFailed(reader, kOutOfMemory);
  if (noRows) {
    // Whatever data such a header announces is passed over unread.
    if (packedSize != 0 && !Skip(reader, packedSize)) return LoadFailed(reader, kTruncated);
    return true;
  }
  if (packedSize == 0) return true;
  // The packed size only says whether there are cells: exactly rows x channels cells
  // are decoded, however many bytes that takes.
  const uint8_t* at = reader->data + reader->position;
  const uint8_t* end = reader->data + reader->size;
  for (int32_t c = 0; c < cellCount; c++) {
    if (!DecodeCell(&at, end, &pattern->cells[c])) return LoadFailed(reader, kTruncated);
  }
  reader->position = at - reader->data;
  return true;
}

// Keeps a loop inside the sample: a loop that starts at or beyond the end leaves the
// sample unlooped over its whole length; one that runs past the end is cut there.
void FitLoop(Sample* sample) {
  if (sample->loopStart >= sample->length) {
    sample->loopMode = LOOP_NONE;
    sample->loopStart = 0;
    sample->loopLength = sample->length;
  } else if (sample->loopLength > sample->length - sample->loopStart) {
    sample->loopLength = sample->length - sample->loopStart;
  }
}

// A sample header's reserved byte and 22-byte name; a size-first build keeps no name.
bool TakeSampleName(XmReader* reader, Sample* sample) {
#if SIZE_FIRST
  (void)sample;
  return Skip(reader, 23);
#else
  return Skip(reader, 1) && ReadBytes(reader, sample->name, 22);
#endif
}

// An instrument's 22-byte name and the type byte after it (unused); a size-first build
// keeps no name.
bool TakeInstrumentName(XmReader* reader, Instrument* instrument) {
#if SIZE_FIRST
  (void)instrument;
  return Skip(reader, 23);
#else
  return ReadBytes(reader, instrument->name, 22) && Skip(reader, 1);
#endif
}

// One 40-byte sample header: length, loop start and loop length in bytes, volume,
// finetune, type, panning, relative note, then a reserved byte and the name.
bool LoadSampleHeader(XmReader* reader, Sample* sample) {
  sample->loopMode = LOOP_NONE;
  sample->bits = 8;
  uint8_t bytes[14];
  uint8_t type = 0, pan = 0, relativeNote = 0;
  if (!ReadBytes(reader, bytes, 14) || !ReadBytes(reader, &type, 1)) return LoadFailed(reader, kTruncated);
  sample->length = Get32(bytes);
  sample->loopStart = Get32(bytes + 4);
  sample->loopLength = Get32(bytes + 8);
  sample->defaultVolume = bytes[12];
  sample->finetune = (int8_t)bytes[13];
  if (type & 0x01) sample->loopMode = LOOP_FORWARD;
  if (type & 0x02) sample->loopMode = LOOP_PINGPONG;  // also with bit 0 set
  if (type & 0x10) sample->bits = 16;
  if (sample->loopMode == LOOP_NONE) {
    sample->loopStart = 0;
    sample->loopLength = sample->length;
  }
  if (sample->bits == 16) {  // bytes to frames; an odd byte is dropped
    sample->length /= 2;
    sample->loopStart /= 2;
    sample->loopLength /= 2;
  }
  if (sample->loopLength == 0) {
    sample->loopStart = 0;
    sample->loopLength = sample->length;
    sample->loopMode = LOOP_NONE;
  }
  FitLoop(sample);
  if (!ReadBytes(reader, &pan, 1) || !ReadBytes(reader, &relativeNote, 1) || !TakeSampleName(reader, sample)) {
    return LoadFailed(reader, kTruncated);
  }
  sample->defaultPan = pan;
  sample->relativeNote = (int8_t)relativeNote;
  return true;
}

// Turns 8-bit values in the first bytes of the block into 16-bit frames, widened in place
// from the last one back (the byte becomes the frame's high byte).
void WidenInPlace(int16_t* data, uint32_t length, int32_t bits) {
  if (bits == 16) return;
  const uint8_t* values = (const uint8_t*)data;
  for (uint32_t k = length; k-- > 0;) data[k] = (int16_t)(uint16_t)(values[k] << 8);
}

// Each frame is the difference to the one before; the sum wraps in 16 bits (for widened
// 8-bit values, as it wraps in 8).
void SumInPlace(int16_t* data, uint32_t length) {
  uint16_t sum = 0;
  for (uint32_t k = 0; k < length; k++) {
    sum = (uint16_t)(sum + (uint16_t)data[k]);
    data[k] = (int16_t)sum;
  }
}

// A sample's data block: delta-coded signed bytes or little-endian 16-bit values, or
// the sample-load callback's plain values in their place. The result is length frames
// of 16-bit PCM followed by 8 values that are zero but for the guard after the loop.
bool LoadSampleData(XmReader* reader, Sample* sample, int32_t instrumentIndex, int32_t sampleIndex) {
  if (sample->length == 0) return true;
  int32_t bytesPerFrame = sample->bits / 8;
  // Only the whole frames the file holds are kept, so a length the file does not
  // back with bytes never sizes an allocation. The data block is in the file even
  // when the callback supplies the values, since the loader passes over it.
  int64_t available = reader->size - reader->position;
  if (available < 0) available = 0;
  int64_t framesPresent = bytesPerFrame == 2 ? available >> 1 : available;
  if (framesPresent < (int64_t)sample->length) {
    sample->length = (uint32_t)framesPresent;
    FitLoop(sample);
    if (sample->length == 0) return true;
  }
  int32_t byteCount = (int32_t)sample->length * bytesPerFrame;
  // A short forward loop's copy (song/loop_copy.h) follows the sample's own values.
  uint32_t copyFrames = LoopCopyFramesFor(sample);
  uint64_t blockBytes = (uint64_t)sample->length * 2 + 16 + (copyFrames ? (uint64_t)copyFrames * 2 + 2 : 0);
  SampleLoadCallback callback = reader->callback;
  // The fast path writes every frame from the file's bytes, so its block is not
  // zero-filled first; the callback is handed a zero-filled one.
  bool fast = !callback && !SIZE_FIRST;
  int16_t* data = (int16_t*)Allocate(blockBytes, fast ? LMEM_FIXED : LMEM_ZEROINIT);
  if (!data) return LoadFailed(reader, kOutOfMemory);
  const uint8_t* stored = reader->data + reader->position;
  Skip(reader, byteCount);  // the size is known to be there
  if (fast) {
    DecodeDeltas(data, stored, sample->length, sample->bits);
    ZeroBytes(data + sample->length, 16);
  } else {
    if (callback) {
      callback(data, byteCount, sample->bits, instrumentIndex, sampleIndex);
    } else {
      CopyBytes(data, stored, byteCount);
    }
    WidenInPlace(data, sample->length, sample->bits);
    if (!callback) SumInPlace(data, sample->length);
  }
  sample->bits = 16;
  sample->data = data;

  // The guard after the loop lets interpolation read one frame past the loop's end.
  uint32_t guard = sample->loopStart + sample->loopLength;
  if (sample->loopMode == LOOP_FORWARD) data[guard] = data[sample->loopStart];
  if (sample->loopMode == LOOP_PINGPONG) data[guard] = data[guard - 1];
  if (copyFrames) MakeLoopCopy(sample, copyFrames);
  return true;
}

// Keeps an envelope within its 12 stored points and levels within 0..64, and switches
// off the sustain and loop that name points the envelope lacks. An envelope of fewer
// than 2 points is off.
void FitEnvelope(EnvelopePoint* points, uint8_t* count, uint8_t sustain, uint8_t loopStart, uint8_t loopEnd,
                 uint8_t* type) {
  if (*count > 12) *count = 12;
  for (int32_t k = 0; k < 12; k++) {
    if (points[k].y > 64) points[k].y = 64;
  }
  if (sustain >= *count) *type &= (uint8_t)~ENV_SUSTAIN;
  if (loopStart >= *count || loopEnd >= *count || loopEnd < loopStart) *type &= (uint8_t)~ENV_LOOP;
  if (*count < 2) *type = 0;
}

bool LoadInstrument(XmReader* reader, Song* song, int32_t index) {
  Instrument* instrument = &song->instruments[index];
  int64_t start = reader->position;
  uint8_t bytes[4];
  if (!ReadBytes(reader, bytes, 4)) return LoadFailed(reader, kTruncated);
  int64_t headerEnd = start + Get32(bytes);
  if (!TakeInstrumentName(reader, instrument) || !ReadBytes(reader, bytes, 2)) return LoadFailed(reader, kTruncated);
  int32_t sampleCount = Get16(bytes);
  if (sampleCount > 16) return LoadFailed(reader, {BW_ERROR_TOO_LARGE, "an instrument has more than 16 samples"});
  instrument->numSamples = sampleCount;

  if (sampleCount == 0) {
    for (int32_t j = 0; j < 16; j++) instrument->samples[j] = &emptySample;
    // The rest of an empty instrument's header holds nothing the player uses, and some
    // writers leave it out of the file although the size counts it; when it runs past
    // the end, the position stays at the end and a following instrument is refused.
    if (headerEnd > reader->size) headerEnd = reader->size;
    SeekTo(reader, headerEnd);
    return true;
  }

  // Sample header size (ignored: every sample header is 40 bytes), keymap, both
  // envelopes, then the 16 bytes from the point counts to the fade-out in one piece.
  if (!ReadBytes(reader, bytes, 4) || !ReadBytes(reader, instrument->keymap, 96) ||
      !ReadBytes(reader, instrument->volumePoints, 48) || !ReadBytes(reader, instrument->panPoints, 48) ||
      !ReadBytes(reader, &instrument->numVolumePoints, 16)) {
    return LoadFailed(reader, kTruncated);
  }
  instrument->volumeTypeInFile = instrument->volumeType;
  instrument->panTypeInFile = instrument->panType;
  instrument->fadeoutInFile = instrument->fadeout;
  instrument->fadeout = (uint16_t)(instrument->fadeout * 2);
  FitEnvelope(instrument->volumePoints, &instrument->numVolumePoints, instrument->volumeSustain,
              instrument->volumeLoopStart, instrument->volumeLoopEnd, &instrument->volumeType);
  FitEnvelope(instrument->panPoints, &instrument->numPanPoints, instrument->panSustain, instrument->panLoopStart,
              instrument->panLoopEnd, &instrument->panType);
  if (!SeekTo(reader, headerEnd)) return LoadFailed(reader, kTruncated);

  for (int32_t j = 0; j < sampleCount; j++) {
    Sample* sample = (Sample*)AllocateZeroed(sizeof(Sample));
    if (!sample) return LoadFailed(reader, kOutOfMemory);
    instrument->samples[j] = sample;
    if (!LoadSampleHeader(reader, sample)) return false;
  }
  for (int32_t j = sampleCount; j < 16; j++) instrument->samples[j] = &emptySample;
  for (int32_t j = 0; j < sampleCount; j++) {
    if (!LoadSampleData(reader, instrument->samples[j], index, j)) return false;
  }
  return true;
}


// Fills a zero-filled song from the reader's bytes; on failure the song may hold a partly
// built content, which SongFree releases.
bool LoadXm(Song* song, XmReader* reader) {
  uint8_t signature[17] = {};
  ReadBytes(reader, signature, 17);
  for (int32_t k = 0; k < 17; k++) {
    if (signature[k] != (uint8_t)kSignature[k]) return LoadFailed(reader, {BW_ERROR_NOT_XM, "not an XM file (signature)"});
  }
  ReadBytes(reader, song->title, 20);
  song->defaultGlobalVolume = 64;

  // Header size, then song length, restart position, channels, patterns, instruments,
  // flags, speed and BPM, and the order table.
  uint8_t header[20];
  if (!SeekTo(reader, 60) || !ReadBytes(reader, header, 4) || !ReadBytes(reader, header + 4, 16)) {
    return LoadFailed(reader, kTruncated);
  }
  uint32_t headerSize = Get32(header);
  uint32_t songLength = Get16(header + 4);
  uint32_t restart = Get16(header + 6);
  uint32_t channelCount = Get16(header + 8);
  int32_t filePatterns = Get16(header + 10);
  uint32_t instrumentCount = Get16(header + 12);
  uint32_t speed = Get16(header + 16);
  uint32_t bpm = Get16(header + 18);
  if (channelCount > 32) return LoadFailed(reader, {BW_ERROR_TOO_LARGE, "more than 32 channels"});
  if (songLength > 256) return LoadFailed(reader, {BW_ERROR_TOO_LARGE, "song length above 256"});
  if (filePatterns > 256) return LoadFailed(reader, {BW_ERROR_TOO_LARGE, "more than 256 patterns"});
  if (instrumentCount > 128) return LoadFailed(reader, {BW_ERROR_TOO_LARGE, "more than 128 instruments"});
  if (speed == 0 || speed > 0x7FFF || bpm == 0 || bpm > 0x7FFF) return LoadFailed(reader, {BW_ERROR_BAD_VALUE, "default speed or BPM out of range"});
  song->songLength = (int16_t)songLength;
  song->restartPosition = (int16_t)(restart < songLength ? restart : 0);
  song->numChannels = (int16_t)channelCount;
  song->numInstruments = (int16_t)instrumentCount;
  song->flags = Get16(header + 14);
  song->defaultSpeed = (int16_t)(speed > 31 ? 31 : speed);
  song->defaultBpm = (int16_t)(bpm > 255 ? 255 : bpm);
  // All 256 order bytes are read, whatever the header size says; only the entries in
  // use must be in the file.
  ReadBytes(reader, song->orderTable, 256);
  if (reader->size < 80 + (int64_t)songLength || !SeekTo(reader, 60 + (int64_t)headerSize)) {
    return LoadFailed(reader, kTruncated);
  }

  // Every pattern the orders in use name exists: those beyond the file's own patterns
  // are 64 empty rows.
  int32_t usedPatterns = 0;
  for (uint32_t k = 0; k < songLength; k++) {
    if (song->orderTable[k] >= usedPatterns) usedPatterns = song->orderTable[k] + 1;
  }
  song->usedPatterns = usedPatterns;
  song->numPatterns = filePatterns > usedPatterns ? filePatterns : usedPatterns;
  song->patterns = (Pattern*)AllocateZeroed((uint64_t)song->numPatterns * sizeof(Pattern));
  if (!song->patterns) return LoadFailed(reader, kOutOfMemory);
  for (int32_t p = 0; p < filePatterns; p++) {
    if (!LoadPattern(reader, song, &song->patterns[p])) return false;
  }
  for (int32_t p = filePatterns; p < usedPatterns; p++) {
    song->patterns[p].numRows = 64;
    song->patterns[p].cells = (NoteCell*)AllocateZeroed((uint64_t)64 * song->numChannels * sizeof(NoteCell));
    if (!song->patterns[p].cells) return LoadFailed(reader, kOutOfMemory);
  }

  song->instruments = (Instrument*)AllocateZeroed((uint64_t)instrumentCount * sizeof(Instrument));
  if (!song->instruments) return LoadFailed(reader, kOutOfMemory);
  for (uint32_t i = 0; i < instrumentCount; i++) {
    if (!LoadInstrument(reader, song, (int32_t)i)) return false;
  }
  return true;
}

}  // namespace

Song* SongLoad(const uint8_t* data, uint64_t size, SampleLoadCallback callback, LoadFailure* failure) {
  // Offsets inside the file are 32-bit values.
  XmReader reader = {data, (int64_t)size, 0, callback, {0, ""}};
  Song* song = nullptr;
  if (size > 0x7FFFFFFF) {
    LoadFailed(&reader, {BW_ERROR_TOO_LARGE, "larger than the largest song (2 GiB)"});
  } else {
    song = (Song*)AllocateZeroed(sizeof(Song));
    if (!song) {
      LoadFailed(&reader, kOutOfMemory);
    } else if (!LoadXm(song, &reader)) {
      SongFree(song);
      song = nullptr;
    }
  }
  if (failure) *failure = reader.failure;
  return song;
}
