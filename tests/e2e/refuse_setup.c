/* Preloaded into the player by the end-to-end test: the sound device opens as usual but
 * refuses every hardware set-up, as a device that cannot play the player's format does.
 * The set-up runs while the player starts, after waveOutOpen has returned. */
#include <alsa/asoundlib.h>
#include <errno.h>

int snd_pcm_hw_params(snd_pcm_t* pcm, snd_pcm_hw_params_t* params) {
  (void)pcm;
  (void)params;
  return -EINVAL;
}
