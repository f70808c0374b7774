// The peer players' renders, shared by the benchmarks: libxmp and libopenmpt each fed the
// same bytes, played for ever at 44100 Hz, stereo, 16-bit, linear interpolation, rendered
// to memory in requests of kPeerChunk frames. Load and set-up are outside the time taken.
#pragma once

#include <stdint.h>

#include <vector>

const int kPeerRate = 44100;  // Hz, every benchmark's output rate
const int kPeerChunk = 884;   // frames per request, the size of one of our blocks

// CPU seconds this process has used so far (all its threads).
double ProcessCpuSeconds();

// Each renders `frames` frames of the song and returns the CPU seconds the render took,
// or a negative value when the player cannot load or play the song.
double RenderXmp(const std::vector<uint8_t>& bytes, int64_t frames);
double RenderOpenmpt(const std::vector<uint8_t>& bytes, int64_t frames);

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const char* path);
