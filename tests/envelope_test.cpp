// The volume envelope, the release and the fade-out, on songs written as XM files and
// loaded by the player's loader.
#include <gtest/gtest.h>

#include <vector>

#include "sequencer/sequencer.h"
#include "sequencer_fixture.h"
#include "test_support.h"
#include "xmwriter/xm_writer.h"

namespace {

// One channel, one instrument with a looping sample and the given volume envelope, a
// note with the instrument on row 0; rows are filled in by the test.
xmw::Song EnvelopeSong(std::vector<std::pair<uint16_t, uint16_t>> points, uint8_t type, uint8_t sustain = 0,
                       uint8_t loopStart = 0, uint8_t loopEnd = 0, uint16_t fadeout = 0) {
  xmw::Song song;
  song.channels = 1;
  song.orders = {0};
  song.AddPattern(64).at(0, 0) = xmw::Cell{49, 1, 0, 0, 0};
  xmw::Instrument instrument;
  xmw::Sample sample;
  sample.sixteenBit = true;
  sample.frames.assign(64, 1000);
  sample.loop = xmw::kForward;
  sample.loopLength = 64;
  instrument.samples.push_back(sample);
  instrument.volume.points = points;
  instrument.volume.type = type;
  instrument.volume.sustain = sustain;
  instrument.volume.loopStart = loopStart;
  instrument.volume.loopEnd = loopEnd;
  instrument.fadeout = fadeout;
  song.instruments.push_back(instrument);
  return song;
}

// A song loaded by the player's loader and a player started on it in compact playback.
class Loaded {
 public:
  explicit Loaded(const xmw::Song& song) : bytes_(xmw::Write(song)) {
    song_ = test::LoadSongFromBytes(bytes_);
    if (song_) PlayerStart(&player_, song_, PLAYBACK_COMPACT, 44100, 0);
  }
  ~Loaded() { SongFree(song_); }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  Song* song() { return song_; }
  Player& player() { return player_; }
  Channel& Ch(int i) { return player_.channels[i]; }
  Voice& V(int i) { return player_.mixer.voices[i]; }
  // The envelope value after each of the next ticks.
  std::vector<int32_t> EnvelopeValues(int ticks) {
    std::vector<int32_t> values;
    for (int i = 0; i < ticks; i++) {
      PlayerTick(&player_);
      values.push_back(player_.channels[0].envVolValue);
    }
    return values;
  }
  void Tick(int count = 1) {
    for (int i = 0; i < count; i++) PlayerTick(&player_);
  }

 private:
  std::vector<uint8_t> bytes_;
  Song* song_ = nullptr;
  Player player_{};
};

TEST(Envelope, StraightSegmentsThenStop) {
  Loaded t(EnvelopeSong({{0, 64}, {7, 64}, {14, 0}}, ENV_ON));
  ASSERT_NE(t.song(), nullptr);
  std::vector<int32_t> values = t.EnvelopeValues(8);
  EXPECT_EQ(values, std::vector<int32_t>(8, 64));
  EXPECT_EQ(t.Ch(0).envVolDelta, -599186);
  EXPECT_EQ(t.EnvelopeValues(9), (std::vector<int32_t>{54, 45, 36, 27, 18, 9, 0, 0, 0}));
  EXPECT_EQ(t.Ch(0).envVolStopped, 1);
  EXPECT_EQ(t.V(0).actualVolume, 0);
  // A note without an instrument number does not restart a stopped envelope.
  t.song()->patterns[0].cells[4].note = 49;
  t.Tick(24 - 17 + 1);
  EXPECT_EQ(t.player().row, 4);
  EXPECT_EQ(t.Ch(0).envVolStopped, 1);
  EXPECT_EQ(t.Ch(0).envVolValue, 0);
  EXPECT_EQ(t.Ch(0).voice->actualVolume, 0);
}

TEST(Envelope, SustainReleaseAndLoop) {
  xmw::Song song = EnvelopeSong({{0, 64}, {6, 1}, {20, 2}, {34, 8}}, ENV_ON | ENV_SUSTAIN | ENV_LOOP, 0, 1, 3);
  song.patterns[0].at(2, 0).note = 97;  // release on tick 12
  Loaded t(song);
  ASSERT_NE(t.song(), nullptr);
  EXPECT_EQ(t.EnvelopeValues(12), std::vector<int32_t>(12, 64));
  EXPECT_EQ(t.Ch(0).envVolTick, 0);  // held: the clock stands
  EXPECT_EQ(t.EnvelopeValues(7), (std::vector<int32_t>{64, 53, 43, 32, 22, 11, 1}));
  std::vector<int32_t> later = t.EnvelopeValues(200);
  EXPECT_EQ(later[32 - 19], 2);  // point 2
  EXPECT_EQ(later[45 - 19], 7);
  EXPECT_EQ(later[46 - 19], 1);  // the loop end jumps back to point 1: 8 is never heard
  EXPECT_EQ(later[74 - 19], 1);
  for (int32_t v : later) {
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 7);
  }
}

TEST(Envelope, SustainHoldsOnlyWhenItIsNotTheLoopEnd) {
  // Sustain at the loop end: the loop comes first, so it never holds.
  Loaded loopEnd(EnvelopeSong({{0, 64}, {4, 32}, {8, 16}}, ENV_ON | ENV_SUSTAIN | ENV_LOOP, 2, 1, 2));
  ASSERT_NE(loopEnd.song(), nullptr);
  EXPECT_EQ(loopEnd.EnvelopeValues(14), (std::vector<int32_t>{64, 56, 48, 40, 32, 28, 24, 20, 32, 28, 24, 20, 32, 28}));
  // Sustain at the loop start: it holds there until the release.
  Loaded loopStart(EnvelopeSong({{0, 64}, {4, 32}, {8, 16}}, ENV_ON | ENV_SUSTAIN | ENV_LOOP, 1, 1, 2));
  ASSERT_NE(loopStart.song(), nullptr);
  EXPECT_EQ(loopStart.EnvelopeValues(10), (std::vector<int32_t>{64, 56, 48, 40, 32, 32, 32, 32, 32, 32}));
}

TEST(Envelope, InstrumentNumberRestartsAReleasedEnvelope) {
  xmw::Song song = EnvelopeSong({{0, 64}, {4, 32}, {8, 16}}, ENV_ON | ENV_SUSTAIN, 1, 0, 0, 100);
  song.patterns[0].at(2, 0).note = 97;
  song.patterns[0].at(5, 0).instrument = 1;
  Loaded t(song);
  ASSERT_NE(t.song(), nullptr);
  t.Tick(12);
  EXPECT_EQ(t.Ch(0).envVolValue, 32);
  EXPECT_EQ(t.EnvelopeValues(6), (std::vector<int32_t>{32, 28, 24, 20, 16, 16}));
  EXPECT_LT(t.Ch(0).fadeoutVolume, 65536);
  t.Tick(13);  // row 5, tick 30
  EXPECT_EQ(t.Ch(0).keyOff, 0);
  EXPECT_EQ(t.Ch(0).fadeoutVolume, 65536);
  EXPECT_EQ(t.Ch(0).envVolValue, 64);
  EXPECT_EQ(t.EnvelopeValues(7), (std::vector<int32_t>{56, 48, 40, 32, 32, 32, 32}));
}

TEST(Envelope, FirstPointAfterTickZero) {
  // Until the clock reaches the first point the value comes from the level the previous
  // note left (0 on a fresh channel).
  xmw::Song song = EnvelopeSong({{4, 64}, {8, 32}}, ENV_ON);
  song.patterns[0].at(2, 0) = xmw::Cell{49, 1, 0, 0, 0};
  Loaded t(song);
  ASSERT_NE(t.song(), nullptr);
  EXPECT_EQ(t.EnvelopeValues(12), (std::vector<int32_t>{0, 0, 0, 0, 64, 56, 48, 40, 32, 32, 32, 32}));
  EXPECT_EQ(t.V(0).actualVolume, 64);
  EXPECT_EQ(t.EnvelopeValues(6), (std::vector<int32_t>{40, 40, 40, 40, 64, 56}));
}

TEST(Fadeout, SilentOnThe128thTickAfterTheRelease) {
  xmw::Song song = EnvelopeSong({{0, 64}, {10, 64}}, ENV_ON, 0, 0, 0, 256);
  song.patterns[0].at(1, 0).note = 97;
  Loaded t(song);
  ASSERT_NE(t.song(), nullptr);
  t.Tick(7);  // the release tick is the first step
  EXPECT_EQ(t.Ch(0).fadeoutVolume, 65536 - 512);
  t.Tick(126);
  EXPECT_EQ(t.Ch(0).fadeoutVolume, 512);
  EXPECT_EQ(t.V(0).actualVolume, 1);
  t.Tick();
  EXPECT_EQ(t.Ch(0).fadeoutVolume, 0);
  EXPECT_EQ(t.V(0).actualVolume, 0);
  t.Tick();
  EXPECT_EQ(t.Ch(0).fadeoutVolume, 0);
  EXPECT_EQ(t.Ch(0).noteControl & NOTE_VOLUME, NOTE_VOLUME);
}

TEST(Fadeout, ZeroFadeoutKeepsSounding) {
  xmw::Song song = EnvelopeSong({{0, 64}, {10, 48}}, ENV_ON);
  song.patterns[0].at(1, 0).note = 97;
  Loaded t(song);
  ASSERT_NE(t.song(), nullptr);
  t.Tick(60);
  EXPECT_EQ(t.Ch(0).keyOff, 1);
  EXPECT_EQ(t.Ch(0).fadeoutVolume, 65536);
  EXPECT_EQ(t.Ch(0).envVolValue, 48);
  EXPECT_EQ(t.V(0).actualVolume, 96);
}

// Envelope data outside the format's rules (which the loader repairs, but the records
// can hold) stays within the level scale and within the points in use.
TEST(Envelope, MalformedDataStaysInRange) {
  struct Case {
    std::vector<std::pair<uint16_t, uint16_t>> points;
    uint8_t type, sustain, loopStart, loopEnd;
  };
  const Case cases[] = {
      {{{0, 64}, {10, 0}, {5, 64}, {20, 0}}, ENV_ON, 0, 0, 0},     // x goes back
      {{{0, 0}, {3, 64}, {2, 64}, {4, 64}}, ENV_ON, 0, 0, 0},      // rising past the top
      {{{0, 60000}, {5, 0}, {9, 65535}}, ENV_ON, 0, 0, 0},         // levels beyond 64
      {{{0, 64}, {5, 0}, {9, 64}}, ENV_ON | ENV_LOOP, 0, 19, 1},   // loop start beyond the points
      {{{0, 64}, {5, 0}, {9, 64}}, ENV_ON | ENV_LOOP | ENV_SUSTAIN, 250, 2, 0},
  };
  for (const Case& c : cases) {
    seqtest::TestSong t(1);
    Instrument& instrument = t.InstrumentAt(0);
    for (size_t i = 0; i < c.points.size(); i++) {
      instrument.volumePoints[i].x = c.points[i].first;
      instrument.volumePoints[i].y = c.points[i].second;
    }
    instrument.volumePoints[19] = EnvelopePoint{1, 65535};  // must never be reached
    instrument.numVolumePoints = (uint8_t)c.points.size();
    instrument.volumeType = c.type;
    instrument.volumeSustain = c.sustain;
    instrument.volumeLoopStart = c.loopStart;
    instrument.volumeLoopEnd = c.loopEnd;
    t.Put(0, 0, 49, 1);
    t.Start();
    for (int i = 0; i < 300; i++) {
      t.Tick();
      ASSERT_GE(t.Ch(0).envVolValue, 0) << i;
      ASSERT_LE(t.Ch(0).envVolValue, 64) << i;
      ASSERT_GE(t.Ch(0).envVolFrac, 0) << i;
      ASSERT_LE(t.Ch(0).envVolFrac, 64 * 65536) << i;
      ASSERT_LT(t.Ch(0).envVolPoint, 4) << i;
    }
  }
}

}  // namespace
