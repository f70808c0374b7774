// Writes the songs for the Windows build's checks into a directory:
//   minimal.xm  the smallest song the player loads (for measuring the program without
//               its song)
//   effects.xm  8- and 16-bit samples, all loop kinds, envelopes, fade-out, the volume
//               column and the effect column, loud enough to clip
//   amiga.xm    the Amiga frequency table, an odd tempo, finetunes, a restart position
//   random.xm   16 channels of pseudo-random notes, volumes and effects (fixed seed)
//   tracker.xm  pseudo-random notes with every command of the format, for tracker playback:
//               jumps, breaks, loops, delays, retriggers, global volume, key-off, envelope
//               positions, panning slides, tremor, extra-fine slides, panning envelopes and
//               all four auto-vibrato waveforms
// Usage: wine_songs OUTPUT_DIRECTORY
#include <stdio.h>

#include <cmath>
#include <string>
#include <vector>

#include "xmwriter/xm_writer.h"

namespace {

bool Save(const std::string& path, const xmw::Song& song) {
  std::vector<uint8_t> bytes = xmw::Write(song);
  FILE* f = fopen(path.c_str(), "wb");
  bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f && fclose(f) != 0) ok = false;
  if (!ok) fprintf(stderr, "wine_songs: cannot write %s\n", path.c_str());
  return ok;
}

using xmw::Lcg;

xmw::Sample Wave(bool sixteenBit, int frames, double cycles, double amplitude, xmw::LoopType loop, double squareMix) {
  xmw::Sample s;
  s.sixteenBit = sixteenBit;
  double peak = sixteenBit ? 32767.0 : 127.0;
  for (int i = 0; i < frames; i++) {
    double phase = 6.283185307179586 * cycles * i / frames;
    double v = (1.0 - squareMix) * std::sin(phase) + squareMix * (std::sin(phase) >= 0 ? 1.0 : -1.0);
    s.frames.push_back((int16_t)std::lround(amplitude * peak * v));
  }
  s.loop = loop;
  if (loop != xmw::kNoLoop) {
    s.loopStart = (uint32_t)frames / 4;
    s.loopLength = (uint32_t)frames - s.loopStart;
  }
  return s;
}

xmw::Sample Noise(bool sixteenBit, int frames, uint32_t seed) {
  xmw::Sample s;
  s.sixteenBit = sixteenBit;
  Lcg lcg{seed};
  for (int i = 0; i < frames; i++) {
    int v = lcg.Below(65536) - 32768;
    s.frames.push_back((int16_t)(sixteenBit ? v : v / 256));
  }
  return s;
}

std::vector<xmw::Instrument> Instruments() {
  std::vector<xmw::Instrument> list;
  xmw::Instrument pingpong;
  pingpong.name = "pingpong8";
  pingpong.samples.push_back(Wave(false, 300, 3, 0.9, xmw::kPingPong, 0.3));
  pingpong.samples.back().finetune = -17;
  list.push_back(pingpong);

  xmw::Instrument pad;
  pad.name = "pad16";
  pad.samples.push_back(Wave(true, 1024, 4, 0.8, xmw::kForward, 0.0));
  pad.samples.back().relativeNote = 12;
  pad.volume.points = {{0, 0}, {6, 64}, {20, 40}, {40, 52}, {60, 10}};
  pad.volume.sustain = 2;
  pad.volume.loopStart = 2;
  pad.volume.loopEnd = 3;
  pad.volume.type = 7;
  pad.fadeout = 900;
  pad.vibratoType = 0;
  pad.vibratoSweep = 10;
  pad.vibratoDepth = 6;
  pad.vibratoRate = 20;
  list.push_back(pad);

  xmw::Instrument hit;
  hit.name = "noise";
  hit.samples.push_back(Noise(true, 3000, 7));
  hit.samples.back().pan = 40;
  list.push_back(hit);

  xmw::Instrument square;
  square.name = "loud";
  square.samples.push_back(Wave(true, 200, 1, 1.0, xmw::kForward, 1.0));
  square.samples.back().finetune = 33;
  square.samples.back().pan = 220;
  list.push_back(square);

  xmw::Instrument chirp;
  chirp.name = "oneshot8";
  chirp.samples.push_back(Wave(false, 5000, 40, 0.7, xmw::kNoLoop, 0.0));
  list.push_back(chirp);
  return list;
}

xmw::Song Minimal() {
  xmw::Song song;
  song.name = "minimal";
  song.channels = 1;
  song.AddPattern(1);
  song.orders = {0};
  return song;
}

xmw::Song Effects() {
  xmw::Song song;
  song.name = "effects";
  song.channels = 8;
  song.instruments = Instruments();
  xmw::Pattern& p = song.AddPattern(64);
  // A row of effect and volume-column commands per line; channels play different parts.
  const xmw::Cell lead[] = {
      {49, 1, 0x40, 0x00, 0x37},  // arpeggio
      {0, 0, 0, 0x01, 0x08},      // porta up
      {0, 0, 0x65, 0x02, 0x04},   // porta down, volume slide down
      {56, 1, 0, 0x03, 0x10},     // tone porta
      {0, 0, 0xA4, 0x04, 0x46},   // vibrato
      {0, 0, 0, 0x07, 0x38},      // tremolo
      {61, 1, 0xC3, 0x0A, 0x0F},  // volume slide, pan
      {97, 0, 0, 0x00, 0x00},     // key off
  };
  for (int r = 0; r < 64; r++) p.at(r, 0) = lead[r % 8];
  for (int r = 0; r < 64; r += 8) {
    p.at(r, 1) = {(uint8_t)(37 + r / 4), 2, 0x30, 0x08, (uint8_t)(r * 4)};
    p.at(r + 6, 1) = {97, 0, 0, 0, 0};
    p.at(r + 2, 2) = {60, 3, 0x50, 0x0C, 0x30};
    p.at(r + 4, 3) = {(uint8_t)(25 + r / 8), 4, 0x50, 0x0E, 0xC3};  // note cut
    p.at(r + 1, 4) = {(uint8_t)(70 - r / 4), 5, (uint8_t)(0x10 + r / 2), 0x05, 0x21};
    p.at(r + 3, 5) = {80, 4, 0xF5, 0x03, 0x00};  // volume-column tone porta
    p.at(r + 5, 6) = {30, 4, 0x50, 0x00, 0x00};
    p.at(r + 5, 7) = {31, 4, 0x50, 0x00, 0x00};  // two loud voices: clipping
  }
  p.at(16, 0).effect = 0x0F;
  p.at(16, 0).parameter = 3;    // speed 3
  p.at(32, 1).effect = 0x0F;
  p.at(32, 1).parameter = 160;  // 160 BPM
  p.at(48, 2).effect = 0x0E;
  p.at(48, 2).parameter = 0xE2;  // pattern delay
  song.orders = {0, 0};
  return song;
}

xmw::Song Amiga() {
  xmw::Song song = Effects();
  song.name = "amiga";
  song.flags = 0;
  song.bpm = 97;
  song.speed = 5;
  xmw::Pattern& p = song.AddPattern(32);
  for (int r = 0; r < 32; r++) p.at(r, r % 8) = {(uint8_t)(13 + r * 2), (uint8_t)(1 + r % 5), 0, 0x04, 0x8C};
  song.orders = {1, 0, 1};
  song.restart = 2;
  return song;
}

xmw::Song Random() {
  xmw::Song song;
  song.name = "random";
  song.channels = 16;
  song.instruments = Instruments();
  Lcg lcg{12345};
  const uint8_t effects[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0A, 0x0C, 0x0E, 0x0F};
  for (int n = 0; n < 3; n++) {
    xmw::Pattern& p = song.AddPattern(48);
    for (int r = 0; r < 48; r++) {
      for (int c = 0; c < 16; c++) {
        if (lcg.Below(3) != 0) continue;
        xmw::Cell& cell = p.at(r, c);
        int kind = lcg.Below(10);
        cell.note = kind == 0 ? 97 : (uint8_t)(1 + lcg.Below(96));
        cell.instrument = (uint8_t)lcg.Below(7);  // 6: no such instrument
        cell.volume = lcg.Below(2) ? (uint8_t)(0x10 + lcg.Below(0xF0)) : 0;
        cell.effect = effects[lcg.Below(sizeof effects)];
        cell.parameter = (uint8_t)lcg.Below(256);
        if (cell.effect == 0x0F && cell.parameter == 0) cell.parameter = 1;
      }
    }
  }
  song.orders = {0, 1, 2, 1};
  song.restart = 1;
  return song;
}

xmw::Song Tracker() {
  xmw::Song song;
  song.name = "tracker";
  song.channels = 12;
  song.instruments = Instruments();
  for (size_t i = 0; i < song.instruments.size(); i++) {
    xmw::Instrument& instrument = song.instruments[i];
    instrument.vibratoType = (uint8_t)(i % 4);
    instrument.vibratoSweep = (uint8_t)(4 * i);
    instrument.vibratoDepth = (uint8_t)(3 + i);
    instrument.vibratoRate = (uint8_t)(8 + 6 * i);
    if (i % 2 == 0) {
      instrument.pan.points = {{0, 32}, {6, 0}, {20, 64}, {40, 20}};
      instrument.pan.sustain = 2;
      instrument.pan.loopStart = 1;
      instrument.pan.loopEnd = 3;
      instrument.pan.type = (uint8_t)(i % 4 == 0 ? 7 : 5);
    }
  }
  Lcg lcg{4242};
  // 0..F, then G, H, K, L, P, R, T and X as stored.
  const uint8_t effects[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                             0x0D, 0x0E, 0x0E, 0x0E, 0x0F, 0x10, 0x11, 0x14, 0x15, 0x19, 0x1B, 0x1D, 0x21};
  for (int n = 0; n < 4; n++) {
    xmw::Pattern& p = song.AddPattern(32 + 8 * n);
    for (int r = 0; r < p.rows; r++) {
      for (int c = 0; c < 12; c++) {
        if (lcg.Below(2) != 0) continue;
        xmw::Cell& cell = p.at(r, c);
        int kind = lcg.Below(12);
        cell.note = kind == 0 ? 97 : kind == 1 ? 0 : (uint8_t)(1 + lcg.Below(96));
        cell.instrument = (uint8_t)lcg.Below(7);  // 6: no such instrument
        cell.volume = lcg.Below(2) ? (uint8_t)(0x10 + lcg.Below(0xF0)) : 0;
        cell.effect = effects[lcg.Below(sizeof effects)];
        cell.parameter = (uint8_t)lcg.Below(256);
        if (cell.effect == 0x0F && cell.parameter == 0) cell.parameter = 1;
        if (cell.effect == 0x0B) cell.parameter %= 4;  // a jump within the song
        if (cell.effect == 0x0E && (cell.parameter >> 4) == 0x6) cell.parameter = (uint8_t)(0x60 | (cell.parameter & 3));
        if (cell.effect == 0x0E && (cell.parameter >> 4) == 0xE) cell.parameter = (uint8_t)(0xE0 | (cell.parameter & 3));
      }
    }
  }
  song.orders = {0, 1, 2, 3, 1};
  song.restart = 1;
  return song;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: wine_songs OUTPUT_DIRECTORY\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = Save(dir + "/minimal.xm", Minimal()) && Save(dir + "/effects.xm", Effects()) &&
            Save(dir + "/amiga.xm", Amiga()) && Save(dir + "/random.xm", Random()) &&
            Save(dir + "/tracker.xm", Tracker());
  return ok ? 0 : 1;
}
