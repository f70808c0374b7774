// The waveOut calls: argument checks, header flags and the position, over one of two
// devices (the sound card through ALSA, or the scripted device of the tests). The
// program plays one format (16-bit stereo PCM) and one buffer at a time, looping without
// end, and asks for the position in bytes: that is all these calls take.
#include <stdlib.h>

#include <new>

#include "platform/linux/waveout.h"

MMRESULT waveOutOpen(LPHWAVEOUT device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
  (void)callback;
  (void)instance;
  if (!device || !format) return MMSYSERR_INVALPARAM;
  *device = nullptr;
  if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  if (flags != CALLBACK_NULL) return MMSYSERR_NOTSUPPORTED;
  bool supported = format->wFormatTag == WAVE_FORMAT_PCM && format->nChannels == 2 && format->wBitsPerSample == 16 &&
                   format->nBlockAlign == 4 && format->nSamplesPerSec >= 1000 && format->nSamplesPerSec <= 384000;
  if (!supported) return WAVERR_BADFORMAT;

  void* memory = calloc(1, sizeof(LayerWaveOut));
  if (!memory) return MMSYSERR_NOMEM;
  LayerWaveOut* opened = new (memory) LayerWaveOut();
  opened->backend = ScriptedWaveOutSelected() ? &scriptedBackend : &alsaBackend;
  opened->format = *format;
  MMRESULT result = opened->backend->open(opened);
  if (result != MMSYSERR_NOERROR) {
    opened->~LayerWaveOut();
    free(memory);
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
  const DWORD loop = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  if ((header->dwFlags & loop) != loop) return MMSYSERR_NOTSUPPORTED;  // it loops for ever
  if (header->dwBufferLength < device->format.nBlockAlign) return MMSYSERR_INVALPARAM;
  header->dwFlags &= ~(DWORD)WHDR_DONE;
  header->dwFlags |= WHDR_INQUEUE;
  device->header = header;
  // The whole buffer as written is rendered; WaveOutRendered tells of more.
  device->renderedFrames.store(header->dwBufferLength / device->format.nBlockAlign, std::memory_order_release);
  device->backend->start(device);
  return MMSYSERR_NOERROR;
}

void WaveOutRendered(HWAVEOUT device, DWORD bytes) {
  if (!device) return;
  // The total, published: everything rendered before the store is seen by a thread
  // that loads it. Only the caller's thread stores it.
  uint64_t total = device->renderedFrames.load(std::memory_order_relaxed) + bytes / device->format.nBlockAlign;
  device->renderedFrames.store(total, std::memory_order_release);
  if (device->backend->rendered) device->backend->rendered(device);
}

MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time, UINT timeSize) {
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!time || timeSize < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  uint64_t frames = device->header ? device->backend->position(device) : 0;
  // Always in bytes, whatever format was asked for (the caller reads wType back). The
  // count is 32 bits wide and wraps, as the callers expect.
  time->wType = TIME_BYTES;
  time->u.cb = (DWORD)(frames * device->format.nBlockAlign);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!device->header) return MMSYSERR_NOERROR;
  // A device that does not answer keeps the buffer in its queue: it cannot be unprepared
  // (so the caller does not free it), nor the device closed.
  if (!device->backend->stop(device)) return MMSYSERR_ERROR;
  device->header->dwFlags &= ~(DWORD)WHDR_INQUEUE;
  device->header->dwFlags |= WHDR_DONE;
  device->header = nullptr;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
  if (!device) return MMSYSERR_INVALHANDLE;
  if (device->header) return WAVERR_STILLPLAYING;
  device->backend->close(device);
  device->~LayerWaveOut();
  free(device);
  return MMSYSERR_NOERROR;
}
