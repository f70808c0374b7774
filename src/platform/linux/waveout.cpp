// The waveOut calls: argument checks, header flags and the position, over one of two
// devices (the sound card through ALSA, or the scripted device of the tests). One
// buffer is played at a time; it may loop.
#include <stdlib.h>

#include "platform/linux/waveout.h"

MMRESULT waveOutOpen(LPHWAVEOUT device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
  (void)callback;
  (void)instance;
  if (!device || !format) return MMSYSERR_INVALPARAM;
  *device = nullptr;
  if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  if (flags != CALLBACK_NULL) return MMSYSERR_NOTSUPPORTED;
  bool supported = format->wFormatTag == WAVE_FORMAT_PCM && (format->nChannels == 1 || format->nChannels == 2) &&
                   (format->wBitsPerSample == 8 || format->wBitsPerSample == 16) &&
                   format->nBlockAlign == format->nChannels * format->wBitsPerSample / 8 &&
                   format->nSamplesPerSec >= 1000 && format->nSamplesPerSec <= 384000;
  if (!supported) return WAVERR_BADFORMAT;

  LayerWaveOut* opened = (LayerWaveOut*)calloc(1, sizeof(LayerWaveOut));
  if (!opened) return MMSYSERR_NOMEM;
  opened->backend = ScriptedWaveOutSelected() ? &scriptedBackend : &alsaBackend;
  opened->format = *format;
  MMRESULT result = opened->backend->open(opened);
  if (result != MMSYSERR_NOERROR) {
    free(opened);
    return result;
  }
  *device = opened;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!header || headerSize < sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
  header->dwFlags |= WHDR_PREPARED;
  if (device->backend->headerPrepared) device->backend->headerPrepared(device, true);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~(DWORD)WHDR_PREPARED;
  if (device->backend->headerPrepared) device->backend->headerPrepared(device, false);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (device->header) return MMSYSERR_NOTSUPPORTED;  // one buffer at a time
  if (header->dwBufferLength < device->format.nBlockAlign) return MMSYSERR_INVALPARAM;
  header->dwFlags &= ~(DWORD)WHDR_DONE;
  header->dwFlags |= WHDR_INQUEUE;
  device->header = header;
  device->backend->start(device);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time, UINT timeSize) {
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!time || timeSize < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  uint64_t frames = device->header ? device->backend->position(device) : 0;
  // The counters are 32 bits wide and wrap, as the callers expect.
  if (time->wType == TIME_SAMPLES) {
    time->u.sample = (DWORD)frames;
  } else if (time->wType == TIME_MS) {
    time->u.ms = (DWORD)(frames * 1000 / device->format.nSamplesPerSec);
  } else {
    time->wType = TIME_BYTES;
    time->u.cb = (DWORD)(frames * device->format.nBlockAlign);
  }
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!device->header) return MMSYSERR_NOERROR;
  device->backend->stop(device);
  device->header->dwFlags &= ~(DWORD)WHDR_INQUEUE;
  device->header->dwFlags |= WHDR_DONE;
  device->header = nullptr;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
  if (!device) return MMSYSERR_INVALHANDLE;
  if (device->header) return WAVERR_STILLPLAYING;
  device->backend->close(device);
  free(device);
  return MMSYSERR_NOERROR;
}
