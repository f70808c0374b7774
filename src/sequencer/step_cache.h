// A table of values by key (a pitch's frequency or voice step by period, a pan's square
// root by share), filled as keys come up: the value of a key is worked out by the given
// function the first time that key is asked for and read back after, so a kept value is
// always exactly the one that function gives. 0 marks an entry not yet worked out (a
// function that gives 0 is simply asked again); keys outside the table are worked out
// every time, as are all keys in a build that puts its size first.
#pragma once
#include <stdint.h>

#include "base/size_first.h"

// A voice step as one value: whole frames in the high 32 bits, the fraction in the low 32
// (frames per output frame, below 256).
typedef uint64_t PackedStep;

template <typename Value>
inline Value KeptValue(Value* table, int32_t first, int32_t count, int64_t key, Value (*work)(int64_t key)) {
  if (SIZE_FIRST) return work(key);
  uint64_t slot = (uint64_t)(key - (int64_t)first);
  if (slot >= (uint64_t)count) return work(key);
  Value value = table[slot];
  if (value == 0) {
    value = work(key);
    table[slot] = value;
  }
  return value;
}
