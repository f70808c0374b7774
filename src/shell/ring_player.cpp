// Starting and stopping playback, and the mixer thread that keeps the block ring filled
// behind the device's play position. The device plays the whole ring as one endlessly
// looping buffer; the mixer thread polls its byte position every 5 ms and re-renders
// each block the device has left, then tells the device that one more block is rendered
// (a device that needs to know, as our Linux layer's does, then never plays a block
// before it is rendered again). The two threads share only the three flags and playingBlock;
// there are no locks and no events.
#include "mixer/playback.h"

#include "base/bytes.h"
#include "mixer/render.h"

std::atomic<uint8_t> stopRequested{0};
std::atomic<uint8_t> mixerBusy{0};
std::atomic<uint8_t> mixerFinished{1};
std::atomic<int32_t> playingBlock{0};

namespace {

HWAVEOUT waveOut;       // the open device; null when closed
WAVEHDR waveHeader;     // the ring's one buffer, looping without end
HANDLE mixerThread;     // the mixer thread; null when none

}  // namespace

bool SongPlay(Song* song) {
  if (!song) return false;
  SongStop(song);
  if (!FileCallbacksRegistered()) return false;

  // Ring sizes, voices, the song's position and channels, the block table, currentSong.
  if (!PlaybackReset(song)) return false;

  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = (DWORD)mixRate;
  format.nAvgBytesPerSec = (DWORD)mixRate * 4;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  if (waveOutOpen(&waveOut, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    waveOut = nullptr;
    return false;
  }

  if (!PlaybackAllocateRing()) {
    // Not enough memory for the ring: give back what there is and stay silent.
    SongStop(song);
    return false;
  }
  waveHeader.lpData = (LPSTR)waveBuffer;
  waveHeader.dwBufferLength = (DWORD)ringLength * 4;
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
  int32_t count = ringLength / blockLength;
  mixerFinished.store(0);
  while (stopRequested.load() == 0) {
    MMTIME time;
    time.wType = TIME_BYTES;
    time.u.cb = 0;
    waveOutGetPosition(waveOut, &time, sizeof(MMTIME));
    uint32_t played = time.u.cb / 4;  // frames played since the write
    int32_t playBlock = (int32_t)((played % (uint32_t)ringLength) / (uint32_t)blockLength);
    // Refill every block the device has left. playingBlock moves past a block before
    // its stamp is rewritten, so SongGetTime never reads the stamp being written.
    while (fillIndex != playBlock) {
      mixerBusy.store(1);
      int32_t next = playingBlock.load() + 1;
      playingBlock.store(next == count ? 0 : next);
      RenderBlock();
      WaveOutRendered(waveOut, (DWORD)blockLength * 4);
      mixerBusy.store(0);
    }
    Sleep(5);
  }
  mixerFinished.store(1);
  return 0;
}

bool SongStop(Song* song) {
  if (!song) return false;
  stopRequested.store(1);
  while (mixerBusy.load() != 0) {
    // spin: the refill in progress ends within a block's mixing time
  }
  if (mixerThread) {
    while (mixerFinished.load() == 0) Sleep(10);
    mixerThread = nullptr;
  }
  if (mixBufferMemory) {
    LocalFree(mixBufferMemory);
    mixBufferMemory = nullptr;
    mixBuffer = nullptr;
  }
  if (waveOut) waveOutReset(waveOut);
  if (waveBuffer) {
    waveOutUnprepareHeader(waveOut, &waveHeader, sizeof(WAVEHDR));
    waveHeader.dwFlags &= ~(DWORD)WHDR_PREPARED;
    LocalFree(waveBuffer);
    waveBuffer = nullptr;
    waveHeader.lpData = nullptr;
  }
  currentSong = nullptr;
  if (blockInfos) {
    LocalFree(blockInfos);
    blockInfos = nullptr;
  }
  if (waveOut) {
    waveOutClose(waveOut);
    waveOut = nullptr;
  }
  fillIndex = 0;
  playingBlock.store(0);
  return true;
}

int32_t SongGetTime(Song* song) {
  if (!song) return 0;
  if (!blockInfos) return 0;
  // The mixer thread moves playingBlock past a block before it rewrites that block's
  // stamp; a stamp read while playingBlock moved on may already be the new one, so
  // such a read is taken again.
  for (;;) {
    int32_t block = playingBlock.load();
    int32_t timeMs = std::atomic_ref<int32_t>(blockInfos[block].timeMs).load(std::memory_order_acquire);
    if (playingBlock.load() == block) return timeMs;
  }
}
