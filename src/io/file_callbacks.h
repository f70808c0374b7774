// The song source: a process-wide table of five file callbacks with a thin handle
// layer over it, the embedded song stream, and the byte-wise memory routines.
#pragma once
#include <stdint.h>

// The opaque value that names a source; only the open callback interprets it.
// It is as wide as a pointer so that a real-file source can carry a path.
typedef uintptr_t FileSource;

typedef void* (*FileOpenCallback)(FileSource source);                      // null = failure
typedef void (*FileCloseCallback)(void* stream);
typedef int32_t (*FileReadCallback)(void* buffer, int32_t count, void* stream);  // bytes delivered
typedef void (*FileSeekCallback)(void* stream, int32_t offset, uint8_t origin);  // 0 start, 1 current, else end
typedef int32_t (*FileTellCallback)(void* stream);

struct FileCallbacks {
  FileOpenCallback open;    // null until registered
  FileCloseCallback close;  // null until registered
  FileReadCallback read;    // null until registered
  FileSeekCallback seek;    // null until registered
  FileTellCallback tell;    // null until registered
};

// The handle record of one open stream, from FileOpen to FileClose.
struct SongFile {
  void* stream;  // what the open callback returned; never looked inside
};

extern FileCallbacks fileCallbacks;

// Stores all five, or clears the whole table when any one is null.
void SetFileCallbacks(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                      FileSeekCallback seek, FileTellCallback tell);
// True when all five callbacks are registered.
bool FileCallbacksRegistered();

SongFile* FileOpen(FileSource source);
void FileClose(SongFile* file);
int32_t FileRead(void* buffer, int32_t count, SongFile* file);
void FileSeek(SongFile* file, int32_t offset, uint8_t origin);
int32_t FileTell(SongFile* file);

// Byte-wise clear and copy, lowest address first; a count of 0 or less touches nothing.
void ZeroBytes(void* destination, int32_t count);
void CopyBytes(void* destination, const void* source, int32_t count);

// The embedded song stream: one process-wide record serving the image in the
// program's data. Opening does not rewind; every reader seeks first.
struct MemStream {
  int32_t length;       // bytes in the image, set by MemOpen
  int32_t position;     // next byte to deliver, 0..length
  const uint8_t* base;  // first byte of the image, set by MemOpen
};

extern MemStream memStream;

void* MemOpen(FileSource source);
void MemClose(void* stream);
int32_t MemRead(void* buffer, int32_t count, void* stream);
void MemSeek(void* stream, int32_t offset, uint8_t origin);
int32_t MemTell(void* stream);
