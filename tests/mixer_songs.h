// Songs written with the XM writer that drive every path of the voice mixer, shared by
// the render checksum test and the render benchmark (which plays them with the peer
// players too). The same seed always gives the same bytes.
#pragma once
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "xmwriter/xm_writer.h"

namespace mixer_songs {

using xmw::Lcg;

// A triangle-and-noise wave in integer maths (no libm): the same frames everywhere.
inline xmw::Sample Wave(bool sixteenBit, int frames, int period, xmw::LoopType loop, uint32_t loopStart, uint32_t seed) {
  xmw::Sample s;
  s.sixteenBit = sixteenBit;
  Lcg lcg{seed};
  int peak = sixteenBit ? 30000 : 120;
  for (int i = 0; i < frames; i++) {
    int phase = i % period;
    int tri = phase < period / 2 ? phase * 4 * peak / period - peak : 3 * peak - phase * 4 * peak / period;
    int noise = lcg.Below(peak / 8 + 1) - peak / 16;
    s.frames.push_back((int16_t)std::clamp(tri + noise, sixteenBit ? -32768 : -128, sixteenBit ? 32767 : 127));
  }
  s.loop = loop;
  if (loop != xmw::kNoLoop) {
    s.loopStart = loopStart;
    s.loopLength = (uint32_t)frames - loopStart;
  }
  return s;
}

// Songs that drive every path of the mixer: forward and ping-pong loops (also loops
// from frame 0 and one-frame loops), samples without a loop that end mid-block, 8- and
// 16-bit data, steps from far below to far above one frame, volume and panning changes
// on every tick (ramps cut by ticks, loop points and block ends), envelopes, key-off and
// fade-out, note cuts and tempo changes.
inline xmw::Song MixerSong(uint32_t seed, uint16_t flags, uint16_t bpm, int channels) {
  xmw::Song song;
  song.channels = (uint16_t)channels;
  song.flags = flags;
  song.speed = 5;
  song.bpm = bpm;
  Lcg lcg{seed};

  struct Kind {
    bool sixteenBit;
    int frames, period;
    xmw::LoopType loop;
    uint32_t loopStart;
  };
  const Kind kinds[] = {
      {true, 4000, 50, xmw::kForward, 1000},  {false, 3000, 37, xmw::kPingPong, 700},
      {true, 9000, 64, xmw::kNoLoop, 0},      {true, 800, 16, xmw::kPingPong, 0},
      {false, 600, 20, xmw::kForward, 0},     {true, 257, 32, xmw::kPingPong, 256},
      {false, 5000, 90, xmw::kNoLoop, 0},     {true, 2000, 40, xmw::kForward, 1999},
  };
  int k = 0;
  for (const Kind& kind : kinds) {
    xmw::Instrument instrument;
    instrument.samples.push_back(Wave(kind.sixteenBit, kind.frames, kind.period, kind.loop, kind.loopStart, seed + k));
    instrument.samples[0].volume = (uint8_t)(40 + lcg.Below(25));
    instrument.samples[0].relativeNote = (int8_t)(lcg.Below(25) - 12);
    instrument.samples[0].finetune = (int8_t)(lcg.Below(256) - 128);
    if (k % 2 == 0) {
      instrument.volume.points = {{0, 0}, {3, 64}, {10, 40}, {30, 50}, {60, 0}};
      instrument.volume.sustain = 2;
      instrument.volume.type = 3;
      instrument.fadeout = 800;
    }
    if (k % 3 == 0) {
      instrument.pan.points = {{0, 0}, {20, 64}, {40, 10}};
      instrument.pan.loopStart = 0;
      instrument.pan.loopEnd = 2;
      instrument.pan.type = 5;
    }
    song.instruments.push_back(instrument);
    k++;
  }

  const uint8_t effects[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0A, 0x0C, 0x0E, 0x0F};
  for (int p = 0; p < 4; p++) {
    xmw::Pattern& pattern = song.AddPattern(32 + 16 * p);
    for (int row = 0; row < pattern.rows; row++) {
      for (int c = 0; c < channels; c++) {
        if (lcg.Below(3) != 0) continue;
        xmw::Cell& cell = pattern.at(row, c);
        int roll = lcg.Below(10);
        if (roll < 6) {
          cell.note = (uint8_t)(1 + lcg.Below(96));
          cell.instrument = (uint8_t)(1 + lcg.Below(8));
        } else if (roll == 6) {
          cell.note = 97;
        }
        if (lcg.Below(2)) cell.volume = (uint8_t)(0x10 + lcg.Below(0xF0));
        if (lcg.Below(2)) {
          cell.effect = effects[lcg.Below(sizeof effects)];
          cell.parameter = (uint8_t)lcg.Below(256);
          if (cell.effect == 0x0F) cell.parameter = (uint8_t)(lcg.Below(2) ? 1 + lcg.Below(8) : 32 + lcg.Below(224));
        }
      }
    }
  }
  song.orders = {0, 1, 2, 3, 1};
  song.restart = 1;
  return song;
}

}  // namespace mixer_songs
