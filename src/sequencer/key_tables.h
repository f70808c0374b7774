// Tables of values by key (a pitch's frequency by period, a pan's square root by share),
// filled whole before any playback starts (PlayerStart) and only read while songs play,
// so players on several threads share them safely. A key outside a table is worked out
// each time, as is every key in a build that puts its size first (it has no tables).
#pragma once
#include <stdint.h>

#include "base/size_first.h"

// A voice step as one value: whole frames in the high 32 bits, the fraction in the low 32
// (frames per output frame, below 256).
typedef uint64_t PackedStep;

template <typename Value>
inline Value TableValue(const Value* table, int32_t first, int32_t count, int64_t key, Value (*work)(int64_t key)) {
  uint64_t slot = (uint64_t)(key - (int64_t)first);
  if (SIZE_FIRST || slot >= (uint64_t)count) return work(key);
  return table[slot];
}

template <typename Value>
inline void FillTable(Value* table, int32_t first, int32_t count, Value (*work)(int64_t key)) {
  if (SIZE_FIRST) return;
  for (int32_t i = 0; i < count; i++) table[i] = work((int64_t)first + i);
}
