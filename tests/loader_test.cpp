// The XM loader: how each part of a file becomes the song records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "loader_checks.h"

namespace {

using namespace loadertest;

// A file whose patterns are the given raw blocks, in place of the song's own.
std::vector<uint8_t> WithRawPatterns(xmw::Song song, const std::vector<std::vector<uint8_t>>& blocks) {
  // The song arrives by value, so clearing its patterns here leaves the caller's copy alone; the
  // writer then emits a file with no pattern data, ready for the raw blocks.
  song.patterns.clear();
  std::vector<uint8_t> bytes = xmw::Write(song);
  std::vector<uint8_t> all;
  for (const auto& block : blocks) all.insert(all.end(), block.begin(), block.end());
  // The blocks go in at 60 + headerSize, the offset where the header test expects the first
  // pattern; for a header size of 276 that is byte 336.
  bytes.insert(bytes.begin() + 60 + song.headerSize, all.begin(), all.end());
  // The 16-bit count at offset 70 is overwritten with the number of blocks, so the file claims
  // exactly the patterns spliced in.
  Put16(bytes, 70, (uint16_t)blocks.size());
  return bytes;
}

// One pattern as it stands in the file: header length, packing type, rows, packed
// size (the packed bytes' count unless given), packed bytes.
std::vector<uint8_t> PatternBlock(uint16_t rows, const std::vector<uint8_t>& packed, uint32_t headerLength = 9,
                                  int packedSize = -1, uint8_t packingType = 0) {
  // The block always carries 9 header bytes before the packed data, whatever header length it
  // claims, so a larger headerLength field describes bytes that are not there.
  std::vector<uint8_t> b(9 + packed.size());
  Put32(b, 0, headerLength);
  b[4] = packingType;
  Put16(b, 5, rows);
  // A negative packedSize stands for the true byte count, so {0x81, 0x0C, 0x80} gives 3. A given
  // value is stored as is and truncated to 16 bits, so 900 stays 900.
  Put16(b, 7, (uint16_t)(packedSize < 0 ? packed.size() : (size_t)packedSize));
  std::copy(packed.begin(), packed.end(), b.begin() + 9);
  return b;
}

// All five fields must match; NoteCell's own equality, if it has one, is not relied on.
bool SameCell(const NoteCell& c, const NoteCell& e) {
  return c.note == e.note && c.instrument == e.instrument && c.volumeByte == e.volumeByte && c.effect == e.effect &&
         c.parameter == e.parameter;
}

std::string Show(const NoteCell& c) {
  // snprintf cuts the text at 39 characters rather than writing past the buffer.
  char text[40];
  std::snprintf(text, sizeof text, "{%d,%d,%d,%d,%d}", c.note, c.instrument, c.volumeByte, c.effect, c.parameter);
  return text;
}

// Two channels and a single order naming pattern 0. Callers add the patterns and instruments each
// test needs.
xmw::Song TwoChannelSong() {
  xmw::Song song;
  song.channels = 2;
  song.orders = {0};
  return song;
}

TEST(LoaderHeader, StoresTheHeader) {
  xmw::Song source = SmallSong();
  // The name is longer than the field, so only the first 20 characters are written and read back,
  // trailing space included.
  source.name = "Twenty characters!! and more";  // only the first 20 are the name
  source.flags = 0xFFFE;
  source.speed = 3;
  source.bpm = 140;
  std::vector<uint8_t> bytes = xmw::Write(source);
  // Offset 58 is overwritten with 0xFFFF and the file must still load, so the loader does not
  // refuse on that field.
  Put16(bytes, 58, 0xFFFF);  // the version does not matter
  // Byte 37 follows the 17 signature bytes and the 20 name bytes; zeroing it must not change the
  // title or cause a refusal.
  bytes[37] = 0;             // nor the byte after the song name
  SongPtr song = Load(bytes);
  // The expectations below follow the layout SmallSong builds, and the header fields set above.
  ASSERT_TRUE(song) << Reason();
  EXPECT_EQ(Reason(), "");
  EXPECT_TRUE(SongInvariantsHold(song.get()));
  EXPECT_EQ(song->songLength, 3);
  EXPECT_EQ(song->restartPosition, 1);
  EXPECT_EQ(song->numChannels, 2);
  EXPECT_EQ(song->numInstruments, 3);
  EXPECT_EQ(song->flags, 0xFFFE);
  EXPECT_EQ(song->defaultSpeed, 3);
  EXPECT_EQ(song->defaultBpm, 140);
  EXPECT_EQ(song->orderTable[0], 0);
  EXPECT_EQ(song->orderTable[1], 1);
  EXPECT_EQ(song->usedPatterns, 2);
  EXPECT_EQ(song->numPatterns, 2);
  // None of the fields set in source supply this value, yet the loaded song must start at 64.
  EXPECT_EQ(song->defaultGlobalVolume, 64);
  EXPECT_STREQ(song->title, "Twenty characters!! ");
  // A shorter name ends at its first zero byte.
  source.name = "short";
  song = Load(xmw::Write(source));
  ASSERT_TRUE(song) << Reason();
  EXPECT_STREQ(song->title, "short");
}

TEST(LoaderHeader, AnySignatureByteThatDiffersRefusesTheFile) {
  const std::vector<uint8_t> good = xmw::Write(SmallSong());
  // Each of the 17 signature bytes is flipped in turn. XOR 0x20 swaps a letter's case or turns a
  // space into 0, and XOR 0x01 gives a neighbouring character. Every variant must be refused with
  // the same reason and result code.
  for (int k = 0; k < 17; k++) {
    for (uint8_t change : {0x20, 0x01}) {  // case (or space to 0), and a near character
      std::vector<uint8_t> bytes = good;
      bytes[k] ^= change;
      EXPECT_FALSE(Load(bytes)) << "byte " << k;
      EXPECT_EQ(Reason(), "not an XM file (signature)") << "byte " << k;
      EXPECT_EQ(Result(), BW_ERROR_NOT_XM) << "byte " << k;
    }
  }
  // The unmodified file loads, so each refusal above comes from the flipped byte alone.
  EXPECT_TRUE(Load(good));
}

TEST(LoaderHeader, PatternsStartAfterTheHeaderSizeAndOrdersAtOffset80) {
  // 276 is the writer's usual header size, and 280 and 400 add padding. The first pattern must
  // follow the header wherever it ends.
  for (uint32_t headerSize : {276u, 280u, 400u}) {
    xmw::Song source = SmallSong();
    source.headerSize = headerSize;
    std::vector<uint8_t> bytes = xmw::Write(source);
    // Checks the writer before the loader: the helper must find pattern data at 60 + headerSize,
    // or the test would prove nothing.
    ASSERT_EQ(FindLayout(bytes).firstPattern, 60 + headerSize);
    SongPtr song = Load(bytes);
    ASSERT_TRUE(song) << headerSize << ": " << Reason();
    EXPECT_TRUE(SongInvariantsHold(song.get()));
    EXPECT_EQ(song->orderTable[1], 1);
    EXPECT_EQ(song->patterns[0].numRows, 4);
    EXPECT_EQ(song->patterns[0].cells[0].note, 49);
    EXPECT_EQ(song->patterns[1].numRows, 2);
  }
  // A header that holds only the orders in use (as some writers make them): the
  // order table is still read from 80 on, so the pattern header shows after entry 0.
  xmw::Song source = SmallSong();
  source.orders = {1};
  source.restart = 0;
  // With header size 21 the header ends at 60 + 21 = 81. Byte 80 holds the one order, and byte 81
  // is already the first byte of the pattern header.
  source.headerSize = 21;
  std::vector<uint8_t> bytes = xmw::Write(source);
  SongPtr song = Load(bytes);
  ASSERT_TRUE(song) << Reason();
  EXPECT_TRUE(SongInvariantsHold(song.get()));
  EXPECT_EQ(song->orderTable[0], 1);
  // Order entry 1 is still read from byte 81, so it equals the first byte of the pattern header,
  // while the pattern itself is read from 81 and decodes.
  EXPECT_EQ(song->orderTable[1], bytes[81]);
  EXPECT_EQ(song->patterns[0].cells[0].note, 49);
}

TEST(LoaderPatterns, PackedCellsDecode) {
  struct Case {
    const char* what;
    std::vector<uint8_t> packed;  // one row of two channels
    NoteCell first, second;
  } cases[] = {
      {"mask 0x80 is an empty cell of one byte", {0x80, 0x81, 0x31}, {}, {0x31, 0, 0, 0, 0}},
      {"plain 0x00 is no note and four bytes", {0x00, 1, 2, 3, 4, 0x81, 5}, {0, 1, 2, 3, 4}, {5, 0, 0, 0, 0}},
      {"plain note and four bytes", {0x31, 2, 0x10, 0x0C, 0x20, 0x80}, {0x31, 2, 0x10, 0x0C, 0x20}, {}},
      {"mask fields in order", {0x9A, 7, 8, 9, 0x85, 10, 11}, {0, 7, 0, 8, 9}, {10, 0, 11, 0, 0}},
      {"single mask bits", {0x82, 6, 0x84, 0x40}, {0, 6, 0, 0, 0}, {0, 0, 0x40, 0, 0}},
      {"single mask bits", {0x88, 0x0F, 0x90, 0x7F}, {0, 0, 0, 0x0F, 0}, {0, 0, 0, 0, 0x7F}},
      {"bits 5 and 6 are ignored", {0xE1, 0x31, 0xFF, 1, 2, 3, 4, 5}, {0x31, 0, 0, 0, 0}, {1, 2, 3, 4, 5}},
  };
  // The next pattern must start right after the bytes the cells took.
  const std::vector<uint8_t> next = PatternBlock(1, {0x81, 0x0C, 0x80});
  // A byte with bit 7 set is a mask whose bits 0 to 4 select the note, instrument, volume, effect
  // and parameter bytes that follow. For example 0x9A sets bits 1, 3 and 4, so bytes 7, 8 and 9
  // fill the instrument, effect and parameter. A byte with bit 7 clear is the note, followed by
  // all four other bytes.
  for (const Case& c : cases) {
    SongPtr song = Load(WithRawPatterns(TwoChannelSong(), {PatternBlock(1, c.packed), next}));
    ASSERT_TRUE(song) << c.what << ": " << Reason();
    EXPECT_TRUE(SongInvariantsHold(song.get()));
    EXPECT_TRUE(SameCell(song->patterns[0].cells[0], c.first)) << c.what << " " << Show(song->patterns[0].cells[0]);
    EXPECT_TRUE(SameCell(song->patterns[0].cells[1], c.second)) << c.what << " " << Show(song->patterns[0].cells[1]);
    EXPECT_EQ(song->patterns[1].cells[0].note, 0x0C) << c.what;
  }
}

TEST(LoaderPatterns, HeaderLengthAndPackingTypeAreIgnoredAndPackedSizeOnlyTestedForZero) {
  // 0x81 sets only the note, 0x31. 0x83 sets the note and instrument, giving 0x32 and 5. That is 5
  // bytes for the one row of two channels.
  const std::vector<uint8_t> packed = {0x81, 0x31, 0x83, 0x32, 0x05};
  const std::vector<uint8_t> next = PatternBlock(1, {0x81, 0x0C, 0x80});
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
  } cases[] = {
      {"standard", PatternBlock(1, packed)},
      {"header length 32", PatternBlock(1, packed, 32)},
      {"header length 0x80000000", PatternBlock(1, packed, 0x80000000u)},
      {"packing type 7", PatternBlock(1, packed, 9, -1, 7)},
      {"packed size short of the cells", PatternBlock(1, packed, 9, 1)},
      {"packed size beyond the cells", PatternBlock(1, packed, 9, 900)},
  };
  for (const Case& c : cases) {
    SongPtr song = Load(WithRawPatterns(TwoChannelSong(), {c.block, next}));
    ASSERT_TRUE(song) << c.what << ": " << Reason();
    EXPECT_TRUE(SongInvariantsHold(song.get()));
    EXPECT_TRUE(SameCell(song->patterns[0].cells[0], {0x31, 0, 0, 0, 0})) << c.what;
    EXPECT_TRUE(SameCell(song->patterns[0].cells[1], {0x32, 5, 0, 0, 0})) << c.what;
    EXPECT_EQ(song->patterns[1].cells[0].note, 0x0C) << c.what;
  }
  // Packed size 0: the rows are empty and only the 9 header bytes are consumed.
  SongPtr song = Load(WithRawPatterns(TwoChannelSong(), {PatternBlock(5, {}), next}));
  ASSERT_TRUE(song) << Reason();
  EXPECT_EQ(song->patterns[0].numRows, 5);
  for (int c = 0; c < 10; c++) EXPECT_TRUE(SameCell(song->patterns[0].cells[c], {})) << c;
  EXPECT_EQ(song->patterns[1].cells[0].note, 0x0C);
}

TEST(LoaderPatterns, APatternWithoutRowsIsSixtyFourEmptyRowsAndItsDataIsSkipped) {
  const std::vector<uint8_t> next = PatternBlock(1, {0x81, 0x0C, 0x80});
  // A row count of 0 becomes 64 empty rows, 128 cells for two channels. Any data the packed size
  // names is skipped: with size 4 the four bytes that would set notes are passed over, and the
  // next pattern still reads.
  for (int packedSize : {0, 4}) {
    std::vector<uint8_t> garbage = packedSize ? std::vector<uint8_t>{0x81, 0x31, 0x81, 0x32} : std::vector<uint8_t>{};
    SongPtr song = Load(WithRawPatterns(TwoChannelSong(), {PatternBlock(0, garbage), next}));
    ASSERT_TRUE(song) << Reason();
    EXPECT_TRUE(SongInvariantsHold(song.get()));
    EXPECT_EQ(song->patterns[0].numRows, 64);
    for (int c = 0; c < 128; c++) ASSERT_TRUE(SameCell(song->patterns[0].cells[c], {})) << c;
    EXPECT_EQ(song->patterns[1].numRows, 1);
    EXPECT_EQ(song->patterns[1].cells[0].note, 0x0C);
  }
}

TEST(LoaderPatterns, NotesAndInstrumentNumbers) {
  struct Case {
    uint8_t note, instrument, storedNote, storedInstrument;
  } cases[] = {
      {1, 1, 1, 1},     {96, 128, 96, 128}, {97, 0, 255, 0},   {98, 129, 0, 0},
      {150, 200, 0, 0}, {254, 255, 0, 0},   {255, 12, 255, 12},
  };
  xmw::Song source = TwoChannelSong();
  // One row per case plus one extra row for the plain cell. Each case goes in channel 0, so its
  // cell index is row × 2.
  xmw::Pattern& p = source.AddPattern((int)std::size(cases) + 1);
  for (size_t r = 0; r < std::size(cases); r++) p.at((int)r, 0) = {cases[r].note, cases[r].instrument, 0, 0, 0};
  // A cell with all five fields set is written as a plain note; the loader must apply the same
  // note and instrument rules to it as to masked cells.
  p.at((int)std::size(cases), 1) = {97, 129, 1, 1, 1};  // written as a plain note: all five fields set
  SongPtr song = Load(xmw::Write(source));
  ASSERT_TRUE(song) << Reason();
  EXPECT_TRUE(SongInvariantsHold(song.get()));
  for (size_t r = 0; r < std::size(cases); r++) {
    EXPECT_EQ(song->patterns[0].cells[r * 2].note, cases[r].storedNote) << "note " << (int)cases[r].note;
    EXPECT_EQ(song->patterns[0].cells[r * 2].instrument, cases[r].storedInstrument)
        << "instrument " << (int)cases[r].instrument;
  }
  // The extra row is row 7 in channel 1, so its cell index is 7 × 2 + 1 = 15.
  const NoteCell& plain = song->patterns[0].cells[std::size(cases) * 2 + 1];
  EXPECT_TRUE(SameCell(plain, {255, 0, 1, 1, 1})) << Show(plain);
}

TEST(LoaderPatterns, OrdersBeyondTheFilesPatternsGetSixtyFourEmptyRows) {
  xmw::Song source;
  source.channels = 3;
  source.AddPattern(8);
  source.AddPattern(16);
  source.AddPattern(4);
  // The highest order is 9, so the song needs patterns 0 to 9. The file holds only 0 to 2, and
  // patterns 3 to 9 must be made as 64 empty rows.
  source.orders = {0, 5, 2, 9};
  std::vector<uint8_t> bytes = xmw::Write(source);
  // Byte 84 is order entry 4, one past the four orders in use, so its value of 200 must not add
  // patterns.
  bytes[80 + 4] = 200;  // after the orders in use: creates nothing
  SongPtr song = Load(bytes);
  ASSERT_TRUE(song) << Reason();
  EXPECT_TRUE(SongInvariantsHold(song.get()));
  EXPECT_EQ(song->usedPatterns, 10);
  EXPECT_EQ(song->numPatterns, 10);
  EXPECT_EQ(song->patterns[1].numRows, 16);
  for (int p = 3; p < 10; p++) {
    EXPECT_EQ(song->patterns[p].numRows, 64) << p;
    // 64 rows × 3 channels = 192 cells per made-up pattern, all empty.
    for (int c = 0; c < 64 * 3; c++) ASSERT_TRUE(SameCell(song->patterns[p].cells[c], {})) << p;
  }

  // More patterns than the orders name: all of the file's are kept.
  source.orders = {1};
  song = Load(xmw::Write(source));
  ASSERT_TRUE(song) << Reason();
  EXPECT_EQ(song->usedPatterns, 2);
  EXPECT_EQ(song->numPatterns, 3);

  // No orders in use: whatever the table holds names nothing.
  source.orders = {};
  bytes = xmw::Write(source);
  // A nonzero table entry with a song length of 0 must still leave the used count at 0.
  bytes[80] = 77;
  song = Load(bytes);
  ASSERT_TRUE(song) << Reason();
  EXPECT_TRUE(SongInvariantsHold(song.get()));
  EXPECT_EQ(song->usedPatterns, 0);
  EXPECT_EQ(song->numPatterns, 3);
}

TEST(LoaderInstruments, FieldsAreStoredAsReadAndTheFadeoutDoubled) {
  // Each pair is the fadeout in the file and the one expected after loading. Doubling keeps only
  // 16 bits: 0x8000 × 2 = 0x10000 gives 0, and 0xFFFF × 2 = 0x1FFFE gives 0xFFFE.
  const uint16_t fadeouts[][2] = {{0x0100, 0x0200}, {0x8000, 0}, {0x7FFF, 0xFFFE}, {0xFFFF, 0xFFFE}, {0, 0}, {3, 6}};
  xmw::Song source = TwoChannelSong();
  for (const auto& f : fadeouts) {
    xmw::Instrument ins;
    ins.samples.push_back(MakeSample({1, 2}, false));
    ins.fadeout = f[0];
    // n × 7 % 20 yields 16 to 19 as well, beyond the one sample the instrument holds. Those
    // entries must be stored as read, not changed.
    for (int n = 0; n < 96; n++) ins.keymap[n] = (uint8_t)(n * 7 % 20);  // includes 16..19
    ins.keymap[95] = 255;
    ins.vibratoType = 2;
    ins.vibratoSweep = 3;
    ins.vibratoDepth = 4;
    ins.vibratoRate = 5;
    ins.volume.points = {{0, 10}, {5, 20}, {9, 30}};
    ins.volume.sustain = 1;
    ins.volume.loopStart = 0;
    ins.volume.loopEnd = 2;
    ins.volume.type = ENV_ON | ENV_SUSTAIN | ENV_LOOP;
    ins.pan.points = {{0, 32}, {3, 0}};
    ins.pan.sustain = 1;
    ins.pan.type = ENV_ON | ENV_SUSTAIN;
    source.instruments.push_back(ins);
  }
  SongPtr song = Load(xmw::Write(source));
  ASSERT_TRUE(song) << Reason();
  EXPECT_TRUE(SongInvariantsHold(song.get()));
  for (size_t i = 0; i < std::size(fadeouts); i++) {
    const Instrument& ins = song->instruments[i];
    EXPECT_EQ(ins.fadeout, fadeouts[i][1]) << "file value " << fadeouts[i][0];
    // The file's own fadeout value is kept beside the doubled one.
    EXPECT_EQ(ins.fadeoutInFile, fadeouts[i][0]);
    for (int n = 0; n < 95; n++) ASSERT_EQ(ins.keymap[n], n * 7 % 20) << n;
    EXPECT_EQ(ins.keymap[95], 255);
    EXPECT_EQ(ins.vibratoType, 2);
    EXPECT_EQ(ins.vibratoSweep, 3);
    EXPECT_EQ(ins.vibratoDepth, 4);
    EXPECT_EQ(ins.vibratoRate, 5);
    EXPECT_EQ(ins.numVolumePoints, 3);
    EXPECT_EQ(ins.volumePoints[2].x, 9);
    EXPECT_EQ(ins.volumePoints[2].y, 30);
    EXPECT_EQ(ins.volumeSustain, 1);
    EXPECT_EQ(ins.volumeLoopEnd, 2);
    EXPECT_EQ(ins.volumeType, ENV_ON | ENV_SUSTAIN | ENV_LOOP);
    EXPECT_EQ(ins.numPanPoints, 2);
    EXPECT_EQ(ins.panPoints[0].y, 32);
    EXPECT_EQ(ins.panType, ENV_ON | ENV_SUSTAIN);
    // Envelope entries past the point count must be zero: index 12 of either envelope and index 19
    // of the volume points.
    EXPECT_EQ(ins.volumePoints[12].x | ins.volumePoints[19].y | ins.panPoints[12].x, 0);
  }
}

TEST(LoaderInstruments, EnvelopesAreKeptWithinTheirPoints) {
  struct Case {
    const char* what;
    int points;  // points written, levels from the list below
    int countByte;  // -1: the number of points
    uint8_t sustain, loopStart, loopEnd, type;
    uint8_t expectedCount, expectedType;
  } cases[] = {
      {"valid envelope kept", 3, -1, 1, 0, 2, 7, 3, 7},
      {"single-point loop kept", 3, -1, 0, 1, 1, 5, 3, 5},
      {"one point is off", 1, -1, 0, 0, 0, 7, 1, 0},
      {"no point is off", 0, -1, 0, 0, 0, 1, 0, 0},
      {"13 points become 12", 13, -1, 12, 0, 11, 7, 12, 5},
      {"a count of 200 becomes 12", 12, 200, 11, 0, 11, 7, 12, 7},
      {"sustain at the count", 3, -1, 3, 0, 2, 7, 3, 5},
      {"loop end at the count", 3, -1, 1, 1, 3, 7, 3, 3},
      {"loop start at the count", 3, -1, 1, 3, 3, 5, 3, 1},
      {"loop end before its start", 3, -1, 1, 2, 1, 7, 3, 3},
  };
  // Levels above 64 (65, 1000 and 0xFFFF) must load as 64, and the others as written.
  const uint16_t levels[13] = {64, 65, 1000, 0, 64, 0xFFFF, 3, 4, 5, 6, 7, 8, 9};
  for (const Case& c : cases) {
    xmw::Song source = TwoChannelSong();
    xmw::Instrument ins;
    ins.samples.push_back(MakeSample({1}, false));
    for (int k = 0; k < c.points; k++) ins.volume.points.push_back({(uint16_t)(k * 4), levels[k]});
    ins.volume.sustain = c.sustain;
    ins.volume.loopStart = c.loopStart;
    ins.volume.loopEnd = c.loopEnd;
    ins.volume.type = c.type;
    // The pan envelope copies the volume envelope, so both go through the same case and must give
    // the same result.
    ins.pan = ins.volume;
    source.instruments.push_back(ins);
    std::vector<uint8_t> bytes = xmw::Write(source);
    if (c.countByte >= 0) {
      size_t s = FindLayout(bytes).instruments[0];
      // Both count bytes, at instrument offsets 225 and 226, are set to the case's value; a count
      // of 200 must come out as 12.
      bytes[s + 225] = bytes[s + 226] = (uint8_t)c.countByte;
    }
    SongPtr song = Load(bytes);
    ASSERT_TRUE(song) << c.what << ": " << Reason();
    EXPECT_TRUE(SongInvariantsHold(song.get())) << c.what;
    const Instrument& loaded = song->instruments[0];
    EXPECT_EQ(loaded.numVolumePoints, c.expectedCount) << c.what;
    EXPECT_EQ(loaded.numPanPoints, c.expectedCount) << c.what;
    EXPECT_EQ(loaded.volumeType, c.expectedType) << c.what;
    EXPECT_EQ(loaded.panType, c.expectedType) << c.what;
    // Tracker playback reads the file's own bits.
    EXPECT_EQ(loaded.volumeTypeInFile, c.type) << c.what;
    EXPECT_EQ(loaded.panTypeInFile, c.type) << c.what;
    // Only the first 12 points are kept, so a 13th is never compared.
    for (int k = 0; k < c.points && k < 12; k++) {
      uint16_t expected = levels[k] > 64 ? 64 : levels[k];
      EXPECT_EQ(loaded.volumePoints[k].y, expected) << c.what << " point " << k;
      EXPECT_EQ(loaded.panPoints[k].y, expected) << c.what << " point " << k;
      EXPECT_EQ(loaded.volumePoints[k].x, k * 4) << c.what << " point " << k;
    }
  }
}

TEST(LoaderInstruments, AnInstrumentWithoutSamplesUsesEmptySampleAndEndsAtItsHeaderSize) {
  // Header sizes other than 29 move where an instrument without samples ends. Instrument 2 must
  // still be read from the right place in every case.
  for (uint32_t headerSize : {0u, 29u, 60u, 263u}) {  // 0: the writer's standard 29
    xmw::Song source = SmallSong();
    source.instruments[1].headerSize = headerSize;
    // A header size of 300 for the next instrument puts its sample headers at its start + 300, so
    // that instrument's reading also relies on its header size.
    source.instruments[2].headerSize = 300;  // sample headers start at S + 300
    source.instruments[2].fadeout = 0x11;
    SongPtr song = Load(xmw::Write(source));
    ASSERT_TRUE(song) << headerSize << ": " << Reason();
    EXPECT_TRUE(SongInvariantsHold(song.get()));
    const Instrument& empty = song->instruments[1];
    EXPECT_EQ(empty.numSamples, 0);
    // All 16 sample slots of an instrument with no samples point at the one shared emptySample.
    for (int j = 0; j < 16; j++) EXPECT_EQ(empty.samples[j], &emptySample) << j;
    const Instrument& next = song->instruments[2];
    // The file's 0x11 is doubled to 0x22, which shows this instrument's header was read at the
    // right offset.
    EXPECT_EQ(next.fadeout, 0x22);
    ASSERT_EQ(next.numSamples, 1);
    EXPECT_EQ(next.samples[0]->length, 6u);
    // The sample length and values come from the sample SmallSong builds for this instrument.
    EXPECT_EQ(next.samples[0]->data[2], -3000);
  }
  // The shared empty sample has no data and zero length, loop mode and volume.
  EXPECT_EQ(emptySample.data, nullptr);
  EXPECT_EQ(emptySample.length | emptySample.loopMode | emptySample.defaultVolume, 0u);
}

TEST(LoaderInstruments, SixteenSamplesLoad) {
  xmw::Song source = TwoChannelSong();
  xmw::Instrument ins;
  // Odd indices are 16-bit and even ones 8-bit, so both widths load side by side in one
  // instrument.
  for (int j = 0; j < 16; j++) ins.samples.push_back(MakeSample({(int16_t)j, (int16_t)(j + 1)}, j % 2 == 1));
  for (int n = 0; n < 96; n++) ins.keymap[n] = (uint8_t)(n % 16);
  source.instruments.push_back(ins);
  SongPtr song = Load(xmw::Write(source));
  ASSERT_TRUE(song) << Reason();
  EXPECT_TRUE(SongInvariantsHold(song.get()));
  ASSERT_EQ(song->instruments[0].numSamples, 16);
  for (int j = 0; j < 16; j++) {
    const Sample* s = song->instruments[0].samples[j];
    EXPECT_EQ(s->length, 2u) << j;
    // 8-bit frames load into the upper byte, so an 8-bit value v reads back as v × 256.
    int scale = j % 2 == 1 ? 1 : 256;
    EXPECT_EQ(s->data[1], (j + 1) * scale) << j;
  }
}

// --- Samples ---

// A song whose only instrument holds the given samples.
std::vector<uint8_t> SamplesSong(const std::vector<xmw::Sample>& samples) {
  xmw::Song source = TwoChannelSong();
  xmw::Instrument ins;
  ins.samples = samples;
  source.instruments.push_back(ins);
  return xmw::Write(source);
}

TEST(LoaderSamples, DeltaDataDecodesInSixteenBitsThatWrap) {
  // 8-bit deltas 0x01, 0x01, 0xFE and 16-bit deltas 0x0100, 0x0100, 0xFE00.
  std::vector<uint8_t> bytes = SamplesSong({MakeSample({0, 0, 0}, false), MakeSample({0, 0, 0}, true)});
  Layout layout = FindLayout(bytes);
  size_t d8 = layout.sampleData[0][0], d16 = layout.sampleData[0][1];
  const uint8_t deltas8[] = {0x01, 0x01, 0xFE};
  const uint8_t deltas16[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0xFE};
  // 8-bit sums: 1, 1 + 1 = 2, and 2 + 0xFE = 0x100, which wraps to 0. In the upper byte these give
  // 0x0100, 0x0200 and 0. The 16-bit little-endian deltas 0x0100, 0x0100 and 0xFE00 sum to the
  // same values.
  std::copy(std::begin(deltas8), std::end(deltas8), bytes.begin() + d8);
  std::copy(std::begin(deltas16), std::end(deltas16), bytes.begin() + d16);
  SongPtr song = Load(bytes);
  ASSERT_TRUE(song) << Reason();
  EXPECT_TRUE(SongInvariantsHold(song.get()));
  for (int j = 0; j < 2; j++) {
    const Sample* s = song->instruments[0].samples[j];
    // Both widths load as 16-bit frames.
    EXPECT_EQ(s->bits, 16) << j;
    ASSERT_EQ(s->length, 3u) << j;
    EXPECT_EQ(s->data[0], 0x0100) << j;
    EXPECT_EQ(s->data[1], 0x0200) << j;
    EXPECT_EQ(s->data[2], 0x0000) << j;
  }

  // Round trips through the extremes: 8-bit values land in the upper byte.
  song = Load(SamplesSong({MakeSample({127, -128, 0, -1, 100}, false), MakeSample({32767, -32768, 0, -1}, true)}));
  ASSERT_TRUE(song) << Reason();
  // 127 × 256 = 32512, -128 × 256 = -32768, and -1 becomes -256.
  const int16_t expected8[] = {127 * 256, -128 * 256, 0, -256, 100 * 256};
  const int16_t expected16[] = {32767, -32768, 0, -1};
  for (int k = 0; k < 5; k++) EXPECT_EQ(song->instruments[0].samples[0]->data[k], expected8[k]) << k;
  for (int k = 0; k < 4; k++) EXPECT_EQ(song->instruments[0].samples[1]->data[k], expected16[k]) << k;
}


// The deltas are summed many values at a time where the processor allows, with the rest
// one at a time: every length around those steps, both widths, with sums that wrap, must
// give back the values the file was written from.
TEST(LoaderSamples, DeltaDataRoundTripsAtEveryLengthAroundTheBlockSteps) {
  uint32_t seed = 12345;
  // A fixed seed gives the same values on every run, so a failing length and frame can be
  // repeated.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (bool sixteen : {false, true}) {
    // Lengths of 1 to 1000 fall just below, at and just above multiples of 8, 16 and 32.
    for (size_t length : {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 100, 1000}) {
      std::vector<int16_t> values(length);
      for (int16_t& v : values) v = (int16_t)(next() >> 16);
      if (!sixteen) {
        // Dividing by 256 brings values into -128..127 for 8-bit samples; -32768 / 256 is -128.
        for (int16_t& v : values) v = (int16_t)(v / 256);
      }
      SongPtr song = Load(SamplesSong({MakeSample(values, sixteen)}));
      ASSERT_TRUE(song) << Reason();
      EXPECT_TRUE(SongInvariantsHold(song.get())) << length;  // the frames after the end among them
      const Sample* s = song->instruments[0].samples[0];
      ASSERT_EQ(s->length, length);
      int scale = sixteen ? 1 : 256;
      for (size_t k = 0; k < length; k++) {
        ASSERT_EQ(s->data[k], values[k] * scale) << (sixteen ? "16" : "8") << "-bit, length " << length << ", frame " << k;
      }
    }
  }
}
TEST(LoaderSamples, SampleHeaderFields) {
  xmw::Sample s = MakeSample({1, 2, 3}, false);
  // A volume of 200 is above any cap the loader might apply, and it must still load as 200.
  s.volume = 200;  // stored as read
  s.finetune = -16;
  s.pan = 255;
  s.relativeNote = -12;
  SongPtr song = Load(SamplesSong({s}));
  ASSERT_TRUE(song) << Reason();
  const Sample* loaded = song->instruments[0].samples[0];
  EXPECT_EQ(loaded->defaultVolume, 200);
  EXPECT_EQ(loaded->finetune, -16);
  // 255 comes back as 255, not as -1.
  EXPECT_EQ(loaded->defaultPan, 255);  // widened, not sign-extended
  EXPECT_EQ(loaded->relativeNote, -12);
}

TEST(LoaderSamples, SixteenBitByteCountsAreHalvedAndAnOddByteIsLeft) {
  // Header says 1001 bytes: 500 frames, 1000 bytes read, so the next sample's data
  // starts at the odd byte.
  std::vector<int16_t> frames(500, 7);
  // The first sample is 16-bit with 500 frames and a forward loop of 4 frames from frame 3. The
  // second is 8-bit with three frames.
  std::vector<uint8_t> bytes = SamplesSong({MakeSample(frames, true, xmw::kForward, 3, 4),
                                            MakeSample({0, 0, 0}, false)});
  Layout layout = FindLayout(bytes);
  size_t h = layout.sampleHeaders[0][0];
  // 1001 bytes halve to 500 frames, and only 1000 bytes are read.
  Put32(bytes, h, 1001);
  // 7 bytes halve to 3 frames, with the odd byte dropped.
  Put32(bytes, h + 4, 7);   // loop start 3 frames
  // 9 bytes halve to 4 frames.
  Put32(bytes, h + 8, 9);   // loop length 4 frames
  // The inserted byte is the odd byte the loader does not read, so the second sample's data begins
  // with it. Its delta of 0x05 loads as 0x0500.
  bytes.insert(bytes.begin() + layout.sampleData[0][1], 0x05);
  SongPtr song = Load(bytes);
  ASSERT_TRUE(song) << Reason();
  EXPECT_TRUE(SongInvariantsHold(song.get()));
  const Sample* s = song->instruments[0].samples[0];
  EXPECT_EQ(s->length, 500u);
  EXPECT_EQ(s->loopStart, 3u);
  EXPECT_EQ(s->loopLength, 4u);
  EXPECT_EQ(s->data[499], 7);
  EXPECT_EQ(song->instruments[0].samples[1]->data[0], 0x0500);
}

TEST(LoaderSamples, TypeByteGivesLoopModeAndBits) {
  struct Case {
    uint8_t type, mode;
    uint32_t length, loopStart, loopLength;  // frames, from 16 bytes with a loop at bytes 4..11
  } cases[] = {
      {0x00, LOOP_NONE, 16, 0, 16},     {0x01, LOOP_FORWARD, 16, 4, 8},  {0x02, LOOP_PINGPONG, 16, 4, 8},
      {0x03, LOOP_PINGPONG, 16, 4, 8},  {0x10, LOOP_NONE, 8, 0, 8},      {0x11, LOOP_FORWARD, 8, 2, 4},
      {0x12, LOOP_PINGPONG, 8, 2, 4},   {0x13, LOOP_PINGPONG, 8, 2, 4},  {0xED, LOOP_FORWARD, 16, 4, 8},
      {0x0C, LOOP_NONE, 16, 0, 16},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> frames;
    for (int k = 0; k < 16; k++) frames.push_back((int16_t)(k * 5 - 40));
    std::vector<uint8_t> bytes = SamplesSong({MakeSample(frames, false, xmw::kForward, 4, 8)});
    // Offset 14 of the sample header is the type byte.
    bytes[FindLayout(bytes).sampleHeaders[0][0] + 14] = c.type;
    SongPtr song = Load(bytes);
    ASSERT_TRUE(song) << (int)c.type << ": " << Reason();
    EXPECT_TRUE(SongInvariantsHold(song.get())) << (int)c.type;
    const Sample* s = song->instruments[0].samples[0];
    EXPECT_EQ(s->loopMode, c.mode) << (int)c.type;
    EXPECT_EQ(s->length, c.length) << (int)c.type;
    EXPECT_EQ(s->loopStart, c.loopStart) << (int)c.type;
    EXPECT_EQ(s->loopLength, c.loopLength) << (int)c.type;
    EXPECT_EQ(s->bits, 16) << (int)c.type;
  }
}

TEST(LoaderSamples, GuardValueFollowsTheLoop) {
  const std::vector<int16_t> frames = {0, 20, 40, 60, 50, 30, 10, -20};
  struct Case {
    const char* what;
    xmw::LoopType loop;
    uint32_t loopStart, loopLength, guardIndex;
    // Forward loop 2..5: index 6 gets frames[2] = 40. Ping-pong 2..5: index 6 gets frames[5] = 30.
    // Loops ending at frame 8 put the guard at index 8: 60 (frames[3]) forward, -20 (frames[7])
    // ping-pong. With no loop, index 8 is 0.
    int16_t guard;  // in 8-bit units
  } cases[] = {
      {"forward loop inside: copy of the loop start", xmw::kForward, 2, 4, 6, 40},
      {"ping-pong inside: copy of the last loop frame", xmw::kPingPong, 2, 4, 6, 30},
      {"forward loop to the end: guard at length", xmw::kForward, 3, 5, 8, 60},
      {"ping-pong to the end: guard at length", xmw::kPingPong, 3, 5, 8, -20},
      {"no loop: zero at length", xmw::kNoLoop, 0, 0, 8, 0},
  };
  for (const Case& c : cases) {
    for (bool sixteen : {false, true}) {
      SongPtr song = Load(SamplesSong({MakeSample(frames, sixteen, c.loop, c.loopStart, c.loopLength)}));
      ASSERT_TRUE(song) << c.what << ": " << Reason();
      EXPECT_TRUE(SongInvariantsHold(song.get())) << c.what;
      const Sample* s = song->instruments[0].samples[0];
      int scale = sixteen ? 1 : 256;
      EXPECT_EQ(s->data[c.guardIndex], c.guard * scale) << c.what << (sixteen ? " 16-bit" : " 8-bit");
      // Only the guard slot changes; the frame before it stays as written.
      EXPECT_EQ(s->data[c.guardIndex - 1], frames[c.guardIndex - 1] * scale) << c.what;
      // Slots from 9 to 15 stay zero, so the guard writes no further than the slot it is meant
      // for.
      for (uint32_t k = 9; k < 16; k++) EXPECT_EQ(s->data[k], 0) << c.what << " index " << k;
    }
  }
}

TEST(LoaderSamples, LoopsAreRepairedToFitTheSample) {
  struct Case {
    const char* what;
    uint8_t type;
    uint32_t loopStartBytes, loopLengthBytes;  // of a 10-frame sample (20 bytes when 16-bit)
    uint8_t mode;
    uint32_t loopStart, loopLength;
  } cases[] = {
      {"zero-length forward loop", 0x01, 4, 0, LOOP_NONE, 0, 10},
      {"zero-length ping-pong loop", 0x02, 4, 0, LOOP_NONE, 0, 10},
      {"16-bit loop of one byte is zero frames", 0x11, 4, 1, LOOP_NONE, 0, 10},
      {"loop starting at the length", 0x01, 10, 4, LOOP_NONE, 0, 10},
      {"loop starting beyond the length", 0x02, 12, 4, LOOP_NONE, 0, 10},
      {"loop start that would overflow", 0x01, 0xFFFFFFF0u, 0x20, LOOP_NONE, 0, 10},
      {"loop running past the end is cut", 0x01, 6, 8, LOOP_FORWARD, 6, 4},
      {"ping-pong running past the end is cut", 0x02, 6, 8, LOOP_PINGPONG, 6, 4},
      {"huge loop length is cut", 0x01, 2, 0xFFFFFFFFu, LOOP_FORWARD, 2, 8},
      {"16-bit loop cut", 0x11, 18, 6, LOOP_FORWARD, 9, 1},
      {"no loop ignores the loop fields", 0x00, 50, 70, LOOP_NONE, 0, 10},
  };
  for (const Case& c : cases) {
    // The loop type and width come from the case's type byte, so the written sample's width must
    // match bit 4.
    bool sixteen = c.type & 0x10;
    std::vector<int16_t> frames = {5, 10, 15, 20, 25, 30, 35, 40, 45, 50};
    std::vector<uint8_t> bytes = SamplesSong({MakeSample(frames, sixteen)});
    size_t h = FindLayout(bytes).sampleHeaders[0][0];
    // These header fields are overwritten after writing, so the loader sees the raw byte values of
    // each case.
    Put32(bytes, h + 4, c.loopStartBytes);
    Put32(bytes, h + 8, c.loopLengthBytes);
    bytes[h + 14] = c.type;
    SongPtr song = Load(bytes);
    ASSERT_TRUE(song) << c.what << ": " << Reason();
    EXPECT_TRUE(SongInvariantsHold(song.get())) << c.what;
    const Sample* s = song->instruments[0].samples[0];
    EXPECT_EQ(s->length, 10u) << c.what;
    EXPECT_EQ(s->loopMode, c.mode) << c.what;
    EXPECT_EQ(s->loopStart, c.loopStart) << c.what;
    EXPECT_EQ(s->loopLength, c.loopLength) << c.what;
  }
}

TEST(LoaderSamples, ASampleOfLengthZeroHasNoData) {
  std::vector<uint8_t> bytes = SamplesSong({MakeSample({}, false, xmw::kForward, 0, 0), MakeSample({}, true),
                                            MakeSample({3}, false)});
  size_t h = FindLayout(bytes).sampleHeaders[0][0];
  // Loop fields of 5 bytes on a sample of length 0 must still give no loop and no data.
  Put32(bytes, h + 4, 5);  // a loop on an empty sample
  Put32(bytes, h + 8, 5);
  SongPtr song = Load(bytes);
  ASSERT_TRUE(song) << Reason();
  EXPECT_TRUE(SongInvariantsHold(song.get()));
  for (int j = 0; j < 2; j++) {
    const Sample* s = song->instruments[0].samples[j];
    EXPECT_EQ(s->length, 0u);
    EXPECT_EQ(s->data, nullptr);
    EXPECT_EQ(s->loopLength, 0u);
    EXPECT_EQ(s->loopMode, LOOP_NONE);
  }
  // The empty samples before it take no bytes, so the third sample's single delta of 3 loads as 3
  // × 256.
  EXPECT_EQ(song->instruments[0].samples[2]->data[0], 3 * 256);
}

// --- The sample-load callback ---

struct CallbackCall {
  // The arguments of one callback call, and whether the whole buffer held only zeros on entry.
  int32_t byteCount, bits, instrument, sample;
  bool zeroFilled;
};
// Global so the plain callback function can record into it; each test that uses it clears it
// first.
std::vector<CallbackCall> callbackCalls;

void SupplySamples(void* buffer, int32_t byteCount, int32_t bits, int32_t instrumentIndex, int32_t sampleIndex) {
  uint8_t* bytes = (uint8_t*)buffer;
  // 16-bit byte counts halve to frames, so 6 bytes are 3 frames.
  int32_t frames = bits == 16 ? byteCount / 2 : byteCount;
  bool zero = true;
  // Checks that frames × 2 + 16 bytes of the buffer are zero, for either width. The loader must
  // hand over a zero-filled buffer at least that long.
  for (int32_t k = 0; k < frames * 2 + 16; k++) zero = zero && bytes[k] == 0;  // the whole block is there
  callbackCalls.push_back({byteCount, bits, instrumentIndex, sampleIndex, zero});
  // Plain values, not deltas: 8-bit 10, 20, 30 ...; 16-bit 1000, 2000, ...
  for (int32_t k = 0; k < frames; k++) {
    if (bits == 16) {
      int16_t v = (int16_t)(1000 * (k + 1));
      bytes[2 * k] = (uint8_t)v;
      bytes[2 * k + 1] = (uint8_t)(v >> 8);
    } else {
      bytes[k] = (uint8_t)(10 * (k + 1));
    }
  }
}

// The file's sample blocks are skipped, not decoded, when the callback is given, and the
// callback's bytes are used as plain values.
TEST(LoaderSamples, TheSampleLoadCallbackSuppliesPlainDataAndTheFileBlockIsSkipped) {
  xmw::Song source = TwoChannelSong();
  xmw::Instrument a, b;
  a.samples.push_back(MakeSample({9, 9, 9, 9, 9}, false, xmw::kForward, 1, 4));
  a.samples.push_back(MakeSample({9, 9, 9}, true, xmw::kPingPong, 0, 3));
  b.samples.push_back(MakeSample({9, 9}, true));
  // This volume lies in the header that follows instrument 0's skipped sample data. It only loads
  // as 33 if those blocks were skipped by exactly their size.
  b.samples[0].volume = 33;  // read right after the skipped blocks
  b.fadeout = 0x40;
  source.instruments = {a, b};
  callbackCalls.clear();
  SongPtr song = Load(xmw::Write(source), SupplySamples);
  ASSERT_TRUE(song) << Reason();
  EXPECT_TRUE(SongInvariantsHold(song.get()));
  ASSERT_EQ(callbackCalls.size(), 3u);
  // One call per sample, in file order, with zero-based instrument and sample indices. The byte
  // counts are 5 for five 8-bit frames, 6 for three 16-bit frames and 4 for two.
  const CallbackCall expected[] = {{5, 8, 0, 0, true}, {6, 16, 0, 1, true}, {4, 16, 1, 0, true}};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(callbackCalls[k].byteCount, expected[k].byteCount) << k;
    EXPECT_EQ(callbackCalls[k].bits, expected[k].bits) << k;
    EXPECT_EQ(callbackCalls[k].instrument, expected[k].instrument) << k;
    EXPECT_EQ(callbackCalls[k].sample, expected[k].sample) << k;
    EXPECT_TRUE(callbackCalls[k].zeroFilled) << k;
  }
  const Sample* s8 = song->instruments[0].samples[0];
  const int16_t plain8[] = {10 * 256, 20 * 256, 30 * 256, 40 * 256, 50 * 256};
  for (int k = 0; k < 5; k++) EXPECT_EQ(s8->data[k], plain8[k]) << k;  // not delta-decoded
  // The forward loop starts at 1 with length 4, so the guard at index 5 copies data[1].
  EXPECT_EQ(s8->data[5], s8->data[1]);  // guard of the forward loop 1..4
  EXPECT_EQ(s8->bits, 16);
  const Sample* s16 = song->instruments[0].samples[1];
  EXPECT_EQ(s16->data[2], 3000);
  // The ping-pong loop covers frames 0..2, so the guard at index 3 copies the last loop frame,
  // 3000.
  EXPECT_EQ(s16->data[3], 3000);  // ping-pong guard
  // The file's 0x40 is doubled, which shows instrument 1 was read at the right offset after the
  // skipped data.
  EXPECT_EQ(song->instruments[1].fadeout, 0x80);
  EXPECT_EQ(song->instruments[1].samples[0]->defaultVolume, 33);
  EXPECT_EQ(song->instruments[1].samples[0]->data[1], 2000);
}

}  // namespace
