// Placeholder until the output device lands.
#include "mixer/playback.h"
std::atomic<uint8_t> stopRequested{0};
std::atomic<uint8_t> mixerBusy{0};
// Starts at 1, so the mixer counts as finished before any playback begins.
std::atomic<uint8_t> mixerFinished{1};
std::atomic<int32_t> playingBlock{0};
bool SongPlay(Song* song) { return song != nullptr && false; }
// True for any non-null song, false for null; nothing else changes.
bool SongStop(Song* song) { return song != nullptr; }
int32_t SongGetTime(Song*) { return 0; }
DWORD WINAPI MixerThread(LPVOID) { return 0; }
