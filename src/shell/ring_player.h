// The output device, the block ring's mixer thread, and starting and stopping playback.
#pragma once
#include <stdint.h>

#include <atomic>

#include "platform/platform.h"
#include "song/song.h"

// Shared between the main thread and the mixer thread: each stored whole by one and
// loaded whole by the other.
extern std::atomic<uint8_t> stopRequested;  // 1 asks the mixer thread to end
extern std::atomic<uint8_t> mixerBusy;      // 1 while the mixer thread renders a block
extern std::atomic<uint8_t> mixerFinished;  // 1 when no mixer thread runs
extern std::atomic<int32_t> playingBlock;   // block the device plays, as last seen

bool SongPlay(Song* song);
bool SongStop(Song* song);
int32_t SongGetTime(Song* song);
DWORD WINAPI MixerThread(LPVOID parameter);
