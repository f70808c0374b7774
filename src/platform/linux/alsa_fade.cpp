// The fade at the end of the sound (see alsa_fade.h).
#include "platform/linux/alsa_fade.h"

#include <unistd.h>

void FadeOutAndStop(snd_pcm_t* pcm, uint32_t rate, const int16_t* ring, uint32_t ringFrames, uint32_t cursor) {
  // The frames handed and not yet heard (delay), less the lead, are taken back.
  snd_pcm_sframes_t delay = 0, held = snd_pcm_rewindable(pcm);
  bool running = snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING && snd_pcm_delay(pcm, &delay) == 0;
  snd_pcm_sframes_t back = (delay < held ? delay : held) - (snd_pcm_sframes_t)kFadeLeadFrames;
  if (!running || back < (snd_pcm_sframes_t)kFadeFrames || ringFrames == 0 ||
      (back = snd_pcm_rewind(pcm, (snd_pcm_uframes_t)back)) <= 0) {
    snd_pcm_drop(pcm);
    return;
  }
  // The ring's frame that is now the next to hand.
  uint32_t from = (cursor + ringFrames - (uint32_t)(back % ringFrames)) % ringFrames;
  int16_t fade[2 * kFadeFrames];
  for (uint32_t i = 0; i < kFadeFrames; i++) {
    const int16_t* frame = ring + 2 * (size_t)((from + i) % ringFrames);
    int32_t gain = (int32_t)(kFadeFrames - i);  // kFadeFrames..1, in 1/kFadeFrames steps
    fade[2 * i] = (int16_t)(frame[0] * gain / (int32_t)kFadeFrames);
    fade[2 * i + 1] = (int16_t)(frame[1] * gain / (int32_t)kFadeFrames);
  }
  // Played out (the lead and the fade, about 16 ms), then stopped. A device that only
  // seemed to take frames back (the sound server's plug-in has them already: its delay
  // stays as long) would play them all first: it is stopped at once instead.
  if (snd_pcm_writei(pcm, fade, kFadeFrames) == (snd_pcm_sframes_t)kFadeFrames && snd_pcm_delay(pcm, &delay) == 0 &&
      delay > 0 && delay <= (snd_pcm_sframes_t)(2 * (kFadeLeadFrames + kFadeFrames))) {
    usleep((useconds_t)((uint64_t)delay * 1000000 / rate));
  }
  snd_pcm_drop(pcm);
}
