// How far an XM song goes in a stream of bytes: the bytes the player's loader reads of
// it, found from the header sizes, the pattern cells and the sample lengths, so that
// input that cannot seek (a pipe) is read no further than the song. The rules follow
// the loader (src/song/xm_loader.cpp) step for step.
#pragma once
#include <stddef.h>
#include <stdint.h>

// With the first size bytes of an XM file: true when the song is complete within them,
// with *extent its length in bytes (at most size); false when more bytes are needed,
// with *extent a length the song has at least (more than size), up to which the input
// can be read before asking again. A header the loader refuses whatever follows ends the
// song where it stands.
bool SongExtent(const uint8_t* bytes, size_t size, uint64_t* extent);
