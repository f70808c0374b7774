// The sound card through ALSA's "default" device (which PulseAudio and PipeWire also
// serve). A feeder thread of the layer copies the written buffer into the device,
// looping over it, and keeps the device's own buffer short (about 100 ms) so that the
// position it reports is close to what is heard. The position is the frames written
// minus the device's delay. An underrun is recovered and playing goes on.
#include <alsa/asoundlib.h>
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>

#include "platform/linux/layer.h"
#include "platform/linux/waveout.h"

namespace {

const char* const deviceName = "default";
const unsigned int deviceBufferUs = 100000;  // the device's own buffer, microseconds
const unsigned int devicePeriodUs = 50000;  // wake-up interval of the feeder, microseconds

struct AlsaDevice {
  snd_pcm_t* pcm;                    // the open PCM
  snd_pcm_uframes_t bufferFrames;    // the device's buffer, frames
  snd_pcm_uframes_t periodFrames;    // frames per period
  int wakeFd;                        // eventfd that wakes the feeder to stop
  pthread_t feeder;                  // the feeder thread, while feederRunning
  bool feederRunning;                // true from start to stop
  std::atomic<bool> stopFeeding;     // asks the feeder to end
  std::atomic<uint64_t> played;      // frames played since the start
  // Owned by the feeder while it runs:
  const uint8_t* data;               // the buffer's first byte
  uint32_t frames;                   // frames in the buffer
  uint64_t passesLeft;               // times the buffer is still to be played; 0 = for ever
  uint32_t cursor;                   // next frame of the buffer to write
  uint64_t written;                  // frames written since the start
  bool sourceDone;                   // every pass has been written
  bool failed;                       // the device stopped working; told once
};

const char* ProgramName() { return program_invocation_short_name; }

// ALSA and its plugins write their own diagnostics to standard error; the layer says in
// one line of its own what went wrong instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void ReportNoOutput(const char* what, int error) {
  fprintf(stderr, "%s: no audio output could be opened: ALSA device \"%s\": %s: %s; playing without sound\n",
          ProgramName(), deviceName, what, snd_strerror(error));
}

// Sets the format, rate and buffer sizes; returns 0 or the error, naming what failed.
int Configure(snd_pcm_t* pcm, const WAVEFORMATEX& format, AlsaDevice* device, const char** what) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  int error = snd_pcm_hw_params_any(pcm, hw);
  *what = "no playback configuration";
  if (error < 0) return error;
  *what = "interleaved access refused";
  if ((error = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return error;
  *what = format.wBitsPerSample == 16 ? "16-bit samples refused" : "8-bit samples refused";
  snd_pcm_format_t sampleFormat = format.wBitsPerSample == 16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8;
  if ((error = snd_pcm_hw_params_set_format(pcm, hw, sampleFormat)) < 0) return error;
  *what = format.nChannels == 2 ? "stereo refused" : "mono refused";
  if ((error = snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels)) < 0) return error;
  *what = "sample rate refused";
  if ((error = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1)) < 0) return error;
  if ((error = snd_pcm_hw_params_set_rate(pcm, hw, format.nSamplesPerSec, 0)) < 0) return error;
  *what = "buffer size refused";
  unsigned int bufferUs = deviceBufferUs, periodUs = devicePeriodUs;
  int direction = 0;
  if ((error = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, &direction)) < 0) return error;
  direction = 0;
  if ((error = snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, &direction)) < 0) return error;
  *what = "configuration refused";
  if ((error = snd_pcm_hw_params(pcm, hw)) < 0) return error;
  snd_pcm_hw_params_get_buffer_size(hw, &device->bufferFrames);
  snd_pcm_hw_params_get_period_size(hw, &device->periodFrames, &direction);

  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  *what = "software configuration refused";
  if ((error = snd_pcm_sw_params_current(pcm, sw)) < 0) return error;
  // Start as soon as frames are there (the feeder's first write fills the whole buffer),
  // and wake the feeder once a period has room.
  if ((error = snd_pcm_sw_params_set_start_threshold(pcm, sw, 1)) < 0) return error;
  if ((error = snd_pcm_sw_params_set_avail_min(pcm, sw, device->periodFrames)) < 0) return error;
  return snd_pcm_sw_params(pcm, sw);
}

// After an underrun or a suspension: prepare the device again and go on. A device that
// cannot be recovered (unplugged) is told once and left silent until the reset.
void Recover(AlsaDevice* device, int error) {
  if (error == -EAGAIN) return;
  if (snd_pcm_recover(device->pcm, error, 1) >= 0) return;
  fprintf(stderr, "%s: audio output lost: %s\n", ProgramName(), snd_strerror(error));
  device->failed = true;
}

void Fill(AlsaDevice* device, uint32_t blockAlign) {
  snd_pcm_sframes_t room = snd_pcm_avail(device->pcm);
  if (room < 0) {
    Recover(device, (int)room);
    return;
  }
  while (room > 0 && !device->sourceDone) {
    snd_pcm_uframes_t count = device->frames - device->cursor;
    if ((snd_pcm_sframes_t)count > room) count = (snd_pcm_uframes_t)room;
    snd_pcm_sframes_t done =
        snd_pcm_writei(device->pcm, device->data + (size_t)device->cursor * blockAlign, count);
    if (done < 0) {
      Recover(device, (int)done);
      return;
    }
    device->cursor += (uint32_t)done;
    device->written += (uint64_t)done;
    room -= done;
    if (device->cursor == device->frames) {
      device->cursor = 0;
      if (device->passesLeft > 0 && --device->passesLeft == 0) device->sourceDone = true;
    }
  }
}

void UpdatePosition(AlsaDevice* device) {
  snd_pcm_sframes_t delay = 0;
  uint64_t now = device->written;
  if (snd_pcm_state(device->pcm) == SND_PCM_STATE_RUNNING && snd_pcm_delay(device->pcm, &delay) == 0 && delay > 0) {
    now = (uint64_t)delay < now ? now - (uint64_t)delay : 0;
  } else if (snd_pcm_state(device->pcm) == SND_PCM_STATE_PREPARED) {
    now = device->played.load();  // not started yet
  }
  if (now > device->played.load()) device->played.store(now);
}

void* Feeder(void* parameter) {
  LayerWaveOut* wave = (LayerWaveOut*)parameter;
  AlsaDevice* device = (AlsaDevice*)wave->state;
  struct pollfd fds[16];
  fds[0].fd = device->wakeFd;
  fds[0].events = POLLIN;
  int pcmFds = snd_pcm_poll_descriptors(device->pcm, fds + 1, 15);
  if (pcmFds < 0) pcmFds = 0;
  int timeoutMs = (int)(device->periodFrames * 2000 / wave->format.nSamplesPerSec) + 1;

  while (!device->stopFeeding.load()) {
    if (!device->failed) {
      Fill(device, wave->format.nBlockAlign);
      UpdatePosition(device);
    }
    if (device->failed || device->sourceDone) {
      pollfd wake = fds[0];
      poll(&wake, 1, device->failed ? -1 : timeoutMs);
      continue;
    }
    if (poll(fds, (nfds_t)pcmFds + 1, timeoutMs) > 0 && pcmFds > 0) {
      unsigned short events;
      snd_pcm_poll_descriptors_revents(device->pcm, fds + 1, (unsigned int)pcmFds, &events);
    }
  }
  snd_pcm_drop(device->pcm);
  return nullptr;
}

MMRESULT Open(LayerWaveOut* wave) {
  snd_lib_error_set_handler(QuietAlsa);
  snd_pcm_t* pcm = nullptr;
  int error = snd_pcm_open(&pcm, deviceName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (error < 0) {
    ReportNoOutput("cannot open it", error);
    snd_config_update_free_global();
    return MMSYSERR_NODRIVER;
  }
  AlsaDevice* device = new AlsaDevice();
  device->pcm = pcm;
  const char* what = "";
  error = Configure(pcm, wave->format, device, &what);
  if (error < 0) {
    char description[96];
    snprintf(description, sizeof(description), "%u Hz, %u-bit, %u channels: %s", (unsigned)wave->format.nSamplesPerSec,
             (unsigned)wave->format.wBitsPerSample, (unsigned)wave->format.nChannels, what);
    ReportNoOutput(description, error);
    snd_pcm_close(pcm);
    snd_config_update_free_global();
    delete device;
    return WAVERR_BADFORMAT;
  }
  device->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  wave->state = device;
  return MMSYSERR_NOERROR;
}

void Start(LayerWaveOut* wave) {
  AlsaDevice* device = (AlsaDevice*)wave->state;
  WAVEHDR* header = wave->header;
  device->data = (const uint8_t*)header->lpData;
  device->frames = header->dwBufferLength / wave->format.nBlockAlign;
  bool loops = (header->dwFlags & (WHDR_BEGINLOOP | WHDR_ENDLOOP)) == (WHDR_BEGINLOOP | WHDR_ENDLOOP);
  // 0xFFFFFFFF passes of a two-second buffer outlast any run: treated as endless.
  device->passesLeft = !loops ? 1 : header->dwLoops == 0xFFFFFFFF ? 0 : (header->dwLoops ? header->dwLoops : 1);
  device->cursor = 0;
  device->written = 0;
  device->sourceDone = false;
  device->failed = false;
  device->played.store(0);
  device->stopFeeding.store(false);
  uint64_t drain;
  while (read(device->wakeFd, &drain, sizeof(drain)) > 0) {
  }
  snd_pcm_prepare(device->pcm);
  device->feederRunning = LayerStartThread(&device->feeder, Feeder, wave);
  if (device->feederRunning) LayerRaiseThreadPriority(device->feeder);
}

uint64_t Position(LayerWaveOut* wave) { return ((AlsaDevice*)wave->state)->played.load(); }

void Stop(LayerWaveOut* wave) {
  AlsaDevice* device = (AlsaDevice*)wave->state;
  if (!device->feederRunning) return;
  device->stopFeeding.store(true);
  uint64_t one = 1;
  ssize_t ignored = write(device->wakeFd, &one, sizeof(one));
  (void)ignored;
  pthread_join(device->feeder, nullptr);
  device->feederRunning = false;
  device->played.store(0);
}

void Close(LayerWaveOut* wave) {
  AlsaDevice* device = (AlsaDevice*)wave->state;
  snd_pcm_close(device->pcm);
  snd_config_update_free_global();
  if (device->wakeFd >= 0) close(device->wakeFd);
  delete device;
  wave->state = nullptr;
}

}  // namespace

const WaveOutBackend alsaBackend = {Open, Start, Position, Stop, Close, nullptr};
