// Tracker playback, the effects tick by tick: each case is a few rows of one channel, and
// the value one field holds after each tick of the rows that matter.
#include <gtest/gtest.h>

#include "tracker_fixture.h"

using namespace trackertest;

namespace {

enum Field { PERIOD, OUT_PERIOD, VOLUME, OUT_VOLUME, OUT_PAN, GLOBAL_VOLUME };

int Read(const TrackerSong& t, Field field) {
  switch (field) {
    case PERIOD:
      return t.Ch(0).period;
    case OUT_PERIOD:
      return t.Ch(0).outPeriod;
    case VOLUME:
      return t.Ch(0).volume;
    case OUT_VOLUME:
      return t.Ch(0).outVolume;
    case OUT_PAN:
      return t.Ch(0).outPan;
    default:
      return t.player.globalVolume;
  }
}

struct EffectCase {
  const char* name;
  std::vector<NoteCell> rows;  // channel 0, from row 0; speed 6
  Field field;
  int fromRow;                 // first row traced
  std::vector<int> expected;   // after each tick of the traced rows
};

const NoteCell Note(uint8_t volumeByte = 0, uint8_t effect = 0, uint8_t parameter = 0) {
  return NoteCell{kC4, 1, volumeByte, effect, parameter};
}
const NoteCell Cell(uint8_t effect, uint8_t parameter, uint8_t volumeByte = 0) {
  return NoteCell{0, 0, volumeByte, effect, parameter};
}

void RunCases(const std::vector<EffectCase>& cases) {
  for (const auto& c : cases) {
    TrackerSong t(1);
    for (size_t r = 0; r < c.rows.size(); r++) t.At((int)r, 0) = c.rows[r];
    t.Begin();
    t.Step(6 * c.fromRow);
    std::vector<int> values = t.Trace((int)c.expected.size(), [&] { return Read(t, c.field); });
    EXPECT_EQ(values, c.expected) << c.name;
  }
}

TEST(TrackerEffects, Pitch) {
  RunCases({
      // Arpeggio counts its three notes back from the row's end: y, x, base, y, x at speed 6;
      // the next row without it gives the base back on tick 0.
      {"0xy order", {Note(0, 0x00, 0x37), Cell(0, 0)}, OUT_PERIOD, 0, {4608, 4160, 4416, 4608, 4160, 4416, 4608}},
      {"1xx and 2xx keep memories of their own",
       {Note(0, 0x01, 0x02), Cell(0x01, 0x00), Cell(0x02, 0x00)}, PERIOD, 1,
       {4568, 4560, 4552, 4544, 4536, 4528, 4528, 4528}},
      {"E1x and E2x on tick 0 with their own memories",
       {Note(0, 0x0E, 0x12), Cell(0x0E, 0x10), Cell(0x0E, 0x20), Cell(0x0E, 0x23)}, PERIOD, 0,
       {4600, 4600, 4600, 4600, 4600, 4600, 4592, 4592, 4592, 4592, 4592, 4592, 4592, 4592, 4592, 4592, 4592,
        4592, 4604}},
      {"X1x and X2x: one period unit a step",
       {Note(0, FX_X, 0x13), Cell(FX_X, 0x10), Cell(FX_X, 0x21)}, PERIOD, 1, {4602, 4602, 4602, 4602, 4602, 4602, 4603}},
      // Vibrato 48: phase steps of 16 (a quarter cycle in 16 ticks), depth 8: the sine's
      // 0, 97, 180, 235, 255 x 8 / 32 below the period (pitch down first).
      {"4xy from tick 1", {Note(0, 0x04, 0x48), Cell(0, 0)}, OUT_PERIOD, 0, {4608, 4608, 4632, 4653, 4666, 4671, 4608}},
      {"4xy continues its phase into the next row",
       {Note(0, 0x04, 0x48), Cell(0x04, 0x00)}, OUT_PERIOD, 1, {4671, 4666, 4653, 4632, 4608, 4584}},
      {"E41 ramp wave", {Note(0, 0x0E, 0x41), Cell(0x04, 0x48)}, OUT_PERIOD, 1, {4608, 4608, 4616, 4624, 4632, 4640}},
      {"volume-column vibrato Sx / Vx",
       {Note(0xA4), Cell(0, 0, 0xB8)}, OUT_PERIOD, 1, {4608, 4608, 4632, 4653, 4666, 4671}},
  });
}

TEST(TrackerEffects, Volume) {
  RunCases({
      {"Axy and the memory 5 and 6 share", {Note(0x30, 0x0A, 0x02), Cell(0x06, 0x00), Cell(0x0A, 0x00)}, VOLUME, 0,
       {32, 30, 28, 26, 24, 22, 22, 20, 18, 16, 14, 12, 12, 10, 8, 6, 4, 2}},
      {"A with both nibbles slides up", {Note(0x30, 0x0A, 0x4F)}, VOLUME, 0, {32, 36, 40, 44, 48, 52}},
      {"EAx and EBx keep their own memories", {Note(0x30, 0x0E, 0xA4), Cell(0x0E, 0xB0), Cell(0x0E, 0xA0)}, VOLUME, 0,
       {36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 40}},
      {"Cxx above 64 is 64", {Note(0, 0x0C, 0x50)}, VOLUME, 0, {64}},
      {"volume column: slides on the later ticks only", {Note(0x30), Cell(0, 0, 0x62)}, VOLUME, 1,
       {32, 30, 28, 26, 24, 22}},
      {"volume column: fine slides on tick 0 only", {Note(0x30), Cell(0, 0, 0x93)}, VOLUME, 1,
       {35, 35, 35, 35, 35, 35}},
      // Tremolo 48 on volume 32: 0, 97, 180, 235, 255 x 8 / 64 above it; outVolume only.
      {"7xy", {Note(0x30, 0x07, 0x48)}, OUT_VOLUME, 0, {32, 32, 44, 54, 61, 63}},
      {"7xy leaves the channel's volume", {Note(0x30, 0x07, 0x48)}, VOLUME, 0, {32, 32, 32, 32, 32, 32}},
      // Tremor T12: sounding two ticks, silent three; the silence carries into the next row
      // until its first later tick.
      {"Txy", {Note(0, FX_T, 0x12), Cell(FX_T, 0x00)}, OUT_VOLUME, 0, {64, 64, 64, 0, 0, 0, 0, 64, 64, 0, 0, 0}},
      {"Gxx caps at 64, Hxy slides", {Note(0, FX_G, 0x20), Cell(FX_H, 0x02), Cell(FX_H, 0x00), Cell(FX_G, 0x50)},
       GLOBAL_VOLUME, 0, {32, 32, 32, 32, 32, 32, 32, 30, 28, 26, 24, 22, 22, 20, 18, 16, 14, 12, 64}},
  });
}

TEST(TrackerEffects, Panning) {
  RunCases({
      {"8xx", {Note(0, 0x08, 0x40)}, OUT_PAN, 0, {0x40}},
      {"Pxy right and left with a memory", {Note(0, FX_P, 0x20), Cell(FX_P, 0x00), Cell(FX_P, 0x03)}, OUT_PAN, 0,
       {128, 130, 132, 134, 136, 138, 138, 140, 142, 144, 146, 148, 148, 145, 142, 139, 136, 133}},
      {"volume column Cx sets, Ex slides right", {Note(0xC4), Cell(0, 0, 0xE3)}, OUT_PAN, 0,
       {64, 64, 64, 64, 64, 64, 64, 67, 70, 73, 76, 79}},
      {"volume column Dx slides left, D0 jumps to the edge", {Note(0xD4), Cell(0, 0, 0xD0)}, OUT_PAN, 0,
       {128, 124, 120, 116, 112, 108, 108, 0, 0, 0, 0, 0}},
  });
}

}  // namespace
