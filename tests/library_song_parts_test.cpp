// The library's calls on a song's instruments and samples (brindlewick.h): their names,
// as the file stores them, and the facts of each sample, filled anew by every call.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "brindlewick.h"
#include "test_support.h"
#include "xmwriter/xm_writer.h"

namespace {

xmw::Sample SampleOf(bool sixteenBit, int frames, xmw::LoopType loop, uint32_t loopStart, uint32_t loopLength) {
  xmw::Sample s;
  s.sixteenBit = sixteenBit;
  for (int i = 0; i < frames; i++) s.frames.push_back((int16_t)(i % 16 * 4 - 32));
  s.loop = loop;
  s.loopStart = loopStart;
  s.loopLength = loopLength;
  return s;
}

// Three instruments: one with two samples, one without any, one with one; names of every
// kind a file holds: plain, padded with spaces, the full 22 bytes, bytes above 127, a
// zero in the middle, none.
xmw::Song PartsSong() {
  xmw::Song song;
  song.channels = 2;
  song.AddPattern(4).at(0, 0) = {49, 1, 0, 0, 0};
  song.orders = {0};
  xmw::Instrument first;
  first.name = "Bass   ";
  first.samples.push_back(SampleOf(false, 100, xmw::kForward, 20, 30));
  first.samples.back().name = "1234567890123456789012";  // all 22 bytes, no zero after them
  first.samples.back().volume = 48;
  first.samples.back().pan = 17;
  first.samples.back().finetune = -100;
  first.samples.back().relativeNote = 12;
  first.samples.push_back(SampleOf(true, 64, xmw::kPingPong, 8, 40));
  first.samples.back().name = std::string("cut\0after", 9);
  first.samples.back().finetune = 127;
  first.samples.back().relativeNote = -24;
  xmw::Instrument empty;
  empty.name = "(c) \xB8 1994 \xC4\xC4";  // code page 437 bytes, kept as they are
  xmw::Instrument last;
  last.samples.push_back(SampleOf(true, 10, xmw::kNoLoop, 0, 0));
  song.instruments = {first, empty, last};
  return song;
}

TEST(LibraryParts, NamesAreThoseOfTheFileCutAtTrailingSpacesAndZeros) {
  test::PublicSong song(xmw::Write(PartsSong()));
  ASSERT_EQ(song.result, BW_OK);
  struct Case {
    int32_t instrument;
    const char* name;
    int32_t samples;
  };
  for (const Case& c : {Case{1, "Bass", 2}, Case{2, "(c) \xB8 1994 \xC4\xC4", 0}, Case{3, "", 1}}) {
    SCOPED_TRACE(c.instrument);
    bw_instrument_info info;
    memset(&info, 0x55, sizeof info);  // whatever was there before is replaced
    ASSERT_EQ(bw_song_get_instrument(song.song, c.instrument, &info), BW_OK);
    EXPECT_STREQ(info.name, c.name);
    for (size_t i = strlen(c.name); i < sizeof info.name; i++) EXPECT_EQ(info.name[i], '\0') << i;
    EXPECT_EQ(info.samples, c.samples);
  }
  struct SampleCase {
    int32_t instrument, sample;
    const char* name;
  };
  for (const SampleCase& c : {SampleCase{1, 1, "1234567890123456789012"}, SampleCase{1, 2, "cut"},
                              SampleCase{3, 1, ""}}) {
    SCOPED_TRACE(std::to_string(c.instrument) + "." + std::to_string(c.sample));
    bw_sample_info info;
    memset(&info, 0x55, sizeof info);
    ASSERT_EQ(bw_song_get_sample(song.song, c.instrument, c.sample, &info), BW_OK);
    EXPECT_STREQ(info.name, c.name);
    for (size_t i = strlen(c.name); i < sizeof info.name; i++) EXPECT_EQ(info.name[i], '\0') << i;
  }
}

TEST(LibraryParts, SampleFactsAreThoseThePlayerKeeps) {
  xmw::Song written = PartsSong();
  test::PublicSong song(xmw::Write(written));
  ASSERT_EQ(song.result, BW_OK);
  struct Case {
    int32_t instrument, sample;
    bw_sample_info expected;  // all but the name
  };
  // 16-bit lengths are counted in frames, as 8-bit ones; a sample without a loop has
  // neither start nor length; the pan and volume are the file's.
  const Case cases[] = {
      {1, 1, {"", 100, 1, 20, 30, 48, 17, -100, 12}},
      {1, 2, {"", 64, 2, 8, 40, 64, 128, 127, -24}},
      {3, 1, {"", 10, 0, 0, 0, 64, 128, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.instrument) + "." + std::to_string(c.sample));
    bw_sample_info info;
    ASSERT_EQ(bw_song_get_sample(song.song, c.instrument, c.sample, &info), BW_OK);
    EXPECT_EQ(info.frames, c.expected.frames);
    EXPECT_EQ(info.loop, c.expected.loop);
    EXPECT_EQ(info.loop_start, c.expected.loop_start);
    EXPECT_EQ(info.loop_length, c.expected.loop_length);
    EXPECT_EQ(info.volume, c.expected.volume);
    EXPECT_EQ(info.pan, c.expected.pan);
    EXPECT_EQ(info.finetune, c.expected.finetune);
    EXPECT_EQ(info.relative_note, c.expected.relative_note);
  }
  // A file cut inside the last sample's data keeps the whole frames there, and its
  // length says so.
  std::vector<uint8_t> bytes = xmw::Write(written);
  bytes.resize(bytes.size() - 7);  // 10 16-bit frames less 7 bytes: 6 whole frames
  test::PublicSong cut(bytes);
  ASSERT_EQ(cut.result, BW_OK);
  bw_sample_info info;
  ASSERT_EQ(bw_song_get_sample(cut.song, 3, 1, &info), BW_OK);
  EXPECT_EQ(info.frames, 6);
}

TEST(LibraryParts, NullAndOutOfRangeArguments) {
  test::PublicSong song(xmw::Write(PartsSong()));
  ASSERT_EQ(song.result, BW_OK);
  bw_instrument_info instrument;
  for (int32_t number : {0, -1, 4}) {
    EXPECT_EQ(bw_song_get_instrument(song.song, number, &instrument), BW_ERROR_ARGUMENT) << number;
  }
  EXPECT_EQ(bw_song_get_instrument(song.song, 1, nullptr), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_song_get_instrument(nullptr, 1, &instrument), BW_ERROR_ARGUMENT);
  bw_sample_info sample;
  // Instrument 2 has no samples; instrument 1 has two.
  const struct {
    int32_t instrument, sample;
  } outside[] = {{0, 1}, {4, 1}, {-1, 1}, {1, 0}, {1, 3}, {1, -1}, {2, 1}, {3, 2}};
  for (const auto& o : outside) {
    EXPECT_EQ(bw_song_get_sample(song.song, o.instrument, o.sample, &sample), BW_ERROR_ARGUMENT)
        << o.instrument << "." << o.sample;
  }
  EXPECT_EQ(bw_song_get_sample(song.song, 1, 1, nullptr), BW_ERROR_ARGUMENT);
  EXPECT_EQ(bw_song_get_sample(nullptr, 1, 1, &sample), BW_ERROR_ARGUMENT);
}

}  // namespace
