#include "xmrender/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

// The temporary name an interrupted run removes; empty when there is none.
char pendingName[4096];

extern "C" void RemovePendingAndDie(int signalNumber) {
  if (pendingName[0]) unlink(pendingName);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void SetPending(const std::string& name) {
  if (name.size() >= sizeof pendingName) return;
  memcpy(pendingName, name.c_str(), name.size() + 1);
#ifdef _WIN32
  const int caught[] = {SIGINT, SIGTERM, SIGABRT, SIGSEGV, SIGILL, SIGFPE};
#else
  const int caught[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ,
                        SIGXCPU, SIGVTALRM, SIGPROF, SIGABRT, SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,  SIGTRAP};
#endif
  for (int s : caught) signal(s, RemovePendingAndDie);
}

void ClearPending() { pendingName[0] = '\0'; }

std::string Reason(int error) { return strerror(error); }

void OutputDiscardTemporary(OutputFile* output) {
  if (!output->temporary.empty()) unlink(output->temporary.c_str());
  ClearPending();
}

bool WriteAll(int fd, const void* bytes, size_t count, std::string* reason) {
  const char* p = (const char*)bytes;
  while (count > 0) {
    size_t piece = count > (1u << 30) ? (1u << 30) : count;
    long n = (long)write(fd, p, (unsigned)piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *reason = Reason(n < 0 ? errno : ENOSPC);
      return false;
    }
    p += n;
    count -= (size_t)n;
  }
  return true;
}

#ifdef _WIN32

OutputStatus OpenReplacement(OutputFile* output, std::string* reason) {
  output->temporary = output->target + ".part";
  output->fd = _open(output->temporary.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (output->fd < 0) {
    *reason = Reason(errno);
    return OUTPUT_FAILED;
  }
  SetPending(output->temporary);
  return OUTPUT_OPEN;
}

// Closes the temporary file and moves it over the target.
bool PutInPlace(OutputFile* output, std::string* reason) {
  bool closed = _close(output->fd) == 0;
  output->fd = -1;
  if (!closed) {
    *reason = Reason(errno);
    OutputDiscardTemporary(output);
    return false;
  }
  // One call replaces the file, so a failure leaves the old one as it was.
  if (!MoveFileExA(output->temporary.c_str(), output->target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    *reason = "cannot replace it (Windows error " + std::to_string((unsigned long)GetLastError()) + ")";
    OutputDiscardTemporary(output);
    return false;
  }
  ClearPending();
  return true;
}

// The same file when both names come to the same full path (Windows has no inode here).
bool SameFile(const char* a, const char* b) {
  char fullA[_MAX_PATH], fullB[_MAX_PATH];
  struct stat s;
  return stat(a, &s) == 0 && _fullpath(fullA, a, sizeof fullA) && _fullpath(fullB, b, sizeof fullB) &&
         _stricmp(fullA, fullB) == 0;
}

bool NotRegular(const char* path) {
  struct stat s;
  return stat(path, &s) == 0 && !S_ISREG(s.st_mode);
}

#else

// Follows the symlinks of a path to the name they end at (which may not exist yet).
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat s;
    if (lstat(current.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) break;
    char link[PATH_MAX];
    ssize_t n = readlink(current.c_str(), link, sizeof link - 1);
    if (n <= 0) break;
    link[n] = '\0';
    if (link[0] == '/') {
      current = link;
    } else {
      size_t slash = current.rfind('/');
      current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
    }
  }
  return current;
}

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SameFile(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool NotRegular(const char* path) {
  struct stat s;
  return stat(path, &s) == 0 && !S_ISREG(s.st_mode);
}

// The mode the replaced file has, or a new file's (0666 less the umask).
mode_t ModeFor(const std::string& target) {
  struct stat s;
  if (stat(target.c_str(), &s) == 0) return s.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

OutputStatus OpenReplacement(OutputFile* output, std::string* reason) {
  mode_t mode = ModeFor(output->target);
  std::string folder = Folder(output->target);
#ifdef O_TMPFILE
  // The unnamed file is given its name through /proc at the end; XMRENDER_NAMED_TEMPORARY
  // asks for the named way (for the tests of that way).
  if (!getenv("XMRENDER_NAMED_TEMPORARY") && access("/proc/self/fd", X_OK) == 0) {
    output->fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (output->fd >= 0) {
      output->unnamed = true;
      fchmod(output->fd, mode);
      return OUTPUT_OPEN;
    }
    // Not supported here (or the folder is missing: the named way tells why).
  }
#endif
  std::string name = output->target + ".partXXXXXX";
  std::string buffer = name;
  output->fd = mkostemp(&buffer[0], O_CLOEXEC);
  if (output->fd < 0) {
    *reason = Reason(errno);
    return OUTPUT_FAILED;
  }
  output->temporary = buffer;
  SetPending(output->temporary);
  fchmod(output->fd, mode);
  return OUTPUT_OPEN;
}

// Makes the data durable, gives it its name and closes it; on failure nothing is left.
bool PutInPlace(OutputFile* output, std::string* reason) {
  bool ok = true;
  if (fsync(output->fd) != 0) {
    *reason = Reason(errno);
    ok = false;
  }
  // No signal may come between giving the data a name and moving it into place.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  if (ok && output->unnamed) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", output->fd);
    for (int attempt = 0; attempt < 100; attempt++) {
      std::string name = output->target + ".part" + std::to_string((long)getpid()) + "." + std::to_string(attempt);
      if (linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        output->temporary = name;
        break;
      }
      if (errno != EEXIST) break;
    }
    if (output->temporary.empty()) {
      *reason = Reason(errno);
      ok = false;
    }
  }
  if (ok && rename(output->temporary.c_str(), output->target.c_str()) != 0) {
    *reason = Reason(errno);
    ok = false;
  }
  if (!ok && !output->temporary.empty()) unlink(output->temporary.c_str());
  ClearPending();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (close(output->fd) != 0 && ok) {
    *reason = Reason(errno);
    ok = false;
  }
  output->fd = -1;
  return ok;
}

#endif

}  // namespace

OutputStatus OutputOpen(OutputFile* output, const char* path, const char* input, std::string* reason) {
  output->shownName = path;
  if (strcmp(path, "-") == 0) {
#ifdef _WIN32
    _setmode(1, _O_BINARY);
#endif
    output->fd = 1;
    return OUTPUT_OPEN;
  }
  if (SameFile(path, input)) {
    *reason = "is the input file";
    return OUTPUT_IS_INPUT;
  }
  if (NotRegular(path)) {
    output->fd = open(path, O_WRONLY
#ifdef _WIN32
                                | _O_BINARY
#endif
    );
    if (output->fd < 0) {
      *reason = Reason(errno);
      return OUTPUT_FAILED;
    }
    return OUTPUT_OPEN;
  }
  output->replaces = true;
#ifdef _WIN32
  output->target = path;
#else
  output->target = FollowLinks(path);
#endif
  return OpenReplacement(output, reason);
}

bool OutputWrite(OutputFile* output, const void* bytes, size_t count, std::string* reason) {
  return WriteAll(output->fd, bytes, count, reason);
}

bool OutputCommit(OutputFile* output, std::string* reason) {
  if (output->fd < 0) return false;
  bool ok = true;
  if (output->replaces) {
    ok = PutInPlace(output, reason);
  } else if (output->fd != 1 && close(output->fd) != 0) {
    *reason = Reason(errno);
    ok = false;
  }
  output->fd = -1;
  return ok;
}

void OutputDiscard(OutputFile* output) {
  if (output->fd >= 0 && output->fd != 1) close(output->fd);
  output->fd = -1;
  if (output->replaces) OutputDiscardTemporary(output);
}

bool ErrorIsTerminal() { return isatty(2) != 0; }

bool OutputIsTerminal(const OutputFile* output) { return output->fd >= 0 && isatty(output->fd) != 0; }

bool OutputSameFile(const char* a, const char* b) { return SameFile(a, b); }
