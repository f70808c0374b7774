// Placeholder until the sequencer lands.
#include "sequencer/sequencer.h"
Channel channels[32];
void SongTick(Song*) {}
void SetBpm(Song* song, int32_t tempo) {
  song->bpm = tempo;
  song->samplesPerTick = 882;
}
