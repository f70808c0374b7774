// Placeholder until the sequencer lands.
#include "sequencer/sequencer.h"
void ProcessVolumeColumn(Channel*, uint8_t) {}
void ProcessVolumeColumnTick(Channel*, uint8_t) {}
