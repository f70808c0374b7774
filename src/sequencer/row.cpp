// Tick 0 of a row: each channel takes its cell's instrument and note, looks up the
// sample, works out the note's period, runs the volume column, the release, the volume
// envelope and the fade-out and the tick-0 part of the effect column, and hands the
// result to its voice. Also the reset a cell's instrument number causes.
#include "base/fmath.h"
#include "sequencer/sequencer.h"

namespace {

// Cell notes 1..96 are notes; 255 is a release; 0 and every other value count as no note.
bool IsNote(uint8_t note) { return note >= 1 && note <= 96; }

// The period of 0-based note n (relative note included) with the sample's finetune.
int32_t NotePeriod(const Player* player, uint8_t n, int8_t finetune) {
  if (player->song->flags & SONG_LINEAR_FREQUENCIES) {
    // 64 units per semitone, 768 per octave; note 48 without finetune is 4608.
    return 7680 - 64 * (int32_t)n - (int32_t)finetune / 2;
  }
  // Period scale without linear frequencies: 1712 for note 48, halving per octave, with
  // the finetune in 1/128 semitone steps.
  double exponent = (48.0 - (double)n) / 12.0 - (double)finetune / 1536.0;
  return RoundHalfEven(1712.0 * Exp2(exponent));
}

void ProcessRowEffect(Player* player, Channel* channel, const NoteCell* cell) {
  uint8_t parameter = cell->parameter;
  uint8_t x = parameter >> 4;
  uint8_t y = parameter & 0x0F;
  switch (cell->effect) {
    case 0x01:  // portamento up
      if (parameter) channel->portaUpMemory = parameter;
      break;
    case 0x02:  // portamento down
      if (parameter) channel->portaDownMemory = parameter;
      break;
    case 0x03:  // tone portamento: the note becomes the target, nothing restarts
      if (parameter) channel->portaSpeed = parameter;
      channel->portaTarget = channel->notePeriod;
      channel->noteControl &= (uint8_t)~(NOTE_TRIGGER | NOTE_FREQUENCY);
      break;
    case 0x04:  // vibrato, at the present position
      if (x) channel->vibratoSpeed = x;
      if (y) channel->vibratoDepth = y;
      Vibrato(channel);
      break;
    case 0x05:  // tone portamento with volume slide
      if (parameter) channel->volumeSlideMemory = parameter;
      channel->portaTarget = channel->notePeriod;
      channel->noteControl &= (uint8_t)~(NOTE_TRIGGER | NOTE_FREQUENCY);
      break;
    case 0x06:  // vibrato with volume slide
      if (parameter) channel->volumeSlideMemory = parameter;
      Vibrato(channel);
      break;
    case 0x07:  // tremolo: only the settings; it runs on the later ticks
      if (x) channel->tremoloSpeed = x;
      if (y) channel->tremoloDepth = y;
      break;
    case 0x08:  // set panning
      channel->pan = parameter;
      channel->noteControl |= NOTE_PAN;
      break;
    case 0x0A:  // volume slide
      if (parameter) channel->volumeSlideMemory = parameter;
      break;
    case 0x0C:  // set volume, not clamped
      channel->volume = parameter;
      channel->noteControl |= NOTE_VOLUME;
      break;
    case 0x0E:
      if (x == 0x1) {  // fine portamento up, down to the period limit
        if (y) channel->finePortaUpMemory = y;
        channel->period = SlidePeriod(channel->period, -4 * (int32_t)channel->finePortaUpMemory);
      } else if (x == 0x2) {  // fine portamento down
        if (y) channel->finePortaDownMemory = y;
        channel->period = SlidePeriod(channel->period, 4 * (int32_t)channel->finePortaDownMemory);
      } else if (x == 0xA) {  // fine volume slide up
        if (y) channel->fineVolumeSlideUpMemory = y;
        channel->volume += channel->fineVolumeSlideUpMemory;
        if (channel->volume > 64) channel->volume = 64;
        channel->noteControl |= NOTE_VOLUME;
      }
      break;
    case 0x0F:  // set speed below 32, tempo from 32 on
      if (parameter < 32) {
        player->speed = parameter;
      } else {
        SetBpm(player, parameter);
      }
      break;
    default:  // arpeggio and the later-tick effects act on the later ticks; the rest do nothing
      break;
  }
}

}  // namespace

int32_t ActiveChannelCount(const Player* player) {
  int32_t count = player->song->numChannels;
  if (count < 0) return 0;
  return count > 32 ? 32 : count;
}

const NoteCell* CurrentRowCells(const Player* player) {
  if (player->song->patterns == nullptr || player->song->numChannels <= 0) return nullptr;
  if (player->order < 0 || player->order > 255) return nullptr;
  int32_t number = player->song->orderTable[player->order];
  if (number >= player->song->numPatterns) return nullptr;
  const Pattern* pattern = &player->song->patterns[number];
  if (pattern->cells == nullptr || player->row < 0 || player->row >= pattern->numRows) return nullptr;
  return pattern->cells + player->row * (int32_t)player->song->numChannels;
}

void LookupInstrument(const Player* player, const Channel* channel, Instrument** instrument, Sample** sample) {
  if (player->song->instruments == nullptr || channel->instrument >= player->song->numInstruments) {
    *instrument = &emptyInstrument;
    *sample = &emptySample;
    return;
  }
  Instrument* found = &player->song->instruments[channel->instrument];
  *instrument = found;
  uint8_t k = channel->keyNote < 96 ? found->keymap[channel->keyNote] : 16;
  *sample = k < 16 && found->samples[k] != nullptr ? found->samples[k] : &emptySample;
}

void ResetChannelForInstrument(Channel* channel, Sample* sample) {
  channel->volume = sample->defaultVolume;
  channel->pan = sample->defaultPan;
  channel->envVolValue = 64;
  channel->envVolTick = 0;
  channel->envVolPoint = 0;
  channel->envVolDelta = 0;
  channel->envVolStopped = 0;
  channel->keyOff = 0;
  channel->fadeoutVolume = 65536;
  channel->vibratoPosition = 0;
  channel->tremoloPosition = 0;
  channel->noteControl |= NOTE_VOLUME | NOTE_PAN;
}

void ProcessRow(Player* player) {
  player->nextOrder = -1;
  player->nextRow = -1;
  const NoteCell* cells = CurrentRowCells(player);
  if (cells == nullptr) return;
  int32_t count = ActiveChannelCount(player);
  for (int32_t i = 0; i < count; i++) {
    Channel* channel = &player->channels[i];
    const NoteCell* cell = &cells[i];
    bool note = IsNote(cell->note);
    // Tone portamento (effects 3 and 5, volume column 0xF0..0xFF) keeps the channel's
    // instrument, key and period: its note only sets the target.
    bool portamento = cell->effect == 0x03 || cell->effect == 0x05 || cell->volumeByte >= 0xF0;

    if (cell->instrument != 0 && !portamento) channel->instrument = (uint8_t)(cell->instrument - 1);
    if (note && !portamento) channel->keyNote = (uint8_t)(cell->note - 1);
    Instrument* instrument;
    Sample* sample;
    LookupInstrument(player, channel, &instrument, &sample);

    // The last tremolo offset stays in the volume when the tremolo ends.
    if (channel->lastEffect == 0x07 && cell->effect != 0x07) channel->volume += channel->volumeDelta;
    channel->lastEffect = cell->effect;
    channel->volumeDelta = 0;
    channel->noteControl = 0;

    if (note) {
      uint8_t n = (uint8_t)(cell->note - 1 + sample->relativeNote);  // kept to 8 bits
      channel->notePeriod = NotePeriod(player, n, sample->finetune);
      if (!portamento) channel->period = channel->notePeriod;
      channel->noteControl = NOTE_TRIGGER;
    }
    channel->periodDelta = 0;
    channel->noteControl |= NOTE_FREQUENCY | NOTE_VOLUME;

    if (cell->instrument != 0) ResetChannelForInstrument(channel, sample);
    if (cell->volumeByte != 0) ProcessVolumeColumn(channel, cell->volumeByte);
    if (cell->note == 255 || cell->effect == 0x14) channel->keyOff = 1;

    StepVolumeEnvelope(channel, instrument);
    ApplyKeyOffWithoutEnvelope(channel, instrument);
    StepFadeout(channel, instrument);

    ProcessRowEffect(player, channel, cell);
    UpdateVoice(channel, sample, player);
  }
}
