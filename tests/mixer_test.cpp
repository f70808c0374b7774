// The voice mixer: interpolation, end-point planning, loops, stops, volume ramps, and
// reads that stay inside a sample's data (run under AddressSanitizer in CI, with each
// sample's data allocated at exactly its length plus the 8 values the loader adds).
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <vector>

#include "io/file_callbacks.h"
#include "mixer/voice.h"

namespace {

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

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZeroBytes(voices, (int32_t)sizeof(voices));
    for (int i = 0; i < 256; i++) {
      voices[i].index = i;
      voices[i].speedInt = 1;
    }
    rampLength = 128;
    rampReciprocal = 1.0f / 128.0f;
  }

  // Voice 0 on a sample, with settled gains (no ramp pending).
  Voice& Play(Sample* sample, int32_t position, uint32_t fraction, int32_t speedInt, uint32_t speedFrac,
              int32_t left = 255, int32_t right = 0, int32_t direction = DIR_FORWARD) {
    Voice& v = voices[0];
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

  std::vector<float> Mix(int32_t frames) {
    std::vector<float> out((size_t)(frames > 0 ? frames : 0) * 2 + 2, 0.0f);
    MixVoices(out.data(), frames);
    return out;
  }
};

TEST_F(MixerTest, InterpolatesBetweenNeighbouringFrames) {
  TestSample s(100, LOOP_NONE, 0, 0);
  s.data[10] = 1000;
  s.data[11] = 2000;
  Play(&s.sample, 10, kQuarter, 0, 0x1000);
  std::vector<float> out = Mix(1);
  EXPECT_EQ(out[0], 1250.0f);
  EXPECT_EQ(out[1], 0.0f);
}

TEST_F(MixerTest, AddsIntoTheBufferAndUsesBothGains) {
  TestSample s(100, LOOP_FORWARD, 0, 100);
  s.Fill([](uint32_t) { return 1000; });
  Play(&s.sample, 0, 0, 1, 0, 255, 51);  // 51/255 = 0.2 on the right
  std::vector<float> out(8, 100.0f);
  MixVoices(out.data(), 4);
  for (int f = 0; f < 4; f++) {
    EXPECT_EQ(out[2 * f], 1100.0f);
    EXPECT_NEAR(out[2 * f + 1], 300.0f, 1e-3);
  }
}

// Forward, end point 1000, position 990.5, step 0.75: 13 frames (990.5 .. 999.5), then
// the end at 1000.25. With a forward loop over the whole sample the next frame is at 0.25;
// without a loop the voice stops and the rest of the span stays silent.
TEST_F(MixerTest, PlansThirteenFramesToTheEndPoint) {
  for (uint8_t mode : {LOOP_FORWARD, LOOP_NONE}) {
    SCOPED_TRACE(mode);
    TestSample s(1000, mode, 0, 1000);
    s.Fill([](uint32_t i) { return 4 * i; });  // the value shows the position: 4 x position
    s.data[1000] = 4000;                         // so does the value read past the last frame
    Voice& v = Play(&s.sample, 990, kHalf, 0, kThreeQuarters);
    std::vector<float> out = Mix(20);
    for (int f = 0; f < 13; f++) EXPECT_EQ(out[2 * f], 4.0f * (990.5f + 0.75f * f)) << f;
    if (mode == LOOP_FORWARD) {
      EXPECT_EQ(out[26], 1.0f);  // 0.25
      EXPECT_EQ(out[28], 4.0f);  // 1.0
      EXPECT_EQ(v.sample, &s.sample);
      EXPECT_EQ(v.position, 5);  // 0.25 + 7 x 0.75 = 5.5
      EXPECT_EQ(v.positionFrac, kHalf);
    } else {
      for (int f = 13; f < 20; f++) EXPECT_EQ(out[2 * f], 0.0f) << f;
      EXPECT_EQ(v.sample, nullptr);
      EXPECT_EQ(v.position, 0);
      EXPECT_EQ(v.positionFrac, 0u);
    }
  }
}

TEST_F(MixerTest, ForwardLoopWrapsByTheLoopLength) {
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

TEST_F(MixerTest, PingPongMirrorsAtBothEnds) {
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

TEST_F(MixerTest, PingPongPlaysBackwardThroughTheLoop) {
  TestSample s(20, LOOP_PINGPONG, 4, 8);  // loop 4..11
  s.Fill([](uint32_t i) { return 100 * i; });
  Voice& v = Play(&s.sample, 0, 0, 1, 0);
  std::vector<float> out = Mix(24);
  // Frames 0..11 forward; the mirror at 12 gives 12 - 2^-32, which reads almost the guard
  // (a copy of frame 11); then down by 1 to 5 - 2^-32, the mirror at the start gives
  // 4 + 2^-32, and forward again.
  for (int f = 0; f < 12; f++) EXPECT_EQ(out[2 * f], 100.0f * f) << f;
  const float after[] = {1100, 1100, 1000, 900, 800, 700, 600, 500, 400, 500, 600, 700};
  for (int f = 12; f < 24; f++) EXPECT_NEAR(out[2 * f], after[f - 12], 1e-3) << f;
  EXPECT_EQ(v.direction, DIR_FORWARD);
  EXPECT_EQ(v.position, 8);
}

TEST_F(MixerTest, NothingHappensForAnEmptyOrNegativeSpan) {
  TestSample s(100, LOOP_FORWARD, 0, 100);
  s.Fill([](uint32_t) { return 500; });
  Voice& v = Play(&s.sample, 3, kHalf, 0, kHalf, 200, 100);
  v.rampCurrentLeft = 0;  // a ramp would start on the next mixed frame
  Voice before = v;
  for (int32_t frames : {0, -1, -100000}) {
    float out[4] = {7, 7, 7, 7};
    MixVoices(out, frames);
    for (float f : out) EXPECT_EQ(f, 7.0f);
    ExpectSameVoice(before, v);
  }
}

TEST_F(MixerTest, NewNoteRampsInOverRampLengthFrames) {
  TestSample s(1000, LOOP_FORWARD, 0, 1000);
  s.Fill([](uint32_t) { return 1000; });
  Voice& v = Play(&s.sample, 0, 0, 0, kQuarter, 255, 0);
  v.rampCurrentLeft = 0;  // as after a trigger
  v.rampCurrentRight = 0;
  std::vector<float> out = Mix(200);
  for (int j = 0; j < 128; j++) ASSERT_EQ(out[2 * j], 1000.0f * (float)j / 128.0f) << j;
  for (int j = 128; j < 200; j++) ASSERT_EQ(out[2 * j], 1000.0f) << j;
  EXPECT_EQ(v.rampCurrentLeft, 65280);
  EXPECT_EQ(v.rampCurrentRight, 0);
  EXPECT_EQ(v.rampCount, 0);
  EXPECT_EQ(v.rampDeltaLeft, 0.0f);
}

TEST_F(MixerTest, RampSplitAcrossCallsAndLoopPointsMatchesOneCall) {
  TestSample s(50, LOOP_FORWARD, 10, 37);  // loop points every 37 frames at step 1
  s.Fill([](uint32_t i) { return 1000 + 10 * i; });
  Voice& v = Play(&s.sample, 0, 0, 1, 0, 255, 128);
  v.rampCurrentLeft = v.rampCurrentRight = 0;
  Voice start = v;
  std::vector<float> whole = Mix(300);
  Voice afterWhole = v;

  v = start;
  std::vector<float> split(600, 0.0f);
  MixVoices(split.data(), 100);
  EXPECT_EQ(v.rampDeltaLeft, 1.0f / 128.0f);  // 255 x (1/255) x (1/128) is exactly 1/128
  EXPECT_EQ(v.rampCount, 28);
  EXPECT_EQ(v.rampCurrentLeft, 51000);  // 100/128 of 65280
  MixVoices(split.data() + 200, 1);
  EXPECT_EQ(v.rampCount, 27);
  MixVoices(split.data() + 202, 199);
  EXPECT_EQ(v.rampCount, 0);
  // Each segment restarts from the stored level (whole 1/65280 steps), so the ramp frames
  // agree to within that rounding; after 128 frames in total both run at full gain.
  for (int i = 0; i < 256; i++) ASSERT_NEAR(split[i], whole[i], 0.02) << i;
  for (int i = 256; i < 600; i++) ASSERT_EQ(split[i], whole[i]) << i;
  ExpectSameVoice(afterWhole, v);
  EXPECT_EQ(v.rampCurrentRight, 128 * 256);
}

TEST_F(MixerTest, GainChangeDuringARampStartsAFullRampFromTheLevelReached) {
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
  for (int j = 0; j < 128; j++) ASSERT_NEAR(out[2 * j], 1000.0 * (0.5 - j * 127.0 / 255.0 / 128.0), 1e-2) << j;
  for (int j = 128; j < 200; j++) ASSERT_EQ(out[2 * j], 0.0f) << j;
}

TEST_F(MixerTest, SilentVoiceStillAdvances) {
  TestSample s(100, LOOP_FORWARD, 20, 80);
  Voice& v = Play(&s.sample, 0, 0, 1, kHalf, 0, 0);
  std::vector<float> out = Mix(30);
  EXPECT_EQ(v.position, 45);
  for (float f : out) EXPECT_EQ(f, 0.0f);
  Mix(60);  // 45 + 90 = 135 -> 55
  EXPECT_EQ(v.position, 55);
  EXPECT_EQ(v.positionFrac, 0u);
}

TEST_F(MixerTest, ZeroLengthSampleStopsAtOnce) {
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
TEST_F(MixerTest, ReadsStayInsideTheDataAtTheEdges) {
  // Backward towards a ping-pong loop start at frame 0, step 0.75 + 255 units from
  // 1.5 + 256 units: three frames are planned and the third lies 128 units below 0.
  // It reads frame 0 instead of the value before the data.
  {
    TestSample s(8, LOOP_PINGPONG, 0, 8);
    s.Fill([](uint32_t i) { return 1000 + 100 * i; });
    Voice& v = Play(&s.sample, 1, kHalf + 256, 0, kThreeQuarters + 255, 255, 0, DIR_BACKWARD);
    std::vector<float> out = Mix(3);
    EXPECT_NEAR(out[0], 1150.0f, 0.01f);
    EXPECT_NEAR(out[2], 1075.0f, 0.01f);
    EXPECT_EQ(out[4], 1000.0f);  // held at frame 0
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
    EXPECT_EQ(out[2], 125.0f);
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
    EXPECT_EQ(out[4], 0.0f);  // past the end: data[4] and data[5] are zero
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

}  // namespace
