// The block renderer, the song clock, the PCM conversion and the shared playback reset.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <random>
#include <vector>

#include "base/bytes.h"
#include "mix_kernel_params.h"
#include "mixer/render.h"
#include "mixer/voice.h"
#include "platform/platform.h"
#include "sequencer/sequencer.h"

namespace {

// A tick function that counts its calls and can switch the tick length.
int32_t ticks;
int32_t tickLengthFrom = -1;  // from this tick on (0-based), samplesPerTick becomes newTickLength
int32_t newTickLength;
void CountingTick(Song* song) {
  if (ticks == tickLengthFrom) song->samplesPerTick = newTickLength;
  ticks++;
}

class RenderTest : public ::testing::Test {
 protected:
  Song* song = nullptr;

  void SetUp() override {
    song = (Song*)LocalAlloc(LMEM_ZEROINIT, sizeof(Song));
    song->defaultBpm = 125;
    song->defaultSpeed = 6;
    song->defaultGlobalVolume = 64;
    song->tickFunction = CountingTick;
    ticks = 0;
    tickLengthFrom = -1;
  }
  void TearDown() override {
    PlaybackReleaseRing();
    LocalFree(song);
  }
  void Start() {
    ASSERT_TRUE(PlaybackReset(song));
    ASSERT_TRUE(PlaybackAllocateRing());
  }
};

TEST_F(RenderTest, ResetSizesTheRingAndClearsVoicesSongAndChannels) {
  // Leave traces of an earlier playback everywhere.
  voices[5].sample = &emptySample;
  voices[200].leftVolume = 99;
  channels[1].volume = 40;
  channels[3].period = 1234;
  channels[31].volume = 17;  // beyond the song's channels: left alone
  song->numChannels = 4;
  song->order = 3;
  song->row = 9;
  song->tick = 2;
  song->timeMs = 5000;
  song->tickSamplesLeft = 17;
  song->nextOrder = 1;
  song->nextRow = 4;
  song->patternDelay = 2;
  song->globalVolume = 10;
  Start();

  EXPECT_EQ(invMixRate, 1.0f / 44100.0f);
  EXPECT_EQ(blockLength, 884);
  EXPECT_EQ(ringLength, 88400);
  EXPECT_EQ(blockCount, 100);
  EXPECT_EQ(rampLength, 128u);
  EXPECT_EQ(rampReciprocal, 1.0f / 128.0f);
  EXPECT_EQ(fillIndex, 0);
  EXPECT_EQ(currentSong, song);

  for (int i = 0; i < 256; i++) {
    EXPECT_EQ(voices[i].index, i);
    EXPECT_EQ(voices[i].speedInt, 1);
    EXPECT_EQ(voices[i].sample, nullptr);
    EXPECT_EQ(voices[i].leftVolume, 0);
  }
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(channels[i].voice, &voices[i]);
    EXPECT_EQ(channels[i].volume, 0);
    EXPECT_EQ(channels[i].period, 0);
  }
  EXPECT_EQ(channels[31].volume, 17);

  EXPECT_EQ(song->nextOrder, -1);
  EXPECT_EQ(song->nextRow, -1);
  EXPECT_EQ(song->globalVolume, 64);
  EXPECT_EQ(song->speed, 6);
  EXPECT_EQ(song->row, 0);
  EXPECT_EQ(song->order, 0);
  EXPECT_EQ(song->tick, 0);
  EXPECT_EQ(song->tickSamplesLeft, 0);
  EXPECT_EQ(song->patternDelay, 0);
  EXPECT_EQ(song->timeMs, 0);
  EXPECT_EQ(song->bpm, 125);
  EXPECT_EQ(song->samplesPerTick, 882);

  ASSERT_NE(mixBuffer, nullptr);
  EXPECT_EQ((uintptr_t)mixBuffer % 16, 0u);
  EXPECT_GE((char*)mixBuffer, (char*)mixBufferMemory);
  EXPECT_LE((char*)(mixBuffer + 2 * ringLength), (char*)mixBufferMemory + ringLength * 8 + 256);
  ASSERT_NE(waveBuffer, nullptr);
  for (int i = 0; i < blockCount; i++) ASSERT_EQ(blockInfos[i].timeMs, 0);

  PlaybackReleaseRing();
  EXPECT_EQ(mixBufferMemory, nullptr);
  EXPECT_EQ(mixBuffer, nullptr);
  EXPECT_EQ(waveBuffer, nullptr);
  EXPECT_EQ(blockInfos, nullptr);
  EXPECT_EQ(currentSong, nullptr);
}

// At 125 BPM (882 frames per tick) and blocks of 884 frames.
TEST_F(RenderTest, StampsBlocksWithTheSongClock) {
  Start();
  RenderBlock();  // tick, 882 frames (+20 ms), tick, 2 frames (+0)
  EXPECT_EQ(blockInfos[0].timeMs, 20);
  EXPECT_EQ(song->tickSamplesLeft, 880);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(fillIndex, 1);
  RenderBlock();  // 880 frames (+20), tick, 4 frames (+0)
  EXPECT_EQ(blockInfos[1].timeMs, 40);
  EXPECT_EQ(song->tickSamplesLeft, 878);
  EXPECT_EQ(ticks, 3);
  for (int i = 2; i < 12; i++) RenderBlock();
  EXPECT_EQ(blockInfos[11].timeMs, 241);
  for (int i = 12; i < 100; i++) RenderBlock();
  EXPECT_EQ(fillIndex, 0);  // after the last block of the ring
  RenderBlock();            // block 0 again, stamped anew
  EXPECT_EQ(blockInfos[0].timeMs, song->timeMs);
  EXPECT_GT(blockInfos[0].timeMs, blockInfos[99].timeMs);
  EXPECT_EQ(fillIndex, 1);
}

// The stamp is the block's frames rounded to the nearest ms, however the ticks cut it:
// 444 frames give 10 ms, 3448 give 78, 44 and 46 give 1 (they gave 0 and 2 when each
// segment was rounded on its own). A tick that changes the tempo has its new length.
TEST_F(RenderTest, StampsTheTotalOfTheSegments) {
  struct Case {
    int32_t tickLength;
    int32_t block;
    int32_t stamp;
  };
  // block = tick + 3 frames, or a block of two 22 / 23-frame ticks.
  for (const Case& c : {Case{441, 444, 10}, Case{3445, 3448, 78}, Case{22, 44, 1}, Case{23, 46, 1}}) {
    ticks = 0;
    tickLengthFrom = 0;  // the very first tick sets the length
    newTickLength = c.tickLength;
    ASSERT_TRUE(PlaybackReset(song));
    // A small ring with blocks of the size the case needs.
    blockLength = c.block;
    ringLength = c.block * 2;
    blockCount = 2;
    ASSERT_TRUE(PlaybackAllocateRing());
    RenderBlock();
    EXPECT_EQ(blockInfos[0].timeMs, c.stamp) << c.tickLength;
    EXPECT_EQ(ticks, 2) << c.tickLength;
    PlaybackReleaseRing();
  }
}

// 221 s are 11025 blocks of 884 frames. At any tempo every stamp is the block's end
// rounded to the nearest ms, and the last reads 221000 ms. 32767 BPM (4-frame ticks)
// is what the clock met before the loader clamped the tempo: rounding each segment on
// its own had left it at 0 ms, and had drifted by +1.2 % at 255 BPM and +2.3 % at 238.
TEST_F(RenderTest, TheClockIsExactAtAnyTempo) {
  song->tickFunction = [](Song*) {};
  for (int32_t bpm : {255, 238, 32767, 32}) {
    song->defaultBpm = (int16_t)bpm;
    Start();
    const int32_t blocks = 11025;
    int32_t block = 1;
    for (; block <= blocks; block++) {
      RenderBlock();
      if (song->timeMs != (int32_t)(((int64_t)block * 884 * 1000 + 22050) / 44100)) break;
    }
    EXPECT_EQ(block, blocks + 1) << bpm << " BPM: " << song->timeMs << " ms after block " << block;
    EXPECT_EQ(song->timeMs, 221000) << bpm;
    EXPECT_EQ(blockInfos[(blocks - 1) % blockCount].timeMs, 221000) << bpm;
    PlaybackReleaseRing();
  }
}

// Any cut of the same frames gives the same clock, the total rounded to the nearest ms;
// at the largest time a 32-bit ms count holds the clock stands.
TEST(SongClock, CountsFramesWhateverTheSegmentsAndStopsAtItsEnd) {
  std::mt19937 random(14);
  Song song{};
  int64_t frames = 0;
  int32_t wrong = 0;
  for (int i = 0; i < 100000; i++) {
    // Mostly ticks of a few frames to a few thousand, sometimes several seconds at once.
    int32_t n = (int32_t)(i % 100 == 0 ? random() % 200000 : random() % 4000);
    AdvanceSongClock(&song, n);
    frames += n;
    if (song.timeMs != (int32_t)((frames * 1000 + 22050) / 44100)) wrong++;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(song.clockFrames, 0);
  EXPECT_LT(song.clockFrames, 44100);

  song.clockSeconds = 2147480;
  song.clockFrames = 0;
  AdvanceSongClock(&song, 44100);
  EXPECT_EQ(song.timeMs, 2147481000);
  for (int i = 0; i < 3; i++) {
    AdvanceSongClock(&song, 44100 * 2 + 1);
    EXPECT_EQ(song.timeMs, 2147483000) << i;
  }
}

TEST_F(RenderTest, ConvertsTheMixedBlockIntoTheRing) {
  Start();
  // One voice: a constant sample at unity gain on the left and 0.2 on the right, no ramp.
  static int16_t data[64 + 8];
  for (int i = 0; i < 64 + 8; i++) data[i] = 1000;
  static Sample sample{};
  sample.data = data;
  sample.length = 64;
  sample.loopStart = 0;
  sample.loopLength = 64;
  sample.loopMode = LOOP_FORWARD;
  Voice& v = voices[0];
  v.sample = &sample;
  v.direction = DIR_FORWARD;
  v.leftVolume = v.rampTargetLeft = 255;
  v.rightVolume = v.rampTargetRight = 51;
  v.rampCurrentLeft = 255 * 256;
  v.rampCurrentRight = 51 * 256;
  fillIndex = 7;
  // Stale values in the block's floats must not leak into the result.
  for (int i = 0; i < 2 * blockLength; i++) mixBuffer[2 * 7 * blockLength + i] = 12345.0f;
  RenderBlock();
  const int16_t* pcm = waveBuffer + 2 * 7 * blockLength;
  for (int f = 0; f < blockLength; f++) {
    ASSERT_EQ(pcm[2 * f], 1000) << f;
    ASSERT_EQ(pcm[2 * f + 1], 200) << f;
  }
  EXPECT_EQ(waveBuffer[2 * 6 * blockLength + 2 * blockLength - 1], 0);  // the block before: untouched
  EXPECT_EQ(waveBuffer[2 * 8 * blockLength], 0);                        // the block after: untouched
  EXPECT_EQ(fillIndex, 8);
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
  // Every case at every position of buffers of several lengths, so that the sixteen- and
  // eight-at-a-time paths and the single values at the end see each one.
  for (int frames = 1; frames <= 13; frames++) {
    for (int at = 0; at < 2 * frames; at++) {
      for (int c = 0; c < n; c++) {
        std::vector<float> in(2 * frames, 7.0f);
        in[at] = cases[c].in;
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
  const int frames = 4099;
  std::vector<float> in(2 * frames);
  for (int i = 0; i < 2 * frames; i++) in[i] = (i & 1) ? wide(random) : (float)halves(random) * 0.5f;
  std::vector<int16_t> out(2 * frames);
  FloatToPcm16(out.data(), in.data(), frames);
  for (int i = 0; i < 2 * frames; i++) {
    double r = nearbyint((double)in[i]);  // default rounding: nearest, ties to even
    if (r > 32767) r = 32767;
    if (r < -32768) r = -32768;
    ASSERT_EQ(out[i], (int16_t)r) << in[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, FloatToPcm16Test, ::testing::ValuesIn(test::kAllMixKernels), test::MixKernelName);

TEST(FloatToPcm16, LeavesTheDestinationAloneForNoWork) {
  float in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  int16_t out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  FloatToPcm16(out, in, 0);
  FloatToPcm16(out, in, -4);
  FloatToPcm16(out, nullptr, 4);
  FloatToPcm16(nullptr, in, 4);
  for (int16_t v : out) EXPECT_EQ(v, -1);
}

}  // namespace
