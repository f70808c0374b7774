// The library's calls one by one (brindlewick.h): what a refused load says, arguments
// out of range, what a song tells about itself, and what a player does when it is
// restarted, muted, asked about a channel or about its position.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "brindlewick.h"
#include "mixer_songs.h"
#include "test_support.h"
#include "xmwriter/xm_writer.h"

namespace {

const int kRows = 8;   // rows of each pattern of TestSong
const int kSpeed = 3;  // ticks per row
const int32_t kTickFrames = 882;  // at 125 BPM and 44100 Hz, in both modes

// Three patterns of 8 rows at speed 3, played in that order and then again from the
// second (the restart): channel 0 plays four notes in each, the last at volume 40;
// channel 1 plays two notes and a key-off in each when it sounds at all.
xmw::Song TestSong(bool channel1Sounds = false) {
  xmw::Song song;
  song.name = "library test   ";
  song.channels = 2;
  song.speed = kSpeed;
  song.orders = {0, 1, 2};
  song.restart = 1;
  xmw::Instrument instrument;
  instrument.samples.push_back(mixer_songs::Wave(true, 512, 64, xmw::kForward, 0, 5));
  instrument.samples[0].pan = 200;
  song.instruments.push_back(instrument);
  for (int p = 0; p < 3; p++) {
    xmw::Pattern& pattern = song.AddPattern(kRows);
    for (int k = 0; k < 4; k++) pattern.at(2 * k, 0) = xmw::Cell{(uint8_t)(37 + 12 * p + k), 1, 0, 0, 0};
    pattern.at(6, 0).volume = 0x10 + 40;
    if (channel1Sounds) {
      pattern.at(1, 1) = xmw::Cell{(uint8_t)(61 - p), 1, 0x30, 0, 0};
      pattern.at(5, 1) = xmw::Cell{(uint8_t)(64 - p), 1, 0, 0, 0};
      pattern.at(7, 1).note = 97;
    }
  }
  return song;
}

// The frames of a player from its current place on.
std::vector<int16_t> Next(bw_player* player, int64_t frames) { return test::RenderFrames(player, frames, 1000); }

bool AllZero(const std::vector<int16_t>& pcm, size_t from = 0) {
  for (size_t i = from; i < pcm.size(); i++) {
    if (pcm[i] != 0) return false;
  }
  return true;
}

const int32_t kModes[] = {BW_PLAYBACK_COMPACT, BW_PLAYBACK_TRACKER};

// ---------------------------------------------------------------- songs

TEST(LibrarySongs, RefusedLoadsGiveTheResultAndTheReason) {
  const std::vector<uint8_t> good = xmw::Write(TestSong());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bw_result result;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 100), BW_ERROR_TRUNCATED,
       "file is truncated"},
      {"cut in a pattern", std::vector<uint8_t>(good.begin(), good.begin() + 340), BW_ERROR_TRUNCATED,
       "file is truncated"},
      {"no signature", good, BW_ERROR_NOT_XM, "not an XM file (signature)"},
      {"nothing", {}, BW_ERROR_NOT_XM, "not an XM file (signature)"},
      {"33 channels", good, BW_ERROR_TOO_LARGE, "more than 32 channels"},
      {"speed 0", good, BW_ERROR_BAD_VALUE, "default speed or BPM out of range"},
  };
  cases[2].bytes[0] = 'e';
  cases[4].bytes[68] = 33;  // the channel count, low byte
  cases[5].bytes[76] = 0;   // the default speed, low byte
  for (const Case& c : cases) {
    const uint8_t none = 0;
    const void* data = c.bytes.empty() ? &none : c.bytes.data();
    bw_song* song = reinterpret_cast<bw_song*>(1);  // must be cleared
    const char* reason = nullptr;
    EXPECT_EQ(bw_song_load(data, c.bytes.size(), &song, &reason), c.result) << c.what;
    EXPECT_EQ(song, nullptr) << c.what;
    ASSERT_NE(reason, nullptr) << c.what;
    EXPECT_STREQ(reason, c.reason) << c.what;
    // The reason is optional.
    EXPECT_EQ(bw_song_load(data, c.bytes.size(), &song, nullptr), c.result) << c.what;
  }
  bw_song* song = nullptr;
  ASSERT_EQ(bw_song_load(good.data(), good.size(), &song, nullptr), BW_OK);
  bw_song_free(song);
}

TEST(LibrarySongs, NullAndOutOfRangeArguments) {
  const std::vector<uint8_t> bytes = xmw::Write(TestSong());
  bw_song* song = nullptr;
  const char* reason = nullptr;
  EXPECT_EQ(bw_song_load(nullptr, 10, &song, &reason), BW_ERROR_ARGUMENT);
  EXPECT_STREQ(reason, bw_result_text(BW_ERROR_ARGUMENT));
  EXPECT_EQ(bw_song_load(bytes.data(), bytes.size(), nullptr, &reason), BW_ERROR_ARGUMENT);
  bw_song_free(nullptr);

  test::PublicSong loaded(bytes);
  ASSERT_EQ(loaded.result, BW_OK);
  bw_song_info info;
  EXPECT_EQ(bw_song_get_info(nullptr, &info), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_song_get_info(loaded.song, nullptr), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_song_pattern_at(nullptr, 0), -1);
  EXPECT_EQ(bw_song_pattern_at(loaded.song, -1), -1);
  EXPECT_EQ(bw_song_pattern_at(loaded.song, 3), -1);  // the song has 3 orders
  EXPECT_EQ(bw_song_pattern_rows(nullptr, 0), 0);
  EXPECT_EQ(bw_song_pattern_rows(loaded.song, -1), 0);
  EXPECT_EQ(bw_song_pattern_rows(loaded.song, 3), 0);
  bw_cell cell;
  const struct {
    int32_t pattern, row, channel;
  } outside[] = {{-1, 0, 0}, {3, 0, 0}, {0, -1, 0}, {0, kRows, 0}, {0, 0, -1}, {0, 0, 2}};
  for (const auto& o : outside) {
    EXPECT_EQ(bw_song_get_cell(loaded.song, o.pattern, o.row, o.channel, &cell), BW_ERROR_ARGUMENT)
        << o.pattern << " " << o.row << " " << o.channel;
  }
  EXPECT_EQ(bw_song_get_cell(loaded.song, 0, 0, 0, nullptr), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_song_get_cell(nullptr, 0, 0, 0, &cell), BW_ERROR_ARGUMENT);
  // A row: the pattern and row as for a cell, and 0..2 cells (the song's channels).
  bw_cell row[3];
  const struct {
    int32_t pattern, row, count;
  } badRows[] = {{-1, 0, 2}, {3, 0, 2}, {0, -1, 2}, {0, kRows, 2}, {0, 0, -1}, {0, 0, 3}};
  for (const auto& r : badRows) {
    memset(row, 0xAB, sizeof row);
    EXPECT_EQ(bw_song_get_row(loaded.song, r.pattern, r.row, row, r.count), BW_ERROR_ARGUMENT)
        << r.pattern << " " << r.row << " " << r.count;
    EXPECT_EQ(row[0].note, 0xAB);  // nothing written
  }
  EXPECT_EQ(bw_song_get_row(loaded.song, 0, 0, nullptr, 2), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_song_get_row(nullptr, 0, 0, row, 2), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_song_get_row(loaded.song, 0, 0, nullptr, 0), BW_ERROR_ARGUMENT);
}

TEST(LibrarySongs, InfoAndCellsAreThoseOfTheFile) {
  xmw::Song written = TestSong(true);
  written.flags = 0;
  written.bpm = 97;
  written.patterns[2].at(3, 1) = xmw::Cell{12, 1, 0xC4, 0x21, 0x15};
  test::PublicSong song(xmw::Write(written));
  ASSERT_EQ(song.result, BW_OK);
  bw_song_info info;
  ASSERT_EQ(bw_song_get_info(song.song, &info), BW_OK);
  EXPECT_STREQ(info.title, "library test");  // trailing spaces removed
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.length, 3);
  EXPECT_EQ(info.restart, 1);
  EXPECT_EQ(info.patterns, 3);
  EXPECT_EQ(info.instruments, 1);
  EXPECT_EQ(info.linear, 0);
  EXPECT_EQ(info.speed, kSpeed);
  EXPECT_EQ(info.tempo, 97);
  for (int32_t order = 0; order < 3; order++) EXPECT_EQ(bw_song_pattern_at(song.song, order), order);
  EXPECT_EQ(bw_song_pattern_rows(song.song, 1), kRows);
  bw_cell cell;
  ASSERT_EQ(bw_song_get_cell(song.song, 2, 3, 1, &cell), BW_OK);
  EXPECT_EQ(cell.note, 12);
  EXPECT_EQ(cell.instrument, 1);
  EXPECT_EQ(cell.volume, 0xC4);
  EXPECT_EQ(cell.effect, 0x21);
  EXPECT_EQ(cell.parameter, 0x15);
  ASSERT_EQ(bw_song_get_cell(song.song, 0, 7, 1, &cell), BW_OK);
  EXPECT_EQ(cell.note, 97);  // key off
  ASSERT_EQ(bw_song_get_cell(song.song, 0, 7, 0, &cell), BW_OK);
  EXPECT_EQ(cell.note | cell.instrument | cell.volume | cell.effect | cell.parameter, 0);
  // A row's cells are its cells one by one; a count below the channels reads the first
  // ones and leaves the rest of the caller's array alone.
  for (const auto& at : {std::pair<int32_t, int32_t>{2, 3}, {0, 7}}) {
    bw_cell row[2];
    ASSERT_EQ(bw_song_get_row(song.song, at.first, at.second, row, 2), BW_OK);
    for (int32_t channel = 0; channel < 2; channel++) {
      ASSERT_EQ(bw_song_get_cell(song.song, at.first, at.second, channel, &cell), BW_OK);
      EXPECT_EQ(memcmp(&row[channel], &cell, sizeof cell), 0) << at.first << " " << at.second << " " << channel;
    }
    memset(row, 0xAB, sizeof row);
    ASSERT_EQ(bw_song_get_row(song.song, at.first, at.second, row, 1), BW_OK);
    ASSERT_EQ(bw_song_get_cell(song.song, at.first, at.second, 0, &cell), BW_OK);
    EXPECT_EQ(memcmp(&row[0], &cell, sizeof cell), 0);
    EXPECT_EQ(row[1].note, 0xAB);
  }
}

// The song keeps its own copy: the caller's bytes may change or go once it is loaded.
TEST(LibrarySongs, TheBytesAreCopiedAtLoading) {
  const std::vector<uint8_t> bytes = xmw::Write(TestSong(true));
  const std::vector<int16_t> expected = test::RenderSong(bytes, BW_PLAYBACK_COMPACT, 44100);
  std::vector<uint8_t> scratch = bytes;
  bw_song* song = nullptr;
  ASSERT_EQ(bw_song_load(scratch.data(), scratch.size(), &song, nullptr), BW_OK);
  memset(scratch.data(), 0x55, scratch.size());
  scratch.clear();
  scratch.shrink_to_fit();
  bw_player* player = nullptr;
  ASSERT_EQ(bw_player_new(song, BW_PLAYBACK_COMPACT, 44100, &player), BW_OK);
  EXPECT_TRUE(Next(player, 44100) == expected);
  bw_player_free(player);
  bw_song_free(song);
}

TEST(LibraryResults, EveryResultHasItsOwnText) {
  std::set<std::string> texts;
  for (int32_t r = BW_OK; r <= BW_ERROR_OUT_OF_MEMORY; r++) {
    const char* text = bw_result_text((bw_result)r);
    ASSERT_NE(text, nullptr);
    EXPECT_STRNE(text, "") << r;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), (size_t)(BW_ERROR_OUT_OF_MEMORY + 1));
  EXPECT_STREQ(bw_result_text(BW_ERROR_TRUNCATED), "file is truncated");
  EXPECT_EQ(texts.count(bw_result_text((bw_result)99)), 0u);
}

// ---------------------------------------------------------------- players

TEST(LibraryPlayers, NullAndOutOfRangeArguments) {
  test::PublicSong song(xmw::Write(TestSong()));
  ASSERT_EQ(song.result, BW_OK);
  bw_player* player = nullptr;
  EXPECT_EQ(bw_player_new(nullptr, BW_PLAYBACK_COMPACT, 44100, &player), BW_ERROR_ARGUMENT);
  EXPECT_EQ(player, nullptr);
  EXPECT_EQ(bw_player_new(song.song, BW_PLAYBACK_COMPACT, 44100, nullptr), BW_ERROR_ARGUMENT);
  for (int32_t mode : {-1, 2, 100}) {
    EXPECT_EQ(bw_player_new(song.song, mode, 44100, &player), BW_ERROR_ARGUMENT) << mode;
    EXPECT_EQ(player, nullptr);
  }
  bw_player_free(nullptr);

  test::PublicPlayer made(song.song, BW_PLAYBACK_TRACKER);
  ASSERT_EQ(made.result, BW_OK);
  std::vector<int16_t> pcm(8, 7);
  std::vector<float> floats(8, 7.0f);
  EXPECT_EQ(bw_render(nullptr, pcm.data(), 4), 0);
  EXPECT_EQ(bw_render(made.player, nullptr, 4), 0);
  EXPECT_EQ(bw_render(made.player, pcm.data(), 0), 0);
  EXPECT_EQ(bw_render(made.player, pcm.data(), -4), 0);
  EXPECT_EQ(bw_render_float(nullptr, floats.data(), 4), 0);
  EXPECT_EQ(bw_render_float(made.player, nullptr, 4), 0);
  EXPECT_EQ(bw_render_float(made.player, floats.data(), -1), 0);
  EXPECT_EQ(pcm, std::vector<int16_t>(8, 7));
  EXPECT_EQ(floats, std::vector<float>(8, 7.0f));
  bw_position position;
  EXPECT_EQ(bw_player_get_position(nullptr, &position), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_player_get_position(made.player, nullptr), BW_ERROR_ARGUMENT);
  ASSERT_EQ(bw_player_get_position(made.player, &position), BW_OK);
  EXPECT_EQ(position.frames, 0u);  // the refused calls rendered nothing
  EXPECT_EQ(bw_player_restart(nullptr, 0), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_player_restart(made.player, -1), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_player_restart(made.player, 3), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_player_mute(nullptr, 0, 1), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_player_mute(made.player, -1, 1), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_player_mute(made.player, 32, 1), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_player_mute(made.player, 31, 1), BW_OK);  // any of the 32, beyond the song's too
  bw_channel_state state;
  EXPECT_EQ(bw_player_get_channel(nullptr, 0, &state), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_player_get_channel(made.player, 0, nullptr), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_player_get_channel(made.player, -1, &state), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_player_get_channel(made.player, 2, &state), BW_ERROR_ARGUMENT);  // 2 channels
  EXPECT_EQ(bw_player_skip_tick(nullptr), 0);
}

// A restart at an order plays as a new player would if the song began there: the same
// frames as a song whose orders start with that one (and whose restart names the same
// pattern), also after a loop. A restart at 0 gives the frames from the very start.
TEST(LibraryPlayers, RestartAtAnOrderPlaysAsIfTheSongBeganThere) {
  xmw::Song full = TestSong(true);
  xmw::Song tail = full;
  tail.orders = {1, 2};
  tail.restart = 0;
  test::PublicSong fullSong(xmw::Write(full));
  test::PublicSong tailSong(xmw::Write(tail));
  ASSERT_EQ(fullSong.result, BW_OK);
  ASSERT_EQ(tailSong.result, BW_OK);
  const int64_t kPass = 2 * kRows * kSpeed * kTickFrames;  // patterns 1 and 2 once
  for (int32_t playback : kModes) {
    SCOPED_TRACE(playback == BW_PLAYBACK_TRACKER ? "tracker playback" : "compact playback");
    test::PublicPlayer reference(tailSong.song, playback);
    const std::vector<int16_t> expected = Next(reference.player, 3 * kPass);
    test::PublicPlayer fromStart(fullSong.song, playback);
    const std::vector<int16_t> start = Next(fromStart.player, 30000);

    test::PublicPlayer player(fullSong.song, playback);
    Next(player.player, 12345);
    ASSERT_EQ(bw_player_restart(player.player, 1), BW_OK);
    bw_position position;
    ASSERT_EQ(bw_player_get_position(player.player, &position), BW_OK);
    EXPECT_EQ(position.frames, 0u);
    EXPECT_EQ(position.time_ms, 0);
    const std::vector<int16_t> played = Next(player.player, 3 * kPass - 2 * 884);
    EXPECT_TRUE(std::equal(played.begin(), played.end(), expected.begin()));
    ASSERT_EQ(bw_player_get_position(player.player, &position), BW_OK);
    EXPECT_EQ(position.loops, 2);  // back at order 1 twice; blocks run ahead by less than a block
    EXPECT_EQ(position.order, 2);

    ASSERT_EQ(bw_player_restart(player.player, 0), BW_OK);
    EXPECT_TRUE(Next(player.player, 30000) == start);
  }
}

// The gain scales every voice: 0 dB is the mode's own level to the bit, -6.0206 dB (a half)
// and +6.0206 dB (twice) scale each value within the rounding (clipped at full scale), bw_player_restart keeps
// it, and gains out of range or not numbers are refused and change nothing.
TEST(LibraryPlayers, GainScalesTheOutputAndRestartKeepsIt) {
  test::PublicSong song(xmw::Write(TestSong(true)));
  ASSERT_EQ(song.result, BW_OK);
  const int64_t kFrames = 3 * kRows * kSpeed * kTickFrames;
  for (int32_t playback : kModes) {
    SCOPED_TRACE(playback == BW_PLAYBACK_TRACKER ? "tracker playback" : "compact playback");
    test::PublicPlayer plain(song.song, playback);
    const std::vector<int16_t> reference = Next(plain.player, kFrames);
    test::PublicPlayer zero(song.song, playback);
    ASSERT_EQ(bw_player_set_gain(zero.player, 0.0), BW_OK);
    EXPECT_TRUE(Next(zero.player, kFrames) == reference);
    for (double refused : {BW_GAIN_MIN_DB - 0.01, BW_GAIN_MAX_DB + 0.01, (double)NAN, (double)INFINITY}) {
      EXPECT_EQ(bw_player_set_gain(zero.player, refused), BW_ERROR_ARGUMENT) << refused;
    }
    EXPECT_EQ(bw_player_set_gain(nullptr, 0.0), BW_ERROR_ARGUMENT);
    ASSERT_EQ(bw_player_restart(zero.player, 0), BW_OK);
    EXPECT_TRUE(Next(zero.player, kFrames) == reference) << "a refused gain changed the player";

    const struct { double db, factor; } gains[] = {{-6.020599913279624, 0.5}, {6.020599913279624, 2.0}};
    for (const auto& g : gains) {
      // Tracker playback's limiter keeps a louder mix within full scale instead of clipping it.
      if (g.factor > 1 && playback == BW_PLAYBACK_TRACKER) continue;
      test::PublicPlayer scaled(song.song, playback);
      ASSERT_EQ(bw_player_set_gain(scaled.player, g.db), BW_OK);
      Next(scaled.player, 5000);
      ASSERT_EQ(bw_player_restart(scaled.player, 0), BW_OK);
      const std::vector<int16_t> pcm = Next(scaled.player, kFrames);
      double worst = 0;
      int32_t peak = 0;
      for (size_t i = 0; i < pcm.size(); i++) {
        double expected = std::min(32767.0, std::max(-32768.0, g.factor * reference[i]));  // clipped
        worst = std::max(worst, std::fabs(pcm[i] - expected));
        peak = std::max(peak, std::abs((int32_t)pcm[i]));
      }
      EXPECT_LE(worst, 1.0 + g.factor) << g.db;  // each side's rounding
      EXPECT_GT(peak, 2000) << g.db;
    }
  }
}

// Channel 0 is the song's only sound. Muted from the start, the player is silent; muted
// at a block's end, the channel fades out over the ramp (128 frames at 44100 Hz) and
// stays silent; unmuted, it comes back in step, the frames after the ramp exactly those
// of a player never muted. Muting a silent channel changes nothing.
TEST(LibraryPlayers, MutingSilencesThatChannelAndItComesBackInStep) {
  test::PublicSong song(xmw::Write(TestSong(false)));
  ASSERT_EQ(song.result, BW_OK);
  const int32_t kBlock = 884, kRamp = 128;
  for (int32_t playback : kModes) {
    SCOPED_TRACE(playback == BW_PLAYBACK_TRACKER ? "tracker playback" : "compact playback");
    test::PublicPlayer reference(song.song, playback);
    const std::vector<int16_t> expected = Next(reference.player, 60 * kBlock);
    ASSERT_FALSE(AllZero(expected));

    test::PublicPlayer silent(song.song, playback);
    ASSERT_EQ(bw_player_mute(silent.player, 0, 1), BW_OK);
    EXPECT_TRUE(AllZero(Next(silent.player, 60 * kBlock)));

    test::PublicPlayer other(song.song, playback);
    ASSERT_EQ(bw_player_mute(other.player, 1, 1), BW_OK);
    EXPECT_TRUE(Next(other.player, 60 * kBlock) == expected);

    test::PublicPlayer player(song.song, playback);
    std::vector<int16_t> heard = Next(player.player, 20 * kBlock);
    ASSERT_EQ(bw_player_mute(player.player, 0, 1), BW_OK);
    std::vector<int16_t> muted = Next(player.player, 20 * kBlock);
    EXPECT_FALSE(AllZero(std::vector<int16_t>(muted.begin(), muted.begin() + 2 * kRamp)));
    EXPECT_TRUE(AllZero(muted, 2 * kRamp));
    ASSERT_EQ(bw_player_mute(player.player, 0, 0), BW_OK);
    std::vector<int16_t> back = Next(player.player, 20 * kBlock);
    EXPECT_TRUE(std::equal(back.begin() + 2 * kRamp, back.end(), expected.begin() + 2 * (40 * kBlock + kRamp)));
  }
}

// With two channels sounding, muting one leaves the other's sound to the bit: the frames
// are those of the song without the muted channel's notes.
TEST(LibraryPlayers, MutingOneChannelLeavesTheOthersToTheBit) {
  xmw::Song both = TestSong(true);
  xmw::Song withoutZero = both;
  for (xmw::Pattern& pattern : withoutZero.patterns) {
    for (int r = 0; r < kRows; r++) pattern.at(r, 0) = xmw::Cell{};
  }
  test::PublicSong song(xmw::Write(both));
  ASSERT_EQ(song.result, BW_OK);
  for (int32_t playback : kModes) {
    SCOPED_TRACE(playback == BW_PLAYBACK_TRACKER ? "tracker playback" : "compact playback");
    const std::vector<int16_t> expected = test::RenderSong(xmw::Write(withoutZero), playback, 5 * 44100);
    ASSERT_FALSE(AllZero(expected));
    test::PublicPlayer player(song.song, playback);
    ASSERT_EQ(bw_player_mute(player.player, 0, 1), BW_OK);
    EXPECT_TRUE(Next(player.player, 5 * 44100) == expected);
  }
}

// Frames rendered up to just before the second pattern's first tick: every note of the
// first pattern has started, none of the second.
TEST(LibraryPlayers, ChannelStateCountsTheNotesAndTellsTheLastOne) {
  test::PublicSong song(xmw::Write(TestSong(false)));
  ASSERT_EQ(song.result, BW_OK);
  const int64_t kPattern = kRows * kSpeed * kTickFrames;
  for (int32_t playback : kModes) {
    SCOPED_TRACE(playback == BW_PLAYBACK_TRACKER ? "tracker playback" : "compact playback");
    test::PublicPlayer player(song.song, playback);
    bw_channel_state state;
    ASSERT_EQ(bw_player_get_channel(player.player, 0, &state), BW_OK);
    EXPECT_EQ(state.notes, 0u);
    EXPECT_EQ(state.note, 0);
    EXPECT_EQ(state.instrument, 0);
    EXPECT_EQ(state.sounding, 0);

    Next(player.player, kPattern - 2 * 884);  // blocks run ahead of the frames by up to one block
    ASSERT_EQ(bw_player_get_channel(player.player, 0, &state), BW_OK);
    EXPECT_EQ(state.notes, 4u);
    EXPECT_EQ(state.note, 40);  // the fourth note of the first pattern
    EXPECT_EQ(state.instrument, 1);
    EXPECT_EQ(state.sounding, 1);
    EXPECT_EQ(state.volume, 40);
    EXPECT_EQ(state.pan, 200);
    ASSERT_EQ(bw_player_get_channel(player.player, 1, &state), BW_OK);
    EXPECT_EQ(state.notes, 0u);
    EXPECT_EQ(state.note, 0);
    EXPECT_EQ(state.sounding, 0);

    // Three patterns, then the second and third again: 20 notes.
    Next(player.player, 4 * kPattern);
    ASSERT_EQ(bw_player_get_channel(player.player, 0, &state), BW_OK);
    EXPECT_EQ(state.notes, 20u);
    EXPECT_EQ(state.note, 37 + 24 + 3);
  }
}

// The position follows the ticks played: order, pattern, row and tick, the tempo, the
// song time of the frames handed out (rounded to the nearest ms, whatever the request
// sizes), and a count of the returns to the restart.
TEST(LibraryPlayers, PositionAdvancesThroughRowsOrdersAndTime) {
  test::PublicSong song(xmw::Write(TestSong(true)));
  ASSERT_EQ(song.result, BW_OK);
  const int32_t kTicksPerPass = 3 * kRows * kSpeed;
  for (int32_t playback : kModes) {
    SCOPED_TRACE(playback == BW_PLAYBACK_TRACKER ? "tracker playback" : "compact playback");
    test::PublicPlayer player(song.song, playback);
    int64_t frames = 0;
    int64_t lastTicks = 0;
    for (int32_t request = 0; request < 400; request++) {
      int32_t n = 1 + (request * 97) % 700;
      Next(player.player, n);
      frames += n;
      bw_position p;
      ASSERT_EQ(bw_player_get_position(player.player, &p), BW_OK);
      ASSERT_EQ(p.frames, (uint64_t)frames);
      ASSERT_EQ(p.time_ms, (int32_t)((frames * 1000 + 22050) / 44100)) << frames;
      ASSERT_EQ(p.speed, kSpeed);
      ASSERT_EQ(p.tempo, 125);
      ASSERT_EQ(p.pattern, bw_song_pattern_at(song.song, p.order));
      // Ticks played, counted along the song: orders 0, 1 and 2, then 1 and 2 again and again.
      const int64_t kPatternTicks = kRows * kSpeed;
      int64_t ticks = p.row * kSpeed + p.tick + 1;
      if (p.loops == 0) {
        ticks += p.order * kPatternTicks;
      } else {
        ticks += kTicksPerPass + (p.loops - 1) * 2 * kPatternTicks + (p.order - 1) * kPatternTicks;
      }
      // The ticks mixed: those that start before the end of the last block mixed.
      int64_t mixedEnd = (frames + 883) / 884 * 884;
      ASSERT_EQ(ticks, (mixedEnd - 1) / kTickFrames + 1) << frames << " frames";
      ASSERT_GE(ticks, lastTicks);
      lastTicks = ticks;
    }
    EXPECT_GE(lastTicks, 2 * kTicksPerPass);  // the song has come back at least once
  }
}

// Skipped ticks move the position one tick at a time, each returning its length, and
// render nothing: the frames handed out stay where they were.
TEST(LibraryPlayers, SkippedTicksMoveThePositionTickByTick) {
  test::PublicSong song(xmw::Write(TestSong(true)));
  ASSERT_EQ(song.result, BW_OK);
  for (int32_t playback : kModes) {
    SCOPED_TRACE(playback == BW_PLAYBACK_TRACKER ? "tracker playback" : "compact playback");
    test::PublicPlayer player(song.song, playback);
    bw_position p;
    for (int32_t k = 1; k <= 2 * kRows * kSpeed; k++) {
      ASSERT_EQ(bw_player_skip_tick(player.player), kTickFrames) << k;
      ASSERT_EQ(bw_player_get_position(player.player, &p), BW_OK);
      const int32_t inSong = (k - 1) % (kRows * kSpeed);
      ASSERT_EQ(p.order, (k - 1) / (kRows * kSpeed)) << k;
      ASSERT_EQ(p.row, inSong / kSpeed) << k;
      ASSERT_EQ(p.tick, inSong % kSpeed) << k;
      ASSERT_EQ(p.frames, 0u) << k;
      ASSERT_EQ(p.time_ms, 0) << k;  // the clock counts no skipped tick
    }
  }
}

// A tick skipped in the middle of a block drops the block's rest, which the clock then
// does not count: the time stays that of the frames handed out.
TEST(LibraryPlayers, ASkipInsideABlockKeepsTheTimeOfTheFramesHandedOut) {
  test::PublicSong song(xmw::Write(TestSong(true)));
  ASSERT_EQ(song.result, BW_OK);
  for (int32_t playback : kModes) {
    test::PublicPlayer player(song.song, playback);
    std::vector<int16_t> pcm(2 * 441);
    ASSERT_EQ(bw_render(player.player, pcm.data(), 441), 441);  // 10 ms of a 20 ms block
    bw_player_skip_tick(player.player);
    bw_position p;
    ASSERT_EQ(bw_player_get_position(player.player, &p), BW_OK);
    EXPECT_EQ(p.time_ms, 10);
    ASSERT_EQ(bw_render(player.player, pcm.data(), 441), 441);  // a new block, mixed afresh
    ASSERT_EQ(bw_player_get_position(player.player, &p), BW_OK);
    EXPECT_EQ(p.time_ms, 20);
  }
}

}  // namespace
