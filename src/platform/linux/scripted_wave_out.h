// A wave-out device for tests, part of the Linux layer only. While it is enabled,
// waveOutOpen opens it instead of the sound card: it plays nothing, reports the byte
// position that the test sets, and records the device calls in order.
#pragma once
#include <stdint.h>

#include <atomic>

#include "platform/linux/winlayer.h"

struct ScriptedWaveOut {
  std::atomic<bool> enabled;            // waveOutOpen opens this device while true
  std::atomic<bool> failOpen;           // waveOutOpen fails (MMSYSERR_NODRIVER) while true
  std::atomic<bool> stopUnanswered;     // a reset finds the device not answering while true
  std::atomic<uint32_t> positionBytes;  // what waveOutGetPosition reports, in bytes
  std::atomic<int32_t> positionQueries;  // waveOutGetPosition calls so far
  std::atomic<uint64_t> renderedBytes;   // bytes rendered since the write: the buffer's length, then as told
  // One letter per call on the opening thread: o open, p prepare, w write, r reset,
  // u unprepare, c close. Zero-terminated; at most 63 letters are kept.
  char calls[64];
  WAVEFORMATEX openedFormat;  // the format given to the last open
  WAVEHDR writtenHeader;      // a copy of the header at the last write
  // Called inside waveOutGetPosition (on the caller's thread), inside waveOutWrite and
  // inside WaveOutRendered (after the write: a caller's refill in progress); null for none.
  void (*onPosition)();
  void (*onWrite)();
  void (*onRendered)();
};

extern ScriptedWaveOut scriptedWaveOut;

// Clears the record (enabled included) to its start state.
void ScriptedWaveOutClear();
