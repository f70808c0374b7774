// Placeholder until the mixer lands.
#include "mixer/voice.h"
Voice voices[256];
uint32_t rampLength;
float rampReciprocal;
void MixVoices(float*, int32_t) {}
