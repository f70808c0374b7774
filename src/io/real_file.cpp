#include "io/real_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// The largest input: the file layer's offsets and sizes are 32-bit.
const int64_t kLargestSong = 0x7FFFFFFF;

// An open input: a seekable file, or the whole of an unseekable one in memory.
struct RealStream {
  FILE* file;       // the open file; null once read into memory
  uint8_t* bytes;   // the input's bytes when read into memory, else null
  int64_t size;     // bytes in memory (unused for a seekable file)
  int64_t position; // next byte in memory, 0..size
};

const char* openError = nullptr;
uint8_t head[64];
int32_t headLength;

// Reads an unseekable input to its end; false when it is over the limit or fails.
// Input that does not start as an XM file does is not read past that start: the
// loader refuses it anyway.
bool ReadIntoMemory(RealStream* stream) {
  const char kSignature[] = "Extended Module: ";
  int64_t capacity = 0;
  for (;;) {
    if (stream->size == capacity) {
      if (capacity >= kLargestSong) {
        openError = "input that cannot seek is read into memory, and this is larger than the largest song (2 GiB): "
                    "give it as a file";
        return false;
      }
      int64_t grown = capacity ? capacity * 2 : 1 << 16;
      if (grown > kLargestSong) grown = kLargestSong;
      uint8_t* bytes = (uint8_t*)realloc(stream->bytes, (size_t)grown);
      if (!bytes) {
        openError = strerror(ENOMEM);
        return false;
      }
      stream->bytes = bytes;
      capacity = grown;
    }
    size_t n = fread(stream->bytes + stream->size, 1, (size_t)(capacity - stream->size), stream->file);
    stream->size += (int64_t)n;
    if (n == 0) break;
    int64_t compared = stream->size < 17 ? stream->size : 17;
    if (memcmp(stream->bytes, kSignature, (size_t)compared) != 0) break;
  }
  if (ferror(stream->file)) {
    openError = strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

const char* RealFileOpenError() { return openError; }

const uint8_t* RealFileHead(int32_t* length) {
  *length = headLength;
  return head;
}

void* RealFileOpen(FileSource source) {
  const char* path = (const char*)source;
  openError = nullptr;
  headLength = 0;
  if (!path) return nullptr;
  FILE* file = fopen(path, "rb");
  struct stat info;
  if (file && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    fclose(file);
    file = nullptr;
    errno = EISDIR;
  }
  if (!file) {
    openError = strerror(errno);
    return nullptr;
  }
  RealStream* stream = (RealStream*)calloc(1, sizeof(RealStream));
  if (!stream) {
    fclose(file);
    openError = strerror(ENOMEM);
    return nullptr;
  }
  stream->file = file;
  if (fseek(file, 0, SEEK_END) == 0) {
    long size = ftell(file);  // -1 where a long cannot hold the size (32-bit Windows)
    if (size < 0 || size > kLargestSong) {
      openError = "larger than the largest song the loader accepts (2 GiB)";
      RealFileClose(stream);
      return nullptr;
    }
    fseek(file, 0, SEEK_SET);
    headLength = (int32_t)fread(head, 1, sizeof head, file);
    fseek(file, 0, SEEK_SET);
    return stream;
  }
  bool read = ReadIntoMemory(stream);
  fclose(file);
  stream->file = nullptr;
  if (!read) {
    free(stream->bytes);
    free(stream);
    return nullptr;
  }
  headLength = (int32_t)(stream->size < (int64_t)sizeof head ? stream->size : (int64_t)sizeof head);
  memcpy(head, stream->bytes, (size_t)headLength);
  return stream;
}

void RealFileClose(void* stream) {
  RealStream* s = (RealStream*)stream;
  if (s->file) fclose(s->file);
  free(s->bytes);
  free(s);
}

int32_t RealFileRead(void* buffer, int32_t count, void* stream) {
  RealStream* s = (RealStream*)stream;
  if (count <= 0) return 0;
  if (s->file) return (int32_t)fread(buffer, 1, (size_t)count, s->file);
  int64_t n = s->size - s->position;
  if (n > count) n = count;
  memcpy(buffer, s->bytes + s->position, (size_t)n);
  s->position += n;
  return (int32_t)n;
}

int32_t RealFileTell(void* stream) {
  RealStream* s = (RealStream*)stream;
  return (int32_t)(s->file ? ftell(s->file) : s->position);
}

void RealFileSeek(void* stream, int32_t offset, uint8_t origin) {
  RealStream* s = (RealStream*)stream;
  int64_t end = s->size;
  if (s->file) {
    long here = ftell(s->file);
    fseek(s->file, 0, SEEK_END);
    end = ftell(s->file);
    fseek(s->file, here, SEEK_SET);
  }
  int64_t base = origin == 0 ? 0 : origin == 1 ? RealFileTell(stream) : end;
  // Same landing rules as the memory stream: never before the start, never past the end.
  int64_t target = base + offset;
  if (target > end) target = end;
  if (target < 0) target = 0;
  if (s->file) {
    fseek(s->file, (long)target, SEEK_SET);
  } else {
    s->position = target;
  }
}

void UseRealFiles() {
  SetFileCallbacks(RealFileOpen, RealFileClose, RealFileRead, RealFileSeek, RealFileTell);
}
