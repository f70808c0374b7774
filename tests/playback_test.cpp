// Playback start and stop, the mixer thread's ring arithmetic against a scripted device
// position, and the console texts.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/bytes.h"
#include "mixer/playback.h"
#include "mixer/render.h"
#include "mixer/voice.h"
#include "platform/linux/layer.h"
#include "platform/linux/scripted_wave_out.h"
#include "shell/credits.h"
#include "song/song.h"
#include "test_support.h"

namespace {

// The tick function of the hand-built songs: counts ticks and, while holdTicks is set,
// waits inside the tick (so inside a refill) until it is cleared.
std::atomic<int32_t> tickCount{0};
std::atomic<bool> holdTicks{false};
std::atomic<bool> tickHeld{false};

void CountingTick(Song*) {
  tickCount.fetch_add(1);
  if (!holdTicks.load()) return;
  tickHeld.store(true);
  while (holdTicks.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  tickHeld.store(false);
}

// fillIndex as seen by each position query of the mixer thread.
const int32_t maxQueries = 4096;
std::atomic<int32_t> queryFillIndex[maxQueries];
std::atomic<int32_t> queriesLogged{0};

void LogQuery() {
  int32_t n = queriesLogged.load();
  if (n < maxQueries) {
    queryFillIndex[n].store(fillIndex);
    queriesLogged.store(n + 1);
  }
}

// What the device saw when the ring was written to it.
struct AtWrite {
  int32_t fillIndex;
  int32_t firstStamp;
  int32_t lastStamp;
  const void* waveBuffer;
  uint8_t mixerFinished;
};
AtWrite atWrite;

void RecordWrite() {
  atWrite.fillIndex = fillIndex;
  atWrite.firstStamp = blockInfos[0].timeMs;
  atWrite.lastStamp = blockInfos[blockCount - 1].timeMs;
  atWrite.waveBuffer = waveBuffer;
  atWrite.mixerFinished = mixerFinished.load();
}

uint32_t BytesAtBlock(int32_t block) { return (uint32_t)block * 884 * 4; }

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptedWaveOutClear();
    scriptedWaveOut.enabled = true;
    scriptedWaveOut.onPosition = LogQuery;
    scriptedWaveOut.onWrite = RecordWrite;
    queriesLogged = 0;
    tickCount = 0;
    atWrite = AtWrite();
    SetFileCallbacks(MemOpen, MemClose, MemRead, MemSeek, MemTell);
    song = (Song*)LocalAlloc(LMEM_ZEROINIT, sizeof(Song));
    song->defaultSpeed = 6;
    song->defaultBpm = 125;  // 882 frames per tick
    song->defaultGlobalVolume = 64;
    song->tickFunction = CountingTick;
  }
  void TearDown() override {
    holdTicks = false;
    SongFree(song);
    ScriptedWaveOutClear();
  }

  // The device moves to a byte position; returns once the mixer thread has refilled up
  // to the block it maps to and is no longer rendering.
  bool MoveDevice(uint32_t bytes, int32_t expectedBlock) {
    scriptedWaveOut.positionBytes = bytes;
    return test::WaitFor([&] { return playingBlock.load() == expectedBlock && mixerBusy.load() == 0; });
  }

  // Waits for a few more polls of the mixer thread.
  bool LetMixerPoll(int32_t polls) {
    int32_t target = scriptedWaveOut.positionQueries.load() + polls;
    return test::WaitFor([&] { return scriptedWaveOut.positionQueries.load() >= target; });
  }

  Song* song = nullptr;
};

TEST_F(PlaybackTest, StartSizesTheRingRendersItAllAndHandsItToTheDeviceAsOneEndlessLoop) {
  ASSERT_TRUE(SongPlay(song));
  EXPECT_EQ(blockLength, 884);
  EXPECT_EQ(ringLength, 88400);
  EXPECT_EQ(blockCount, 100);
  EXPECT_EQ(rampLength, 128u);
  EXPECT_EQ(rampReciprocal, 1.0f / 128.0f);
  EXPECT_EQ((uintptr_t)mixBuffer % 16, 0u);

  const WAVEFORMATEX& format = scriptedWaveOut.openedFormat;
  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, 44100u);
  EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(format.nBlockAlign, 4);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.cbSize, 0);

  const WAVEHDR& header = scriptedWaveOut.writtenHeader;
  EXPECT_EQ((const void*)header.lpData, atWrite.waveBuffer);
  EXPECT_EQ(header.dwBufferLength, 353600u);
  EXPECT_EQ(header.dwLoops, 0xFFFFFFFFu);
  EXPECT_EQ(header.dwFlags & (WHDR_BEGINLOOP | WHDR_ENDLOOP | WHDR_PREPARED),
            (DWORD)(WHDR_BEGINLOOP | WHDR_ENDLOOP | WHDR_PREPARED));
  EXPECT_STREQ(scriptedWaveOut.calls, "opw");
  EXPECT_EQ(scriptedWaveOut.renderedBytes.load(), 353600u);  // the whole ring, as written

  // Every block was rendered before the write, on this thread.
  EXPECT_EQ(atWrite.fillIndex, 0);
  EXPECT_EQ(atWrite.firstStamp, 20);
  EXPECT_GT(atWrite.lastStamp, 1990);
  EXPECT_EQ(atWrite.mixerFinished, 1);

  ASSERT_TRUE(LetMixerPoll(3));
  EXPECT_EQ(fillIndex, 0);
  EXPECT_EQ(playingBlock.load(), 0);
  EXPECT_EQ(SongGetTime(song), 20);
  EXPECT_EQ(mixerFinished.load(), 0);
}

TEST_F(PlaybackTest, MixerThreadRefillsEachBlockTheDeviceHasLeft) {
  ASSERT_TRUE(SongPlay(song));
  int32_t lastStampOfFirstPass = blockInfos[99].timeMs;

  // Frame 885: block 1 plays, so block 0 is refilled, once, and the device is told.
  ASSERT_TRUE(MoveDevice(3540, 1));
  ASSERT_TRUE(LetMixerPoll(3));
  EXPECT_EQ(fillIndex, 1);
  EXPECT_EQ(scriptedWaveOut.renderedBytes.load(), 353600u + 3536u);
  EXPECT_EQ(playingBlock.load(), 1);
  EXPECT_EQ(SongGetTime(song), 40);
  EXPECT_GT(blockInfos[0].timeMs, lastStampOfFirstPass);
  EXPECT_LE(blockInfos[0].timeMs, lastStampOfFirstPass + 21);

  // Five blocks behind: refilled in ring order, all in one pass.
  int32_t queriesBefore = queriesLogged.load();
  ASSERT_TRUE(MoveDevice(BytesAtBlock(6), 6));
  EXPECT_EQ(fillIndex, 6);
  EXPECT_EQ(scriptedWaveOut.renderedBytes.load(), 353600u + 6u * 3536u);
  for (int32_t block = 1; block <= 5; block++) EXPECT_GT(blockInfos[block].timeMs, blockInfos[block - 1].timeMs);
  EXPECT_EQ(SongGetTime(song), blockInfos[6].timeMs);
  int32_t queriesAfter = queriesLogged.load();
  for (int32_t q = queriesBefore; q < queriesAfter; q++) {
    int32_t seen = queryFillIndex[q].load();
    EXPECT_TRUE(seen == 1 || seen == 6) << "a poll between the refills saw fillIndex " << seen;
  }

  // One full loop (353600 bytes) maps to frame 0 of the ring: blocks 6 to 99 are refilled.
  ASSERT_TRUE(MoveDevice(353600, 0));
  EXPECT_EQ(fillIndex, 0);
  for (int32_t block = 7; block < 100; block++) EXPECT_GT(blockInfos[block].timeMs, blockInfos[block - 1].timeMs);
  EXPECT_EQ(SongGetTime(song), blockInfos[0].timeMs);

  // The count keeps growing across loops: 353600 + 3540 is block 1 again.
  ASSERT_TRUE(MoveDevice(353600 + 3540, 1));
  EXPECT_EQ(fillIndex, 1);
  EXPECT_EQ(scriptedWaveOut.renderedBytes.load(), 2u * 353600u + 3536u);  // counted across loops
  EXPECT_GT(blockInfos[0].timeMs, blockInfos[99].timeMs);
}

TEST_F(PlaybackTest, StopWaitsForTheRefillInProgressBeforeReleasingAnything) {
  ASSERT_TRUE(SongPlay(song));
  holdTicks = true;
  scriptedWaveOut.positionBytes = BytesAtBlock(3);
  ASSERT_TRUE(test::WaitFor([] { return tickHeld.load(); }));
  ASSERT_EQ(mixerBusy.load(), 1);

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    SongStop(song);
    stopped = true;
  });
  ASSERT_TRUE(test::WaitFor([] { return stopRequested.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(stopped.load());
  EXPECT_STREQ(scriptedWaveOut.calls, "opw");  // nothing released yet

  holdTicks = false;
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(mixerBusy.load(), 0);
  EXPECT_EQ(mixerFinished.load(), 1);
  EXPECT_STREQ(scriptedWaveOut.calls, "opwruc");
  EXPECT_EQ(scriptedWaveOut.writtenHeader.dwBufferLength, 353600u);
  EXPECT_EQ(blockInfos, nullptr);
  EXPECT_EQ(waveBuffer, nullptr);
  EXPECT_EQ(mixBufferMemory, nullptr);
  EXPECT_EQ(currentSong, nullptr);
  EXPECT_EQ(fillIndex, 0);
  EXPECT_EQ(playingBlock.load(), 0);
  EXPECT_EQ(SongGetTime(song), 0);

  // No refill after the stop: the device position no longer matters.
  int32_t ticks = tickCount.load();
  scriptedWaveOut.positionBytes = BytesAtBlock(50);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(tickCount.load(), ticks);
}

TEST_F(PlaybackTest, StopWithoutASongChangesNothingAndASecondStopFindsNothingToRelease) {
  ASSERT_TRUE(SongPlay(song));
  EXPECT_FALSE(SongStop(nullptr));
  EXPECT_EQ(stopRequested.load(), 0);
  // Still playing: the thread follows the device.
  ASSERT_TRUE(MoveDevice(BytesAtBlock(2), 2));
  EXPECT_EQ(SongGetTime(song), 60);
  EXPECT_STREQ(scriptedWaveOut.calls, "opw");

  EXPECT_TRUE(SongStop(song));
  EXPECT_STREQ(scriptedWaveOut.calls, "opwruc");
  EXPECT_TRUE(SongStop(song));
  EXPECT_STREQ(scriptedWaveOut.calls, "opwruc");
  EXPECT_EQ(SongGetTime(song), 0);
  EXPECT_EQ(SongGetTime(nullptr), 0);
  EXPECT_FALSE(SongPlay(nullptr));
}

TEST_F(PlaybackTest, PlayWithACallbackMissingStopsThePreviousPlaybackAndFails) {
  ASSERT_TRUE(SongPlay(song));
  SetFileCallbacks(MemOpen, MemClose, MemRead, nullptr, MemTell);
  EXPECT_FALSE(SongPlay(song));
  EXPECT_STREQ(scriptedWaveOut.calls, "opwruc");  // stopped, not opened again
  EXPECT_EQ(mixerFinished.load(), 1);
  EXPECT_EQ(blockInfos, nullptr);
  EXPECT_EQ(SongGetTime(song), 0);
}

TEST_F(PlaybackTest, PlayWhenTheDeviceCannotBeOpenedLeavesTheResetSongAndABlankTable) {
  scriptedWaveOut.failOpen = true;
  song->timeMs = 12345;
  EXPECT_FALSE(SongPlay(song));
  EXPECT_EQ(song->timeMs, 0);
  EXPECT_EQ(song->samplesPerTick, 882);
  EXPECT_EQ(currentSong, song);
  ASSERT_NE(blockInfos, nullptr);
  EXPECT_EQ(SongGetTime(song), 0);
  EXPECT_EQ(tickCount.load(), 0);
  EXPECT_EQ(mixerFinished.load(), 1);
  EXPECT_TRUE(SongStop(song));
  EXPECT_EQ(blockInfos, nullptr);
  EXPECT_EQ(currentSong, nullptr);
  EXPECT_STREQ(scriptedWaveOut.calls, "");
}

TEST_F(PlaybackTest, PlayingAgainReplacesThePlaybackFromTheStart) {
  ASSERT_TRUE(SongPlay(song));
  ASSERT_TRUE(MoveDevice(BytesAtBlock(10), 10));
  EXPECT_EQ(SongGetTime(song), 220);
  scriptedWaveOut.positionBytes = 0;  // a device newly written to starts at 0
  ASSERT_TRUE(SongPlay(song));
  EXPECT_STREQ(scriptedWaveOut.calls, "opwrucopw");
  ASSERT_TRUE(LetMixerPoll(2));
  EXPECT_EQ(playingBlock.load(), 0);
  EXPECT_EQ(SongGetTime(song), 20);
}

// The console texts, byte for byte.
std::string BoxLine(uint8_t left, const std::string& inner, uint8_t right) {
  std::string line(1, (char)left);
  line += inner;
  line.append(33 - inner.size(), ' ');
  line += (char)right;
  line += '\n';
  return line;
}

TEST(ConsoleText, TitleAndCreditsBoxAreExact) {
  EXPECT_STREQ(consoleTitle, "\" Brindlewick \" by Vennick [press ESC to exit]");

  const std::string makers = "www.brindlewick.invalid";
  const std::string archive = "tunes.vennick.invalid";
  ASSERT_LE(makers.size(), 24u);
  ASSERT_LE(archive.size(), 24u);
  std::string expected = BoxLine(0xC9, std::string(33, (char)0xCD), 0xBB) +
                         BoxLine(0xBA, " \"BRINDLEWICK\"", 0xBA) +
                         BoxLine(0xBA, std::string(33, (char)0xC4), 0xBA) +
                         BoxLine(0xBA, " Music : Vennick", 0xBA) +
                         BoxLine(0xBA, " Code  : Pellidor/Wisterly", 0xBA) +
                         BoxLine(0xCC, std::string(33, (char)0xCD), 0xB9) +
                         BoxLine(0xBA, " Visit : " + makers, 0xBA) +
                         BoxLine(0xBA, "       : " + archive, 0xBA) +
                         BoxLine(0xBA, std::string(33, (char)0xC4), 0xBA) +
                         BoxLine(0xBA, "  Greetings to all our Friends!  ", 0xBA) +
                         BoxLine(0xC8, std::string(33, (char)0xCD), 0xBC);
  ASSERT_EQ(expected.size(), 396u);
  ASSERT_EQ(creditsBoxSize, 396);
  EXPECT_EQ(std::string((const char*)creditsBox, 396), expected);
}

TEST(ConsoleText, CodePage437BecomesUtf8OnTheTerminal) {
  char converted[396 * 3];
  int32_t length = Cp437ToUtf8(creditsBox, creditsBoxSize, converted);
  std::string text(converted, (size_t)length);
  const char* expected =
      "╔═════════════════════════════════╗\n"
      "║ \"BRINDLEWICK\"                   ║\n"
      "║─────────────────────────────────║\n"
      "║ Music : Vennick                 ║\n"
      "║ Code  : Pellidor/Wisterly       ║\n"
      "╠═════════════════════════════════╣\n"
      "║ Visit : www.brindlewick.invalid ║\n"
      "║       : tunes.vennick.invalid   ║\n"
      "║─────────────────────────────────║\n"
      "║  Greetings to all our Friends!  ║\n"
      "╚═════════════════════════════════╝\n";
  EXPECT_EQ(text, expected);

  // A few glyphs from every part of the upper half, and plain ASCII unchanged.
  struct Case {
    uint8_t byte;
    const char* utf8;
  };
  const Case cases[] = {{0x41, "A"},      {0x0A, "\n"},     {0x80, "Ç"}, {0x9E, "₧"}, {0x9F, "ƒ"},
                        {0xB0, "░"},      {0xDB, "█"},      {0xE0, "α"}, {0xE1, "ß"}, {0xF9, "∙"},
                        {0xFE, "■"},      {0xFF, "\u00A0"}};
  for (const Case& c : cases) {
    char out[4];
    int32_t n = Cp437ToUtf8(&c.byte, 1, out);
    EXPECT_EQ(std::string(out, (size_t)n), c.utf8) << "byte " << (int)c.byte;
  }
}

}  // namespace
