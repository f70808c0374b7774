// Tracker playback's periods: the note index of 1/16 semitones shared by notes, tone
// portamento targets and arpeggio, the linear and the Amiga scale, and the snap of a period
// to the note the arpeggio and the semitone slide are heard at.
#include "base/fmath.h"
#include "sequencer/sequencer.h"

namespace {

const int32_t kIndexCount = 1936;  // 10 octaves of 16 steps per semitone, plus 16 below C-0

// The Amiga scale's 192 steps of its lowest octave, C-0 at index 16 is 1712 x 16; every
// octave above halves it. Each even step is the period of its eighth of a semitone, rounded
// to a whole number in the scale of the octave four below (1712 at C-4); an odd step lies
// halfway between its neighbours, as the tracker fills its table.
int32_t AmigaPeriod(int32_t index) {
  int32_t octave = index / 192;
  int32_t step = index % 192;
  int32_t even = step & ~1;
  // steps of 1/16 semitone below C-0's index 16
  double low = 1712.0 * Exp2((16.0 - (double)even) / 192.0);
  int32_t a = RoundHalfEven(low) * 16;
  int32_t value = a;
  if (step & 1) {
    double high = 1712.0 * Exp2((16.0 - (double)(even + 2)) / 192.0);
    value = (a + RoundHalfEven(high) * 16) / 2;
  }
  return value >> octave;
}

}  // namespace

int32_t TrackerNotePeriod(const Song* song, int32_t index) {
  if (index < 0) index = 0;
  if (index >= kIndexCount) index = kIndexCount - 1;
  // Linear: 64 units per semitone, 4 per finetune step: 7680 - 64 n - 4 floor(finetune / 8).
  if (song->flags & SONG_LINEAR_FREQUENCIES) return 4 * (kIndexCount - index);
  return AmigaPeriod(index);
}

// The search steps through whole notes (as the tracker does, over its lowest eight octaves
// only) for the highest note whose period, half a semitone sharp, is still above the given
// one; the result is that note plus the semitones, capped near the top of those octaves.
int32_t TrackerSnapPeriod(const Song* song, const Channel* channel, int32_t period, int32_t semitones) {
  const int32_t fine = (channel->finetune >> 3) + 16;  // 0..31
  int32_t low = 0;
  int32_t high = 8 * 12 * 16;
  for (int32_t i = 0; i < 8; i++) {
    int32_t middle = (((low + high) >> 1) & ~15) + fine;
    int32_t probe = middle - 8;
    if (probe < 0) probe = 0;
    if (period >= TrackerNotePeriod(song, probe)) {
      high = (middle - fine) & ~15;
    } else {
      low = (middle - fine) & ~15;
    }
  }
  int32_t index = low + fine + semitones * 16;
  if (index >= 8 * 12 * 16 + 14) index = 8 * 12 * 16 + 15;
  return TrackerNotePeriod(song, index);
}
