// What a song uses, counted over the orders it plays: its effect-column and volume-column
// commands, and the instrument features that only tracker playback plays.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "brindlewick.h"

// One kind of command, as trackers name it.
struct CommandKind {
  const char* code;   // short form, as in a pattern ("9xx", "E6x", "vol Fx")
  const char* name;   // "9xx sample offset"
  bool compactPlays;  // false: compact playback ignores it (tracker playback plays it)
};

// Effect column: 0x00..0x0F and the letters G..Z (0x10..0x23); E and X by sub-command.
// Volume column: set volume (0x10..0x50), then one kind per high nibble from 0x6 to 0xF.
enum : int32_t {
  KIND_EFFECT_E = 0x24,             // E0x..EFx: KIND_EFFECT_E + x
  KIND_EFFECT_X = KIND_EFFECT_E + 16,  // X1x, X2x: KIND_EFFECT_X + 0, + 1
  KIND_KEY_OFF_LATER = KIND_EFFECT_X + 2,  // Kxx with xx > 0
  KIND_VOLUME = KIND_KEY_OFF_LATER + 1,   // volume column set volume; 0x6x..0xFx follow
  KIND_COUNT = KIND_VOLUME + 11
};

extern const CommandKind commandKinds[KIND_COUNT];

struct CommandUse {
  int32_t count;    // cells over the played orders, 0 = unused
  int32_t order;    // first place: order position, 0..255
  int32_t row;      // first place: row, 0..255
  int32_t channel;  // first place: channel, 0-based
};

// One instrument feature compact playback leaves out.
struct FeatureUse {
  int32_t count;  // instruments that use it
  int32_t first;  // number of the first one, 1-based; 0 when none
};

struct SongCensus {
  CommandUse commands[KIND_COUNT];  // indexed by kind
  FeatureUse panningEnvelope;       // instruments with a panning envelope switched on
  FeatureUse autoVibrato;           // instruments with auto-vibrato (depth above 0)
  bool amigaFrequencies;            // the song has no linear-frequency flag
};

// Counts every cell of every order in use, in playing order, and the instruments' features
// from the song's file (size bytes at bytes, the ones it was loaded from).
void TakeCensus(const bw_song* song, SongCensus* census);
