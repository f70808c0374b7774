// Whether this build puts its size before its speed: the Windows player, whose mixing and
// sequencing take a trifle of one core. Such a build leaves out the wide mixing kernels
// and the shortcuts that only save time (pitches kept once worked out, silent voices
// moved without mixing, segment counts found from the last one); the output is the same
// to the bit either way. Set for a library with BRINDLEWICK_SIZE_FIRST=1.
#pragma once

#if defined(BRINDLEWICK_SIZE_FIRST) && BRINDLEWICK_SIZE_FIRST
#define SIZE_FIRST 1
#else
#define SIZE_FIRST 0
#endif
