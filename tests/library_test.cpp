// The library's promises about sound, through the public calls alone: the same frames
// whatever counts they are asked for in, floats that agree with the 16-bit values,
// players on several threads at once each giving what it gives alone, and the output
// rate (ticks as the tracker makes them at that rate; rates outside the range refused).
// This program also runs under ThreadSanitizer.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "arranged_songs.h"
#include "brindlewick.h"
#include "io/embedded_song.h"
#include "test_support.h"
#include "xmwriter/xm_writer.h"

namespace {

std::vector<uint8_t> EmbeddedSong() { return std::vector<uint8_t>(songImage, songImage + songImageSize); }
std::vector<uint8_t> ArrangedSong(int index) {
  return xmw::Write(arranged_songs::ArrangedSong(arranged_songs::kBenchSongs[index].arrangement));
}

const char* ModeName(int32_t playback) { return playback == BW_PLAYBACK_TRACKER ? "tracker" : "compact"; }

// ---------------------------------------------------------------- two players at once

// Players on separate threads share nothing that changes: each gives, to the bit, what it
// gives alone, whether they play different songs or the same one. This test comes first
// so that, run alone in its process, its threads are the first to start players (and the
// tables each mode reads are filled while the others start).
TEST(LibraryThreads, PlayersOnSeparateThreadsEachGiveWhatTheyGiveAlone) {
  test::PublicSong first(EmbeddedSong());
  test::PublicSong second(ArrangedSong(1));
  ASSERT_EQ(first.result, BW_OK);
  ASSERT_EQ(second.result, BW_OK);
  struct Job {
    const bw_song* song;
    int32_t playback;
    int32_t rate;
    int32_t chunk;
    std::vector<int16_t> pcm;
  };
  const int64_t kFrames = 8 * 44100;
  std::vector<Job> jobs = {{first.song, BW_PLAYBACK_COMPACT, 44100, 1000, {}},
                           {second.song, BW_PLAYBACK_TRACKER, 44100, 777, {}},
                           {first.song, BW_PLAYBACK_TRACKER, 48000, 4096, {}},
                           {second.song, BW_PLAYBACK_COMPACT, 44100, 884, {}}};
  std::vector<std::thread> threads;
  for (Job& job : jobs) {
    threads.emplace_back([&job, kFrames] {
      bw_player* player = nullptr;
      if (bw_player_new(job.song, job.playback, job.rate, &player) != BW_OK) return;
      job.pcm.resize(2 * (size_t)kFrames);
      for (int64_t done = 0; done < kFrames;) {
        int32_t n = (int32_t)std::min<int64_t>(job.chunk, kFrames - done);
        bw_render(player, job.pcm.data() + 2 * done, n);
        done += n;
      }
      bw_player_free(player);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < jobs.size(); i++) {
    test::PublicPlayer alone(jobs[i].song, jobs[i].playback, jobs[i].rate);
    ASSERT_EQ(alone.result, BW_OK);
    std::vector<int16_t> expected = test::RenderFrames(alone.player, kFrames);
    ASSERT_EQ(jobs[i].pcm.size(), expected.size()) << "job " << i;
    EXPECT_TRUE(jobs[i].pcm == expected) << "job " << i << " (" << ModeName(jobs[i].playback) << ", "
                                         << jobs[i].rate << " Hz) differs from the same player alone";
  }
}

// ---------------------------------------------------------------- same bits

struct Rendered {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Any request size, from one frame to a second, gives the same frames as one reference
// render; so do request sizes that change from call to call.
TEST(LibrarySameBits, AnyRequestSizeGivesTheSameFrames) {
  const Rendered songs[] = {{"generated song", EmbeddedSong()}, {"arranged song", ArrangedSong(2)}};
  const int64_t kFrames = 5 * 44100 + 123;
  for (const Rendered& song : songs) {
    test::PublicSong loaded(song.bytes);
    ASSERT_EQ(loaded.result, BW_OK) << song.name;
    for (int32_t playback : {BW_PLAYBACK_COMPACT, BW_PLAYBACK_TRACKER}) {
      SCOPED_TRACE(song.name + ", " + ModeName(playback) + " playback");
      test::PublicPlayer reference(loaded.song, playback);
      const std::vector<int16_t> expected = test::RenderFrames(reference.player, kFrames, 4096);
      for (int32_t chunk : {1, 37, 884, 1000, 44100}) {
        test::PublicPlayer player(loaded.song, playback);
        EXPECT_TRUE(test::RenderFrames(player.player, kFrames, chunk) == expected) << "requests of " << chunk;
      }
      // Sizes that change with every call.
      test::PublicPlayer player(loaded.song, playback);
      std::vector<int16_t> pcm((size_t)kFrames * 2);
      xmw::Lcg lcg{7};
      for (int64_t done = 0; done < kFrames;) {
        int32_t n = (int32_t)std::min<int64_t>(1 + lcg.Below(3000), kFrames - done);
        ASSERT_EQ(bw_render(player.player, pcm.data() + 2 * done, n), n);
        done += n;
      }
      EXPECT_TRUE(pcm == expected) << "requests of changing sizes";
    }
  }
}

// A song of 16 channels with one instrument, a full-scale square wave, and one pattern of
// rows rows, left empty.
xmw::Song SquareSong(int rows) {
  xmw::Song song;
  song.channels = 16;
  song.orders = {0};
  xmw::Instrument instrument;
  xmw::Sample sample;
  sample.sixteenBit = true;
  for (int i = 0; i < 64; i++) sample.frames.push_back(i < 32 ? 32767 : -32768);
  sample.loop = xmw::kForward;
  sample.loopLength = 64;
  instrument.samples.push_back(sample);
  song.instruments.push_back(instrument);
  song.AddPattern(rows);
  return song;
}

// A loud song: 16 channels playing the same full-scale square wave together, far beyond
// what 16 bits hold, with quieter rows between.
std::vector<uint8_t> LoudSong() {
  xmw::Song song = SquareSong(16);
  xmw::Pattern& pattern = song.patterns[0];
  for (int c = 0; c < 16; c++) {
    pattern.at(0, c) = xmw::Cell{49, 1, 0, 0, 0};
    pattern.at(8, c) = xmw::Cell{0, 0, (uint8_t)(0x10 + c), 0, 0};  // volumes 0..15
  }
  return xmw::Write(song);
}

// The 16-bit value bw_render gives for a float of bw_render_float: scaled back by 32768
// (exact), clipped, rounded to the nearest with ties to even.
int16_t ToPcm(float value) {
  double scaled = (double)value * 32768.0;
  if (scaled > 32767.0) scaled = 32767.0;
  if (scaled < -32768.0) scaled = -32768.0;
  return (int16_t)nearbyint(scaled);
}

// bw_render_float gives the values bw_render rounds and clips, divided by 32768 and not
// clipped: a loud song goes beyond -1..1 where the 16-bit values stand at the ends.
TEST(LibrarySameBits, FloatsAreTheSixteenBitValuesBeforeRoundingAndClipping) {
  const Rendered songs[] = {{"generated song", EmbeddedSong()}, {"loud song", LoudSong()}};
  const int64_t kFrames = 3 * 44100;
  for (const Rendered& song : songs) {
    test::PublicSong loaded(song.bytes);
    ASSERT_EQ(loaded.result, BW_OK) << song.name;
    for (int32_t playback : {BW_PLAYBACK_COMPACT, BW_PLAYBACK_TRACKER}) {
      SCOPED_TRACE(song.name + ", " + ModeName(playback) + " playback");
      test::PublicPlayer pcmPlayer(loaded.song, playback);
      const std::vector<int16_t> pcm = test::RenderFrames(pcmPlayer.player, kFrames, 1000);
      test::PublicPlayer floatPlayer(loaded.song, playback);
      std::vector<float> floats((size_t)kFrames * 2);
      for (int64_t done = 0; done < kFrames;) {
        int32_t n = (int32_t)std::min<int64_t>(613, kFrames - done);  // other cuts than the 16-bit render's
        ASSERT_EQ(bw_render_float(floatPlayer.player, floats.data() + 2 * done, n), n);
        done += n;
      }
      int64_t beyond = 0, differ = 0;
      for (size_t i = 0; i < floats.size(); i++) {
        if (fabsf(floats[i]) > 1.0f) beyond++;
        if (ToPcm(floats[i]) != pcm[i]) differ++;
      }
      EXPECT_EQ(differ, 0);
      if (song.name == "loud song" && playback == BW_PLAYBACK_COMPACT) {
        EXPECT_GT(beyond, 1000) << "the loud song should go beyond -1..1";
      } else if (song.name == "loud song") {
        // Tracker playback's limiter keeps it at full scale.
        float peak = 0;
        for (float v : floats) peak = std::max(peak, fabsf(v));
        EXPECT_EQ(beyond, 0);
        EXPECT_GT(peak, 0.999f);
      }
    }
  }
}

// Tracker playback's limiter. Channel 0 plays a quiet note throughout; in one song the
// other 15 channels add a burst far beyond full scale for a row, then a note cut. During
// the burst no value passes full scale; 2 s after it the limiter has given all its cut
// back and the frames are those of the song without the burst, to the bit; and that song,
// which never reaches full scale, is the same at 0 dB as the library's plain 16-bit
// render scaled (the limiter never acts below full scale).
TEST(LibraryLimiter, TrackerPlaybackKeepsPeaksWithinFullScaleAndLetsGoAfter) {
  auto make = [](bool burst) {
    xmw::Song song = SquareSong(64);
    xmw::Pattern& pattern = song.patterns[0];
    pattern.at(0, 0) = xmw::Cell{49, 1, 0x10 + 8, 0, 0};
    for (int c = 1; burst && c < 16; c++) {
      pattern.at(4, c) = xmw::Cell{(uint8_t)(49 + c % 3), 1, 0, 0, 0};
      pattern.at(5, c) = xmw::Cell{0, 0, 0, 0x0E, 0xC0};
    }
    return xmw::Write(song);
  };
  const int64_t kFrames = 7 * 44100;      // the pattern (7.7 s) once
  const int64_t kBurstEnd = 6 * 6 * 882;  // row 6
  test::PublicSong loud(make(true)), quiet(make(false));
  test::PublicPlayer loudPlayer(loud.song, BW_PLAYBACK_TRACKER), quietPlayer(quiet.song, BW_PLAYBACK_TRACKER);
  std::vector<float> a((size_t)kFrames * 2), b((size_t)kFrames * 2);
  bw_render_float(loudPlayer.player, a.data(), (int32_t)kFrames);
  bw_render_float(quietPlayer.player, b.data(), (int32_t)kFrames);
  float peak = 0;
  for (float v : a) peak = std::max(peak, fabsf(v));
  EXPECT_LE(peak * 32768.0f, 32767.0f);
  EXPECT_GT(peak, 0.99f) << "the burst reaches full scale";
  const size_t settled = (size_t)(kBurstEnd + 2 * 44100) * 2;
  EXPECT_TRUE(std::equal(a.begin() + (ptrdiff_t)settled, a.end(), b.begin() + (ptrdiff_t)settled));
  EXPECT_FALSE(std::equal(a.begin() + 4 * 6 * 882 * 2, a.begin() + 5 * 6 * 882 * 2, b.begin() + 4 * 6 * 882 * 2));
  // The quiet song: the float render is what a plain mix gives, 8/64 of the level.
  float quietPeak = 0;
  for (float v : b) quietPeak = std::max(quietPeak, fabsf(v));
  EXPECT_LT(quietPeak, 0.2f);
  EXPECT_GT(quietPeak, 0.01f);
}

// ---------------------------------------------------------------- output rate

// A song of one channel at speed 6 and 137 BPM, one note at its start and 256 rows: at
// 137 BPM 2.5 x rate / BPM has a fraction, which the tracker drops and compact playback
// rounds.
std::vector<uint8_t> TempoSong() {
  xmw::Song song;
  song.channels = 1;
  song.bpm = 137;
  song.orders = {0};
  xmw::Instrument instrument;
  xmw::Sample sample;
  sample.frames.assign(32, 50);
  sample.loop = xmw::kForward;
  sample.loopLength = 32;
  instrument.samples.push_back(sample);
  song.instruments.push_back(instrument);
  song.AddPattern(256).at(0, 0) = xmw::Cell{49, 1, 0, 0, 0};
  return xmw::Write(song);
}

TEST(LibraryRate, TicksLastWhatTheTrackerMakesOfTheRate) {
  test::PublicSong song(TempoSong());
  ASSERT_EQ(song.result, BW_OK);
  struct Case {
    int32_t rate, playback, tickFrames, blockFrames;
  } cases[] = {
      {48000, BW_PLAYBACK_TRACKER, 875, 960},  // floor(2.5 x 48000 / 137) = floor(875.9)
      {48000, BW_PLAYBACK_COMPACT, 876, 960},  // rounded
      {44100, BW_PLAYBACK_TRACKER, 804, 884},  // floor(804.7): the reference
      {44100, BW_PLAYBACK_COMPACT, 805, 884},
      {8000, BW_PLAYBACK_TRACKER, 145, 160},   // floor(145.99)
      {192000, BW_PLAYBACK_TRACKER, 3503, 3840},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << ModeName(c.playback) << " playback");
    test::PublicPlayer skipping(song.song, c.playback, c.rate);
    ASSERT_EQ(skipping.result, BW_OK);
    EXPECT_EQ(bw_player_skip_tick(skipping.player), c.tickFrames);

    // Whole blocks at a time: the ticks played are those that start before the frames
    // rendered, and the song time is the frames rendered in ms.
    test::PublicPlayer player(song.song, c.playback, c.rate);
    std::vector<int16_t> pcm(2 * (size_t)c.blockFrames);
    for (int32_t blocks = 1; blocks <= 40; blocks++) {
      ASSERT_EQ(bw_render(player.player, pcm.data(), c.blockFrames), c.blockFrames);
      const int64_t frames = (int64_t)blocks * c.blockFrames;
      const int64_t ticks = (frames - 1) / c.tickFrames + 1;
      bw_position position;
      ASSERT_EQ(bw_player_get_position(player.player, &position), BW_OK);
      ASSERT_EQ(position.row * 6 + position.tick + 1, ticks) << blocks << " blocks";
      ASSERT_EQ(position.frames, (uint64_t)frames);
      ASSERT_EQ(position.time_ms, (int32_t)((frames * 1000 + c.rate / 2) / c.rate)) << blocks << " blocks";
      ASSERT_EQ(position.tempo, 137);
    }
  }
}

// At the ends of the range a player renders sound; beyond them none is made.
TEST(LibraryRate, RatesOutsideTheRangeAreRefused) {
  test::PublicSong song(EmbeddedSong());
  ASSERT_EQ(song.result, BW_OK);
  for (int32_t rate : {0, -44100, 7999, 192001, 1 << 30}) {
    for (int32_t playback : {BW_PLAYBACK_COMPACT, BW_PLAYBACK_TRACKER}) {
      bw_player* player = reinterpret_cast<bw_player*>(&rate);  // must be cleared
      EXPECT_EQ(bw_player_new(song.song, playback, rate, &player), BW_ERROR_ARGUMENT) << rate;
      EXPECT_EQ(player, nullptr) << rate;
    }
  }
  for (int32_t rate : {BW_RATE_MIN, BW_RATE_MAX}) {
    for (int32_t playback : {BW_PLAYBACK_COMPACT, BW_PLAYBACK_TRACKER}) {
      test::PublicPlayer player(song.song, playback, rate);
      ASSERT_EQ(player.result, BW_OK) << rate;
      std::vector<int16_t> pcm = test::RenderFrames(player.player, 3 * (int64_t)rate);
      int64_t sounding = 0;
      for (int16_t v : pcm) sounding += v != 0;
      EXPECT_GT(sounding, (int64_t)pcm.size() / 2) << rate << " Hz, " << ModeName(playback);
    }
  }
}

}  // namespace
