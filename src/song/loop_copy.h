// Copies of short forward loops. A voice playing such a loop passes the loop's end every
// few frames; the mixer reads it from the loop repeated over several hundred frames
// instead, so that it can mix many passes in one go (mix_voices.cpp). The copy holds the
// loop's frames loopCopyFrames / loopLength times over, then the loop's first frame once
// more (the guard, as after the loop itself). It lies in the sample's data block, after
// the sample's length + 8 values; a build that puts its size first keeps none.
#pragma once
#include <stdint.h>

#include "base/size_first.h"
#include "song/song.h"

// The longest loop given a copy (frames), and the least length of a copy (frames).
constexpr uint32_t kLoopCopyLongestLoop = 127;
constexpr uint32_t kLoopCopyLeastFrames = 512;

// The frames the sample's loop copy holds before its guard value: whole loops, at least
// kLoopCopyLeastFrames; 0 for a sample that gets no copy.
inline uint32_t LoopCopyFramesFor(const Sample* sample) {
  if (SIZE_FIRST || sample->loopMode != LOOP_FORWARD || sample->length == 0) return 0;
  uint32_t loop = sample->loopLength;
  if (loop == 0 || loop > kLoopCopyLongestLoop) return 0;
  return (kLoopCopyLeastFrames + loop - 1) / loop * loop;
}

// Writes the copy of the sample's loop (frames values, a multiple of the loop length, then
// the guard) after its data's length + 8 values, in the same block, and makes it the
// sample's copy.
inline void MakeLoopCopy(Sample* sample, uint32_t frames) {
  const int16_t* loop = sample->data + sample->loopStart;
  int16_t* copy = sample->data + sample->length + 8;
  uint32_t length = sample->loopLength;
  for (uint32_t at = 0; at < frames; at += length) {
    for (uint32_t k = 0; k < length; k++) copy[at + k] = loop[k];
  }
  copy[frames] = loop[0];
  sample->loopCopyFrames = (uint16_t)frames;
}

// The frames of the sample's loop copy before its guard, 0 when it has none; and the copy.
inline uint32_t LoopCopyFramesOf(const Sample* sample) { return SIZE_FIRST ? 0 : sample->loopCopyFrames; }

inline const int16_t* LoopCopyOf(const Sample* sample) {
  return LoopCopyFramesOf(sample) ? sample->data + sample->length + 8 : nullptr;
}
