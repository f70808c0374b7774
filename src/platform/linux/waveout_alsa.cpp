// The sound card through ALSA's "default" device (which PulseAudio and PipeWire also
// serve). Each device has one thread of the layer that does the slow work:
//  - it opens and sets up the device. Loading the sound server's client libraries and
//    connecting to it takes most of the program's start-up, so the player starts this
//    at process start (LayerPrepareWaveOut), while it loads its song; setting the
//    device up goes on while the caller renders the buffer it will write;
//  - then it copies the written buffer into the device, looping over it, but never
//    beyond what the caller has rendered (WaveOutRendered): a caller that falls behind
//    gives a gap of silence while it catches up, and the sound goes on where it stopped,
//    instead of the buffer's old sound being played again.
// Where the device can take frames back, its own buffer is long (a second, fed in
// quarters), so the thread wakes a few times a second only; a sound server's plug-in,
// which cannot, gets a short one, so that the fade after all it holds ends soon after a
// stop (see alsa_device.h). The position is not
// asked of the device at every query: the thread notes at each wake-up how far the
// device has played (the frames written minus the device's delay) and when, and a
// query extrapolates from that note with the monotonic clock, never beyond the frames
// written and never backwards. An underrun is recovered and playing goes on.
//
// Only the device's thread calls ALSA once the device is open, and the caller's thread
// never waits for it without a time limit: a sound server that stops answering (it is
// stopped, or hangs) blocks ALSA's calls for as long as it does. waveOutReset asks the
// thread to let go of the buffer (it keeps a copy of the last second handed to the
// device, for the fade-out) and fade out; waveOutClose asks it to close the device and
// end. A thread that does not answer within answerLimitMs is left behind, with the
// device, its record and, when it never let go of it, the buffer: the reset then fails
// (the header stays in the queue), and the process ends without waiting for it (see
// ExitProcess).
//
// waveOutOpen waits until the device is open, and fails (after one line on standard
// error) when it cannot be opened. A device that refuses the set-up says so in one line
// and stays silent: its position stays at 0. The line gives ALSA's own account of the
// cause where ALSA gives one (its plug-ins say, for example, that no sound server runs).
#include <alsa/asoundlib.h>
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "platform/linux/alsa_device.h"
#include "platform/linux/alsa_fade.h"
#include "platform/linux/layer.h"
#include "platform/linux/waveout.h"

using namespace alsa;

namespace {

// The device opened at process start and not yet taken by a waveOutOpen.
pthread_mutex_t preparedLock = PTHREAD_MUTEX_INITIALIZER;
AlsaDevice* preparedDevice = nullptr;



void WriteNote(AlsaDevice* device, uint64_t played, uint64_t time, bool running) {
  // Odd while rewriting; the read-modify-write keeps the stores below after it.
  uint32_t sequence = device->noteSequence.fetch_add(1, std::memory_order_acq_rel);
  device->notePlayed.store(played, std::memory_order_relaxed);
  device->noteTime.store(time, std::memory_order_relaxed);
  device->noteWritten.store(device->written, std::memory_order_relaxed);
  device->noteRunning.store(running, std::memory_order_relaxed);
  device->noteSequence.store(sequence + 2, std::memory_order_release);
}

// After an underrun or a suspension: prepare the device again and go on. A device that
// cannot be recovered (unplugged) is told once and left silent until the reset.
void Recover(AlsaDevice* device, int error) {
  if (error == -EAGAIN) return;
  if (snd_pcm_recover(device->pcm, error, 1) >= 0) return;
  device->lost = true;
  fprintf(stderr, "%s: audio output lost: %s; %s\n", ProgramName(), snd_strerror(error), LayerSoundGone());
}

// Frames rendered and not yet handed to the device. The acquiring load makes what the
// caller rendered visible before it is copied.
uint64_t RenderedAhead(const AlsaDevice* device) {
  uint64_t rendered = device->rendered->load(std::memory_order_acquire);
  return rendered > device->written ? rendered - device->written : 0;
}

// Hands the device as many rendered frames as it has room for. Lock held.
void Fill(AlsaDevice* device) {
  uint32_t blockAlign = device->format.nBlockAlign;
  // A prepared device holds nothing: its room is the whole buffer, without asking it
  // (the sound server's plug-in would first fetch the stream's timing from the server).
  snd_pcm_sframes_t room = device->written == 0 && snd_pcm_state(device->pcm) == SND_PCM_STATE_PREPARED
                               ? (snd_pcm_sframes_t)device->bufferFrames
                               : snd_pcm_avail(device->pcm);
  if (room < 0) {
    Recover(device, (int)room);
    return;
  }
  // A device that cannot take frames back keeps room for the fade that follows them.
  if (device->passesOn) room -= (snd_pcm_sframes_t)kFadeFrames;
  uint64_t ahead = RenderedAhead(device);
  while (room > 0 && ahead > 0) {
    snd_pcm_uframes_t count = device->frames - device->cursor;
    if ((snd_pcm_sframes_t)count > room) count = (snd_pcm_uframes_t)room;
    if (count > ahead) count = (snd_pcm_uframes_t)ahead;
    snd_pcm_sframes_t done = snd_pcm_writei(device->pcm, device->data + (size_t)device->cursor * blockAlign, count);
    if (done < 0) {
      Recover(device, (int)done);
      return;
    }
    device->cursor += (uint32_t)done;
    device->written += (uint64_t)done;
    room -= done;
    ahead -= (uint64_t)done;
    if (device->cursor == device->frames) device->cursor = 0;
  }
}

// Notes how far the device has played, now. Lock held.
void TakeNote(AlsaDevice* device) {
  snd_pcm_state_t state = snd_pcm_state(device->pcm);
  snd_pcm_sframes_t delay = 0;
  uint64_t played = device->notePlayed.load(std::memory_order_relaxed);
  bool running = false;
  if (state == SND_PCM_STATE_RUNNING && snd_pcm_delay(device->pcm, &delay) == 0) {
    played = delay <= 0 ? device->written : (uint64_t)delay < device->written ? device->written - (uint64_t)delay : 0;
    running = true;
  } else if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_DRAINING) {
    played = device->written;  // everything written has been played
  }
  WriteNote(device, played, NowNs(), running);
}

// Copies the frames handed to the device last (up to its buffer's length, ending at the
// cursor) into fadeRing, oldest first; returns how many. Lock held, while playing.
uint32_t KeepLastHanded(AlsaDevice* device) {
  uint32_t count = device->fadeRingFrames < device->frames ? device->fadeRingFrames : device->frames;
  uint32_t from = (device->cursor + device->frames - count) % device->frames;
  for (uint32_t i = 0; i < count;) {
    uint32_t run = device->frames - from < count - i ? device->frames - from : count - i;
    memcpy(device->fadeRing + 2 * (size_t)i, device->data + (size_t)from * 4, (size_t)run * 4);
    i += run;
    from = (from + run) % device->frames;
  }
  return count;
}

// Copies the kFadeFrames frames that follow those handed into fadeRing, as far as they
// are rendered; beyond (the caller is late: the ring holds old sound there) the last frame
// rendered is held instead. Lock held, while playing, with fadeRing of kFadeFrames.
void KeepNextToHand(AlsaDevice* device) {
  uint64_t ahead = RenderedAhead(device);
  for (uint32_t i = 0; i < kFadeFrames; i++) {
    // The frame i after the cursor, or the last rendered one (the one before the cursor
    // when none is rendered beyond it).
    uint64_t step = i < ahead ? i : ahead > 0 ? ahead - 1 : (uint64_t)device->frames - 1;
    uint32_t from = (uint32_t)(((uint64_t)device->cursor + step) % device->frames);
    memcpy(device->fadeRing + 2 * (size_t)i, device->data + (size_t)from * 4, 4);
  }
}

// Lets go of the buffer (the caller waits for that), then fades out from the copy and
// stops the device, without the lock: the caller's thread may go on meanwhile. Lock held
// on entry and on return.
void LetGoAndFade(AlsaDevice* device) {
  bool copy = device->data && device->frames > 0 && device->fadeRing && device->written > 0;
  bool passesOn = device->passesOn;
  uint32_t kept = 0;
  if (copy && passesOn) {
    KeepNextToHand(device);
  } else if (copy) {
    kept = KeepLastHanded(device);
  }
  device->playing = false;
  device->data = nullptr;
  device->stopAsked = false;
  pthread_cond_broadcast(&device->changed);
  pthread_mutex_unlock(&device->lock);
  if (copy && passesOn) {
    FadeAfterQueued(device->pcm, device->format.nSamplesPerSec, device->fadeRing, passOnFadeWaitMs);
  } else {
    // The copy is a ring whose next frame to hand is its first.
    FadeOutAndStop(device->pcm, device->format.nSamplesPerSec, device->fadeRing, kept, 0);
  }
  pthread_mutex_lock(&device->lock);
}

// Opens the device, then feeds it until asked to close; the device stays open.
void RunDevice(AlsaDevice* device) {
  if (!OpenDevice(device)) {
    SetStage(device, STAGE_FAILED);
    return;
  }
  SetStage(device, STAGE_READY);
  LayerRaiseThreadPriority(pthread_self());

  struct pollfd fds[16];
  fds[0].fd = device->wakeFd;
  fds[0].events = POLLIN;
  pthread_mutex_lock(&device->lock);
  int pcmFds = snd_pcm_poll_descriptors(device->pcm, fds + 1, 15);
  if (pcmFds < 0) pcmFds = 0;
  int timeoutMs = (int)(device->periodFrames * 2000 / device->format.nSamplesPerSec) + 1;
  // A plug-in that hands frames on signals its descriptors at each of the sound server's
  // requests (every period, a few hundredths of a second): it is fed on the thread's own
  // clock instead, every passOnFeedMs.
  bool ownClock = device->passesOn;
  while (!device->closing) {
    if (device->stopAsked) {
      LetGoAndFade(device);
      continue;
    }
    bool feeding = device->playing && !device->lost;
    if (feeding) {
      if (device->needPrepare) {
        // Freshly set up, the device is prepared already; preparing it again would make
        // the sound server's plug-in build its stream anew.
        device->needPrepare = false;
        if (snd_pcm_state(device->pcm) != SND_PCM_STATE_PREPARED) snd_pcm_prepare(device->pcm);
      }
      Fill(device);
      TakeNote(device);
    }
    // With rendered frames left, wait until the device has room (or the next feed); with
    // none (the caller is late), look again soon: the device plays what it holds, then
    // silence.
    bool feedable = feeding && !device->lost;
    bool rendered = feedable && RenderedAhead(device) > 0;
    bool waitForRoom = rendered && !ownClock;
    int timeout = !feeding ? -1 : rendered && ownClock ? passOnFeedMs : rendered || !feedable ? timeoutMs : gapPollMs;
    pthread_mutex_unlock(&device->lock);

    int ready = poll(fds, waitForRoom ? (nfds_t)pcmFds + 1 : 1, timeout);
    uint64_t drain;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      ssize_t ignored = read(device->wakeFd, &drain, sizeof(drain));
      (void)ignored;
    }
    pthread_mutex_lock(&device->lock);
    if (ready > 0 && waitForRoom && pcmFds > 0 && device->playing && !device->stopAsked) {
      unsigned short events;
      snd_pcm_poll_descriptors_revents(device->pcm, fds + 1, (unsigned int)pcmFds, &events);
    }
  }
  pthread_mutex_unlock(&device->lock);
  snd_pcm_drop(device->pcm);
}

void* DeviceThread(void* parameter) {
  AlsaDevice* device = (AlsaDevice*)parameter;
  RunDevice(device);
  // Closed here, not by the caller: a device that does not answer holds up this thread
  // only, which the caller then leaves behind.
  if (device->pcm) snd_pcm_close(device->pcm);
  pthread_mutex_lock(&device->lock);
  device->ended = true;
  pthread_cond_broadcast(&device->changed);
  pthread_mutex_unlock(&device->lock);
  return nullptr;
}

void Wake(AlsaDevice* device) {
  uint64_t one = 1;
  ssize_t ignored = write(device->wakeFd, &one, sizeof(one));
  (void)ignored;
}

// Starts opening a device for the format on a thread of its own; null when not even
// that can be started.
AlsaDevice* BeginOpen(const WAVEFORMATEX& format) {
  void* memory = calloc(1, sizeof(AlsaDevice));
  if (!memory) return nullptr;
  AlsaDevice* device = new (memory) AlsaDevice();
  device->format = format;
  device->stage = STAGE_CONFIGURING;
  pthread_mutex_init(&device->lock, nullptr);
  pthread_cond_init(&device->changed, nullptr);
  device->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  snd_lib_error_set_handler(KeepAlsaMessage);
  if (device->wakeFd < 0 || !LayerStartThread(&device->thread, DeviceThread, device)) {
    if (device->wakeFd >= 0) close(device->wakeFd);
    pthread_cond_destroy(&device->changed);
    pthread_mutex_destroy(&device->lock);
    device->~AlsaDevice();
    free(memory);
    return nullptr;
  }
  return device;
}

// The time answerLimitMs from now, for the waits on the device's thread: on the monotonic
// clock, and on the real-time clock for the lock (pthread_mutex_timedlock, which the
// thread sanitizer knows, unlike its monotonic form).
struct Deadline {
  struct timespec monotonic;  // CLOCK_MONOTONIC
  struct timespec realtime;   // CLOCK_REALTIME
};

struct timespec AnswerLimitFromNow(clockid_t clock) {
  struct timespec now;
  clock_gettime(clock, &now);
  uint64_t end = (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec + answerLimitMs * 1000000ull;
  return {(time_t)(end / 1000000000ull), (long)(end % 1000000000ull)};
}

Deadline AnswerDeadline() { return {AnswerLimitFromNow(CLOCK_MONOTONIC), AnswerLimitFromNow(CLOCK_REALTIME)}; }

// Takes the lock, unless the device's thread holds it beyond the deadline (it is inside
// a call the device does not answer).
bool LockBy(AlsaDevice* device, const Deadline& deadline) {
  return pthread_mutex_timedlock(&device->lock, &deadline.realtime) == 0;
}

// Waits, lock held, until *flag is wanted or the deadline; returns whether it is. Once
// asked (a stop or a close), the thread holds the lock only briefly, so taking it back
// after the wait does not block.
bool WaitBy(AlsaDevice* device, const bool* flag, bool wanted, const Deadline& deadline) {
  while (*flag != wanted) {
    if (pthread_cond_clockwait(&device->changed, &device->lock, CLOCK_MONOTONIC, &deadline.monotonic) == ETIMEDOUT) {
      break;
    }
  }
  return *flag == wanted;
}

// Ends the device's thread (waiting for an open in progress), which closes the device,
// and frees the record; a thread that does not end in time is left behind with the record.
void EndDevice(AlsaDevice* device) {
  Deadline deadline = AnswerDeadline();
  if (!LockBy(device, deadline)) {
    LayerLeaveThreadBehind();
    return;
  }
  device->closing = true;
  Wake(device);
  bool ended = WaitBy(device, &device->ended, true, deadline);
  pthread_mutex_unlock(&device->lock);
  if (!ended) {
    LayerLeaveThreadBehind();
    return;
  }
  pthread_join(device->thread, nullptr);
  free(device->fadeRing);
  close(device->wakeFd);
  pthread_cond_destroy(&device->changed);
  pthread_mutex_destroy(&device->lock);
  device->~AlsaDevice();
  free(device);
}

bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
         a.wBitsPerSample == b.wBitsPerSample && a.nBlockAlign == b.nBlockAlign;
}

// At exit: a device prepared at start but never taken is closed in order.
void EndPreparedDevice() {
  pthread_mutex_lock(&preparedLock);
  AlsaDevice* device = preparedDevice;
  preparedDevice = nullptr;
  pthread_mutex_unlock(&preparedLock);
  if (device) EndDevice(device);
}

MMRESULT Open(LayerWaveOut* wave) {
  pthread_mutex_lock(&preparedLock);
  AlsaDevice* device = preparedDevice;
  preparedDevice = nullptr;
  pthread_mutex_unlock(&preparedLock);
  if (device && !SameFormat(device->format, wave->format)) {
    EndDevice(device);
    device = nullptr;
  }
  if (!device) device = BeginOpen(wave->format);
  if (!device) {
    fprintf(stderr, "%s: no audio output could be opened: cannot start the audio thread; %s\n", ProgramName(),
            LayerSoundGone());
    return MMSYSERR_NOMEM;
  }
  // Wait until the device is open (as a rule it has been opening since the process
  // started): a device that cannot be opened fails here. Setting it up goes on meanwhile.
  pthread_mutex_lock(&device->lock);
  while (device->stage < STAGE_SETTING_UP) pthread_cond_wait(&device->changed, &device->lock);
  device->claimed = true;
  TellFailure(device);
  bool failed = device->stage == STAGE_FAILED;
  MMRESULT result = device->failureResult;
  pthread_mutex_unlock(&device->lock);
  if (failed) {
    EndDevice(device);
    return result;
  }
  wave->state = device;
  return MMSYSERR_NOERROR;
}

void Start(LayerWaveOut* wave) {
  AlsaDevice* device = (AlsaDevice*)wave->state;
  WAVEHDR* header = wave->header;
  pthread_mutex_lock(&device->lock);
  device->data = (const uint8_t*)header->lpData;
  device->frames = header->dwBufferLength / wave->format.nBlockAlign;
  device->rendered = &wave->renderedFrames;
  device->cursor = 0;
  device->written = 0;
  device->lost = false;
  device->playing = true;
  device->needPrepare = true;
  device->lastPosition.store(0);
  WriteNote(device, 0, NowNs(), false);
  pthread_mutex_unlock(&device->lock);
  Wake(device);
}

uint64_t Position(LayerWaveOut* wave) {
  AlsaDevice* device = (AlsaDevice*)wave->state;
  uint64_t played, time, written;
  bool running;
  for (;;) {
    // Acquiring loads keep the second look at the count after them.
    uint32_t sequence = device->noteSequence.load(std::memory_order_acquire);
    played = device->notePlayed.load(std::memory_order_acquire);
    time = device->noteTime.load(std::memory_order_acquire);
    written = device->noteWritten.load(std::memory_order_acquire);
    running = device->noteRunning.load(std::memory_order_acquire);
    if ((sequence & 1) == 0 && device->noteSequence.load(std::memory_order_relaxed) == sequence) break;
  }
  uint64_t position = played;
  if (running) {
    uint64_t now = NowNs();
    uint64_t elapsed = now > time ? now - time : 0;
    position += elapsed / 1000 * device->format.nSamplesPerSec / 1000000;
  }
  if (position > written) position = written;  // never claim what the device has not got
  // Nor the last rendered frame while nothing beyond it is rendered: to a caller that
  // refills the blocks the device has left, a device at the end of what was rendered
  // would look like one that has just begun the buffer anew, and it would refill none.
  uint64_t rendered = wave->renderedFrames.load(std::memory_order_acquire);
  if (rendered > 0 && position >= rendered) position = rendered - 1;
  uint64_t last = device->lastPosition.load();
  while (position > last && !device->lastPosition.compare_exchange_weak(last, position)) {
  }
  return position > last ? position : last;
}

bool Stop(LayerWaveOut* wave) {
  AlsaDevice* device = (AlsaDevice*)wave->state;
  Deadline deadline = AnswerDeadline();
  if (!LockBy(device, deadline)) {
    LayerLeaveThreadBehind();
    return false;
  }
  if (device->playing && device->pcm) {
    // The thread lets go of the buffer, then fades out on its own.
    device->stopAsked = true;
    Wake(device);
  }
  bool letGo = WaitBy(device, &device->stopAsked, false, deadline);
  if (letGo) {
    // Not playing or not yet set up (the thread has not touched the buffer), or let go.
    device->playing = false;
    device->data = nullptr;
    device->lastPosition.store(0);
    WriteNote(device, 0, NowNs(), false);
  }
  pthread_mutex_unlock(&device->lock);
  if (!letGo) LayerLeaveThreadBehind();
  return letGo;
}

void Close(LayerWaveOut* wave) {
  EndDevice((AlsaDevice*)wave->state);
  wave->state = nullptr;
}

}  // namespace

const WaveOutBackend alsaBackend = {Open, Start, Position, Stop, Close, nullptr, nullptr};

void LayerPrepareWaveOut(const WAVEFORMATEX* format) {
  pthread_mutex_lock(&preparedLock);
  bool first = preparedDevice == nullptr;
  if (first) preparedDevice = BeginOpen(*format);
  pthread_mutex_unlock(&preparedLock);
  if (first) atexit(EndPreparedDevice);
}
