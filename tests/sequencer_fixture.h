// A small song built directly from the engine's records, for the sequencer tests: a
// few patterns, instruments with one looping sample each, and a player started on it
// (PlayerStart: voices numbered, channels cleared and linked to voice i), driven tick by
// tick.
#pragma once
#include <stdint.h>

#include <deque>
#include <vector>

#include "base/bytes.h"
#include "engine/player.h"
#include "mixer/voice.h"
#include "sequencer/sequencer.h"
#include "song/song.h"

namespace seqtest {

class TestSong {
 public:
  explicit TestSong(int channels = 2, bool linear = true, int numInstruments = 1) : channels_(channels) {
    ZeroBytes(&song, (int32_t)sizeof(Song));
    song.numChannels = (int16_t)channels;
    song.flags = linear ? SONG_LINEAR_FREQUENCIES : 0;
    song.defaultSpeed = 6;
    song.defaultBpm = 125;
    song.defaultGlobalVolume = 64;
    instruments_.resize((size_t)numInstruments);
    for (int i = 0; i < numInstruments; i++) {
      Instrument& instrument = instruments_[(size_t)i];
      ZeroBytes(&instrument, (int32_t)sizeof(Instrument));
      instrument.numSamples = 1;
      samples_.emplace_back();
      Sample& sample = samples_.back();
      ZeroBytes(&sample, (int32_t)sizeof(Sample));
      sample.data = data_;
      sample.length = 64;
      sample.loopStart = 0;
      sample.loopLength = 64;
      sample.loopMode = LOOP_FORWARD;
      sample.bits = 16;
      sample.defaultVolume = 64;
      sample.defaultPan = 128;
      instrument.samples[0] = &sample;
      for (int s = 1; s < 16; s++) instrument.samples[s] = &emptySample;
    }
    AddPattern(64);
    song.songLength = 1;
  }

  // Adds a pattern of empty rows; returns its number.
  int AddPattern(int rows) {
    cells_.emplace_back((size_t)rows * channels_, NoteCell{});
    rows_.push_back(rows);
    return (int)cells_.size() - 1;
  }

  void SetOrders(const std::vector<uint8_t>& orders) {
    for (size_t i = 0; i < orders.size(); i++) song.orderTable[i] = orders[i];
    song.songLength = (int16_t)orders.size();
  }

  NoteCell& At(int pattern, int row, int channel) {
    return cells_[(size_t)pattern][(size_t)row * channels_ + (size_t)channel];
  }
  // Shorthand for a cell of pattern 0.
  NoteCell& At(int row, int channel) { return At(0, row, channel); }
  void Put(int row, int channel, uint8_t note, uint8_t instrument, uint8_t volumeByte = 0, uint8_t effect = 0,
           uint8_t parameter = 0) {
    At(row, channel) = NoteCell{note, instrument, volumeByte, effect, parameter};
  }

  Instrument& InstrumentAt(int index) { return instruments_[(size_t)index]; }
  Sample& SampleOf(int instrument) { return *instruments_[(size_t)instrument].samples[0]; }

  // The player started on the song in a playback mode at 44100 Hz, nothing played yet.
  void Start(uint8_t playback = PLAYBACK_COMPACT) {
    patterns_.assign(cells_.size(), Pattern{});
    for (size_t p = 0; p < cells_.size(); p++) {
      patterns_[p].numRows = rows_[p];
      patterns_[p].cells = cells_[p].data();
    }
    song.patterns = patterns_.data();
    song.numPatterns = (int32_t)patterns_.size();
    song.usedPatterns = song.numPatterns;
    song.instruments = instruments_.data();
    song.numInstruments = (int16_t)instruments_.size();
    PlayerStart(&player, &song, playback, 44100, 0);
  }

  // Plays count ticks in the player's mode.
  void Tick(int count = 1) {
    for (int i = 0; i < count; i++) PlayerTick(&player);
  }

  // The player's channel i and voice i (0..63: channel i drives voice i or i + 32).
  Channel& Ch(int i) { return player.channels[i]; }
  const Channel& Ch(int i) const { return player.channels[i]; }
  Voice& V(int i) { return player.mixer.voices[i]; }

  Song song;
  Player player{};

 private:
  size_t channels_;
  std::vector<std::vector<NoteCell>> cells_;
  std::vector<int> rows_;
  std::vector<Pattern> patterns_;
  std::vector<Instrument> instruments_;
  std::deque<Sample> samples_;
  int16_t data_[64 + 8] = {};
};

// The 32.32 step of a frequency at 44100 Hz, as the voice holds it.
inline uint64_t StepOf(uint32_t hz) { return ((uint64_t)(hz / 44100) << 32) | (((uint64_t)(hz % 44100) << 32) / 44100); }
inline uint64_t VoiceStep(const Voice& v) { return ((uint64_t)(uint32_t)v.speedInt << 32) | v.speedFrac; }

}  // namespace seqtest
