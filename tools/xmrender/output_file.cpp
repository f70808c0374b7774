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

// Every signal whose default action ends the process removes the temporary name first;
// a signal ignored when the run began stays ignored (under nohup, a hang-up ends nothing).
void CatchEndingSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
#ifdef _WIN32
  const int caught[] = {SIGINT, SIGTERM, SIGABRT, SIGSEGV, SIGILL, SIGFPE};
  for (int s : caught) signal(s, RemovePendingAndDie);
#else
  for (int s = 1; s < NSIG; s++) {
    // These stop, continue or are ignored by default, or cannot be caught.
    if (s == SIGKILL || s == SIGSTOP || s == SIGCHLD || s == SIGCONT || s == SIGURG || s == SIGWINCH ||
        s == SIGTSTP || s == SIGTTIN || s == SIGTTOU) {
      continue;
    }
    struct sigaction before;
    if (sigaction(s, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;  // also the C library's own
    struct sigaction action = {};
    action.sa_handler = RemovePendingAndDie;
    sigfillset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
#endif
}

void SetPending(const std::string& name) {
  if (name.size() >= sizeof pendingName) return;
  memcpy(pendingName, name.c_str(), name.size() + 1);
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
  CatchEndingSignals();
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

// Gives the new file the replaced file's owner and group where the process may set them
// (the group alone, else neither), then its mode; a new file gets 0666 less the umask.
void TakeOwnerAndMode(int fd, const std::string& target) {
  struct stat s;
  if (stat(target.c_str(), &s) == 0) {
    if (fchown(fd, s.st_uid, s.st_gid) != 0 && fchown(fd, (uid_t)-1, s.st_gid) != 0) {
      // Not allowed here: the file is the process's own, as with any new file.
    }
    fchmod(fd, s.st_mode & 07777);  // after fchown, which drops the set-id bits
    return;
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

OutputStatus OpenReplacement(OutputFile* output, std::string* reason) {
  std::string folder = Folder(output->target);
  // In place before any file is made: a signal in the first moments leaves nothing.
  CatchEndingSignals();
#ifdef O_TMPFILE
  // The unnamed file is given its name through /proc at the end; XMRENDER_NAMED_TEMPORARY
  // asks for the named way (for the tests of that way).
  if (!getenv("XMRENDER_NAMED_TEMPORARY") && access("/proc/self/fd", X_OK) == 0) {
    output->fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (output->fd >= 0) {
      output->unnamed = true;
      TakeOwnerAndMode(output->fd, output->target);
      return OUTPUT_OPEN;
    }
    // Not supported here (or the folder is missing: the named way tells why).
  }
#endif
  std::string buffer = output->target + ".partXXXXXX";
  // The name is made and recorded for the handlers with every signal held back.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  output->fd = mkostemp(&buffer[0], O_CLOEXEC);
  int error = errno;
  if (output->fd >= 0) SetPending(buffer);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (output->fd < 0) {
    *reason = Reason(error);
    return OUTPUT_FAILED;
  }
  output->temporary = buffer;
  TakeOwnerAndMode(output->fd, output->target);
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
  bool linked = false;
  if (ok && output->unnamed) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", output->fd);
    // A new output is linked straight to its name: no other name ever exists.
    linked = linkat(AT_FDCWD, self, AT_FDCWD, output->target.c_str(), AT_SYMLINK_FOLLOW) == 0;
    // Else a name beside it, renamed over it at once: a SIGKILL between the two calls is
    // the one way that name can stay behind.
    for (int attempt = 0; !linked && attempt < 100; attempt++) {
      std::string name = output->target + ".part" + std::to_string((long)getpid()) + "." + std::to_string(attempt);
      if (linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        output->temporary = std::move(name);
        break;
      }
      if (errno != EEXIST) break;
    }
    if (!linked && output->temporary.empty()) {
      *reason = Reason(errno);
      ok = false;
    }
  }
  if (ok && !linked && rename(output->temporary.c_str(), output->target.c_str()) != 0) {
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

// The input's file status: standard input's for "-".
bool InputStatus(const char* input, struct stat* s) {
  return strcmp(input, "-") == 0 ? fstat(0, s) == 0 : stat(input, s) == 0;
}

// Whether the open descriptor is a regular file that is the input itself (standard
// output opened onto the song: "1<>song.xm").
bool DescriptorIsInput(int fd, const char* input) {
  struct stat out, in;
  return fstat(fd, &out) == 0 && S_ISREG(out.st_mode) && InputStatus(input, &in) && out.st_dev == in.st_dev &&
         out.st_ino == in.st_ino;
}

#ifndef _WIN32
// Whether the name reaches a regular file that no path names: an open descriptor named
// through /dev/stdout or /proc/self/fd/N onto an unnamed file (O_TMPFILE, memfd) or a
// deleted one. Its links lead to no file of its own to replace, so it is written to.
bool NamesAnUnnamedFile(const char* path, const std::string& followed) {
  struct stat s, named;
  if (stat(path, &s) != 0 || !S_ISREG(s.st_mode)) return false;
  return lstat(followed.c_str(), &named) != 0 || named.st_dev != s.st_dev || named.st_ino != s.st_ino;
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
    if (DescriptorIsInput(1, input)) {
      output->fd = -1;
      *reason = "is the input file";
      return OUTPUT_IS_INPUT;
    }
    return OUTPUT_OPEN;
  }
#ifndef _WIN32
  struct stat status;
  if (stat(path, &status) != 0 && errno == ELOOP) {  // as the shell's > says
    *reason = Reason(ELOOP);
    return OUTPUT_FAILED;
  }
#endif
  if (SameFile(path, input)) {
    *reason = "is the input file";
    return OUTPUT_IS_INPUT;
  }
#ifndef _WIN32
  if (NamesAnUnnamedFile(path, FollowLinks(path))) {
    output->fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (output->fd < 0) {
      *reason = Reason(errno);
      return OUTPUT_FAILED;
    }
    return OUTPUT_OPEN;
  }
#endif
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
