// The voice mixer alone: nanoseconds per voice-frame (one voice mixed into one output
// frame) for looping and ping-pong voices, with steady gains, with every frame in a
// volume ramp, and silent (both gains 0: planned and moved, not mixed). 32 voices play
// one long sample each at different steps around one frame per output frame, as the
// voices of a busy song do. The cases run with the kernel the
// mixer picks on this machine (the widest it can run), and again with each narrower
// kernel forced (the ...Avx2 and ...Sse2 cases).
//
// BM_Bound is the yardstick: the least work a voice-frame needs in the precision the
// mixer keeps, written as a plain SSE2 loop over two frames at a time with nothing else
// to do (no loop points, no segments, no voice records, no ramps). Each bound does the
// kernels' arithmetic to the bit: the values in frame order, each added with its side's
// gain to that side's row of the buffer. Per pair of frames: two 32-bit loads of the
// sample pairs with their addresses and the position's step (7), an unpack to join them,
// s0 and s1 - s0 by two multiply-adds (and the copy a two-operand multiply-add needs), the
// weights (convert, multiply, and the fractions stepped and masked, kept masked so that
// they need no copy), s0 + t x (s1 - s0) in double (2 conversions, a multiply, an add),
// and for each side the two floats widened to double straight from memory, the value
// times the gain added, narrowed and stored (5, and one copy of the values for both):
// 33 instructions with the loop upkeep, none avoidable with SSE2's two-operand
// instructions without giving up the double precision or the float buffer.
// MixPlainSse2's pair loop takes 39: it splits the sample pairs by unpack, shift,
// shuffles and a subtraction, copies the positions' low bits to mask them, moves one
// position more, and loads each side's two floats before widening them (asking for four,
// as the bound does so that the compiler reads the two from memory, would read past a
// full block's right row).
//
// BM_BoundAvx2 is the same least work four frames at a time in 256-bit lanes (run only
// where AVX2 can run): per four frames, four 32-bit loads of the sample pairs with their
// addresses and the position's step (13) and three unpacks to gather them, s0 and s1 - s0
// (a multiply-add each), the weights (and, convert, multiply, step add), s0 + t x (s1 -
// s0) (2 conversions, a multiply, an add), and for each side its 4 floats widened to
// double straight from memory, the values times the gains added, narrowed and stored (5
// a side), with the loop upkeep: 39 instructions as compiled, against 66 for four frames
// of the SSE2 loop. MixPlainAvx2's quad loop takes 39 too: the same instructions.
//
// BM_BoundAvx512 does the same eight frames at a time in 512-bit lanes (where AVX-512 can
// run): eight 32-bit loads with their addresses and the position's step (25) and seven
// unpacks and inserts to gather them, and one instruction per step of the arithmetic for
// all eight frames and each side; the weights are carried as the bits of the doubles 1 + t
// (an addition and a bit merge move them on, a subtraction gives t): 54 instructions as
// compiled, against 78 for eight frames of the AVX2 loop. MixPlainAvx512's group loop takes
// 54 too.
//
// BM_BoundRamp is the floor of a ramp frame: the AVX2 bound's work plus the levels, which
// advance by one double addition per frame and side, each waiting for the one before
// (the running sum the ramps keep, in order). One register holds the levels of two frames
// a side (left k, k + 1, right k, k + 1), and each addition moves all four on by a frame:
// two additions and two lane moves give each side's levels of four frames, two more reach
// the next four. 45 instructions per four frames as compiled; MixRampAvx2's quad loop
// takes 49, as it keeps a frame's left and right level side by side and lays four frames'
// levels out by side with six shuffles. With four frames in flight the additions' latency,
// not the arithmetic, sets the pace: about 3 cycles per frame here. The AVX-512
// ramp kernel is not held to it: the mixer's level sums never round, so it works out each
// frame's levels directly (BM_LoopRamping against BM_LoopRampingAvx2 shows the difference).
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "mixer/mix_kernels.h"
#include "mixer/voice.h"

namespace {

const int kVoices = 32;
const int kSampleFrames = 40000;
const int kSpan = 882;  // one tick at 125 BPM

struct Fixture {
  std::vector<int16_t> data;
  Sample sample{};
  Mixer mixer{};
  // The mix buffer: a span's left floats, then its right ones from kRightOffset on.
  alignas(16) float buffer[2 * mixkernel::kRightOffset];

  explicit Fixture(uint8_t loopMode, uint32_t loopLength = kSampleFrames - 4000) : data(kSampleFrames + 16) {
    uint32_t x = 12345;
    for (int16_t& v : data) {
      x = x * 1664525u + 1013904223u;
      v = (int16_t)(x >> 16);
    }
    sample.data = data.data();
    sample.length = kSampleFrames;
    sample.loopStart = kSampleFrames - loopLength;
    sample.loopLength = loopLength;
    sample.loopMode = loopMode;
    sample.bits = 16;
    for (float& f : buffer) f = 0;
    mixer.rampLength = 128;
    mixer.rampReciprocal = 1.0f / 128.0f;
    MixSetVolumeUnit(&mixer, kCompactVolumeSteps, 1.0);
    for (int i = 0; i < 64; i++) {
      mixer.voices[i].index = i;
      mixer.voices[i].speedInt = 1;
    }
    for (int i = 0; i < kVoices; i++) {
      Voice& v = mixer.voices[i < 16 ? i : i + 16];  // channel voices and their partners
      v.sample = &sample;
      v.direction = DIR_FORWARD;
      v.position = 4000 + 997 * i;
      uint64_t step = (uint64_t)(0.6 * 4294967296.0) + (uint64_t)i * 0x05000000u;  // 0.6 .. 1.2 frames
      v.speedInt = (int32_t)(step >> 32);
      v.speedFrac = (uint32_t)step;
      v.leftVolume = 200 - i;
      v.rightVolume = 50 + i;
      v.rampCurrentLeft = v.leftVolume * 256;
      v.rampCurrentRight = v.rightVolume * 256;
    }
  }
};

// Steady gains: after the first call no voice ramps.
void Steady(benchmark::State& state, uint8_t loopMode, MixKernel kernel) {
  Fixture f(loopMode);
  MixUseKernel(kernel);
  for (auto _ : state) {
    MixVoices(&f.mixer, f.buffer, kSpan);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVoices * kSpan);
}

// Every frame ramps: the gains change before each call of one ramp length.
void Ramping(benchmark::State& state, uint8_t loopMode, MixKernel kernel) {
  Fixture f(loopMode);
  MixUseKernel(kernel);
  int flip = 0;
  for (auto _ : state) {
    flip ^= 1;
    for (int i = 0; i < 64; i++) f.mixer.voices[i].leftVolume = flip ? 255 - i : 100 + i;
    MixVoices(&f.mixer, f.buffer, (int32_t)f.mixer.rampLength);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVoices * f.mixer.rampLength);
}

// Silent voices in short loops, as the partner voices a song leaves looping after their
// notes have faded: both gains 0, no ramp. No frame is mixed; what is measured is the
// segment planning (a loop end every 170 to 330 frames at the fixture's steps) and the
// moves of the positions.
void Silent(benchmark::State& state, uint8_t loopMode, MixKernel kernel) {
  Fixture f(loopMode, 200);
  for (int i = 0; i < kVoices; i++) {
    Voice& v = f.mixer.voices[i < 16 ? i : i + 16];
    v.leftVolume = v.rightVolume = 0;
    v.rampCurrentLeft = v.rampCurrentRight = 0;
  }
  MixUseKernel(kernel);
  for (auto _ : state) {
    MixVoices(&f.mixer, f.buffer, kSpan);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVoices * kSpan);
}

// One side's floats of two frames, out[0..1] += values x gains, each through double and
// back to float. It asks for four floats (all inside the fixture's buffer) so that the
// compiler takes the two it converts straight from memory, an 8-byte read.
inline void BoundAddTwo(float* out, __m128d values, __m128d gains) {
  __m128d before = _mm_cvtps_pd(_mm_loadu_ps(out));
  _mm_store_sd((double*)out, _mm_castps_pd(_mm_cvtpd_ps(_mm_add_pd(before, _mm_mul_pd(values, gains)))));
}

// Times a bound loop over the fixture's voices, framesPerVoice frames of each.
void RunBound(benchmark::State& state, void (*voices)(const int16_t* data, float* buffer), int64_t framesPerVoice) {
  Fixture f(LOOP_FORWARD);
  for (auto _ : state) {
    voices(f.data.data(), f.buffer);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVoices * framesPerVoice);
}

// Out of line, as the wider bounds are (their instruction sets keep them so): inlined into
// the benchmark loop, its inner loop picks up a register copy it does not need.
__attribute__((noinline)) void BoundSse2Voices(const int16_t* data, float* buffer) {
  const __m128d scale = _mm_set1_pd(1.0 / 2147483648.0);
  const __m128i mask = _mm_set1_epi32(0x7FFFFFFF);
  for (int voice = 0; voice < kVoices; voice++) {
    int64_t pos = (int64_t)(4000 + 997 * voice) << 31;  // 2^-31 units
    int64_t step = (int64_t)(((uint64_t)(0.6 * 4294967296.0) + (uint64_t)voice * 0x05000000u) >> 1);
    const __m128d gainsLeft = _mm_set1_pd((200 - voice) / 255.0), gainsRight = _mm_set1_pd((50 + voice) / 255.0);
    // The fractions of the two frames' positions (their low 31 bits), moved on by the low
    // bits of two steps and masked again: kept masked, they need no copy to mask.
    __m128i fractions = _mm_and_si128(_mm_setr_epi32((int32_t)pos, (int32_t)(pos + step), 0, 0), mask);
    const __m128i fractionSteps = _mm_set1_epi32((int32_t)(2 * step));
    float* out = buffer;
    for (int i = 0; i < kSpan; i += 2) {
      __m128d t = _mm_mul_pd(_mm_cvtepi32_pd(fractions), scale);
      fractions = _mm_and_si128(_mm_add_epi32(fractions, fractionSteps), mask);
      __m128i a = _mm_loadu_si32(data + (pos >> 31));           // s0 and s1 of frame i
      __m128i b = _mm_loadu_si32(data + ((pos + step) >> 31));  // and of frame i + 1
      pos += 2 * step;
      __m128i pairs = _mm_unpacklo_epi32(a, b);
      __m128i s0 = _mm_madd_epi16(pairs, _mm_set1_epi32(1));                      // s0
      __m128i diff = _mm_madd_epi16(pairs, _mm_set1_epi32((int32_t)0x0001FFFF));  // s1 - s0
      __m128d v = _mm_add_pd(_mm_cvtepi32_pd(s0), _mm_mul_pd(t, _mm_cvtepi32_pd(diff)));
      BoundAddTwo(out, v, gainsLeft);
      BoundAddTwo(out + mixkernel::kRightOffset, v, gainsRight);
      out += 2;
    }
  }
}

void BM_Bound(benchmark::State& state) { RunBound(state, BoundSse2Voices, kSpan); }

// The interpolated values of four frames from a position in 2^-31 units, in frame order;
// lows holds the low 32 bits of the four frames' positions.
__attribute__((target("avx2"))) inline __m256d FourValues(const int16_t* data, int64_t pos, int64_t step,
                                                          __m128i lows) {
  const __m256d scale = _mm256_set1_pd(1.0 / 2147483648.0);
  const __m128i mask = _mm_set1_epi32(0x7FFFFFFF);
  __m128i a = _mm_loadu_si32(data + (pos >> 31));
  __m128i b = _mm_loadu_si32(data + ((pos + step) >> 31));
  __m128i c = _mm_loadu_si32(data + ((pos + 2 * step) >> 31));
  __m128i d = _mm_loadu_si32(data + ((pos + 3 * step) >> 31));
  __m128i pairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
  __m128i s0 = _mm_madd_epi16(pairs, _mm_set1_epi32(1));                      // s0
  __m128i diff = _mm_madd_epi16(pairs, _mm_set1_epi32((int32_t)0x0001FFFF));  // s1 - s0
  __m256d t = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_and_si128(lows, mask)), scale);
  return _mm256_add_pd(_mm256_cvtepi32_pd(s0), _mm256_mul_pd(t, _mm256_cvtepi32_pd(diff)));
}

// The low 32 bits of the positions of four frames, in frame order.
__attribute__((target("avx2"))) inline __m128i FourLows(int64_t pos, int64_t step) {
  return _mm_setr_epi32((int32_t)pos, (int32_t)(pos + step), (int32_t)(pos + 2 * step), (int32_t)(pos + 3 * step));
}

// One side's floats of four frames, out[0..3] += values x gains, each through double and
// back to float.
__attribute__((target("avx2"))) inline void BoundAddFour(float* out, __m256d values, __m256d gains) {
  __m256d sums = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out)), _mm256_mul_pd(values, gains));
  _mm_storeu_ps(out, _mm256_cvtpd_ps(sums));
}

__attribute__((target("avx2"))) void BoundAvx2Voices(const int16_t* data, float* buffer) {
  for (int voice = 0; voice < kVoices; voice++) {
    int64_t pos = (int64_t)(4000 + 997 * voice) << 31;  // 2^-31 units
    int64_t step = (int64_t)(((uint64_t)(0.6 * 4294967296.0) + (uint64_t)voice * 0x05000000u) >> 1);
    const __m256d gainsLeft = _mm256_set1_pd((200 - voice) / 255.0);
    const __m256d gainsRight = _mm256_set1_pd((50 + voice) / 255.0);
    __m128i lows = FourLows(pos, step);
    const __m128i lowSteps = _mm_set1_epi32((int32_t)(4 * step));
    float* out = buffer;
    for (int i = 0; i < kSpan - 3; i += 4) {
      __m256d v = FourValues(data, pos, step, lows);
      pos += 4 * step;
      lows = _mm_add_epi32(lows, lowSteps);
      BoundAddFour(out, v, gainsLeft);
      BoundAddFour(out + mixkernel::kRightOffset, v, gainsRight);
      out += 4;
    }
  }
}

void BM_BoundAvx2(benchmark::State& state) { RunBound(state, BoundAvx2Voices, (kSpan & ~3)); }

// The least work of a ramp: 128 frames of each voice with the AVX2 bound's arithmetic,
// and the levels, each frame's the previous frame's plus the deltas, in order (the
// additions depend on one another, so at this floor a ramp frame waits for the addition
// before it). One register holds the levels of two frames a side, frames k and k + 1 of
// the left side and then of the right; each addition moves all four lanes on by one
// frame, so the levels of four frames a side take two additions and two lane moves
// (and two more additions reach the next four frames).
__attribute__((target("avx2"))) void BoundRampVoices(const int16_t* data, float* buffer) {
  for (int voice = 0; voice < kVoices; voice++) {
    int64_t pos = (int64_t)(4000 + 997 * voice) << 31;  // 2^-31 units
    int64_t step = (int64_t)(((uint64_t)(0.6 * 4294967296.0) + (uint64_t)voice * 0x05000000u) >> 1);
    const double left = (100 + voice) / 255.0, right = (50 + voice) / 255.0;
    const double delta = (155.0 - 2 * voice) / 255.0 / 128.0;
    const __m256d deltas = _mm256_set1_pd(delta);
    __m256d levels = _mm256_setr_pd(left, left + delta, right, right + delta);  // frames 0 and 1 a side
    __m128i lows = FourLows(pos, step);
    const __m128i lowSteps = _mm_set1_epi32((int32_t)(4 * step));
    float* out = buffer;
    for (int i = 0; i < 128; i += 4) {
      __m256d v = FourValues(data, pos, step, lows);
      pos += 4 * step;
      lows = _mm_add_epi32(lows, lowSteps);
      __m256d later = _mm256_add_pd(_mm256_add_pd(levels, deltas), deltas);  // frames 2 and 3
      BoundAddFour(out, v, _mm256_permute2f128_pd(levels, later, 0x20));  // the left levels of frames 0..3
      BoundAddFour(out + mixkernel::kRightOffset, v, _mm256_permute2f128_pd(levels, later, 0x31));  // the right
      levels = _mm256_add_pd(_mm256_add_pd(later, deltas), deltas);
      out += 4;
    }
  }
}

void BM_BoundRamp(benchmark::State& state) { RunBound(state, BoundRampVoices, 128); }

#if defined(__x86_64__)
// This compiler's AVX-512 conversion intrinsics start from a deliberately undefined
// register, which its uninitialised-value warnings take for a fault; it is none.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// One side's floats of eight frames, out[0..7] += values x gains, each through double and
// back to float.
__attribute__((target("avx512f,avx2"))) inline void BoundAddEight(float* out, __m512d values, __m512d gains) {
  __m512d sums = _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(out)), _mm512_mul_pd(values, gains));
  _mm256_storeu_ps(out, _mm512_cvtpd_ps(sums));
}

__attribute__((target("avx512f,avx2"))) void BoundAvx512Voices(const int16_t* data, float* buffer) {
  const __m512i fraction = _mm512_set1_epi64(0x000FFFFFFFE00000);  // the 31 bits of t in a double
  const __m512i one = _mm512_set1_epi64(0x3FF0000000000000);       // 1.0
  for (int voice = 0; voice < kVoices; voice++) {
    int64_t pos = (int64_t)(4000 + 997 * voice) << 31;  // 2^-31 units
    int64_t s = (int64_t)(((uint64_t)(0.6 * 4294967296.0) + (uint64_t)voice * 0x05000000u) >> 1);
    const __m512d gainsLeft = _mm512_set1_pd((200 - voice) / 255.0);
    const __m512d gainsRight = _mm512_set1_pd((50 + voice) / 255.0);
    // Each weight t, in frame order, as the bits of 1 + t (exact: t has 31 bits),
    // advanced by eight steps' fractions and its carry cleared.
    __m512i weights = _mm512_setr_epi64(
        (int64_t)((pos & 0x7FFFFFFF) << 21), (int64_t)(((pos + s) & 0x7FFFFFFF) << 21),
        (int64_t)(((pos + 2 * s) & 0x7FFFFFFF) << 21), (int64_t)(((pos + 3 * s) & 0x7FFFFFFF) << 21),
        (int64_t)(((pos + 4 * s) & 0x7FFFFFFF) << 21), (int64_t)(((pos + 5 * s) & 0x7FFFFFFF) << 21),
        (int64_t)(((pos + 6 * s) & 0x7FFFFFFF) << 21), (int64_t)(((pos + 7 * s) & 0x7FFFFFFF) << 21));
    weights = _mm512_or_si512(weights, one);
    const __m512i advance = _mm512_set1_epi64((int64_t)(((8 * s) & 0x7FFFFFFF) << 21));
    float* out = buffer;
    for (int i = 0; i < kSpan - 7; i += 8) {
      __m128i w0 = _mm_loadu_si32(data + (pos >> 31)), w1 = _mm_loadu_si32(data + ((pos + s) >> 31));
      __m128i w2 = _mm_loadu_si32(data + ((pos + 2 * s) >> 31)), w3 = _mm_loadu_si32(data + ((pos + 3 * s) >> 31));
      __m128i w4 = _mm_loadu_si32(data + ((pos + 4 * s) >> 31)), w5 = _mm_loadu_si32(data + ((pos + 5 * s) >> 31));
      __m128i w6 = _mm_loadu_si32(data + ((pos + 6 * s) >> 31)), w7 = _mm_loadu_si32(data + ((pos + 7 * s) >> 31));
      __m128i low = _mm_unpacklo_epi64(_mm_unpacklo_epi32(w0, w1), _mm_unpacklo_epi32(w2, w3));
      __m128i high = _mm_unpacklo_epi64(_mm_unpacklo_epi32(w4, w5), _mm_unpacklo_epi32(w6, w7));
      __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
      __m256i s0 = _mm256_madd_epi16(pairs, _mm256_set1_epi32(1));                  // s0
      __m256i d = _mm256_madd_epi16(pairs, _mm256_set1_epi32((int32_t)0x0001FFFF));  // s1 - s0
      __m512d t = _mm512_sub_pd(_mm512_castsi512_pd(weights), _mm512_castsi512_pd(one));
      weights = _mm512_ternarylogic_epi64(_mm512_add_epi64(weights, advance), fraction, one, 0xEA);  // (x & f) | 1
      __m512d v = _mm512_add_pd(_mm512_cvtepi32_pd(s0), _mm512_mul_pd(t, _mm512_cvtepi32_pd(d)));
      BoundAddEight(out, v, gainsLeft);
      BoundAddEight(out + mixkernel::kRightOffset, v, gainsRight);
      pos += 8 * s;
      out += 8;
    }
  }
}
#pragma GCC diagnostic pop

void BM_BoundAvx512(benchmark::State& state) { RunBound(state, BoundAvx512Voices, (kSpan & ~7)); }
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("BM_Bound", BM_Bound);
  if (MixKernelSupported(MIX_KERNEL_AVX2)) {
    benchmark::RegisterBenchmark("BM_BoundAvx2", BM_BoundAvx2);
    benchmark::RegisterBenchmark("BM_BoundRamp", BM_BoundRamp);
  }
#if defined(__x86_64__)
  if (MixKernelSupported(MIX_KERNEL_AVX512)) benchmark::RegisterBenchmark("BM_BoundAvx512", BM_BoundAvx512);
#endif
  // The cases with each kernel this machine can run; the widest one's cases carry no
  // suffix (BM_LoopSteady), the narrower ones are named after their kernel
  // (BM_LoopSteadySse2).
  const struct {
    MixKernel kernel;
    const char* suffix;
  } kernels[] = {{MIX_KERNEL_AVX512, "Avx512"}, {MIX_KERNEL_AVX2, "Avx2"}, {MIX_KERNEL_SSE2, "Sse2"}};
  bool widest = true;
  for (const auto& k : kernels) {
    if (!MixKernelSupported(k.kernel)) continue;
    std::string suffix = widest ? "" : k.suffix;
    widest = false;
    MixKernel kernel = k.kernel;
    benchmark::RegisterBenchmark(("BM_LoopSteady" + suffix).c_str(),
                                 [kernel](benchmark::State& state) { Steady(state, LOOP_FORWARD, kernel); });
    benchmark::RegisterBenchmark(("BM_PingPongSteady" + suffix).c_str(),
                                 [kernel](benchmark::State& state) { Steady(state, LOOP_PINGPONG, kernel); });
    benchmark::RegisterBenchmark(("BM_LoopRamping" + suffix).c_str(),
                                 [kernel](benchmark::State& state) { Ramping(state, LOOP_FORWARD, kernel); });
    benchmark::RegisterBenchmark(("BM_PingPongRamping" + suffix).c_str(),
                                 [kernel](benchmark::State& state) { Ramping(state, LOOP_PINGPONG, kernel); });
    benchmark::RegisterBenchmark(("BM_LoopSilent" + suffix).c_str(),
                                 [kernel](benchmark::State& state) { Silent(state, LOOP_FORWARD, kernel); });
    benchmark::RegisterBenchmark(("BM_PingPongSilent" + suffix).c_str(),
                                 [kernel](benchmark::State& state) { Silent(state, LOOP_PINGPONG, kernel); });
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
