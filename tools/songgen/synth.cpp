// Sample synthesis for the song generator. Every waveform is computed here with plain
// double arithmetic (our own sine and decay), so the bytes never depend on a maths library.
#include "synth.h"

namespace songgen {

namespace {
constexpr double kTwoPi = 6.283185307179586;

double Abs(double x) { return x < 0 ? -x : x; }

// A soft saturation curve (a rational fit of tanh), used to give drums some body.
double Soft(double x) {
  if (x > 3) return 1;
  if (x < -3) return -1;
  return x * (27 + x * x) / (27 + 9 * x * x);
}

// One-pole filters on a whole wave.
Wave LowPass(const Wave& in, double k) {  // k 0..1: share of the new input per frame
  Wave out(in.size());
  double y = 0;
  for (size_t i = 0; i < in.size(); i++) out[i] = y += k * (in[i] - y);
  return out;
}
// The low-pass of a loop: the filter runs through the loop twice and keeps the second
// pass, so the filter state at the loop's end matches its start and the loop has no step.
Wave LowPassLoop(const Wave& in, double k) {
  double y = 0;
  for (double x : in) y += k * (x - y);
  Wave out(in.size());
  for (size_t i = 0; i < in.size(); i++) out[i] = y += k * (in[i] - y);
  return out;
}
Wave HighPass(const Wave& in, double k) {  // keeps what the low-pass of factor k removes
  Wave low = LowPass(in, k), out(in.size());
  for (size_t i = 0; i < in.size(); i++) out[i] = in[i] - low[i];
  return out;
}

// Harmonic series of a cycle: amplitude of harmonic k (1-based) given by `amp`.
template <typename Amp>
Wave Additive(int frames, int maxHarmonic, Amp amp) {
  Wave w(frames, 0.0);
  for (int k = 1; k <= maxHarmonic && 2 * k < frames; k++) {
    double a = amp(k);
    if (a == 0) continue;
    for (int i = 0; i < frames; i++) w[i] += a * Sin1((double)k * i / frames);
  }
  return w;
}
}  // namespace

uint32_t Rng::Next() {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

double Rng::Bipolar() { return (double)(Next() >> 8) / 8388608.0 - 1.0; }

double Floor(double x) {
  double t = (double)(int64_t)x;
  return t > x ? t - 1 : t;
}

double Sin1(double turns) {
  double t = turns - Floor(turns);  // 0 <= t < 1
  double sign = 1;
  if (t >= 0.5) {
    t -= 0.5;
    sign = -1;
  }
  if (t > 0.25) t = 0.5 - t;  // sine is symmetric about a quarter turn
  double x = t * kTwoPi, x2 = x * x;
  // Taylor series to x^15: below 1e-12 error on 0..pi/2.
  double s = x, term = x;
  for (int n = 2; n <= 14; n += 2) {
    term = -term * x2 / (n * (n + 1));
    s += term;
  }
  return sign * s;
}

double Decay(double perSecond, double rate) {
  // exp(-perSecond / rate) by its series; the argument is always small here.
  double a = perSecond / rate, term = 1, sum = 1;
  for (int n = 1; n < 12; n++) {
    term = -term * a / n;
    sum += term;
  }
  return sum;
}

Wave SawCycle(int frames, int maxHarmonic) {
  return Additive(frames, maxHarmonic, [](int k) { return (k % 2 ? 1.0 : -1.0) / k; });
}

Wave SquareCycle(int frames, int maxHarmonic) {
  return Additive(frames, maxHarmonic, [](int k) { return k % 2 ? 1.0 / k : 0.0; });
}

Wave PulseCycle(int frames, int maxHarmonic, double width) {
  // Fourier series of a pulse: harmonic k has amplitude sin(pi k width) / k (cosine phase
  // folded into a sine with a quarter-turn offset per harmonic).
  Wave w(frames, 0.0);
  for (int k = 1; k <= maxHarmonic && 2 * k < frames; k++) {
    double a = Sin1(0.5 * k * width) / k;
    for (int i = 0; i < frames; i++) w[i] += a * Sin1((double)k * i / frames + 0.25 - 0.5 * k * width);
  }
  return w;
}

Wave OrganCycle(int frames) {
  const double amps[] = {1.0, 0.55, 0.0, 0.3, 0.0, 0.12, 0.0, 0.1};
  return Additive(frames, 8, [&](int k) { return amps[k - 1]; });
}

Wave EnsembleLoop(int frames, int cycles, int maxHarmonic) {
  Wave w(frames, 0.0);
  const int voices[3] = {cycles - 1, cycles, cycles + 1};
  const double phase[3] = {0.0, 0.37, 0.71};
  for (int v = 0; v < 3; v++)
    for (int k = 1; k <= maxHarmonic && 2 * k * voices[v] < frames; k++) {
      double a = (k % 2 ? 1.0 : -1.0) / k * (1.0 - 0.02 * k);  // a gently darkened saw
      for (int i = 0; i < frames; i++) w[i] += a * Sin1(k * ((double)voices[v] * i / frames + phase[v]));
    }
  return LowPassLoop(w, 0.35);
}

Wave StringsSweep(int frames, double framesPerCycle) {
  Wave w(frames, 0.0);
  const double detune[2] = {1.0, 1.0058};  // about ten cents apart
  for (int i = 0; i < frames; i++) {
    double brightness = 0.72 + 0.2 * i / frames;  // harmonic roll-off, brighter towards the end
    double sum = 0;
    for (int v = 0; v < 2; v++) {
      double a = 1, phase = detune[v] * i / framesPerCycle + 0.31 * v;
      for (int k = 1; k <= 20 && 2 * k * detune[v] < framesPerCycle; k++) {
        sum += a / k * Sin1(k * phase);
        a *= brightness;
      }
    }
    w[i] = sum;
  }
  return w;
}

Wave FmBell(int framesPerCycle, int attackCycles, int loopCycles, uint32_t* loopStart) {
  // Modulator at 3.5 times the carrier: two carrier cycles hold seven modulator
  // cycles, so a loop of an even number of cycles joins seamlessly.
  int attack = framesPerCycle * attackCycles, total = attack + framesPerCycle * loopCycles;
  Wave w(total);
  double index = 4.5;
  const double fall = Decay(6.0, attack);
  for (int i = 0; i < total; i++) {
    double pc = (double)i / framesPerCycle;
    double m = Sin1(3.5 * pc) * (1.0 + index) / kTwoPi;
    w[i] = Sin1(pc + m) + 0.25 * Sin1(2 * pc + 0.5 * m);
    if (i < attack) index *= fall;
  }
  *loopStart = (uint32_t)attack;
  return w;
}

Wave Kick(double rate) {
  int n = (int)(0.42 * rate);
  Wave w(n);
  double phase = 0, sweep = 1, amp = 1;
  const double sweepFall = Decay(28, rate), ampFall = Decay(6.5, rate);
  for (int i = 0; i < n; i++) {
    double freq = 44 + 120 * sweep;
    phase += freq / rate;
    double click = i < 40 ? (1 - i / 40.0) * 0.6 : 0;
    w[i] = Soft(2.2 * amp * Sin1(phase)) + click * Sin1(i * 0.23);
    sweep *= sweepFall;
    amp *= ampFall;
  }
  for (int i = n - 200; i < n; i++) w[i] *= (n - i) / 200.0;  // no step at the end
  return w;
}

Wave Snare(double rate, Rng& rng) {
  int n = (int)(0.26 * rate);
  Wave noise(n);
  for (int i = 0; i < n; i++) noise[i] = rng.Bipolar();
  noise = HighPass(noise, 0.12);
  Wave w(n);
  double tone = 1, hiss = 1;
  const double toneFall = Decay(30, rate), hissFall = Decay(13, rate);
  for (int i = 0; i < n; i++) {
    double t = i / rate;
    w[i] = 0.8 * tone * (Sin1(185 * t) + 0.5 * Sin1(330 * t)) + 1.1 * hiss * noise[i];
    tone *= toneFall;
    hiss *= hissFall;
  }
  for (int i = n - 100; i < n; i++) w[i] *= (n - i) / 100.0;
  return w;
}

Wave Clap(double rate, Rng& rng) {
  int n = (int)(0.24 * rate);
  Wave noise(n);
  for (int i = 0; i < n; i++) noise[i] = rng.Bipolar();
  noise = HighPass(LowPass(noise, 0.5), 0.08);  // a band around a few kHz
  Wave w(n);
  const double burstFall = Decay(180, rate), tailFall = Decay(16, rate);
  const int tailStart = (int)(0.033 * rate);
  double amp = 0;
  for (int i = 0; i < n; i++) {
    for (int b = 0; b < 3; b++)  // three quick hand claps, then the room
      if (i == (int)(b * 0.011 * rate)) amp = 1;
    if (i == tailStart) amp = 0.7;
    w[i] = amp * noise[i];
    amp *= i < tailStart ? burstFall : tailFall;
  }
  return w;
}

Wave ClosedHat(double rate, Rng& rng) {
  int n = (int)(0.075 * rate);
  Wave noise(n);
  for (int i = 0; i < n; i++) noise[i] = rng.Bipolar();
  noise = HighPass(HighPass(noise, 0.35), 0.35);
  const double fall = Decay(55, rate);
  double amp = 1;
  for (int i = 0; i < n; i++) {
    noise[i] *= amp;
    amp *= fall;
  }
  return noise;
}

Wave NoiseLoop(int frames, double lowK, double highK, Rng& rng) {
  Wave noise(frames);
  for (int i = 0; i < frames; i++) noise[i] = rng.Bipolar();
  if (lowK < 1) noise = LowPass(noise, lowK);
  if (highK > 0) noise = HighPass(noise, highK);
  // Cross-fade the last 64 frames into the first ones so the loop has no step.
  for (int i = 0; i < 64; i++) {
    double a = i / 64.0;
    noise[frames - 64 + i] = noise[frames - 64 + i] * (1 - a) + noise[i] * a;
  }
  return noise;
}

Wave Tom(double rate) {
  int n = (int)(0.34 * rate);
  Wave w(n);
  double phase = 0, sweep = 1, amp = 1;
  const double sweepFall = Decay(9, rate), ampFall = Decay(9, rate);
  for (int i = 0; i < n; i++) {
    phase += (95 + 70 * sweep) / rate;
    w[i] = amp * (Sin1(phase) + 0.2 * Sin1(2.01 * phase));
    sweep *= sweepFall;
    amp *= ampFall;
  }
  for (int i = n - 100; i < n; i++) w[i] *= (n - i) / 100.0;
  return w;
}

std::vector<int16_t> ToFrames(const Wave& w, double peak) {
  double most = 0;
  for (double v : w) most = Abs(v) > most ? Abs(v) : most;
  std::vector<int16_t> out(w.size());
  double scale = most > 0 ? peak / most : 0;
  for (size_t i = 0; i < w.size(); i++) {
    double v = w[i] * scale;
    out[i] = (int16_t)(v < 0 ? -(int32_t)(0.5 - v) : (int32_t)(v + 0.5));
  }
  return out;
}

}  // namespace songgen
