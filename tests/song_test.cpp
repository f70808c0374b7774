// The embedded song: the generator's output is pinned by a checksum, loads with our
// loader in the shape the player is built for, uses every command the player supports,
// plays more than three minutes before it returns to its restart position and does not
// clip. And the song checker that guards a user's own song.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brindlewick.h"
#include "song/song.h"
#include "test_support.h"

namespace {

// FNV-1a, 64 bits, of the generated song. A deliberate change to the generator (new
// notes, new samples) changes it: update the value together with the generator.
const uint64_t kSongChecksum = 0x60fbccc8234aa76full;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t Fnv1a64(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

class SongFile : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes = ReadFile(SONG_PATH);
    ASSERT_GT(bytes.size(), 336u) << SONG_PATH;
  }
  std::vector<uint8_t> bytes;
};

TEST_F(SongFile, MatchesItsChecksumAndStaysSmall) {
  EXPECT_EQ(Fnv1a64(bytes), kSongChecksum) << std::hex << "generated song changed: FNV-1a 0x" << Fnv1a64(bytes);
  EXPECT_LT(bytes.size(), 200u * 1024u);
}

TEST_F(SongFile, GeneratorGivesTheSameBytesOnEveryRun) {
  // The test image is written by a separate run of the same generator.
  EXPECT_TRUE(ReadFile(TEST_IMAGE_PATH) == bytes);
}

TEST_F(SongFile, HasThePlayersShape) {
  EXPECT_EQ(std::string(bytes.begin() + 17, bytes.begin() + 28), "Brindlewick");
  EXPECT_EQ(Le32(bytes, 60), 276u);  // header size

  LoadFailure failure = {};
  Song* song = test::LoadSongFromBytes(bytes, nullptr, &failure);
  ASSERT_NE(song, nullptr) << failure.reason;
  EXPECT_GE(song->numChannels, 16);
  EXPECT_LE(song->numChannels, 32);
  EXPECT_EQ(song->defaultSpeed, 6);
  EXPECT_EQ(song->defaultBpm, 125);
  EXPECT_EQ(song->flags, SONG_LINEAR_FREQUENCIES);
  EXPECT_EQ(song->restartPosition, 0);
  ASSERT_GT(song->numInstruments, 0);
  for (int i = 0; i < song->numInstruments; i++) EXPECT_EQ(song->instruments[i].numSamples, 1) << "instrument " << i;
  SongFree(song);
}

// Bit depths as stored in the file, reported by the loader's sample-load callback.
bool seen8Bit, seen16Bit;
void NoteBits(void*, int32_t, int32_t bits, int32_t, int32_t) {
  seen8Bit = seen8Bit || bits == 8;
  seen16Bit = seen16Bit || bits == 16;
}

TEST_F(SongFile, UsesEverySampleLoopAndEnvelopeKind) {
  seen8Bit = seen16Bit = false;
  Song* song = test::LoadSongFromBytes(bytes, NoteBits);
  ASSERT_NE(song, nullptr);
  EXPECT_TRUE(seen8Bit);
  EXPECT_TRUE(seen16Bit);
  bool loop[3] = {}, sustain = false, envelopeLoop = false, fadeout = false;
  for (int i = 0; i < song->numInstruments; i++) {
    const Instrument& ins = song->instruments[i];
    uint8_t mode = ins.samples[0]->loopMode;
    loop[0] |= mode == LOOP_NONE;
    loop[1] |= mode == LOOP_FORWARD;
    loop[2] |= mode == LOOP_PINGPONG;
    sustain |= (ins.volumeType & (ENV_ON | ENV_SUSTAIN)) == (ENV_ON | ENV_SUSTAIN);
    envelopeLoop |= (ins.volumeType & (ENV_ON | ENV_LOOP)) == (ENV_ON | ENV_LOOP);
    fadeout |= ins.fadeout > 0;
  }
  EXPECT_TRUE(loop[0] && loop[1] && loop[2]);
  EXPECT_TRUE(sustain);
  EXPECT_TRUE(envelopeLoop);
  EXPECT_TRUE(fadeout);
  SongFree(song);
}

TEST_F(SongFile, UsesEveryCommandThePlayerSupports) {
  Song* song = test::LoadSongFromBytes(bytes);
  ASSERT_NE(song, nullptr);
  struct Use {
    const char* what;
    bool (*match)(const NoteCell&);
  };
  const Use uses[] = {
      {"key-off note", [](const NoteCell& c) { return c.note == 255; }},
      {"arpeggio", [](const NoteCell& c) { return c.effect == 0 && c.parameter != 0; }},
      {"portamento up", [](const NoteCell& c) { return c.effect == 1; }},
      {"portamento down", [](const NoteCell& c) { return c.effect == 2; }},
      {"tone portamento", [](const NoteCell& c) { return c.effect == 3; }},
      {"vibrato", [](const NoteCell& c) { return c.effect == 4; }},
      {"tone portamento with volume slide", [](const NoteCell& c) { return c.effect == 5; }},
      {"vibrato with volume slide", [](const NoteCell& c) { return c.effect == 6; }},
      {"tremolo", [](const NoteCell& c) { return c.effect == 7; }},
      {"set panning", [](const NoteCell& c) { return c.effect == 8; }},
      {"volume slide", [](const NoteCell& c) { return c.effect == 0xA; }},
      {"set volume", [](const NoteCell& c) { return c.effect == 0xC; }},
      {"fine portamento up", [](const NoteCell& c) { return c.effect == 0xE && c.parameter >> 4 == 1; }},
      {"fine portamento down", [](const NoteCell& c) { return c.effect == 0xE && c.parameter >> 4 == 2; }},
      {"fine volume slide up", [](const NoteCell& c) { return c.effect == 0xE && c.parameter >> 4 == 0xA; }},
      {"note cut", [](const NoteCell& c) { return c.effect == 0xE && c.parameter >> 4 == 0xC; }},
      {"set speed", [](const NoteCell& c) { return c.effect == 0xF && c.parameter < 32; }},
      {"set tempo", [](const NoteCell& c) { return c.effect == 0xF && c.parameter >= 32; }},
      {"key off (K)", [](const NoteCell& c) { return c.effect == 0x14; }},
      {"volume column: set volume", [](const NoteCell& c) { return c.volumeByte >= 0x10 && c.volumeByte <= 0x50; }},
      {"volume column: slide down", [](const NoteCell& c) { return c.volumeByte >> 4 == 6; }},
      {"volume column: slide up", [](const NoteCell& c) { return c.volumeByte >> 4 == 7; }},
      {"volume column: fine down", [](const NoteCell& c) { return c.volumeByte >> 4 == 8; }},
      {"volume column: fine up", [](const NoteCell& c) { return c.volumeByte >> 4 == 9; }},
      {"volume column: vibrato speed", [](const NoteCell& c) { return c.volumeByte >> 4 == 0xA; }},
      {"volume column: vibrato depth", [](const NoteCell& c) { return c.volumeByte >> 4 == 0xB; }},
      {"volume column: set panning", [](const NoteCell& c) { return c.volumeByte >> 4 == 0xC; }},
      {"volume column: panning left", [](const NoteCell& c) { return c.volumeByte >> 4 == 0xD; }},
      {"volume column: panning right", [](const NoteCell& c) { return c.volumeByte >> 4 == 0xE; }},
      {"volume column: tone portamento", [](const NoteCell& c) { return c.volumeByte >> 4 == 0xF; }},
  };
  for (const Use& use : uses) {
    bool found = false;
    for (int o = 0; o < song->songLength && !found; o++) {
      const Pattern& p = song->patterns[song->orderTable[o]];
      for (int i = 0; i < p.numRows * song->numChannels && !found; i++) found = use.match(p.cells[i]);
    }
    EXPECT_TRUE(found) << use.what;
  }
  SongFree(song);
}

// The song played through the library, as the player plays it, until it comes back to
// its restart position (a row that starts at an order not after the one that played),
// which the player's position counts.
TEST_F(SongFile, PlaysOverThreeMinutesBeforeItRepeatsWithoutClipping) {
  bw_song* song = nullptr;
  ASSERT_EQ(bw_song_load(bytes.data(), bytes.size(), &song, nullptr), BW_OK);
  bw_player* player = nullptr;
  ASSERT_EQ(bw_player_new(song, BW_PLAYBACK_COMPACT, 44100, &player), BW_OK);
  const int32_t kBlock = 882;  // 20 ms a request: the return time is known to within two of them
  std::vector<int16_t> pcm(2 * kBlock);
  int32_t returnTimeMs = -1;
  int peak = 0;
  long clipped = 0;
  for (int block = 0; returnTimeMs < 0 && block < 20 * 60 * 50; block++) {  // at most 20 minutes
    bw_position before;
    bw_player_get_position(player, &before);
    ASSERT_EQ(bw_render(player, pcm.data(), kBlock), kBlock);
    for (int16_t value : pcm) {
      int v = value < 0 ? -value : value;
      peak = v > peak ? v : peak;
      clipped += v >= 32767;
    }
    bw_position after;
    bw_player_get_position(player, &after);
    if (after.loops > 0) returnTimeMs = before.time_ms;
  }
  bw_player_free(player);
  bw_song_free(song);
  EXPECT_GE(returnTimeMs, 180000);
  EXPECT_LE(returnTimeMs, 240000);  // the player stops at four minutes
  EXPECT_GT(peak, 16000);           // a song, not near-silence
  EXPECT_LE(clipped, 8);
}

// Runs a command and returns its exit status and what it printed on both streams.
int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) *output += buffer;
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SongFile, CheckerAcceptsTheSongAndCopiesTheCheckedBytes) {
  std::string copy = testing::TempDir() + "xmcheck_copy.xm", output;
  remove(copy.c_str());
  EXPECT_EQ(RunCommand(std::string(XMCHECK_PATH) + " -o " + copy + " " + SONG_PATH, &output), 0) << output;
  EXPECT_TRUE(ReadFile(copy) == bytes);
  remove(copy.c_str());
}

TEST_F(SongFile, CheckerRefusesWhatThePlayerWouldRefuseAndSaysWhy) {
  struct Broken {
    const char* name;
    size_t keep;         // bytes of the song to keep
    size_t at;           // then set this byte...
    uint8_t value;       // ...to this value (at 0 with value 'E': unchanged)
    const char* reason;  // part of the message
  };
  const Broken cases[] = {
      {"truncated", 5000, 0, 'E', "truncated"},
      {"signature", bytes.size(), 8, 'm', "signature"},
  };
  for (const Broken& c : cases) {
    std::vector<uint8_t> b(bytes.begin(), bytes.begin() + (long)c.keep);
    b[c.at] = c.value;
    std::string path = testing::TempDir() + "xmcheck_" + c.name + ".xm", copy = path + ".copy", output;
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    EXPECT_EQ(RunCommand(std::string(XMCHECK_PATH) + " -o " + copy + " " + path, &output), 1) << c.name;
    EXPECT_NE(output.find("would refuse"), std::string::npos) << output;
    EXPECT_NE(output.find(c.reason), std::string::npos) << output;
    FILE* leftover = fopen(copy.c_str(), "rb");
    EXPECT_EQ(leftover, nullptr) << "no copy of a refused song";
    if (leftover) fclose(leftover);
    remove(path.c_str());
  }
  std::string output;
  EXPECT_EQ(RunCommand(std::string(XMCHECK_PATH) + " " + testing::TempDir() + "no_such_song.xm", &output), 1);
  EXPECT_EQ(RunCommand(XMCHECK_PATH, &output), 2);  // no file named
}

}  // namespace
