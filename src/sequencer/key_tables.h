// Tables of values by key, shared by every player in the process. A small table (a pan's
// square root by share) is filled whole before any playback starts (PlayerStart) and only
// read while songs play. A large one (a pitch's frequency by period, thousands of keys of
// which a song uses a few hundred) keeps each value from the first time its key comes up:
// an entry is 0 until then (no value kept so is 0), and players on several threads that
// work out the same entry at once store the same value. A key outside a table is worked out
// each time, as is every key in a build that puts its size first (it has no tables).
#pragma once
#include <stdint.h>

#include <atomic>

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

// The kept value of a key, worked out and kept the first time it comes up.
template <typename Value>
inline Value KeptTableValue(std::atomic<Value>* table, int32_t first, int32_t count, int64_t key,
                            Value (*work)(int64_t key)) {
  uint64_t slot = (uint64_t)(key - (int64_t)first);
  if (SIZE_FIRST || slot >= (uint64_t)count) return work(key);
  Value value = table[slot].load(std::memory_order_relaxed);
  if (value == 0) {
    value = work(key);
    table[slot].store(value, std::memory_order_relaxed);
  }
  return value;
}
