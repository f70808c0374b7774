#include "songinfo/song_census.h"

#include <string.h>

#include <vector>


// clang-format off
const CommandKind commandKinds[KIND_COUNT] = {
    {"0xy", "0xy arpeggio", true},
    {"1xx", "1xx portamento up", true},
    {"2xx", "2xx portamento down", true},
    {"3xx", "3xx tone portamento", true},
    {"4xy", "4xy vibrato", true},
    {"5xy", "5xy tone portamento + volume slide", true},
    {"6xy", "6xy vibrato + volume slide", true},
    {"7xy", "7xy tremolo", true},
    {"8xx", "8xx set panning", true},
    {"9xx", "9xx sample offset", false},
    {"Axy", "Axy volume slide", true},
    {"Bxx", "Bxx position jump", false},
    {"Cxx", "Cxx set volume", true},
    {"Dxx", "Dxx pattern break", false},
    {"Exy", "Exy extended command", true},  // never counted: E is split by x below
    {"Fxx", "Fxx set speed / tempo", true},
    {"Gxx", "Gxx set global volume", false},
    {"Hxy", "Hxy global volume slide", false},
    {"Ixx", "Ixx (no command)", true},
    {"Jxx", "Jxx (no command)", true},
    {"Kxx", "Kxx key off", true},
    {"Lxx", "Lxx set envelope position", false},
    {"Mxx", "Mxx (no command)", true},
    {"Nxx", "Nxx (no command)", true},
    {"Oxx", "Oxx (no command)", true},
    {"Pxy", "Pxy panning slide", false},
    {"Qxx", "Qxx (no command)", true},
    {"Rxy", "Rxy multi retrig note", false},
    {"Sxx", "Sxx (no command)", true},
    {"Txy", "Txy tremor", false},
    {"Uxx", "Uxx (no command)", true},
    {"Vxx", "Vxx (no command)", true},
    {"Wxx", "Wxx (no command)", true},
    {"Xxy", "Xxy (no command)", true},  // X sub-commands other than X1x and X2x (below)
    {"Yxx", "Yxx (no command)", true},
    {"Zxx", "Zxx (no command)", true},
    {"E0x", "E0x filter (no effect)", true},
    {"E1x", "E1x fine portamento up", true},
    {"E2x", "E2x fine portamento down", true},
    {"E3x", "E3x glissando control", false},
    {"E4x", "E4x vibrato waveform", false},
    {"E5x", "E5x set finetune", false},
    {"E6x", "E6x pattern loop", false},
    {"E7x", "E7x tremolo waveform", false},
    {"E8x", "E8x (no command)", true},
    {"E9x", "E9x retrigger note", false},
    {"EAx", "EAx fine volume slide up", true},
    {"EBx", "EBx fine volume slide down", false},
    {"ECx", "ECx note cut", true},
    {"EDx", "EDx note delay", false},
    {"EEx", "EEx pattern delay", false},
    {"EFx", "EFx (no command)", true},
    {"X1x", "X1x extra fine portamento up", false},
    {"X2x", "X2x extra fine portamento down", false},
    {"Kxx", "Kxx key off at a later tick (xx > 0)", false},
    {"vol 10-50", "volume column set volume", true},
    {"vol 6x", "volume column volume slide down", true},
    {"vol 7x", "volume column volume slide up", true},
    {"vol 8x", "volume column fine volume slide down", true},
    {"vol 9x", "volume column fine volume slide up", true},
    {"vol Ax", "volume column vibrato speed", true},
    {"vol Bx", "volume column vibrato", true},
    {"vol Cx", "volume column set panning", true},
    {"vol Dx", "volume column panning slide left", true},
    {"vol Ex", "volume column panning slide right", true},
    {"vol Fx", "volume column tone portamento", true},
};
// clang-format on

namespace {

// The kinds of one cell's effect and volume byte; -1 where the cell has none.
int32_t EffectKind(uint8_t effect, uint8_t parameter) {
  if (effect == 0) return parameter != 0 ? 0 : -1;  // 000 is an empty effect column
  if (effect == 0x0E) return KIND_EFFECT_E + (parameter >> 4);
  if (effect == 0x21) {
    uint8_t x = parameter >> 4;
    return x == 1 || x == 2 ? KIND_EFFECT_X + x - 1 : 0x21;
  }
  if (effect == 0x14 && parameter != 0) return KIND_KEY_OFF_LATER;
  return effect < KIND_EFFECT_E ? effect : -1;
}

int32_t VolumeKind(uint8_t volumeByte) {
  if (volumeByte < 0x10 || (volumeByte > 0x50 && volumeByte < 0x60)) return -1;
  if (volumeByte <= 0x50) return KIND_VOLUME;
  return KIND_VOLUME + (volumeByte >> 4) - 5;
}

// What one pattern holds of each kind: how many cells, and the first (row, channel); the
// orders are left at 0.
struct PatternUse {
  CommandUse kinds[KIND_COUNT];  // indexed by kind
};

void CountInPattern(PatternUse* use, int32_t kind, int32_t row, int32_t channel) {
  if (kind < 0) return;
  CommandUse* command = &use->kinds[kind];
  if (command->count++ == 0) {
    command->row = row;
    command->channel = channel;
  }
}

// Reads a pattern row by row into *use.
void ScanPattern(const bw_song* song, int32_t pattern, int32_t channels, PatternUse* use) {
  memset(use, 0, sizeof *use);
  std::vector<bw_cell> cells((size_t)channels);
  int32_t rows = bw_song_pattern_rows(song, pattern);
  for (int32_t row = 0; row < rows; row++) {
    if (bw_song_get_row(song, pattern, row, cells.data(), channels) != BW_OK) continue;
    for (int32_t channel = 0; channel < channels; channel++) {
      CountInPattern(use, EffectKind(cells[channel].effect, cells[channel].parameter), row, channel);
      CountInPattern(use, VolumeKind(cells[channel].volume), row, channel);
    }
  }
}

// One kind a pattern holds, with its cell count and first cell.
struct KindUse {
  int32_t kind;     // 0..KIND_COUNT - 1
  CommandUse use;   // its count (1 or more), row and channel; order 0
};

// Adds one order's pattern (its kinds, uses[0..kinds - 1]) to the census: its cells count,
// and its first cells are the song's first where the kind has not come before.
void AddOrder(SongCensus* census, const KindUse* uses, size_t kinds, int32_t order) {
  for (size_t k = 0; k < kinds; k++) {
    CommandUse* command = &census->commands[uses[k].kind];
    if (command->count == 0) {
      *command = uses[k].use;
      command->order = order;
    } else {
      command->count += uses[k].use.count;
    }
  }
}

void CountFeature(FeatureUse* use, int32_t instrumentNumber) {
  if (use->count++ == 0) use->first = instrumentNumber;
}

}  // namespace

void TakeCensus(const bw_song* song, SongCensus* census) {
  memset(census, 0, sizeof *census);
  bw_song_info info;
  if (bw_song_get_info(song, &info) != BW_OK) return;
  // Each pattern is read once, the first time an order plays it, and counted again for
  // every order that plays it. uses holds the kinds of the patterns read so far, each
  // pattern's together, from firstUse[pattern] on (-1: not read yet).
  std::vector<KindUse> uses;
  std::vector<int32_t> firstUse(256, -1), kindsUsed(256, 0);
  for (int32_t order = 0; order < info.length; order++) {
    int32_t pattern = bw_song_pattern_at(song, order);
    if (pattern < 0 || pattern > 255) continue;
    if (firstUse[pattern] < 0) {
      PatternUse use;
      ScanPattern(song, pattern, info.channels, &use);
      firstUse[pattern] = (int32_t)uses.size();
      for (int32_t kind = 0; kind < KIND_COUNT; kind++) {
        if (use.kinds[kind].count > 0) uses.push_back({kind, use.kinds[kind]});
      }
      kindsUsed[pattern] = (int32_t)uses.size() - firstUse[pattern];
    }
    AddOrder(census, uses.data() + firstUse[pattern], (size_t)kindsUsed[pattern], order);
  }
  for (int32_t number = 1; number <= info.instruments; number++) {
    bw_instrument_info instrument;
    if (bw_song_get_instrument(song, number, &instrument) != BW_OK) continue;
    if (instrument.panning_envelope) CountFeature(&census->panningEnvelope, number);
    if (instrument.vibrato_depth > 0) CountFeature(&census->autoVibrato, number);
  }
  census->amigaFrequencies = info.linear == 0;
}
