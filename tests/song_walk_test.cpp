// The song walk that finds where a song ends, fed scripted ticks: the rows a song starts,
// in order, stand in for what a player would do, so that jumps back (a pattern loop, a
// position jump, a repeated row) can be tried whichever rules the player plays. And the
// walk on a real player, the lengths it prints, and the census's reading of instruments
// from the file, held against the loader's.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "brindlewick.h"
#include "song/song.h"
#include "songinfo/song_walk.h"
#include "test_support.h"
#include "xmwriter/xm_writer.h"

namespace {

struct Case {
  const char* name;
  std::vector<std::pair<int, int>> rows;  // (order, row) at each row start
  bool ends;
  uint64_t ticks;  // ticks before the end (with ends)
};

// Every tick starts a row (speed 1): the next (order, row) of the script, then the last
// one again and again.
SongWalk WalkScript(const bw_song* song, const std::vector<std::pair<int, int>>& rows, uint64_t cap) {
  const int32_t patternAt[2] = {0, 1};
  SongWalker walker;
  WalkerStart(&walker, 44100, cap, 0);
  for (size_t i = 0; WalkerWantsTick(&walker); i++) {
    const std::pair<int, int>& at = rows[i < rows.size() ? i : rows.size() - 1];
    WalkTick tick = {at.first, patternAt[at.first], at.second, true, false, 882};
    WalkerTake(&walker, song, tick);
  }
  return walker.walk;
}

TEST(SongWalk, EndsAtTheFirstRowPlayedAgainUnlessAPatternLoopOrDelayRepeatsIt) {
  // Order 0: pattern 0 with a pattern loop (E62) on row 2 and a pattern delay (EE1) on
  // row 4; order 1: pattern 1, plain.
  xmw::Song written;
  written.channels = 2;
  xmw::Pattern& p0 = written.AddPattern(8);
  p0.at(2, 1) = {0, 0, 0, 0x0E, 0x62};
  p0.at(4, 0) = {0, 0, 0, 0x0E, 0xE1};
  written.AddPattern(8);
  written.orders = {0, 1};
  std::vector<uint8_t> bytes = xmw::Write(written);
  bw_song* song = nullptr;
  ASSERT_EQ(bw_song_load(bytes.data(), bytes.size(), &song, nullptr), BW_OK);
  const Case cases[] = {
      {"straight through and back to the start", {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}}, true, 4},
      {"back to a row of the same order", {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 1}}, true, 4},
      {"a pattern loop played twice, then on", {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {0, 1}},
       true, 8},
      {"a pattern delay repeating its row", {{0, 3}, {0, 4}, {0, 4}, {0, 5}, {0, 3}}, true, 4},
      {"a row without a delay played again at once", {{0, 5}, {0, 5}}, true, 1},
      {"a row without a loop jumped back to", {{0, 0}, {0, 1}, {0, 3}, {0, 1}}, true, 3},
      {"never back within the cap", {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // After the script its last row repeats: the last case's cap comes before that.
    const uint64_t tick = 882;  // frames at 125 BPM
    uint64_t cap = c.ends ? 100 * tick : (c.rows.size() - 1) * tick;
    SongWalk walk = WalkScript(song, c.rows, cap);
    EXPECT_EQ(walk.ends, c.ends);
    EXPECT_EQ(walk.onceFrames, c.ends ? c.ticks * tick : cap);
  }
  bw_song_free(song);
}

TEST(SongWalk, PlayerWalkCountsTicksOfEveryRowAndReturnsAtTheRate) {
  // Four rows: speed 3 on row 0, a speed change to 5 on row 1, 125 BPM. Compact playback
  // at 48000 Hz: 960 frames a tick; rows of 3, 5, 5, 5 ticks: once through in 18 ticks.
  // The speed stays 5 after that: the second return comes 20 ticks after the first, at
  // tick 38, in block 38 (blocks of 960 frames).
  xmw::Song written;
  written.channels = 2;
  written.speed = 3;
  written.AddPattern(4).at(1, 0) = {0, 0, 0, 0x0F, 0x05};
  written.orders = {0};
  std::vector<uint8_t> bytes = xmw::Write(written);
  bw_song* song = nullptr;
  ASSERT_EQ(bw_song_load(bytes.data(), bytes.size(), &song, nullptr), BW_OK);
  struct RateCase {
    int32_t playback;
    int32_t rate;
    uint64_t tick;
    uint64_t block;
  };
  // Tracker playback: a tick is floor(2.5 x rate / BPM) frames: 882 at 44100 Hz.
  const RateCase cases[] = {{BW_PLAYBACK_COMPACT, 48000, 960, 960},
                            {BW_PLAYBACK_TRACKER, 44100, 882, 884},
                            {BW_PLAYBACK_COMPACT, 8000, 160, 160}};
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.rate);
    SongWalk walk;
    ASSERT_TRUE(WalkSong(song, c.playback, c.rate, 1000000, 2, &walk));
    EXPECT_EQ(walk.rate, c.rate);
    EXPECT_TRUE(walk.ends);
    EXPECT_EQ(walk.onceFrames, 18 * c.tick);
    EXPECT_TRUE(walk.loopsReached);
    EXPECT_EQ(walk.loopsSeen, 2);
    EXPECT_EQ(walk.loopsFrames, (38 * c.tick / c.block + 1) * c.block);
  }
  SongWalk walk;
  EXPECT_FALSE(WalkSong(song, BW_PLAYBACK_COMPACT, 7999, 1000000, 0, &walk));
  bw_song_free(song);
}

TEST(SongWalk, LengthIsShownInMinutesSecondsAndTenthsAtTheRate) {
  char text[32];
  struct LengthCase {
    uint64_t frames;
    int32_t rate;
    const char* shown;
  };
  const LengthCase cases[] = {{0, 44100, "0:00.0"},          {2204, 44100, "0:00.0"},
                              {2205, 44100, "0:00.1"},       {44100 * 61 + 22050, 44100, "1:01.5"},
                              {44100ull * 3600, 44100, "60:00.0"}, {2399, 48000, "0:00.0"},
                              {2400, 48000, "0:00.1"},       {192000ull * 90, 192000, "1:30.0"}};
  for (const LengthCase& c : cases) {
    FormatLength(c.frames, c.rate, text, sizeof text);
    EXPECT_STREQ(text, c.shown) << c.frames << " at " << c.rate;
  }
}

}  // namespace
