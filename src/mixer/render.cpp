// The block ring, the block renderer and the playback reset shared by the player and the
// offline renderer.
#include "mixer/render.h"

#include <atomic>

#include <emmintrin.h>

#include "base/fmath.h"
#include "io/file_callbacks.h"
#include "mixer/mix_kernels.h"
#include "mixer/voice.h"
#include "platform/platform.h"
#include "sequencer/sequencer.h"
#include "song/playback_mode.h"

float invMixRate;
int32_t blockLength;
int32_t ringLength;
int32_t blockCount;
float* mixBuffer;
void* mixBufferMemory;
int16_t* waveBuffer;
BlockInfo* blockInfos;
int32_t fillIndex;
Song* currentSong;

namespace {

// Clears count floats: the same zero bytes as a byte-wise clear, sixteen bytes per store.
void ClearFloats(float* destination, int32_t count) {
  int32_t i = 0;
  const __m128 zero = _mm_setzero_ps();
  for (; i + 4 <= count; i += 4) _mm_storeu_ps(destination + i, zero);
  for (; i < count; i++) destination[i] = 0.0f;
}

}  // namespace

void RenderBlock() {
  Song* song = currentSong;
  int32_t first = fillIndex * blockLength;
  float* block = mixBuffer + 2 * first;
  ClearFloats(block, blockLength * 2);

  int32_t done = 0;
  int32_t left = song->tickSamplesLeft;
  while (done < blockLength) {
    if (left == 0) {
      song->tickFunction(song);
      left = song->samplesPerTick;  // read after the tick: a new tempo applies to this tick
    }
    int32_t n = left;
    if (n > blockLength - done) n = blockLength - done;
    MixVoices(block + 2 * done, n);
    AdvanceSongClock(song, n);
    done += n;
    left -= n;
  }
  // The main thread may read this stamp at any time (SongGetTime): store it whole, and
  // only after the block's position has been published.
  std::atomic_ref<int32_t>(blockInfos[fillIndex].timeMs).store(song->timeMs, std::memory_order_release);
  song->tickSamplesLeft = left;
  FloatToPcm16(waveBuffer + 2 * first, block, blockLength);
  fillIndex++;
  if (fillIndex >= blockCount) fillIndex = 0;
}

void AdvanceSongClock(Song* song, int32_t frames) {
  // The largest whole second whose time in ms still fits timeMs.
  const int32_t kLastSecond = 2147483647 / 1000 - 1;
  int32_t total = song->clockFrames + frames % mixRate;
  int32_t seconds = song->clockSeconds + frames / mixRate + total / mixRate;
  total %= mixRate;
  if (seconds > kLastSecond) {
    seconds = kLastSecond;
    total = mixRate - 1;
  }
  song->clockSeconds = seconds;
  song->clockFrames = total;
  // Whole seconds are exact in ms; the rest, below one second, is rounded to the nearest.
  song->timeMs = seconds * 1000 + (total * 1000 + mixRate / 2) / mixRate;
}

// Each value is clamped to -32768..32767 and rounded to the nearest integer, ties to
// even (the bounds are whole numbers, so clamping first gives the same result as
// rounding first). A NaN becomes -32768 in every path. The SSE2 path converts eight
// values at a time in the default rounding mode (nearest, ties to even), the AVX-512 one
// (with the mixer's AVX-512 kernel) sixteen, and both agree with the single-value path to
// the bit.
void FloatToPcm16(int16_t* destination, const float* source, int32_t frameCount) {
  if (frameCount <= 0 || !destination || !source) return;
  int32_t values = frameCount * 2;
  int32_t i = 0;
#if MIX_HAVE_AVX512_KERNEL
  if (MixActiveKernel() == MIX_KERNEL_AVX512) i = mixkernel::ToPcm16Avx512(destination, source, values);
#endif
  const __m128 low = _mm_set1_ps(-32768.0f);
  const __m128 high = _mm_set1_ps(32767.0f);
  for (; i + 8 <= values; i += 8) {
    __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i), low), high);
    __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i + 4), low), high);
    __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
    _mm_storeu_si128((__m128i*)(destination + i), packed);
  }
  for (; i < values; i++) {
    float x = source[i];
    float c = x > -32768.0f ? x : -32768.0f;  // NaN compares false: -32768, as maxps does
    c = c < 32767.0f ? c : 32767.0f;
    destination[i] = (int16_t)RoundHalfEven((double)c);
  }
}

bool PlaybackReset(Song* song) {
  invMixRate = 1.0f / (float)mixRate;
  blockLength = (mixRate * 20 / 1000 + 3) & ~3;
  ringLength = (bufferLengthMs / 20) * blockLength * 2;
  blockCount = ringLength / blockLength;
  rampLength = (uint32_t)(mixRate * 128 / 44100);
  rampReciprocal = 1.0f / (float)rampLength;

  ZeroBytes(voices, (int32_t)sizeof(voices));
  for (int32_t i = 0; i < 256; i++) {
    voices[i].index = i;
    voices[i].speedInt = 1;
  }

  song->nextOrder = -1;
  song->nextRow = -1;
  song->globalVolume = song->defaultGlobalVolume;
  song->speed = song->defaultSpeed;
  song->row = 0;
  song->order = 0;
  song->tickSamplesLeft = 0;
  song->tick = 0;
  song->patternDelay = 0;
  song->timeMs = 0;
  song->clockSeconds = 0;
  song->clockFrames = 0;
  SetBpm(song, song->defaultBpm);

  // The channel table holds 32 records; a song never has more channels than that.
  int32_t numChannels = song->numChannels;
  if (numChannels > 32) numChannels = 32;
  if (numChannels > 0) ZeroBytes(channels, numChannels * (int32_t)sizeof(Channel));
  for (int32_t i = 0; i < numChannels; i++) channels[i].voice = &voices[i];
  // The one place the playback mode is read: a loaded song gets the mode's tick function
  // here (a caller's own tick function is kept; one that wraps the mode's is installed
  // after this reset), and tracker playback resets its own state. A player build fixes the
  // mode, so it references only its own mode's tick function.
  if (song->tickFunction == nullptr) song->tickFunction = TrackerPlayback(song) ? TrackerTick : SongTick;
  if (TrackerPlayback(song)) TrackerReset(song);

  fillIndex = 0;
  blockInfos = (BlockInfo*)LocalAlloc(LMEM_ZEROINIT, (SIZE_T)blockCount * sizeof(BlockInfo));
  currentSong = song;
  return blockInfos != nullptr;
}

bool PlaybackAllocateRing() {
  waveBuffer = (int16_t*)LocalAlloc(LMEM_ZEROINIT, (SIZE_T)ringLength * 4);
  mixBufferMemory = LocalAlloc(LMEM_ZEROINIT, (SIZE_T)ringLength * 8 + 256);
  mixBuffer = nullptr;
  if (mixBufferMemory) mixBuffer = (float*)(((uintptr_t)mixBufferMemory + 15) & ~(uintptr_t)15);
  return waveBuffer != nullptr && mixBuffer != nullptr;
}

void PlaybackReleaseRing() {
  if (mixBufferMemory) LocalFree(mixBufferMemory);
  mixBufferMemory = nullptr;
  mixBuffer = nullptr;
  if (waveBuffer) LocalFree(waveBuffer);
  waveBuffer = nullptr;
  if (blockInfos) LocalFree(blockInfos);
  blockInfos = nullptr;
  currentSong = nullptr;
  fillIndex = 0;
}
