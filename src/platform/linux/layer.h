// What the Linux layer offers beyond the Windows-style calls: the process start-up that
// takes the terminal, and helpers its files share.
#pragma once
#include <pthread.h>
#include <stdint.h>

#include "platform/linux/winlayer.h"

// Called by main before the program entry: installs the handlers for SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and SIGTSTP, arranges for the terminal (its mode and its title) to be
// restored at exit, and puts a terminal on standard input into the key-reading mode.
void LayerStartProcess();

// Starts opening the default sound device for the format on a thread of the layer, so
// that the slow part of opening it runs while the program starts up. The next
// waveOutOpen for that format takes this device; one never taken is closed at exit.
void LayerPrepareWaveOut(const WAVEFORMATEX* format);

// Puts the terminal back into the mode it had when the layer first changed it. Safe in a
// signal handler. Does nothing when the layer never changed it.
void LayerRestoreTerminal();

// Told by the wave-out when the sound can no longer be heard: the device could not be
// opened or set up, or it was lost. With no terminal to type on, the run then ends at
// once (as if Escape were held), since its song clock would never move again; with one,
// it waits silently for Escape. Returns what happens next, in words for the line that
// tells the user.
const char* LayerSoundGone();

// Whether an Escape byte read last waits for the next look at the keys to be told from
// the start of a sequence (which then comes soon: Sleep keeps that look near).
bool LayerEscapeVerdictPending();

// Puts the terminal's title back to the one saved before SetConsoleTitleA first set it;
// nothing when it never did. Safe in a signal handler.
void LayerRestoreTitle();

// Tries a real-time policy (FIFO, then round-robin) for a thread; false when the system
// refuses both, which the callers accept quietly.
bool LayerRaiseThreadPriority(pthread_t thread);

// Told when a thread of the layer is left behind inside a call that does not return (a
// sound device that does not answer): ExitProcess then ends the process at once, with
// the terminal restored, instead of running the exit handlers beside that thread.
void LayerLeaveThreadBehind();

// Creates a thread with SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGTSTP blocked, so that those
// signals are handled on the main thread. false when the thread cannot be created.
bool LayerStartThread(pthread_t* thread, void* (*routine)(void*), void* parameter);

// Converts code-page-437 bytes to UTF-8: bytes below 0x80 are copied, the upper half
// becomes its glyph. output needs room for 3 bytes per input byte. Returns the bytes written.
int32_t Cp437ToUtf8(const uint8_t* input, int32_t count, char* output);

// Writes a whole buffer to a file descriptor, retrying after interruptions and short
// writes. false when the descriptor refuses it.
bool LayerWriteAll(int fd, const void* data, size_t count);
