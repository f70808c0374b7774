// A callback set that reads a real file through the C library; the source value is
// a pointer to the file's zero-terminated path. For the tools and tests, not the player.
//
// A file that cannot seek (a pipe, a terminal) is read into memory first, up to the
// largest song the loader accepts (the file layer's offsets are 32-bit); larger input
// is refused with a reason that asks for a file.
#pragma once
#include "base/bytes.h"

void* RealFileOpen(FileSource source);
void RealFileClose(void* stream);
int32_t RealFileRead(void* buffer, int32_t count, void* stream);
void RealFileSeek(void* stream, int32_t offset, uint8_t origin);
int32_t RealFileTell(void* stream);

// Registers the five real-file callbacks.
void UseRealFiles();

// Why the last RealFileOpen failed (the system's reason, or the size limit); null
// after a successful open.
const char* RealFileOpenError();

// The first bytes of the last file RealFileOpen opened (up to 64; fewer for a shorter
// file), for what the loader passes over, like the song's title. Sets *length.
const uint8_t* RealFileHead(int32_t* length);

// The source value for a path.
inline FileSource RealFileSource(const char* path) { return (FileSource)path; }
