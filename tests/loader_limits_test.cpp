// The XM loader at its limits: refused files (with the result and the reason), files that
// end early, memory left behind, and files from elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "brindlewick.h"
#include "io/embedded_song.h"
#include "loader_checks.h"

namespace {

using namespace loadertest;

// A two-channel song with one order and one pattern of a single row holding one note, and no
// instruments; each test below changes a fresh copy of it.
xmw::Song Minimal() {
  xmw::Song song;
  song.channels = 2;
  song.orders = {0};
  song.AddPattern(1).at(0, 0) = {49, 1, 0, 0, 0};
  return song;
}

// Each case pairs a value at a limit, which must load and meet every invariant, with one just
// beyond it, which must be refused with the exact result and reason.
TEST(LoaderLimits, FilesBeyondThePlayersLimitsAreRefused) {
  struct Case {
    const char* what;
    std::function<void(xmw::Song&)> change;
    int32_t result;      // BW_OK when the file loads
    const char* reason;  // "" when the file loads
  } cases[] = {
      {"32 channels", [](xmw::Song& s) { s.channels = 32; s.patterns.clear(); s.AddPattern(2); }, BW_OK, ""},
      {"33 channels", [](xmw::Song& s) { s.channels = 33; s.patterns.clear(); s.AddPattern(2); },
       BW_ERROR_TOO_LARGE, "more than 32 channels"},
      {"256 orders", [](xmw::Song& s) { s.orders.assign(256, 0); }, BW_OK, ""},
      {"257 orders", [](xmw::Song& s) { s.orders.assign(257, 0); }, BW_ERROR_TOO_LARGE, "song length above 256"},
      {"256 patterns", [](xmw::Song& s) { while (s.patterns.size() < 256) s.AddPattern(1); }, BW_OK, ""},
      {"257 patterns", [](xmw::Song& s) { while (s.patterns.size() < 257) s.AddPattern(1); },
       BW_ERROR_TOO_LARGE, "more than 256 patterns"},
      {"128 instruments", [](xmw::Song& s) { s.instruments.resize(128); }, BW_OK, ""},
      {"129 instruments", [](xmw::Song& s) { s.instruments.resize(129); }, BW_ERROR_TOO_LARGE,
       "more than 128 instruments"},
      {"a pattern of 256 rows", [](xmw::Song& s) { s.AddPattern(256); }, BW_OK, ""},
      {"a pattern of 257 rows", [](xmw::Song& s) { s.AddPattern(257); }, BW_ERROR_TOO_LARGE,
       "a pattern has more than 256 rows"},
      {"speed and BPM 32767", [](xmw::Song& s) { s.speed = 0x7FFF, s.bpm = 0x7FFF; }, BW_OK, ""},
      {"speed 0", [](xmw::Song& s) { s.speed = 0; }, BW_ERROR_BAD_VALUE, "default speed or BPM out of range"},
      {"BPM 0", [](xmw::Song& s) { s.bpm = 0; }, BW_ERROR_BAD_VALUE, "default speed or BPM out of range"},
      {"speed 32768", [](xmw::Song& s) { s.speed = 0x8000; }, BW_ERROR_BAD_VALUE,
       "default speed or BPM out of range"},
      {"BPM 65535", [](xmw::Song& s) { s.bpm = 0xFFFF; }, BW_ERROR_BAD_VALUE, "default speed or BPM out of range"},
      {"16 samples", [](xmw::Song& s) { s.instruments.resize(2), s.instruments[1].samples.resize(16); }, BW_OK,
       ""},
      {"17 samples", [](xmw::Song& s) { s.instruments.resize(2), s.instruments[1].samples.resize(17); },
       BW_ERROR_TOO_LARGE, "an instrument has more than 16 samples"},
  };
  for (const Case& c : cases) {
    // A fresh Minimal per case keeps one case's change from carrying into the next.
    xmw::Song source = Minimal();
    c.change(source);
    // Load clears lastFailure first, so Reason and Result describe this load alone.
    SongPtr song = Load(xmw::Write(source));
    EXPECT_EQ(Reason(), c.reason) << c.what;
    EXPECT_EQ(Result(), c.result) << c.what;
    // A non-empty reason marks a case that must be refused; the song pointer must then be null.
    if (*c.reason) {
      EXPECT_FALSE(song) << c.what;
    } else {
      ASSERT_TRUE(song) << c.what;
      EXPECT_TRUE(SongInvariantsHold(song.get())) << c.what;
    }
  }
}

// The tracker stores no speed above 31 nor tempo above 255: more is taken as that.
TEST(LoaderLimits, SpeedAndTempoBeyondTheTrackersAreClamped) {
  // Speed and BPM are clamped separately: {32, 256} is stored as {31, 255}, and {200, 125} as
  // speed 31 with BPM 125 kept.
  struct Case {
    uint16_t speed, bpm, storedSpeed, storedBpm;
  } cases[] = {{1, 1, 1, 1},       {31, 255, 31, 255},     {32, 256, 31, 255},
               {6, 32767, 6, 255}, {0x7FFF, 32, 31, 32}, {200, 125, 31, 125}};
  for (const Case& c : cases) {
    xmw::Song source = Minimal();
    source.speed = c.speed;
    source.bpm = c.bpm;
    SongPtr song = Load(xmw::Write(source));
    ASSERT_TRUE(song) << c.speed << "/" << c.bpm << ": " << Reason();
    EXPECT_EQ(song->defaultSpeed, c.storedSpeed) << c.speed << "/" << c.bpm;
    EXPECT_EQ(song->defaultBpm, c.storedBpm) << c.speed << "/" << c.bpm;
  }
}

// A restart is kept only while it is below the song length, so {4, 3} keeps 3 but {4, 4} gives 0;
// with no orders it is always 0, which is what SongInvariantsHold demands.
TEST(LoaderLimits, ARestartPositionBeyondTheSongBecomesZero) {
  struct Case {
    int orders;
    uint16_t restart, stored;
  } cases[] = {{4, 3, 3}, {4, 0, 0}, {4, 4, 0}, {4, 200, 0}, {4, 0xFFFF, 0}, {1, 1, 0}, {0, 0, 0}, {0, 5, 0}};
  for (const Case& c : cases) {
    xmw::Song source = Minimal();
    source.orders.assign((size_t)c.orders, 0);
    source.restart = c.restart;
    SongPtr song = Load(xmw::Write(source));
    ASSERT_TRUE(song) << c.orders << "/" << c.restart << ": " << Reason();
    EXPECT_EQ(song->restartPosition, c.stored) << c.orders << "/" << c.restart;
    EXPECT_TRUE(SongInvariantsHold(song.get()));
  }
}

// The file is cut at every length from 0 up to one byte short of whole.
TEST(LoaderTruncation, EveryCutOfASmallSongIsRefusedOrKeepsTheWholeFramesPresent) {
  const std::vector<uint8_t> full = xmw::Write(SmallSong());
  Layout layout = FindLayout(full);
  // The walk must account for every byte, or the offsets used below would be wrong.
  ASSERT_EQ(layout.end, full.size());
  // Everything up to the last instrument's sample headers is needed; from there on
  // only the last sample's data is cut.
  const size_t lastData = layout.sampleData[2][0];
  for (size_t n = 0; n < full.size(); n++) {
    std::vector<uint8_t> bytes(full.begin(), full.begin() + (ptrdiff_t)n);
    SongPtr song = Load(bytes);
    if (n < lastData) {
      EXPECT_FALSE(song) << "cut at " << n;
      // Under 17 bytes the signature cannot be read whole, so the file is not taken as XM; later
      // cuts are truncations.
      EXPECT_EQ(Reason(), n < 17 ? "not an XM file (signature)" : "file is truncated") << "cut at " << n;
      EXPECT_EQ(Result(), n < 17 ? BW_ERROR_NOT_XM : BW_ERROR_TRUNCATED) << "cut at " << n;
      continue;
    }
    ASSERT_TRUE(song) << "cut at " << n << ": " << Reason();
    EXPECT_TRUE(SongInvariantsHold(song.get())) << "cut at " << n;
    // Only whole 16-bit frames survive: a cut 5 bytes into the block keeps 2 frames and drops the
    // odd byte.
    EXPECT_EQ(song->instruments[2].samples[0]->length, (n - lastData) / 2) << "cut at " << n;
  }
}

// Set to -1 before each load, so -1 afterwards shows that the callback was never called.
int32_t lastCallbackByteCount;
void RecordByteCount(void*, int32_t byteCount, int32_t, int32_t, int32_t) { lastCallbackByteCount = byteCount; }

// Each case writes 20 frames of value k*3+1, may patch the sample's length field, then cuts the
// file inside the data block and checks what is kept of the length and loop.
TEST(LoaderTruncation, SampleDataCutShortKeepsTheWholeFramesPresent) {
  struct Case {
    const char* what;
    bool sixteen;
    xmw::LoopType loop;
    uint32_t loopStart, loopLength;  // frames
    uint32_t claimedBytes;           // patched into the header; 0 keeps the true length
    size_t keptBytes;                // of the data block
    uint32_t length;
    uint8_t mode;
    // E.g. a 16-bit ping-pong loop from 6 over 8 frames, with 21 bytes kept, gives 10 frames and a
    // loop from 6 shortened to 4; a cut at or before the loop start gives no loop.
    uint32_t keptLoopStart, keptLoopLength;
  } cases[] = {
      {"8-bit claiming 4 GB", false, xmw::kNoLoop, 0, 0, 0xFFFFFFFFu, 20, 20, LOOP_NONE, 0, 20},
      {"16-bit claiming 4 GB, odd byte left", true, xmw::kNoLoop, 0, 0, 0xFFFFFFFEu, 7, 3, LOOP_NONE, 0, 3},
      {"forward loop cut", false, xmw::kForward, 6, 4, 0, 8, 8, LOOP_FORWARD, 6, 2},
      {"cut before the loop start", false, xmw::kForward, 6, 4, 0, 5, 5, LOOP_NONE, 0, 5},
      {"cut at the loop start", false, xmw::kPingPong, 6, 4, 0, 6, 6, LOOP_NONE, 0, 6},
      {"16-bit ping-pong cut", true, xmw::kPingPong, 6, 8, 0, 21, 10, LOOP_PINGPONG, 6, 4},
      {"no byte left", false, xmw::kForward, 2, 4, 0, 0, 0, LOOP_NONE, 0, 0},
      {"16-bit with one byte left", true, xmw::kNoLoop, 0, 0, 0, 1, 0, LOOP_NONE, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> frames;
    for (int k = 0; k < 20; k++) frames.push_back((int16_t)(k * 3 + 1));
    xmw::Song source = Minimal();
    xmw::Instrument ins;
    ins.samples.push_back(MakeSample(frames, c.sixteen, c.loop, c.loopStart, c.loopLength));
    source.instruments.push_back(ins);
    std::vector<uint8_t> bytes = xmw::Write(source);
    Layout layout = FindLayout(bytes);
    // The first field of a sample header is its data length in bytes, so this makes the header
    // claim more than is there.
    if (c.claimedBytes) Put32(bytes, layout.sampleHeaders[0][0], c.claimedBytes);
    // The sample is the file's last, so this leaves its block with exactly keptBytes.
    bytes.resize(layout.sampleData[0][0] + c.keptBytes);
    // Each file is loaded twice, once without and once with the callback, so both paths are
    // checked.
    for (SampleLoadCallback callback : {(SampleLoadCallback) nullptr, RecordByteCount}) {
      lastCallbackByteCount = -1;
      SongPtr song = Load(bytes, callback);
      ASSERT_TRUE(song) << c.what << ": " << Reason();
      EXPECT_TRUE(SongInvariantsHold(song.get())) << c.what;
      const Sample* s = song->instruments[0].samples[0];
      EXPECT_EQ(s->length, c.length) << c.what;
      EXPECT_EQ(s->loopMode, c.mode) << c.what;
      EXPECT_EQ(s->loopStart, c.keptLoopStart) << c.what;
      EXPECT_EQ(s->loopLength, c.keptLoopLength) << c.what;
      if (callback) {
        // The callback is given the byte count of the kept frames, two per frame when 16-bit; with
        // nothing kept it is not called.
        EXPECT_EQ(lastCallbackByteCount, c.length ? (int32_t)(c.length * (c.sixteen ? 2 : 1)) : -1) << c.what;
      } else if (c.length) {
        // 8-bit values are widened to 16 bits by a factor of 256: the last of 20 frames, 58, is
        // stored as 14848.
        int scale = c.sixteen ? 1 : 256;
        EXPECT_EQ(s->data[c.length - 1], frames[c.length - 1] * scale) << c.what;
      }
    }
  }
}

// Offsets patched: 60 holds the header size, 64 the count of orders in use, 70 the pattern count
// and 72 the instrument count.
TEST(LoaderTruncation, HeadersRunningPastTheEnd) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* reason;  // "" when the file loads
  } cases[] = {
      {"header size beyond the end", [](std::vector<uint8_t>& b) { Put32(b, 60, 0x7FFFFFF0); }, "file is truncated"},
      {"orders in use beyond the end",
       [](std::vector<uint8_t>& b) {
         // With the header size at 20, the order table ends at byte 200 for 120 orders, so 200
         // orders run past a 200-byte file.
         Put16(b, 64, 200), Put32(b, 60, 20), b.resize(200);
         // No patterns or instruments are left to read, so only the order table decides.
         Put16(b, 70, 0), Put16(b, 72, 0);
       },
       "file is truncated"},
      {"orders in use up to the end",
       [](std::vector<uint8_t>& b) {
         Put16(b, 64, 120), Put32(b, 60, 20), b.resize(200);
         Put16(b, 70, 0), Put16(b, 72, 0);
       },
       ""},
      {"skipped data of a pattern without rows beyond the end",
       [](std::vector<uint8_t>& b) {
         // The file is cut right after the first pattern's 9-byte header, whose row count is then
         // set to 0 and packed size to 10.
         Put16(b, 72, 0);
         b.resize(FindLayout(b).patterns[0] + 9);
         Put16(b, b.size() - 4, 0);   // no rows
         Put16(b, b.size() - 2, 10);  // 10 bytes that are not there
       },
       "file is truncated"},
      {"instrument header with samples beyond the end",
       [](std::vector<uint8_t>& b) { Put32(b, FindLayout(b).instruments[0], 0xFFFFFF8F); }, "file is truncated"},
      {"last instrument without samples, header beyond the end",
       [](std::vector<uint8_t>& b) {
         // The only instrument claims a 263-byte header but the file ends 33 bytes in; with no
         // samples this is accepted.
         size_t s = FindLayout(b).instruments[0];
         b.resize(s + 33);
         Put32(b, s, 263);
         Put16(b, s + 27, 0);
       },
       ""},
      {"instrument without samples, header beyond the end, then another",
       [](std::vector<uint8_t>& b) {
         size_t s = FindLayout(b).instruments[0];
         // A second instrument is now expected after the short header, so the same cut is refused.
         Put16(b, 72, 2);
         b.resize(s + 33);
         Put32(b, s, 263);
         Put16(b, s + 27, 0);
       },
       "file is truncated"},
  };
  // Each case starts from Minimal with one instrument holding a 3-frame unlooped 8-bit sample.
  for (const Case& c : cases) {
    xmw::Song source = Minimal();
    xmw::Instrument ins;
    ins.samples.push_back(MakeSample({1, 2, 3}, false));
    source.instruments.push_back(ins);
    std::vector<uint8_t> bytes = xmw::Write(source);
    c.change(bytes);
    SongPtr song = Load(bytes);
    EXPECT_EQ(Reason(), c.reason) << c.what;
    if (*c.reason) {
      EXPECT_FALSE(song) << c.what;
    } else {
      ASSERT_TRUE(song) << c.what;
      EXPECT_TRUE(SongInvariantsHold(song.get())) << c.what;
    }
  }
}

// --- Memory ---

TEST(LoaderMemory, SongFreeOfNullIsFalse) { EXPECT_FALSE(SongFree(nullptr)); }

// A load refused half-way (patterns, one instrument with its samples read; the next
// refused) releases what it built: the sanitizer build sees any leak.
TEST(LoaderMemory, ALoadRefusedHalfWayLeavesNothingBehind) {
  xmw::Song source = SmallSong();
  xmw::Instrument tooMany;
  // The 17-sample instrument goes second, so the first instrument and its samples are built before
  // the refusal.
  tooMany.samples.resize(17, MakeSample({1, 2}, false));
  source.instruments.insert(source.instruments.begin() + 1, tooMany);
  EXPECT_FALSE(Load(xmw::Write(source)));
  EXPECT_EQ(Reason(), "an instrument has more than 16 samples");
  EXPECT_EQ(Result(), BW_ERROR_TOO_LARGE);
  // Only the sanitizer build checks; elsewhere this is a no-op.
  ExpectNoLeaks();
}

TEST(LoaderMemory, RefusedLoadsLeakNothing) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "leaks are seen only by the sanitizer build";
#endif
  std::vector<std::vector<uint8_t>> refused;
  const std::vector<uint8_t> full = xmw::Write(SmallSong());
  Layout layout = FindLayout(full);
  // Cuts inside the header, the second pattern, the first instrument's header, a sample's data and
  // the last sample header, each of which must be refused.
  for (size_t cut : {(size_t)10, (size_t)200, layout.patterns[1] + 3, layout.instruments[0] + 100,
                     layout.sampleData[0][1] + 2, layout.sampleHeaders[2][0] + 20}) {
    refused.emplace_back(full.begin(), full.begin() + (ptrdiff_t)cut);
  }
  // Two whole files beyond the limits: an instrument of 17 samples and a song of 40 channels.
  xmw::Song tooMany = SmallSong();
  tooMany.instruments[2].samples.resize(17);
  refused.push_back(xmw::Write(tooMany));
  xmw::Song wide = SmallSong();
  wide.channels = 40;
  refused.push_back(xmw::Write(wide));
  // The size is printed so a failing case can be told apart.
  for (const auto& bytes : refused) EXPECT_FALSE(Load(bytes)) << bytes.size();
  ExpectNoLeaks();
}

// Nothing at all is no XM file; more than 2 GiB is refused before a byte is read (the
// size given here is far beyond the buffer, which must not be touched).
TEST(LoaderLimits, EmptyAndOversizedInputs) {
  LoadFailure failure = {BW_OK, ""};
  EXPECT_EQ(SongLoad(nullptr, 0, nullptr, &failure), nullptr);
  EXPECT_EQ(failure.result, BW_ERROR_NOT_XM);
  const std::vector<uint8_t> bytes = xmw::Write(SmallSong());
  failure = {BW_OK, ""};
  // 0x80000000 is exactly 2 GiB, far past the real buffer, so the refusal must come from the size
  // alone.
  EXPECT_EQ(SongLoad(bytes.data(), 0x80000000ull, nullptr, &failure), nullptr);
  EXPECT_EQ(failure.result, BW_ERROR_TOO_LARGE);
  EXPECT_STREQ(failure.reason, "larger than the largest song (2 GiB)");
  // The failure record is optional.
  EXPECT_EQ(SongLoad(bytes.data(), 16, nullptr, nullptr), nullptr);
}

// --- Songs from elsewhere ---

TEST(LoaderCorpus, EveryFileIsRefusedCleanlyOrLoadsWithTheInvariants) {
  namespace fs = std::filesystem;
  CORPUS_FOLDER_OR_SKIP(root, "");
  int loaded = 0, refused = 0;
  for (const char* folder : {"malformed", "tracker-cases"}) {
    ASSERT_TRUE(fs::is_directory(root / folder)) << root / folder;
    for (const auto& entry : fs::directory_iterator(root / folder)) {
      if (entry.path().extension() != ".xm") continue;
      const std::string name = entry.path().filename().string();
      std::vector<uint8_t> bytes = test::ReadFileBytes(entry.path());
      SongPtr song = Load(bytes);
      std::string reason = Reason();
      // The public call gives the same verdict, result and reason.
      test::PublicSong again(bytes);
      // The test helper and the public call must agree on refusal, on the result and, when
      // refused, on the reason.
      EXPECT_EQ(!song, !again.song) << name;
      EXPECT_EQ((int32_t)again.result, Result()) << name;
      EXPECT_EQ(std::string(again.reason), song ? "" : reason) << name;
      if (song) {
        loaded++;
        EXPECT_TRUE(SongInvariantsHold(song.get())) << name;
        EXPECT_EQ(reason, "") << name;
      } else {
        refused++;
        EXPECT_NE(reason, "") << name;
        // The tracker cases are whole, valid songs: each must load.
        EXPECT_NE(std::string(folder), "tracker-cases") << name << " refused: " << reason;
      }
    }
  }
  // At least one loaded file shows that the folders were actually read.
  EXPECT_GT(loaded, 0);
  std::printf("corpus: %d loaded, %d refused\n", loaded, refused);
}

TEST(LoaderCorpus, MalformedFilesMeetTheirDecisions) {
  namespace fs = std::filesystem;
  CORPUS_FOLDER_OR_SKIP(folder, "malformed");
  struct Case {
    const char* file;
    const char* reason;  // "" when it loads
  } cases[] = {
      {"load_xm_invalid_instsize.xm", "file is truncated"},  // sample headers lie past the end
      {"load_xm_orders_mismatch.xm", "file is truncated"},   // 210 orders in use, 187 bytes
      {"play_xm_bad_instrument.xm", ""},                     // last empty instrument's header cut short
      {"load_xm_zero_samples.xm", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fs::exists(folder / c.file)) << c.file << " is missing from " << folder;
    SongPtr song = Load(test::ReadFileBytes(folder / c.file));
    EXPECT_EQ(Reason(), c.reason) << c.file;
    // A non-empty reason means the file must be refused; an empty one means it must load.
    EXPECT_EQ(!song, *c.reason != 0) << c.file;
  }
}

// Loading reads the image without changing it: two loads of it give the same song.
TEST(LoaderCorpus, TheEmbeddedImageLoadsTwiceAlike) {
  // The loads read this copy; the comparison below then shows the loader left its input unchanged.
  const std::vector<uint8_t> image(songImage, songImage + songImageSize);
  SongPtr first = Load(image);
  ASSERT_TRUE(first) << Reason();
  SongPtr second = Load(image);
  ASSERT_TRUE(second) << Reason();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), songImage));
  for (const Song* song : {first.get(), second.get()}) {
    EXPECT_TRUE(SongInvariantsHold(song));
    EXPECT_GT(song->numInstruments, 0);
  }
  EXPECT_EQ(first->numPatterns, second->numPatterns);
  for (int32_t p = 0; p < first->numPatterns; p++) {
    const Pattern& a = first->patterns[p];
    ASSERT_EQ(a.numRows, second->patterns[p].numRows);
    // Each pattern holds numRows × numChannels cells, compared byte for byte between the two
    // loads.
    EXPECT_EQ(memcmp(a.cells, second->patterns[p].cells, (size_t)a.numRows * first->numChannels * sizeof(NoteCell)), 0);
  }
}

}  // namespace
