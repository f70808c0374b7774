#include "io/embedded_song.h"
#include "base/bytes.h"

MemStream memStream;

void* MemOpen(FileSource) {
  memStream.length = songImageSize;
  memStream.base = songImage;
  return &memStream;  // the position carries over from the previous open
}

void MemClose(void*) {}

int32_t MemRead(void* buffer, int32_t count, void*) {
  // A negative count, or a position outside the image, delivers nothing.
  if (count <= 0 || memStream.position < 0 || memStream.position >= memStream.length) return 0;
  int32_t n = count;
  if (n >= memStream.length - memStream.position) n = memStream.length - memStream.position;
  CopyBytes(buffer, memStream.base + memStream.position, n);
  memStream.position += n;
  return n;
}

void MemSeek(void*, int32_t offset, uint8_t origin) {
  int64_t target;
  if (origin == 0) {
    target = offset;
  } else if (origin == 1) {
    target = (int64_t)memStream.position + offset;
  } else {
    target = (int64_t)memStream.length + offset;
  }
  if (target > memStream.length) target = memStream.length;
  if (target < 0) target = 0;  // a seek before the start lands on the start
  memStream.position = (int32_t)target;
}

int32_t MemTell(void*) { return memStream.position; }
