// The song generator's parts: the instruments (instruments.cpp) and the arrangement
// (composition.cpp), both filling one xmw::Song that main.cpp writes out.
#pragma once
#include "xmwriter/xm_writer.h"

namespace songgen {

// Instrument numbers as they appear in pattern cells (1-based).
enum Ins : uint8_t {
  kKick = 1,
  kSnare,
  kClap,
  kClosedHat,
  kOpenHat,
  kCrash,
  kBass,
  kPad,
  kStrings,
  kLead,
  kEcho,
  kArp,
  kBell,
  kGate,
  kRiser,
  kTom,
  kInstrumentCount = kTom
};

// Song channels.
enum Ch : int {
  cKick,
  cSnare,
  cHat,
  cOpenHat,
  cBass,
  cPad1,
  cPad2,
  cPad3,
  cLead,
  cEcho,
  cArp,
  cBell,
  cStrings,
  cFx,
  cPerc,
  cHarmony,
  cGate,
  cGate2,
  kChannels
};

void AddInstruments(xmw::Song& song);
void Compose(xmw::Song& song);

}  // namespace songgen
