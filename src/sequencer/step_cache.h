// A table of voice steps by period, filled as periods come up: the step of a key is worked
// out by the given function the first time that key is asked for and read back after, so a
// cached step is always exactly the one that function gives. Keys outside the table are
// worked out every time.
#pragma once
#include <stdint.h>

// A voice step as one value: whole frames in the high 32 bits, the fraction in the low 32
// (frames per output frame, below 256). 0 marks an entry not yet worked out; a function that
// gives 0 is simply asked again.
typedef uint64_t PackedStep;

inline PackedStep CachedStep(PackedStep* table, int32_t first, int32_t count, int64_t key,
                             PackedStep (*work)(int64_t key)) {
  uint64_t slot = (uint64_t)(key - (int64_t)first);
  if (slot >= (uint64_t)count) return work(key);
  PackedStep step = table[slot];
  if (step == 0) {
    step = work(key);
    table[slot] = step;
  }
  return step;
}
