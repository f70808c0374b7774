// Memory for a tool that loads a whole song: the file's bytes and the decoded samples run
// to megabytes, written once and read at once, and a fresh page of a process costs far more
// the first time it is touched than the copy into it (tens of microseconds a page on some
// virtual machines, where each page's mapping is made twice). Where the system offers large
// pages (Linux's transparent huge pages), room for the song is set aside on the heap on
// large pages before it is read, so that its blocks land on a few 2 MB pages instead of
// thousands of 4 KB ones. Elsewhere nothing changes. The library never does this itself:
// it is the program's choice for its own process.
#pragma once
#include <stddef.h>

// Call before reading a song file of fileBytes bytes (0 when its size is unknown).
void PrepareSongMemory(size_t fileBytes);

// A block for the file's bytes, from that room, starting a large page where there are
// any; released with free.
void* AllocateSongBytes(size_t bytes);
