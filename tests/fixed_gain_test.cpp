// A player build's fixed gain (BRINDLEWICK_GAIN_DB, here -4.5 dB with tracker playback,
// linked from an engine built that way): it renders the very bits xmrender gives with
// --playback tracker --gain -4.5, and the gain cannot be changed at run time.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "brindlewick.h"
#include "mixer_songs.h"
#include "xmwriter/xm_writer.h"

namespace {

// Four notes on four channels at different volumes and pans, one sliding, one with an
// envelope-free key-off: every path the gain goes through (ramps, steady gains).
xmw::Song GainSong() {
  xmw::Song song;
  song.channels = 4;
  song.orders = {0};
  xmw::Instrument instrument;
  instrument.samples.push_back(mixer_songs::Wave(true, 512, 64, xmw::kForward, 0, 5));
  song.instruments.push_back(instrument);
  xmw::Pattern& pattern = song.AddPattern(16);
  pattern.at(0, 0) = xmw::Cell{49, 1, 0x50, 0x08, 0x20};
  pattern.at(1, 1) = xmw::Cell{56, 1, 0x28, 0x0A, 0x02};
  pattern.at(2, 2) = xmw::Cell{61, 1, 0, 0x01, 0x04};
  pattern.at(4, 3) = xmw::Cell{37, 1, 0x12, 0x08, 0xE0};
  pattern.at(9, 0) = xmw::Cell{97, 0, 0, 0, 0};
  return song;
}

TEST(FixedGain, RendersWhatXmrenderGivesWithTheSameGain) {
  std::vector<uint8_t> bytes = xmw::Write(GainSong());
  const std::string path = ::testing::TempDir() + "fixed_gain_song.xm";
  const std::string wav = ::testing::TempDir() + "fixed_gain_song.wav";
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  fclose(file);
  const std::string command =
      std::string(XMRENDER_PATH) + " --playback tracker --gain -4.5 --seconds 3 " + path + " " + wav;
  ASSERT_EQ(system(command.c_str()), 0) << command;
  file = fopen(wav.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<int16_t> expected(3 * 44100 * 2);
  ASSERT_EQ(fseek(file, 44, SEEK_SET), 0);
  ASSERT_EQ(fread(expected.data(), 2, expected.size(), file), expected.size());
  fclose(file);

  bw_song* song = nullptr;
  ASSERT_EQ(bw_song_load(bytes.data(), bytes.size(), &song, nullptr), BW_OK);
  bw_player* player = nullptr;
  ASSERT_EQ(bw_player_new(song, BW_PLAYBACK_TRACKER, 44100, &player), BW_OK);
  EXPECT_EQ(bw_player_set_gain(player, 0.0), BW_ERROR_ARGUMENT);  // fixed when built
  std::vector<int16_t> pcm(expected.size());
  bw_render(player, pcm.data(), (int32_t)(pcm.size() / 2));
  bw_player_free(player);
  bw_song_free(song);
  int32_t peak = 0;
  for (int16_t v : pcm) peak = std::max(peak, (int32_t)std::abs(v));
  EXPECT_GT(peak, 1000);
  EXPECT_TRUE(pcm == expected);
}

}  // namespace
