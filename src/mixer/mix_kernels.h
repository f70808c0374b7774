// The voice mixer's inner loops ("kernels"), shared by mix_voices.cpp and the kernel
// files. A kernel mixes the frames of one segment of one voice: no loop points, no ramp
// ends, no buffer ends inside; the segment planning in mix_voices.cpp sees to those.
//
// Positions here are 64-bit values in units of 2^-31 frame (whole frames in the upper
// bits, the upper 31 bits of the 32.32 fraction below), never negative inside a kernel;
// the step is added once per frame (negative when playing backward).
//
// Every kernel of one kind gives the same floats to the bit: each frame's value, product
// and sum is formed by the same IEEE operations in the same order, in double precision,
// and stored back as a 32-bit float. Only the number of frames worked at once differs.
#pragma once
#include <stdint.h>

#include "base/size_first.h"

// Whether this build has the wide kernels (AVX2, and AVX-512 where below), chosen at run
// time: x86 builds only. A build that puts its size first (base/size_first.h) carries the
// SSE2 kernels alone, and a build for another processor (WebAssembly) their plain C++
// counterparts (mix_kernels_portable.cpp).
#if !SIZE_FIRST && (defined(__x86_64__) || defined(__i386__))
#define MIX_HAVE_WIDE_KERNELS 1
#else
#define MIX_HAVE_WIDE_KERNELS 0
#endif

// Whether this build has the AVX-512 kernel: 64-bit x86 builds with the wide kernels.
#if defined(__x86_64__) && MIX_HAVE_WIDE_KERNELS
#define MIX_HAVE_AVX512_KERNEL 1
#else
#define MIX_HAVE_AVX512_KERNEL 0
#endif

namespace mixkernel {

// The mix buffer holds a span's left floats, frame after frame, and its right floats this
// many floats after them: each side is then a plain row of values, which the kernels add
// to many at a time without pairing left and right. Its size is the longest block (20 ms
// at 192000 Hz), so a buffer holds 2 x kRightOffset floats.
const int32_t kRightOffset = 3840;

const double kTwoPowMinus31 = 1.0 / 2147483648.0;  // exact
const float kFullScale = 32767.0f;  // the largest mixed value that 16-bit PCM holds
// Its bits, which the magnitudes' bits (the sign bit cleared) are compared with as signed
// numbers: they order as the magnitudes do, a NaN above any number.
const int32_t kFullScaleBits = __builtin_bit_cast(int32_t, kFullScale);

// Whole frame and interpolation weight of a position in 2^-31 units.
inline int32_t WholeOf(int64_t pos31) { return (int32_t)(pos31 >> 31); }
inline double WeightOf(int64_t pos31) { return (double)(int32_t)((uint32_t)pos31 & 0x7FFFFFFFu) * kTwoPowMinus31; }

// One interpolated value: s0 + t x (s1 - s0) with s1 the next frame in memory.
inline double ValueAt(const int16_t* data, int64_t pos31) {
  const int16_t* p = data + WholeOf(pos31);
  return (double)p[0] + WeightOf(pos31) * (double)(p[1] - p[0]);
}

// One frame: out[0] is its left float, out[kRightOffset] its right one.
inline void AddFrame(float* out, double v, double gainLeft, double gainRight) {
  out[0] = (float)((double)out[0] + v * gainLeft);
  out[kRightOffset] = (float)((double)out[kRightOffset] + v * gainRight);
}

// count frames at fixed gains into out (the left floats from out on, the right ones from
// out + kRightOffset on); returns the position after them.
typedef int64_t (*PlainKernel)(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                               double gainLeft, double gainRight);
// count frames of a volume ramp: frame j uses the levels after j increments by the
// deltas (one double addition per frame and side, in order). The levels are updated in
// place; returns the position after the frames.
typedef int64_t (*RampKernel)(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                              double& levelLeft, double& levelRight, double deltaLeft, double deltaRight);

// SSE2: two frames at a time at fixed gains, one frame at a time in a ramp.
int64_t MixPlainSse2(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                     double gainLeft, double gainRight);
int64_t MixRampSse2(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                    double& levelLeft, double& levelRight, double deltaLeft, double deltaRight);

#if MIX_HAVE_WIDE_KERNELS
// AVX2: four frames at a time (the last up to three frames through the SSE2 kernels).
// Only to be called when the processor and the system support AVX2 (CpuHasAvx2).
int64_t MixPlainAvx2(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                     double gainLeft, double gainRight);
int64_t MixRampAvx2(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                    double& levelLeft, double& levelRight, double deltaLeft, double deltaRight);
#else
// No wide kernels in this build: MixKernelSupported never offers AVX2, and the names the
// mixer's choice of kernel spells stand for the SSE2 kernels, which it then always takes.
constexpr PlainKernel MixPlainAvx2 = MixPlainSse2;
constexpr RampKernel MixRampAvx2 = MixRampSse2;
#endif

#if MIX_HAVE_AVX512_KERNEL
// AVX-512: eight frames at a time at fixed gains; the last up to seven frames of a segment
// as one group of eight whose other lanes are neither read nor written. Only to be called
// when CpuHasAvx512.
int64_t MixPlainAvx512(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                       double gainLeft, double gainRight);
// A ramp eight frames at a time, where its level sums are exact (the mixer's always are),
// its last frames as above; any other ramp through the AVX2 kernel.
int64_t MixRampAvx512(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                      double& levelLeft, double& levelRight, double deltaLeft, double deltaRight);
// The first count frames of a block from source on (its left floats; the right ones
// kRightOffset after them) to 16-bit PCM frames, as FloatToPcm16 converts them, sixteen at
// a time; returns how many were done (count rounded down to a multiple of 16).
int32_t ToPcm16Avx512(int16_t* destination, const float* source, int32_t count);
// Whether no value of the first count lies beyond full scale, as WithinFullScale looks,
// sixteen at a time.
bool WithinFullScaleAvx512(const float* values, int32_t count);
#endif

}  // namespace mixkernel
