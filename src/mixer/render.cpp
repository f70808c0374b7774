// Placeholder until the renderer lands.
#include "mixer/render.h"
float invMixRate;
int32_t blockLength;
int32_t ringLength;
int32_t blockCount;
float* mixBuffer;
int16_t* waveBuffer;
BlockInfo* blockInfos;
int32_t fillIndex;
Song* currentSong;
void RenderBlock() {}
void FloatToPcm16(int16_t*, const float*, int32_t) {}
void PlaybackReset(Song*) {}
bool PlaybackAllocateRing() { return false; }
void PlaybackReleaseRing() {}
