// Placeholder until the sequencer lands.
#include "sequencer/sequencer.h"
void ProcessRow(Song*) {}
void ResetChannelForInstrument(Channel*, Sample*) {}
