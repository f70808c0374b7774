// Inside the layer's wave-out: the device record and the two kinds of device behind it,
// the sound card through ALSA and the scripted device that tests select.
#pragma once
#include <stdint.h>

#include <atomic>

#include "platform/linux/winlayer.h"

struct LayerWaveOut;

struct WaveOutBackend {
  // Opens the device for device->format; on failure returns the error (and the ALSA
  // device has written one line to standard error saying why).
  MMRESULT (*open)(LayerWaveOut* device);
  // Starts playing device->header from its first frame, looping as its flags say.
  void (*start)(LayerWaveOut* device);
  // Frames played since the start, growing across loops.
  uint64_t (*position)(LayerWaveOut* device);
  // Stops at once and lets go of the buffer; the position goes back to 0. false when the
  // device does not answer in time: it is left behind and may still read the buffer.
  bool (*stop)(LayerWaveOut* device);
  // Releases the device; playing has been stopped.
  void (*close)(LayerWaveOut* device);
  // Told of a header being prepared (true) or unprepared (false); null when not wanted.
  void (*headerPrepared)(LayerWaveOut* device, bool prepared);
  // Told that renderedFrames has grown; null when not wanted (the device reads it itself).
  void (*rendered)(LayerWaveOut* device);
};

struct LayerWaveOut {
  const WaveOutBackend* backend;  // the kind of device
  WAVEFORMATEX format;            // as opened
  WAVEHDR* header;                // the buffer being played; null when none
  void* state;                    // the backend's own record
  // Frames of the buffer rendered since the write, the written buffer's own included:
  // stored by the caller's thread (release), loaded by the device's (acquire).
  std::atomic<uint64_t> renderedFrames;
};

extern const WaveOutBackend alsaBackend;
extern const WaveOutBackend scriptedBackend;

// The scripted device is chosen by tests (see scripted_wave_out.h).
bool ScriptedWaveOutSelected();
