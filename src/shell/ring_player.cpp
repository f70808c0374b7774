// Starting and stopping playback, and the mixer thread that keeps the block ring filled
// behind the device's play position. The device plays the whole ring as one endlessly
// looping buffer; the mixer thread polls its byte position every kMixerPollMs and re-renders
// each block the device has left, then tells the device that one more block is rendered
// (a device that needs to know, as our Linux layer's does, then never plays a block
// before it is rendered again). The two threads share only the three flags and playingBlock;
// there are no locks and no events.
#include "shell/ring_player.h"

std::atomic<uint8_t> stopRequested{0};
std::atomic<uint8_t> mixerBusy{0};
std::atomic<uint8_t> mixerFinished{1};
std::atomic<int32_t> playingBlock{0};
bw_player* ringPlayer;
int16_t* waveBuffer;
int32_t* blockTimes;
int32_t fillIndex;
#if BRINDLEWICK_PLAY_ONCE
std::atomic<int32_t> onceThroughMs{-1};
#endif

namespace {

HWAVEOUT waveOut;       // the open device; null when closed
WAVEHDR waveHeader;     // the ring's one buffer, looping without end
HANDLE mixerThread;     // the mixer thread; null when none
// A planned end (SongPlay's endMs) is shaped in the ring where the layer says so
// (kPlannedEndInRing: on Linux, whose sound server's plug-in cannot take back what it
// holds and so stops at once when told to). Windows fades out at every stop (FadeOut),
// the planned ones too.
uint64_t endFrame;      // the song's frame where the sound ends (SongPlay's endMs); ~0 for none

// The planned end in a block whose last frame is the song's frame `after` - 1: the
// kEndFadeFrames before endFrame fall to silence (gain endFrame - f of kEndFadeFrames,
// rounded toward zero), and from endFrame on the block is silent.
void ShapeEnd(int16_t* block, uint64_t after) {
  uint64_t first = after - (uint64_t)kBlockLength;
  uint64_t fadeFrom = endFrame > (uint64_t)kEndFadeFrames ? endFrame - (uint64_t)kEndFadeFrames : 0;
  if (after <= fadeFrom) return;
  for (int32_t i = 0; i < kBlockLength; i++) {
    uint64_t frame = first + (uint64_t)i;
    if (frame < fadeFrom) continue;
    int32_t gain = frame < endFrame ? (int32_t)(endFrame - frame) : 0;  // of kEndFadeFrames
    block[2 * i] = (int16_t)(block[2 * i] * gain / kEndFadeFrames);
    block[2 * i + 1] = (int16_t)(block[2 * i + 1] * gain / kEndFadeFrames);
  }
}

// Renders block fillIndex from the player, stamps its song time and moves on.
void RenderBlock() {
  int16_t* block = waveBuffer + 2 * fillIndex * kBlockLength;
  bw_render(ringPlayer, block, kBlockLength);
  bw_position position;
  bw_player_get_position(ringPlayer, &position);
  if (kPlannedEndInRing) ShapeEnd(block, position.frames);
  // The main thread may read this stamp at any time (SongGetTime): store it whole, and
  // only after the block's position has been published.
  std::atomic_ref<int32_t>(blockTimes[fillIndex]).store(position.time_ms, std::memory_order_release);
#if BRINDLEWICK_PLAY_ONCE
  if (position.loops > 0 && onceThroughMs.load() < 0) onceThroughMs.store(position.time_ms);
#endif
  fillIndex++;
  if (fillIndex >= kBlockCount) fillIndex = 0;
}

#ifdef _WIN32
// The way out without a click (the Linux layer fades in its own stop): from a little
// ahead of where the device plays, beyond what it may have read already, the ring fades
// to silence over kFadeFrames and stays silent; the device is stopped once it has played
// the fade. The sound before that point is the song's, unchanged.
const int32_t kFadeFrames = 256;  // about 6 ms; the gain falls in 1/256 steps
const int32_t kFadeLead = 2205;   // 50 ms
static_assert(kFadeFrames == 256, "the fade's gain is applied with a shift by 8");
void FadeOut() {
  MMTIME time;
  time.wType = TIME_BYTES;
  time.u.cb = 0;
  waveOutGetPosition(waveOut, &time, sizeof(MMTIME));
  uint32_t at = time.u.cb / 4 + kFadeLead;
  for (int32_t i = 0; i < kRingLength - kFadeLead; i++) {
    int16_t* frame = waveBuffer + 2 * ((at + (uint32_t)i) % (uint32_t)kRingLength);
    int32_t gain = i < kFadeFrames ? kFadeFrames - i : 0;
    frame[0] = (int16_t)(frame[0] * gain >> 8);
    frame[1] = (int16_t)(frame[1] * gain >> 8);
  }
  Sleep((kFadeLead + kFadeFrames) * 1000 / kRingRate + 10);
}
#endif

}  // namespace

bool SongPlay(bw_player* player, uint32_t endMs) {
  if (!player) return false;
  SongStop(player);
  ringPlayer = player;
  if (kPlannedEndInRing) {
    endFrame = endMs == kNoSoundEnd ? ~(uint64_t)0 : (uint64_t)endMs * (uint64_t)kRingRate / 1000;
  }
  blockTimes = (int32_t*)LocalAlloc(LMEM_ZEROINIT, (SIZE_T)kBlockCount * sizeof(int32_t));
  if (!blockTimes) return false;
#if BRINDLEWICK_PLAY_ONCE
  onceThroughMs.store(-1);
#endif

  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = (DWORD)kRingRate;
  format.nAvgBytesPerSec = (DWORD)kRingRate * 4;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  if (waveOutOpen(&waveOut, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    waveOut = nullptr;
    return false;
  }

  waveBuffer = (int16_t*)LocalAlloc(LMEM_ZEROINIT, (SIZE_T)kRingLength * 4);
  if (!waveBuffer) {
    // Not enough memory for the ring: give back what there is and stay silent.
    SongStop(player);
    return false;
  }
  waveHeader.lpData = (LPSTR)waveBuffer;
  waveHeader.dwBufferLength = (DWORD)kRingLength * 4;
  waveHeader.dwBytesRecorded = 0;
  waveHeader.dwUser = 0;
  waveHeader.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  waveHeader.dwLoops = 0xFFFFFFFF;
  waveOutPrepareHeader(waveOut, &waveHeader, sizeof(WAVEHDR));

  // The first two seconds are mixed before a sound is heard: blocks 0 to blockCount - 1.
  do {
    RenderBlock();
  } while (fillIndex != 0);

  waveOutWrite(waveOut, &waveHeader, sizeof(WAVEHDR));
  stopRequested.store(0);
  mixerFinished.store(0);
  mixerThread = CreateThread(nullptr, 0, MixerThread, nullptr, 0, nullptr);
  if (mixerThread) {
    SetThreadPriority(mixerThread, THREAD_PRIORITY_TIME_CRITICAL);
  } else {
    mixerFinished.store(1);  // no thread runs; the ring plays as rendered
  }
  return true;
}

DWORD WINAPI MixerThread(LPVOID parameter) {
  (void)parameter;
  mixerFinished.store(0);
  while (stopRequested.load() == 0) {
    MMTIME time;
    time.wType = TIME_BYTES;
    time.u.cb = 0;
    waveOutGetPosition(waveOut, &time, sizeof(MMTIME));
    uint32_t played = time.u.cb / 4;  // frames played since the write
    int32_t playBlock = (int32_t)((played % (uint32_t)kRingLength) / (uint32_t)kBlockLength);
    // Refill every block the device has left. playingBlock moves past a block before
    // its stamp is rewritten, so SongGetTime never reads the stamp being written.
    while (fillIndex != playBlock) {
      mixerBusy.store(1);
      int32_t next = playingBlock.load() + 1;
      playingBlock.store(next == kBlockCount ? 0 : next);
      RenderBlock();
      WaveOutRendered(waveOut, (DWORD)kBlockLength * 4);
      mixerBusy.store(0);
    }
    Sleep(kMixerPollMs);
  }
  mixerFinished.store(1);
  return 0;
}

bool SongStop(bw_player* player) {
  if (!player) return false;
  stopRequested.store(1);
  while (mixerBusy.load() != 0) {
    // spin: the refill in progress ends within a block's mixing time
  }
  if (mixerThread) {
    while (mixerFinished.load() == 0) Sleep(10);
    mixerThread = nullptr;
  }
#ifdef _WIN32
  if (waveOut && waveBuffer) FadeOut();
#endif
  if (waveOut) waveOutReset(waveOut);
  if (waveBuffer) {
    // A device that did not let go of the ring (it does not answer; the Linux layer
    // leaves it behind) may still read it: it is not freed then.
    if (waveOutUnprepareHeader(waveOut, &waveHeader, sizeof(WAVEHDR)) == MMSYSERR_NOERROR) LocalFree(waveBuffer);
    waveHeader.dwFlags &= ~(DWORD)WHDR_PREPARED;
    waveBuffer = nullptr;
    waveHeader.lpData = nullptr;
  }
  ringPlayer = nullptr;
  if (blockTimes) {
    LocalFree(blockTimes);
    blockTimes = nullptr;
  }
  if (waveOut) {
    waveOutClose(waveOut);
    waveOut = nullptr;
  }
  fillIndex = 0;
  playingBlock.store(0);
  return true;
}

int32_t SongGetTime(bw_player* player) {
  if (!player) return 0;
  if (!blockTimes) return 0;
  // The mixer thread moves playingBlock past a block before it rewrites that block's
  // stamp; a stamp read while playingBlock moved on may already be the new one, so
  // such a read is taken again.
  for (;;) {
    int32_t block = playingBlock.load();
    int32_t timeMs = std::atomic_ref<int32_t>(blockTimes[block]).load(std::memory_order_acquire);
    if (playingBlock.load() == block) return timeMs;
  }
}
