// LocalAlloc and LocalFree over the C heap. A block comes back zero-filled when asked
// (LMEM_ZEROINIT); otherwise its bytes are left as they come, for blocks that are written
// over at once.
//
// A large block (a song's sample, the player's ring) comes from fresh pages of the system,
// which would otherwise be handed over one page fault at a time as the block is first
// written; its pages are asked for all at once instead, where the system can.
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>

#include "platform/linux/winlayer.h"

namespace {

const SIZE_T kLargeBlock = 16 * 1024;   // bytes from which a block's pages are asked for at once
const uintptr_t kPageBytes = 4096;      // the smallest page size of the systems it runs on

// Has the system map every whole page inside the block, writable, now.
void MapPagesNow(void* block, SIZE_T bytes) {
#ifdef MADV_POPULATE_WRITE
  uintptr_t first = ((uintptr_t)block + kPageBytes - 1) & ~(kPageBytes - 1);
  uintptr_t end = ((uintptr_t)block + bytes) & ~(kPageBytes - 1);
  if (end > first) madvise((void*)first, end - first, MADV_POPULATE_WRITE);  // a failure costs only the faults
#else
  (void)block, (void)bytes;
#endif
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if (bytes == 0) bytes = 1;
  void* block = flags & LMEM_ZEROINIT ? calloc(1, bytes) : malloc(bytes);
  if (block && bytes >= kLargeBlock) MapPagesNow(block, bytes);
  return block;
}

HLOCAL LocalFree(HLOCAL memory) {
  free(memory);
  return nullptr;
}
