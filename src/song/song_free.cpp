#include "platform/platform.h"
#include "song/song.h"

Sample emptySample;
Instrument emptyInstrument;

bool SongFree(Song* song) {
  if (!song) return false;
  if (song->instruments) {
    for (int32_t i = 0; i < song->numInstruments; i++) {
      Instrument* instrument = &song->instruments[i];
      // Only slots below numSamples are owned; the rest point at emptySample, which must never be
      // released.
      for (int32_t j = 0; j < instrument->numSamples && j < 16; j++) {
        Sample* sample = instrument->samples[j];
        // A load that fails midway leaves later slots null in the zero-filled array.
        if (!sample) continue;
        LocalFree(sample->data);
        LocalFree(sample);
      }
    }
    LocalFree(song->instruments);
  }
  if (song->patterns) {
    for (int32_t p = 0; p < song->numPatterns; p++) LocalFree(song->patterns[p].cells);
    LocalFree(song->patterns);
  }
  LocalFree(song);
  return true;
}
