// Tracker playback's periods: the note index of 1/16 semitones shared by notes, tone
// portamento targets and arpeggio, the linear and the Amiga scale, and the snap of a period
// to the note the arpeggio and the semitone slide are heard at.
#include "base/fmath.h"
#include "sequencer/sequencer.h"

namespace {

const int32_t kIndexCount = 1936;  // 10 octaves of 16 steps per semitone, plus 16 below C-0

// The Amiga scale. Its lowest octave holds 192 steps of 1/16 semitone, C-0 at step 16
// (1712 x 16); each octave above halves it, dropping the fraction. Every even step is an
// eighth of a semitone: twice the Amiga period of one octave up, 856 x 2^(-steps / 192)
// rounded, or for the twelve notes themselves their classic periods (and F an eighth
// sharp, 636), as the tracker took them. An odd step lies halfway between its neighbours.
const int32_t kClassicPeriods[12] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453};

// The even step's value in the lowest octave, divided by 16; step 192 is the next C's.
int32_t AmigaEvenStep(int32_t step) {
  if (step >= 192) return AmigaEvenStep(step - 192) / 2;
  if (step >= 16 && (step & 15) == 0) return 2 * kClassicPeriods[(step - 16) >> 4];
  if (step == 98) return 2 * 636;
  return 2 * RoundHalfEven(856.0 * Exp2((double)(16 - step) / 192.0));
}

int32_t AmigaPeriod(int32_t index) {
  int32_t octave = index / 192;
  int32_t step = index % 192;
  int32_t even = step & ~1;
  int32_t value = AmigaEvenStep(even) * 16;
  if (step & 1) value = (value + AmigaEvenStep(even + 2) * 16) / 2;
  return value >> octave;
}

// The Amiga scale, worked out before any playback (it is read on every later tick of an
// arpeggio or a semitone slide); the largest value, 29024, fits 16 bits.
uint16_t amigaPeriods[kIndexCount];

}  // namespace

void FillPitchTables() {
  for (int32_t i = 0; i < kIndexCount; i++) amigaPeriods[i] = (uint16_t)AmigaPeriod(i);
}

int32_t TrackerNotePeriod(const Player* player, int32_t index) {
  if (index < 0) index = 0;
  if (index >= kIndexCount) index = kIndexCount - 1;
  // Linear: 64 units per semitone, 4 per finetune step: 7680 - 64 n - 4 floor(finetune / 8).
  if (player->song->flags & SONG_LINEAR_FREQUENCIES) return 4 * (kIndexCount - index);
  return amigaPeriods[index];
}

// The search steps through whole notes (as the tracker does, over its lowest eight octaves
// only) for the highest note whose period, half a semitone sharp, is still above the given
// one; the result is that note plus the semitones, capped near the top of those octaves.
int32_t TrackerSnapPeriod(const Player* player, const Channel* channel, int32_t period, int32_t semitones) {
  const int32_t fine = (channel->finetune >> 3) + 16;  // 0..31
  int32_t low = 0;
  int32_t high = 8 * 12 * 16;
  for (int32_t i = 0; i < 8; i++) {
    int32_t middle = (((low + high) >> 1) & ~15) + fine;
    int32_t probe = middle - 8;
    if (probe < 0) probe = 0;
    if (period >= TrackerNotePeriod(player, probe)) {
      high = (middle - fine) & ~15;
    } else {
      low = (middle - fine) & ~15;
    }
  }
  int32_t index = low + fine + semitones * 16;
  if (index >= 8 * 12 * 16 + 14) index = 8 * 12 * 16 + 15;
  return TrackerNotePeriod(player, index);
}
