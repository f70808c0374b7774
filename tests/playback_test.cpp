// Playback start and stop, the mixer thread's ring arithmetic against a scripted device
// position, and the console texts.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "brindlewick.h"
#include "heap_bytes.h"
#include "io/embedded_song.h"
#include "platform/linux/layer.h"
#include "platform/linux/scripted_wave_out.h"
#include "shell/credits.h"
#include "shell/ring_player.h"
#include "test_support.h"
#include "xmwriter/xm_writer.h"

namespace {

// Blocks rendered after the first pass, counted as the device hears of them; while
// holdRefills is set, the mixer thread waits there (inside its refill) until it is cleared.
std::atomic<int32_t> refillCount{0};
std::atomic<bool> holdRefills{false};
std::atomic<bool> refillHeld{false};

void HoldRefill() {
  refillCount.fetch_add(1);
  if (!holdRefills.load()) return;
  refillHeld.store(true);
  while (holdRefills.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  refillHeld.store(false);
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
  atWrite.firstStamp = blockTimes[0];
  atWrite.lastStamp = blockTimes[kBlockCount - 1];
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
    scriptedWaveOut.onRendered = HoldRefill;
    queriesLogged = 0;
    refillCount = 0;
    atWrite = AtWrite();
    // One empty pattern at speed 6 and 125 BPM (882 frames per tick).
    xmw::Song module;
    module.channels = 2;
    module.orders = {0};
    module.AddPattern(64);
    std::vector<uint8_t> bytes = xmw::Write(module);
    ASSERT_EQ(bw_song_load(bytes.data(), bytes.size(), &song, nullptr), BW_OK);
    ASSERT_EQ(bw_player_new(song, BW_PLAYBACK_COMPACT, 44100, &player), BW_OK);
  }
  void TearDown() override {
    holdRefills = false;
    SongStop(player);
    bw_player_free(player);
    bw_song_free(song);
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

  bw_song* song = nullptr;
  bw_player* player = nullptr;
};

TEST_F(PlaybackTest, StartSizesTheRingRendersItAllAndHandsItToTheDeviceAsOneEndlessLoop) {
  ASSERT_TRUE(SongPlay(player));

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
  EXPECT_EQ(SongGetTime(player), 20);
  EXPECT_EQ(mixerFinished.load(), 0);
}

TEST_F(PlaybackTest, MixerThreadRefillsEachBlockTheDeviceHasLeft) {
  ASSERT_TRUE(SongPlay(player));
  int32_t lastStampOfFirstPass = blockTimes[99];

  // Frame 885: block 1 plays, so block 0 is refilled, once, and the device is told.
  ASSERT_TRUE(MoveDevice(3540, 1));
  ASSERT_TRUE(LetMixerPoll(3));
  EXPECT_EQ(fillIndex, 1);
  EXPECT_EQ(scriptedWaveOut.renderedBytes.load(), 353600u + 3536u);
  EXPECT_EQ(playingBlock.load(), 1);
  EXPECT_EQ(SongGetTime(player), 40);
  EXPECT_GT(blockTimes[0], lastStampOfFirstPass);
  EXPECT_LE(blockTimes[0], lastStampOfFirstPass + 21);

  // Five blocks behind: refilled in ring order, all in one pass.
  int32_t queriesBefore = queriesLogged.load();
  ASSERT_TRUE(MoveDevice(BytesAtBlock(6), 6));
  EXPECT_EQ(fillIndex, 6);
  EXPECT_EQ(scriptedWaveOut.renderedBytes.load(), 353600u + 6u * 3536u);
  for (int32_t block = 1; block <= 5; block++) EXPECT_GT(blockTimes[block], blockTimes[block - 1]);
  EXPECT_EQ(SongGetTime(player), blockTimes[6]);
  int32_t queriesAfter = queriesLogged.load();
  for (int32_t q = queriesBefore; q < queriesAfter; q++) {
    int32_t seen = queryFillIndex[q].load();
    EXPECT_TRUE(seen == 1 || seen == 6) << "a poll between the refills saw fillIndex " << seen;
  }

  // One full loop (353600 bytes) maps to frame 0 of the ring: blocks 6 to 99 are refilled.
  ASSERT_TRUE(MoveDevice(353600, 0));
  EXPECT_EQ(fillIndex, 0);
  for (int32_t block = 7; block < 100; block++) EXPECT_GT(blockTimes[block], blockTimes[block - 1]);
  EXPECT_EQ(SongGetTime(player), blockTimes[0]);

  // The count keeps growing across loops: 353600 + 3540 is block 1 again.
  ASSERT_TRUE(MoveDevice(353600 + 3540, 1));
  EXPECT_EQ(fillIndex, 1);
  EXPECT_EQ(scriptedWaveOut.renderedBytes.load(), 2u * 353600u + 3536u);  // counted across loops
  EXPECT_GT(blockTimes[0], blockTimes[99]);
}

TEST_F(PlaybackTest, StopWaitsForTheRefillInProgressBeforeReleasingAnything) {
  ASSERT_TRUE(SongPlay(player));
  holdRefills = true;
  scriptedWaveOut.positionBytes = BytesAtBlock(3);
  ASSERT_TRUE(test::WaitFor([] { return refillHeld.load(); }));
  ASSERT_EQ(mixerBusy.load(), 1);

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    SongStop(player);
    stopped = true;
  });
  ASSERT_TRUE(test::WaitFor([] { return stopRequested.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(stopped.load());
  EXPECT_STREQ(scriptedWaveOut.calls, "opw");  // nothing released yet

  holdRefills = false;
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(mixerBusy.load(), 0);
  EXPECT_EQ(mixerFinished.load(), 1);
  EXPECT_STREQ(scriptedWaveOut.calls, "opwruc");
  EXPECT_EQ(scriptedWaveOut.writtenHeader.dwBufferLength, 353600u);
  EXPECT_EQ(blockTimes, nullptr);
  EXPECT_EQ(waveBuffer, nullptr);
  EXPECT_EQ(ringPlayer, nullptr);
  EXPECT_EQ(fillIndex, 0);
  EXPECT_EQ(playingBlock.load(), 0);
  EXPECT_EQ(SongGetTime(player), 0);

  // No refill after the stop: the device position no longer matters.
  int32_t refills = refillCount.load();
  scriptedWaveOut.positionBytes = BytesAtBlock(50);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(refillCount.load(), refills);
}

TEST_F(PlaybackTest, StopWithoutASongChangesNothingAndASecondStopFindsNothingToRelease) {
  ASSERT_TRUE(SongPlay(player));
  EXPECT_FALSE(SongStop(nullptr));
  EXPECT_EQ(stopRequested.load(), 0);
  // Still playing: the thread follows the device.
  ASSERT_TRUE(MoveDevice(BytesAtBlock(2), 2));
  EXPECT_EQ(SongGetTime(player), 60);
  EXPECT_STREQ(scriptedWaveOut.calls, "opw");

  EXPECT_TRUE(SongStop(player));
  EXPECT_STREQ(scriptedWaveOut.calls, "opwruc");
  EXPECT_TRUE(SongStop(player));
  EXPECT_STREQ(scriptedWaveOut.calls, "opwruc");
  EXPECT_EQ(SongGetTime(player), 0);
  EXPECT_EQ(SongGetTime(nullptr), 0);
  EXPECT_FALSE(SongPlay(nullptr));
}

TEST_F(PlaybackTest, PlayWhenTheDeviceCannotBeOpenedRendersNothingAndLeavesABlankTable) {
  scriptedWaveOut.failOpen = true;
  EXPECT_FALSE(SongPlay(player));
  EXPECT_EQ(ringPlayer, player);
  ASSERT_NE(blockTimes, nullptr);
  EXPECT_EQ(SongGetTime(player), 0);
  bw_position position;
  ASSERT_EQ(bw_player_get_position(player, &position), BW_OK);
  EXPECT_EQ(position.frames, 0u);  // nothing was rendered
  EXPECT_EQ(mixerFinished.load(), 1);
  EXPECT_TRUE(SongStop(player));
  EXPECT_EQ(blockTimes, nullptr);
  EXPECT_EQ(ringPlayer, nullptr);
  EXPECT_STREQ(scriptedWaveOut.calls, "");
}

TEST_F(PlaybackTest, PlayingAgainReplacesThePlaybackFromTheStart) {
  ASSERT_TRUE(SongPlay(player));
  ASSERT_TRUE(MoveDevice(BytesAtBlock(10), 10));
  EXPECT_EQ(SongGetTime(player), 220);
  scriptedWaveOut.positionBytes = 0;  // a device newly written to starts at 0
  ASSERT_EQ(bw_player_restart(player, 0), BW_OK);
  ASSERT_TRUE(SongPlay(player));
  EXPECT_STREQ(scriptedWaveOut.calls, "opwrucopw");
  ASSERT_TRUE(LetMixerPoll(2));
  EXPECT_EQ(playingBlock.load(), 0);
  EXPECT_EQ(SongGetTime(player), 20);
}

// One life of the player's sound: the embedded song loaded, played into the scripted
// device, stopped at once, after the mixer has caught up or in the middle of a refill,
// sometimes played again over the running playback, and everything freed. `cycle` picks
// the variant, so a run of cycles covers them all.
void PlayOneLife(int32_t cycle) {
  ScriptedWaveOutClear();
  scriptedWaveOut.enabled = true;
  bw_song* song = nullptr;
  bw_player* player = nullptr;
  ASSERT_EQ(bw_song_load(songImage, (size_t)songImageSize, &song, nullptr), BW_OK);
  ASSERT_EQ(bw_player_new(song, BW_PLAYBACK_COMPACT, kRingRate, &player), BW_OK);
  ASSERT_TRUE(SongPlay(player));
  int32_t block = 1 + cycle % 7;
  scriptedWaveOut.positionBytes = (uint32_t)(block * kBlockLength * 4);
  if (cycle % 3 == 1) {  // let the mixer thread catch up with the device
    ASSERT_TRUE(test::WaitFor([&] { return playingBlock.load() == block && mixerBusy.load() == 0; }));
    EXPECT_GT(SongGetTime(player), 0);
  } else if (cycle % 3 == 2) {  // stop while it may be refilling
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  bool again = cycle % 4 == 3;
  if (again) {
    scriptedWaveOut.positionBytes = 0;
    ASSERT_TRUE(SongPlay(player));  // replaces the running playback
  }
  EXPECT_TRUE(SongStop(player));
  bw_player_free(player);
  bw_song_free(song);
  EXPECT_EQ(mixerFinished.load(), 1);
  EXPECT_EQ(mixerBusy.load(), 0);
  EXPECT_EQ(blockTimes, nullptr);
  EXPECT_EQ(waveBuffer, nullptr);
  EXPECT_EQ(ringPlayer, nullptr);
  // The device was reset, unprepared and closed after each play.
  EXPECT_STREQ(scriptedWaveOut.calls, again ? "opwrucopwruc" : "opwruc");
}

TEST(PlaybackLifecycle, PlayingAndStoppingManyTimesLeavesNoMemoryBehind) {
  // The first lives settle what the C library and the thread layer keep for good.
  for (int32_t cycle = 0; cycle < 8 && !HasFatalFailure(); cycle++) PlayOneLife(cycle);
  if (HasFatalFailure()) return;
  size_t before = HeapBytesInUse();
  for (int32_t cycle = 0; cycle < 48 && !HasFatalFailure(); cycle++) PlayOneLife(cycle);
  // The last mixer thread may still be unwinding after it reported itself finished,
  // holding the C library's per-thread cache: a leak stays, that cache goes within moments.
  size_t after = HeapBytesInUse();
  for (int32_t wait = 0; wait < 50 && after > before + heapSlack; wait++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    after = HeapBytesInUse();
  }
  ScriptedWaveOutClear();
  EXPECT_LE(after, before + heapSlack) << "bytes left behind by 48 lives";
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
