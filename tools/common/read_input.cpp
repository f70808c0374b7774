#include "common/read_input.h"

#include "common/large_memory.h"
#include "common/song_extent.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// The largest song the library loads: its offsets are 32-bit.
const size_t kLargestSong = 0x7FFFFFFF;
// The first piece read from input of unknown size, and the least a buffer grows by.
const size_t kFirstPiece = 1 << 16;

const char kSignature[] = "Extended Module: ";
const size_t kSignatureLength = sizeof kSignature - 1;

// Whether the bytes read so far could still be the start of an XM file.
bool StartsLikeXm(const uint8_t* bytes, size_t size) {
  size_t compared = size < kSignatureLength ? size : kSignatureLength;
  return memcmp(bytes, kSignature, compared) == 0;
}

const char kTooLarge[] = "larger than the largest song the player loads (2 GiB)";

// Reads the open file to its end, or until its start rules out an XM file, into *input.
// The signature's bytes are read first; the rest goes into a buffer that doubles when
// full, first one byte larger than expected (the size the file is known to have, 0 when
// unknown), so that a file of known size is read in one more piece and its end shows at
// the next read.
// With toSongEnd (input that cannot seek), nothing past the song's end is read: each read
// goes no further than the length the song is known to have at least, and what has come
// is the whole song once its sizes say so.
bool ReadAll(FILE* file, size_t expected, bool toSongEnd, InputBytes* input, std::string* reason) {
  size_t capacity = 0;
  size_t want = kSignatureLength;  // with toSongEnd: read no further than this for now
  errno = 0;
  for (;;) {
    if (input->size == capacity) {
      if (capacity > kLargestSong) {
        *reason = kTooLarge;
        return false;
      }
      size_t grown = capacity ? capacity * 2 : expected + 1 > kFirstPiece ? expected + 1 : kFirstPiece;
      if (grown > kLargestSong + 1) grown = kLargestSong + 1;
      // The first buffer for a file of known size starts a large page of its own.
      uint8_t* bytes = (uint8_t*)(capacity == 0 && expected > 0 ? AllocateSongBytes(grown)
                                                                  : realloc(input->bytes, grown));
      if (!bytes) {
        *reason = strerror(ENOMEM);
        return false;
      }
      input->bytes = bytes;
      capacity = grown;
    }
    size_t piece = capacity - input->size;
    if (input->size < kSignatureLength && piece > kSignatureLength - input->size) {
      piece = kSignatureLength - input->size;
    }
    if (toSongEnd && piece > want - input->size) piece = want - input->size;
    size_t n = fread(input->bytes + input->size, 1, piece, file);
    input->size += n;
    if (n == 0 || !StartsLikeXm(input->bytes, input->size)) break;
    if (toSongEnd && input->size >= want) {
      uint64_t extent = 0;
      if (SongExtent(input->bytes, input->size, &extent)) {
        input->size = (size_t)extent;
        break;
      }
      want = extent > kLargestSong + 1 ? kLargestSong + 1 : (size_t)extent;
    }
  }
  if (ferror(file)) {
    *reason = strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

// Gives back what the input holds, leaving it empty.
void Release(InputBytes* input) {
  free(input->bytes);
  input->bytes = nullptr;
  input->size = 0;
}

}  // namespace

InputBytes::~InputBytes() { Release(this); }

bool ReadInput(const char* path, InputBytes* input, std::string* reason) {
  Release(input);
  bool standardInput = strcmp(path, "-") == 0;
  FILE* file = standardInput ? stdin : fopen(path, "rb");
  if (!file) {
    *reason = strerror(errno);
    return false;
  }
#ifdef _WIN32
  if (standardInput) _setmode(_fileno(stdin), _O_BINARY);
#endif
  struct stat info;
  bool known = fstat(fileno(file), &info) == 0;
  bool ok = true;
  if (known && S_ISDIR(info.st_mode)) {
    *reason = strerror(EISDIR);
    ok = false;
  } else if (known && S_ISREG(info.st_mode)) {
    if ((uint64_t)info.st_size > kLargestSong) {
      *reason = kTooLarge;
      ok = false;
    } else {
      PrepareSongMemory((size_t)info.st_size);
      ok = ReadAll(file, (size_t)info.st_size, false, input, reason);
    }
  } else {
    setvbuf(file, nullptr, _IONBF, 0);  // no read ahead past the song's end
    ok = ReadAll(file, 0, true, input, reason);
  }
  if (!standardInput) fclose(file);
  return ok;
}
