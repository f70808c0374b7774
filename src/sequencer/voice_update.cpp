// The voice update: carries a channel's changes of this tick (trigger, volume, pan,
// frequency) into its mixer voice, moving a new note to the partner voice while the
// old one still sounds.

#include "base/bytes.h"
#include "base/fmath.h"
#include "sequencer/sequencer.h"
#include "sequencer/key_tables.h"

namespace {

// Integer n / 2^35 rounded to the nearest integer, ties to even.
int64_t DivideBy2Pow35HalfEven(int64_t n) {
  bool negative = n < 0;
  uint64_t magnitude = negative ? (uint64_t)0 - (uint64_t)n : (uint64_t)n;
  uint64_t quotient = magnitude >> 35;
  uint64_t remainder = magnitude & (((uint64_t)1 << 35) - 1);
  const uint64_t half = (uint64_t)1 << 34;
  if (remainder > half || (remainder == half && (quotient & 1) != 0)) quotient++;
  return negative ? -(int64_t)quotient : (int64_t)quotient;
}

void SplitVolume(Voice* voice) {
  int32_t pan = voice->actualPan;
  int32_t volume = voice->actualVolume;
  voice->leftVolume = (255 - pan) * volume / 255;
  voice->rightVolume = pan * volume / 255;
}

// A frequency in Hz from 100 Hz up, rounded to whole Hz. The upper bound, the rate's
// (FrequencyAtRate), is applied after rounding: it is a whole number, so that gives what
// rounding the bounded frequency gives.
uint32_t RoundedFrequency(double frequency) {
  const double kLowest = 100.0;
  const double kHighest = 256.0 * (double)kMaxMixRate;
  if (frequency < kLowest) frequency = kLowest;
  if (frequency > kHighest) frequency = kHighest;
  return (uint32_t)RoundHalfEven(frequency);
}

// The highest frequency a voice plays at a rate: 256 x rate - 1, whose whole step still
// fits in 8 bits.
uint32_t FrequencyAtRate(uint32_t frequency, int32_t mixRate) {
  uint32_t highest = 256 * (uint32_t)mixRate - 1;
  return frequency < highest ? frequency : highest;
}

// The frequency of a linear-table pitch: 768 units per octave; 4608 is 8363 Hz. The
// single-precision value nearest 1/768 is kept inside the double product.
uint32_t LinearFrequency(int64_t units) {
  const double kOctavesPerUnit = (double)(float)(1.0 / 768.0);
  return RoundedFrequency(8363.0 * Exp2((double)units * kOctavesPerUnit));
}

// Linear-table frequencies by units (4608 - period + periodDelta). Below the first the
// frequency is held at 100 Hz, above the last at the highest, so these are all the units
// that differ.
const int32_t kFirstLinearUnits = -5120;
const int32_t kLinearUnitsCount = 13312;  // up to 8191
std::atomic<uint32_t> linearFrequencies[kLinearUnitsCount];

// The frequency in Hz for the channel's period and offset, before the rate's bound.
uint32_t ChannelFrequency(const Channel* channel, const Player* player) {
  if (player->song->flags & SONG_LINEAR_FREQUENCIES) {
    int64_t units = (int64_t)4608 - (int64_t)channel->period + (int64_t)channel->periodDelta;
    return KeptTableValue(linearFrequencies, kFirstLinearUnits, kLinearUnitsCount, units, LinearFrequency);
  }
  // The caller has made sure the sum is not 0.
  // A period beyond +-14317056 gives 0 Hz; within it the division fits 32 bits.
  const int32_t kPeriodClock = 14317056;
  int64_t period = (int64_t)channel->period + (int64_t)channel->periodDelta;
  int32_t quotient = 0;
  if (period >= -kPeriodClock && period <= kPeriodClock) quotient = kPeriodClock / (int32_t)period;
  return RoundedFrequency((double)quotient);
}

}  // namespace

Voice* StartVoiceNote(Channel* channel) {
  Voice* voice = channel->voice;
  if (voice->sample != nullptr) {
    // The old note still sounds: it ramps down on this voice while the new note
    // starts on the partner, which begins as a copy of it.
    // The voices of a mixer are one array, so the partner lies 32 records away.
    Voice* partner = voice->index < 32 ? voice + 32 : voice - 32;
    int32_t partnerIndex = partner == voice + 32 ? voice->index + 32 : voice->index - 32;
    CopyBytes(partner, voice, (int32_t)sizeof(Voice));
    partner->index = partnerIndex;
    voice->leftBehind = 1;
    voice->actualVolume = 0;
    voice->leftVolume = 0;
    voice->rightVolume = 0;
    channel->voice = partner;
  }
  Voice* target = channel->voice;
  target->position = 0;
  target->positionFrac = 0;
  target->direction = DIR_FORWARD;
  target->rampCurrentLeft = 0;
  target->rampCurrentRight = 0;
  target->rampCount = 0;
  return target;
}

void UpdateVoice(Channel* channel, Sample* sample, Player* player) {
  // A zero period has no frequency: the voice keeps its step.
  if ((int64_t)channel->period + (int64_t)channel->periodDelta == 0)
    channel->noteControl &= (uint8_t)~NOTE_FREQUENCY;

  if (channel->noteControl & NOTE_TRIGGER) {
    StartVoiceNote(channel)->sample = sample;
    channel->notesStarted++;
  }

  Voice* voice = channel->voice;
  if (channel->noteControl & NOTE_VOLUME) {
    // Every factor is a whole number, so the 64-bit product is exact; only the final
    // division by 2^35 rounds. Full scale (64, 64, 65536, 64) gives 127.5, so 128.
    int64_t product = (int64_t)channel->volume + (int64_t)channel->volumeDelta;
    product *= (int64_t)channel->envVolValue;
    product *= (int64_t)channel->fadeoutVolume;
    product *= (int64_t)player->globalVolume;
    product *= 255;
    voice->actualVolume = (int32_t)DivideBy2Pow35HalfEven(product);
    SplitVolume(voice);
  }

  if (channel->noteControl & NOTE_PAN) {
    int32_t pan = channel->pan;
    if (pan < 0) pan = 0;
    if (pan > 255) pan = 255;
    voice->actualPan = pan;
    SplitVolume(voice);
  }

  if (channel->noteControl & NOTE_FREQUENCY) {
    uint32_t rate = (uint32_t)player->mixRate;
    uint32_t frequency = FrequencyAtRate(ChannelFrequency(channel, player), player->mixRate);
    voice->speedInt = (int32_t)(frequency / rate);
    // (remainder x 2^32) / rate by long division in four 8-bit steps, which stays in
    // 32 bits (remainder < rate < 2^18) and is exact.
    uint32_t remainder = frequency % rate;
    uint32_t fraction = 0;
    for (int32_t k = 0; k < 4; k++) {
      remainder <<= 8;
      fraction = (fraction << 8) | remainder / rate;
      remainder %= rate;
    }
    voice->speedFrac = fraction;
  }
}

// ---- Tracker playback: the voice from the channel's final volume, pan and period ----

namespace {

// The step of a frequency at the player's rate, kept below 256 frames.
PackedStep HertzStep(double hertz, int32_t mixRate) {
  const int64_t kHighest = ((int64_t)256 << 32) - 1;
  int64_t step = RoundHalfEven64(hertz * 4294967296.0 / (double)mixRate);
  if (step < 0) step = 0;
  if (step > kHighest) step = kHighest;
  return (PackedStep)step;
}

// The frequency of a linear-table period: 768 units per octave, 4608 at 8363 Hz.
double LinearPeriodHertz(int64_t period) { return 8363.0 * Exp2((double)(4608 - period) / 768.0); }

// Linear-table frequencies for the periods 1..9216, where the tracker's pitch is the
// plain formula above.
const int32_t kLinearPeriodCount = 9216;
std::atomic<double> linearPeriodHertz[kLinearPeriodCount];

// The tracker works a linear pitch out in 16 bits: 9216 - period, taken modulo 65536, is
// split into octaves of 768 and a remainder; the step is 2^(remainder / 768) shifted right
// by (14 - octave) modulo 32 bits. Up to 9216 that is the formula; above it the difference
// wraps, the shift runs from 31 down, and the step is the formula's for the period
// 768 x shift - 1536 - remainder, or 0 where the tracker's own step (16.16 at its 44 kHz
// mixer) truncates to 0: 9217..14080 give 0, 14081 the highest pitch, and each 768 above
// it an octave lower, down to 0 again, and round once more.
double WrappedLinearHertz(int32_t period) {
  const int32_t inverse = 65536 + 9216 - period;  // 9217..65535 for the periods 9217..65535
  const int32_t octave = inverse / 768;
  const int32_t remainder = inverse % 768;
  const int32_t shift = (14 - octave) & 31;
  // The tracker's step: round(2^24 x 2^(remainder / 768)) x round(2^24 x 8363 / 44000)
  // >> 24, then >> shift; only whether it is 0 is taken from it.
  const uint64_t kRateFactor = 3188815;  // 2^24 x 8363 / 44000, rounded
  uint64_t level = (uint64_t)RoundHalfEven64(16777216.0 * Exp2((double)remainder / 768.0));
  if (((level * kRateFactor) >> 24) >> shift == 0) return 0.0;
  return LinearPeriodHertz((int64_t)768 * shift - 1536 - remainder);
}

// The step of a period, 0..65535 as the tracker keeps it: linear, as above; Amiga,
// 8363 x 1712 / period. A period of 0 has no frequency.
PackedStep PeriodStep(const Player* player, int32_t period) {
  period &= 0xFFFF;
  if (period == 0) return 0;
  double hertz = 8363.0 * 1712.0 / (double)period;
  if (player->song->flags & SONG_LINEAR_FREQUENCIES) {
    hertz = period <= kLinearPeriodCount
                ? KeptTableValue(linearPeriodHertz, 1, kLinearPeriodCount, period, LinearPeriodHertz)
                : WrappedLinearHertz(period);
  }
  return HertzStep(hertz, player->mixRate);
}

// sqrt(share / 256), for a share of the pan 0..256.
double ShareRoot(int64_t share) {
  return SquareRoot((double)share / 256.0);
}

// The roots by share.
double shareRoots[257];

// Gain of one side in the tracker's volume steps (2^22 = unity): the voice's gain (0..1)
// at the tracker level, the side's share of the pan (0..256) following the square-root law.
int32_t SideGain(float finalGain, int32_t share) {
  double gain = (double)finalGain * kTrackerLevel * TableValue(shareRoots, 0, 257, share, ShareRoot);
  return RoundHalfEven(gain * kTrackerVolumeSteps);
}

// Where a voice starting at a sample offset plays from, or no sample when the offset is at
// or past the end of the sample (of its loop, for a looped one): the tracker stops the voice.
Sample* PlayableSample(Sample* sample, uint32_t start) {
  if (sample == nullptr || sample->data == nullptr || sample->length == 0) return nullptr;
  uint32_t end = sample->loopMode == LOOP_NONE ? sample->length : sample->loopStart + sample->loopLength;
  return start < end ? sample : nullptr;
}

}  // namespace

void TrackerUpdateVoice(Channel* channel, Player* player) {
  // The instrument step marks what changed; a new note takes everything.
  uint8_t changes = channel->noteControl;
  channel->noteControl = 0;
  if (channel->trigger) {
    channel->trigger = 0;
    Voice* target = StartVoiceNote(channel);
    channel->notesStarted++;
    target->sample = PlayableSample(channel->playingSample, channel->sampleStart);
    target->position = (int32_t)channel->sampleStart;
    changes = NOTE_VOLUME | NOTE_PAN | NOTE_FREQUENCY;
  }
  Voice* voice = channel->voice;
  if (changes & (NOTE_VOLUME | NOTE_PAN)) {
    float volume = channel->finalGain;
    int32_t pan = channel->finalPan;
    if (pan < 0) pan = 0;
    if (pan > 255) pan = 255;
    voice->leftVolume = SideGain(volume, 256 - pan);
    voice->rightVolume = SideGain(volume, pan);
  }
  if (changes & NOTE_FREQUENCY) {
    PackedStep step = PeriodStep(player, channel->finalPeriod);
    voice->speedInt = (int32_t)(step >> 32);
    voice->speedFrac = (uint32_t)step;
  }
}

void FillVoiceTables(uint8_t playback) {
  // The pitch tables keep their values as keys come up (KeptTableValue).
  if (playback == PLAYBACK_TRACKER) FillTable(shareRoots, 0, 257, ShareRoot);
}
