// One song per command of the XM format and per instrument feature. Each plays the
// command with and without its memory, on tick 0 and on the later ticks, and against a
// new note or instrument where the tracker treats those apart.
#include "peer/peer_songs.h"

#include "peer/peer_instruments.h"
#include "brindlewick.h"

namespace peer {

namespace {

// Pattern 0 of `rows` rows; notes in channel 0 unless said.
PeerSong Song16() { return PeerSong(16); }

// Each entry is a name, an optional kRowStartFree, and a captureless lambda that converts to a
// SongMaker. Songs are 16 rows unless built otherwise. Put takes row, channel, note, instrument,
// volume column, effect and parameter, and a last argument for the pattern where one is given. Fx
// sets only the effect and Vol only the volume column, so a note already sounding carries on into
// those rows.
const std::vector<PeerCase> kCases = {
    {"notes, instruments, volume column set volume",
     [] {
       PeerSong s = Song16();
       // Row 0 plays at the instrument's own volume. Volume column bytes 0x10..0x50 set volume
       // 0..64, so 0x30 gives 32, 0x18 gives 8 and 0x50 gives the full 64.
       s.Put(0, 0, C4, kSine).Put(4, 0, E4, kSine, 0x30).Put(8, 0, G4, kSine, 0x18).Put(12, 0, C5, kSine, 0x50);
       return s.song;
     }},
    {"C set volume",
     [] {
       PeerSong s = Song16();
       // C20 gives 32 and C08 gives 8. C00 silences the note, and the next C rows must bring it
       // back. The closing E4 row sets volume both ways, in the column (0x20 gives 16) and with
       // C38 (56), so the two renderers must agree on which one wins.
       s.Put(0, 0, C4, kSine, 0, 0xC, 0x40).Fx(2, 0xC, 0x20).Fx(4, 0xC, 0x08).Fx(6, 0xC, 0x00);
       s.Put(8, 0, C4, kSine, 0, 0xC, 0x50).Fx(10, 0xC, 0x30).Put(12, 0, E4, kSine, 0x20, 0xC, 0x38);
       return s.song;
     }},
    {"0 arpeggio",
     [] {
       PeerSong s = Song16();
       // 0x47 cycles the note, +4 and +7 semitones over the ticks, and 0x37 does the same with +3
       // and +7. 0xC0 alternates an octave up with the plain note. Speed 5 is not a multiple of 3,
       // so each row starts the cycle on a different offset from the last.
       s.Put(0, 0, C4, kSine, 0, 0x0, 0x47).Fx(1, 0x0, 0x47).Fx(2, 0x0, 0x47).Fx(3, 0x0, 0x37).Fx(4, 0x0, 0xC0);
       // 0x0C on a new note checks that the arpeggio starts over from the base note, and the +12
       // lands on the third tick.
       s.Put(6, 0, E4, kSine, 0, 0x0, 0x0C);
       s.song.speed = 5;
       return s.song;
     }},
    {"1 portamento up",
     [] {
       PeerSong s = Song16();
       // 103 slides up 3 per tick. 100 reuses that 3, 110 slides faster, and the next 100 must
       // pick up 0x10.
       s.Put(0, 0, C4, kSine, 0, 0x1, 0x03).Fx(1, 0x1, 0x00).Fx(2, 0x1, 0x10).Fx(3, 0x1, 0x00);
       s.Put(4, 0, C4, kSine).Fx(5, 0x2, 0x00).Fx(6, 0x1, 0x00);  // 2xx keeps a memory of its own
       return s.song;
     }},
    {"2 portamento down",
     [] {
       PeerSong s = Song16();
       s.Put(0, 0, C5, kSine, 0, 0x2, 0x04).Fx(1, 0x2, 0x00).Fx(2, 0x2, 0x20).Fx(3, 0x1, 0x00).Fx(4, 0x2, 0x00);
       return s.song;
     }},
    {"3 tone portamento",
     [] {
       PeerSong s = Song16();
       // Row 2 gives G4 as the target without restarting the note, at speed 0x10. The two 300 rows
       // continue with that speed until the pitch reaches G4 and stops there.
       s.Put(0, 0, C4, kSine).Put(2, 0, G4, kSine, 0, 0x3, 0x10).Fx(3, 0x3, 0x00).Fx(4, 0x3, 0x00);
       // With no instrument, the C4 and E4 rows are pure targets. 308 sets a new speed, and 300 on
       // row 9 must reuse 8, not 0x10.
       s.Put(6, 0, C4, 0, 0, 0x3, 0x08).Fx(7, 0x3, 0x00).Put(9, 0, E4, 0, 0, 0x3, 0x00).Fx(10, 0x3, 0x00);
       return s.song;
     }},
    {"4 vibrato", kRowStartFree,
     [] {
       PeerSong s = Song16();
       // 448 is speed 4 and depth 8, and 48C changes both. 404 changes only the depth and 460 only
       // the speed, each nibble keeping its own memory.
       s.Put(0, 0, C4, kSine, 0, 0x4, 0x48).Fx(1, 0x4, 0x00).Fx(2, 0x4, 0x8C).Fx(3, 0x4, 0x04).Fx(4, 0x4, 0x60);
       // 400 on a new note checks how the running vibrato and its memory carry across a note
       // start.
       s.Put(6, 0, E4, kSine, 0, 0x4, 0x00).Fx(7, 0x4, 0x00);
       return s.song;
     }},
    {"5 tone portamento + volume slide",
     [] {
       PeerSong s = Song16();
       // 3xx first starts a slide toward G4 at speed 8. 502 then keeps that slide and lowers the
       // volume by 2 per tick, 500 reuses the 2, and 530 raises by 3.
       s.Put(0, 0, C4, kSine).Put(2, 0, G4, kSine, 0, 0x3, 0x08).Fx(3, 0x5, 0x02).Fx(4, 0x5, 0x00).Fx(5, 0x5, 0x30);
       return s.song;
     }},
    {"6 vibrato + volume slide", kRowStartFree,
     [] {
       PeerSong s = Song16();
       // 446 starts a vibrato of depth 6 that 6xy keeps running while it slides the volume. Row
       // 4's 400 then goes on with the vibrato alone, and the slide must stop.
       s.Put(0, 0, C4, kSine, 0, 0x4, 0x46).Fx(1, 0x6, 0x02).Fx(2, 0x6, 0x00).Fx(3, 0x6, 0x40).Fx(4, 0x4, 0x00);
       return s.song;
     }},
    {"7 tremolo", kRowStartFree,
     [] {
       PeerSong s = Song16();
       // A tremolo's last volume outlasts it (the volume column sets it again before any
       // row without one: libopenmpt returns to the channel's volume by itself).
       s.Put(0, 0, C4, kSine, 0x40, 0x7, 0x48).Fx(1, 0x7, 0x00).Fx(2, 0x7, 0x8C).Fx(3, 0x7, 0x00).Vol(4, 0x40);
       s.Put(5, 0, E4, kSine, 0, 0x7, 0x00).Fx(6, 0x7, 0x00).Vol(7, 0x50);
       return s.song;
     }},
    {"8 set panning",
     [] {
       PeerSong s = Song16();
       // 800 is fully left and 8FF fully right, with 840 and 8C0 between.
       s.Put(0, 0, C4, kSine, 0, 0x8, 0x00).Fx(2, 0x8, 0xFF).Fx(4, 0x8, 0x40).Fx(6, 0x8, 0xC0);
       // Row 10 sets panning on a note without an instrument. Row 12 brings the instrument back,
       // and its effect on that panning is what gets compared.
       s.Put(8, 0, E4, kSine).Put(10, 0, G4, 0, 0, 0x8, 0x20).Put(12, 0, C4, kSine);
       return s.song;
     }},
    {"9 sample offset",
     [] {
       PeerSong s = Song16();
       // 908 starts 0x800 frames into the sample (the parameter is counted in 256-frame steps).
       // The 900 rows reuse the last offset, so row 0 has none yet while row 6 repeats 0x800.
       s.Put(0, 0, C4, kDecay, 0, 0x9, 0x00).Put(3, 0, C4, kDecay, 0, 0x9, 0x08).Put(6, 0, C4, kDecay, 0, 0x9, 0x00);
       // 920 starts 0x2000 frames in. Row 11 has no 9xx and must start from the beginning. Row 13
       // applies 904 to a note without an instrument.
       s.Put(9, 0, C4, kDecay, 0, 0x9, 0x20).Put(11, 0, C4, kDecay).Put(13, 0, E4, 0, 0, 0x9, 0x04);
       return s.song;
     }},
    {"A volume slide",
     [] {
       PeerSong s = Song16();
       s.Put(0, 0, C4, kSine, 0, 0xA, 0x02).Fx(1, 0xA, 0x00).Fx(2, 0xA, 0x30).Fx(3, 0xA, 0x00).Fx(4, 0xA, 0x4F);
       s.Fx(5, 0xA, 0x0F).Fx(6, 0xA, 0x0F).Put(7, 0, E4, kSine, 0, 0xA, 0x00);
       return s.song;
     }},
    {"B position jump",
     [] {
       PeerSong s(8, 4);
       s.song.orders = {0, 1, 2, 3};
       // Four 8-row patterns played in order 0..3. B02 on row 3 of order 0 skips order 1, so its
       // G4 must never sound.
       s.Put(0, 0, C4, kSine).Fx(3, 0xB, 0x02).Put(0, 0, G4, kSine, 0, 0, 0, 1);
       // Order 2 plays E4 from its row 0, and on row 5 B03 moves on to order 3.
       s.Put(0, 0, E4, kSine, 0, 0, 0, 2).Put(5, 0, 0, 0, 0, 0xB, 0x03, 2);
       s.Put(0, 0, C5, kSine, 0, 0, 0, 3).Put(4, 0, 0, 0, 0, 0xB, 0x01, 3);  // back: the song ends
       return s.song;
     }},
    {"D pattern break (decimal), B and D on one row",
     [] {
       PeerSong s(16, 4);
       s.song.orders = {0, 1, 2, 3};
       s.Put(0, 0, C4, kSine).Fx(2, 0xD, 0x12);                  // row 12, not 18
       s.Put(12, 0, E4, kSine, 0, 0, 0, 1).Put(14, 0, 0, 0, 0, 0xD, 0x05, 1);
       s.Put(5, 0, G4, kSine, 0, 0xB, 0x03, 2).Put(5, 1, 0, 0, 0, 0xD, 0x10, 2);  // order 3, row 10
       s.Put(10, 0, C5, kSine, 0, 0, 0, 3);
       return s.song;
     }},
    {"E1/E2 fine portamento",
     [] {
       PeerSong s = Song16();
       // E14 slides up 4 once per row, and E10 reuses it. E28 and E20 do the same downward, and
       // E1F is the largest fine step.
       s.Put(0, 0, C4, kSine, 0, 0xE, 0x14).Fx(1, 0xE, 0x10).Fx(2, 0xE, 0x28).Fx(3, 0xE, 0x20).Fx(4, 0xE, 0x1F);
       s.Fx(5, 0xE, 0x10);
       return s.song;
     }},
    {"E3 glissando",
     [] {
       PeerSong s = Song16();
       // E31 turns glissando on before the slide starts. Row 1 then slides from C4 toward A4 at
       // speed 6, and rows 2..7 continue it with 300 so the pitch moves in whole semitones.
       s.Put(0, 0, C4, kSine, 0, 0xE, 0x31).Put(1, 0, A4, kSine, 0, 0x3, 0x06);
       for (int r = 2; r < 8; r++) s.Fx(r, 0x3, 0x00);
       // E30 turns glissando off again, so the slide toward G4 from row 9 must be smooth.
       s.Put(8, 0, C4, 0, 0, 0xE, 0x30).Put(9, 0, G4, 0, 0, 0x3, 0x00).Fx(10, 0x3, 0x00);
       return s.song;
     }},
    {"E4 vibrato waveform", kRowStartFree,
     [] {
       PeerSong s = Song16();
       // E41, E42 and E44 change the vibrato waveform mid-song, first to ramp down and then to
       // square. 44C on row 1 sets speed and depth, and the 400 rows go on with those.
       s.Put(0, 0, C4, kSine, 0, 0xE, 0x41).Fx(1, 0x4, 0x4C).Fx(2, 0x4, 0x00).Fx(3, 0xE, 0x42).Fx(4, 0x4, 0x00);
       // With E44's value 4 the waveform does not restart on a new note. Rows 7 and 8 bring notes
       // to show that.
       s.Fx(5, 0x4, 0x00).Fx(6, 0xE, 0x44).Put(7, 0, E4, kSine, 0, 0x4, 0x00).Put(8, 0, C4, kSine, 0, 0x4, 0x00);
       return s.song;
     }},
    {"E5 set finetune",
     [] {
       PeerSong s = Song16();
       // Each C4 gets a different finetune from E5x: the highest, the lowest and one in between.
       // Row 11's E5C comes on a row without a note.
       s.Put(0, 0, C4, kSine, 0, 0xE, 0x5F).Put(3, 0, C4, kSine, 0, 0xE, 0x50).Put(6, 0, C4, kSine, 0, 0xE, 0x53);
       s.Put(9, 0, C4, kSine).Fx(11, 0xE, 0x5C);
       return s.song;
     }},
    {"E6 pattern loop",
     [] {
       PeerSong s = Song16();
       // E60 on row 1 marks the loop start, and E62 on row 3 plays rows 1..3 twice more.
       s.Put(0, 0, C4, kSine).Fx(1, 0xE, 0x60).Put(2, 0, E4, kSine).Fx(3, 0xE, 0x62).Put(4, 0, G4, kSine);
       // With no new E60 in between, E61 on row 6 jumps back to the start that row 1 set. E60 and
       // E61 on rows 9 and 10 then repeat that pair once. Speed 3 keeps all these passes short.
       s.Fx(6, 0xE, 0x61).Put(8, 0, C5, kSine).Fx(9, 0xE, 0x60).Fx(10, 0xE, 0x61);
       s.song.speed = 3;
       return s.song;
     }},
    {"E7 tremolo waveform", kRowStartFree,
     [] {
       PeerSong s = Song16();
       // The volume column byte 0x40 (volume 48) on row 3 restores the volume that the tremolo has
       // left before E72 switches the waveform to square.
       s.Put(0, 0, C4, kSine, 0x40, 0xE, 0x71).Fx(1, 0x7, 0x4C).Fx(2, 0x7, 0x00).Put(3, 0, 0, 0, 0x40, 0xE, 0x72);
       s.Fx(4, 0x7, 0x00).Fx(5, 0x7, 0x00).Put(6, 0, E4, kSine, 0, 0x7, 0x00).Vol(7, 0x50);
       return s.song;
     }},
    {"E8 (no effect)",
     [] {
       PeerSong s = Song16();
       // E8x does nothing in XM, so both renderers must play these rows as plain notes.
       s.Put(0, 0, C4, kSine, 0, 0xE, 0x84).Fx(2, 0xE, 0x8F).Put(4, 0, E4, kSine, 0, 0xE, 0x80);
       return s.song;
     }},
    {"E9 retrigger",
     [] {
       PeerSong s = Song16();
       // E93 retriggers every 3 ticks and E92 every 2, and E94 runs on. E90 comes on a new note
       // with volume 32. The decaying sample makes each restart audible.
       s.Put(0, 0, C4, kDecay, 0, 0xE, 0x93).Fx(1, 0xE, 0x92).Fx(2, 0xE, 0x94).Put(4, 0, C4, kDecay, 0x30, 0xE, 0x90);
       // E91 restarts on every tick. E97 at speed 6 can fire only once in its row.
       s.Fx(6, 0xE, 0x91).Put(8, 0, E4, kDecay, 0, 0xE, 0x97);
       return s.song;
     }},
    {"EA/EB fine volume slide",
     [] {
       PeerSong s = Song16();
       // The column's 0x40 sets volume 48, and EA4 raises it to 52 on the first tick only. EA0 and
       // EB0 reuse their last steps. EAF from there tests the top of the range.
       s.Put(0, 0, C4, kSine, 0x40, 0xE, 0xA4).Fx(1, 0xE, 0xA0).Fx(2, 0xE, 0xB8).Fx(3, 0xE, 0xB0).Fx(4, 0xE, 0xAF);
       s.Fx(5, 0xE, 0xBF).Fx(6, 0xE, 0xBF).Fx(7, 0xE, 0xB0).Fx(8, 0xE, 0xA0);
       return s.song;
     }},
    {"EC note cut",
     [] {
       PeerSong s = Song16();
       // EC3 cuts at tick 3 and EC0 at once. EC9 lies past the row's 6 ticks and must never cut.
       // EC1 on row 7 cuts a note started a row earlier.
       s.Put(0, 0, C4, kSine, 0, 0xE, 0xC3).Put(2, 0, C4, kSine, 0, 0xE, 0xC0).Put(4, 0, C4, kSine, 0, 0xE, 0xC9);
       s.Put(6, 0, E4, kSine).Fx(7, 0xE, 0xC1);
       return s.song;
     }},
    {"ED note delay",
     [] {
       PeerSong s = Song16();
       // ED3 starts C4 on tick 3 of row 0, and ED2 starts G4 on tick 2. The ED2 on row 4 has no
       // note to delay.
       s.Put(0, 0, C4, kSine, 0, 0xE, 0xD3).Put(2, 0, G4, kSine, 0, 0xE, 0xD2).Fx(4, 0xE, 0xD2);
       // ED1 also delays the volume column's 0x20. ED9 lies past the row's ticks, and ED0 is the
       // same as no delay.
       s.Put(6, 0, C5, kSine, 0x20, 0xE, 0xD1).Put(8, 0, E4, kSine, 0, 0xE, 0xD9).Put(10, 0, C4, kSine, 0, 0xE, 0xD0);
       return s.song;
     }},
    {"EE pattern delay",
     [] {
       PeerSong s = Song16();
       // EE2 on row 2 plays that row three times in all. On row 5, A04 in channel 0 slides through
       // the repeats that channel 1's EE1 adds.
       s.Put(0, 0, C4, kSine).Fx(2, 0xE, 0xE2).Put(3, 0, E4, kSine).Put(5, 0, 0, 0, 0, 0xA, 0x04);
       s.Put(5, 1, 0, 0, 0, 0xE, 0xE1).Put(7, 0, G4, kSine, 0, 0xE, 0xE1);
       return s.song;
     }},
    {"F speed and tempo",
     [] {
       PeerSong s = Song16();
       // F03 sets speed 3. F96 sets 150 BPM, so a tick is 44100 × 2.5 / 150 = 735 frames, against
       // 882 at 125 BPM. F40 gives 64 BPM and F87 gives 135.
       s.Put(0, 0, C4, kSine, 0, 0xF, 0x03).Fx(4, 0xF, 0x96).Put(8, 0, E4, kSine, 0, 0xF, 0x40).Fx(10, 0xF, 0x87);
       // F04 is a speed again, while F37 is 55 BPM, which makes a tick of about 2004.5 frames.
       s.Fx(12, 0xF, 0x04).Put(13, 0, G4, kSine, 0, 0xF, 0x37);
       return s.song;
     }},
    {"G global volume",
     [] {
       PeerSong s = Song16();
       // In the channel that plays: a G in a later channel reaches an earlier one a tick late.
       s.Put(0, 0, C4, kSine, 0, G, 0x20).Fx(2, G, 0x40).Fx(4, G, 0x08).Fx(6, G, 0x50).Put(8, 0, E4, kSine, 0, G, 0x10);
       // Row 10 brings a new note at volume 16 while global volume stays at 0x10. G30 then raises
       // global volume under the same note.
       s.Put(10, 0, C5, kSine, 0x20).Fx(12, G, 0x30);
       return s.song;
     }},
    {"H global volume slide",
     [] {
       PeerSong s = Song16();
       // H04 slides the global volume down 4 per tick, H00 reuses it, and H20 slides up 2. Row 3's
       // H00 stands in channel 1, which has no H of its own before it.
       s.Put(0, 0, C4, kSine, 0, H, 0x04).Fx(1, H, 0x00).Fx(2, H, 0x20).Put(3, 1, 0, 0, 0, H, 0x00);
       // H0F and HF0 take the largest steps each way, running global volume into both ends of its
       // range.
       s.Fx(4, H, 0x0F).Fx(5, H, 0x0F).Fx(6, H, 0xF0);
       return s.song;
     }},
    {"K key off at a tick",
     [] {
       PeerSong s = Song16();
       // K03 keys off at tick 3 of row 1 and K00 at tick 0. The sine instrument is used first, and
       // kEnvelope follows from row 4.
       s.Put(0, 0, C4, kSine).Fx(1, K, 0x03).Put(2, 0, C4, 0, 0, K, 0x00).Put(4, 0, C4, kEnvelope);
       // K09 lies past the row's ticks, so the E4 with the envelope must keep sounding through row
       // 11.
       s.Fx(7, K, 0x02).Put(11, 0, E4, kEnvelope, 0, K, 0x09).Fx(13, K, 0x00);
       return s.song;
     }},
    {"L envelope position",
     [] {
       PeerSong s = Song16();
       // Lxx moves the volume envelope to a tick position: L04, L10, and L30 on a fresh note.
       s.Put(0, 0, C4, kEnvelope).Fx(2, L, 0x04).Fx(4, L, 0x10).Put(6, 0, C4, kEnvelope, 0, L, 0x30);
       // Row 12 applies L08 to an instrument with a panning envelope.
       s.Put(8, 0, OFF, 0).Fx(10, L, 0x20).Put(12, 0, C4, kPanEnvelope, 0, L, 0x08);
       return s.song;
     }},
    {"P panning slide",
     [] {
       PeerSong s = Song16();
       // P04 slides the panning left by 4 per tick and P20 right by 2, and each P00 reuses the
       // slide before it. The two PF0 rows drive the panning to the right end.
       s.Put(0, 0, C4, kSine, 0, P, 0x04).Fx(1, P, 0x00).Fx(2, P, 0x20).Fx(3, P, 0x00).Fx(4, P, 0xF0);
       // P3F sets both nibbles, and P0F takes the largest step left.
       s.Fx(5, P, 0xF0).Fx(6, P, 0x3F).Fx(7, P, 0x0F);
       return s.song;
     }},
    {"R multi retrigger",
     [] {
       PeerSong s = Song16();
       // In Rxy, y is the interval in ticks and x picks the volume change. R13 takes 1 off every 3
       // ticks, and R72 halves the volume every 2. RA0 keeps the last interval and adds 2. The
       // column's 0x50 starts the first note at full volume.
       s.Put(0, 0, C4, kDecay, 0x50, R, 0x13).Fx(1, R, 0x00).Fx(2, R, 0x72).Fx(3, R, 0xA0);
       // RF2 doubles the volume every 2 ticks from 16. R64 takes two thirds of the volume every 4
       // ticks, and RB3 adds 4 every 3.
       s.Put(5, 0, C4, kDecay, 0x20, R, 0xF2).Fx(6, R, 0x00).Put(8, 0, E4, kDecay, 0x30, R, 0x64).Fx(9, R, 0xB3);
       // R82 retriggers every 2 ticks with no change of volume.
       s.Put(11, 0, C4, kDecay, 0, R, 0x82);
       return s.song;
     }},
    {"T tremor",
     [] {
       PeerSong s = Song16();
       // T21 gives 3 ticks on and 2 off, repeating over the ticks, and T13 gives 2 on and 4 off.
       // T00 reuses the last timing, including on the new E4.
       s.Put(0, 0, C4, kSine, 0, T, 0x21).Fx(1, T, 0x00).Fx(2, T, 0x13).Fx(3, T, 0x00).Put(5, 0, E4, kSine, 0, T, 0x00);
       // Row 6 has no effect at all, between two tremor rows.
       s.Fx(6, 0, 0).Fx(7, T, 0x11);
       return s.song;
     }},
    {"X1/X2 extra-fine portamento",
     [] {
       PeerSong s = Song16();
       s.Put(0, 0, C4, kSine, 0, X, 0x14).Fx(1, X, 0x10).Fx(2, X, 0x28).Fx(3, X, 0x20).Fx(4, X, 0x1F);
       s.Fx(5, X, 0x10).Fx(6, X, 0x30);
       return s.song;
     }},
    {"volume column slides",
     [] {
       PeerSong s = Song16();
       // The column's 0x50 starts at 64. Then 0x62 slides down 2 per tick, 0x74 up 4, 0x83 once
       // down 3 and 0x95 once up 5. 0x60 and 0x80 have a zero step.
       s.Put(0, 0, C4, kSine, 0x50).Vol(1, 0x62).Vol(2, 0x60).Vol(3, 0x74).Vol(4, 0x83).Vol(5, 0x80).Vol(6, 0x95);
       // 0x6F and 0x7F take the largest step of each slide.
       s.Vol(7, 0x6F).Vol(8, 0x7F);
       return s.song;
     }},
    {"volume column vibrato", kRowStartFree,
     [] {
       PeerSong s = Song16();
       // A new note ends each stretch: after the volume column's vibrato the tracker keeps
       // the last period (only the effect's vibrato sets it back), libopenmpt does not.
       s.Put(0, 0, C4, kSine, 0xA4).Vol(1, 0xB8).Vol(2, 0xB0).Put(3, 0, C4, kSine, 0xA8).Vol(4, 0xB0);
       s.Put(5, 0, E4, kSine, 0xB4);
       s.Put(6, 0, 0, 0, 0, 0x4, 0x00);  // the effect's vibrato shares the speed and depth
       return s.song;
     }},
    {"volume column panning",
     [] {
       PeerSong s = Song16();
       // 0xC0 sets panning 0 and 0xCF sets 0xF0, so a column value x gives panning x × 16. 0xD4
       // slides left and 0xE6 right, and 0xE0 and 0xDF give the zero and the largest step.
       s.Put(0, 0, C4, kSine, 0xC0).Vol(2, 0xCF).Vol(3, 0xC8).Vol(4, 0xD4).Vol(5, 0xE6).Vol(6, 0xE0).Vol(7, 0xDF);
       s.Put(8, 0, E4, kSine, 0xD0);
       return s.song;
     }},
    {"volume column tone portamento",
     [] {
       PeerSong s = Song16();
       // 0xF4 is a tone portamento from the volume column toward G4, and 0xF0 continues it. Row 6
       // sets 0xF2 with C4 as a target without an instrument.
       s.Put(0, 0, C4, kSine).Put(2, 0, G4, kSine, 0xF4).Vol(3, 0xF0).Vol(4, 0xF0).Put(6, 0, C4, 0, 0xF2);
       s.Vol(7, 0xF0).Put(8, 0, E4, 0, 0, 0x3, 0x00).Fx(9, 0x3, 0x00);  // 3xx shares the speed
       return s.song;
     }},
    {"panning envelope",
     [] {
       PeerSong s = Song16();
       s.song.speed = 4;
       // Speed 4 lets the panning envelope run over more rows before the key off on row 8. Row
       // 12's 820 sets panning on a note whose envelope then also pans.
       s.Put(0, 0, C4, kPanEnvelope).Put(8, 0, OFF, 0).Put(12, 0, C4, kPanEnvelope, 0, 0x8, 0x20);
       return s.song;
     }},
    {"auto-vibrato",
     [] {
       PeerSong s = Song16();
       // Each row 0, 4, 8 and 12 uses the next instrument number after kAutoVibrato, with E4 and
       // C4 taking turns.
       for (int w = 0; w < 4; w++) s.Put(4 * w, 0, w % 2 ? C4 : E4, (uint8_t)(kAutoVibrato + w));
       return s.song;
     }},
    {"key off with envelope, fade-out",
     [] {
       PeerSong s = Song16();
       // Row 6's key off has no instrument and row 12's names kEnvelope.
       s.Put(0, 0, C4, kEnvelope).Put(6, 0, OFF, 0).Put(10, 0, C4, kEnvelope).Put(12, 0, OFF, kEnvelope);
       // Row 14 adds a volume 32 to a key off while the note is fading out.
       s.Put(14, 0, OFF, 0, 0x30);
       return s.song;
     }},
    {"key off without envelope",
     [] {
       PeerSong s = Song16();
       // These key offs come on instruments without an envelope, once plain and once with kSine
       // named.
       s.Put(0, 0, C4, kSine).Put(2, 0, OFF, 0).Put(4, 0, C4, kSine).Put(6, 0, OFF, kSine);
       // Row 10's key off carries volume 32. On rows 12 and 13, ED2 delays G4 to tick 2 and ED3
       // delays the key off to tick 3 of the next row.
       s.Put(8, 0, E4, kSine).Put(10, 0, OFF, 0, 0x30).Put(12, 0, G4, kSine, 0, 0xE, 0xD2).Put(13, 0, OFF, 0, 0, 0xE, 0xD3);
       return s.song;
     }},
    {"note without instrument, instrument without note",
     [] {
       PeerSong s = Song16();
       // Not here: an instrument alone that names another instrument, then a note alone (the
       // tracker plays the new instrument with an envelope never started; libopenmpt starts it).
       s.Put(0, 0, C4, kSine, 0x20).Put(2, 0, E4, 0).Put(4, 0, 0, kSine).Put(6, 0, G4, 0, 0x30);
       s.Put(8, 0, C4, kEnvelope).Put(10, 0, 0, kEnvelope).Put(12, 0, E5, 0).Put(14, 0, C4, kSine, 0x18);
       return s.song;
     }},
    {"instrument number naming no instrument",
     [] {
       PeerSong s = Song16();
       // Instrument 40 comes once with G4, once alone, and once with E4 and volume 32. Each time
       // it is followed by a known instrument or a bare note.
       s.Put(0, 0, C4, kSine).Put(2, 0, G4, 40).Put(4, 0, C4, kSine).Put(6, 0, 0, 40).Put(8, 0, E4, 0);
       s.Put(10, 0, C4, kSine).Put(12, 0, E4, 40, 0x30);
       return s.song;
     }},
    {"tone portamento with a new instrument",
     [] {
       PeerSong s = Song16();
       // G4 comes with a new instrument while 3xx slides toward it from C4. Row 6 then slides back
       // to C4 naming kSine again, with volume 16 from the column.
       s.Put(0, 0, C4, kSine, 0x30).Put(2, 0, G4, kEnvelope, 0, 0x3, 0x10).Fx(3, 0x3, 0x00).Fx(4, 0x3, 0x00);
       s.Put(6, 0, C4, kSine, 0x20, 0x3, 0x00).Fx(7, 0x3, 0x00);
       return s.song;
     }},
    {"notes out of range (relative note)",
     [] {
       PeerSong s = Song16();
       // kShifted's relative note moves B7 and the raw note number 1 toward the range ends. G4 and
       // C4 on the sine instrument and on kShifted set the starting points.
       s.Put(0, 0, G4, kSine).Put(2, 0, B7, kShifted).Put(4, 0, C4, kShifted).Put(6, 0, 1, kShifted);
       // Note 90 is also raw and goes through kShifted. C3 on the sine instrument closes the song
       // in range.
       s.Put(8, 0, 90, kShifted).Put(10, 0, C3, kSine);
       return s.song;
     }},
    {"timing: 135 BPM and 55 BPM",
     [] {
       // At 135 BPM a tick is 44100 × 2.5 / 135 ≈ 816.67 frames. The fraction is not a whole
       // frame, so the row starts show how each renderer spreads it.
       PeerSong s(32);
       s.song.bpm = 135;
       // The note rises one semitone every 4 rows, from C4 on row 0 to C4 + 7 on row 28.
       for (int r = 0; r < 32; r += 4) s.Put(r, 0, (uint8_t)(C4 + r / 4), kSine);
       // F37 on row 16 switches to 55 BPM, about 2004.5 frames per tick.
       s.Fx(16, 0xF, 0x37);
       return s.song;
     }},
    {"finetune (not a multiple of 8), Amiga periods",
     [] {
       PeerSong s = Song16();
       s.song.flags = 0;  // the Amiga table
       // Under the Amiga table, kShifted's finetune is used with a 108 slide up and a 204 slide
       // down.
       s.Put(0, 0, C4, kShifted).Put(2, 0, C3, kShifted, 0, 0x1, 0x08).Put(4, 0, G3, kShifted, 0, 0x2, 0x04);
       // Row 6 adds a 448 vibrato. Row 9 starts a 310 slide toward C4, and row 10 continues it.
       s.Put(6, 0, C4, kSine, 0, 0x4, 0x48).Put(8, 0, E4, kSine).Put(9, 0, C4, 0, 0, 0x3, 0x10).Fx(10, 0x3, 0x00);
       s.Put(12, 0, C4, kSine, 0, 0x0, 0x37);
       return s.song;
     }},
    {"Amiga periods: slides, glissando, vibrato, arpeggio", kRowStartFree,
     [] {
       PeerSong s(24);
       s.song.flags = 0;
       // 106 and 100 slide up, and a 205 slide comes on kShifted's C5. E13 and E24 then take fine
       // steps.
       s.Put(0, 0, C4, kSine, 0, 0x1, 0x06).Fx(1, 0x1, 0x00).Put(2, 0, C5, kShifted, 0, 0x2, 0x05).Fx(3, 0xE, 0x13);
       // X13 and X25 take extra-fine steps. E31 on row 7 turns glissando on for the slide toward
       // A4 on row 8.
       s.Fx(4, 0xE, 0x24).Fx(5, X, 0x13).Fx(6, X, 0x25).Put(7, 0, C4, kSine, 0, 0xE, 0x31);
       // Glissando ends on a row that goes on sliding: on a row without the slide the tracker
       // keeps sounding the last semitone, libopenmpt the slide's own period.
       s.Put(8, 0, A4, 0, 0, 0x3, 0x08).Fx(9, 0x3, 0x00).Put(10, 0, 0, 0, 0xF0, 0xE, 0x30).Put(11, 0, C4, 0, 0, 0x3, 0x00);
       // 46A is a deep vibrato on G3. 04C is an arpeggio on kShifted, 4 and 12 semitones up, run
       // over two rows.
       s.Put(13, 0, G3, kSine, 0, 0x4, 0x6A).Fx(14, 0x4, 0x00).Put(16, 0, E4, kShifted, 0, 0x0, 0x4C).Fx(17, 0x0, 0x4C);
       // The column's 0xB8 and 0xB0 give vibrato depth from the volume column, and row 21 ends it
       // with a new note.
       s.Put(19, 0, C3, kSine, 0xB8).Vol(20, 0xB0).Put(21, 0, C3, kSine);
       return s.song;
     }},
};

}  // namespace

// The table lives for the whole program, so the reference stays valid.
const std::vector<PeerCase>& PeerCases() { return kCases; }

xmw::Song SharedCommandsSong() {
  PeerSong s(16);
  // Set volumes come only from the column and Cxx: 0x30 gives 32, C20 gives 32 and C38 gives 56.
  // Row 13 sets the volume both ways on one row.
  s.Put(0, 0, C4, kSine).Put(3, 0, E4, kSine, 0x30).Put(6, 0, G4, kSine, 0, 0xC, 0x20).Fx(8, 0xC, 0x38);
  s.Put(10, 0, C5, kSine, 0x48).Put(13, 0, C4, kSine, 0x50, 0xC, 0x10);
  return s.song;
}

xmw::Song CalibrationSong() {
  PeerSong s(8);
  // A single C4 with nothing after it holds a steady level for the whole pattern.
  s.Put(0, 0, C4, kSine);
  return s.song;
}

namespace {

// Our engine's modes, for the table below.
const uint8_t kCompact = BW_PLAYBACK_COMPACT;
// The two modes as uint8_t, for the last field of each Mutation.
const uint8_t kTracker = BW_PLAYBACK_TRACKER;

// In each entry, the first maker is what libopenmpt plays and the second is our engine's
// deliberately changed song. The check passes only if it finds a difference on the named Quantity.
// The first five entries play in compact mode.
const std::vector<Mutation> kMutations = {
    {"A02 played as A03",
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, 0xA, 0x02).Fx(1, 0xA, 0x00).song; },
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, 0xA, 0x03).Fx(1, 0xA, 0x00).song; }, kLoudness, kCompact},
    {"102 played as 103",
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, 0x1, 0x02).Fx(1, 0x1, 0x00).song; },
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, 0x1, 0x03).Fx(1, 0x1, 0x00).song; }, kPitch, kCompact},
    {"880 played as 8A0",
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, 0x8, 0x80).song; },
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, 0x8, 0xA0).song; }, kBalance, kCompact},
    {"F05 played as F04",
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, 0xF, 0x05).song; },
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, 0xF, 0x04).song; }, kRows, kCompact},
    {"C30 played as C28",
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, 0xC, 0x30).song; },
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, 0xC, 0x28).song; }, kLoudness, kCompact},
    // Commands only tracker playback plays.
    {"E93 played as E92",
     [] { return PeerSong(8).Put(0, 0, C4, kDecay, 0, 0xE, 0x93).Fx(1, 0xE, 0x93).song; },
     [] { return PeerSong(8).Put(0, 0, C4, kDecay, 0, 0xE, 0x92).Fx(1, 0xE, 0x92).song; }, kLoudness, kTracker},
    {"EC3 played as EC4",
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, 0xE, 0xC3).song; },
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, 0xE, 0xC4).song; }, kLoudness, kTracker},
    {"ED3 played as ED2",
     [] { return PeerSong(8).Put(0, 0, C4, kSine).Put(2, 0, G4, kSine, 0, 0xE, 0xD3).song; },
     [] { return PeerSong(8).Put(0, 0, C4, kSine).Put(2, 0, G4, kSine, 0, 0xE, 0xD2).song; }, kPitch, kTracker},
    {"T21 played as T12",
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, T, 0x21).Fx(1, T, 0x00).song; },
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, T, 0x12).Fx(1, T, 0x00).song; }, kLoudness, kTracker},
    {"P04 played as P08",
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, P, 0x04).Fx(1, P, 0x00).song; },
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, P, 0x08).Fx(1, P, 0x00).song; }, kBalance, kTracker},
    {"X14 played as X18",
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, X, 0x14).Fx(1, X, 0x10).Fx(2, X, 0x10).song; },
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, X, 0x18).Fx(1, X, 0x10).Fx(2, X, 0x10).song; }, kPitch,
     kTracker},
    {"G20 played as G28",
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, G, 0x20).song; },
     [] { return PeerSong(8).Put(0, 0, C4, kSine, 0, G, 0x28).song; }, kLoudness, kTracker},
    {"B02 played as B01",
     [] { return PeerSong(8, 3).Put(0, 0, C4, kSine).Fx(3, 0xB, 0x02).song; },
     [] { return PeerSong(8, 3).Put(0, 0, C4, kSine).Fx(3, 0xB, 0x01).song; }, kRows, kTracker},
    {"E62 played as E61",
     [] { return PeerSong(8).Put(0, 0, C4, kSine).Fx(1, 0xE, 0x60).Fx(3, 0xE, 0x62).song; },
     [] { return PeerSong(8).Put(0, 0, C4, kSine).Fx(1, 0xE, 0x60).Fx(3, 0xE, 0x61).song; }, kRows, kTracker},
    {"135 BPM played with compact mode's rounded tick",
     [] {
       // Unlike the entries above, both songs here are identical. The difference comes from
       // compact mode's rounded tick of about 816.67 frames. Over many ticks the rounding error
       // builds up in the row start frames.
       PeerSong s(32);
       s.song.bpm = 135;
       return s.Put(0, 0, C4, kSine).song;
     },
     [] {
       // Identical to the song above, so only the tick length can set the two apart.
       PeerSong s(32);
       s.song.bpm = 135;
       return s.Put(0, 0, C4, kSine).song;
     },
     kRows, kCompact},
};

}  // namespace

// Like PeerCases, this returns the lasting namespace-scope table.
const std::vector<Mutation>& Mutations() { return kMutations; }

}  // namespace peer
