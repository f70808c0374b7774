// The voice update: carries a channel's changes of this tick (trigger, volume, pan,
// frequency) into its mixer voice, moving a new note to the partner voice while the
// old one still sounds.
#include "base/fmath.h"
#include "io/file_callbacks.h"
#include "mixer/render.h"
#include "sequencer/sequencer.h"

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

// The frequency in Hz for the channel's period and offset, kept within 100 Hz and
// 256 x mixRate - 1 (the highest frequency whose whole step still fits in 8 bits).
int32_t ChannelFrequency(const Channel* channel, const Song* song) {
  const double kLowest = 100.0;
  const double kHighest = 256.0 * (double)mixRate - 1.0;
  double frequency;
  if (song->flags & SONG_LINEAR_FREQUENCIES) {
    // 768 period units per octave; 4608 is 8363 Hz. The single-precision value nearest
    // 1/768 is kept inside the double product.
    const double kOctavesPerUnit = (double)(float)(1.0 / 768.0);
    int64_t units = (int64_t)4608 - (int64_t)channel->period + (int64_t)channel->periodDelta;
    frequency = 8363.0 * Exp2((double)units * kOctavesPerUnit);
  } else {
    // The caller has made sure the sum is not 0.
    // A period beyond +-14317056 gives 0 Hz; within it the division fits 32 bits.
    const int32_t kPeriodClock = 14317056;
    int64_t period = (int64_t)channel->period + (int64_t)channel->periodDelta;
    int32_t quotient = 0;
    if (period >= -kPeriodClock && period <= kPeriodClock) quotient = kPeriodClock / (int32_t)period;
    frequency = (double)quotient;
  }
  if (frequency < kLowest) frequency = kLowest;
  if (frequency > kHighest) frequency = kHighest;
  return RoundHalfEven(frequency);
}

}  // namespace

void UpdateVoice(Channel* channel, Sample* sample, Song* song) {
  // A zero period has no frequency: the voice keeps its step.
  if ((int64_t)channel->period + (int64_t)channel->periodDelta == 0)
    channel->noteControl &= (uint8_t)~NOTE_FREQUENCY;

  if (channel->noteControl & NOTE_TRIGGER) {
    Voice* voice = channel->voice;
    if (voice->sample != nullptr) {
      // The old note still sounds: it ramps down on this voice while the new note
      // starts on the partner, which begins as a copy of it.
      int32_t partnerIndex = voice->index < 32 ? voice->index + 32 : voice->index - 32;
      Voice* partner = &voices[partnerIndex];
      CopyBytes(partner, voice, (int32_t)sizeof(Voice));
      partner->index = partnerIndex;
      voice->actualVolume = 0;
      voice->leftVolume = 0;
      voice->rightVolume = 0;
      channel->voice = partner;
    }
    Voice* target = channel->voice;
    target->sample = sample;
    target->position = 0;
    target->positionFrac = 0;
    target->direction = DIR_FORWARD;
    target->rampCurrentLeft = 0;
    target->rampCurrentRight = 0;
    target->rampCount = 0;
  }

  Voice* voice = channel->voice;
  if (channel->noteControl & NOTE_VOLUME) {
    // Every factor is a whole number, so the 64-bit product is exact; only the final
    // division by 2^35 rounds. Full scale (64, 64, 65536, 64) gives 127.5, so 128.
    int64_t product = (int64_t)channel->volume + (int64_t)channel->volumeDelta;
    product *= (int64_t)channel->envVolValue;
    product *= (int64_t)channel->fadeoutVolume;
    product *= (int64_t)song->globalVolume;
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
    uint32_t frequency = (uint32_t)ChannelFrequency(channel, song);
    uint32_t rate = (uint32_t)mixRate;
    voice->speedInt = (int32_t)(frequency / rate);
    // (remainder x 2^32) / rate by long division in two 16-bit steps, which stays in
    // 32 bits (remainder < rate < 2^16) and is exact.
    uint32_t remainder = frequency % rate;
    uint32_t high = (remainder << 16) / rate;
    uint32_t rest = (remainder << 16) % rate;
    uint32_t low = (rest << 16) / rate;
    voice->speedFrac = (high << 16) | low;
  }
}
