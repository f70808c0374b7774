// Building blocks of the arrangement: one bar of drums, bass, pads or arpeggio at a time,
// and melody lines with their ornaments, echoes and harmonies.
#include "parts.h"

#include <string.h>

namespace songgen {

// Note numbers count semitones up from C0 = 1, so 0 is left for "no note". Only one '#' or 'b' is
// read, the name must start with A-G, and the octave is one digit: "C4" gives 4*12 + 0 + 1 = 49,
// "A4" gives 58.
int N(const char* name) {
  static const int kLetter[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  int pc = kLetter[name[0] - 'A'], i = 1;
  if (name[i] == '#') pc++, i++;
  if (name[i] == 'b') pc--, i++;
  return (name[i] - '0') * 12 + pc + 1;
}

// A chord's bass note, three pad tones and an arpeggio byte. The byte's high and low nibbles are
// semitone steps above the root: 0x37 is minor, 0x47 major.
Chord ChordNamed(const char* name) {
  struct Entry {
    const char* name;
    const char *bass, *p0, *p1, *p2;
    uint8_t arp;
    const char* arpRoot;
  };
  static const Entry kChords[] = {
      {"Am", "A2", "A3", "C4", "E4", 0x37, "A4"}, {"F", "F2", "A3", "C4", "F4", 0x47, "F4"},
      {"C", "C3", "G3", "C4", "E4", 0x47, "C5"},  {"G", "G2", "G3", "B3", "D4", 0x47, "G4"},
      {"Em", "E2", "G3", "B3", "E4", 0x37, "E4"}, {"E", "E2", "G#3", "B3", "E4", 0x47, "E4"},
      {"Dm", "D3", "A3", "D4", "F4", 0x37, "D5"},
  };
  for (const Entry& e : kChords)
    if (!strcmp(e.name, name)) return {N(e.bass), {N(e.p0), N(e.p1), N(e.p2)}, e.arp, N(e.arpRoot)};
  // An unknown name falls back to Am. The recursion ends because "Am" is in the table.
  return ChordNamed("Am");
}

// Each space-separated token is one row: '-' holds, '^' is a key off, '~' marks a glide and '`' a
// grace note (in that order when both appear). Runs of spaces between bars count for nothing.
std::vector<Ev> ParseLine(const char* text) {
  std::vector<Ev> out;
  int row = 0;
  for (const char* s = text; *s;) {
    while (*s == ' ') s++;
    if (!*s) break;
    const char* end = s;
    while (*end && *end != ' ') end++;
    Ev e;
    e.row = row;
    if (*s == '^') {
      e.note = kNoteOff;
    } else if (*s != '-') {
      if (*s == '~') e.glide = true, s++;
      if (*s == '`') e.grace = true, s++;
      e.note = N(s);
    }
    // Hold tokens advance the row but add no event.
    if (e.note) out.push_back(e);
    row++;
    s = end;
  }
  // A length runs to the next event or to the end of the line. In "A4 - - - C5", A4 gets 4 rows
  // and C5 gets 1.
  for (size_t i = 0; i < out.size(); i++) out[i].len = (i + 1 < out.size() ? out[i + 1].row : row) - out[i].row;
  return out;
}

// Writes one 16-row bar starting at row bar*16. A fill overwrites the snare and percussion cells
// of rows 8-15 on top of the groove.
void Drums(Pat& p, int bar, Groove groove, bool fill) {
  const int r = bar * 16;
  auto hats16 = [&](bool withOffbeatOpen) {
    for (int i = 0; i < 16; i++) {
      // Leaves those rows free for the open hats that gFull puts on rows 2, 6, 10 and 14.
      if (withOffbeatOpen && i % 4 == 2) continue;
      // Accents by fine volume steps down from the sample's full volume; ghost notes set low.
      uint8_t v = i % 4 == 0 ? VFineDown(12) : i % 2 == 0 ? VFineDown(6) : VSet(30);
      p.Note(r + i, cHat, N("C4"), kClosedHat, v);
    }
  };
  switch (groove) {
    case gNone:
      break;
    case gSparse:
      // Notes without a volume play at the sample's own volume.
      p.Note(r, cKick, N("C4"), kKick);
      p.Effect(r, cKick, fSetVolume, 0x26);
      p.Note(r + 8, cHat, N("C4"), kClosedHat, VSet(20));
      break;
    case gHalf:
      p.Note(r, cKick, N("C4"), kKick, VSet(52));
      p.Note(r + 8, cKick, N("C4"), kKick, VSet(52));
      for (int i = 2; i < 16; i += 4) p.Note(r + i, cHat, N("C4"), kClosedHat, VSet(30));
      break;
    case gFour:
      for (int i = 0; i < 16; i += 4) p.Note(r + i, cKick, N("C4"), kKick, VSet(58));
      hats16(false);
      break;
    case gFull:
      for (int i = 0; i < 16; i += 4) p.Note(r + i, cKick, N("C4"), kKick);
      p.Note(r + 4, cSnare, N("C4"), kSnare);
      p.Note(r + 12, cSnare, N("C4"), kSnare);
      hats16(true);
      for (int i = 2; i < 16; i += 4) p.Note(r + i, cOpenHat, N("C4"), kOpenHat, VSet(34));
      break;
    case gBroken:
      for (int i : {0, 6, 10}) p.Note(r + i, cKick, N("C4"), kKick);
      p.Note(r + 4, cSnare, N("C4"), kSnare, VSet(60));
      p.Note(r + 12, cSnare, N("C4"), kSnare, VSet(60));
      for (int i : {7, 15}) {  // ghost notes
        p.Note(r + i, cSnare, N("C4"), kSnare);
        p.Effect(r + i, cSnare, fSetVolume, 0x12);
      }
      for (int i = 0; i < 16; i += 2) {  // eighth hats swinging between the speakers
        p.Note(r + i, cHat, N("C4"), kClosedHat, i % 4 ? VSet(30) : VSet(44));
        p.Effect(r + i, cHat, fPan, i % 4 ? 0xB8 : 0x48);
      }
      p.Note(r + 14, cOpenHat, N("C4"), kOpenHat, VSet(36));
      p.Effect(r + 14, cOpenHat, fExtended, 0xC4);  // choked after four ticks
      break;
  }
  if (fill) {
    p.Note(r + 8, cPerc, N("A4"), kTom, VSet(50));
    p.Effect(r + 8, cPerc, fPan, 0xC0);
    p.Note(r + 10, cPerc, N("E4"), kTom, VSet(54));
    p.Effect(r + 10, cPerc, fPan, 0x40);
    const uint8_t rise[4] = {0x1C, 0x26, 0x30, 0x3C};
    for (int i = 0; i < 4; i++) {
      p.Note(r + 12 + i, cSnare, N("C4"), kSnare);
      // A volume column of 0 carries no XM volume command, so the set-volume effect alone shapes
      // the rise.
      p.Vol(r + 12 + i, cSnare, 0);
      p.Effect(r + 12 + i, cSnare, fSetVolume, rise[i]);
    }
  }
}

void Bass(Pat& p, int bar, const Chord& c, BassLine line) {
  const int r = bar * 16, R = c.bass;
  switch (line) {
    case bNone:
      break;
    case bWhole:
      p.Note(r, cBass, R, kBass, VSet(46));
      p.Off(r + 14, cBass);
      break;
    // Each note is followed at once by a key-off effect on the same row.
    case bPluck:  // released at once: only the envelope's tail and the fade-out sound
      for (int i : {0, 6, 10}) {
        p.Note(r + i, cBass, i == 6 ? R + 12 : R, kBass, VSet(56));
        p.Effect(r + i, cBass, fKeyOff, 0);
      }
      break;
    case bEighths: {
      // Offsets from the root, one per eighth note: 12 is the octave, 7 the fifth.
      const int step[8] = {0, 0, 12, 0, 0, 12, 0, 7};
      for (int i = 0; i < 8; i++) p.Note(r + 2 * i, cBass, R + step[i], kBass, i % 2 ? VSet(36) : VSet(46));
      break;
    }
    case bSyncopated: {
      const int rows[6] = {0, 3, 6, 8, 11, 14}, step[6] = {0, 0, 12, 0, 7, 12};
      for (int i = 0; i < 6; i++) p.Note(r + rows[i], cBass, R + step[i], kBass, VSet(46));
      // The offs shorten each note before the next one.
      for (int i : {2, 5, 10, 13}) p.Off(r + i, cBass);
      break;
    }
  }
}

void Pads(Pat& p, int bar, const Chord& c, bool attack, int volume) {
  const int r = bar * 16;
  // Three pad channels, spread from left through centre to right.
  const uint8_t pan[3] = {0x48, 0x80, 0xB8};
  for (int i = 0; i < 3; i++) {
    int ch = cPad1 + i;
    if (attack) {
      p.Note(r, ch, c.pad[i], kPad, VSet(volume));
      p.Effect(r, ch, fPan, pan[i]);
    } else {  // glide to the new chord tone within the first row, without a new attack
      p.At(r, ch).note = (uint8_t)c.pad[i];
      p.Effect(r, ch, fTonePorta, 0x40);
    }
  }
}

void Arp(Pat& p, int bar, const Chord& c, bool staccato, int volume) {
  const int r = bar * 16;
  // The arpeggio effect acts only on its own row, so it is written on every row, and the root is
  // struck again every four rows.
  if (!staccato) {
    for (int i = 0; i < 16; i++) {
      if (i % 4 == 0) p.Note(r + i, cArp, c.arpRoot, kArp, VSet(volume));
      p.Effect(r + i, cArp, fArpeggio, c.arp);
    }
    return;
  }
  // For Am (0x37, root A4), the tones are A4, C5, E5 and A5.
  const int tones[4] = {0, c.arp >> 4, c.arp & 15, 12};
  const int order[8] = {0, 1, 2, 3, 2, 1, 2, 1};
  for (int i = 0; i < 8; i++) {
    p.Note(r + 2 * i, cArp, c.arpRoot + tones[order[i]], kArp, VSet(volume));
    p.Effect(r + 2 * i, cArp, fExtended, 0xC3);  // cut on tick 3: short plucks
  }
}

void Melody(Pat& p, int ch, const std::vector<Ev>& line, int ins, int volume, bool volumeColumnVibrato) {
  for (size_t k = 0; k < line.size(); k++) {
    const Ev& e = line[k];
    if (e.note == kNoteOff) {
      p.Off(e.row, ch);
      continue;
    }
    if (e.glide) {
      p.At(e.row, ch).note = (uint8_t)e.note;
      p.Effect(e.row, ch, fTonePorta, 0x0C);
    } else {
      p.Note(e.row, ch, e.note, ins, VSet(volume));
    }
    // The row after a grace note slides it up through the volume column.
    if (e.grace && e.row + 1 < 64) {  // start a quarter tone flat, slide up on the next row
      p.Effect(e.row, ch, fExtended, 0x28);
      p.Vol(e.row + 1, ch, VPorta(2));
    }
    // Long notes get vibrato; a note of six rows or more before a key off fades out.
    bool vibrato = e.len >= 8;
    // A note of 8 rows at row 0, followed by '^', gets effects on rows 2-7. Rows 5-7 fade.
    bool fadeOut = e.len >= 6 && k + 1 < line.size() && line[k + 1].note == kNoteOff;
    int end = e.row + e.len;
    // Effects start two rows into the note, so the attack stays plain.
    for (int row = e.row + 2; row < end && (vibrato || fadeOut); row++) {
      bool fading = fadeOut && row >= end - 3;
      if (volumeColumnVibrato) {
        if (vibrato) p.Vol(row, ch, row == e.row + 2 ? VVibSpeed(6) : VVibDepth(2));
        if (fading) p.Effect(row, ch, fVolSlide, 0x03);
      } else if (e.glide) {
        if (fading) p.Effect(row, ch, fTonePortaVolSlide, 0x03);  // the glide is done; only the fade acts
      } else if (fading) {
        p.Effect(row, ch, vibrato ? fVibratoVolSlide : fVolSlide, 0x03);
      } else if (vibrato) {
        p.Effect(row, ch, fVibrato, row == e.row + 2 ? 0x62 : 0x00);
      }
    }
  }
}

void Echo(Pat& p, const std::vector<Ev>& line, int delay) {
  bool left = true;
  for (const Ev& e : line) {
    int row = e.row + delay;
    // Events come in row order, so the first echo that would pass the pattern's end stops the
    // rest.
    if (row >= 64) break;
    if (e.note == kNoteOff) {
      p.Off(row, cEcho);
      continue;
    }
    // Alternates the pan between left and right on each echoed note.
    p.Note(row, cEcho, e.note, kEcho, VPan(left ? 2 : 13));
    p.Effect(row, cEcho, fExtended, 0x11);  // a hair sharp, so it shimmers against the lead
    left = !left;
    // Sets a one-step volume slide on the next row only when that cell is free, so the next echo
    // is never overwritten.
    if (row + 1 < 64 && e.len > 1 && p.Empty(row + 1, cEcho)) p.Vol(row + 1, cEcho, VDown(1));
  }
}

void Harmony(Pat& p, const std::vector<Ev>& line, int volume) {
  static const int kScale[7] = {9, 11, 0, 2, 4, 5, 7};  // A natural minor
  for (const Ev& e : line) {
    if (e.note == kNoteOff) {
      p.Off(e.row, cHarmony);
      continue;
    }
    // Finds the note's degree in A minor. A pitch outside the scale, such as G#, keeps degree 6
    // (G).
    int pc = (e.note - 1) % 12, degree = 6;
    for (int d = 0; d < 7; d++)
      if (kScale[d] == pc) degree = d;
    // Moves up to the scale tone two degrees higher, a diatonic third. C gives +4 (E), A gives +3
    // (C), and G# gives (11 - 8 + 12) % 12 = 3, which is B.
    int up = (kScale[(degree + 2) % 7] - pc + 12) % 12;
    p.Note(e.row, cHarmony, e.note + up, kLead, VSet(volume));
    p.Effect(e.row, cHarmony, fExtended, 0x21);  // a hair flat against the lead
  }
}

}  // namespace songgen
