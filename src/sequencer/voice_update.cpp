// Placeholder until the sequencer lands.
#include "sequencer/sequencer.h"
void UpdateVoice(Channel*, Sample*, Song*) {}
