// LocalAlloc and LocalFree for the WebAssembly module: a first-fit allocator over the
// module's linear memory, which it grows a page at a time as songs need. Free blocks are
// kept in address order and merged with their neighbours, so a page that loads song after
// song reuses the same memory. Every block comes back zero-filled, as the engine expects.
#include <stddef.h>
#include <stdint.h>

#include "platform/linux/winlayer.h"

extern "C" unsigned char __heap_base;  // the first byte after the stack and static data, from the linker

namespace {

const uintptr_t kAlign = 16;       // every block and every address handed out, in bytes
const uintptr_t kPageBytes = 65536;  // a WebAssembly memory page

// The header before each block's bytes.
struct Block {
  uintptr_t bytes;  // the block's size, header included, a multiple of kAlign
  Block* next;      // the next free block at a higher address (free blocks only)
  uintptr_t pad[2];  // keeps the header kAlign bytes long
};
static_assert(sizeof(Block) == kAlign, "the header keeps blocks aligned");

Block* freeList;    // free blocks in address order
uintptr_t heapEnd;  // end of the memory the allocator owns; 0 until the first call

uintptr_t AlignUp(uintptr_t x) { return (x + kAlign - 1) & ~(kAlign - 1); }

// Adds a free block at its place in address order, merged with the blocks it touches.
void Release(Block* block) {
  Block** link = &freeList;
  while (*link && *link < block) link = &(*link)->next;
  block->next = *link;
  *link = block;
  if (block->next && (uintptr_t)block + block->bytes == (uintptr_t)block->next) {
    block->bytes += block->next->bytes;
    block->next = block->next->next;
  }
  if (link != &freeList) {
    Block* before = (Block*)((uintptr_t)link - offsetof(Block, next));
    if ((uintptr_t)before + before->bytes == (uintptr_t)block) {
      before->bytes += block->bytes;
      before->next = block->next;
    }
  }
}

// Grows the memory by at least bytes and frees the new part; false when the memory
// cannot grow.
bool Grow(uintptr_t bytes) {
  if (heapEnd == 0) heapEnd = AlignUp((uintptr_t)&__heap_base);
  uintptr_t memoryEnd = __builtin_wasm_memory_size(0) * kPageBytes;
  if (memoryEnd < heapEnd + bytes) {
    uintptr_t pages = (heapEnd + bytes - memoryEnd + kPageBytes - 1) / kPageBytes;
    if (__builtin_wasm_memory_grow(0, pages) == (uintptr_t)-1) return false;
    memoryEnd += pages * kPageBytes;
  }
  Block* block = (Block*)heapEnd;
  block->bytes = (memoryEnd - heapEnd) & ~(kAlign - 1);
  heapEnd += block->bytes;
  Release(block);
  return true;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T requested) {
  (void)flags;  // every block is zero-filled, whatever the flags say
  if (requested > 0x7FFF0000u) return nullptr;
  uintptr_t bytes = AlignUp((uintptr_t)requested + sizeof(Block));
  for (int attempt = 0; attempt < 2; attempt++) {
    for (Block** link = &freeList; *link; link = &(*link)->next) {
      Block* block = *link;
      if (block->bytes < bytes) continue;
      if (block->bytes - bytes >= 2 * kAlign) {  // keep the rest as a free block
        Block* rest = (Block*)((uintptr_t)block + bytes);
        rest->bytes = block->bytes - bytes;
        rest->next = block->next;
        block->bytes = bytes;
        *link = rest;
      } else {
        *link = block->next;
      }
      uint8_t* data = (uint8_t*)(block + 1);
      __builtin_memset(data, 0, block->bytes - sizeof(Block));
      return data;
    }
    if (!Grow(bytes)) return nullptr;
  }
  return nullptr;
}

HLOCAL LocalFree(HLOCAL memory) {
  if (memory) Release((Block*)memory - 1);
  return nullptr;
}
