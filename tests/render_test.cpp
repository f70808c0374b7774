// The block renderer, the song clock, the hand-out of frames, the PCM conversion and the
// player's start.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/player.h"
#include "mix_buffer.h"
#include "mix_kernel_params.h"
#include "mixer/voice.h"
#include "mixer_songs.h"
#include "sequencer_fixture.h"
#include "test_support.h"
#include "xmwriter/xm_writer.h"

namespace {

// A player on a small song of one channel and no notes at speed 1, so that every tick
// starts a row: after a few ticks the row is the number of ticks played less one.
class RenderTest : public ::testing::Test {
 protected:
  void Start(int16_t bpm = 125, int32_t rate = 44100) {
    t.song.defaultSpeed = 1;
    t.song.defaultBpm = bpm;
    t.Start();
    if (rate != 44100) PlayerStart(&t.player, &t.song, PLAYBACK_COMPACT, rate, 0);
  }
  int32_t TicksPlayed() const { return t.player.row + 1; }

  seqtest::TestSong t{1};
  Player& player = t.player;
};

// At 125 BPM (882 frames per tick) and blocks of 884 frames.
TEST_F(RenderTest, RunsTheTicksThatFallInEachBlockAndAdvancesTheClock) {
  Start();
  EXPECT_EQ(player.blockLength, 884);
  RenderBlock(&player);  // tick, 882 frames (+20 ms), tick, 2 frames (+0)
  EXPECT_EQ(player.timeMs, 20);
  EXPECT_EQ(player.tickSamplesLeft, 880);
  EXPECT_EQ(TicksPlayed(), 2);
  EXPECT_EQ(player.blockLeft, 884);  // the whole block waits to be handed out
  RenderBlock(&player);  // 880 frames (+20), tick, 4 frames (+0)
  EXPECT_EQ(player.timeMs, 40);
  EXPECT_EQ(player.tickSamplesLeft, 878);
  EXPECT_EQ(TicksPlayed(), 3);
  for (int i = 2; i < 12; i++) RenderBlock(&player);
  EXPECT_EQ(player.timeMs, 241);
}

// The clock is the frames mixed rounded to the nearest ms, however the ticks cut them:
// 444 frames give 10 ms, 3448 give 78, 44 and 46 give 1 (they gave 0 and 2 when each
// segment was rounded on its own).
TEST_F(RenderTest, TheClockCountsTheTotalOfTheSegments) {
  struct Case {
    int32_t tickLength;
    int32_t block;
    int32_t stamp;
  };
  // block = tick + 3 frames, or a block of two 22 / 23-frame ticks.
  for (const Case& c : {Case{441, 444, 10}, Case{3445, 3448, 78}, Case{22, 44, 1}, Case{23, 46, 1}}) {
    Start();
    player.samplesPerTick = c.tickLength;  // the first tick takes this length
    player.blockLength = c.block;
    RenderBlock(&player);
    EXPECT_EQ(player.timeMs, c.stamp) << c.tickLength;
    EXPECT_EQ(TicksPlayed(), 2) << c.tickLength;
  }
}

// 221 s are 11025 blocks of 884 frames at 44100 Hz (and 11050 blocks of 960 at 48000). At
// any tempo the clock after each block is the frames so far rounded to the nearest ms,
// and it reads 221000 ms at the end. 32767 BPM (3-frame ticks) is what the clock met
// before the loader clamped the tempo: rounding each segment on its own had left it at
// 0 ms, and had drifted by +1.2 % at 255 BPM and +2.3 % at 238.
TEST_F(RenderTest, TheClockIsExactAtAnyTempoAndRate) {
  for (int32_t rate : {44100, 48000}) {
    for (int16_t bpm : {255, 238, 32767, 32}) {
      Start(bpm, rate);
      const int32_t blocks = 221 * rate / player.blockLength;
      ASSERT_EQ(blocks * player.blockLength, 221 * rate);
      int32_t block = 1;
      for (; block <= blocks; block++) {
        RenderBlock(&player);
        int64_t frames = (int64_t)block * player.blockLength;
        if (player.timeMs != (int32_t)((frames * 1000 + rate / 2) / rate)) break;
      }
      EXPECT_EQ(block, blocks + 1) << rate << " Hz, " << bpm << " BPM: " << player.timeMs << " ms after block "
                                   << block;
      EXPECT_EQ(player.timeMs, 221000) << rate << " Hz, " << bpm << " BPM";
    }
  }
}

// Any cut of the same frames gives the same clock, the total rounded to the nearest ms;
// at the largest time a 32-bit ms count holds the clock stands.
TEST(SongClock, CountsFramesWhateverTheSegmentsAndStopsAtItsEnd) {
  for (int32_t rate : {44100, 48000, 8000, 192000}) {
    std::mt19937 random(14);
    Player player{};
    player.mixRate = rate;
    int64_t frames = 0;
    int32_t wrong = 0;
    for (int i = 0; i < 100000; i++) {
      // Mostly ticks of a few frames to a few thousand, sometimes several seconds at once.
      int32_t n = (int32_t)(i % 100 == 0 ? random() % 200000 : random() % 4000);
      AdvanceSongClock(&player, n);
      frames += n;
      if (player.timeMs != (int32_t)((frames * 1000 + rate / 2) / rate)) wrong++;
    }
    EXPECT_EQ(wrong, 0) << rate;
    EXPECT_GE(player.clockFrames, 0);
    EXPECT_LT(player.clockFrames, rate);

    player.clockSeconds = 2147480;
    player.clockFrames = 0;
    AdvanceSongClock(&player, rate);
    EXPECT_EQ(player.timeMs, 2147481000) << rate;
    for (int i = 0; i < 3; i++) {
      AdvanceSongClock(&player, rate * 2 + 1);
      EXPECT_EQ(player.timeMs, 2147483000) << rate << " " << i;
    }
  }
}

// One voice that no channel of the song drives (the partner of its one channel, which no
// note of the empty song moves to): a constant sample at unity gain on the left and 0.2
// on the right, no ramp. Whatever the block's floats held before, the frames handed out
// are those of the voice.
TEST_F(RenderTest, HandsOutTheMixedBlockAsPcm) {
  Start();
  static int16_t data[64 + 8];
  for (int i = 0; i < 64 + 8; i++) data[i] = 1000;
  static Sample sample{};
  sample.data = data;
  sample.length = 64;
  sample.loopStart = 0;
  sample.loopLength = 64;
  sample.loopMode = LOOP_FORWARD;
  Voice& v = player.mixer.voices[32];
  v.sample = &sample;
  v.direction = DIR_FORWARD;
  v.leftVolume = v.rampTargetLeft = 255;
  v.rightVolume = v.rampTargetRight = 51;
  v.rampCurrentLeft = 255 * 256;
  v.rampCurrentRight = 51 * 256;
  for (float& f : player.block) f = 12345.0f;  // stale values must not leak into the result
  // Three requests that end inside the first block, at its end and inside the third.
  std::vector<int16_t> pcm(2 * 3000, -1);
  RenderPcm16(&player, pcm.data(), 100);
  EXPECT_EQ(player.blockLeft, 784);
  RenderPcm16(&player, pcm.data() + 200, 784);
  EXPECT_EQ(player.blockLeft, 0);
  RenderPcm16(&player, pcm.data() + 2 * 884, 3000 - 884);
  EXPECT_EQ(player.blockLeft, 3 * 884 - 3000 + 884);
  EXPECT_EQ(player.framesOut, 3000u);
  for (int f = 0; f < 3000; f++) {
    ASSERT_EQ(pcm[2 * f], 1000) << f;
    ASSERT_EQ(pcm[2 * f + 1], 200) << f;
  }
}

// Starting a player again forgets everything of its earlier playback, whatever song and
// mode that was: its frames are then those of a player that never played.
TEST(PlayerStart, StartingAgainForgetsTheEarlierPlayback) {
  std::vector<uint8_t> bytesA = xmw::Write(mixer_songs::MixerSong(1, 1, 125, 8));
  std::vector<uint8_t> bytesB = xmw::Write(mixer_songs::MixerSong(2, 0, 97, 16));
  Song* a = test::LoadSongFromBytes(bytesA);
  Song* b = test::LoadSongFromBytes(bytesB);
  ASSERT_TRUE(a && b);
  const int32_t kFrames = 3 * 44100;
  for (uint8_t playback : {PLAYBACK_COMPACT, PLAYBACK_TRACKER}) {
    auto fresh = std::make_unique<Player>();
    PlayerStart(fresh.get(), b, playback, 44100, 0);
    std::vector<int16_t> expected(2 * kFrames);
    RenderPcm16(fresh.get(), expected.data(), kFrames);

    auto used = std::make_unique<Player>();
    std::vector<int16_t> scratch(2 * 10000);
    PlayerStart(used.get(), a, (uint8_t)(1 - playback), 48000, 0);
    RenderPcm16(used.get(), scratch.data(), 10000);
    PlayerStart(used.get(), b, playback, 44100, 0);
    std::vector<int16_t> again(2 * kFrames);
    RenderPcm16(used.get(), again.data(), kFrames);
    EXPECT_EQ(again, expected) << "playback " << (int)playback;
    EXPECT_EQ(used->framesOut, (uint64_t)kFrames);
  }
  SongFree(a);
  SongFree(b);
}

// The conversion runs sixteen values at a time with the mixer's AVX-512 kernel, eight at
// a time otherwise, and one at a time at the end: every case runs with each kernel.
class FloatToPcm16Test : public ::testing::TestWithParam<MixKernel> {
 protected:
  void SetUp() override { USE_MIX_KERNEL_OR_SKIP(GetParam()); }
};

TEST_P(FloatToPcm16Test, RoundsTiesToEvenAndClips) {
  struct Case {
    float in;
    int16_t out;
  };
  const Case cases[] = {{1.5f, 2},          {2.5f, 2},          {-0.5f, 0},       {-1.5f, -2},
                        {32767.5f, 32767},  {-32768.6f, -32768}, {40000.0f, 32767}, {-40000.0f, -32768},
                        {0.49999997f, 0},   {-2.5f, -2},        {3.5f, 4},        {32766.5f, 32766},
                        {-32767.5f, -32768}, {1e30f, 32767},    {-1e30f, -32768}, {INFINITY, 32767},
                        {-INFINITY, -32768}, {0.0f, 0},         {-0.0f, 0},       {1000.0f, 1000},
                        {NAN, -32768}};
  const int n = sizeof cases / sizeof cases[0];
  // Every case at every position (left or right float of each frame) of blocks of several
  // lengths, so that the sixteen- and four-at-a-time paths and the single frames at the
  // end see each one.
  for (int frames = 1; frames <= 35; frames++) {
    for (int at = 0; at < 2 * frames; at++) {
      for (int c = 0; c < n; c++) {
        std::vector<float> pairs(2 * frames, 7.0f);
        pairs[at] = cases[c].in;
        std::vector<float> in = test::MixBufferOf(pairs);
        std::vector<int16_t> out(2 * frames + 1, 99);
        FloatToPcm16(out.data(), in.data(), frames);
        ASSERT_EQ(out[at], cases[c].out) << "value " << cases[c].in << " at " << at << " of " << 2 * frames;
        ASSERT_EQ(out[at == 0 ? 1 : 0], 7);
        ASSERT_EQ(out[2 * frames], 99);  // nothing past the end
      }
    }
  }
}

TEST_P(FloatToPcm16Test, AgreesWithRoundingThenClampingOnRandomValues) {
  std::mt19937 random(12345);
  std::uniform_real_distribution<float> wide(-50000.0f, 50000.0f);
  std::uniform_int_distribution<int> halves(-70000, 70000);
  const int frames = mixkernel::kRightOffset - 1;  // the longest block, less one: all paths and a tail
  std::vector<float> pairs(2 * frames);
  for (int i = 0; i < 2 * frames; i++) pairs[i] = (i & 1) ? wide(random) : (float)halves(random) * 0.5f;
  std::vector<float> in = test::MixBufferOf(pairs);
  std::vector<int16_t> out(2 * frames);
  FloatToPcm16(out.data(), in.data(), frames);
  for (int i = 0; i < 2 * frames; i++) {
    double r = nearbyint((double)pairs[i]);  // default rounding: nearest, ties to even
    if (r > 32767) r = 32767;
    if (r < -32768) r = -32768;
    ASSERT_EQ(out[i], (int16_t)r) << pairs[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, FloatToPcm16Test, ::testing::ValuesIn(test::kAllMixKernels), test::MixKernelName);

TEST(FloatToPcm16, LeavesTheDestinationAloneForNoWork) {
  std::vector<float> in = test::MixBuffer(1.0f);
  int16_t out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  FloatToPcm16(out, in.data(), 0);
  FloatToPcm16(out, in.data(), -4);
  FloatToPcm16(out, nullptr, 4);
  FloatToPcm16(nullptr, in.data(), 4);
  for (int16_t v : out) EXPECT_EQ(v, -1);
}

}  // namespace
