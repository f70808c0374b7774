// Helpers for the loader tests: one checker of everything a loaded song must satisfy,
// a walker that finds where the parts of a written file lie, and a small song.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "brindlewick.h"
#include "sequencer/sequencer.h"
#include "song/loop_copy.h"
#include "song/song.h"
#include "test_support.h"
#include "xmwriter/xm_writer.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace loadertest {

struct SongDeleter {
  void operator()(Song* song) const { SongFree(song); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

// Why the last Load of this thread failed ({BW_OK, ""} after a success).
inline thread_local LoadFailure lastFailure = {BW_OK, ""};

inline SongPtr Load(const std::vector<uint8_t>& bytes, SampleLoadCallback callback = nullptr) {
  lastFailure = {BW_OK, ""};
  return SongPtr(test::LoadSongFromBytes(bytes, callback, &lastFailure));
}

// The reason and the result of the last Load's failure.
inline std::string Reason() { return lastFailure.reason; }
inline int32_t Result() { return lastFailure.result; }

// Everything that must hold for any song the loader accepts, with the first breach named.
inline testing::AssertionResult SongInvariantsHold(const Song* song) {
  auto fail = [](const std::string& what) { return testing::AssertionFailure() << what; };
  if (!song) return fail("no song");
  if (song->defaultGlobalVolume != 64) return fail("defaultGlobalVolume is not 64");
  if (song->numChannels < 0 || song->numChannels > 32) return fail("numChannels out of 0..32");
  if (song->songLength < 0 || song->songLength > 256) return fail("songLength out of 0..256");
  if (song->songLength > 0 ? song->restartPosition < 0 || song->restartPosition >= song->songLength
                           : song->restartPosition != 0)
    return fail("restartPosition not below songLength");
  if (song->defaultSpeed <= 0 || song->defaultSpeed > 31) return fail("default speed out of 1..31");
  if (song->defaultBpm <= 0 || song->defaultBpm > 255) return fail("default BPM out of 1..255");
  if (song->title[20] != '\0') return fail("title not terminated");
  if (song->numPatterns < song->usedPatterns || song->numPatterns > 256) return fail("numPatterns");
  if (song->numPatterns > 0 && !song->patterns) return fail("patterns array missing");
  // 1: every pattern has numRows x numChannels cells (read to the last one, so that a
  // short array shows under AddressSanitizer); 7: no note 97, no instrument above 128.
  for (int32_t p = 0; p < song->numPatterns; p++) {
    const Pattern& pattern = song->patterns[p];
    if (pattern.numRows < 1 || pattern.numRows > 256) return fail("pattern " + std::to_string(p) + " rows");
    if (!pattern.cells) return fail("pattern " + std::to_string(p) + " has no cells");
    for (int32_t c = 0; c < pattern.numRows * song->numChannels; c++) {
      if (pattern.cells[c].note == 97) return fail("a note 97 in pattern " + std::to_string(p));
      if (pattern.cells[c].note >= 98 && pattern.cells[c].note <= 254) return fail("a note 98..254");
      if (pattern.cells[c].instrument > 128) return fail("an instrument above 128");
    }
  }
  // 2: the orders in use name existing patterns.
  for (int32_t k = 0; k < song->songLength; k++) {
    if (song->orderTable[k] >= song->usedPatterns) return fail("order " + std::to_string(k) + " beyond usedPatterns");
  }
  if (song->numInstruments < 0 || song->numInstruments > 128) return fail("numInstruments");
  if (song->numInstruments > 0 && !song->instruments) return fail("instruments array missing");
  for (int32_t i = 0; i < song->numInstruments; i++) {
    const Instrument& ins = song->instruments[i];
    std::string at = "instrument " + std::to_string(i) + ": ";
    if (ins.numSamples < 0 || ins.numSamples > 16) return fail(at + "numSamples");
    if (ins.numVolumePoints > 12 || ins.numPanPoints > 12) return fail(at + "more than 12 envelope points");
    for (int32_t k = 0; k < 20; k++) {
      if (ins.volumePoints[k].y > 64 || ins.panPoints[k].y > 64) return fail(at + "envelope level above 64");
    }
    struct Env {
      uint8_t count, sustain, loopStart, loopEnd, type;
    } envs[2] = {{ins.numVolumePoints, ins.volumeSustain, ins.volumeLoopStart, ins.volumeLoopEnd, ins.volumeType},
                 {ins.numPanPoints, ins.panSustain, ins.panLoopStart, ins.panLoopEnd, ins.panType}};
    for (const Env& e : envs) {
      if (e.count < 2 && e.type != 0) return fail(at + "envelope of fewer than 2 points is on");
      if ((e.type & ENV_SUSTAIN) && e.sustain >= e.count) return fail(at + "sustain beyond the points");
      if ((e.type & ENV_LOOP) && (e.loopStart >= e.count || e.loopEnd >= e.count || e.loopEnd < e.loopStart))
        return fail(at + "loop beyond the points");
    }
    // 3: all 16 slots are non-null; the spare ones are emptySample.
    for (int32_t j = 0; j < 16; j++) {
      const Sample* s = ins.samples[j];
      if (!s) return fail(at + "null sample slot " + std::to_string(j));
      if (j >= ins.numSamples) {
        if (s != &emptySample) return fail(at + "spare slot not emptySample");
        continue;
      }
      if (s == &emptySample) return fail(at + "owned slot is emptySample");
      std::string sat = at + "sample " + std::to_string(j) + ": ";
      // 4, 5 and 6.
      if (s->loopMode != LOOP_NONE && s->loopMode != LOOP_FORWARD && s->loopMode != LOOP_PINGPONG)
        return fail(sat + "loop mode");
      if (s->length == 0) {
        if (s->data || s->loopLength != 0) return fail(sat + "empty sample with data or loop");
        continue;
      }
      if (!s->data || s->bits != 16 || s->loopLength == 0) return fail(sat + "data, bits or loop length");
      if ((uint64_t)s->loopStart + s->loopLength > s->length) return fail(sat + "loop runs past the end");
      if (s->loopMode == LOOP_NONE && (s->loopStart != 0 || s->loopLength != s->length))
        return fail(sat + "unlooped sample does not span its length");
      uint32_t guard = s->loopStart + s->loopLength;
      int16_t expected = s->loopMode == LOOP_FORWARD    ? s->data[s->loopStart]
                         : s->loopMode == LOOP_PINGPONG ? s->data[guard - 1]
                                                        : 0;
      if (s->data[guard] != expected) return fail(sat + "guard value");
      for (uint32_t k = s->length; k < s->length + 8; k++) {
        if (k != guard && s->data[k] != 0) return fail(sat + "nonzero value after the end");
      }
      // A short forward loop's copy: the loop over and over, whole loops, then its first frame.
      uint32_t copyFrames = LoopCopyFramesFor(s);
      if (LoopCopyFramesOf(s) != copyFrames) return fail(sat + "loop copy missing, unexpected or of the wrong length");
      if (copyFrames != 0) {
        if (copyFrames % s->loopLength != 0 || copyFrames < kLoopCopyLeastFrames)
          return fail(sat + "loop copy not whole loops");
        const int16_t* copy = LoopCopyOf(s);
        for (uint32_t k = 0; k <= copyFrames; k++) {
          if (copy[k] != s->data[s->loopStart + k % s->loopLength])
            return fail(sat + "loop copy value " + std::to_string(k));
        }
      }
    }
  }
  return testing::AssertionSuccess();
}

// Where the parts of a file in the standard layout lie, found by walking it the way
// trackers write it (pattern header length and instrument header size honoured).
struct Layout {
  size_t firstPattern = 0;
  std::vector<size_t> patterns;                    // start of each pattern header
  std::vector<size_t> instruments;                 // start S of each instrument
  std::vector<std::vector<size_t>> sampleHeaders;  // per instrument, each 40-byte header
  std::vector<std::vector<size_t>> sampleData;     // per instrument, each data block
  size_t end = 0;                                  // just after the last data block
};

inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; k++) b[at + k] = (uint8_t)(v >> (8 * k));
}
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
}

inline Layout FindLayout(const std::vector<uint8_t>& b) {
  Layout l;
  size_t pos = 60 + Get32(b, 60);
  l.firstPattern = pos;
  for (int p = 0; p < Get16(b, 70); p++) {
    l.patterns.push_back(pos);
    pos += Get32(b, pos) + Get16(b, pos + 7);
  }
  for (int i = 0; i < Get16(b, 72); i++) {
    l.instruments.push_back(pos);
    int count = Get16(b, pos + 27);
    pos += Get32(b, pos);
    l.sampleHeaders.emplace_back();
    l.sampleData.emplace_back();
    std::vector<uint32_t> lengths;
    for (int j = 0; j < count; j++) {
      l.sampleHeaders.back().push_back(pos);
      lengths.push_back(Get32(b, pos));
      pos += 40;
    }
    for (uint32_t length : lengths) {
      l.sampleData.back().push_back(pos);
      pos += length;
    }
  }
  l.end = pos;
  return l;
}

inline xmw::Sample MakeSample(std::vector<int16_t> frames, bool sixteenBit, xmw::LoopType loop = xmw::kNoLoop,
                              uint32_t loopStart = 0, uint32_t loopLength = 0) {
  xmw::Sample s;
  s.frames = std::move(frames);
  s.sixteenBit = sixteenBit;
  s.loop = loop;
  s.loopStart = loopStart;
  s.loopLength = loopLength;
  return s;
}

// A small but complete song: 2 channels, 2 patterns (one packed, one empty), an
// instrument with an 8-bit forward loop and a 16-bit ping-pong loop, an instrument
// without samples, and a last instrument with one 16-bit sample.
inline xmw::Song SmallSong() {
  xmw::Song song;
  song.channels = 2;
  song.orders = {0, 1, 0};
  song.restart = 1;
  xmw::Pattern& p0 = song.AddPattern(4);
  p0.at(0, 0) = {49, 1, 0x40, 0x0F, 0x06};
  p0.at(1, 1) = {97, 0, 0, 0, 0};
  p0.at(3, 0) = {61, 3, 0, 0x0A, 0x21};
  song.AddPattern(2);
  xmw::Instrument a;
  a.samples.push_back(MakeSample({0, 20, 40, 60, 40, 20, 0, -20}, false, xmw::kForward, 2, 4));
  a.samples.push_back(MakeSample({100, -200, 300, -400, 500}, true, xmw::kPingPong, 1, 3));
  a.keymap[48] = 1;
  a.volume.points = {{0, 64}, {4, 32}, {10, 0}};
  a.volume.type = ENV_ON | ENV_SUSTAIN;
  a.volume.sustain = 1;
  a.fadeout = 0x100;
  song.instruments.push_back(a);
  song.instruments.push_back(xmw::Instrument());
  xmw::Instrument c;
  c.samples.push_back(MakeSample({1000, 2000, -3000, 4000, -5000, 6000}, true, xmw::kForward, 0, 6));
  song.instruments.push_back(c);
  return song;
}

// After refused or released loads: nothing the loader allocated may be left behind.
// Only the sanitizer build can see that (where LeakSanitizer also checks at exit).
inline void ExpectNoLeaks() {
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory leaked";
#endif
}

}  // namespace loadertest
