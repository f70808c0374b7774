// The arrangement of "Brindlewick": 29 patterns of four bars (16 rows a bar), in A minor.
//
//   orders  0- 2  intro: pads fade in, then bass, hats, arpeggio and a riser
//   orders  3- 6  theme A (Am F C G): lead melody with echo, full groove
//   orders  7-10  theme B (F G Em Am / F G Em E): second melody, strings, claps
//   orders 11-12  variation: bell melody, chopped chords, broken beat
//   orders 13-16  breakdown at 100 BPM: bells, strings with tremolo, a slow lead
//   orders 17-18  build: the tempo climbs back to 125, snare roll, riser
//   orders 19-22  theme A returns with a harmony line
//   orders 23-26  theme B once more, everything in
//   orders 27-28  outro: the groove thins out, the speed slows, a last chord fades
#include "parts.h"

namespace songgen {

namespace {

const char* const kChordsA[4] = {"Am", "F", "C", "G"};
const char* const kChordsB[8] = {"F", "G", "Em", "Am", "F", "G", "Em", "E"};
const char* const kChordsBreak[8] = {"F", "C", "G", "Am", "F", "C", "G", "E"};

// Melodies, four bars per string, sixteen rows a bar.
const char* const kMelodyA[2] = {
    "A4 - - - C5 - E5 - A5 - - - - - G5 -  F5 - - - E5 - C5 - A4 - - - - - - -  "
    "G4 - A4 - C5 - - - E5 - - - G5 - - -  D5 - - - - - B4 - G4 - - - - - ^ -",
    "A4 - - - C5 - E5 - A5 - - - B5 - C6 -  `C6 - - - B5 - A5 - F5 - - - - - - -  "
    "E5 - - - G5 - - - C6 - - - B5 - A5 -  B5 - - - - - - - ~D6 - - - - - ^ -"};
const char* const kMelodyB[2] = {
    "A5 - - - - - G5 - F5 - - - E5 - - -  D5 - - - - - E5 - ~G5 - - - - - - -  "
    "B5 - - - A5 - G5 - E5 - - - - - - -  A5 - - - - - - - - - - - - - ^ -",
    "`C6 - - - - - B5 - A5 - - - F5 - - -  G5 - - - - - A5 - ~B5 - - - - - - -  "
    "E6 - - - D6 - B5 - G5 - - - B5 - - -  G#5 - - - - - - - ~B5 - - - - - ^ -"};
const char* const kBellBreak[2] = {
    "C6 - - - A5 - - - F5 - - - - - - -  E5 - - - G5 - - - C6 - - - - - - -  "
    "D6 - - - B5 - - - G5 - - - D5 - - -  E5 - - - - - - - - - - - - - - -",
    "A5 - - - C6 - - - F6 - - - E6 - - -  E6 - - - - - D6 - C6 - - - - - - -  "
    "B5 - - - D6 - - - G6 - - - F6 - - -  E6 - - - - - - - G#5 - - - B5 - - -"};
const char* const kLeadBreak[2] = {
    "A4 - - - - - - - C5 - - - - - - -  G4 - - - - - - - E4 - - - - - - -  "
    "D5 - - - - - - - B4 - - - ~D5 - - -  C5 - - - - - - - B4 - - - A4 - - -",
    "A4 - - - - - - - C5 - - - F5 - - -  E5 - - - - - - - G5 - - - - - - -  "
    "F5 - - - - - - - D5 - - - B4 - - -  B4 - - - - - - - - - - - - - ^ -"};
const char* const kBellVariation[2] = {
    "E6 - - - - - - - C6 - - - - - - -  A5 - - - - - - - C6 - - - - - - -  "
    "G5 - - - - - - - C6 - - - E6 - - -  D6 - - - - - - - B5 - - - - - - -",
    "E6 - - - - - - - A6 - - - G6 - - -  F6 - - - - - - - E6 - - - C6 - - -  "
    "E6 - - - D6 - - - C6 - - - G5 - - -  G6 - - - - - - - - - - - - - - -"};
const char* const kBellIntro = "E6 - - - - - - - - - - - - - - -  C6 - - - - - - - - - - - - - - -  "
                               "G5 - - - - - - - - - - - - - - -  B5 - - - - - - - - - - - - - - -";

Chord ChordAt(const char* const* chords, int count, int index) { return ChordNamed(chords[index % count]); }

// What every pattern of a section has in common.
struct Layer {
  const char* const* chords;  // the section's chord names, one per bar
  int chordCount;             // entries in `chords`
  int firstChord;             // index of this pattern's first bar in `chords`
  Groove groove;              // drum pattern of every bar
  bool fill;                  // a drum fill in the last bar
  BassLine bass;              // bass pattern of every bar
  bool padAttack;             // restart the pads on the first bar (otherwise they glide on)
  int padVolume;              // pad volume for a restart, 0..64
  int arp;                    // 0 none, 1 arpeggio, 2 staccato
  int arpVolume;              // chip volume, 0..64
};

void Lay(Pat& p, const Layer& l) {
  for (int bar = 0; bar < 4; bar++) {
    Chord c = ChordAt(l.chords, l.chordCount, l.firstChord + bar);
    Drums(p, bar, l.groove, l.fill && bar == 3);
    Bass(p, bar, c, l.bass);
    Pads(p, bar, c, l.padAttack && bar == 0, l.padVolume);
    if (l.arp) Arp(p, bar, c, l.arp == 2, l.arpVolume);
  }
}

void Crash(Pat& p, int row) { p.Note(row, cPerc, N("C4"), kCrash, VSet(44)); }

// A noise sweep falling from high up into the new section.
void Downlifter(Pat& p) {
  p.Note(0, cFx, N("C6"), kRiser, VSet(36));
  for (int row = 1; row < 16; row++) {
    p.Effect(row, cFx, fPortaDown, 0x06);
    p.Vol(row, cFx, row % 2 ? VDown(1) : VPanLeft(4));
  }
  p.Off(16, cFx);
}

// A noise sweep rising from `from` to the end of the pattern, swelling and moving across.
void Riser(Pat& p, int from, uint8_t speed, int swellEvery) {
  p.Note(from, cFx, N("C3"), kRiser, VSet(2));
  p.Effect(from, cFx, fPan, 0x30);
  for (int row = from + 1; row < 64; row++) {
    p.Effect(row, cFx, fPortaUp, speed);
    p.Vol(row, cFx, (row - from) % swellEvery == 0 ? VUp(1) : VPanRight(1));
  }
}

void Strings(Pat& p, int bar, const Chord& c, int volume, bool release) {
  const int r = bar * 16;
  p.Note(r, cStrings, c.pad[2] + 12, kStrings, VSet(volume));
  if (release) p.Off(r + 14, cStrings);
}

void Clap(Pat& p) {
  for (int bar = 0; bar < 4; bar++)
    for (int i : {4, 12}) p.Note(bar * 16 + i, cPerc, N("C4"), kClap, VSet(34));
}

void Gate(Pat& p, int bar, const Chord& c, int volume) {
  p.Note(bar * 16, cGate, c.pad[1] + 12, kGate, VSet(volume));
  p.Note(bar * 16, cGate2, c.pad[2] + 12, kGate, VSet(volume));
  p.Effect(bar * 16, cGate, fPan, 0x30);
  p.Effect(bar * 16, cGate2, fPan, 0xD0);
}

}  // namespace

void Compose(xmw::Song& song) {
  song.name = "Brindlewick";
  song.channels = kChannels;
  song.speed = 6;
  song.bpm = 125;
  song.restart = 0;
  song.flags = 1;  // linear frequency table

  auto next = [&]() {
    song.AddPattern(64);
    song.orders.push_back((uint8_t)(song.patterns.size() - 1));
    return Pat(song, (int)song.patterns.size() - 1);
  };
  auto melody = [](const char* text) { return ParseLine(text); };

  // Intro 1: the pads fade in under a few bell notes.
  {
    Pat p = next();
    Lay(p, {kChordsA, 4, 0, gNone, false, bNone, true, 0, 0, 0});
    for (int row = 2; row < 64; row += 4)
      for (int ch = cPad1; ch <= cPad3; ch++) p.Effect(row, ch, fVolSlide, row < 26 ? 0x10 : 0x00);
    Melody(p, cBell, melody(kBellIntro), kBell, 30, false);
  }
  // Intro 2: plucked bass, hats, arpeggio; the pads swell a little more.
  {
    Pat p = next();
    Lay(p, {kChordsA, 4, 0, gHalf, false, bPluck, false, 0, 1, 18});
    for (int row = 8; row < 64; row += 16)
      for (int ch = cPad1; ch <= cPad3; ch++) p.Vol(row, ch, VFineUp(1));
    Melody(p, cBell, melody(kBellIntro), kBell, 24, false);
  }
  // Intro 3: four to the floor, eighth-note bass, a riser into the theme.
  {
    Pat p = next();
    Lay(p, {kChordsA, 4, 0, gFour, true, bEighths, false, 0, 1, 24});
    Drums(p, 3, gFull, true);
    Riser(p, 32, 0x04, 4);
    p.Off(63, cFx);
  }
  // Theme A, twice through its eight bars; the second time the chip plays short plucks.
  for (int i = 0; i < 4; i++) {
    Pat p = next();
    Lay(p, {kChordsA, 4, 0, gFull, i % 2 == 1, bEighths, false, 0, i < 2 ? 1 : 2, i < 2 ? 20 : 26});
    if (i == 0) {
      Crash(p, 0);
      Downlifter(p);
    }
    std::vector<Ev> line = melody(kMelodyA[i % 2]);
    Melody(p, cLead, line, kLead, 44, false);
    Echo(p, line, 3);
  }
  // Theme B: the second melody with vibrato from the volume column, syncopated bass.
  for (int i = 0; i < 4; i++) {
    Pat p = next();
    Lay(p, {kChordsB, 8, 4 * (i % 2), gFull, i % 2 == 1, bSyncopated, false, 0, 1, 18});
    if (i == 0) Crash(p, 0);
    if (i >= 2) {
      Clap(p);
      for (int bar = 0; bar < 4; bar++) Strings(p, bar, ChordAt(kChordsB, 8, 4 * (i % 2) + bar), 30, false);
    }
    std::vector<Ev> line = melody(kMelodyB[i % 2]);
    Melody(p, cLead, line, kLead, 44, true);
    Echo(p, line, 3);
  }
  // Variation: bells, chopped gate chords, a broken beat; the lead rests.
  for (int i = 0; i < 2; i++) {
    Pat p = next();
    Lay(p, {kChordsA, 4, 0, gBroken, i == 1, bPluck, false, 0, 2, 30});
    if (i == 0) {
      Crash(p, 0);
      p.Off(0, cStrings);
    }
    for (int bar = 0; bar < 4; bar++) Gate(p, bar, ChordNamed(kChordsA[bar]), 24);
    Melody(p, cBell, melody(kBellVariation[i]), kBell, 40, false);
  }
  // Breakdown at 100 BPM: no drums at first, bells and strings, then a slow lead.
  for (int i = 0; i < 4; i++) {
    Pat p = next();
    int first = 4 * (i % 2);
    Lay(p, {kChordsBreak, 8, first, i == 2 ? gSparse : i == 3 ? gHalf : gNone, i == 3, bWhole, i == 0, 28, 0, 0});
    if (i == 0) {
      p.Effect(0, cKick, fSpeed, 100);
      p.Off(0, cGate);
      p.Off(0, cGate2);
      p.Off(0, cArp);
    }
    for (int bar = 0; bar < 4; bar += 2) {
      Chord c = ChordAt(kChordsBreak, 8, first + bar);
      Strings(p, bar, c, 34, false);
      p.Off(bar * 16 + 28, cStrings);
    }
    if (i == 1)  // the strings tremble through the last two bars
      for (int row = 33; row < 60; row++) p.Effect(row, cStrings, fTremolo, row == 33 ? 0x46 : 0x00);
    if (i < 2) {
      Melody(p, cBell, melody(kBellBreak[i]), kBell, 44, false);
    } else {
      std::vector<Ev> line = melody(kLeadBreak[i - 2]);
      Melody(p, cLead, line, kLead, 40, false);
      Echo(p, line, 6);
      if (i == 3) {
        for (int bar = 0; bar < 4; bar++) Gate(p, bar, ChordAt(kChordsBreak, 8, first + bar), 14);
      }
    }
  }
  // Build: the tempo climbs back, a snare roll grows louder by fine steps, a riser.
  for (int i = 0; i < 2; i++) {
    Pat p = next();
    Lay(p, {kChordsA, 4, 0, gFour, i == 1, bEighths, false, 0, i == 1 ? 2 : 1, 22});
    p.Effect(0, cKick, fSpeed, i == 0 ? 110 : 120);
    p.Effect(32, cKick, fSpeed, i == 0 ? 115 : 125);
    for (int row = 0; row < 64; row++) {
      int every = i == 0 ? (row < 32 ? 4 : 2) : (row < 32 ? 2 : 1);
      if (row % every) continue;
      if (i == 1 && row >= 60) break;  // the fill takes the last four rows
      if (i == 0 && row == 0) {
        p.Note(0, cSnare, N("C4"), kSnare, VSet(6));
      } else {
        p.At(row, cSnare).note = (uint8_t)N("C4");  // no instrument: the volume carries on
        p.Effect(row, cSnare, fExtended, (uint8_t)(0xA0 | (i == 0 ? 1 : (row < 32 ? 1 : 2))));
      }
    }
    if (i == 1) {
      Riser(p, 0, 0x02, 7);
      p.Off(62, cFx);
      for (int ch : {cPad1, cPad2, cPad3, cBass, cArp}) p.Effect(62, ch, fExtended, 0xC2);  // a breath before the return
    }
  }
  // Theme A returns, with a harmony line a third above.
  for (int i = 0; i < 4; i++) {
    Pat p = next();
    Lay(p, {kChordsA, 4, 0, gFull, i % 2 == 1, bEighths, i == 0, 30, 1, 20});
    if (i == 0) {
      Crash(p, 0);
      Downlifter(p);
    }
    std::vector<Ev> line = melody(kMelodyA[i % 2]);
    Melody(p, cLead, line, kLead, 44, false);
    Echo(p, line, 3);
    Harmony(p, line, 22);
    if (i >= 2)
      for (int bar = 0; bar < 4; bar++) Gate(p, bar, ChordNamed(kChordsA[bar]), 16);
  }
  // Theme B once more, everything in; the bass slides into each new phrase.
  for (int i = 0; i < 4; i++) {
    Pat p = next();
    Lay(p, {kChordsB, 8, 4 * (i % 2), gFull, i % 2 == 1, bSyncopated, false, 0, 1, 18});
    if (i == 0) {
      Crash(p, 0);
      p.Off(0, cGate);
      p.Off(0, cGate2);
    }
    Clap(p);
    for (int bar = 0; bar < 4; bar++) Strings(p, bar, ChordAt(kChordsB, 8, 4 * (i % 2) + bar), 28, false);
    std::vector<Ev> line = melody(kMelodyB[i % 2]);
    Melody(p, cLead, line, kLead, 44, true);
    Echo(p, line, 3);
    Harmony(p, line, 20);
    if (i % 2 == 1) {  // E falls to A over the last two rows
      p.At(62, cBass) = {};
      p.At(62, cBass).note = (uint8_t)N("A2");
      p.Effect(62, cBass, fTonePorta, 0x0A);
      p.At(63, cBass) = {};
      p.Vol(63, cBass, VPorta(0));
    }
  }
  // Outro: the groove thins out and a last chord rings away as the speed drops.
  {
    Pat p = next();
    Lay(p, {kChordsA, 4, 0, gFour, false, bWhole, false, 0, 1, 16});
    Drums(p, 2, gHalf, false);
    Drums(p, 3, gHalf, false);
    Crash(p, 0);
    p.Off(0, cStrings);
    Melody(p, cBell, melody(kBellVariation[0]), kBell, 30, false);
    for (int row = 48; row < 64; row += 2) p.Effect(row, cArp, fVolSlide, 0x01);
  }
  {
    Pat p = next();
    Chord am = ChordNamed("Am");
    Pads(p, 0, am, false, 0);
    p.Note(0, cKick, N("C4"), kKick);
    p.Effect(0, cKick, fSetVolume, 0x30);
    p.Effect(16, cKick, fSpeed, 7);
    p.Effect(32, cKick, fSpeed, 8);
    p.Note(0, cBass, am.bass, kBass, VSet(50));
    p.Note(0, cStrings, N("E5"), kStrings, VSet(30));
    p.Note(0, cBell, N("A5"), kBell, VSet(36));
    p.Note(24, cBell, N("E6"), kBell, VSet(24));
    p.Note(40, cBell, N("A6"), kBell, VSet(16));
    for (int row = 8; row < 32; row += 8)
      for (int ch = cPad1; ch <= cPad3; ch++) p.Effect(row, ch, fVolSlide, 0x01);
    for (int ch : {cPad1, cPad2, cPad3, cBass, cStrings, cArp}) p.Off(32, ch);
  }
}

}  // namespace songgen
