// Placeholder implementations of the console, keyboard, thread and wave-out calls,
// until the real Linux layer replaces them: no device, no keys.
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/winlayer.h"

HANDLE GetStdHandle(DWORD) { return (HANDLE)1; }
HWND GetConsoleWindow(void) { return nullptr; }
BOOL SetConsoleTitleA(LPCSTR) { return TRUE; }
// Writes to standard output whatever handle is passed; a failed write returns -1, which reports
// zero bytes written and FALSE, while a short write reports its partial count.
BOOL WriteConsoleA(HANDLE, const void* buffer, DWORD count, LPDWORD written, LPVOID) {
  ssize_t n = write(1, buffer, count);
  if (written) *written = n > 0 ? (DWORD)n : 0;
  return n >= 0;
}
SHORT GetAsyncKeyState(int) { return 0; }
HWND GetForegroundWindow(void) { return nullptr; }
void ExitProcess(UINT code) { exit((int)code); }
// Splits the milliseconds into seconds and nanoseconds: 1500 ms gives 1 s and 500000000 ns; a
// sleep cut short by a signal is not resumed.
void Sleep(DWORD ms) {
  struct timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}
namespace {
// Carries the routine and its parameter to the new thread, because pthread_create passes a single
// pointer.
struct Start {
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
};
// Copies the record before freeing it, so the routine runs without the heap block; its return
// value is dropped.
void* Run(void* p) {
  Start s = *(Start*)p;
  free(p);
  s.routine(s.parameter);
  return nullptr;
}
}  // namespace
// The handle is the pthread_t itself; the thread is detached, so it cannot be joined.
HANDLE CreateThread(void*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD, LPDWORD) {
  Start* s = (Start*)malloc(sizeof(Start));
  s->routine = start;
  s->parameter = parameter;
  pthread_t t;
  if (pthread_create(&t, nullptr, Run, s) != 0) {
    free(s);
    return nullptr;
  }
  pthread_detach(t);
  return (HANDLE)(uintptr_t)t;
}
BOOL SetThreadPriority(HANDLE, int) { return TRUE; }
// Opening always fails, so no handle exists, and every other call reports an invalid handle.
MMRESULT waveOutOpen(LPHWAVEOUT, UINT, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR, DWORD) { return MMSYSERR_NODRIVER; }
MMRESULT waveOutPrepareHeader(HWAVEOUT, WAVEHDR*, UINT) { return MMSYSERR_INVALHANDLE; }
MMRESULT waveOutWrite(HWAVEOUT, WAVEHDR*, UINT) { return MMSYSERR_INVALHANDLE; }
MMRESULT waveOutGetPosition(HWAVEOUT, MMTIME*, UINT) { return MMSYSERR_INVALHANDLE; }
MMRESULT waveOutReset(HWAVEOUT) { return MMSYSERR_INVALHANDLE; }
MMRESULT waveOutUnprepareHeader(HWAVEOUT, WAVEHDR*, UINT) { return MMSYSERR_INVALHANDLE; }
MMRESULT waveOutClose(HWAVEOUT) { return MMSYSERR_INVALHANDLE; }
