// The peer check's songs: one small song per command or instrument feature, written
// with the XM writer under the tracker's own name so that libopenmpt plays it with the
// tracker's rules. The samples are pure waves at a moderate pitch, so that loudness,
// pitch and balance can be measured per tick.
#pragma once
#include <stdint.h>

#include <vector>

#include "xmwriter/xm_writer.h"

namespace peer {

typedef xmw::Song (*SongMaker)();

// What a case leaves out of the comparison.
enum : uint8_t {
  // The first tick of each row: there the tracker holds a running vibrato's or tremolo's
  // last value, where libopenmpt already moves on.
  kRowStartFree = 1,
};

struct PeerCase {
  const char* name;   // the command or feature, as the report lists it
  uint8_t leaveOut;   // kRowStartFree or 0
  SongMaker make;
  PeerCase(const char* n, SongMaker m) : name(n), leaveOut(0), make(m) {}
  PeerCase(const char* n, uint8_t l, SongMaker m) : name(n), leaveOut(l), make(m) {}
};

// Every case, in the order of the command list.
const std::vector<PeerCase>& PeerCases();

// Notes, instruments, Cxx and the volume column's set volume: what compact playback
// already plays as the tracker does.
xmw::Song SharedCommandsSong();

// A steady note, for the level offset between the two renderers.
xmw::Song CalibrationSong();

// Pairs of songs that differ in one command's parameter only: the check must tell each
// pair apart on the measure named.
enum Quantity : uint8_t { kLoudness, kPitch, kBalance, kRows };
struct Mutation {
  const char* name;
  SongMaker played;   // what libopenmpt plays
  SongMaker wrong;    // what our engine plays instead
  Quantity measure;   // where the difference must show
  uint8_t playback;   // our engine's mode (BW_PLAYBACK_*): compact for what both modes play alike
};
const std::vector<Mutation>& Mutations();

}  // namespace peer
