// Placeholder until the sequencer lands.
#include "sequencer/sequencer.h"
int32_t SineMagnitude(int8_t) { return 0; }
void TonePortamento(Channel*) {}
void Vibrato(Channel*) {}
void AdvanceVibratoPosition(Channel*) {}
void Tremolo(Channel*) {}
