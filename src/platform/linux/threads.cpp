// Threads, sleeping and ending the process over POSIX threads and clocks.
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include "platform/linux/layer.h"

namespace {

struct ThreadStart {
  LPTHREAD_START_ROUTINE routine;  // the Windows-style routine
  LPVOID parameter;                // its parameter
};

void* RunThread(void* start) {
  ThreadStart copy = *(ThreadStart*)start;
  free(start);
  copy.routine(copy.parameter);
  return nullptr;
}

}  // namespace

bool LayerStartThread(pthread_t* thread, void* (*routine)(void*), void* parameter) {
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  sigaddset(&block, SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  int result = pthread_create(thread, nullptr, routine, parameter);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result == 0;
}

bool LayerRaiseThreadPriority(pthread_t thread) {
  // A modest real-time priority: above every normal thread, below the system's own
  // interrupt and audio-server threads.
  static const int policies[2] = {SCHED_FIFO, SCHED_RR};
  for (int policy : policies) {
    struct sched_param parameter = {};
    parameter.sched_priority = sched_get_priority_min(policy) + 9;
    if (pthread_setschedparam(thread, policy, &parameter) == 0) return true;
  }
  return false;
}

// The handle is the thread's pthread_t; the thread is detached, and the handle is valid
// while the thread runs.
HANDLE CreateThread(void* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  (void)security;
  (void)stackSize;
  (void)creationFlags;
  ThreadStart* record = (ThreadStart*)malloc(sizeof(ThreadStart));
  if (!record) return nullptr;
  record->routine = start;
  record->parameter = parameter;
  pthread_t thread;
  if (!LayerStartThread(&thread, RunThread, record)) {
    free(record);
    return nullptr;
  }
  pthread_detach(thread);
  if (threadId) *threadId = 0;
  return (HANDLE)thread;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (!thread) return FALSE;
  if (priority >= THREAD_PRIORITY_TIME_CRITICAL) return LayerRaiseThreadPriority((pthread_t)thread) ? TRUE : FALSE;
  struct sched_param parameter = {};
  return pthread_setschedparam((pthread_t)thread, SCHED_OTHER, &parameter) == 0 ? TRUE : FALSE;
}

// Sleeps of a beat or more end on the beat nearest to the time asked for: n ms less or
// more by half a beat at most. The program's two polling threads (every 5 and every
// 10 ms) then wake together instead of at unrelated times, which costs the system less
// than twice as many separate wake-ups. Shorter sleeps are not rounded.
const uint64_t sleepBeatNs = 5000000;  // the beat, ns

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t end = (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec + (uint64_t)milliseconds * 1000000ull;
  if ((uint64_t)milliseconds * 1000000ull >= sleepBeatNs) end = (end + sleepBeatNs / 2) / sleepBeatNs * sleepBeatNs;
  struct timespec until = {(time_t)(end / 1000000000ull), (long)(end % 1000000000ull)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void ExitProcess(UINT exitCode) {
  // exit runs the layer's exit handler, which restores the terminal.
  exit((int)exitCode);
}
