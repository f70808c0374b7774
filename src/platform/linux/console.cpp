// The console on Linux: the standard handles are file descriptors 0 and 1, the title is
// set with the terminal's title escape sequence, and text written in the console code
// page (437) is converted to UTF-8 on its way to the terminal.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "platform/linux/layer.h"

namespace {

// Unicode code points of the code-page-437 glyphs 0x80 to 0xFF.
const uint16_t cp437Upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

// A handle is its file descriptor plus one, so that no valid handle is null.
int HandleToFd(HANDLE handle) { return (int)(intptr_t)handle - 1; }

// The terminal's own title was saved (on its stack of titles) before ours was set.
std::atomic<bool> titleSaved{false};

// A terminal that takes escape sequences: TERM is set, and not to "dumb".
bool TerminalTakesEscapes() {
  const char* term = getenv("TERM");
  return term && term[0] != 0 && strcmp(term, "dumb") != 0;
}

}  // namespace

int32_t Cp437ToUtf8(const uint8_t* input, int32_t count, char* output) {
  int32_t length = 0;
  for (int32_t i = 0; i < count; i++) {
    uint8_t byte = input[i];
    if (byte < 0x80) {
      output[length++] = (char)byte;
      continue;
    }
    uint16_t code = cp437Upper[byte - 0x80];
    if (code < 0x800) {
      output[length++] = (char)(0xC0 | (code >> 6));
    } else {
      output[length++] = (char)(0xE0 | (code >> 12));
      output[length++] = (char)(0x80 | ((code >> 6) & 0x3F));
    }
    output[length++] = (char)(0x80 | (code & 0x3F));
  }
  return length;
}

bool LayerWriteAll(int fd, const void* data, size_t count) {
  const char* bytes = (const char*)data;
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= (size_t)n;
  }
  return true;
}

HANDLE GetStdHandle(DWORD which) {
  if (which == STD_INPUT_HANDLE) return (HANDLE)(intptr_t)1;
  if (which == STD_OUTPUT_HANDLE) return (HANDLE)(intptr_t)2;
  return INVALID_HANDLE_VALUE;
}

BOOL SetConsoleTitleA(LPCSTR title) {
  if (!title || !isatty(1) || !TerminalTakesEscapes()) return FALSE;
  // The terminal's own title (and icon name) is pushed on its stack of titles first, and
  // popped at exit (LayerRestoreTitle). Then operating system command 0 names the window
  // and its icon; control characters are left out so that the title cannot end the
  // sequence early.
  char sequence[1024];
  int32_t length = 0;
  if (!titleSaved.load()) {
    static const char save[] = "\x1b[22;0t";
    memcpy(sequence, save, sizeof(save) - 1);
    length = sizeof(save) - 1;
  }
  sequence[length++] = 0x1B;
  sequence[length++] = ']';
  sequence[length++] = '0';
  sequence[length++] = ';';
  for (const uint8_t* p = (const uint8_t*)title; *p && length < (int32_t)sizeof(sequence) - 4; p++) {
    if (*p < 0x20 || *p == 0x7F) continue;
    length += Cp437ToUtf8(p, 1, sequence + length);
  }
  sequence[length++] = 0x07;
  if (!LayerWriteAll(1, sequence, (size_t)length)) return FALSE;
  titleSaved.store(true);
  return TRUE;
}

void LayerRestoreTitle() {
  if (!titleSaved.exchange(false)) return;
  static const char restore[] = "\x1b[23;0t";
  LayerWriteAll(1, restore, sizeof(restore) - 1);
}

BOOL WriteConsoleA(HANDLE output, const void* buffer, DWORD count, LPDWORD written, LPVOID reserved) {
  (void)reserved;
  if (written) *written = 0;
  int fd = HandleToFd(output);
  if (fd != 1 || (!buffer && count > 0)) return FALSE;
  // Converted in pieces of up to 512 characters; a text that fits goes out in one write.
  const uint8_t* input = (const uint8_t*)buffer;
  char converted[512 * 3];
  DWORD done = 0;
  while (done < count) {
    int32_t piece = count - done > 512 ? 512 : (int32_t)(count - done);
    int32_t length = Cp437ToUtf8(input + done, piece, converted);
    if (!LayerWriteAll(fd, converted, (size_t)length)) return FALSE;
    done += (DWORD)piece;
    if (written) *written = done;
  }
  return TRUE;
}
