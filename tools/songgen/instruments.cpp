// The song's instruments: one synthesised sample each, with its loop, envelope and fade-out.
// Sample rates are chosen so that cell note C-4 plays the intended pitch: a sample at
// 8363 Hz needs relative note 0, one at twice that rate +12, and so on.
#include "songgen.h"
#include "synth.h"

namespace songgen {

namespace {
constexpr double kRate = 8363.0;  // the rate that plays unshifted at C-4
enum : uint8_t { kEnvOn = 1, kEnvSustain = 2, kEnvLoop = 4 };

xmw::Sample MakeSample(const char* name, const Wave& w, bool sixteenBit, double peak, int8_t relativeNote) {
  xmw::Sample s;
  s.name = name;
  s.sixteenBit = sixteenBit;
  s.frames = ToFrames(w, sixteenBit ? peak : peak / 256.0);
  s.relativeNote = relativeNote;
  return s;
}

xmw::Sample Looped(xmw::Sample s, xmw::LoopType type, uint32_t start, uint32_t length) {
  s.loop = type;
  s.loopStart = start;
  s.loopLength = length;
  return s;
}

xmw::Sample WholeLoop(xmw::Sample s) {
  uint32_t n = (uint32_t)s.frames.size();
  return Looped(s, xmw::kForward, 0, n);
}

void Add(xmw::Song& song, const char* name, xmw::Sample sample, xmw::Envelope env = {}, uint16_t fadeout = 0) {
  xmw::Instrument ins;
  ins.name = name;
  ins.samples.push_back(sample);
  ins.volume = env;
  ins.fadeout = fadeout;
  song.instruments.push_back(ins);
}

xmw::Envelope Env(std::vector<std::pair<uint16_t, uint16_t>> points, uint8_t type, uint8_t sustain = 0,
                  uint8_t loopStart = 0, uint8_t loopEnd = 0) {
  xmw::Envelope e;
  e.points = points;
  e.type = type;
  e.sustain = sustain;
  e.loopStart = loopStart;
  e.loopEnd = loopEnd;
  return e;
}

Wave Mix(const Wave& a, double ga, const Wave& b, double gb) {
  Wave w(a.size());
  for (size_t i = 0; i < a.size(); i++) w[i] = ga * a[i] + gb * b[i];
  return w;
}
}  // namespace

void AddInstruments(xmw::Song& song) {
  Rng rng;

  // Drums: one-shot samples, no envelope; they end by themselves.
  Add(song, "kick", MakeSample("kick", Kick(kRate), true, 30000, 0));
  Add(song, "snare", MakeSample("snare", Snare(2 * kRate, rng), false, 32000, 12));
  Add(song, "clap", MakeSample("clap", Clap(2 * kRate, rng), false, 32000, 12));
  Add(song, "closed hat", MakeSample("closed hat", ClosedHat(4 * kRate, rng), false, 30000, 24));
  Add(song, "open hat", WholeLoop(MakeSample("open hat", NoiseLoop(4096, 1.0, 0.45, rng), false, 26000, 24)),
      Env({{0, 64}, {3, 40}, {14, 14}, {30, 0}}, kEnvOn));
  Add(song, "crash", WholeLoop(MakeSample("crash", NoiseLoop(4096, 0.85, 0.06, rng), false, 28000, 24)),
      Env({{0, 64}, {5, 46}, {40, 20}, {150, 0}}, kEnvOn), 300);

  // Bass: a saw with its fundamental reinforced, one cycle of 128 frames.
  Wave bass = SawCycle(128, 18);
  for (int i = 0; i < 128; i++) bass[i] = 0.7 * bass[i] + 0.6 * Sin1(i / 128.0);
  Add(song, "bass", WholeLoop(MakeSample("bass", bass, true, 24000, 24)),
      Env({{0, 64}, {3, 56}, {16, 46}, {22, 0}}, kEnvOn | kEnvSustain, 2), 1024);

  // Pad: three detuned saws, 100 cycles of 128 frames, slow attack held until released.
  Add(song, "pad", WholeLoop(MakeSample("pad", EnsembleLoop(12800, 100, 20), true, 17000, 24)),
      Env({{0, 0}, {20, 52}, {40, 64}, {100, 0}}, kEnvOn | kEnvSustain, 2), 220);

  // Strings: a brightening pair of saws played back and forth (ping-pong loop). The
  // envelope holds at its sustain point; after the release it wavers while it fades.
  Add(song, "strings",
      Looped(MakeSample("strings", StringsSweep(3600, 64), true, 17000, 12), xmw::kPingPong, 1200, 2400),
      Env({{0, 0}, {16, 64}, {22, 40}, {28, 64}}, kEnvOn | kEnvSustain | kEnvLoop, 1, 1, 3), 420);

  // Lead: a narrow pulse with a touch of saw, 8-bit.
  Add(song, "lead", WholeLoop(MakeSample("lead", Mix(PulseCycle(64, 20, 0.35), 1.0, SawCycle(64, 20), 0.35), false, 29000, 12)),
      Env({{0, 64}, {2, 60}, {24, 50}, {36, 0}}, kEnvOn | kEnvSustain, 2), 1200);

  // Echo: the lead's waveform, quieter by default, for the delayed repeats.
  xmw::Sample echo = WholeLoop(MakeSample("echo", Mix(PulseCycle(64, 20, 0.35), 1.0, SawCycle(64, 20), 0.35), false, 29000, 12));
  echo.volume = 18;
  Add(song, "echo", echo, Env({{0, 64}, {2, 60}, {24, 50}, {36, 0}}, kEnvOn | kEnvSustain, 2), 1200);

  // Chip arpeggio: a 25% pulse of 32 frames, decaying.
  Add(song, "chip", WholeLoop(MakeSample("chip", PulseCycle(32, 12, 0.25), false, 26000, 0)),
      Env({{0, 64}, {4, 42}, {24, 18}, {60, 0}}, kEnvOn), 800);

  // Bell: FM with an inharmonic modulator, bright attack, steady looped tail.
  uint32_t bellLoop = 0;
  Wave bell = FmBell(64, 64, 2, &bellLoop);
  Add(song, "bell", Looped(MakeSample("bell", bell, true, 22000, 12), xmw::kForward, bellLoop, 128),
      Env({{0, 64}, {8, 40}, {60, 14}, {180, 0}}, kEnvOn), 400);

  // Gate: an organ-like tone chopped into eighth notes by a looping envelope.
  Add(song, "gate", WholeLoop(MakeSample("gate", OrganCycle(64), false, 26000, 12)),
      Env({{0, 0}, {1, 64}, {7, 56}, {9, 8}, {12, 0}, {13, 64}}, kEnvOn | kEnvLoop, 0, 1, 5), 700);

  // Riser: dark looped noise, swelled and pitched up with portamento.
  Add(song, "riser", WholeLoop(MakeSample("riser", NoiseLoop(2048, 0.35, 0.0, rng), false, 22000, 0)),
      Env({{0, 0}, {8, 64}, {24, 0}}, kEnvOn | kEnvSustain, 1), 500);

  Add(song, "tom", MakeSample("tom", Tom(kRate), false, 30000, 0));
}

}  // namespace songgen
