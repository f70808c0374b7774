// The console title and the credits box, byte for byte.
#pragma once
#include <stdint.h>

extern const char consoleTitle[];
// 11 lines of 36 bytes in code page 437: border, 33 inner characters, border, line feed.
const int32_t creditsBoxSize = 396;
extern const uint8_t creditsBox[creditsBoxSize];
