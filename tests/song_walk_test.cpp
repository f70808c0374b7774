// The song walk that finds where a song ends, driven by a scripted tick function: the
// rows a song starts, in order, stand in for what the sequencer would do, so that jumps
// back (a pattern loop, a position jump, a repeated row) can be tried whichever rules
// the sequencer plays.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "mixer/render.h"
#include "songinfo/song_walk.h"
#include "test_support.h"
#include "xmwriter/xm_writer.h"

namespace {

// Every tick starts a row (speed 1): the next (order, row) of the script, then the last
// one again and again.
std::vector<std::pair<int, int>> script;
size_t scriptAt;
void ScriptedTick(Song* song) {
  size_t i = scriptAt < script.size() ? scriptAt : script.size() - 1;
  song->order = script[i].first;
  song->row = script[i].second;
  scriptAt++;
  song->tick = 0;
}

struct Case {
  const char* name;
  std::vector<std::pair<int, int>> rows;  // (order, row) at each row start
  bool ends;
  uint64_t ticks;  // ticks before the end (with ends)
};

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
  Song* song = test::LoadSongFromBytes(bytes);
  ASSERT_NE(song, nullptr);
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
    song->playback = 0;
    song->tickFunction = ScriptedTick;
    script = c.rows;
    scriptAt = 0;
    // After the script its last row repeats: the last case's cap comes before that.
    SongWalk walk;
    const uint64_t tick = 882;  // frames at 125 BPM
    uint64_t cap = c.ends ? 100 * tick : (c.rows.size() - 1) * tick;
    ASSERT_TRUE(WalkSong(song, cap, 0, &walk));
    EXPECT_EQ(walk.ends, c.ends);
    EXPECT_EQ(walk.onceFrames, c.ends ? c.ticks * tick : cap);
  }
  SongFree(song);
}

TEST(SongWalk, LengthIsShownInMinutesSecondsAndTenths) {
  char text[32];
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0:00.0"}, {2204, "0:00.0"}, {2205, "0:00.1"}, {44100 * 61 + 22050, "1:01.5"}, {44100ull * 3600, "60:00.0"}};
  for (const auto& c : cases) {
    FormatLength(c.first, text, sizeof text);
    EXPECT_STREQ(text, c.second) << c.first;
  }
}

}  // namespace
