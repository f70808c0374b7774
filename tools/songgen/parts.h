// Building blocks of the arrangement: notes and chords by name, melody lines written as
// text, and writers for one bar of drums, bass, pads and arpeggios.
#pragma once
#include <vector>

#include "songgen.h"

namespace songgen {

// Effect numbers of the pattern's effect column.
enum Fx : uint8_t {
  fArpeggio = 0x0,
  fPortaUp = 0x1,
  fPortaDown = 0x2,
  fTonePorta = 0x3,
  fVibrato = 0x4,
  fTonePortaVolSlide = 0x5,
  fVibratoVolSlide = 0x6,
  fTremolo = 0x7,
  fPan = 0x8,
  fVolSlide = 0xA,
  fSetVolume = 0xC,
  fExtended = 0xE,  // E1x fine porta up, E2x fine porta down, EAx fine volume up, ECx note cut
  fSpeed = 0xF,
  fKeyOff = 0x14,
};

// Volume-column bytes.
constexpr uint8_t VSet(int v) { return (uint8_t)(0x10 + v); }  // volume 0..64
constexpr uint8_t VDown(int x) { return (uint8_t)(0x60 + x); }
constexpr uint8_t VUp(int x) { return (uint8_t)(0x70 + x); }
constexpr uint8_t VFineDown(int x) { return (uint8_t)(0x80 + x); }
constexpr uint8_t VFineUp(int x) { return (uint8_t)(0x90 + x); }
constexpr uint8_t VVibSpeed(int x) { return (uint8_t)(0xA0 + x); }
constexpr uint8_t VVibDepth(int x) { return (uint8_t)(0xB0 + x); }
constexpr uint8_t VPan(int x) { return (uint8_t)(0xC0 + x); }
constexpr uint8_t VPanLeft(int x) { return (uint8_t)(0xD0 + x); }
constexpr uint8_t VPanRight(int x) { return (uint8_t)(0xE0 + x); }
constexpr uint8_t VPorta(int x) { return (uint8_t)(0xF0 + x); }

constexpr uint8_t kNoteOff = 97;

int N(const char* name);  // "A4", "C#5", "Bb3" -> cell note (C-4 is 49)

struct Chord {
  int bass;        // root for the bass, octave 2 or 3
  int pad[3];      // three pad voices, voice-led around octave 3..4
  uint8_t arp;     // arpeggio parameter: 0x37 minor, 0x47 major
  int arpRoot;     // root for the arpeggio, octave 5
};
Chord ChordNamed(const char* name);

// One melody note: `len` rows until the next event; glide: reached by tone portamento;
// grace: starts a little flat and snaps up.
struct Ev {
  int row = 0;
  int note = 0;  // cell note, or kNoteOff
  int len = 0;
  bool glide = false;
  bool grace = false;
};
// Parses space-separated row tokens: a note ("A5", "~A5" glide, "`A5" grace), "^" key off,
// "-" nothing. Row numbers start at 0.
std::vector<Ev> ParseLine(const char* text);

// A pattern under construction.
class Pat {
 public:
  Pat(xmw::Song& song, int index) : song_(song), index_(index) {}
  xmw::Cell& At(int row, int ch) { return song_.patterns[index_].at(row, ch); }
  void Note(int row, int ch, int note, int ins, uint8_t vol = 0) {
    xmw::Cell& c = At(row, ch);
    c.note = (uint8_t)note;
    c.instrument = (uint8_t)ins;
    if (vol) c.volume = vol;
  }
  void Off(int row, int ch) { At(row, ch).note = kNoteOff; }
  void Effect(int row, int ch, uint8_t effect, uint8_t parameter) {
    At(row, ch).effect = effect;
    At(row, ch).parameter = parameter;
  }
  void Vol(int row, int ch, uint8_t vol) { At(row, ch).volume = vol; }
  bool Empty(int row, int ch) {
    const xmw::Cell& c = At(row, ch);
    return !c.note && !c.instrument && !c.volume && !c.effect && !c.parameter;
  }

 private:
  xmw::Song& song_;
  int index_;
};

// Drum grooves for one bar (rows bar*16 .. bar*16+15).
enum Groove { gNone, gHalf, gFour, gFull, gBroken, gSparse };
void Drums(Pat& p, int bar, Groove groove, bool fill);
// Bass lines for one bar.
enum BassLine { bNone, bWhole, bPluck, bEighths, bSyncopated };
void Bass(Pat& p, int bar, const Chord& c, BassLine line);
// Pad chord at the start of a bar: a new attack, or a seamless change by tone portamento.
void Pads(Pat& p, int bar, const Chord& c, bool attack, int volume);
// Chip arpeggio over the bar: quarter-note retriggers, or staccato eighths cut short.
void Arp(Pat& p, int bar, const Chord& c, bool staccato, int volume);
// A melody line on a channel, with vibrato, glides and fades on its long notes;
// volumeColumnVibrato selects vibrato from the volume column instead of the effect column.
void Melody(Pat& p, int ch, const std::vector<Ev>& line, int ins, int volume, bool volumeColumnVibrato);
// Delayed repeats of a line, alternating left and right.
void Echo(Pat& p, const std::vector<Ev>& line, int delay);
// The line a diatonic third higher (A minor).
void Harmony(Pat& p, const std::vector<Ev>& line, int volume);

}  // namespace songgen
