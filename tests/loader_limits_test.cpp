// The XM loader at its limits: refused files, files that end early, memory left
// behind, the order of file calls, and files from elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "io/embedded_song.h"
#include "io/real_file.h"
#include "loader_checks.h"
#include "platform/platform.h"

namespace {

using namespace loadertest;

xmw::Song Minimal() {
  xmw::Song song;
  song.channels = 2;
  song.orders = {0};
  song.AddPattern(1).at(0, 0) = {49, 1, 0, 0, 0};
  return song;
}

TEST(LoaderLimits, FilesBeyondThePlayersLimitsAreRefused) {
  struct Case {
    const char* what;
    std::function<void(xmw::Song&)> change;
    const char* reason;  // "" when the file loads
  } cases[] = {
      {"32 channels", [](xmw::Song& s) { s.channels = 32; s.patterns.clear(); s.AddPattern(2); }, ""},
      {"33 channels", [](xmw::Song& s) { s.channels = 33; s.patterns.clear(); s.AddPattern(2); },
       "more than 32 channels"},
      {"256 orders", [](xmw::Song& s) { s.orders.assign(256, 0); }, ""},
      {"257 orders", [](xmw::Song& s) { s.orders.assign(257, 0); }, "song length above 256"},
      {"256 patterns", [](xmw::Song& s) { while (s.patterns.size() < 256) s.AddPattern(1); }, ""},
      {"257 patterns", [](xmw::Song& s) { while (s.patterns.size() < 257) s.AddPattern(1); },
       "more than 256 patterns"},
      {"128 instruments", [](xmw::Song& s) { s.instruments.resize(128); }, ""},
      {"129 instruments", [](xmw::Song& s) { s.instruments.resize(129); }, "more than 128 instruments"},
      {"a pattern of 256 rows", [](xmw::Song& s) { s.AddPattern(256); }, ""},
      {"a pattern of 257 rows", [](xmw::Song& s) { s.AddPattern(257); }, "a pattern has more than 256 rows"},
      {"speed and BPM 32767", [](xmw::Song& s) { s.speed = 0x7FFF, s.bpm = 0x7FFF; }, ""},
      {"speed 0", [](xmw::Song& s) { s.speed = 0; }, "default speed or BPM out of range"},
      {"BPM 0", [](xmw::Song& s) { s.bpm = 0; }, "default speed or BPM out of range"},
      {"speed 32768", [](xmw::Song& s) { s.speed = 0x8000; }, "default speed or BPM out of range"},
      {"BPM 65535", [](xmw::Song& s) { s.bpm = 0xFFFF; }, "default speed or BPM out of range"},
      {"16 samples", [](xmw::Song& s) { s.instruments.resize(2), s.instruments[1].samples.resize(16); }, ""},
      {"17 samples", [](xmw::Song& s) { s.instruments.resize(2), s.instruments[1].samples.resize(17); },
       "an instrument has more than 16 samples"},
  };
  for (const Case& c : cases) {
    xmw::Song source = Minimal();
    c.change(source);
    SongPtr song = Load(xmw::Write(source));
    EXPECT_EQ(Reason(), c.reason) << c.what;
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

TEST(LoaderTruncation, EveryCutOfASmallSongIsRefusedOrKeepsTheWholeFramesPresent) {
  const std::vector<uint8_t> full = xmw::Write(SmallSong());
  Layout layout = FindLayout(full);
  ASSERT_EQ(layout.end, full.size());
  // Everything up to the last instrument's sample headers is needed; from there on
  // only the last sample's data is cut.
  const size_t lastData = layout.sampleData[2][0];
  for (size_t n = 0; n < full.size(); n++) {
    std::vector<uint8_t> bytes(full.begin(), full.begin() + (ptrdiff_t)n);
    SongPtr song = Load(bytes);
    if (n < lastData) {
      EXPECT_FALSE(song) << "cut at " << n;
      EXPECT_EQ(Reason(), n < 17 ? "not an XM file (signature)" : "file is truncated") << "cut at " << n;
      continue;
    }
    ASSERT_TRUE(song) << "cut at " << n << ": " << Reason();
    EXPECT_TRUE(SongInvariantsHold(song.get())) << "cut at " << n;
    EXPECT_EQ(song->instruments[2].samples[0]->length, (n - lastData) / 2) << "cut at " << n;
  }
}

int32_t lastCallbackByteCount;
void RecordByteCount(void*, int32_t byteCount, int32_t, int32_t, int32_t) { lastCallbackByteCount = byteCount; }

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
    if (c.claimedBytes) Put32(bytes, layout.sampleHeaders[0][0], c.claimedBytes);
    bytes.resize(layout.sampleData[0][0] + c.keptBytes);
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
        EXPECT_EQ(lastCallbackByteCount, c.length ? (int32_t)(c.length * (c.sixteen ? 2 : 1)) : -1) << c.what;
      } else if (c.length) {
        int scale = c.sixteen ? 1 : 256;
        EXPECT_EQ(s->data[c.length - 1], frames[c.length - 1] * scale) << c.what;
      }
    }
  }
}

TEST(LoaderTruncation, HeadersRunningPastTheEnd) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* reason;  // "" when the file loads
  } cases[] = {
      {"header size beyond the end", [](std::vector<uint8_t>& b) { Put32(b, 60, 0x7FFFFFF0); }, "file is truncated"},
      {"orders in use beyond the end",
       [](std::vector<uint8_t>& b) {
         Put16(b, 64, 200), Put32(b, 60, 20), b.resize(200);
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
         size_t s = FindLayout(b).instruments[0];
         b.resize(s + 33);
         Put32(b, s, 263);
         Put16(b, s + 27, 0);
       },
       ""},
      {"instrument without samples, header beyond the end, then another",
       [](std::vector<uint8_t>& b) {
         size_t s = FindLayout(b).instruments[0];
         Put16(b, 72, 2);
         b.resize(s + 33);
         Put32(b, s, 263);
         Put16(b, s + 27, 0);
       },
       "file is truncated"},
  };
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

TEST(LoaderMemory, SongFreeReleasesASongWhoseLoadStoppedHalfWay) {
  xmw::Song source = SmallSong();
  xmw::Instrument tooMany;
  tooMany.samples.resize(17, MakeSample({1, 2}, false));
  source.instruments.insert(source.instruments.begin() + 1, tooMany);
  std::vector<uint8_t> bytes = xmw::Write(source);
  SetFileCallbacks(test::BufferOpen, test::BufferClose, test::BufferRead, test::BufferSeek, test::BufferTell);
  test::bufferStream.base = bytes.data();
  test::bufferStream.length = (int32_t)bytes.size();
  Song* song = (Song*)LocalAlloc(LMEM_ZEROINIT, sizeof(Song));
  SongFile* file = FileOpen(1);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(LoadXm(song, file));
  FileClose(file);
  EXPECT_EQ(Reason(), "an instrument has more than 16 samples");
  ASSERT_NE(song->patterns, nullptr);
  ASSERT_NE(song->instruments, nullptr);
  EXPECT_NE(song->patterns[1].cells, nullptr);
  EXPECT_EQ(song->instruments[0].numSamples, 2);
  EXPECT_NE(song->instruments[0].samples[1]->data, nullptr);
  EXPECT_EQ(song->instruments[1].numSamples, 0);  // not set for the refused instrument
  EXPECT_EQ(song->instruments[2].numSamples, 0);
  EXPECT_TRUE(SongFree(song));
  ExpectNoLeaks();
}

TEST(LoaderMemory, RefusedLoadsLeakNothing) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "leaks are seen only by the sanitizer build";
#endif
  std::vector<std::vector<uint8_t>> refused;
  const std::vector<uint8_t> full = xmw::Write(SmallSong());
  Layout layout = FindLayout(full);
  for (size_t cut : {(size_t)10, (size_t)200, layout.patterns[1] + 3, layout.instruments[0] + 100,
                     layout.sampleData[0][1] + 2, layout.sampleHeaders[2][0] + 20}) {
    refused.emplace_back(full.begin(), full.begin() + (ptrdiff_t)cut);
  }
  xmw::Song tooMany = SmallSong();
  tooMany.instruments[2].samples.resize(17);
  refused.push_back(xmw::Write(tooMany));
  xmw::Song wide = SmallSong();
  wide.channels = 40;
  refused.push_back(xmw::Write(wide));
  for (const auto& bytes : refused) EXPECT_FALSE(Load(bytes)) << bytes.size();
  SetFileCallbacks(test::BufferOpen, test::BufferClose, test::BufferRead, test::BufferSeek, test::BufferTell);
  EXPECT_EQ(SongLoad(0, nullptr), nullptr);  // the open callback fails
  EXPECT_EQ(Reason(), "cannot open the source");
  SetFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(SongLoad(1, nullptr), nullptr);  // nothing registered
  EXPECT_EQ(Reason(), "cannot open the source");
  ExpectNoLeaks();
}

// --- File calls ---

std::vector<std::string> fileCalls;
void* LogOpen(FileSource source) {
  fileCalls.push_back("open");
  return test::BufferOpen(source);
}
void LogClose(void* stream) {
  fileCalls.push_back("close");
  test::BufferClose(stream);
}
int32_t LogRead(void* buffer, int32_t count, void* stream) {
  fileCalls.push_back("read " + std::to_string(count));
  return test::BufferRead(buffer, count, stream);
}
void LogSeek(void* stream, int32_t offset, uint8_t origin) {
  fileCalls.push_back("seek " + std::to_string(offset) + " " + std::to_string(origin));
  test::BufferSeek(stream, offset, origin);
}
int32_t LogTell(void* stream) {
  fileCalls.push_back("tell");
  return test::BufferTell(stream);
}
void IgnoreSamples(void*, int32_t, int32_t, int32_t, int32_t) {}

TEST(LoaderFileCalls, FileCallsComeInTheFormatsOrder) {
  xmw::Song source;
  source.channels = 2;
  source.orders = {0};
  source.AddPattern(1).at(0, 0).note = 0x31;  // packed as 0x81 0x31, 0x80
  xmw::Instrument ins;
  ins.samples.push_back(MakeSample({1, 2}, false));
  source.instruments.push_back(ins);
  std::vector<uint8_t> bytes = xmw::Write(source);
  ASSERT_EQ(FindLayout(bytes).instruments[0], 348u);
  const std::vector<std::string> head = {
      "open", "seek 0 2", "tell", "seek 0 0", "read 17", "seek 60 0", "read 4", "read 16", "read 256",
      "seek 336 0",
      "read 4", "read 1", "read 2", "read 2", "read 1", "read 1", "read 1",  // the pattern
      "tell", "read 4", "seek 23 1", "read 2", "read 4", "read 96", "read 48", "read 48", "read 16",
      "seek 611 0",                                                // S + H
      "read 14", "read 1", "read 1", "read 1", "seek 23 1"};     // the sample header
  for (SampleLoadCallback callback : {(SampleLoadCallback) nullptr, IgnoreSamples}) {
    test::bufferStream.base = bytes.data();
    test::bufferStream.length = (int32_t)bytes.size();
    SetFileCallbacks(LogOpen, LogClose, LogRead, LogSeek, LogTell);
    fileCalls.clear();
    SongPtr song(SongLoad(1, callback));
    ASSERT_TRUE(song) << Reason();
    std::vector<std::string> expected = head;
    expected.push_back(callback ? "seek 2 1" : "read 2");  // the data block
    expected.push_back("close");
    EXPECT_EQ(fileCalls, expected);
  }
}

// --- Songs from elsewhere ---

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LoaderCorpus, EveryFileIsRefusedCleanlyOrLoadsWithTheInvariants) {
  namespace fs = std::filesystem;
  const fs::path root(CORPUS_DIR);
  if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
  int loaded = 0, refused = 0;
  for (const char* folder : {"malformed", "tracker-cases"}) {
    if (!fs::is_directory(root / folder)) continue;
    for (const auto& entry : fs::directory_iterator(root / folder)) {
      if (entry.path().extension() != ".xm") continue;
      const std::string name = entry.path().filename().string();
      std::vector<uint8_t> bytes = ReadFile(entry.path());
      SongPtr song = Load(bytes);
      std::string reason = Reason();
      // The real-file callbacks must give the same result as the memory ones.
      UseRealFiles();
      const std::string path = entry.path().string();
      SongPtr again(SongLoad(RealFileSource(path.c_str()), nullptr));
      EXPECT_EQ(!song, !again) << name;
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
  EXPECT_GT(loaded, 0);
  std::printf("corpus: %d loaded, %d refused\n", loaded, refused);
}

TEST(LoaderCorpus, MalformedFilesMeetTheirDecisions) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(CORPUS_DIR) / "malformed";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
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
    if (!fs::exists(folder / c.file)) continue;
    SongPtr song = Load(ReadFile(folder / c.file));
    EXPECT_EQ(Reason(), c.reason) << c.file;
    EXPECT_EQ(!song, *c.reason != 0) << c.file;
  }
}

TEST(LoaderCorpus, TheEmbeddedImageLoadsThroughTheMemoryStreamTwice) {
  SetFileCallbacks(MemOpen, MemClose, MemRead, MemSeek, MemTell);
  for (int round = 0; round < 2; round++) {  // the stream's position carries over
    SongPtr song(SongLoad(0, nullptr));
    ASSERT_TRUE(song) << Reason();
    EXPECT_TRUE(SongInvariantsHold(song.get()));
    EXPECT_GT(song->numInstruments, 0);
  }
}

}  // namespace
