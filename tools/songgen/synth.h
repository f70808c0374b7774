// Sample synthesis for the song generator: waveforms and drums made from code alone.
// Only +, -, * and / on doubles are used (no library maths), so the same source
// gives the same sample bytes on any machine.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace songgen {

using Wave = std::vector<double>;

// A small xorshift generator with a fixed seed: the "random" noise is part of the song.
struct Rng {
  uint32_t state = 0x2545F491u;  // never 0
  uint32_t Next();
  double Bipolar();  // -1.0 .. 1.0
};

double Floor(double x);
double Sin1(double turns);             // sine of a phase given in whole turns
double Decay(double perSecond, double rate);  // per-frame factor that falls to 1/e after 1/perSecond seconds

// Band-limited single cycles of `frames` frames, built from harmonics up to `maxHarmonic`.
Wave SawCycle(int frames, int maxHarmonic);
Wave SquareCycle(int frames, int maxHarmonic);
Wave PulseCycle(int frames, int maxHarmonic, double width);  // width 0..1 of the high part
Wave OrganCycle(int frames);

// Pitched pad loop: three band-limited saws detuned around `framesPerCycle`,
// each completing a whole number of cycles in `frames`, so the loop is seamless.
Wave EnsembleLoop(int frames, int cycles, int maxHarmonic);
// Strings: two slightly detuned saws whose brightness swells across the sample (for a ping-pong loop).
Wave StringsSweep(int frames, double framesPerCycle);
// FM bell: a decaying attack followed by `loopCycles` cycles of steady tone; returns the loop start.
Wave FmBell(int framesPerCycle, int attackCycles, int loopCycles, uint32_t* loopStart);

// Drums, at the given sample rate.
Wave Kick(double rate);
Wave Snare(double rate, Rng& rng);
Wave Clap(double rate, Rng& rng);
Wave ClosedHat(double rate, Rng& rng);
// Looped noise: lowK below 1 darkens it (one-pole low-pass), highK above 0 thins it (high-pass).
Wave NoiseLoop(int frames, double lowK, double highK, Rng& rng);
Wave Tom(double rate);

// Scales a wave so its largest magnitude becomes `peak` and rounds it to frames.
std::vector<int16_t> ToFrames(const Wave& w, double peak);

}  // namespace songgen
