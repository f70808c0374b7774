// The voice mixer: interpolation, end-point planning, loops, stops, volume ramps, and
// reads that stay inside a sample's data (run under AddressSanitizer in CI, with each
// sample's data allocated at exactly its length plus the 8 values the loader adds).
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "mix_buffer.h"
#include "mix_kernel_params.h"
#include "mixer/ceiling_divide.h"
#include "mixer/mix_kernels.h"
#include "mixer/voice.h"

namespace {

using mixkernel::kRightOffset;

const uint32_t kHalf = 0x80000000u;
const uint32_t kQuarter = 0x40000000u;
const uint32_t kThreeQuarters = 0xC0000000u;

// A sample whose data is allocated at exactly length + 8 values, so any read outside
// them is caught by AddressSanitizer.
struct TestSample {
  std::unique_ptr<int16_t[]> data;
  Sample sample{};

  TestSample(uint32_t length, uint8_t loopMode, uint32_t loopStart, uint32_t loopLength) {
    data.reset(new int16_t[length + 8]());
    sample.data = data.get();
    sample.length = length;
    sample.loopMode = loopMode;
    sample.loopStart = loopMode == LOOP_NONE ? 0 : loopStart;
    sample.loopLength = loopMode == LOOP_NONE ? length : loopLength;
    sample.bits = 16;
  }
  // Fills the frames with f(i) and writes the loop guard as the loader does.
  template <typename F>
  void Fill(F f) {
    for (uint32_t i = 0; i < sample.length; i++) data[i] = (int16_t)f(i);
    uint32_t guard = sample.loopStart + sample.loopLength;
    if (sample.loopMode == LOOP_FORWARD) data[guard] = data[sample.loopStart];
    if (sample.loopMode == LOOP_PINGPONG) data[guard] = data[guard - 1];
  }
};

// A sample's length and loop, for tables of samples.
struct SampleKind {
  uint32_t length;
  uint8_t mode;
  uint32_t loopStart, loopLength;
};

void ExpectSameVoice(const Voice& a, const Voice& b) {
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.actualVolume, b.actualVolume);
  EXPECT_EQ(a.actualPan, b.actualPan);
  EXPECT_EQ(a.sample, b.sample);
  EXPECT_EQ(a.leftVolume, b.leftVolume);
  EXPECT_EQ(a.rightVolume, b.rightVolume);
  EXPECT_EQ(a.position, b.position);
  EXPECT_EQ(a.positionFrac, b.positionFrac);
  EXPECT_EQ(a.speedFrac, b.speedFrac);
  EXPECT_EQ(a.speedInt, b.speedInt);
  EXPECT_EQ(a.direction, b.direction);
  EXPECT_EQ(a.rampTargetLeft, b.rampTargetLeft);
  EXPECT_EQ(a.rampTargetRight, b.rampTargetRight);
  EXPECT_EQ(a.rampCurrentLeft, b.rampCurrentLeft);
  EXPECT_EQ(a.rampCurrentRight, b.rampCurrentRight);
  EXPECT_EQ(a.rampDeltaLeft, b.rampDeltaLeft);
  EXPECT_EQ(a.rampDeltaRight, b.rampDeltaRight);
  EXPECT_EQ(a.rampCount, b.rampCount);
}

// Every case runs with each of the mixer's kernels.
class MixerTest : public ::testing::TestWithParam<MixKernel> {
 protected:
  void SetUp() override {
    USE_MIX_KERNEL_OR_SKIP(GetParam());
    for (int i = 0; i < 64; i++) {
      mixer.voices[i].index = i;
      mixer.voices[i].speedInt = 1;
    }
    mixer.rampLength = 128;
    mixer.rampReciprocal = 1.0f / 128.0f;
    MixSetVolumeUnit(&mixer, kCompactVolumeSteps, 1.0);
  }

  // Voice 0 on a sample, with settled gains (no ramp pending).
  Voice& Play(Sample* sample, int32_t position, uint32_t fraction, int32_t speedInt, uint32_t speedFrac,
              int32_t left = 255, int32_t right = 0, int32_t direction = DIR_FORWARD) {
    Voice& v = mixer.voices[0];
    v.sample = sample;
    v.position = position;
    v.positionFrac = fraction;
    v.speedInt = speedInt;
    v.speedFrac = speedFrac;
    v.direction = direction;
    v.leftVolume = v.rampTargetLeft = left;
    v.rightVolume = v.rampTargetRight = right;
    v.rampCurrentLeft = left * 256;
    v.rampCurrentRight = right * 256;
    v.rampCount = 0;
    return v;
  }

  // A whole buffer (left floats, then the right ones from kRightOffset on), 0 before the
  // mix; the floats past the span's frames must stay 0 on both sides.
  std::vector<float> Mix(int32_t frames) {
    std::vector<float> out = test::MixBuffer();
    MixVoices(&mixer, out.data(), frames);
    int32_t touched = 0;
    for (int32_t side : {0, kRightOffset}) {
      for (int32_t f = frames > 0 ? frames : 0; f < kRightOffset; f++) touched += out[side + f] != 0.0f;
    }
    EXPECT_EQ(touched, 0) << "floats past a span of " << frames << " frames";
    return out;
  }

  Mixer mixer{};
};

TEST_P(MixerTest, InterpolatesBetweenNeighbouringFrames) {
  TestSample s(100, LOOP_NONE, 0, 0);
  s.data[10] = 1000;
  s.data[11] = 2000;
  Play(&s.sample, 10, kQuarter, 0, 0x1000);
  std::vector<float> out = Mix(1);
  EXPECT_EQ(out[0], 1250.0f);
  EXPECT_EQ(out[kRightOffset], 0.0f);
}

TEST_P(MixerTest, AddsIntoTheBufferAndUsesBothGains) {
  TestSample s(100, LOOP_FORWARD, 0, 100);
  s.Fill([](uint32_t) { return 1000; });
  Play(&s.sample, 0, 0, 1, 0, 255, 51);  // 51/255 = 0.2 on the right
  std::vector<float> out = test::MixBuffer(100.0f);
  MixVoices(&mixer, out.data(), 4);
  for (int f = 0; f < 4; f++) {
    EXPECT_EQ(out[f], 1100.0f);
    EXPECT_NEAR(out[f + kRightOffset], 300.0f, 1e-3);
  }
}

// Forward, end point 1000, position 990.5, step 0.75: 13 frames (990.5 .. 999.5), then
// the end at 1000.25. With a forward loop over the whole sample the next frame is at 0.25;
// without a loop the voice stops and the rest of the span stays silent.
TEST_P(MixerTest, PlansThirteenFramesToTheEndPoint) {
  for (uint8_t mode : {LOOP_FORWARD, LOOP_NONE}) {
    SCOPED_TRACE(mode);
    TestSample s(1000, mode, 0, 1000);
    s.Fill([](uint32_t i) { return 4 * i; });  // the value shows the position: 4 x position
    s.data[1000] = 4000;                         // so does the value read past the last frame
    Voice& v = Play(&s.sample, 990, kHalf, 0, kThreeQuarters);
    std::vector<float> out = Mix(20);
    for (int f = 0; f < 13; f++) EXPECT_EQ(out[f], 4.0f * (990.5f + 0.75f * f)) << f;
    if (mode == LOOP_FORWARD) {
      EXPECT_EQ(out[13], 1.0f);  // 0.25
      EXPECT_EQ(out[14], 4.0f);  // 1.0
      EXPECT_EQ(v.sample, &s.sample);
      EXPECT_EQ(v.position, 5);  // 0.25 + 7 x 0.75 = 5.5
      EXPECT_EQ(v.positionFrac, kHalf);
    } else {
      for (int f = 13; f < 20; f++) EXPECT_EQ(out[f], 0.0f) << f;
      EXPECT_EQ(v.sample, nullptr);
      EXPECT_EQ(v.position, 0);
      EXPECT_EQ(v.positionFrac, 0u);
    }
  }
}

TEST_P(MixerTest, ForwardLoopWrapsByTheLoopLength) {
  struct Case {
    int32_t position;
    uint32_t fraction;
    int32_t speedInt;
    uint32_t speedFrac;
    int32_t wrapped;
    uint32_t wrappedFraction;
  };
  // 149.5 + 0.75 = 150.25 -> 100.25; 149 + 52 = 201 -> 151 -> 101 (two subtractions).
  for (const Case& c : {Case{149, kHalf, 0, kThreeQuarters, 100, kQuarter}, Case{149, 0, 52, 0, 101, 0}}) {
    TestSample s(300, LOOP_FORWARD, 100, 50);
    Voice& v = Play(&s.sample, c.position, c.fraction, c.speedInt, c.speedFrac);
    Mix(1);
    EXPECT_EQ(v.position, c.wrapped);
    EXPECT_EQ(v.positionFrac, c.wrappedFraction);
    EXPECT_EQ(v.direction, DIR_FORWARD);
  }
}

TEST_P(MixerTest, PingPongMirrorsAtBothEnds) {
  TestSample s(300, LOOP_PINGPONG, 100, 50);
  // Forward: 149.5 + 0.75 = 150.25 mirrors to 149.75 - 2^-32.
  Voice& v = Play(&s.sample, 149, kHalf, 0, kThreeQuarters);
  Mix(1);
  EXPECT_EQ(v.position, 149);
  EXPECT_EQ(v.positionFrac, 0xBFFFFFFFu);
  EXPECT_EQ(v.direction, DIR_BACKWARD);
  // Backward: 100.25 - 0.75 = 99.5 mirrors to 100.5 - 2^-32.
  Play(&s.sample, 100, kQuarter, 0, kThreeQuarters, 255, 0, DIR_BACKWARD);
  Mix(1);
  EXPECT_EQ(v.position, 100);
  EXPECT_EQ(v.positionFrac, 0x7FFFFFFFu);
  EXPECT_EQ(v.direction, DIR_FORWARD);
}

TEST_P(MixerTest, PingPongPlaysBackwardThroughTheLoop) {
  TestSample s(20, LOOP_PINGPONG, 4, 8);  // loop 4..11
  s.Fill([](uint32_t i) { return 100 * i; });
  Voice& v = Play(&s.sample, 0, 0, 1, 0);
  std::vector<float> out = Mix(24);
  // Frames 0..11 forward; the mirror at 12 gives 12 - 2^-32, which reads almost the guard
  // (a copy of frame 11); then down by 1 to 5 - 2^-32, the mirror at the start gives
  // 4 + 2^-32, and forward again.
  for (int f = 0; f < 12; f++) EXPECT_EQ(out[f], 100.0f * f) << f;
  const float after[] = {1100, 1100, 1000, 900, 800, 700, 600, 500, 400, 500, 600, 700};
  for (int f = 12; f < 24; f++) EXPECT_NEAR(out[f], after[f - 12], 1e-3) << f;
  EXPECT_EQ(v.direction, DIR_FORWARD);
  EXPECT_EQ(v.position, 8);
}

TEST_P(MixerTest, NothingHappensForAnEmptyOrNegativeSpan) {
  TestSample s(100, LOOP_FORWARD, 0, 100);
  s.Fill([](uint32_t) { return 500; });
  Voice& v = Play(&s.sample, 3, kHalf, 0, kHalf, 200, 100);
  v.rampCurrentLeft = 0;  // a ramp would start on the next mixed frame
  Voice before = v;
  for (int32_t frames : {0, -1, -100000}) {
    std::vector<float> out = test::MixBuffer(7.0f);
    MixVoices(&mixer, out.data(), frames);
    for (float f : out) EXPECT_EQ(f, 7.0f);
    ExpectSameVoice(before, v);
  }
}

TEST_P(MixerTest, NewNoteRampsInOverRampLengthFrames) {
  TestSample s(1000, LOOP_FORWARD, 0, 1000);
  s.Fill([](uint32_t) { return 1000; });
  Voice& v = Play(&s.sample, 0, 0, 0, kQuarter, 255, 0);
  v.rampCurrentLeft = 0;  // as after a trigger
  v.rampCurrentRight = 0;
  std::vector<float> out = Mix(200);
  for (int j = 0; j < 128; j++) ASSERT_EQ(out[j], 1000.0f * (float)j / 128.0f) << j;
  for (int j = 128; j < 200; j++) ASSERT_EQ(out[j], 1000.0f) << j;
  EXPECT_EQ(v.rampCurrentLeft, 65280);
  EXPECT_EQ(v.rampCurrentRight, 0);
  EXPECT_EQ(v.rampCount, 0);
  EXPECT_EQ(v.rampDeltaLeft, 0.0f);
}

TEST_P(MixerTest, RampSplitAcrossCallsAndLoopPointsMatchesOneCall) {
  TestSample s(50, LOOP_FORWARD, 10, 37);  // loop points every 37 frames at step 1
  s.Fill([](uint32_t i) { return 1000 + 10 * i; });
  Voice& v = Play(&s.sample, 0, 0, 1, 0, 255, 128);
  v.rampCurrentLeft = v.rampCurrentRight = 0;
  Voice start = v;
  std::vector<float> whole = Mix(300);
  Voice afterWhole = v;

  v = start;
  std::vector<float> split = test::MixBuffer();
  MixVoices(&mixer, split.data(), 100);
  EXPECT_EQ(v.rampDeltaLeft, 1.0f / 128.0f);  // 255 x (1/255) x (1/128) is exactly 1/128
  EXPECT_EQ(v.rampCount, 28);
  EXPECT_EQ(v.rampCurrentLeft, 51000);  // 100/128 of 65280
  MixVoices(&mixer, split.data() + 100, 1);
  EXPECT_EQ(v.rampCount, 27);
  MixVoices(&mixer, split.data() + 101, 199);
  EXPECT_EQ(v.rampCount, 0);
  // Each segment restarts from the stored level (whole 1/65280 steps), so the ramp frames
  // agree to within that rounding; after 128 frames in total both run at full gain.
  for (int32_t side : {0, kRightOffset}) {
    for (int f = 0; f < 128; f++) ASSERT_NEAR(split[side + f], whole[side + f], 0.02) << side << ", frame " << f;
    for (int f = 128; f < 300; f++) ASSERT_EQ(split[side + f], whole[side + f]) << side << ", frame " << f;
  }
  ExpectSameVoice(afterWhole, v);
  EXPECT_EQ(v.rampCurrentRight, 128 * 256);
}

TEST_P(MixerTest, GainChangeDuringARampStartsAFullRampFromTheLevelReached) {
  TestSample s(1000, LOOP_FORWARD, 0, 1000);
  s.Fill([](uint32_t) { return 1000; });
  Voice& v = Play(&s.sample, 0, 0, 0, kQuarter, 255, 0);
  v.rampCurrentLeft = 0;
  Mix(64);  // halfway: level 0.5
  EXPECT_EQ(v.rampCurrentLeft, 32640);
  EXPECT_EQ(v.rampCount, 64);
  v.leftVolume = 0;
  std::vector<float> out = Mix(200);
  EXPECT_EQ(v.rampCount, 0);
  EXPECT_EQ(v.rampCurrentLeft, 0);
  // From 0.5 down to 0 over a whole new ramp of 128 frames, without a jump.
  for (int j = 0; j < 128; j++) ASSERT_NEAR(out[j], 1000.0 * (0.5 - j * 127.0 / 255.0 / 128.0), 1e-2) << j;
  for (int j = 128; j < 200; j++) ASSERT_EQ(out[j], 0.0f) << j;
}

// A muted channel's voices (channel i: voices i and i + 32) ramp down to silence over the
// ramp length, keep moving as if heard, and ramp back up once unmuted; other voices are
// untouched.
TEST_P(MixerTest, MutedChannelFadesOutKeepsMovingAndComesBack) {
  TestSample s(1000, LOOP_FORWARD, 0, 1000);
  s.Fill([](uint32_t) { return 1000; });
  Voice& heard = Play(&s.sample, 0, 0, 1, 0, 255, 0);
  const Voice settled = heard;
  for (int i : {3, 35, 4}) {
    mixer.voices[i] = settled;
    mixer.voices[i].index = i;
  }
  mixer.voices[0].sample = nullptr;
  mixer.muted = 1u << 3;
  std::vector<float> out = Mix(300);
  for (int j = 0; j < 300; j++) {
    float others = 1000.0f;  // voice 4 alone
    if (j < 128) {
      ASSERT_GT(out[j], others) << j;  // voices 3 and 35 on their way down
      if (j > 0) {
        ASSERT_LT(out[j], out[j - 1]) << j;
      }
    } else {
      ASSERT_EQ(out[j], others) << j;
    }
  }
  for (int i : {3, 35, 4}) {
    EXPECT_EQ(mixer.voices[i].position, 300) << i;
    EXPECT_EQ(mixer.voices[i].sample, &s.sample) << i;
    EXPECT_EQ(mixer.voices[i].leftVolume, 255) << i;  // the voice's own gain is kept
  }
  mixer.muted = 0;
  out = Mix(200);
  EXPECT_LT(out[0], 3000.0f);
  for (int j = 128; j < 200; j++) ASSERT_EQ(out[j], 3000.0f) << j;
}

TEST_P(MixerTest, SilentVoiceStillAdvances) {
  TestSample s(100, LOOP_FORWARD, 20, 80);
  Voice& v = Play(&s.sample, 0, 0, 1, kHalf, 0, 0);
  std::vector<float> out = Mix(30);
  EXPECT_EQ(v.position, 45);
  for (float f : out) EXPECT_EQ(f, 0.0f);
  Mix(60);  // 45 + 90 = 135 -> 55
  EXPECT_EQ(v.position, 55);
  EXPECT_EQ(v.positionFrac, 0u);
}

// A voice that a new note has left behind fades out over its ramp as any voice does, and
// only then ends; a silent voice still on its channel keeps its sample and moves on.
TEST_P(MixerTest, LeftBehindVoiceEndsOnceItsRampDownIsOver) {
  TestSample s(1000, LOOP_FORWARD, 0, 1000);
  s.Fill([](uint32_t) { return 1000; });
  for (int leftBehind = 0; leftBehind < 2; leftBehind++) {
    Voice& v = Play(&s.sample, 0, 0, 1, 0, 255, 0);
    v.leftVolume = 0;  // as a new note sets the old voice
    v.leftBehind = leftBehind;
    std::vector<float> out = Mix(100);
    EXPECT_NEAR(out[0], 1000.0f, 0.01f) << leftBehind;  // the ramp starts from full level
    EXPECT_GT(out[99], 0.0f) << leftBehind;
    EXPECT_EQ(v.sample, &s.sample) << leftBehind << ": the ramp down is not over";
    out = Mix(100);
    EXPECT_GT(out[27], 0.0f) << leftBehind;
    for (int j = 28; j < 100; j++) ASSERT_EQ(out[j], 0.0f) << leftBehind << ", frame " << j;
    if (leftBehind) {
      EXPECT_EQ(v.sample, nullptr);
    } else {
      EXPECT_EQ(v.sample, &s.sample);
      EXPECT_EQ(v.position, 200);
    }
  }
}

// A voice whose gains are both 0 (and no ramp) is not mixed, only moved: it must reach the
// same positions, directions and sample ends as the same voice mixed at the smallest
// gain, through loop wraps, ping-pong turns at both ends, loops at frame 0 (where the last
// frames of a backward segment are held at the start) and the ends of unlooped samples,
// and must leave the buffer's floats as they are, -0.0 among them.
TEST_P(MixerTest, SilentVoiceMovesExactlyAsAnAudibleOne) {
  std::mt19937 rng(161);
  const SampleKind kinds[] = {{300, LOOP_FORWARD, 100, 200}, {300, LOOP_PINGPONG, 100, 200},
                              {500, LOOP_NONE, 0, 0},         {40, LOOP_FORWARD, 0, 40},
                              {40, LOOP_PINGPONG, 0, 40},     {3, LOOP_PINGPONG, 0, 3},
                              {2, LOOP_FORWARD, 0, 2},        {90, LOOP_PINGPONG, 89, 1}};
  for (const auto& k : kinds) {
    TestSample s(k.length, k.mode, k.loopStart, k.loopLength);
    s.Fill([&](uint32_t) { return (int32_t)(rng() % 65536) - 32768; });
    for (int trial = 0; trial < 40; trial++) {
      SCOPED_TRACE(::testing::Message() << "loop mode " << (int)k.mode << ", length " << k.length
                                        << ", trial " << trial);
      uint64_t step = trial % 4 == 0 ? (uint64_t)(rng() % 8) << 32 | rng() : (uint64_t)rng() * (1 + rng() % 2);
      int32_t direction = k.mode == LOOP_PINGPONG && rng() % 2 ? DIR_BACKWARD : DIR_FORWARD;
      int32_t start = (int32_t)(rng() % k.length);
      if (direction == DIR_BACKWARD && start < (int32_t)k.loopStart) start = (int32_t)k.loopStart;
      uint32_t fraction = (uint32_t)rng();
      Voice audible{}, silent{};
      for (Voice* v : {&audible, &silent}) {
        int32_t gain = v == &audible ? 1 : 0;
        *v = Play(&s.sample, start, fraction, (int32_t)(step >> 32), (uint32_t)step, gain, gain, direction);
      }
      for (int call = 0; call < 12; call++) {
        int32_t frames = (int32_t)(call % 3 == 0 ? rng() % 9 : rng() % 400);
        mixer.voices[0] = audible;
        Mix(frames);
        audible = mixer.voices[0];
        mixer.voices[0] = silent;
        std::vector<float> pairs((size_t)frames * 2 + 2);  // frame by frame, left and right
        for (size_t i = 0; i < pairs.size(); i++) pairs[i] = i % 3 == 0 ? -0.0f : (float)i - 100.0f;
        std::vector<float> out = test::MixBufferOf(pairs);
        std::vector<float> before = out;
        MixVoices(&mixer, out.data(), frames);
        silent = mixer.voices[0];
        ASSERT_EQ(memcmp(out.data(), before.data(), out.size() * 4), 0) << "call " << call;
        ASSERT_EQ(silent.sample, audible.sample) << "call " << call;
        ASSERT_EQ(silent.position, audible.position) << "call " << call;
        ASSERT_EQ(silent.positionFrac, audible.positionFrac) << "call " << call;
        ASSERT_EQ(silent.direction, audible.direction) << "call " << call;
        if (!audible.sample) break;
      }
    }
  }
}

TEST_P(MixerTest, ZeroLengthSampleStopsAtOnce) {
  Sample empty{};  // like the all-zero stand-in: no data, no loop
  Voice& v = Play(&empty, 0, 0, 1, 0);
  std::vector<float> out = Mix(10);
  EXPECT_EQ(v.sample, nullptr);
  for (float f : out) EXPECT_EQ(f, 0.0f);
}

// The end-point count drops the low 8 fraction bits of the distance and the step, and
// every frame drops the lowest fraction bit of the position. So a segment can end a
// fraction before its end point, or mix one frame past it. Each case below is built to
// hit one of those; with the data allocated to the exact size, AddressSanitizer fails
// the test on any read outside the sample.
TEST_P(MixerTest, ReadsStayInsideTheDataAtTheEdges) {
  // Backward towards a ping-pong loop start at frame 0, step 0.75 + 255 units from
  // 1.5 + 256 units: three frames are planned and the third lies 128 units below 0.
  // It reads frame 0 instead of the value before the data.
  {
    TestSample s(8, LOOP_PINGPONG, 0, 8);
    s.Fill([](uint32_t i) { return 1000 + 100 * i; });
    Voice& v = Play(&s.sample, 1, kHalf + 256, 0, kThreeQuarters + 255, 255, 0, DIR_BACKWARD);
    std::vector<float> out = Mix(3);
    EXPECT_NEAR(out[0], 1150.0f, 0.01f);
    EXPECT_NEAR(out[1], 1075.0f, 0.01f);
    EXPECT_EQ(out[2], 1000.0f);  // held at frame 0
    EXPECT_EQ(v.direction, DIR_FORWARD);
    EXPECT_GE(v.position, 0);
    Mix(100);
    EXPECT_GE(v.position, 0);
  }
  // Forward loop starting at frame 0, step 0.25 from 3 - 255 units: four frames are
  // planned and the segment ends 256 units before the end point 4; the wrap would land
  // just below 0 and is held at 0.
  {
    TestSample s(4, LOOP_FORWARD, 0, 4);
    s.Fill([](uint32_t i) { return 100 * (i + 1); });
    Voice& v = Play(&s.sample, 2, 0xFFFFFF01u, 0, kQuarter);
    Mix(4);
    EXPECT_EQ(v.position, 0);
    EXPECT_EQ(v.positionFrac, 0u);
    std::vector<float> out = Mix(2);
    EXPECT_EQ(out[0], 100.0f);
    EXPECT_EQ(out[1], 125.0f);
  }
  // Backward towards a ping-pong loop start at frame 0, step 0.25 from 1 + 255 units:
  // the segment ends 254 units above 0 and the mirror would land below 0: held at 0.
  {
    TestSample s(4, LOOP_PINGPONG, 0, 4);
    s.Fill([](uint32_t i) { return 100 * (i + 1); });
    Voice& v = Play(&s.sample, 1, 0xFF, 0, kQuarter, 255, 0, DIR_BACKWARD);
    Mix(4);
    EXPECT_EQ(v.position, 0);
    EXPECT_EQ(v.positionFrac, 0u);
    EXPECT_EQ(v.direction, DIR_FORWARD);
    Mix(50);
  }
  // Forward to the end of an unlooped sample, step 0.75 + 255 units from 2.5 - 256
  // units: the third planned frame lies just past the end and reads the zeros after it.
  {
    TestSample s(4, LOOP_NONE, 0, 4);
    s.Fill([](uint32_t) { return 1000; });
    Voice& v = Play(&s.sample, 2, 0x7FFFFF00u, 0, kThreeQuarters + 255);
    std::vector<float> out = Mix(6);
    EXPECT_EQ(out[0], 1000.0f);
    EXPECT_EQ(out[2], 0.0f);  // past the end: data[4] and data[5] are zero
    EXPECT_EQ(v.sample, nullptr);
  }
  // Every start position and a spread of steps on tiny loops at frame 0, both loop
  // kinds, both directions: nothing reads outside the data.
  for (uint8_t mode : {LOOP_FORWARD, LOOP_PINGPONG}) {
    for (uint32_t length : {1u, 2u, 3u}) {
      TestSample s(length, mode, 0, length);
      s.Fill([](uint32_t i) { return 1000 * (i + 1); });
      for (uint32_t frac = 0; frac < 16; frac++) {
        for (uint32_t step = 1; step < 64; step += 3) {
          for (int32_t direction : {DIR_FORWARD, DIR_BACKWARD}) {
            if (mode == LOOP_FORWARD && direction == DIR_BACKWARD) continue;
            Voice& v = Play(&s.sample, (int32_t)(frac % length), frac * 0x11111111u + 0xFF, step / 16,
                            (step * 0x0FEDCBA9u) | 0xFF, 255, 255, direction);
            Mix(37);
            ASSERT_GE(v.position, 0);
            ASSERT_LE(v.position, (int32_t)length);
          }
        }
      }
    }
  }
}

// The wide kernels (AVX2, AVX-512) against the SSE2 one, to the bit.
class WideKernelTest : public ::testing::TestWithParam<MixKernel> {
 protected:
  void SetUp() override {
    if (!MixKernelSupported(GetParam()))
      GTEST_SKIP() << "this processor, system or build cannot run the " << test::MixKernelLabel(GetParam())
                   << " mixer kernel";
  }
};

// 64 voices over samples of every loop kind (tiny loops at frame 0 among them), random
// positions, steps from a small fraction to several frames, both directions, steady gains
// and ramps in every state, mixed in spans of random length so that segments end at every
// frame of a group of four or eight. The buffers and every voice field must come out the
// same as with the SSE2 kernel.
TEST_P(WideKernelTest, MixesTheSameBitsAsSse2) {
  std::mt19937 rng(20261213);
  auto below = [&](uint32_t n) { return (uint32_t)(rng() % n); };
  std::vector<std::unique_ptr<TestSample>> samples;
  const SampleKind kinds[] = {{5000, LOOP_FORWARD, 1000, 4000}, {3000, LOOP_PINGPONG, 700, 2300},
                              {9000, LOOP_NONE, 0, 0},          {800, LOOP_PINGPONG, 0, 800},
                              {37, LOOP_FORWARD, 0, 37},        {257, LOOP_PINGPONG, 256, 1},
                              {2000, LOOP_FORWARD, 1999, 1},    {3, LOOP_PINGPONG, 0, 3},
                              {60, LOOP_NONE, 0, 0}};
  for (const auto& k : kinds) {
    samples.push_back(std::make_unique<TestSample>(k.length, k.mode, k.loopStart, k.loopLength));
    samples.back()->Fill([&](uint32_t) { return (int32_t)below(65536) - 32768; });
  }
  Mixer mixer{};
  mixer.rampLength = 128;
  mixer.rampReciprocal = 1.0f / 128.0f;
  MixSetVolumeUnit(&mixer, kCompactVolumeSteps, 1.0);
  const int kSpans = 40;
  for (int round = 0; round < 30; round++) {
    SCOPED_TRACE(round);
    ZeroBytes(mixer.voices, (int32_t)sizeof(mixer.voices));
    for (int i = 0; i < 64; i++) {
      Voice& v = mixer.voices[i];
      v.index = i;
      if (below(8) == 0) continue;  // some voices stay silent
      TestSample& s = *samples[below((uint32_t)samples.size())];
      v.sample = &s.sample;
      v.position = (int32_t)below(s.sample.length);
      v.positionFrac = (uint32_t)rng();
      uint64_t step = below(4) == 0 ? (uint64_t)below(8) << 32 | rng() : (uint64_t)rng() * (1 + below(2));
      v.speedInt = (int32_t)(step >> 32);
      v.speedFrac = (uint32_t)step;
      v.direction = s.sample.loopMode == LOOP_PINGPONG && below(2) ? DIR_BACKWARD : DIR_FORWARD;
      if (v.direction == DIR_BACKWARD && v.position < (int32_t)s.sample.loopStart) v.position = (int32_t)s.sample.loopStart;
      v.leftVolume = v.rampTargetLeft = (int32_t)below(256);
      v.rightVolume = v.rampTargetRight = (int32_t)below(256);
      v.rampCurrentLeft = v.leftVolume * 256;
      v.rampCurrentRight = v.rightVolume * 256;
      if (below(2)) {  // a ramp to start, or one under way
        v.rampCurrentLeft = (int32_t)below(65281);
        v.rampCurrentRight = (int32_t)below(65281);
      }
    }
    std::vector<int32_t> spans(kSpans);
    for (int32_t& n : spans) n = (int32_t)(below(3) == 0 ? below(9) : below(700));
    std::vector<float> pairs(1400 * 2);  // frame by frame, left and right
    for (float& f : pairs) f = (float)((int32_t)below(2000001) - 1000000) / 7.0f;
    const std::vector<float> start = test::MixBufferOf(pairs);

    Voice before[64];
    CopyBytes(before, mixer.voices, (int32_t)sizeof(before));
    std::vector<float> results[2];
    Voice after[2][64];
    const MixKernel kernels[2] = {MIX_KERNEL_SSE2, GetParam()};
    for (int k = 0; k < 2; k++) {
      ASSERT_TRUE(MixUseKernel(kernels[k]));
      CopyBytes(mixer.voices, before, (int32_t)sizeof(before));
      for (int span = 0; span < kSpans; span++) {
        if (span % 10 == 5) {  // new gains now and then, some during a ramp
          for (int i = 0; i < 64; i += 3) mixer.voices[i].leftVolume = (mixer.voices[i].leftVolume * 7 + span) % 256;
        }
        std::vector<float> out = start;
        MixVoices(&mixer, out.data(), spans[span]);
        // The span's frames and the one after them, on each side.
        for (int32_t side : {0, kRightOffset}) {
          results[k].insert(results[k].end(), out.begin() + side, out.begin() + side + spans[span] + 1);
        }
      }
      CopyBytes(after[k], mixer.voices, (int32_t)sizeof(after[k]));
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t i = 0; i < results[0].size(); i++) {
      uint32_t a, b;
      memcpy(&a, &results[0][i], 4);
      memcpy(&b, &results[1][i], 4);
      ASSERT_EQ(a, b) << "value " << i << ": " << results[0][i] << " (SSE2) vs " << results[1][i];
    }
    for (int i = 0; i < 64; i++) {
      SCOPED_TRACE(i);
      ExpectSameVoice(after[0][i], after[1][i]);
    }
  }
}

// The kernels alone, to the bit, also where the output floats would hide a difference:
// the ramp levels after a segment (a level that drifts by one unit in the last place
// rarely changes a float of the output) and the position reached. Counts from 0 to 40
// give every remainder after the groups of four or eight. Every third trial ramps with
// levels and deltas made as the mixer makes them, whose sums the AVX-512 ramp kernel
// works out frame by frame rather than adding in turn; the others' sums round.
TEST_P(WideKernelTest, KernelsAgreeWithSse2OnLevelsAndPositions) {
  mixkernel::PlainKernel widePlain = mixkernel::MixPlainAvx2;
  mixkernel::RampKernel wideRamp = mixkernel::MixRampAvx2;
#if MIX_HAVE_AVX512_KERNEL
  if (GetParam() == MIX_KERNEL_AVX512) {
    widePlain = mixkernel::MixPlainAvx512;
    wideRamp = mixkernel::MixRampAvx512;
  }
#endif
  std::mt19937 rng(7);
  std::vector<int16_t> data(4096 + 8);
  for (int16_t& v : data) v = (int16_t)rng();
  auto bits = [](double d) {
    uint64_t u;
    memcpy(&u, &d, 8);
    return u;
  };
  for (int trial = 0; trial < 2000; trial++) {
    SCOPED_TRACE(trial);
    int32_t count = trial % 41;
    int64_t step31 = (int64_t)(rng() % 0x200000000ull) + 1;  // up to 4 frames, in 2^-31 units
    bool backward = trial % 2 == 1;
    int64_t pos31 = ((int64_t)(rng() % 2048) << 31) | (rng() & 0x7FFFFFFF);
    if (backward) {
      pos31 += (int64_t)count * step31;  // stays at or above 0 for all count frames
      step31 = -step31;
    }
    // Levels and deltas with all 53 bits in use, so that the sums round and the order of
    // the additions shows (the mixer's own deltas, float values, mostly add exactly).
    auto fine = [&](double scale) { return ((double)(rng() >> 5) * 67108864.0 + (double)(rng() >> 6)) * scale; };
    double levelLeft = fine(0x1p-53), levelRight = fine(0x1p-53);
    double deltaLeft = fine(0x1p-59) - fine(0x1p-59), deltaRight = fine(0x1p-59) - fine(0x1p-59);
    if (trial % 3 == 0) {  // a level reached (1/256 steps of 1/255) and a float delta per frame
      auto level = [&] { return (double)(rng() % 65281) * (1.0 / 256.0) * (double)0.003921569f; };
      auto delta = [&] { return (double)((float)((int32_t)(rng() % 511) - 255) * 0.003921569f * (1.0f / 128.0f)); };
      levelLeft = level();
      levelRight = level();
      deltaLeft = delta();
      deltaRight = delta();
    }
    std::vector<float> pairs(2 * 41);  // frame by frame, left and right
    for (float& f : pairs) f = (float)((int32_t)(rng() % 100001) - 50000) / 3.0f;
    const std::vector<float> start = test::MixBufferOf(pairs);

    std::vector<float> plain[2] = {start, start}, ramp[2] = {start, start};
    int64_t plainEnd[2], rampEnd[2];
    double left[2] = {levelLeft, levelLeft}, right[2] = {levelRight, levelRight};
    plainEnd[0] = mixkernel::MixPlainSse2(plain[0].data(), data.data(), pos31, step31, count, levelLeft, levelRight);
    plainEnd[1] = widePlain(plain[1].data(), data.data(), pos31, step31, count, levelLeft, levelRight);
    rampEnd[0] = mixkernel::MixRampSse2(ramp[0].data(), data.data(), pos31, step31, count, left[0], right[0],
                                        deltaLeft, deltaRight);
    rampEnd[1] = wideRamp(ramp[1].data(), data.data(), pos31, step31, count, left[1], right[1],
                                        deltaLeft, deltaRight);
    EXPECT_EQ(plainEnd[0], pos31 + count * step31);
    EXPECT_EQ(plainEnd[1], plainEnd[0]);
    EXPECT_EQ(rampEnd[1], rampEnd[0]);
    EXPECT_EQ(bits(left[1]), bits(left[0]));
    EXPECT_EQ(bits(right[1]), bits(right[0]));
    ASSERT_EQ(memcmp(plain[0].data(), plain[1].data(), start.size() * 4), 0);
    ASSERT_EQ(memcmp(ramp[0].data(), ramp[1].data(), start.size() * 4), 0);
  }
}

// The segment planning's ceiling of a quotient, by the division and from a guess: exact
// for quotients just above, at and below the guess, far from it, and at the guesses that
// skip the shortcut (0 and 1), over divisors from 1 to the largest.
TEST(CeilingDivide, GivesTheCeilingForEveryGuess) {
  std::mt19937_64 rng(16);
  const uint32_t divisors[] = {1, 2, 3, 255, 0x00010000u, 0x017C6F8Cu >> 8, 0x7FFFFFFFu, 0xFFFFFFFFu};
  for (int trial = 0; trial < 20000; trial++) {
    uint32_t divisor = trial < 8 * 64 ? divisors[trial % 8] : (uint32_t)rng() | 1u << (rng() % 32);
    uint64_t limit = ((uint64_t)1 << 48) / divisor;  // numerators stay below 2^48
    uint64_t quotient = 1 + rng() % (limit < 3000000 ? limit : 3000000);
    // A numerator at either end of the quotient's range, or anywhere inside it.
    uint64_t low = (quotient - 1) * divisor + 1, high = quotient * divisor;
    uint64_t numerator = trial % 3 == 0 ? low : trial % 3 == 1 ? high : low + rng() % (high - low + 1);
    if (numerator >= (uint64_t)1 << 48) continue;
    SCOPED_TRACE(::testing::Message() << numerator << " / " << divisor);
    ASSERT_EQ(DivideRoundingUp(numerator, divisor), quotient);
    for (int64_t offset : {-3, -2, -1, 0, 1, 2, 3, -1000, 5000}) {
      int64_t guess = (int64_t)quotient + offset;
      if (guess < 0 || guess >= (int64_t)1 << 31) continue;
      ASSERT_EQ(DivideRoundingUpNear(numerator, divisor, (uint32_t)guess), quotient) << "guess " << guess;
    }
    ASSERT_EQ(DivideRoundingUpNear(numerator, divisor, 0), quotient);
    ASSERT_EQ(DivideRoundingUpNear(numerator, divisor, 1), quotient);
  }
}

// The kernel choice agrees with what the Linux kernel reports: it lists avx2 and avx512f
// among a processor's flags only when it saves the wider registers too.
TEST(MixKernels, WideKernelsAreOfferedExactlyWhereTheSystemReportsThem) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  if (!cpuinfo) GTEST_SKIP() << "no /proc/cpuinfo to compare with";
  bool avx2 = false, avx512 = false;
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      avx2 = avx2 || word == "avx2";
      avx512 = avx512 || word == "avx512f";
    }
    break;
  }
  avx512 = avx512 && avx2 && MIX_HAVE_AVX512_KERNEL;
  EXPECT_TRUE(MixKernelSupported(MIX_KERNEL_SSE2));
  EXPECT_EQ(MixKernelSupported(MIX_KERNEL_AVX2), avx2);
  EXPECT_EQ(MixKernelSupported(MIX_KERNEL_AVX512), avx512);
  EXPECT_FALSE(MixKernelSupported((MixKernel)3));
  EXPECT_EQ(MixUseKernel(MIX_KERNEL_AVX512), avx512);
  EXPECT_EQ(MixUseKernel(MIX_KERNEL_AVX2), avx2);
  ASSERT_TRUE(MixUseKernel(MIX_KERNEL_SSE2));
  EXPECT_EQ(MixActiveKernel(), MIX_KERNEL_SSE2);
}

INSTANTIATE_TEST_SUITE_P(Kernels, MixerTest, ::testing::ValuesIn(test::kAllMixKernels), test::MixKernelName);
INSTANTIATE_TEST_SUITE_P(Kernels, WideKernelTest, ::testing::Values(MIX_KERNEL_AVX2, MIX_KERNEL_AVX512),
                         test::MixKernelName);

}  // namespace
