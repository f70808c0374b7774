// A small writer of XM files, for the song generator and the tests: songs are
// described as plain values and written out in the format's standard layout.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace xmw {

// A fixed-seed pseudo-random generator for writing test songs: the same seed always
// gives the same notes and sample frames.
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  int Below(int n) { return (int)(Next() % (uint32_t)n); }
};

struct Cell {
  uint8_t note = 0;        // 0 none, 1..96, 97 key off
  uint8_t instrument = 0;  // 0 none, 1..128
  uint8_t volume = 0;      // volume-column byte
  uint8_t effect = 0;
  uint8_t parameter = 0;
};

struct Pattern {
  int rows = 64;
  int channels = 0;         // set by Song::AddPattern
  std::vector<Cell> cells;  // rows x channels
  Cell& at(int row, int channel) { return cells[(size_t)row * channels + channel]; }
};

enum LoopType : uint8_t { kNoLoop = 0, kForward = 1, kPingPong = 2 };

struct Sample {
  std::string name;
  bool sixteenBit = false;
  std::vector<int16_t> frames;  // for 8-bit samples only the low byte's range (-128..127) is used
  uint32_t loopStart = 0;       // frames
  uint32_t loopLength = 0;      // frames
  LoopType loop = kNoLoop;
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t pan = 128;
  int8_t relativeNote = 0;
};

struct Envelope {
  std::vector<std::pair<uint16_t, uint16_t>> points;  // (x ticks, y 0..64), up to 12
  uint8_t sustain = 0;
  uint8_t loopStart = 0;
  uint8_t loopEnd = 0;
  uint8_t type = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
};

struct Instrument {
  std::string name;
  std::vector<Sample> samples;
  uint8_t keymap[96] = {};  // sample index per note; all 0 by default
  Envelope volume;
  Envelope pan;
  uint16_t fadeout = 0;  // as stored in the file
  uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  uint32_t headerSize = 0;  // 0: the standard size (263 with samples, 29 without)
};

struct Song {
  std::string name = "test";
  std::string tracker = "xmwriter";  // the file's tracker field, 20 characters at most
  uint16_t channels = 4;
  uint16_t restart = 0;
  uint16_t flags = 1;  // bit 0: linear frequency table
  uint16_t speed = 6;
  uint16_t bpm = 125;
  uint32_t headerSize = 276;
  std::vector<uint8_t> orders;
  std::vector<Pattern> patterns;
  std::vector<Instrument> instruments;

  Pattern& AddPattern(int rows) {
    Pattern p;
    p.rows = rows;
    p.channels = channels;
    p.cells.assign((size_t)rows * channels, Cell());
    patterns.push_back(p);
    return patterns.back();
  }
};

namespace detail {
inline void Put8(std::vector<uint8_t>& o, uint32_t v) { o.push_back((uint8_t)v); }
inline void Put16(std::vector<uint8_t>& o, uint32_t v) {
  Put8(o, v);
  Put8(o, v >> 8);
}
inline void Put32(std::vector<uint8_t>& o, uint32_t v) {
  Put16(o, v);
  Put16(o, v >> 16);
}
inline void PutText(std::vector<uint8_t>& o, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; i++) Put8(o, i < s.size() ? (uint8_t)s[i] : 0);
}
inline void Patch32(std::vector<uint8_t>& o, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) o[at + i] = (uint8_t)(v >> (8 * i));
}
}  // namespace detail

// Packs one cell the way trackers do: a mask byte unless all five fields are present.
inline void PackCell(std::vector<uint8_t>& o, const Cell& c) {
  uint8_t mask = 0x80;
  if (c.note) mask |= 1;
  if (c.instrument) mask |= 2;
  if (c.volume) mask |= 4;
  if (c.effect) mask |= 8;
  if (c.parameter) mask |= 16;
  if (mask == 0x9F) {
    o.insert(o.end(), {c.note, c.instrument, c.volume, c.effect, c.parameter});
    return;
  }
  o.push_back(mask);
  if (mask & 1) o.push_back(c.note);
  if (mask & 2) o.push_back(c.instrument);
  if (mask & 4) o.push_back(c.volume);
  if (mask & 8) o.push_back(c.effect);
  if (mask & 16) o.push_back(c.parameter);
}

inline std::vector<uint8_t> Write(const Song& song) {
  using namespace detail;
  std::vector<uint8_t> o;
  const char* sig = "Extended Module: ";
  for (int i = 0; i < 17; i++) Put8(o, (uint8_t)sig[i]);
  PutText(o, song.name, 20);
  Put8(o, 0x1A);
  PutText(o, song.tracker, 20);
  Put16(o, 0x0104);
  Put32(o, song.headerSize);
  Put16(o, (uint32_t)song.orders.size());
  Put16(o, song.restart);
  Put16(o, song.channels);
  Put16(o, (uint32_t)song.patterns.size());
  Put16(o, (uint32_t)song.instruments.size());
  Put16(o, song.flags);
  Put16(o, song.speed);
  Put16(o, song.bpm);
  for (int i = 0; i < 256; i++) Put8(o, i < (int)song.orders.size() ? song.orders[i] : 0);
  o.resize(60 + song.headerSize, 0);  // a larger header keeps the order table where it is

  for (const Pattern& p : song.patterns) {
    std::vector<uint8_t> packed;
    bool empty = true;
    for (const Cell& c : p.cells) empty = empty && !c.note && !c.instrument && !c.volume && !c.effect && !c.parameter;
    if (!empty)
      for (const Cell& c : p.cells) PackCell(packed, c);
    Put32(o, 9);
    Put8(o, 0);
    Put16(o, (uint32_t)p.rows);
    Put16(o, (uint32_t)packed.size());
    o.insert(o.end(), packed.begin(), packed.end());
  }

  for (const Instrument& ins : song.instruments) {
    size_t start = o.size();
    uint32_t size = ins.headerSize ? ins.headerSize : (ins.samples.empty() ? 29 : 263);
    Put32(o, size);
    PutText(o, ins.name, 22);
    Put8(o, 0);
    Put16(o, (uint32_t)ins.samples.size());
    if (!ins.samples.empty()) {
      Put32(o, 40);
      for (int i = 0; i < 96; i++) Put8(o, ins.keymap[i]);
      for (const Envelope* e : {&ins.volume, &ins.pan})
        for (int i = 0; i < 12; i++) {
          Put16(o, i < (int)e->points.size() ? e->points[i].first : 0);
          Put16(o, i < (int)e->points.size() ? e->points[i].second : 0);
        }
      Put8(o, (uint32_t)ins.volume.points.size());
      Put8(o, (uint32_t)ins.pan.points.size());
      Put8(o, ins.volume.sustain);
      Put8(o, ins.volume.loopStart);
      Put8(o, ins.volume.loopEnd);
      Put8(o, ins.pan.sustain);
      Put8(o, ins.pan.loopStart);
      Put8(o, ins.pan.loopEnd);
      Put8(o, ins.volume.type);
      Put8(o, ins.pan.type);
      Put8(o, ins.vibratoType);
      Put8(o, ins.vibratoSweep);
      Put8(o, ins.vibratoDepth);
      Put8(o, ins.vibratoRate);
      Put16(o, ins.fadeout);
    }
    if (o.size() < start + size) o.resize(start + size, 0);
    if (o.size() > start + size) o.resize(start + size);  // a short header hides the rest
    for (const Sample& s : ins.samples) {
      uint32_t scale = s.sixteenBit ? 2 : 1;
      Put32(o, (uint32_t)s.frames.size() * scale);
      Put32(o, s.loopStart * scale);
      Put32(o, s.loopLength * scale);
      Put8(o, s.volume);
      Put8(o, (uint8_t)s.finetune);
      Put8(o, (uint32_t)s.loop | (s.sixteenBit ? 0x10 : 0));
      Put8(o, s.pan);
      Put8(o, (uint8_t)s.relativeNote);
      Put8(o, 0);
      PutText(o, s.name, 22);
    }
    for (const Sample& s : ins.samples) {
      int32_t previous = 0;
      for (int16_t f : s.frames) {
        if (s.sixteenBit) {
          Put16(o, (uint16_t)(f - previous));
        } else {
          Put8(o, (uint8_t)((int8_t)f - (int8_t)previous));
        }
        previous = f;
      }
    }
  }
  return o;
}

}  // namespace xmw
