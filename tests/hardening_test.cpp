// Files from anywhere and players made and freed again and again: every song of the
// shared corpus and every kept input (the seed songs, generated in code) is refused with
// a reason or loads and renders half a minute in each playback mode without a fault (the
// sanitizer builds check every access on the way), and songs and players loaded, played,
// restarted and freed many times in one process leave no memory behind.
#include <gtest/gtest.h>
#include <malloc.h>
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "brindlewick.h"
#include "fuzz/seed_songs.h"
#include "heap_bytes.h"
#include "io/embedded_song.h"
#include "loader_checks.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Renders `seconds` of a loaded song in a playback mode, in requests of a few odd sizes,
// checking that every value is a finite number and that the song time never runs
// backwards and does advance.
testing::AssertionResult RendersCleanly(const bw_song* song, int32_t playback, int32_t seconds) {
  test::PublicPlayer player(song, playback);
  if (player.result != BW_OK) return testing::AssertionFailure() << "no player: " << bw_result_text(player.result);
  const int32_t kRequests[] = {1000, 1, 4410, 333};
  std::vector<float> frames(2 * 4410);
  int64_t left = (int64_t)seconds * test::kRate;
  int32_t lastTime = 0;
  for (int32_t request = 0; left > 0; request++) {
    int32_t n = (int32_t)std::min<int64_t>(kRequests[request % 4], left);
    if (bw_render_float(player.player, frames.data(), n) != n) return testing::AssertionFailure() << "short render";
    for (int32_t i = 0; i < 2 * n; i++) {
      if (!isfinite(frames[i])) {
        return testing::AssertionFailure() << "request " << request << " value " << i << " is " << frames[i];
      }
    }
    bw_position position;
    bw_player_get_position(player.player, &position);
    if (position.time_ms < lastTime) return testing::AssertionFailure() << "clock ran back at request " << request;
    lastTime = position.time_ms;
    left -= n;
  }
  if (lastTime <= 0) return testing::AssertionFailure() << "the song clock did not advance";
  return testing::AssertionSuccess();
}

// Loads one file's bytes: refused with a result and a reason, or accepted with the
// loader's invariants and thirty seconds rendered cleanly in each mode (long enough for
// loops, pattern jumps and slides to run their course). Counts into loaded or refused.
void LoadAndRender(const std::string& name, const std::vector<uint8_t>& bytes, int* loaded, int* refused) {
  SCOPED_TRACE(name);
  test::PublicSong song(bytes);
  if (song.result != BW_OK) {
    (*refused)++;
    EXPECT_EQ(song.song, nullptr);
    ASSERT_NE(song.reason, nullptr);
    EXPECT_STRNE(song.reason, "");
    return;
  }
  (*loaded)++;
  loadertest::SongPtr internal = loadertest::Load(bytes);
  EXPECT_TRUE(loadertest::SongInvariantsHold(internal.get()));
  EXPECT_TRUE(RendersCleanly(song.song, BW_PLAYBACK_COMPACT, 30)) << "compact playback";
  EXPECT_TRUE(RendersCleanly(song.song, BW_PLAYBACK_TRACKER, 30)) << "tracker playback";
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
  CORPUS_FOLDER_OR_SKIP(root, "");
  int loaded = 0, refused = 0;
  for (const fs::path& path : XmFilesUnder(root)) {
    LoadAndRender(path.string(), test::ReadFileBytes(path), &loaded, &refused);
  }
  EXPECT_GT(loaded, 10);
  std::printf("corpus: %d rendered, %d refused\n", loaded, refused);
}

// The inputs kept for the engine's edge cases (the seed songs: slides that never end at
// the top speed and tempo, short ping-pong loops from frame 0 played high, 32 channels at
// speed 1, every command, no instruments at all), and each cut short at a few places
// inside its patterns and instruments.
TEST(HardeningRegressions, EveryKeptInputIsRefusedWithAReasonOrRendersWithoutFault) {
  int loaded = 0, refused = 0;
  for (const seed_songs::Named& seed : seed_songs::All()) {
    const std::vector<uint8_t> bytes = xmw::Write(seed.song);
    LoadAndRender(seed.name, bytes, &loaded, &refused);
    const loadertest::Layout layout = loadertest::FindLayout(bytes);
    std::vector<size_t> cuts = {layout.firstPattern + 5, layout.end - 1};
    if (!layout.instruments.empty()) cuts.push_back(layout.instruments.back() + 30);
    for (size_t cut : cuts) {
      if (cut >= bytes.size()) continue;
      std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + (ptrdiff_t)cut);
      LoadAndRender(std::string(seed.name) + " cut at " + std::to_string(cut), shorter, &loaded, &refused);
    }
  }
  // Every whole seed loads; a cut inside the patterns or headers is refused.
  EXPECT_GE(loaded, (int)seed_songs::All().size());
  EXPECT_GT(refused, 0);
}

// ------------------------------------------------------------ many lives in one process


// One life of a song: loaded from the embedded image, a player or two made for it and
// played, sometimes restarted, a load that is refused on the way, and everything freed.
// `cycle` picks the variant, so a run of cycles covers them all.
void PlayOneLife(int32_t cycle) {
  bw_song* song = nullptr;
  const char* reason = nullptr;
  ASSERT_EQ(bw_song_load(songImage, (size_t)songImageSize, &song, &reason), BW_OK) << reason;
  bw_player* players[2] = {nullptr, nullptr};
  const int32_t count = 1 + cycle % 2;
  for (int32_t i = 0; i < count; i++) {
    ASSERT_EQ(bw_player_new(song, (cycle + i) % 2, 44100 + 1000 * (cycle % 3), &players[i]), BW_OK);
  }
  int16_t frames[2 * 1000];
  for (int32_t i = 0; i < count; i++) {
    bw_render(players[i], frames, 1 + cycle % 1000);
    if (cycle % 4 == 3) {
      EXPECT_EQ(bw_player_restart(players[i], 1), BW_OK);
      bw_render(players[i], frames, 1000);
    }
  }
  bw_song* refused = nullptr;
  EXPECT_EQ(bw_song_load(songImage, 200, &refused, nullptr), BW_ERROR_TRUNCATED);
  for (bw_player* player : players) bw_player_free(player);
  bw_song_free(song);
}

TEST(HardeningLifecycle, LoadingPlayingAndFreeingManyTimesLeavesNoMemoryBehind) {
  // The first lives settle what the C library keeps for good.
  for (int32_t cycle = 0; cycle < 8 && !HasFatalFailure(); cycle++) PlayOneLife(cycle);
  if (HasFatalFailure()) return;
  size_t before = HeapBytesInUse();
  for (int32_t cycle = 0; cycle < 48 && !HasFatalFailure(); cycle++) PlayOneLife(cycle);
  size_t after = HeapBytesInUse();
  EXPECT_LE(after, before + heapSlack) << "bytes left behind by 48 lives";
}

}  // namespace
