// The instruments and the song frame shared by the peer check's songs.
#pragma once
#include <stdint.h>

#include <math.h>

#include <string>

#include "xmwriter/xm_writer.h"

namespace peer {

// Notes as the file numbers them (1 = C-0).
enum : uint8_t { C3 = 37, G3 = 44, C4 = 49, D4 = 51, E4 = 53, G4 = 56, A4 = 58, C5 = 61, E5 = 65, B7 = 96, OFF = 97 };
// Effect numbers past F, as stored.
enum : uint8_t { G = 0x10, H = 0x11, K = 0x14, L = 0x15, P = 0x19, R = 0x1B, T = 0x1D, X = 0x21 };

// Instrument numbers of PeerSong's instruments.
enum : uint8_t {
  kSine = 1,       // looped sine, no envelope
  kEnvelope = 2,   // looped sine with a sustained volume envelope and a fade-out
  kDecay = 3,      // a sine fading out over 4096 frames, no loop (for offsets and retriggers)
  kPanEnvelope = 4,
  kAutoVibrato = 5,  // 5..8: the four auto-vibrato waveforms
  kShifted = 9,    // looped sine two octaves up (relative note +24) with finetune 13
  kInstruments = 9
};

// A 16-bit sine of `period` frames per cycle over `frames` frames; its amplitude falls
// linearly to a tenth when `decays`.
inline xmw::Sample Sine(int frames, int period, bool decays) {
  xmw::Sample s;
  s.name = std::string(22, ' ');
  s.sixteenBit = true;
  for (int i = 0; i < frames; i++) {
    double amplitude = decays ? 20000.0 * (1.0 - 0.9 * i / frames) : 20000.0;
    s.frames.push_back((int16_t)lround(amplitude * sin(2.0 * M_PI * i / period)));
  }
  return s;
}

inline xmw::Instrument SineInstrument() {
  xmw::Instrument instrument;
  xmw::Sample s = Sine(256, 16, false);
  s.loop = xmw::kForward;
  s.loopLength = 256;
  instrument.samples.push_back(s);
  return instrument;
}

// The song frame: 4 channels, linear frequencies, speed 6 at 125 BPM (882 frames a tick
// in both renderers), one pattern of `rows` rows in order 0, every instrument.
struct PeerSong {
  xmw::Song song;

  // libopenmpt takes a file for the tracker's own only when its header looks exactly like
  // the tracker's: this tracker field, and names padded with spaces, not zeros.
  explicit PeerSong(int rows = 16, int patterns = 1) {
    song.tracker = "FastTracker v2.00   ";
    song.name = "peer check          ";
    song.channels = 4;
    for (int p = 0; p < patterns; p++) {
      song.AddPattern(rows);
      song.orders.push_back((uint8_t)p);
    }
    xmw::Instrument sine = SineInstrument();
    song.instruments.push_back(sine);

    xmw::Instrument envelope = sine;
    envelope.volume.points = {{0, 64}, {8, 24}, {16, 48}, {40, 48}, {70, 0}};
    envelope.volume.sustain = 3;
    envelope.volume.type = 3;  // on, sustain
    envelope.fadeout = 2048;
    song.instruments.push_back(envelope);

    xmw::Instrument decay;
    decay.samples.push_back(Sine(4096, 16, true));
    song.instruments.push_back(decay);

    xmw::Instrument pan = sine;
    pan.pan.points = {{0, 32}, {12, 0}, {24, 64}, {36, 32}};
    pan.pan.sustain = 2;
    pan.pan.loopStart = 1;
    pan.pan.loopEnd = 3;
    pan.pan.type = 7;  // on, sustain, loop
    song.instruments.push_back(pan);

    for (uint8_t waveform = 0; waveform < 4; waveform++) {
      xmw::Instrument vibrato = sine;
      vibrato.vibratoType = waveform;
      vibrato.vibratoSweep = 12;
      vibrato.vibratoDepth = 10;
      vibrato.vibratoRate = 20;
      song.instruments.push_back(vibrato);
    }

    xmw::Instrument shifted = sine;
    shifted.samples[0].relativeNote = 24;
    shifted.samples[0].finetune = 13;
    song.instruments.push_back(shifted);
  }

  PeerSong& Put(int row, int channel, uint8_t note, uint8_t instrument, uint8_t volume = 0, uint8_t effect = 0,
                uint8_t parameter = 0, int pattern = 0) {
    song.patterns[(size_t)pattern].at(row, channel) = xmw::Cell{note, instrument, volume, effect, parameter};
    return *this;
  }
  // An effect alone on a row of channel 0.
  PeerSong& Fx(int row, uint8_t effect, uint8_t parameter, int pattern = 0) {
    return Put(row, 0, 0, 0, 0, effect, parameter, pattern);
  }
  // A volume-column byte alone on a row of channel 0.
  PeerSong& Vol(int row, uint8_t volume, int pattern = 0) { return Put(row, 0, 0, 0, volume, 0, 0, pattern); }
};

}  // namespace peer
