// Songs written with the XM writer, played by the whole engine in-process (loader,
// player, block renderer, mixer), and checked from the rendered PCM: every note must
// start on the frame its row and the tempo give, at the pitch its note gives, at any
// output rate.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <vector>

#include "brindlewick.h"
#include "test_support.h"
#include "xmwriter/xm_writer.h"

namespace {

const int kCycle = 16;  // frames per cycle of the test sample's sine

// A song of one instrument whose looping sample is one sine cycle of 16 frames, so a
// note at sample rate s sounds at s / 16 Hz.
xmw::Song SineSong(int channels, uint16_t flags, uint16_t speed, uint16_t bpm, int rows) {
  xmw::Song song;
  song.channels = (uint16_t)channels;
  song.flags = flags;
  song.speed = speed;
  song.bpm = bpm;
  song.orders = {0};
  song.AddPattern(rows);
  xmw::Instrument instrument;
  xmw::Sample sample;
  sample.sixteenBit = true;
  for (int i = 0; i < kCycle; i++) sample.frames.push_back((int16_t)lround(16000.0 * sin(6.283185307179586 * i / kCycle)));
  sample.loop = xmw::kForward;
  sample.loopLength = kCycle;
  instrument.samples.push_back(sample);
  song.instruments.push_back(instrument);
  return song;
}

// Renders the song for the given number of frames and returns the left channel.
std::vector<int16_t> Render(const xmw::Song& written, int32_t frames, int32_t rate = test::kRate,
                            int32_t playback = BW_PLAYBACK_COMPACT) {
  std::vector<int16_t> pcm = test::RenderSong(xmw::Write(written), playback, frames, rate);
  EXPECT_EQ(pcm.size(), 2 * (size_t)frames) << "refused";
  std::vector<int16_t> left;
  for (size_t i = 0; i < pcm.size(); i += 2) left.push_back(pcm[i]);
  return left;
}

struct Note {
  int32_t onset;   // first frame louder than the threshold
  double hz;       // from the upward zero crossings while it sounds
};

// Finds the notes of a render at rate Hz in which notes are separated by silence.
std::vector<Note> FindNotes(const std::vector<int16_t>& pcm, int32_t rate = test::kRate) {
  const int kLoud = 400;
  const int kQuiet = 2000;  // frames of silence that end a note
  std::vector<Note> notes;
  size_t i = 0;
  while (i < pcm.size()) {
    while (i < pcm.size() && abs(pcm[i]) < kLoud) i++;
    if (i >= pcm.size()) break;
    size_t start = i;
    size_t lastLoud = i;
    while (i < pcm.size() && i - lastLoud < (size_t)kQuiet) {
      if (abs(pcm[i]) >= kLoud) lastLoud = i;
      i++;
    }
    // Pitch from the steady part: skip the ramps at both ends.
    double first = -1, last = -1;
    int crossings = 0;
    size_t end = lastLoud > start + 700 ? lastLoud - 300 : start;
    for (size_t k = start + 300; k + 1 < end; k++) {
      if (pcm[k] < 0 && pcm[k + 1] >= 0) {
        double at = (double)k + (double)-pcm[k] / (double)(pcm[k + 1] - pcm[k]);
        if (first < 0) first = at;
        last = at;
        crossings++;
      }
    }
    double hz = crossings > 1 ? (crossings - 1) * (double)rate / (last - first) : 0.0;
    notes.push_back(Note{(int32_t)start, hz});
  }
  return notes;
}

double LinearHz(int note) { return 8363.0 * pow(2.0, (note - 49) / 12.0) / kCycle; }

void ExpectNotes(const std::vector<Note>& found, const std::vector<int32_t>& onsets, const std::vector<double>& hz) {
  ASSERT_EQ(found.size(), onsets.size());
  for (size_t i = 0; i < found.size(); i++) {
    // The note ramps in from silence over 128 frames; a sine starting at 0 passes the
    // threshold within a few dozen frames of its first tick.
    EXPECT_GE(found[i].onset, onsets[i]) << "note " << i;
    EXPECT_LE(found[i].onset, onsets[i] + 64) << "note " << i;
    EXPECT_NEAR(found[i].hz, hz[i], hz[i] * 0.002) << "note " << i;
  }
}

TEST(RenderedSong, MelodyOnsetsAndPitches) {
  xmw::Song song = SineSong(1, 1, 6, 125, 32);
  const int notes[] = {49, 53, 56, 61, 46, 73, 25};
  for (int k = 0; k < 7; k++) {
    song.patterns[0].at(4 * k, 0) = xmw::Cell{(uint8_t)notes[k], 1, 0, 0, 0};
    song.patterns[0].at(4 * k + 2, 0) = xmw::Cell{97, 0, 0, 0, 0};  // no envelope: silent at once
  }
  std::vector<Note> found = FindNotes(Render(song, 28 * 6 * 882));
  std::vector<int32_t> onsets;
  std::vector<double> hz;
  for (int k = 0; k < 7; k++) {
    onsets.push_back(4 * k * 6 * 882);
    hz.push_back(LinearHz(notes[k]));
  }
  ExpectNotes(found, onsets, hz);
}

// At another output rate a tick lasts 2.5 s / BPM in that rate's frames (960 at 48000 Hz
// and 125 BPM, 441 at 22050 Hz) and a note keeps its pitch in Hz, in both modes.
TEST(RenderedSong, OnsetsAndPitchesAtOtherRates) {
  xmw::Song song = SineSong(1, 1, 6, 125, 16);
  const int notes[] = {49, 61, 56, 37};
  for (int k = 0; k < 4; k++) {
    song.patterns[0].at(4 * k, 0) = xmw::Cell{(uint8_t)notes[k], 1, 0, 0, 0};
    song.patterns[0].at(4 * k + 2, 0) = xmw::Cell{97, 0, 0, 0, 0};
  }
  const struct {
    int32_t rate, tickFrames;
  } rates[] = {{48000, 960}, {22050, 441}, {96000, 1920}};
  for (const auto& r : rates) {
    for (int32_t playback : {BW_PLAYBACK_COMPACT, BW_PLAYBACK_TRACKER}) {
      SCOPED_TRACE(testing::Message() << r.rate << " Hz, playback " << playback);
      std::vector<Note> found = FindNotes(Render(song, 16 * 6 * r.tickFrames, r.rate, playback), r.rate);
      std::vector<int32_t> onsets;
      std::vector<double> hz;
      for (int k = 0; k < 4; k++) {
        onsets.push_back(4 * k * 6 * r.tickFrames);
        hz.push_back(LinearHz(notes[k]));
      }
      ExpectNotes(found, onsets, hz);
    }
  }
}

TEST(RenderedSong, SpeedAndTempoChanges) {
  // Speed 3 from row 0; 150 BPM (735 frames a tick) from row 8, already on its own tick.
  xmw::Song song = SineSong(2, 1, 6, 125, 16);
  song.patterns[0].at(0, 1) = xmw::Cell{0, 0, 0, 0x0F, 0x03};
  song.patterns[0].at(8, 1) = xmw::Cell{0, 0, 0, 0x0F, 150};
  const int rows[] = {0, 4, 8, 12};
  for (int k = 0; k < 4; k++) {
    song.patterns[0].at(rows[k], 0) = xmw::Cell{(uint8_t)(49 + 2 * k), 1, 0, 0, 0};
    song.patterns[0].at(rows[k] + 2, 0) = xmw::Cell{97, 0, 0, 0, 0};
  }
  std::vector<Note> found = FindNotes(Render(song, 21168 + 4 * 3 * 735 + 6000));
  ExpectNotes(found, {0, 4 * 3 * 882, 8 * 3 * 882, 8 * 3 * 882 + 4 * 3 * 735},
              {LinearHz(49), LinearHz(51), LinearHz(53), LinearHz(55)});
}

TEST(RenderedSong, PeriodSongPitches) {
  // Without linear frequencies: 1712 (8362 Hz) for note 49, halving per octave.
  xmw::Song song = SineSong(1, 0, 6, 125, 16);
  const int notes[] = {49, 61, 37, 56};
  const double hz[] = {14317056 / 1712, 14317056 / 856, 14317056 / 3424, 14317056 / 1143};
  std::vector<int32_t> onsets;
  std::vector<double> expected;
  for (int k = 0; k < 4; k++) {
    song.patterns[0].at(4 * k, 0) = xmw::Cell{(uint8_t)notes[k], 1, 0, 0, 0};
    song.patterns[0].at(4 * k + 2, 0) = xmw::Cell{97, 0, 0, 0, 0};
    onsets.push_back(4 * k * 6 * 882);
    expected.push_back(hz[k] / kCycle);
  }
  ExpectNotes(FindNotes(Render(song, 16 * 6 * 882)), onsets, expected);
}

TEST(RenderedSong, NoteCutAndOrderLoop) {
  // Each note is cut on tick 2 of its row; the one-pattern song loops back to its start.
  xmw::Song song = SineSong(1, 1, 4, 125, 4);
  song.patterns[0].at(0, 0) = xmw::Cell{49, 1, 0, 0x0E, 0xC2};
  song.patterns[0].at(2, 0) = xmw::Cell{61, 1, 0, 0x0E, 0xC2};
  std::vector<Note> found = FindNotes(Render(song, 3 * 4 * 4 * 882));
  std::vector<int32_t> onsets;
  std::vector<double> hz;
  for (int k = 0; k < 6; k++) {
    onsets.push_back(k * 2 * 4 * 882);
    hz.push_back(LinearHz(k % 2 ? 61 : 49));
  }
  ExpectNotes(found, onsets, hz);
}

// A 64-frame sine slid down with 2FF for many rows, in tracker playback. The tracker keeps
// the period in 16 bits: the slide runs past the lowest pitch, wraps round and climbs
// through the high pitches again, so the voice never settles on one value for long (it
// holds still only where the tracker's step truncates to 0, a few ticks per round). The
// longest run of one value, and each second's zero crossings, show it.
TEST(RenderedSong, SlideBelowTheLowestPitchHoldsNoLevelInTrackerPlayback) {
  xmw::Song song;
  song.channels = 1;
  song.orders = {0};
  song.AddPattern(64);
  xmw::Instrument instrument;
  xmw::Sample sample;
  sample.sixteenBit = true;
  for (int i = 0; i < 64; i++) sample.frames.push_back((int16_t)lround(16000.0 * sin(6.283185307179586 * i / 64)));
  sample.loop = xmw::kForward;
  sample.loopLength = 64;
  instrument.samples.push_back(sample);
  song.instruments.push_back(instrument);
  song.patterns[0].at(0, 0) = xmw::Cell{49, 1, 0, 0x02, 0xFF};
  for (int row = 1; row < 64; row++) song.patterns[0].at(row, 0) = xmw::Cell{0, 0, 0, 0x02, 0xFF};
  const int32_t seconds = 30;
  std::vector<int16_t> left = Render(song, seconds * test::kRate, test::kRate, BW_PLAYBACK_TRACKER);
  ASSERT_EQ(left.size(), (size_t)seconds * test::kRate);
  size_t longest = 0, run = 0;
  for (size_t i = 1; i < left.size(); i++) {
    run = left[i] == left[i - 1] ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  // 2FF moves the period 1020 a tick: at most about 14 ticks of 20 ms hold still.
  EXPECT_LT(longest, (size_t)test::kRate / 2) << "frames of one value";
  for (int32_t second = 1; second < seconds; second++) {
    int crossings = 0;
    for (int32_t i = second * test::kRate + 1; i < (second + 1) * test::kRate; i++) {
      if ((left[(size_t)i - 1] < 0) != (left[(size_t)i] < 0)) crossings++;
    }
    EXPECT_GT(crossings, 0) << "second " << second;
  }
}

}  // namespace
