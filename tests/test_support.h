// Helpers shared by the tests: load a song from bytes in memory through the file layer,
// and wait for another thread to reach a state.
#pragma once
#include <stdint.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "song/song.h"

namespace test {

// A callback set that serves one byte buffer, like the embedded stream but for any bytes.
struct BufferStream {
  const uint8_t* base = nullptr;
  int32_t length = 0;
  int32_t position = 0;
};
inline BufferStream bufferStream;

inline void* BufferOpen(FileSource source) {
  bufferStream.position = 0;
  return source ? &bufferStream : nullptr;
}
inline void BufferClose(void*) {}
inline int32_t BufferRead(void* buffer, int32_t count, void*) {
  if (count <= 0 || bufferStream.position >= bufferStream.length) return 0;
  int32_t n = count;
  if (n > bufferStream.length - bufferStream.position) n = bufferStream.length - bufferStream.position;
  memcpy(buffer, bufferStream.base + bufferStream.position, (size_t)n);
  bufferStream.position += n;
  return n;
}
inline void BufferSeek(void*, int32_t offset, uint8_t origin) {
  int64_t target = origin == 0 ? offset : origin == 1 ? (int64_t)bufferStream.position + offset
                                                      : (int64_t)bufferStream.length + offset;
  if (target > bufferStream.length) target = bufferStream.length;
  if (target < 0) target = 0;
  bufferStream.position = (int32_t)target;
}
inline int32_t BufferTell(void*) { return bufferStream.position; }

// Loads a song from bytes (which must outlive the call); null when the loader refuses it.
inline Song* LoadSongFromBytes(const std::vector<uint8_t>& bytes, SampleLoadCallback callback = nullptr) {
  SetFileCallbacks(BufferOpen, BufferClose, BufferRead, BufferSeek, BufferTell);
  bufferStream.base = bytes.data();
  bufferStream.length = (int32_t)bytes.size();
  return SongLoad(1, callback);
}

// Polls condition every millisecond; false when it has not held within 5 s.
inline bool WaitFor(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test
