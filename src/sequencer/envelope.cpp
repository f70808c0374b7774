// Placeholder until the sequencer lands.
#include "sequencer/sequencer.h"
void ProcessEnvelope(Channel*, int32_t*, int32_t*, uint8_t, uint8_t, const EnvelopePoint*, uint8_t, uint8_t,
                     uint8_t, int32_t*, int32_t*, uint8_t*, int32_t*, uint8_t) {}
