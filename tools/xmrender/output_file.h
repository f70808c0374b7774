// Where xmrender's WAV (and xmcheck's copy) goes. Anything that is not a regular file
// (standard output for "-", a device, a FIFO, a terminal) is written straight through,
// and so is a file no path names, reached through a descriptor's name (/dev/stdout,
// /proc/self/fd/N). A regular file, or the target of a symlink to one, is replaced only
// when the whole output is there, and keeps its mode (and its owner and group where the
// process may set them): the data goes to an unnamed file in the target's folder that
// is linked into place at the end (where the file system allows), else to a temporary
// name beside it that is removed on failure and on every signal that can be caught.
// The one place with system-specific file code.
#pragma once
#include <stddef.h>

#include <string>

struct OutputFile {
  int fd = -1;               // open descriptor, -1 when none
  bool replaces = false;     // true: a regular file put in place by OutputCommit
  bool unnamed = false;      // true: the data has no name until OutputCommit
  std::string target;        // the file replaced (symlinks followed)
  std::string temporary;     // the temporary name, when neither unnamed nor written through
  std::string shownName;     // the name as given, for messages
};

enum OutputStatus { OUTPUT_OPEN = 0, OUTPUT_FAILED = 1, OUTPUT_IS_INPUT = 2 };

// Opens the output for `path` ("-" for standard output). On failure `reason` holds the
// system's reason; OUTPUT_IS_INPUT when the output names the input file itself.
OutputStatus OutputOpen(OutputFile* output, const char* path, const char* input, std::string* reason);

// Writes all bytes; false (with the system's reason) when they cannot be written.
bool OutputWrite(OutputFile* output, const void* bytes, size_t count, std::string* reason);

// Closes the output and, for a replaced file, puts it in place.
bool OutputCommit(OutputFile* output, std::string* reason);

// Closes the output and drops whatever was written for a replaced file.
void OutputDiscard(OutputFile* output);

// Whether two names stand for the same existing file (its device and inode; on Windows,
// its full path).
bool OutputSameFile(const char* a, const char* b);

// Whether standard error is a terminal (for the progress line).
bool ErrorIsTerminal();

// Whether the open output is a terminal (standard output left on one, or a terminal
// named as the output), where binary data has no place.
bool OutputIsTerminal(const OutputFile* output);
