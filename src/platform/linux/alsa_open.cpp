// Opening the ALSA device and setting it up, on the device's own thread, with a line that
// names the cause when it fails.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/linux/alsa_device.h"
#include "platform/linux/alsa_fade.h"
#include "platform/linux/layer.h"

namespace alsa {

// ALSA and its plug-ins write their own diagnostics to standard error; the layer keeps
// the first one said on the opening thread, which names the cause (the error code alone
// is often only "No such file or directory" or "Connection refused"), and says in one
// line of its own what went wrong.
static thread_local char alsaSaid[160];

void KeepAlsaMessage(const char*, int, const char*, int, const char* format, ...) {
  if (alsaSaid[0] != 0) return;
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(alsaSaid, sizeof(alsaSaid), format, arguments);
  va_end(arguments);
}

static void NoteFailure(AlsaDevice* device, MMRESULT result, const char* what, int error) {
  // A refused connection is the sound server's socket with no server behind it.
  const char* reason = error == -ECONNREFUSED ? "no sound server is running" : snd_strerror(error);
  size_t said = strlen(alsaSaid);
  while (said > 0 && (alsaSaid[said - 1] == '\n' || alsaSaid[said - 1] == ' ')) alsaSaid[--said] = 0;
  if (said > 0) {
    snprintf(device->failure, sizeof(device->failure), "%s: %s (%s)", what, reason, alsaSaid);
  } else {
    snprintf(device->failure, sizeof(device->failure), "%s: %s", what, reason);
  }
  device->failureResult = result;
}

void TellFailure(AlsaDevice* device) {
  if (device->stage != STAGE_FAILED || !device->claimed || device->failureTold) return;
  device->failureTold = true;
  const char* next = LayerSoundGone();
  fprintf(stderr, "%s: no audio output could be opened: ALSA device \"%s\": %s; %s\n", ProgramName(), deviceName,
          device->failure, next);
}

void SetStage(AlsaDevice* device, OpenStage stage) {
  pthread_mutex_lock(&device->lock);
  device->stage = stage;
  TellFailure(device);
  pthread_cond_broadcast(&device->changed);
  pthread_mutex_unlock(&device->lock);
}

// Sets the format, rate and buffer sizes (short ones for a device that passes frames on);
// returns 0 or the error, naming what failed.
static int Configure(snd_pcm_t* pcm, const WAVEFORMATEX& format, bool passesOn, snd_pcm_uframes_t* periodFrames,
                     snd_pcm_uframes_t* bufferFrames, const char** what) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  int error = snd_pcm_hw_params_any(pcm, hw);
  *what = "no playback configuration";
  if (error < 0) return error;
  *what = "interleaved access refused";
  if ((error = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return error;
  *what = "16-bit samples refused";
  if ((error = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0) return error;
  *what = "stereo refused";
  if ((error = snd_pcm_hw_params_set_channels(pcm, hw, 2)) < 0) return error;
  *what = "sample rate refused";
  if ((error = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1)) < 0) return error;
  if ((error = snd_pcm_hw_params_set_rate(pcm, hw, format.nSamplesPerSec, 0)) < 0) return error;
  *what = "buffer size refused";
  unsigned int bufferUs = passesOn ? passOnBufferUs : deviceBufferUs;
  unsigned int periodUs = passesOn ? passOnPeriodUs : devicePeriodUs;
  int direction = 0;
  if ((error = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, &direction)) < 0) return error;
  direction = 0;
  if ((error = snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, &direction)) < 0) return error;
  *what = "configuration refused";
  if ((error = snd_pcm_hw_params(pcm, hw)) < 0) return error;
  snd_pcm_hw_params_get_period_size(hw, periodFrames, &direction);
  snd_pcm_hw_params_get_buffer_size(hw, bufferFrames);

  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  *what = "software configuration refused";
  if ((error = snd_pcm_sw_params_current(pcm, sw)) < 0) return error;
  // Start as soon as frames are there (the first write fills the whole buffer), and
  // wake the thread once a period has room.
  if ((error = snd_pcm_sw_params_set_start_threshold(pcm, sw, 1)) < 0) return error;
  if ((error = snd_pcm_sw_params_set_avail_min(pcm, sw, *periodFrames)) < 0) return error;
  return snd_pcm_sw_params(pcm, sw);
}

bool OpenDevice(AlsaDevice* device) {
  alsaSaid[0] = 0;
  int error = snd_config_update();
  if (error < 0) {
    NoteFailure(device, MMSYSERR_NODRIVER, "cannot read the configuration", error);
    return false;
  }
  // Only looked up, not expanded: expanding the definition already loads the sound
  // server's client, which is the slow part left to the open.
  snd_config_t* definition = nullptr;
  error = snd_config_search(snd_config, "pcm.default", &definition);
  if (error < 0) {
    NoteFailure(device, MMSYSERR_NODRIVER, "not defined", error);
    return false;
  }
  SetStage(device, STAGE_OPENING);

  snd_pcm_t* pcm = nullptr;
  error = snd_pcm_open(&pcm, deviceName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (error < 0) {
    NoteFailure(device, MMSYSERR_NODRIVER, "cannot open it", error);
    return false;
  }
  SetStage(device, STAGE_SETTING_UP);
  const char* what = "";
  snd_pcm_uframes_t periodFrames = 0, bufferFrames = 0;
  // ALSA's I/O plug-ins (the sound servers') hand frames on at once and cannot take them back.
  bool passesOn = snd_pcm_type(pcm) == SND_PCM_TYPE_IOPLUG;
  error = Configure(pcm, device->format, passesOn, &periodFrames, &bufferFrames, &what);
  if (error < 0) {
    char description[120];
    snprintf(description, sizeof(description), "%u Hz, %u-bit, %u channels: %s",
             (unsigned)device->format.nSamplesPerSec, (unsigned)device->format.wBitsPerSample,
             (unsigned)device->format.nChannels, what);
    NoteFailure(device, WAVERR_BADFORMAT, description, error);
    snd_pcm_close(pcm);
    return false;
  }
  // Without room for the copy the fade is left out: the device is stopped at once.
  uint32_t fadeFrames = passesOn ? kFadeFrames : (uint32_t)bufferFrames;
  int16_t* fadeRing = (int16_t*)malloc((size_t)fadeFrames * 4);
  pthread_mutex_lock(&device->lock);
  device->pcm = pcm;
  device->periodFrames = periodFrames;
  device->bufferFrames = bufferFrames;
  device->passesOn = passesOn;
  device->fadeRing = fadeRing;
  device->fadeRingFrames = fadeRing ? fadeFrames : 0;
  pthread_mutex_unlock(&device->lock);
  return true;
}

}  // namespace alsa
