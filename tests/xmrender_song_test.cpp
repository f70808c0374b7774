// End to end: what the xmrender program tells about a song (its facts, with the length
// labelled by the playback rules it was measured by, the instrument and sample names,
// and in compact playback the warnings xmcheck gives) and rendering from an order on
// (--start).
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <stdio.h>
#include <math.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "brindlewick.h"
#include "tool_test.h"
#include "xmrender_fixture.h"
#include "xmwriter/xm_writer.h"

namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ReadWav;
using test::SineSong;
using test::Wav;
using test::XmRenderTest;

TEST_F(XmRenderTest, InfoTellsTheSongsFacts) {
  xmw::Song song = SineSong(49);
  song.name = "Facts of a song";
  song.speed = 3;
  song.bpm = 150;
  song.patterns[0].at(1, 1) = {0, 0, 0x2C, 0x09, 0x10};  // volume 28, sample offset
  song.patterns[0].at(2, 0) = {0, 0, 0, 0x0F, 0x05};     // speed 5
  fs::path in = WriteSong(song);
  ASSERT_EQ(Run("--info " + in.string()), 0) << Stderr();
  // Rows 0 and 1 at speed 3, then 62 rows at speed 5: 316 ticks of 735 frames, 5.27 s.
  EXPECT_EQ(Stdout(),
            "title:        Facts of a song\n"
            "tracker:      xmwriter\n"
            "channels:     2\n"
            "patterns:     1 (orders: 1, restart at 0)\n"
            "instruments:  1\n"
            "frequencies:  linear\n"
            "speed, tempo: 3, 150 BPM\n"
            "length:       0:05.3 (compact rules)\n"
            "commands:     9xx Fxx vol 10-50\n"
            "names:        none\n");
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
  // --verbose names the song and its length beside what it renders.
  ASSERT_EQ(Run("-v -s 1 " + in.string() + " " + (dir / "out.wav").string()), 0) << Stderr();
  EXPECT_NE(Stdout().find("song: \"Facts of a song\", 0:05.3 once through"), std::string::npos) << Stdout();
}

TEST_F(XmRenderTest, CompactRendersWarnAsXmcheckDoesAndLabelTheLength) {
  // A pattern break on row 3 and a sample offset: compact playback ignores both, so it
  // plays the whole 64 rows (7.7 s) where the tracker plays 4 (0.5 s).
  xmw::Song song = SineSong(49);
  song.patterns[0].at(1, 1) = {49, 1, 0, 0x09, 0x04};
  song.patterns[0].at(3, 0) = {0, 0, 0, 0x0D, 0x00};
  fs::path in = WriteSong(song);
  ASSERT_EQ(RunShell(std::string(XMCHECK_PATH) + " " + in.string()), 0) << Stderr();
  std::string checked = Stderr();
  const std::string prefix = "xmcheck: warning: ";
  std::string expected;  // xmcheck's warnings, as xmrender says them
  for (size_t at = checked.find(prefix); at != std::string::npos; at = checked.find(prefix, at + 1)) {
    expected += "xmrender: warning: " + checked.substr(at + prefix.size(), checked.find('\n', at) + 1 - at - prefix.size());
  }
  ASSERT_NE(expected.find("Dxx pattern break: 1 time, first at order 0, row 3, channel 1\n"), std::string::npos)
      << expected;
  ASSERT_NE(expected.find("9xx sample offset"), std::string::npos) << expected;
  struct Case {
    std::string arguments;
    bool warns;
    std::string length;  // the --info line
  };
  for (const Case& c : {Case{"", true, "length:       0:07.7 (compact rules)\n"},
                        Case{"--playback compact", true, "length:       0:07.7 (compact rules)\n"},
                        Case{"--playback tracker", false, "length:       0:00.5 (tracker rules)\n"}}) {
    SCOPED_TRACE(c.arguments);
    // A render to standard output: the warnings go to standard error alone.
    ASSERT_EQ(Run(c.arguments + " " + in.string() + " -"), 0) << Stderr();
    std::string wav = Stdout(), said = Stderr();
    EXPECT_EQ(wav.size(), 44u + (c.warns ? 64u : 4u) * 5292u * 4u);
    EXPECT_EQ(wav.find("warning"), std::string::npos);
    if (c.warns) {
      EXPECT_EQ(said.rfind("xmrender: " + in.string() + ": compact playback ignores what follows:\n", 0), 0u) << said;
      EXPECT_NE(said.find(expected), std::string::npos) << said;
      EXPECT_NE(said.find("--playback tracker"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    // The same PCM as a render to a file.
    ASSERT_EQ(Run(c.arguments + " " + in.string() + " " + (dir / "out.wav").string()), 0) << Stderr();
    EXPECT_EQ(Stderr(), said);
    EXPECT_TRUE(ReadFile(dir / "out.wav") == wav);
    // --info: the facts on standard output with the length's rules, the warnings beside.
    ASSERT_EQ(Run("--info " + c.arguments + " " + in.string()), 0) << Stderr();
    EXPECT_NE(Stdout().find(c.length), std::string::npos) << Stdout();
    EXPECT_EQ(Stdout().find("warning"), std::string::npos) << Stdout();
    EXPECT_EQ(Stderr(), said);
  }
}

TEST_F(XmRenderTest, InfoListsTheInstrumentAndSampleNames) {
  // Where a song's message is: instrument names line by line, sample names beside them.
  // An instrument without a name keeps its line, except after the last name; bytes
  // outside printable ASCII (code page 437 here, a tab, a byte 127) show as '?'.
  xmw::Song song = SineSong(49);
  song.instruments[0].name = "Made with \xE3 in 1994  ";
  song.instruments[0].samples[0].name = "sine\t64\x7F";
  xmw::Instrument second = song.instruments[0];
  second.name = "";
  second.samples[0].name = "";
  xmw::Instrument third = test::ShortSampleInstrument();
  third.name = "greetings to all";
  third.samples.push_back(third.samples[0]);
  third.samples[1].name = "second sample";
  xmw::Instrument unnamed = test::ShortSampleInstrument();
  song.instruments = {song.instruments[0], second, third, unnamed, unnamed};
  fs::path in = WriteSong(song);
  ASSERT_EQ(Run("--info " + in.string()), 0) << Stderr();
  std::string facts = Stdout();
  size_t names = facts.find("names:");
  ASSERT_NE(names, std::string::npos) << facts;
  EXPECT_EQ(facts.substr(names),
            "names:        instruments 1 to 3, with their samples' names (instrument.sample)\n"
            "    1    Made with ? in 1994\n"
            "    1.1  sine?64?\n"
            "    2\n"
            "    3    greetings to all\n"
            "    3.2  second sample\n");
  EXPECT_NE(facts.find("instruments:  5\n"), std::string::npos) << facts;
}

// The library's PCM for a song: `frames` frames from a new player, restarted at an
// order first when `start` is above 0.
std::vector<int16_t> LibraryRender(const xmw::Song& song, int32_t start, size_t frames) {
  std::vector<uint8_t> bytes = xmw::Write(song);
  bw_song* loaded = nullptr;
  std::vector<int16_t> pcm(frames * 2);
  EXPECT_EQ(bw_song_load(bytes.data(), bytes.size(), &loaded, nullptr), BW_OK);
  bw_player* player = nullptr;
  EXPECT_EQ(bw_player_new(loaded, BW_PLAYBACK_COMPACT, 44100, &player), BW_OK);
  if (start > 0) {
    EXPECT_EQ(bw_player_restart(player, start), BW_OK);
  }
  if (player) bw_render(player, pcm.data(), (int32_t)frames);
  bw_player_free(player);
  bw_song_free(loaded);
  return pcm;
}

TEST_F(XmRenderTest, StartRendersFromAnOrderAsTheLibraryRestartedThere) {
  // Three orders of 4 rows at speed 1 (882 frames a row, 3528 an order), a note of its
  // own at the start of each: the orders sound different.
  xmw::Song song = SineSong(49);
  song.patterns.clear();
  for (uint8_t note : {49, 56, 61}) song.AddPattern(4).at(0, 0) = {note, 1, 0, 0, 0};
  song.orders = {0, 1, 2};
  song.speed = 1;
  fs::path in = WriteSong(song);
  fs::path out = dir / "out.wav";
  struct Case {
    std::string arguments;
    int32_t start;
    size_t frames;
  };
  // Once through from order 1 is orders 1, 2 and 0; from order 2, --loops 1 ends with the
  // block (884 frames) in which the song comes back to its restart position (frame 3528).
  for (const Case& c : {Case{"--start 1 -s 0.5", 1, 22050}, Case{"--start=2 -s 0.5", 2, 22050},
                        Case{"--start 1", 1, 3 * 3528}, Case{"--start 2 --loops 1", 2, 4 * 884},
                        Case{"--start 0 -s 0.5", 0, 22050}}) {
    SCOPED_TRACE(c.arguments);
    ASSERT_EQ(Run(c.arguments + " " + in.string() + " " + out.string()), 0) << Stderr();
    Wav wav = ReadWav(out);
    ASSERT_EQ(wav.frames(), c.frames);
    EXPECT_TRUE(wav.pcm == LibraryRender(song, c.start, c.frames));
    if (c.start > 0) {
      EXPECT_FALSE(wav.pcm == LibraryRender(song, 0, c.frames));  // not the song's start
    }
  }
  ASSERT_EQ(Run("-v --start 1 " + in.string() + " " + out.string()), 0) << Stderr();
  EXPECT_NE(Stdout().find("once through from order 1 (compact rules)"), std::string::npos) << Stdout();
  // Orders outside the song, and --start with --info, are refused before any output.
  struct Refusal {
    std::string arguments;
    std::string says;
  };
  for (const Refusal& r : {Refusal{"--start 3", "--start 3 is outside the song: its orders are 0 to 2"},
                           Refusal{"--start 255", "--start 255 is outside the song"},
                           Refusal{"--start 256", "--start needs an order position"},
                           Refusal{"--start -1", "--start needs an order position"},
                           Refusal{"--start 1.5", "--start needs an order position"},
                           Refusal{"--start=", "--start needs an order position"}}) {
    SCOPED_TRACE(r.arguments);
    fs::remove(out);
    EXPECT_EQ(Run(r.arguments + " " + in.string() + " " + out.string()), 2);
    EXPECT_EQ(Stderr().rfind("xmrender: " + r.says, 0), 0u) << Stderr();
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_EQ(Run("--info --start 1 " + in.string()), 2);
  EXPECT_NE(Stderr().find("--start is for renders"), std::string::npos) << Stderr();
  EXPECT_EQ(Stdout(), "");
  // A song without orders renders (silence) from its start, as it did before --start came.
  xmw::Song empty = SineSong(49);
  empty.orders.clear();
  fs::path emptyIn = WriteSong(empty);
  EXPECT_EQ(Run("--seconds 1 " + emptyIn.string() + " " + out.string()), 0) << Stderr();
  EXPECT_EQ(Run("--start 1 --seconds 1 " + emptyIn.string() + " " + out.string()), 2);
  EXPECT_EQ(Stderr().rfind("xmrender: --start 1: the song has no orders", 0), 0u) << Stderr();
}

// --gain scales the render (0 dB gives the same file as no gain), --verbose tells the peak
// level in dBFS and how many samples clipped, and gains out of range are refused.
TEST_F(XmRenderTest, GainScalesTheRenderAndVerboseTellsPeakAndClipping) {
  fs::path in = WriteSong(SineSong(49));
  const std::string file = in.string();
  for (const std::string mode : {"compact", "tracker"}) {
    SCOPED_TRACE(mode);
    const std::string common = "--playback " + mode + " --seconds 2 --verbose " + file + " ";
    ASSERT_EQ(Run(common + (dir / "plain.wav").string()), 0) << Stderr();
    const std::string plainText = Stdout();
    ASSERT_EQ(Run("--gain 0 " + common + (dir / "zero.wav").string()), 0) << Stderr();
    EXPECT_EQ(ReadFile(dir / "plain.wav"), ReadFile(dir / "zero.wav"));
    ASSERT_EQ(Run("--gain=-6.0206 " + common + (dir / "half.wav").string()), 0) << Stderr();
    const std::string halfText = Stdout();
    ASSERT_EQ(Run("--gain +24 " + common + (dir / "loud.wav").string()), 0) << Stderr();
    const std::string loudText = Stdout();
    Wav plain = ReadWav(dir / "plain.wav"), half = ReadWav(dir / "half.wav"), loud = ReadWav(dir / "loud.wav");
    ASSERT_TRUE(plain.valid && half.valid && loud.valid);
    int32_t peak = 0, halfPeak = 0;
    size_t atFullScale = 0;
    for (size_t i = 0; i < plain.pcm.size(); i++) {
      peak = std::max(peak, std::abs((int32_t)plain.pcm[i]));
      halfPeak = std::max(halfPeak, std::abs((int32_t)half.pcm[i]));
      EXPECT_LE(std::abs(half.pcm[i] - 0.5 * plain.pcm[i]), 1.0) << i;
      if (loud.pcm[i] == 32767 || loud.pcm[i] == -32768) atFullScale++;
    }
    ASSERT_GT(peak, 1000);
    // The peak as printed, to the hundredth of a dB; nothing clips at 0 dB.
    char expected[64];
    snprintf(expected, sizeof expected, "peak level %+.2f dBFS, 0 of 176400 samples clipped", 20 * log10(peak / 32768.0));
    EXPECT_NE(plainText.find(expected), std::string::npos) << plainText;
    snprintf(expected, sizeof expected, "peak level %+.2f dBFS, 0 of", 20 * log10(halfPeak / 32768.0));
    EXPECT_NE(halfText.find(expected), std::string::npos) << halfText;
    // At +24 dB most of the sine is beyond full scale: in compact playback the count is of
    // the values that went beyond it (a value that only rounds to full scale is not clipped).
    size_t at = loudText.find("samples clipped");
    ASSERT_NE(at, std::string::npos) << loudText;
    unsigned long long clipped = 0, total = 0;
    ASSERT_EQ(sscanf(loudText.c_str() + loudText.rfind("dBFS, ", at) + 6, "%llu of %llu", &clipped, &total), 2) << loudText;
    EXPECT_EQ(total, 176400u);
    if (mode == "compact") {
      EXPECT_GT(clipped, total / 4);
      EXPECT_LE(clipped, atFullScale);
      EXPECT_GE(clipped + 20, atFullScale);
      EXPECT_NE(loudText.find("peak level +"), std::string::npos) << loudText;
    } else {
      // Tracker playback's limiter: at full scale, never beyond.
      EXPECT_EQ(clipped, 0u);
      EXPECT_NE(loudText.find("peak level -0.00 dBFS"), std::string::npos) << loudText;
    }
  }
  for (const std::string gain : {"25", "-60.5", "abc", "1e1", "--6", "", "0x10"}) {
    SCOPED_TRACE(gain);
    EXPECT_EQ(Run("--gain '" + gain + "' " + file + " " + (dir / "bad.wav").string()), 2);
    EXPECT_NE(Stderr().find("--gain needs"), std::string::npos) << Stderr();
    EXPECT_FALSE(fs::exists(dir / "bad.wav"));
  }
}

}  // namespace
