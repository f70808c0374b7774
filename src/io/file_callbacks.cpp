/*
 * Keeps one process-wide table of five stream callbacks and wraps each opened stream in a
 * zero-filled SongFile from LocalAlloc, whose stream field the other calls hand back to the table.
 * SetFileCallbacks must run first: until all five are set, FileOpen returns null. Read, seek, tell
 * and close return 0 or do nothing on a null handle, and otherwise call the table without checking
 * it again.
 */
#include "base/bytes.h"

#include "platform/platform.h"

FileCallbacks fileCallbacks;

void SetFileCallbacks(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                      FileSeekCallback seek, FileTellCallback tell) {
  // All or nothing, so a partly filled table never counts as registered.
  if (open && close && read && seek && tell) {
    fileCallbacks.open = open;
    fileCallbacks.close = close;
    fileCallbacks.read = read;
    fileCallbacks.seek = seek;
    fileCallbacks.tell = tell;
  } else {
    fileCallbacks.open = nullptr;
    fileCallbacks.close = nullptr;
    fileCallbacks.read = nullptr;
    fileCallbacks.seek = nullptr;
    fileCallbacks.tell = nullptr;
  }
}

bool FileCallbacksRegistered() {
  return fileCallbacks.open && fileCallbacks.close && fileCallbacks.read && fileCallbacks.seek &&
         fileCallbacks.tell;
}

SongFile* FileOpen(FileSource source) {
  if (!FileCallbacksRegistered()) return nullptr;
  SongFile* file = (SongFile*)LocalAlloc(LMEM_ZEROINIT, sizeof(SongFile));
  if (!file) return nullptr;
  void* stream = fileCallbacks.open(source);
  // When the open callback fails, the record is freed before returning null, so the caller owns
  // nothing.
  if (!stream) {
    LocalFree(file);
    return nullptr;
  }
  file->stream = stream;
  return file;
}

void FileClose(SongFile* file) {
  if (!file) return;
  fileCallbacks.close(file->stream);
  LocalFree(file);
}

int32_t FileRead(void* buffer, int32_t count, SongFile* file) {
  if (!file) return 0;
  return fileCallbacks.read(buffer, count, file->stream);
}

void FileSeek(SongFile* file, int32_t offset, uint8_t origin) {
  if (!file) return;
  fileCallbacks.seek(file->stream, offset, origin);
}

int32_t FileTell(SongFile* file) {
  if (!file) return 0;
  return fileCallbacks.tell(file->stream);
}

// The byte loops are kept as loops: the engine links no C runtime, so these must
// not be turned into calls of memset or memcpy.
void ZeroBytes(void* destination, int32_t count) {
  // Writing through a volatile pointer keeps the compiler from replacing the loop with a memset
  // call.
  volatile uint8_t* d = (volatile uint8_t*)destination;
  for (int32_t i = 0; i < count; i++) d[i] = 0;
}

void CopyBytes(void* destination, const void* source, int32_t count) {
  volatile uint8_t* d = (volatile uint8_t*)destination;
  const uint8_t* s = (const uint8_t*)source;
  for (int32_t i = 0; i < count; i++) d[i] = s[i];
}
