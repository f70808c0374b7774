// Songs written with the XM writer and laid out the way musicians lay out theirs, for the
// render benchmark: each channel keeps one part (drums, bass, chords, lead, echo...), rows
// hold notes from C-3 to C-6 on samples of 8363 to 44100 Hz, instruments fade out and are
// keyed off, and notes follow one another on a channel while the one before still rings,
// so many voices keep looping after their envelope or fade-out has reached 0. The song
// jumps back (Bxx) and breaks patterns early (Dxx), changes speed and BPM (Fxx) and uses
// the common effects: arpeggio, portamento, tone portamento, vibrato, volume slides.
// The same arrangement always gives the same bytes.
#pragma once
#include <stdint.h>

#include <vector>

#include "mixer_songs.h"
#include "xmwriter/xm_writer.h"

namespace arranged_songs {

struct Arrangement {
  uint32_t seed;      // notes, sample noise and fills
  int channels;       // 4..32; the parts repeat across the channels
  uint16_t flags;     // bit 0: linear frequency table, else the Amiga table
  uint16_t speed;     // ticks per row at the start, 1..31
  uint16_t bpm;       // BPM at the start, 32..255
  int fillPercent;    // how often a part plays a note where it may, 0..100
  int volumePercent;  // the samples' volumes against the bank's, 0..100 (busier songs lower)
};

namespace detail {

using xmw::Lcg;

enum Part { kDrums, kBass, kChords, kLead, kPluck, kChip, kEcho, kLong, kPartCount };

// Instrument numbers of the bank below.
enum Bank : uint8_t { kKick = 1, kSnare, kHat, kSquare, kSaw, kBassIns, kPad, kLeadIns, kOneShot, kPluckIns };

// A sample of the bank: its wave (mixer_songs::Wave), its rate as a relative note and
// finetune (0/0 plays C-4 at 8363 Hz; +17 is 22050 Hz; +29/-28 is 44100 Hz).
struct SampleKind {
  bool sixteenBit;
  int frames, period;
  xmw::LoopType loop;
  uint32_t loopStart;  // frames; the loop runs to the end of the sample
  int8_t relativeNote, finetune;
  uint8_t volume;
};

inline xmw::Instrument MakeInstrument(const SampleKind& k, uint32_t seed, int volumePercent) {
  xmw::Instrument ins;
  ins.samples.push_back(mixer_songs::Wave(k.sixteenBit, k.frames, k.period, k.loop, k.loopStart, seed));
  ins.samples[0].relativeNote = k.relativeNote;
  ins.samples[0].finetune = k.finetune;
  ins.samples[0].volume = (uint8_t)(k.volume * volumePercent / 100);
  return ins;
}

// An envelope that holds at its sustain point until key-off, then fades out.
inline void Sustained(xmw::Instrument& ins, std::vector<std::pair<uint16_t, uint16_t>> points, uint8_t sustain,
                      uint16_t fadeout) {
  ins.volume.points = points;
  ins.volume.sustain = sustain;
  ins.volume.type = 3;
  ins.fadeout = fadeout;
}

// An envelope that decays to 0 on its own: the looped sample goes on silently.
inline void Decaying(xmw::Instrument& ins, std::vector<std::pair<uint16_t, uint16_t>> points) {
  ins.volume.points = points;
  ins.volume.type = 1;
}

inline void AddBank(xmw::Song& song, uint32_t seed, int volumePercent) {
  const SampleKind kinds[] = {
      {false, 3000, 60, xmw::kNoLoop, 0, 17, 0, 40},         // kick, 22050 Hz
      {false, 4000, 9, xmw::kNoLoop, 0, 17, 0, 32},          // snare
      {false, 1200, 4, xmw::kNoLoop, 0, 29, -28, 24},        // hat, 44100 Hz
      {false, 32, 32, xmw::kForward, 0, 24, 0, 24},          // chip square, one cycle
      {false, 64, 64, xmw::kForward, 0, 12, 0, 22},          // chip saw
      {true, 2048, 256, xmw::kForward, 0, 12, 0, 36},        // bass
      {true, 120000, 300, xmw::kForward, 87232, 17, 0, 20},  // pad: long, looped at its tail
      {false, 1000, 100, xmw::kPingPong, 200, 12, 0, 30},    // lead
      {true, 150000, 420, xmw::kNoLoop, 0, 29, -28, 28},     // one-shot phrase, 44100 Hz
      {true, 4096, 128, xmw::kForward, 0, 5, 0, 26},         // pluck
  };
  uint32_t s = seed;
  for (const SampleKind& k : kinds) song.instruments.push_back(MakeInstrument(k, s++, volumePercent));
  xmw::Instrument* ins = song.instruments.data();
  Decaying(ins[kSquare - 1], {{0, 64}, {4, 48}, {20, 24}, {40, 0}});
  Sustained(ins[kSaw - 1], {{0, 64}, {3, 50}, {12, 40}}, 2, 1024);
  Sustained(ins[kBassIns - 1], {{0, 64}, {6, 52}}, 1, 512);
  Sustained(ins[kPad - 1], {{0, 0}, {16, 64}, {40, 48}}, 2, 256);
  Sustained(ins[kLeadIns - 1], {{0, 48}, {2, 64}, {10, 56}}, 2, 400);
  Decaying(ins[kPluckIns - 1], {{0, 64}, {8, 32}, {24, 0}});
  ins[kLeadIns - 1].vibratoType = 0;
  ins[kLeadIns - 1].vibratoSweep = 16;
  ins[kLeadIns - 1].vibratoDepth = 3;
  ins[kLeadIns - 1].vibratoRate = 12;
}

// Note numbers: C-3 is 37, C-4 49, C-6 73. A minor-key progression of eight chords, one
// per 16 rows, so two patterns long.
inline uint8_t ChordRoot(int pattern, int row) {
  const uint8_t roots[] = {37, 45, 41, 43, 37, 44, 39, 43};
  return roots[(pattern * 4 + row / 16) % 8];
}
inline uint8_t ScaleNote(uint8_t root, int degree) {
  const uint8_t steps[] = {0, 2, 3, 5, 7, 8, 10};
  return (uint8_t)(root + 12 * (degree / 7) + steps[degree % 7]);
}

struct Writer {
  xmw::Pattern& pattern;
  Lcg& lcg;
  int fill;           // percent
  int volumePercent;  // Arrangement::volumePercent
  bool Roll(int percent) { return lcg.Below(100) < percent * fill / 100; }
  // A volume-column byte setting the volume (0..64), scaled like the samples' volumes.
  uint8_t Volume(int volume) const { return (uint8_t)(0x10 + volume * volumePercent / 100); }
  void Put(int row, int channel, uint8_t note, uint8_t instrument, uint8_t volume = 0, uint8_t effect = 0,
           uint8_t parameter = 0) {
    xmw::Cell& c = pattern.at(row, channel);
    c.note = note;
    c.instrument = instrument;
    c.volume = volume;
    c.effect = effect;
    c.parameter = parameter;
  }
  void Effect(int row, int channel, uint8_t effect, uint8_t parameter) {
    pattern.at(row, channel).effect = effect;
    pattern.at(row, channel).parameter = parameter;
  }
};

inline void WriteDrums(Writer& w, int c, int variant) {
  for (int row = 0; row < w.pattern.rows; row++) {
    if (row % 8 == 0 || (variant && row % 16 == 10)) {
      w.Put(row, c, 49, kKick);
    } else if (row % 8 == 4) {
      w.Put(row, c, 49, kSnare, w.Volume(48 + w.lcg.Below(17)));
    } else if (row % 2 == 0 && w.Roll(70)) {
      w.Put(row, c, (uint8_t)(61 + w.lcg.Below(3)), kHat, w.Volume(24 + w.lcg.Below(24)));
    }
  }
}

inline void WriteBass(Writer& w, int c, int pattern) {
  for (int row = 0; row < w.pattern.rows; row += 2) {
    uint8_t root = ChordRoot(pattern, row);
    if (row % 4 == 0 || w.Roll(40)) {
      bool slide = row % 16 == 8 && w.Roll(50);
      // A tone portamento slides from the note before; the rest start the note again.
      w.Put(row, c, (uint8_t)(root + (row % 8 == 4 ? 12 : 0)), kBassIns, 0, slide ? 0x03 : 0, slide ? 0x20 : 0);
      if (w.Roll(40)) w.Put(row + 1, c, 97, 0);
    }
  }
}

// Chords: three notes held for 16 rows on neighbouring channels, keyed off before the next.
inline void WriteChords(Writer& w, int c, int voice, int pattern) {
  for (int row = 0; row < w.pattern.rows; row += 16) {
    w.Put(row, c, ScaleNote((uint8_t)(ChordRoot(pattern, row) + 12), voice * 2), kPad, w.Volume(32));
    for (int r = row + 1; r < row + 8; r++) w.Effect(r, c, 0x0A, 0x01);  // dies away a little
    w.Put(row + 12, c, 97, 0);
  }
}

inline void WriteLead(Writer& w, int c, int pattern) {
  int row = 0;
  while (row < w.pattern.rows) {
    int length = 1 + w.lcg.Below(4);
    if (w.Roll(80)) {
      uint8_t note = ScaleNote((uint8_t)(ChordRoot(pattern, row) + 12), 2 + w.lcg.Below(12));
      int kind = w.lcg.Below(6);
      uint8_t effect = kind == 0 ? 0x03 : 0, parameter = kind == 0 ? 0x10 : 0;
      w.Put(row, c, note, kind == 0 ? 0 : kLeadIns, 0, effect, parameter);
      for (int r = row + 1; r < row + 2 * length && r < w.pattern.rows; r++) {
        if (kind == 1) w.Effect(r, c, 0x04, 0x46);                  // vibrato
        if (kind == 2) w.Effect(r, c, 0x0A, 0x02);                  // volume slide down
        if (kind == 3) w.Effect(r, c, (uint8_t)(1 + r % 2), 0x04);  // portamento up, down
      }
      if (kind == 4 && row + 2 * length < w.pattern.rows) w.Put(row + 2 * length, c, 97, 0);
    }
    row += 2 * length;
  }
}

inline void WritePluck(Writer& w, int c, int pattern) {
  for (int row = 0; row < w.pattern.rows; row += 3)
    if (w.Roll(60)) w.Put(row, c, ScaleNote(ChordRoot(pattern, row), 7 + w.lcg.Below(7)), kPluckIns);
}

// A chip channel: one note every 4 or 8 rows with an arpeggio over the chord, its
// envelope gone to 0 long before the next note.
inline void WriteChip(Writer& w, int c, int pattern) {
  bool saw = w.lcg.Below(2) != 0;
  for (int row = 0; row < w.pattern.rows; row += saw ? 8 : 4) {
    if (!w.Roll(75)) continue;
    w.Put(row, c, (uint8_t)(ChordRoot(pattern, row) + 24), saw ? kSaw : kSquare, 0, 0x00, 0x37);
    for (int r = row + 1; r < row + 3; r++) w.Effect(r, c, 0x00, 0x37);
    if (saw) w.Put(row + 6, c, 97, 0);
  }
}

inline void WriteLong(Writer& w, int c, int pattern) {
  if (pattern % 2 == 0) w.Put(0, c, (uint8_t)(ChordRoot(pattern, 0) + 12), kOneShot, w.Volume(24));
}

}  // namespace detail

// Patterns 0..5 of 64 rows, played 0 1 2 3 1 2 4 5 and back to the third order (B02):
// pattern 2 breaks at row 48 into row 8 of the next (D08); pattern 4 changes the speed
// and the BPM and pattern 5 puts them back.
inline xmw::Song ArrangedSong(const Arrangement& a) {
  using namespace detail;
  xmw::Song song;
  song.channels = (uint16_t)a.channels;
  song.flags = a.flags;
  song.speed = a.speed;
  song.bpm = a.bpm;
  AddBank(song, a.seed, a.volumePercent);
  Lcg lcg{a.seed};
  const Part parts[] = {kDrums, kBass, kLead, kChords, kChords, kChords, kPluck, kChip,
                        kEcho,  kDrums, kChip, kLong, kPluck, kLead, kEcho, kBass};
  for (int p = 0; p < 6; p++) {
    xmw::Pattern& pattern = song.AddPattern(64);
    Writer w{pattern, lcg, a.fillPercent, a.volumePercent};
    int chord = 0;
    for (int c = 0; c < a.channels; c++) {
      switch (parts[c % 16]) {
        case kDrums: WriteDrums(w, c, c / 16); break;
        case kBass: WriteBass(w, c, p); break;
        case kChords: WriteChords(w, c, chord++ % 3, p); break;
        case kLead: WriteLead(w, c, p); break;
        case kPluck: WritePluck(w, c, p); break;
        case kChip: WriteChip(w, c, p); break;
        case kLong: WriteLong(w, c, p); break;
        case kEcho: {
          // The nearest lead before it, three rows later and quieter.
          int lead = c - 1;
          while (lead > 0 && parts[lead % 16] != kLead) lead--;
          for (int row = 63; row >= 3; row--) {
            xmw::Cell from = pattern.at(row - 3, lead);
            if (from.note && from.note < 97) from.volume = w.Volume(24);
            pattern.at(row, c) = from;
          }
          break;
        }
        default: break;
      }
    }
    // The song's flow goes into the last channel's effect column.
    int last = a.channels - 1;
    if (p == 2) w.Effect(48, last, 0x0D, 0x08);
    if (p == 4) w.Effect(0, last, 0x0F, (uint8_t)(a.speed > 3 ? a.speed - 1 : a.speed + 1));
    if (p == 4) w.Effect(32, last, 0x0F, (uint8_t)(a.bpm + 15 <= 255 ? a.bpm + 15 : a.bpm - 15));
    if (p == 5) w.Effect(0, last, 0x0F, (uint8_t)a.speed);
    if (p == 5) w.Effect(1, last, 0x0F, (uint8_t)a.bpm);
    if (p == 5) w.Effect(63, last, 0x0B, 0x02);
  }
  song.orders = {0, 1, 2, 3, 1, 2, 4, 5};
  return song;
}

// The songs the render benchmark measures and the render checksum test holds to the bit:
// both frequency tables; 6 ticks a row at 125 BPM and three other tempos; the fewer
// channels, the busier each one.
struct Named {
  const char* name;
  Arrangement arrangement;
};
const Named kBenchSongs[] = {{"arranged 8ch 125bpm", {11, 8, 1, 6, 125, 100, 100}},
                             {"arranged 16ch 135bpm amiga", {12, 16, 0, 4, 135, 85, 50}},
                             {"arranged 24ch 84bpm amiga", {13, 24, 0, 3, 84, 70, 45}},
                             {"arranged 32ch 125bpm", {14, 32, 1, 6, 125, 60, 40}}};

}  // namespace arranged_songs
