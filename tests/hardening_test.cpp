// Files from anywhere and a player started and stopped again and again: every song of the
// shared corpus and every input kept in tests/regressions is refused with a reason or
// loads and renders seconds of sound through the real block renderer without a fault
// (the sanitizer builds check every access on the way), and playback started, replaced,
// stopped and freed many times in one process leaves no memory behind.
#include <gtest/gtest.h>
#include <malloc.h>
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "loader_checks.h"
#include "mixer/playback.h"
#include "mixer/render.h"
#include "mixer/voice.h"
#include "platform/linux/scripted_wave_out.h"
#include "song/song.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HARDENING_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HARDENING_SANITIZED 1
#endif
#endif
#ifdef HARDENING_SANITIZED
// From the sanitizer runtime (not every compiler ships the header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Renders `blocks` blocks of an accepted song through the block renderer, checking that
// every mixed value is a finite number and that the song clock never runs backwards.
testing::AssertionResult RendersCleanly(Song* song, int32_t blocks) {
  if (!PlaybackReset(song) || !PlaybackAllocateRing()) {
    PlaybackReleaseRing();
    return testing::AssertionFailure() << "no memory for the ring";
  }
  testing::AssertionResult result = testing::AssertionSuccess();
  int32_t lastTime = 0;
  for (int32_t block = 0; block < blocks && result; block++) {
    int32_t index = fillIndex;
    RenderBlock();
    const float* mixed = mixBuffer + 2 * index * blockLength;
    for (int32_t i = 0; i < 2 * blockLength; i++) {
      if (!isfinite(mixed[i])) {
        result = testing::AssertionFailure() << "block " << block << " value " << i << " is " << mixed[i];
        break;
      }
    }
    if (blockInfos[index].timeMs < lastTime) result = testing::AssertionFailure() << "clock ran back at " << block;
    lastTime = blockInfos[index].timeMs;
  }
  if (result && lastTime <= 0) result = testing::AssertionFailure() << "the song clock did not advance";
  PlaybackReleaseRing();
  return result;
}

// Loads one file: refused with a reason, or accepted with the loader's invariants and
// thirty seconds rendered cleanly (long enough for loops, pattern jumps and
// slides to run their course). Counts into loaded or refused.
void LoadAndRender(const fs::path& path, int* loaded, int* refused) {
  SCOPED_TRACE(path.string());
  std::vector<uint8_t> bytes = ReadFile(path);
  Song* song = test::LoadSongFromBytes(bytes);
  if (!song) {
    (*refused)++;
    EXPECT_STRNE(SongLoadFailureReason(), "");
    return;
  }
  (*loaded)++;
  EXPECT_TRUE(loadertest::SongInvariantsHold(song));
  EXPECT_TRUE(RendersCleanly(song, 1500));
  EXPECT_TRUE(SongFree(song));
}

std::vector<fs::path> XmFilesUnder(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".xm") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(HardeningCorpus, EveryFileIsRefusedWithAReasonOrRendersWithoutFault) {
  const fs::path root(CORPUS_DIR);
  if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << CORPUS_DIR << ": nothing to render";
  int loaded = 0, refused = 0;
  for (const fs::path& path : XmFilesUnder(root)) LoadAndRender(path, &loaded, &refused);
  EXPECT_GT(loaded, 10);
  std::printf("corpus: %d rendered, %d refused\n", loaded, refused);
}

// Inputs that once broke the loader or the engine, kept as files.
TEST(HardeningRegressions, EveryKeptInputIsRefusedWithAReasonOrRendersWithoutFault) {
  const fs::path root = fs::path(__FILE__).parent_path() / "regressions";
  if (!fs::is_directory(root)) GTEST_SKIP() << "no inputs kept in " << root;
  int loaded = 0, refused = 0;
  for (const fs::path& path : XmFilesUnder(root)) LoadAndRender(path, &loaded, &refused);
  std::printf("regressions: %d rendered, %d refused\n", loaded, refused);
}

// ------------------------------------------------------------ start and stop, many times

// Bytes held by the heap at this moment: the sanitizer's allocator when one is built
// in, exact to the byte; otherwise the C library's count over all its arenas, which
// settles after a few threads have come and gone but then still wobbles by a few dozen
// bytes as each mixer thread's cache is handed back. The slack allowed for that is
// below what 48 lives would leave if one block per life were lost (the smallest the
// player allocates per life, the thread's start record, takes 32 bytes with the heap's
// own overhead).
#ifdef HARDENING_SANITIZED
size_t HeapBytesInUse() { return __sanitizer_get_current_allocated_bytes(); }
const size_t heapSlack = 0;
#else
size_t HeapBytesInUse() { return mallinfo2().uordblks; }
const size_t heapSlack = 256;
#endif

// One life of a song as the player and its tests lead it: loaded from the embedded
// image, played, refilled by the mixer thread as the device moves on, sometimes played
// again from the start, then stopped and freed, or freed while it still plays. `cycle`
// picks the variant, so a run of cycles covers them all.
void PlayOneLife(int32_t cycle) {
  ScriptedWaveOutClear();
  scriptedWaveOut.enabled = true;
  SetFileCallbacks(MemOpen, MemClose, MemRead, MemSeek, MemTell);
  Song* song = SongLoad(0, nullptr);
  ASSERT_NE(song, nullptr) << SongLoadFailureReason();
  scriptedWaveOut.positionBytes = 0;
  ASSERT_TRUE(SongPlay(song));
  int32_t block = 1 + cycle % 7;
  scriptedWaveOut.positionBytes = (uint32_t)(block * blockLength * 4);
  switch (cycle % 3) {
    case 0:  // stop at once, maybe in the middle of a refill
      break;
    case 1:  // let the mixer thread catch up with the device
      ASSERT_TRUE(test::WaitFor([&] { return playingBlock.load() == block && mixerBusy.load() == 0; }));
      EXPECT_GT(SongGetTime(song), 0);
      break;
    case 2:
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      break;
  }
  bool again = cycle % 4 == 3;
  if (again) {
    scriptedWaveOut.positionBytes = 0;
    ASSERT_TRUE(SongPlay(song));  // replaces the running playback
  }
  if (cycle % 2 == 0) {
    EXPECT_TRUE(SongStop(song));
  }
  EXPECT_TRUE(SongFree(song));  // stops playback itself when it still runs
  EXPECT_EQ(mixerFinished.load(), 1);
  EXPECT_EQ(mixerBusy.load(), 0);
  EXPECT_EQ(blockInfos, nullptr);
  EXPECT_EQ(waveBuffer, nullptr);
  EXPECT_EQ(mixBufferMemory, nullptr);
  EXPECT_EQ(currentSong, nullptr);
  // The device was reset, unprepared and closed after each play.
  EXPECT_STREQ(scriptedWaveOut.calls, again ? "opwrucopwruc" : "opwruc");
}

TEST(HardeningLifecycle, PlayingAndFreeingSongsManyTimesLeavesNoMemoryBehind) {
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

}  // namespace
