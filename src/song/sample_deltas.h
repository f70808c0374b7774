// A sample's data as the file stores it: each value the difference to the previous frame,
// 8-bit or 16-bit little-endian. DecodeDeltas sums them into 16-bit frames; the x86 build
// does sixteen bytes at a time (song/sample_deltas_sse2.cpp), the others a value at a time
// (song/sample_deltas_portable.cpp), with the same frames. A build that puts its size
// first decodes in place instead (song/xm_loader.cpp).
#pragma once
#include <stdint.h>

// Writes length frames to data from the file's bytes (length or 2 x length of them): the
// running sum wraps at the values' width, and an 8-bit sum becomes the frame's high byte.
void DecodeDeltas(int16_t* data, const uint8_t* bytes, uint32_t length, int32_t bits);

// The value-at-a-time sum of frames from..length-1, carrying on from the sum before them.
inline void DecodeDeltasFrom(int16_t* data, const uint8_t* bytes, uint32_t from, uint32_t length, int32_t bits) {
  if (bits == 8) {
    uint8_t sum = from ? (uint8_t)((uint16_t)data[from - 1] >> 8) : 0;
    for (uint32_t k = from; k < length; k++) {
      sum = (uint8_t)(sum + bytes[k]);
      data[k] = (int16_t)(uint16_t)(sum << 8);
    }
  } else {
    uint16_t sum = from ? (uint16_t)data[from - 1] : 0;
    for (uint32_t k = from; k < length; k++) {
      sum = (uint16_t)(sum + (uint16_t)(bytes[2 * k] | bytes[2 * k + 1] << 8));
      data[k] = (int16_t)sum;
    }
  }
}
