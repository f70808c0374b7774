// The process entry: console title and credits box, load and play the embedded song,
// wait for Escape (held with the console in front, or typed into the console) or the time
// limit (built with BRINDLEWICK_PLAY_ONCE: the song's end, once through), then stop and
// exit. The keys and the clock are looked at every kKeyPollMs (the platform's: where its
// sleep ends as soon as a key is typed, a long one).
#include "brindlewick.h"
#include "io/embedded_song.h"
#include "platform/platform.h"
#include "shell/credits.h"
#include "shell/program_main.h"
#include "shell/ring_player.h"

#ifndef BRINDLEWICK_TIME_LIMIT_MS
#define BRINDLEWICK_TIME_LIMIT_MS 240000
#endif

namespace {

// An Escape key press read from the console's input since the last call; other input is
// read and let go. The console's input receives keys only while the console has the
// focus, wherever its window is hosted (a hidden console window is never in front), so
// this keeps the meaning of the foreground test. Never waits: it looks at the next event
// (a look also has the console start reading its terminal, where it runs in one), and
// reads only an event that is there.
bool EscapeTyped(HANDLE input) {
  INPUT_RECORD record;
  DWORD count = 0;
  while (PeekConsoleInputA(input, &record, 1, &count) && count == 1 && ReadConsoleInputA(input, &record, 1, &count)) {
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (record.EventType == KEY_EVENT && key.bKeyDown && key.wVirtualKeyCode == VK_ESCAPE) return true;
  }
  return false;
}

}  // namespace

extern "C" void ProgramMain() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HWND console = GetConsoleWindow();
  SetConsoleTitleA(consoleTitle);
  DWORD written = 0;
  WriteConsoleA(output, creditsBox, creditsBoxSize, &written, nullptr);

  // A song the library refuses leaves the player silent until Escape.
  bw_song* song = nullptr;
  bw_player* player = nullptr;
  bw_song_load(songImage, (size_t)songImageSize, &song, nullptr);
  bw_player_new(song, BRINDLEWICK_FIXED_PLAYBACK, kRingRate, &player);
#if BRINDLEWICK_PLAY_ONCE
  SongPlay(player);
#else
  // The sound fades out just before the limit and is silent after it; the player stops
  // once two blocks of that silence are being heard (the clock read is the end of the
  // block heard), so the stop cuts off nothing.
  SongPlay(player, (uint32_t)BRINDLEWICK_TIME_LIMIT_MS);
  const uint32_t limitMs = (uint32_t)BRINDLEWICK_TIME_LIMIT_MS, marginMs = 2 * (kBlockLength * 1000 / kRingRate + 1);
  // (The song clock stops at 2^31 - 1 ms: a limit that close is kept as it is.)
  const uint32_t stopMs = limitMs <= 0x7FFFFFFFu - marginMs ? limitMs + marginMs : limitMs;
#endif

  for (;;) {
    if (GetAsyncKeyState(VK_ESCAPE) != 0 && GetForegroundWindow() == console) break;
    if (EscapeTyped(input)) break;
#if BRINDLEWICK_PLAY_ONCE
    // Once through: the block after the one where the song came back to its start is
    // being heard (the loop count may run a block ahead of the sound).
    int32_t onceThrough = onceThroughMs.load();
    if (onceThrough >= 0 && SongGetTime(player) > onceThrough) break;
#else
    if ((uint32_t)SongGetTime(player) >= stopMs) break;
#endif
    Sleep(kKeyPollMs);
  }

  SongStop(player);
  bw_player_free(player);
  bw_song_free(song);
  ExitProcess(0);
}
