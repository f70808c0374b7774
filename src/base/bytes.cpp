#include "base/bytes.h"

// The byte loops are kept as loops: the engine links no C runtime, so these must not be
// turned into calls of memset or memcpy.
void ZeroBytes(void* destination, int32_t count) {
  volatile uint8_t* d = (volatile uint8_t*)destination;
  for (int32_t i = 0; i < count; i++) d[i] = 0;
}

void CopyBytes(void* destination, const void* source, int32_t count) {
  volatile uint8_t* d = (volatile uint8_t*)destination;
  const uint8_t* s = (const uint8_t*)source;
  for (int32_t i = 0; i < count; i++) d[i] = s[i];
}
