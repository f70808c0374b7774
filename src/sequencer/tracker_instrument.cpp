// STAND-IN until the instrument step lands: no envelopes, no fade-out, no auto-vibrato.
// The final values are the channel's own, the volume scaled by the global volume; a
// release silences an instrument without a volume envelope.
#include "sequencer/sequencer.h"

void TrackerTriggerInstrument(Channel* channel, const Instrument* instrument) {
  (void)instrument;
  channel->keyOff = 0;
}

void TrackerKeyOff(Channel* channel, const Instrument* instrument) {
  channel->keyOff = 1;
  if ((instrument->volumeType & ENV_ON) == 0) {
    channel->volume = 0;
    channel->outVolume = 0;
  }
}

void TrackerSetEnvelopePosition(Channel* channel, const Instrument* instrument, uint8_t position) {
  (void)channel;
  (void)instrument;
  (void)position;
}

void TrackerStepInstrument(Channel* channel, const Instrument* instrument, const Song* song) {
  (void)instrument;
  channel->finalVolume = channel->outVolume * song->globalVolume * 16;
  channel->finalPan = channel->outPan;
  channel->finalPeriod = channel->outPeriod;
}
