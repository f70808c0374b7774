// The fade at the end of the sound (see alsa_fade.h).
#include "platform/linux/alsa_fade.h"

#include <errno.h>
#include <unistd.h>

namespace {

// Fills fade with kFadeFrames frames of the ring from its frame `from` on (wrapping), their
// gain falling from kFadeFrames to 1 of kFadeFrames, rounded toward zero.
void MakeFade(const int16_t* ring, uint32_t ringFrames, uint32_t from, int16_t* fade) {
  for (uint32_t i = 0; i < kFadeFrames; i++) {
    const int16_t* frame = ring + 2 * (size_t)((from + i) % ringFrames);
    int32_t gain = (int32_t)(kFadeFrames - i);
    fade[2 * i] = (int16_t)(frame[0] * gain / (int32_t)kFadeFrames);
    fade[2 * i + 1] = (int16_t)(frame[1] * gain / (int32_t)kFadeFrames);
  }
}

bool Running(snd_pcm_t* pcm, snd_pcm_sframes_t* delay) {
  *delay = 0;
  return snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING && snd_pcm_delay(pcm, delay) == 0;
}

}  // namespace

void FadeOutAndStop(snd_pcm_t* pcm, uint32_t rate, const int16_t* ring, uint32_t ringFrames, uint32_t cursor) {
  // The frames handed and not yet heard (delay), less the lead, are taken back.
  snd_pcm_sframes_t delay = 0, held = snd_pcm_rewindable(pcm);
  bool running = Running(pcm, &delay);
  snd_pcm_sframes_t back = (delay < held ? delay : held) - (snd_pcm_sframes_t)kFadeLeadFrames;
  if (!running || back < (snd_pcm_sframes_t)kFadeFrames || ringFrames == 0 ||
      (back = snd_pcm_rewind(pcm, (snd_pcm_uframes_t)back)) <= 0) {
    snd_pcm_drop(pcm);
    return;
  }
  // The ring's frame that is now the next to hand.
  uint32_t from = (cursor + ringFrames - (uint32_t)(back % ringFrames)) % ringFrames;
  int16_t fade[2 * kFadeFrames];
  MakeFade(ring, ringFrames, from, fade);
  // Played out (the lead and the fade, about 16 ms), then stopped. A device that only
  // seemed to take frames back (its delay stays as long) would play them all first: it
  // is stopped at once instead.
  if (snd_pcm_writei(pcm, fade, kFadeFrames) == (snd_pcm_sframes_t)kFadeFrames && snd_pcm_delay(pcm, &delay) == 0 &&
      delay > 0 && delay <= (snd_pcm_sframes_t)(2 * (kFadeLeadFrames + kFadeFrames))) {
    usleep((useconds_t)((uint64_t)delay * 1000000 / rate));
  }
  snd_pcm_drop(pcm);
}

void FadeAfterQueued(snd_pcm_t* pcm, uint32_t rate, const int16_t* next, uint32_t waitLimitMs) {
  snd_pcm_sframes_t delay = 0;
  int16_t fade[2 * kFadeFrames];
  MakeFade(next, kFadeFrames, 0, fade);
  // The device keeps room for the fade as a rule; otherwise room is waited for, 1 ms at a
  // time, within the limit.
  uint64_t waitedUs = 0, limitUs = (uint64_t)waitLimitMs * 1000;
  uint32_t handed = 0;
  while (handed < kFadeFrames && Running(pcm, &delay)) {
    snd_pcm_sframes_t done = snd_pcm_writei(pcm, fade + 2 * (size_t)handed, kFadeFrames - handed);
    if (done > 0) {
      handed += (uint32_t)done;
    } else if (done != -EAGAIN || waitedUs >= limitUs) {
      break;
    } else {
      usleep(1000);
      waitedUs += 1000;
    }
  }
  // What it holds is played out, the queued sound and then the fade, before the stop.
  if (handed == kFadeFrames && snd_pcm_delay(pcm, &delay) == 0 && delay > 0) {
    uint64_t waitUs = (uint64_t)delay * 1000000 / rate;
    if (waitUs > limitUs - waitedUs) waitUs = limitUs - waitedUs;
    usleep((useconds_t)waitUs);
  }
  snd_pcm_drop(pcm);
}
