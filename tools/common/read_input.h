// The tools' input: a whole XM file read into memory, for the library's loader, which
// takes songs from memory only.
//
// A regular file is read to its end in large pieces (in one, after its first bytes), into
// memory set aside for a song (common/large_memory.h);
// anything else (a pipe, a terminal, a device) only as far as the song goes, by its
// header sizes (common/song_extent.h), so bytes after a complete song are never read
// (the loader passes over them in a file too). Once its first
// bytes differ from the XM signature nothing more is read: the loader refuses such input
// anyway, and an endless one (/dev/zero) must not fill the memory, nor a large file that
// is no song take the time to read. Input larger than the largest song the library loads
// (2 GiB) is refused with a reason.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

// A file's bytes in memory; owns them.
struct InputBytes {
  uint8_t* bytes = nullptr;  // size bytes from malloc, null when empty
  size_t size = 0;           // bytes read, 0..0x7FFFFFFF

  InputBytes() = default;
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;
  ~InputBytes();
};

// Reads the whole input named by path ("-": standard input) into *input. False when it
// cannot, with the system's reason (or the size limit) in *reason.
bool ReadInput(const char* path, InputBytes* input, std::string* reason);
