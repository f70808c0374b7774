#include "common/song_extent.h"

namespace {

uint32_t Get16(const uint8_t* p) { return (uint32_t)(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// The walk through the song: the position the loader reaches, the farthest byte it
// needs, and, when the bytes run out, the least length the song has.
struct Walk {
  const uint8_t* bytes;  // the bytes read so far
  uint64_t size;         // their count
  uint64_t position;     // where the loader reads next
  uint64_t farthest;     // the end of the farthest byte the loader needs so far
  uint64_t atLeast;      // set when the bytes run out: the song's least length

  // Whether the count bytes from the position are there; else notes that the song
  // goes at least that far plus `beyond` (what must follow them).
  bool Has(uint64_t count, uint64_t beyond = 0) {
    if (position + count <= size) {
      if (position + count > farthest) farthest = position + count;
      return true;
    }
    atLeast = position + count + beyond;
    return false;
  }
};

// One pattern: the 9-byte header, then rows x channels packed cells (each at least one
// byte) or, for a pattern without rows, its packed size passed over. `later` is the
// least the patterns after it take.
bool WalkPattern(Walk* w, uint32_t channels, uint64_t later, bool* refused) {
  if (!w->Has(9, later)) return false;
  const uint8_t* header = w->bytes + w->position;
  uint32_t rows = Get16(header + 5), packedSize = Get16(header + 7);
  w->position += 9;
  if (rows > 256) {
    *refused = true;
    return true;
  }
  if (rows == 0) {
    if (!w->Has(packedSize, later)) return false;
    w->position += packedSize;
    return true;
  }
  if (packedSize == 0) return true;
  uint64_t cells = (uint64_t)rows * channels;
  for (uint64_t c = 0; c < cells; c++) {
    if (!w->Has(1, cells - c - 1 + later)) return false;
    uint8_t first = w->bytes[w->position];
    uint64_t fields = 4;
    if (first & 0x80) {
      fields = 0;
      for (int bit = 0; bit < 5; bit++) fields += (first >> bit) & 1;
    }
    if (!w->Has(1 + fields, cells - c - 1 + later)) return false;
    w->position += 1 + fields;
  }
  return true;
}

// One instrument: its header (its size field says where the sample headers start), the
// 40-byte sample headers, then the samples' data.
bool WalkInstrument(Walk* w, bool* refused) {
  uint64_t start = w->position;
  if (!w->Has(29)) return false;
  uint64_t headerEnd = start + Get32(w->bytes + start);
  uint32_t sampleCount = Get16(w->bytes + start + 27);
  if (sampleCount > 16) {
    *refused = true;
    return true;
  }
  if (sampleCount == 0) {
    // The loader stops at the end of the bytes when the size runs past them: the song
    // ends there only when the input does.
    if (headerEnd > w->position) {
      uint64_t more = headerEnd - w->position;
      if (!w->Has(more)) return false;
    }
    w->position = headerEnd;
    return true;
  }
  if (!w->Has(241)) return false;
  if (headerEnd > w->size) {
    w->atLeast = headerEnd;
    return false;
  }
  w->position = headerEnd;
  uint64_t data[16];
  uint64_t total = 0;
  for (uint32_t j = 0; j < sampleCount; j++) {
    if (!w->Has(40, 40 * (uint64_t)(sampleCount - j - 1))) return false;
    const uint8_t* header = w->bytes + w->position;
    uint64_t length = Get32(header);
    data[j] = header[14] & 0x10 ? length / 2 * 2 : length;  // 16-bit: whole frames only
    total += data[j];
    w->position += 40;
  }
  if (!w->Has(total)) return false;
  w->position += total;
  return true;
}

}  // namespace

bool SongExtent(const uint8_t* bytes, size_t size, uint64_t* extent) {
  Walk w = {bytes, size, 0, 0, 0};
  // The fixed header up to the order table, then the rest of the header as its size
  // says, and the orders in use.
  w.position = 0;
  if (!w.Has(80)) {
    *extent = w.atLeast;
    return false;
  }
  uint32_t headerSize = Get32(bytes + 60), songLength = Get16(bytes + 64), channels = Get16(bytes + 68);
  uint32_t patterns = Get16(bytes + 70), instruments = Get16(bytes + 72);
  uint32_t speed = Get16(bytes + 76), bpm = Get16(bytes + 78);
  if (channels > 32 || songLength > 256 || patterns > 256 || instruments > 128 || speed == 0 || speed > 0x7FFF ||
      bpm == 0 || bpm > 0x7FFF) {
    *extent = size;  // refused by the loader whatever follows
    return true;
  }
  uint64_t needed = 80 + (uint64_t)songLength;
  if (60 + (uint64_t)headerSize > needed) needed = 60 + (uint64_t)headerSize;
  if (!w.Has(needed)) {
    *extent = w.atLeast;
    return false;
  }
  w.position = 60 + (uint64_t)headerSize;
  bool refused = false;
  for (uint32_t p = 0; p < patterns && !refused; p++) {
    if (!WalkPattern(&w, channels, 9 * (uint64_t)(patterns - p - 1), &refused)) {
      *extent = w.atLeast;
      return false;
    }
  }
  for (uint32_t i = 0; i < instruments && !refused; i++) {
    if (!WalkInstrument(&w, &refused)) {
      *extent = w.atLeast;
      return false;
    }
  }
  *extent = refused ? size : w.farthest > w.position ? w.farthest : w.position;
  return true;
}
