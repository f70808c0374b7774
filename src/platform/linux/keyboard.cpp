// The console window on Linux is the terminal on standard input. The program is "in the
// foreground" while its process group is the terminal's foreground group, and an Escape
// key event in the console's input (PeekConsoleInputA, ReadConsoleInputA) is a lone
// Escape byte read from the terminal, which the layer keeps in non-canonical, no-echo
// mode while the program runs. A terminal tells keys typed, not
// keys held: GetAsyncKeyState reports Escape held only when the program is asked to end
// otherwise, by SIGINT, SIGTERM, SIGHUP or SIGQUIT, or when nothing else could ever end
// it (no terminal to type on and no sound whose clock could reach the time limit).
//
// Key queries read from a descriptor of the layer's own on the terminal, which never
// waits (so the descriptor shared with the shell keeps its mode) and which signals
// (SIGIO, to the thread that first queried) whenever something is typed. A query then
// costs no system call at all unless something was typed; a query 100 ms or more after
// the last check makes sure the program is still in front with the terminal in key mode,
// so a shell that changed the mode is undone at the next look. With SIGTTIN ignored, a
// read fails with EIO while the program is in the background, which is how a query
// learns of it. The signal also ends a sleep of the main thread (see Sleep), so a program
// that looks at the keys between long sleeps still sees them at once.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/linux/layer.h"

namespace {

// The console window's handle: the address of a byte of the layer's, only ever compared.
char consoleWindowTag;
HWND const consoleWindow = (HWND)&consoleWindowTag;

// Set by SIGINT, SIGTERM, SIGHUP or SIGQUIT: the signal number, 0 while none has arrived.
std::atomic<int> endSignal{0};
// Set when the sound can no longer be heard (see LayerSoundGone).
std::atomic<bool> soundGone{false};

// The terminal mode found before the layer first changed it, and the mode it sets.
struct termios originalMode;
struct termios keyMode;
std::atomic<bool> modeChanged{false};

// Reading keys: where the reader is inside an escape sequence.
enum KeyState { KEYS_PLAIN, KEYS_AFTER_ESCAPE, KEYS_IN_CSI, KEYS_IN_SS3 };
KeyState keyState = KEYS_PLAIN;
bool escapePressed = false;  // a lone Escape seen since the last query

// Whether standard input is a terminal, found once at the first question (-1 before).
int inputIsTerminal = -1;
bool InputIsTerminal() {
  if (inputIsTerminal < 0) inputIsTerminal = isatty(0) == 1 ? 1 : 0;
  return inputIsTerminal == 1;
}

// Whether the program is asked to end as if Escape were held: by a signal, or because
// with no terminal and no sound nothing else ever could.
bool EndRequested() { return endSignal.load() != 0 || (soundGone.load() && !InputIsTerminal()); }

// The layer's own descriptor on the terminal of standard input, opened non-blocking at
// the first key query; -1 before, -2 when it cannot be opened (then standard input is
// read after a foreground test and a poll, which cost two more system calls).
int keyFd = -1;
bool inputSignalled = false;            // the descriptor signals typed input
std::atomic<bool> inputArrived{true};   // set by SIGIO: something was typed (read at the first query)
uint64_t lastCheckNs = 0;               // CLOCK_MONOTONIC of the last foreground and mode check, ns
const uint64_t checkEveryNs = 100000000;  // how often a query checks them at most, ns
// An Escape byte read last waits for the next look to tell whether a sequence follows;
// read by Sleep on any thread.
std::atomic<bool> verdictPending{false};

uint64_t MonotonicNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

void OnInput(int) { inputArrived.store(true); }

int KeyDescriptor() {
  if (keyFd == -1) {
    const char* path = ttyname(0);
    int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    keyFd = fd >= 0 ? fd : -2;
    if (fd >= 0) {
      struct sigaction action = {};
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      action.sa_handler = OnInput;
      sigaction(SIGIO, &action, nullptr);
      struct f_owner_ex owner = {F_OWNER_TID, gettid()};
      inputSignalled = fcntl(fd, F_SETOWN_EX, &owner) == 0 && fcntl(fd, F_SETFL, O_NONBLOCK | O_ASYNC) == 0;
    }
  }
  return keyFd;
}

// The program's own process group never changes; asked once.
pid_t ownGroup = 0;
bool InForeground() {
  if (ownGroup == 0) ownGroup = getpgrp();
  pid_t group = tcgetpgrp(0);
  return group != -1 && group == ownGroup;
}

// Set when the program may have lost its terminal mode: at the start, after a
// suspension and after a time in the background. The key mode is checked (and set
// again) then, and by a query at least checkEveryNs after the last check.
std::atomic<bool> checkMode{true};

bool SameKeyFlags(const struct termios& a, const struct termios& b) {
  return (a.c_lflag & (ICANON | ECHO)) == (b.c_lflag & (ICANON | ECHO)) && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Non-canonical, no echo, reads that return at once. Signals (Ctrl+C, Ctrl+Z) stay on.
// Only called while the program is in the foreground; sets the mode again when someone
// else (a shell after a suspension) has changed it.
void EnterKeyMode() {
  checkMode.store(false);
  struct termios now;
  if (tcgetattr(0, &now) != 0) return;
  if (!modeChanged.load()) {
    originalMode = now;
    keyMode = now;
    keyMode.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    keyMode.c_cc[VMIN] = 0;
    keyMode.c_cc[VTIME] = 0;
  } else if (SameKeyFlags(now, keyMode)) {
    return;
  }
  if (tcsetattr(0, TCSANOW, &keyMode) == 0) modeChanged.store(true);
}

// Escape sequences (cursor keys, function keys, Alt+key) begin with the Escape byte but
// are not Escape. A sequence arrives in one piece, so an Escape byte that ends what
// could be read is taken as a lone Escape when the next query finds nothing more.
void FeedKey(uint8_t byte) {
  switch (keyState) {
    case KEYS_PLAIN:
      if (byte == 0x1B) keyState = KEYS_AFTER_ESCAPE;
      break;
    case KEYS_AFTER_ESCAPE:
      if (byte == '[') {
        keyState = KEYS_IN_CSI;
      } else if (byte == 'O') {
        keyState = KEYS_IN_SS3;
      } else if (byte == 0x1B) {
        escapePressed = true;  // Escape twice: the first one stood alone
      } else {
        keyState = KEYS_PLAIN;  // Alt+key
      }
      break;
    case KEYS_IN_CSI:
      if (byte >= 0x40 && byte <= 0x7E) keyState = KEYS_PLAIN;  // the final byte
      break;
    case KEYS_IN_SS3:
      keyState = KEYS_PLAIN;
      break;
  }
}

// Reads what has been typed and feeds it to the key reader. Returns false when the
// program is in the background (nothing is read then).
bool ReadKeys() {
  int fd = KeyDescriptor();
  if (fd < 0) {
    if (!InForeground()) return false;
    struct pollfd input = {0, POLLIN, 0};
    if (poll(&input, 1, 0) != 1 || !(input.revents & POLLIN)) fd = -1;
  }
  bool any = false;
  while (fd != -1) {
    uint8_t bytes[64];
    ssize_t n = read(fd < 0 ? 0 : fd, bytes, sizeof(bytes));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) return false;  // a background read
    if (n <= 0) break;
    any = true;
    for (ssize_t i = 0; i < n; i++) FeedKey(bytes[i]);
    if (n < (ssize_t)sizeof(bytes) || fd < 0) break;
  }
  if (!any && keyState == KEYS_AFTER_ESCAPE) {
    escapePressed = true;
    keyState = KEYS_PLAIN;
  }
  return true;
}

void OnEndSignal(int signal) {
  if (endSignal.load() != 0) {
    // Asked twice: the orderly end did not come, so end now with the terminal restored.
    LayerRestoreTerminal();
    LayerRestoreTitle();
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  endSignal.store(signal);
}

// Ctrl+Z: give the terminal back as it was, then stop; the key mode returns with the
// first query after the program is continued in the foreground.
void OnSuspend(int) {
  int savedErrno = errno;
  LayerRestoreTerminal();
  checkMode.store(true);
  kill(getpid(), SIGSTOP);
  errno = savedErrno;
}

void RestoreAtExit() {
  LayerRestoreTerminal();
  LayerRestoreTitle();
}

}  // namespace

void LayerRestoreTerminal() {
  if (!modeChanged.load()) return;
  struct termios now;
  if (tcgetattr(0, &now) != 0) return;
  if (InForeground()) {
    tcsetattr(0, TCSANOW, &originalMode);
  } else if (SameKeyFlags(now, keyMode)) {
    // In the background and the terminal still has our mode: restore it without being
    // stopped for touching a terminal we do not own at the moment.
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &previous);
    tcsetattr(0, TCSANOW, &originalMode);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
  }
}

void LayerStartProcess() {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnEndSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);
  action.sa_handler = OnSuspend;
  sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
  sigaction(SIGTTIN, &action, nullptr);  // a read in the background fails instead of stopping
  atexit(RestoreAtExit);
  if (InputIsTerminal() && InForeground()) EnterKeyMode();
}

const char* LayerSoundGone() {
  soundGone.store(true);
  return InputIsTerminal() ? "the player stays silent until Escape is pressed"
                           : "with no sound and no terminal to press Escape in, the player ends now";
}

bool LayerEscapeVerdictPending() { return verdictPending.load(); }

HWND GetConsoleWindow(void) { return consoleWindow; }

HWND GetForegroundWindow(void) {
  if (EndRequested()) return consoleWindow;
  if (InputIsTerminal() && InForeground()) return consoleWindow;
  return nullptr;
}

SHORT GetAsyncKeyState(int virtualKey) {
  if (virtualKey != VK_ESCAPE) return 0;
  return EndRequested() ? (SHORT)0x8001 : 0;  // held down and pressed
}

namespace {

// Reads what was typed and tells whether an Escape press waits to be delivered. Keys
// typed while another process group has the terminal go to that group, not to us.
bool EscapeWaiting() {
  if (!InputIsTerminal()) return false;
  if (escapePressed) return true;
  KeyDescriptor();
  bool typed = inputArrived.exchange(false);
  bool check = checkMode.load();
  uint64_t now = MonotonicNs();
  if (inputSignalled && !check && now - lastCheckNs >= checkEveryNs) check = true;
  // Nothing typed, no Escape waiting to be told from a sequence, nothing to check.
  if (inputSignalled && !check && !typed && keyState != KEYS_AFTER_ESCAPE) return false;
  if (check) {
    lastCheckNs = now;
    if (!InForeground()) {
      checkMode.store(true);
      return false;
    }
    EnterKeyMode();
  }
  if (!ReadKeys()) {
    checkMode.store(true);  // whoever is in front may change the mode meanwhile
    return false;
  }
  verdictPending.store(keyState == KEYS_AFTER_ESCAPE);
  return escapePressed;
}

// The one kind of event the layer delivers: Escape pressed. Returns the records filled.
DWORD EscapeRecord(INPUT_RECORD* records) {
  records[0].EventType = KEY_EVENT;
  records[0].Event.KeyEvent.bKeyDown = TRUE;
  records[0].Event.KeyEvent.wVirtualKeyCode = VK_ESCAPE;
  return 1;
}

}  // namespace

// Looks at the console's input without waiting: an Escape press typed, or nothing.
BOOL PeekConsoleInputA(HANDLE input, INPUT_RECORD* records, DWORD length, LPDWORD read) {
  if (!read) return FALSE;
  *read = 0;
  if (input != GetStdHandle(STD_INPUT_HANDLE) || !records || length == 0 || !InputIsTerminal()) return FALSE;
  if (EscapeWaiting()) *read = EscapeRecord(records);
  return TRUE;
}

// Takes the Escape press that PeekConsoleInputA found. Unlike Windows' it never waits
// for input: the program reads only what a look has found.
BOOL ReadConsoleInputA(HANDLE input, INPUT_RECORD* records, DWORD length, LPDWORD read) {
  if (!read) return FALSE;
  *read = 0;
  if (input != GetStdHandle(STD_INPUT_HANDLE) || !records || length == 0) return FALSE;
  if (!escapePressed) return TRUE;
  escapePressed = false;
  *read = EscapeRecord(records);
  return TRUE;
}
