// The platform seam. The Windows build uses the real Windows headers; every other
// build uses our own small layer, which offers the same calls over Linux.
#pragma once
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>
// Windows plays the looping buffer as it is: it needs no word of how far it is rendered
// (our Linux layer does, see its WaveOutRendered).
inline void WaveOutRendered(HWAVEOUT, DWORD) {}
// How often the program's main loop looks at the keys and the clock, ms.
const DWORD kKeyPollMs = 10;
// Whether the ring shapes a planned end of the sound itself: not here, where the program
// fades out at every stop (ring_player.cpp's FadeOut).
const bool kPlannedEndInRing = false;
#else
#include "platform/linux/winlayer.h"
#endif
