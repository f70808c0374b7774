// Copies of short forward loops: the mixer reads many passes through such a loop from the
// copy in one go. Every voice must come out exactly as the same voice mixed pass by pass
// from the sample alone (the same floats to the bit, the same positions), through the
// passes the mixer has to leave to the plain segments: a segment count that falls a
// fraction short of the loop end, one that reads a frame past it, positions outside the
// loop (a sample offset beyond it, a start before it) and volume ramps. The samples are
// allocated at exactly the values the mixer may read, so that AddressSanitizer sees a read
// past them.
#include <gtest/gtest.h>
#include <string.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <random>
#include <vector>

#include "mix_buffer.h"
#include "mix_kernel_params.h"
#include "mixer/voice.h"
#include "song/loop_copy.h"

namespace {

// A looped sample with a copy of its loop when it qualifies for one, in one block of
// exactly the values the mixer may read (length + 8, then the copy and its guard); the
// twin is the same sample without the copy, its data of exactly length + 8 values.
struct CopiedSample {
  std::unique_ptr<int16_t[]> block;
  std::unique_ptr<int16_t[]> data;
  Sample sample{};
  Sample twin{};

  // Random values, but for those given in fixed (frame, value).
  CopiedSample(uint32_t length, uint32_t loopStart, uint32_t loopLength, std::mt19937& rng,
               std::initializer_list<std::pair<uint32_t, int16_t>> fixed = {}) {
    data.reset(new int16_t[length + 8]());
    for (uint32_t i = 0; i < length; i++) data[i] = (int16_t)((int32_t)(rng() % 65536) - 32768);
    for (const auto& f : fixed) data[f.first] = f.second;
    data[loopStart + loopLength] = data[loopStart];  // the guard, as the loader writes it
    twin.data = data.get();
    twin.length = length;
    twin.loopMode = LOOP_FORWARD;
    twin.loopStart = loopStart;
    twin.loopLength = loopLength;
    twin.bits = 16;
    sample = twin;
    uint32_t frames = LoopCopyFramesFor(&sample);
    block.reset(new int16_t[length + 8 + (frames ? frames + 1 : 0)]);
    memcpy(block.get(), data.get(), (length + 8) * sizeof(int16_t));
    sample.data = block.get();
    if (frames) MakeLoopCopy(&sample, frames);
  }
};

class LoopCopyTest : public ::testing::TestWithParam<MixKernel> {
 protected:
  void SetUp() override {
    USE_MIX_KERNEL_OR_SKIP(GetParam());
    for (Mixer* m : {&copied, &plain}) {
      for (int i = 0; i < 64; i++) m->voices[i].index = i;
      m->rampLength = 128;
      m->rampReciprocal = 1.0f / 128.0f;
      MixSetVolumeUnit(m, kCompactVolumeSteps, 1.0);
    }
  }

  // Voice 0 of both mixers at the same place, on the sample with the copy and on its twin.
  void Play(CopiedSample& s, int32_t position, uint32_t fraction, uint64_t step, bool settled) {
    for (Mixer* m : {&copied, &plain}) {
      Voice& v = m->voices[0];
      v.sample = m == &copied ? &s.sample : &s.twin;
      v.position = position;
      v.positionFrac = fraction;
      v.speedInt = (int32_t)(step >> 32);
      v.speedFrac = (uint32_t)step;
      v.direction = DIR_FORWARD;
      v.leftVolume = 200;
      v.rightVolume = 77;
      v.rampTargetLeft = v.rampTargetRight = 0;
      v.rampCount = 0;
      v.rampCurrentLeft = settled ? v.leftVolume * 256 : 0;
      v.rampCurrentRight = settled ? v.rightVolume * 256 : 0;
      if (settled) {
        v.rampTargetLeft = v.leftVolume;
        v.rampTargetRight = v.rightVolume;
      }
    }
  }

  // Mixes frames into both mixers' buffers (the same prior contents) and expects the same
  // bits and the same voice.
  void MixBoth(int32_t frames) {
    std::vector<float> pairs((size_t)frames * 2 + 2);  // frame by frame, left and right
    for (size_t i = 0; i < pairs.size(); i++) pairs[i] = (float)((int32_t)(i * 7919 % 1000) - 500) * 0.25f;
    std::vector<float> a = test::MixBufferOf(pairs), b = a;
    MixVoices(&copied, a.data(), frames);
    MixVoices(&plain, b.data(), frames);
    ASSERT_EQ(memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "the mixed floats differ";
    const Voice& x = copied.voices[0];
    const Voice& y = plain.voices[0];
    ASSERT_EQ(x.position, y.position);
    ASSERT_EQ(x.positionFrac, y.positionFrac);
    ASSERT_EQ(x.sample == nullptr, y.sample == nullptr);
    ASSERT_EQ(x.rampCount, y.rampCount);
    ASSERT_EQ(x.rampCurrentLeft, y.rampCurrentLeft);
    ASSERT_EQ(x.rampCurrentRight, y.rampCurrentRight);
  }

  // Moves voice 0 of both mixers to another sample at the position reached (a new loop
  // under a playing voice: the position may now lie outside the loop, or beyond it).
  void Switch(CopiedSample& s) {
    copied.voices[0].sample = &s.sample;
    plain.voices[0].sample = &s.twin;
  }

  Mixer copied{};
  Mixer plain{};
};

TEST(LoopCopy, HoldsWholeLoopsThenTheGuardForShortForwardLoopsOnly) {
  std::mt19937 rng(5);
  for (uint32_t loop : {1u, 2u, 31u, 32u, 100u, kLoopCopyLongestLoop}) {
    CopiedSample s(loop + 20, 9, loop, rng);
    uint32_t frames = LoopCopyFramesOf(&s.sample);
    const int16_t* copy = LoopCopyOf(&s.sample);
    ASSERT_NE(copy, nullptr) << loop;
    EXPECT_EQ(copy, s.sample.data + s.sample.length + 8) << loop;
    EXPECT_EQ(frames % loop, 0u) << loop;
    EXPECT_GE(frames, kLoopCopyLeastFrames) << loop;
    EXPECT_LT(frames, kLoopCopyLeastFrames + loop) << loop;
    for (uint32_t k = 0; k <= frames; k++) ASSERT_EQ(copy[k], s.data[9 + k % loop]) << loop << ", " << k;
  }
  CopiedSample longLoop(400, 0, kLoopCopyLongestLoop + 1, rng);
  EXPECT_EQ(LoopCopyOf(&longLoop.sample), nullptr);
  EXPECT_EQ(LoopCopyOf(&longLoop.twin), nullptr);
  Sample pingPong{};
  pingPong.length = 40;
  pingPong.loopLength = 8;
  pingPong.loopMode = LOOP_PINGPONG;
  EXPECT_EQ(LoopCopyFramesFor(&pingPong), 0u);
  pingPong.loopMode = LOOP_NONE;
  EXPECT_EQ(LoopCopyFramesFor(&pingPong), 0u);
}

// Every loop length that gets a copy up to 64, two loop starts (one with frames before
// it), steps from a twentieth of a frame to more than the loop, starts inside, before and
// beyond the loop, spans of every size, a ramp first or not; half way a second sample with
// another loop takes over the voice.
TEST_P(LoopCopyTest, MixesExactlyAsPassByPass) {
  std::mt19937 rng(2024);
  const uint64_t kSteps[] = {0x0CCCCCCDull, 0x5F3A81C4ull, 0x80000000ull, 0x100000000ull, 0x1A3D70A3Dull,
                             0x7E6B74F0ull | 0xFF, 0x400000FFull, 0x40000001ull};
  for (uint32_t loop = 1; loop <= 64; loop++) {
    for (uint32_t loopStart : {0u, 13u}) {
      CopiedSample s(loopStart + loop + 11, loopStart, loop, rng);
      uint32_t other = 1 + (loop * 7) % 40;
      CopiedSample t(loopStart + other + 3, loopStart, other, rng);
      for (int trial = 0; trial < 10; trial++) {
        SCOPED_TRACE(::testing::Message() << "loop " << loop << " at " << loopStart << ", trial " << trial);
        uint64_t step = trial < 8 ? kSteps[trial] : (uint64_t)rng() % 0x300000000ull;
        if (step == 0) step = 1;
        int32_t start = trial % 3 == 0 ? (int32_t)(rng() % s.sample.length) : (int32_t)(loopStart + rng() % loop);
        Play(s, start, (uint32_t)rng(), step, trial % 4 != 1);
        for (int call = 0; call < 8; call++) {
          if (call == 4) Switch(t);
          ASSERT_NO_FATAL_FAILURE(MixBoth((int32_t)(call % 3 == 2 ? rng() % 7 : rng() % 1500))) << "call " << call;
        }
      }
    }
  }
}

// Segment counts are worked out in 24.8: with the step's low bits set, a count can fall a
// fraction short of the loop end (the wrap then lands just before the loop start) or take
// one frame past it, in a run's first pass or in a whole pass after it. Each happens here
// (checked on the voice without a copy), and the voice with the copy must follow.
TEST_P(LoopCopyTest, FollowsPassesThatEndShortOfOrPastTheLoopEnd) {
  std::mt19937 rng(7);
  // Loop 10..14. The frames a pass reads by mistake differ from the right ones as much as
  // they can, and the first of the loop is 0, so that a read a hair away from it (a value
  // of about 0.002) shows against the buffer's values.
  CopiedSample s(40, 10, 5, rng, {{9, 32767}, {10, 0}, {14, -32768}, {15, 0}, {16, 32767}, {11, -32768}});
  const uint64_t loopEnd = (uint64_t)15 << 32;
  // Four steps of just over a quarter frame from 200 units of 2^-32 short of a frame
  // before the loop end: planned as exactly four frames, which end a little short of it.
  uint64_t step = 0x40000001ull;
  uint64_t from = loopEnd - (4 * ((uint64_t)1 << 30) + 200);
  Play(s, (int32_t)(from >> 32), (uint32_t)from, step, true);
  ASSERT_NO_FATAL_FAILURE(MixBoth(4));
  EXPECT_EQ(plain.voices[0].position, 9) << "the wrap lands before the loop start";
  Play(s, (int32_t)(from >> 32), (uint32_t)from, step, true);
  ASSERT_NO_FATAL_FAILURE(MixBoth(3000));
  // Steps with the low byte full, from 512 units beyond four steps' 24.8 part before the
  // loop end: planned as five frames where four reach the end, so the fifth reads past it.
  step = 0x400000FFull;
  from = loopEnd - (4 * ((uint64_t)0x400000 << 8) + 512);
  Play(s, (int32_t)(from >> 32), (uint32_t)from, step, true);
  ASSERT_NO_FATAL_FAILURE(MixBoth(5));
  EXPECT_EQ(plain.voices[0].position, 10) << "five frames taken, the last a quarter beyond the end";
  EXPECT_EQ(plain.voices[0].positionFrac, 0x40000000u + 759) << "the fifth frame read just past the end";
  Play(s, (int32_t)(from >> 32), (uint32_t)from, step, true);
  ASSERT_NO_FATAL_FAILURE(MixBoth(3000));
  // The same step, from where a clean first pass of 19 frames ends 1000 units of 2^-31 short
  // of half a frame past the loop end: the whole pass after it reaches the end in 19
  // frames, but is planned as 20, the last reading past the end. After 38 frames that pass
  // is cut short by the span with the position just past the loop end, not yet wrapped.
  from = loopEnd - (18 * ((uint64_t)1 << 30) + 6826);
  Play(s, (int32_t)(from >> 32), (uint32_t)from, step, true);
  ASSERT_NO_FATAL_FAILURE(MixBoth(38));
  EXPECT_EQ(plain.voices[0].position, 15) << "the second pass reached the loop end without a wrap";
  ASSERT_NO_FATAL_FAILURE(MixBoth(3000));
  Play(s, (int32_t)(from >> 32), (uint32_t)from, step, true);
  ASSERT_NO_FATAL_FAILURE(MixBoth(3000));
  // A pass after the first that falls short: one frame to the loop end, then a whole
  // pass planned as 19 frames that end just short of it, and a wrap to before the start.
  step = 0x40000101ull;
  from = ((uint64_t)14 << 32) | 0xFFFFEBFEu;
  Play(s, (int32_t)(from >> 32), (uint32_t)from, step, true);
  ASSERT_NO_FATAL_FAILURE(MixBoth(20));
  EXPECT_EQ(plain.voices[0].position, 9) << "the second pass wrapped to before the loop start";
  Play(s, (int32_t)(from >> 32), (uint32_t)from, step, true);
  ASSERT_NO_FATAL_FAILURE(MixBoth(3000));
}

INSTANTIATE_TEST_SUITE_P(Kernels, LoopCopyTest, ::testing::ValuesIn(test::kAllMixKernels), test::MixKernelName);

}  // namespace
