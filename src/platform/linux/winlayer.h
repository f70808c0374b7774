// Our own layer of Windows-style calls over Linux: the small set of console,
// keyboard, thread, memory and wave-out services the player uses, with the
// argument shapes and constants the player expects of them, and nothing more.
#pragma once
#include <stdint.h>
#include <stddef.h>

#define WINAPI

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int16_t SHORT;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef DWORD* LPDWORD;
typedef size_t SIZE_T;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t UINT_PTR;
typedef void* HLOCAL;
typedef struct LayerConsoleWindow* HWND;  // only compared: the console window or not
typedef UINT MMRESULT;
typedef struct LayerWaveOut* HWAVEOUT;
typedef HWAVEOUT* LPHWAVEOUT;
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID);

#define TRUE 1
#define FALSE 0

// Memory
#define LMEM_FIXED 0x0000     // the block's bytes are left as they come
#define LMEM_ZEROINIT 0x0040  // the block comes back zero-filled
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL memory);

// Console
#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
HANDLE GetStdHandle(DWORD which);
HWND GetConsoleWindow(void);
BOOL SetConsoleTitleA(LPCSTR title);
BOOL WriteConsoleA(HANDLE output, const void* buffer, DWORD count, LPDWORD written, LPVOID reserved);

// Keyboard and windows
#define VK_ESCAPE 0x1B
SHORT GetAsyncKeyState(int virtualKey);
HWND GetForegroundWindow(void);

// Console input: key events typed into the console. Only the fields the program reads.
#define KEY_EVENT 0x0001
typedef struct _KEY_EVENT_RECORD {
  BOOL bKeyDown;          // TRUE for a key pressed, FALSE for one let go
  WORD wVirtualKeyCode;   // the key, as a virtual-key code (VK_ESCAPE)
} KEY_EVENT_RECORD;
typedef struct _INPUT_RECORD {
  WORD EventType;  // KEY_EVENT, the only kind this layer delivers
  union {
    KEY_EVENT_RECORD KeyEvent;
  } Event;
} INPUT_RECORD;
BOOL PeekConsoleInputA(HANDLE input, INPUT_RECORD* records, DWORD length, LPDWORD read);
BOOL ReadConsoleInputA(HANDLE input, INPUT_RECORD* records, DWORD length, LPDWORD read);

// Process, threads and time
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_TIME_CRITICAL 15
[[noreturn]] void ExitProcess(UINT exitCode);
// Unlike Windows', a sleep on the thread that reads the keys (the first to ask for them)
// ends early when something is typed or the program is asked to end (a signal), and lasts
// at most 10 ms while an Escape byte waits to be told from the start of a sequence.
void Sleep(DWORD milliseconds);
// How often the program's main loop looks at the keys and the clock, ms: seldom, since
// its sleep ends as soon as there is something to see (above); the clock needs no haste.
const DWORD kKeyPollMs = 100;
// Whether the ring shapes a planned end of the sound (the time limit) itself: yes, since
// the layer cannot fade at a stop on every device (the sound server's plug-in).
const bool kPlannedEndInRing = true;
HANDLE CreateThread(void* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId);
BOOL SetThreadPriority(HANDLE thread, int priority);

// Waveform-audio output
#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_NOMEM 7
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_INVALPARAM 11
#define WAVERR_BADFORMAT 32
#define WAVERR_STILLPLAYING 33
#define WAVERR_UNPREPARED 34
#define WAVE_MAPPER ((UINT)-1)
#define WAVE_FORMAT_PCM 1
#define CALLBACK_NULL 0x00000000
#define WHDR_DONE 0x00000001
#define WHDR_PREPARED 0x00000002
#define WHDR_BEGINLOOP 0x00000004
#define WHDR_ENDLOOP 0x00000008
#define WHDR_INQUEUE 0x00000010
#define TIME_BYTES 0x0004

typedef struct tWAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
} WAVEFORMATEX;

typedef struct wavehdr_tag {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
} WAVEHDR;

typedef struct mmtime_tag {
  UINT wType;
  union {
    DWORD cb;  // bytes played since the write
  } u;
} MMTIME;

MMRESULT waveOutOpen(LPHWAVEOUT device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time, UINT timeSize);
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutClose(HWAVEOUT device);

// Not a Windows call: the hand-over of the looping buffer. The caller, which keeps
// rewriting the buffer behind the play position, tells the device each time that `bytes`
// more bytes are rendered, following those rendered before (the written buffer counts
// as rendered at the write). The device never plays beyond what it was told of: a caller
// that falls behind gives a gap of silence, not the buffer's old sound. One thread at a
// time makes the calls. Windows plays the buffer as it is and has no such call.
void WaveOutRendered(HWAVEOUT device, DWORD bytes);
