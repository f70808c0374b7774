// The record of one ALSA output device and the steps that open it, shared by the device's
// thread (waveout_alsa.cpp) and the opening (alsa_open.cpp).
#pragma once
#include <alsa/asoundlib.h>
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include <atomic>

#include "platform/linux/winlayer.h"

namespace alsa {

const char* const deviceName = "default";
// The device's own buffer and its period (how often the feeding thread wakes), us. A
// device that keeps what it is handed until it plays it gets a long buffer, fed in
// quarters, so that its thread wakes a few times a second; at the end, what it has not
// played is taken back and the fade handed instead. ALSA's I/O plug-ins (the sound
// servers' among them) hand frames on as they are written and cannot take them back: the
// fade follows all they hold, so their buffer is short enough for that to end soon after
// Escape (it is what the sound server holds for the stream, beyond its own latency), and
// long enough that feeding it wakes the threads seldom (each top-up also wakes the sound
// server's client thread, a costly wake-up on some machines).
const unsigned int deviceBufferUs = 1000000;
const unsigned int devicePeriodUs = 250000;
const unsigned int passOnBufferUs = 200000;
const unsigned int passOnPeriodUs = 100000;
const int passOnFeedMs = 100;  // how often the thread tops up such a device, on its own clock, ms
const uint32_t passOnFadeWaitMs = 400;  // the longest a pass-on device is waited for to play out, ms
const int gapPollMs = 5;  // while nothing rendered is left to copy: how often the thread looks again, ms
const uint64_t answerLimitMs = 250;  // how long a reset or a close waits for the device's thread, ms

// How far the opening has gone; each step only moves forward.
enum OpenStage {
  STAGE_CONFIGURING,  // reading ALSA's configuration
  STAGE_OPENING,      // the configuration names a default device; opening it
  STAGE_SETTING_UP,   // open; setting the format and the buffer sizes
  STAGE_READY,        // open and set up
  STAGE_FAILED,       // the open failed; failure and failureResult say why
};

struct AlsaDevice {
  WAVEFORMATEX format;      // the format the device is opened for
  pthread_t thread;         // the device's thread, from BeginOpen to EndDevice
  int wakeFd;               // eventfd that wakes the thread when the control fields change
  pthread_mutex_t lock;     // guards the fields below
  pthread_cond_t changed;   // signalled when stage, stopAsked or ended changes
  // Guarded by lock:
  OpenStage stage;          // how far the opening has gone
  snd_pcm_t* pcm;           // the open PCM from STAGE_READY on; null before and on failure
  snd_pcm_uframes_t periodFrames;  // frames per device period
  snd_pcm_uframes_t bufferFrames;  // frames in the device's buffer
  bool passesOn;            // frames handed go on at once and cannot be taken back (an I/O plug-in)
  MMRESULT failureResult;   // the waveOut result of a failed open
  char failure[320];        // what failed, for the line on standard error
  bool claimed;             // a waveOutOpen has taken the device
  bool failureTold;         // the failure line has been written
  bool closing;             // the thread is asked to close the device and end
  bool ended;               // the thread has closed the device and is ending
  bool stopAsked;           // the thread is asked to let go of the buffer and fade out
  int16_t* fadeRing;        // copied at a stop: the frames last handed (or, where passesOn,
                            // those to hand next), 16-bit stereo; null when none
  uint32_t fadeRingFrames;  // frames fadeRing holds: the device's buffer (kFadeFrames where passesOn)
  bool playing;             // a buffer is being played (waveOutWrite until waveOutReset)
  bool needPrepare;         // the device must be prepared before the next write
  const uint8_t* data;      // the buffer's first byte, while playing
  uint32_t frames;          // frames in the buffer, which loops without end
  const std::atomic<uint64_t>* rendered;  // frames rendered since the write (WaveOutRendered), while playing
  uint32_t cursor;          // next frame of the buffer to write
  uint64_t written;         // frames of the buffer handed to the device since the start
  bool lost;                // the device stopped working; told once
  // The position note, written by the device's thread and read by any thread through a
  // sequence count (odd while the note is being rewritten):
  std::atomic<uint32_t> noteSequence;   // even when the note is whole
  std::atomic<uint64_t> notePlayed;     // frames played at noteTime
  std::atomic<uint64_t> noteTime;       // CLOCK_MONOTONIC of the note, ns
  std::atomic<uint64_t> noteWritten;    // frames handed to the device at noteTime (the cap)
  std::atomic<bool> noteRunning;        // the device was playing at noteTime (extrapolate)
  std::atomic<uint64_t> lastPosition;   // the highest position reported since the start, frames
};

inline const char* ProgramName() { return program_invocation_short_name; }

inline uint64_t NowNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

// Keeps the first diagnostic ALSA writes on this thread (ALSA's error handler).
void KeepAlsaMessage(const char* file, int line, const char* function, int error, const char* format, ...);
// Writes the failure line once, when a waveOutOpen has taken the device. Lock held.
void TellFailure(AlsaDevice* device);
// Moves the opening on to stage, telling any waiter (and the failure, once claimed).
void SetStage(AlsaDevice* device, OpenStage stage);
// Opens and sets up the device; on failure notes why and returns false.
bool OpenDevice(AlsaDevice* device);

}  // namespace alsa
