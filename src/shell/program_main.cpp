// The process entry: console title and credits box, load and play the embedded song,
// wait for Escape (with the console in front) or the time limit, then stop and exit.
#include "io/file_callbacks.h"
#include "mixer/playback.h"
#include "platform/platform.h"
#include "shell/credits.h"
#include "shell/program_main.h"
#include "song/song.h"

#ifndef BRINDLEWICK_TIME_LIMIT_MS
#define BRINDLEWICK_TIME_LIMIT_MS 240000
#endif

extern "C" void ProgramMain() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  HWND console = GetConsoleWindow();
  SetConsoleTitleA(consoleTitle);
  DWORD written = 0;
  WriteConsoleA(output, creditsBox, creditsBoxSize, &written, nullptr);

  SetFileCallbacks(MemOpen, MemClose, MemRead, MemSeek, MemTell);
  Song* song = SongLoad(0, nullptr);
  SongPlay(song);

  for (;;) {
    if (GetAsyncKeyState(VK_ESCAPE) != 0 && GetForegroundWindow() == console) break;
    if ((uint32_t)SongGetTime(song) >= (uint32_t)BRINDLEWICK_TIME_LIMIT_MS) break;
    Sleep(10);
  }

  SongStop(song);
  SongFree(song);
  ExitProcess(0);
}
