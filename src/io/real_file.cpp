#include "io/real_file.h"

#include <stdio.h>

void* RealFileOpen(FileSource source) {
  const char* path = (const char*)source;
  if (!path) return nullptr;
  return fopen(path, "rb");
}

void RealFileClose(void* stream) { fclose((FILE*)stream); }

int32_t RealFileRead(void* buffer, int32_t count, void* stream) {
  if (count <= 0) return 0;
  return (int32_t)fread(buffer, 1, (size_t)count, (FILE*)stream);
}

void RealFileSeek(void* stream, int32_t offset, uint8_t origin) {
  FILE* f = (FILE*)stream;
  long target;
  if (origin == 0) {
    target = offset;
  } else {
    long base = 0;
    if (origin == 1) {
      base = ftell(f);
    } else {
      long here = ftell(f);
      fseek(f, 0, SEEK_END);
      base = ftell(f);
      fseek(f, here, SEEK_SET);
    }
    target = base + offset;
  }
  // Same landing rules as the memory stream: never before the start, never past the end.
  long here = ftell(f);
  fseek(f, 0, SEEK_END);
  long end = ftell(f);
  fseek(f, here, SEEK_SET);
  if (target > end) target = end;
  if (target < 0) target = 0;
  fseek(f, target, SEEK_SET);
}

int32_t RealFileTell(void* stream) { return (int32_t)ftell((FILE*)stream); }

void UseRealFiles() {
  SetFileCallbacks(RealFileOpen, RealFileClose, RealFileRead, RealFileSeek, RealFileTell);
}
