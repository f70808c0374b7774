// Small songs written with the XM writer that between them use both frequency tables,
// 8- and 16-bit samples with every loop kind, envelopes with sustain and loop,
// auto-vibrato, every command and volume-column command the player knows, key off, the
// speed and tempo ends, slides that never end, short ping-pong loops played high, and
// instruments without samples. They seed the fuzz targets (xm_seeds) and are the kept
// inputs of the hardening test, which renders each in both modes.
#pragma once
#include <stdint.h>

#include <vector>

#include "xmwriter/xm_writer.h"

namespace seed_songs {

inline xmw::Sample MakeSample(bool sixteenBit, xmw::LoopType loop, int frames) {
  xmw::Sample s;
  s.sixteenBit = sixteenBit;
  s.loop = loop;
  for (int i = 0; i < frames; i++) {
    int v = ((i * 37) % 200) - 100;  // a rough saw, in range for either width
    s.frames.push_back((int16_t)(sixteenBit ? v * 300 : v));
  }
  if (loop != xmw::kNoLoop) {
    s.loopStart = (uint32_t)frames / 4;
    s.loopLength = (uint32_t)frames / 2;
  }
  return s;
}

inline xmw::Instrument MakeInstrument(bool sixteenBit, xmw::LoopType loop, bool envelopes) {
  xmw::Instrument ins;
  ins.samples.push_back(MakeSample(sixteenBit, loop, 64));
  ins.samples.push_back(MakeSample(!sixteenBit, xmw::kForward, 33));
  for (int n = 48; n < 96; n++) ins.keymap[n] = 1;
  if (envelopes) {
    ins.volume.points = {{0, 64}, {4, 20}, {10, 48}, {30, 0}};
    ins.volume.sustain = 1;
    ins.volume.loopStart = 1;
    ins.volume.loopEnd = 2;
    ins.volume.type = 7;
    ins.pan.points = {{0, 0}, {8, 64}, {16, 32}};
    ins.pan.sustain = 2;
    ins.pan.loopStart = 0;
    ins.pan.loopEnd = 1;
    ins.pan.type = 5;
    ins.fadeout = 2048;
    ins.vibratoType = 1;
    ins.vibratoSweep = 8;
    ins.vibratoDepth = 6;
    ins.vibratoRate = 20;
  }
  return ins;
}

// Every command and volume-column command, one per row, spread over the channels.
inline xmw::Song EffectsSong(bool linear) {
  xmw::Song song;
  song.flags = linear ? 1 : 0;
  song.channels = 4;
  song.instruments.push_back(MakeInstrument(false, xmw::kForward, true));
  song.instruments.push_back(MakeInstrument(true, xmw::kPingPong, false));
  song.instruments.push_back(xmw::Instrument());  // no samples
  xmw::Pattern& p = song.AddPattern(48);
  const uint8_t commands[][2] = {{0x00, 0x37}, {0x01, 0x08}, {0x02, 0x08}, {0x03, 0x10}, {0x04, 0x48},
                                 {0x05, 0x21}, {0x06, 0x12}, {0x07, 0x46}, {0x08, 0xC0}, {0x0A, 0x0F},
                                 {0x0C, 0x50}, {0x0E, 0x13}, {0x0E, 0x24}, {0x0E, 0xA2}, {0x0E, 0xC2},
                                 {0x0F, 0x03}, {0x0F, 0xFF}, {0x14, 0x00}, {0x0F, 0x20}, {0x0F, 0x1F}};
  int row = 0;
  for (const auto& c : commands) {
    xmw::Cell& cell = p.at(row, row % 4);
    cell.note = (uint8_t)(49 + row % 24);
    cell.instrument = (uint8_t)(1 + row % 3);
    cell.effect = c[0];
    cell.parameter = c[1];
    row++;
  }
  for (int v = 0x10; v <= 0xF0 && row < 48; v += 0x10, row++) {
    xmw::Cell& cell = p.at(row, row % 4);
    cell.note = (uint8_t)(60 + row % 12);
    cell.instrument = 1;
    cell.volume = (uint8_t)(v + 0x05);
  }
  p.at(46, 0).note = 97;  // key off
  p.at(47, 1).note = 96;
  p.at(47, 1).instrument = 2;
  song.orders = {0, 0};
  song.restart = 1;
  return song;
}

// The slowest tempo and speed, one channel, a held note.
inline xmw::Song SlowSong() {
  xmw::Song song;
  song.channels = 1;
  song.speed = 31;
  song.bpm = 32;
  song.instruments.push_back(MakeInstrument(true, xmw::kForward, true));
  xmw::Pattern& p = song.AddPattern(3);
  p.at(0, 0).note = 60;
  p.at(0, 0).instrument = 1;
  p.at(2, 0).note = 97;
  song.orders = {0};
  return song;
}

// The fastest tempo, 32 channels all playing, 16 rows.
inline xmw::Song WideSong() {
  xmw::Song song;
  song.channels = 32;
  song.speed = 1;
  song.bpm = 255;
  song.instruments.push_back(MakeInstrument(false, xmw::kNoLoop, false));
  song.instruments.push_back(MakeInstrument(true, xmw::kPingPong, true));
  xmw::Pattern& p = song.AddPattern(16);
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 32; c++) {
      p.at(r, c).note = (uint8_t)(1 + (r * 32 + c) % 96);
      p.at(r, c).instrument = (uint8_t)(1 + c % 2);
    }
  song.orders = {0, 1, 0};
  song.AddPattern(1);  // an empty pattern
  return song;
}

// Short ping-pong loops from frame 0 played high and sliding higher, so that backward
// segments overshoot the loop's start.
inline xmw::Song PingPongSong() {
  xmw::Song song;
  song.channels = 2;
  song.speed = 3;
  for (bool sixteenBit : {false, true}) {
    xmw::Instrument ins;
    xmw::Sample s = MakeSample(sixteenBit, xmw::kPingPong, 5);
    s.loopStart = 0;
    s.loopLength = 5;
    ins.samples.push_back(s);
    song.instruments.push_back(ins);
  }
  xmw::Pattern& p = song.AddPattern(8);
  for (int c = 0; c < 2; c++) {
    p.at(0, c).note = (uint8_t)(84 + 11 * c);
    p.at(0, c).instrument = (uint8_t)(1 + c);
    for (int r = 1; r < 8; r++) {
      p.at(r, c).effect = 0x01;
      p.at(r, c).parameter = 0xFF;
    }
  }
  song.orders = {0};
  return song;
}

// Slides that never end, at the top speed and tempo: portamento down and the fine
// slides both ways, repeated by the restart, for the long run of the sequencer.
inline xmw::Song SlidesSong() {
  xmw::Song song;
  song.channels = 3;
  song.speed = 31;
  song.bpm = 255;
  song.instruments.push_back(MakeInstrument(true, xmw::kForward, false));
  song.AddPattern(1);
  song.AddPattern(64);
  xmw::Pattern& start = song.patterns[0];
  xmw::Pattern& slides = song.patterns[1];
  const uint8_t commands[3][2] = {{0x02, 0xFF}, {0x0E, 0x2F}, {0x0E, 0x1F}};
  for (int c = 0; c < 3; c++) {
    start.at(0, c).note = 49;
    start.at(0, c).instrument = 1;
    for (int r = 0; r < 64; r++) {
      slides.at(r, c).effect = commands[c][0];
      slides.at(r, c).parameter = commands[c][1];
    }
  }
  song.orders = {0, 1};
  song.restart = 1;
  return song;
}

// The least a song can be: one channel, one empty row, no instruments.
inline xmw::Song TinySong() {
  xmw::Song song;
  song.channels = 1;
  song.AddPattern(1);
  song.orders = {0};
  return song;
}


struct Named {
  const char* name;  // file name of the seed
  xmw::Song song;
};

// Every song above, named.
inline std::vector<Named> All() {
  return {{"effects_linear.xm", EffectsSong(true)}, {"effects_period.xm", EffectsSong(false)},
          {"slow.xm", SlowSong()},                  {"wide.xm", WideSong()},
          {"pingpong.xm", PingPongSong()},          {"slides.xm", SlidesSong()},
          {"tiny.xm", TinySong()}};
}

}  // namespace seed_songs
