// The voice mixer alone: nanoseconds per voice-frame (one voice mixed into one output
// frame) for looping and ping-pong voices, with steady gains and with every frame in a
// volume ramp. 32 voices play one long sample each at different steps around one frame
// per output frame, as the voices of a busy song do.
//
// BM_Bound is the yardstick: the least work a voice-frame needs in the precision the
// mixer keeps (two sample loads, the interpolation weight, s0 + t x (s1 - s0) in double,
// two multiply-adds into the float buffer), written as a plain SSE2 loop over two frames
// at a time with nothing else to do: no loop points, no segments, no voice records.
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <stdint.h>

#include <vector>

#include "mixer/voice.h"

namespace {

const int kVoices = 32;
const int kSampleFrames = 40000;
const int kSpan = 882;  // one tick at 125 BPM

struct Fixture {
  std::vector<int16_t> data;
  Sample sample{};
  alignas(16) float buffer[kSpan * 2];

  explicit Fixture(uint8_t loopMode) : data(kSampleFrames + 16) {
    uint32_t x = 12345;
    for (int16_t& v : data) {
      x = x * 1664525u + 1013904223u;
      v = (int16_t)(x >> 16);
    }
    sample.data = data.data();
    sample.length = kSampleFrames;
    sample.loopStart = 4000;
    sample.loopLength = kSampleFrames - 4000;
    sample.loopMode = loopMode;
    sample.bits = 16;
    for (float& f : buffer) f = 0;
    rampLength = 128;
    rampReciprocal = 1.0f / 128.0f;
    for (int i = 0; i < 256; i++) {
      voices[i] = Voice{};
      voices[i].index = i;
      voices[i].speedInt = 1;
    }
    for (int i = 0; i < kVoices; i++) {
      Voice& v = voices[i < 16 ? i : i + 16];  // channel voices and their partners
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
void Steady(benchmark::State& state, uint8_t loopMode) {
  Fixture f(loopMode);
  for (auto _ : state) {
    MixVoices(f.buffer, kSpan);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVoices * kSpan);
}

// Every frame ramps: the gains change before each call of one ramp length.
void Ramping(benchmark::State& state, uint8_t loopMode) {
  Fixture f(loopMode);
  int flip = 0;
  for (auto _ : state) {
    flip ^= 1;
    for (int i = 0; i < 64; i++) voices[i].leftVolume = flip ? 255 - i : 100 + i;
    MixVoices(f.buffer, (int32_t)rampLength);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVoices * rampLength);
}

void BM_LoopSteady(benchmark::State& state) { Steady(state, LOOP_FORWARD); }
void BM_PingPongSteady(benchmark::State& state) { Steady(state, LOOP_PINGPONG); }
void BM_LoopRamping(benchmark::State& state) { Ramping(state, LOOP_FORWARD); }
void BM_PingPongRamping(benchmark::State& state) { Ramping(state, LOOP_PINGPONG); }

void BM_Bound(benchmark::State& state) {
  Fixture f(LOOP_FORWARD);
  const int16_t* data = f.data.data();
  for (auto _ : state) {
    for (int voice = 0; voice < kVoices; voice++) {
      uint64_t pos = (uint64_t)(4000 + 997 * voice) << 31;  // 2^-31 units
      uint64_t step = ((uint64_t)(0.6 * 4294967296.0) + (uint64_t)voice * 0x05000000u) >> 1;
      const __m128d gl = _mm_set1_pd((200 - voice) / 255.0), gr = _mm_set1_pd((50 + voice) / 255.0);
      const __m128d scale = _mm_set1_pd(1.0 / 2147483648.0);
      float* out = f.buffer;
      for (int i = 0; i < kSpan; i += 2) {
        uint64_t p1 = pos + step;
        const int16_t* a = data + (pos >> 31);
        const int16_t* b = data + (p1 >> 31);
        __m128d s0 = _mm_cvtepi32_pd(_mm_setr_epi32(a[0], b[0], 0, 0));
        __m128d d = _mm_cvtepi32_pd(_mm_setr_epi32(a[1] - a[0], b[1] - b[0], 0, 0));
        __m128d t = _mm_mul_pd(
            _mm_cvtepi32_pd(_mm_setr_epi32((int32_t)(pos & 0x7FFFFFFF), (int32_t)(p1 & 0x7FFFFFFF), 0, 0)), scale);
        __m128d v = _mm_add_pd(s0, _mm_mul_pd(t, d));
        __m128d o = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadu_si64(out)));
        __m128d o2 = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadu_si64(out + 2)));
        __m128d lr0 = _mm_add_pd(o, _mm_mul_pd(_mm_unpacklo_pd(v, v), _mm_unpacklo_pd(gl, gr)));
        __m128d lr1 = _mm_add_pd(o2, _mm_mul_pd(_mm_unpackhi_pd(v, v), _mm_unpacklo_pd(gl, gr)));
        _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(lr0), _mm_cvtpd_ps(lr1)));
        out += 4;
        pos = p1 + step;
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVoices * kSpan);
}

BENCHMARK(BM_Bound);
BENCHMARK(BM_LoopSteady);
BENCHMARK(BM_PingPongSteady);
BENCHMARK(BM_LoopRamping);
BENCHMARK(BM_PingPongRamping);

}  // namespace

BENCHMARK_MAIN();
