// Placeholder until the sequencer lands.
#include "sequencer/sequencer.h"
void ProcessTickEffects(Song*) {}
