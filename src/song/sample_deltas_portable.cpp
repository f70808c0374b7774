// The sample deltas summed a value at a time, for builds without SSE2.
#include "song/sample_deltas.h"

void DecodeDeltas(int16_t* data, const uint8_t* bytes, uint32_t length, int32_t bits) {
  DecodeDeltasFrom(data, bytes, 0, length, bits);
}
