// The block's bulk work without x86 instructions (WebAssembly): one value at a time, with
// the same results as block_ops_sse2.cpp.
#include "engine/pcm16.h"
#include "engine/player.h"

void ClearFloats(float* destination, int32_t count) {
  for (int32_t i = 0; i < count; i++) destination[i] = 0.0f;
}

bool WithinFullScale(const float* values, int32_t count) {
  bool within = true;
  for (int32_t i = 0; i < count; i++) within = within && !BeyondFullScale(values[i]);
  return within;
}

void FloatToPcm16(int16_t* destination, const float* source, int32_t frameCount) {
  if (frameCount <= 0 || !destination || !source) return;
  Pcm16Frames(destination, source, 0, frameCount);
}
