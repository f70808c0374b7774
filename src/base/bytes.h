// Byte-wise clear and copy, lowest address first, in place of the C library's routines
// (the engine links none).
#pragma once
#include <stdint.h>

// A count of 0 or less touches nothing.
void ZeroBytes(void* destination, int32_t count);
void CopyBytes(void* destination, const void* source, int32_t count);
