// Bytes held by the heap at this moment, for the tests of many lives in one process: the
// sanitizer's allocator when one is built in, exact to the byte; otherwise the C
// library's count over all its arenas, with a little slack for what the test framework
// and the C library's thread bookkeeping may hold at that moment (seen: 336 bytes once,
// with other tests running beside). The slack is below what 48 lives would leave if one
// block per life were lost (48 of the smallest block, 32 bytes with its header: 1536).
#pragma once
#include <malloc.h>
#include <stddef.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HEAP_BYTES_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HEAP_BYTES_SANITIZED 1
#endif
#endif

#ifdef HEAP_BYTES_SANITIZED
// From the sanitizer runtime (not every compiler ships the header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
inline size_t HeapBytesInUse() { return __sanitizer_get_current_allocated_bytes(); }
const size_t heapSlack = 0;
#else
inline size_t HeapBytesInUse() { return mallinfo2().uordblks; }
const size_t heapSlack = 768;
#endif
