// The end of the sound without a click: instead of cutting the device off at full level,
// the last few milliseconds fade to silence.
#pragma once
#include <alsa/asoundlib.h>
#include <stdint.h>

// Frames of the fade (about 6 ms at 44100 Hz) and of the lead before it starts: what the
// device may already be reading when the frames it holds are taken back.
const uint32_t kFadeFrames = 256;
const uint32_t kFadeLeadFrames = 441;

// Stops a running 16-bit stereo device at `rate` Hz that has been handed the looping ring
// `ring` (ringFrames frames) up to its frame `cursor` (the next one to hand): the frames it
// has not played beyond the lead are taken back, the next kFadeFrames of the ring are
// handed again with their level falling to 0, and the device plays them out before it
// stops. A device that cannot take frames back is stopped at once: one that does not run,
// and one that seemed to take them back but still holds as much (see FadeAfterQueued for
// the plug-ins that hand frames on at once).
void FadeOutAndStop(snd_pcm_t* pcm, uint32_t rate, const int16_t* ring, uint32_t ringFrames, uint32_t cursor);

// Stops a running 16-bit stereo device that hands frames on as they are written (ALSA's
// I/O plug-ins, the sound servers' among them), which cannot take them back: `next`, the
// kFadeFrames frames that follow those handed, is handed with its level falling to 0, and
// the device is stopped once it has played all it holds, or after waitLimitMs at most.
void FadeAfterQueued(snd_pcm_t* pcm, uint32_t rate, const int16_t* next, uint32_t waitLimitMs);
