// The song image built into the program's data (see embedded_song.S).
#pragma once
#include <stdint.h>

extern "C" const uint8_t songImage[];
extern "C" const int32_t songImageSize;  // bytes, taken from the image by the build
