// Placeholder until the renderer lands.
#include "mixer/render.h"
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
void RenderBlock() {}
void FloatToPcm16(int16_t*, const float*, int32_t) {}
bool PlaybackReset(Song*) { return false; }
bool PlaybackAllocateRing() { return false; }
void PlaybackReleaseRing() {}
