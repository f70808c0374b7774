#include "common/large_memory.h"

#include <stdint.h>
#include <stdlib.h>  // defines __GLIBC__ with the C library's version

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>

namespace {

const size_t kLargePage = 2 << 20;      // bytes in a transparent huge page on x86-64
const size_t kHeapBlocksBelow = 32 << 20;  // blocks below this come from the heap, not a mapping of their own
const size_t kMostSetAside = 256 << 20;    // the room set aside for one song, at most
const size_t kChunkHeader = 2 * sizeof(size_t);  // bytes the heap keeps before each block
const size_t kLeastPadding = 4096;         // below this the padding is not worth a block

// The block before the first room's first large page, held for the process's life.
void* padding = nullptr;

}  // namespace

void PrepareSongMemory(size_t fileBytes) {
  if (fileBytes == 0) return;
  // The blocks of a song come from the heap, which is not given back between songs.
  mallopt(M_MMAP_THRESHOLD, (int)kHeapBlocksBelow);
  mallopt(M_TRIM_THRESHOLD, (int)kMostSetAside);
  // The file's copy and the samples decoded from it: at most three times its size, and a
  // large page more for where the room lies.
  size_t room = (fileBytes < kMostSetAside / 3 ? 3 * fileBytes : kMostSetAside) + kLargePage;
  uint8_t* block = (uint8_t*)malloc(room);
  if (!block) return;
  uintptr_t first = ((uintptr_t)block + kLargePage - 1) & ~(uintptr_t)(kLargePage - 1);
  uintptr_t end = ((uintptr_t)block + room) & ~(uintptr_t)(kLargePage - 1);
  if (end > first) madvise((void*)first, end - first, MADV_HUGEPAGE);  // refused: small pages, as before
  free(block);  // the room stays in the heap for the song's blocks
  // The room's first bytes, before its first large page, would be small pages, each a
  // fault of its own when the song's first blocks land there: the first time, a block
  // that is never touched takes them, so that the song starts on the large page.
  size_t before = (size_t)(first - (uintptr_t)block);
  if (!padding && before > kLeastPadding) padding = malloc(before - kChunkHeader);
}

void* AllocateSongBytes(size_t bytes) {
  void* block = nullptr;
  return posix_memalign(&block, kLargePage, bytes) == 0 ? block : nullptr;
}
#else
void PrepareSongMemory(size_t) {}
void* AllocateSongBytes(size_t bytes) { return malloc(bytes); }
#endif
