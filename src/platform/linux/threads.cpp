// Threads, sleeping and ending the process over POSIX threads and clocks.
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/linux/layer.h"

namespace {

std::atomic<bool> threadLeftBehind{false};  // see LayerLeaveThreadBehind

struct ThreadStart {
  LPTHREAD_START_ROUTINE routine;  // the Windows-style routine
  LPVOID parameter;                // its parameter
  std::atomic<pid_t> tid;          // the new thread's id once it runs; 0 before
};

void* RunThread(void* start) {
  ThreadStart* record = (ThreadStart*)start;
  LPTHREAD_START_ROUTINE routine = record->routine;
  LPVOID parameter = record->parameter;
  record->tid.store(gettid());  // the creator frees the record after this
  routine(parameter);
  return nullptr;
}

}  // namespace

bool LayerStartThread(pthread_t* thread, void* (*routine)(void*), void* parameter) {
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  sigaddset(&block, SIGQUIT);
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

// The handle is the thread's id (the thread is detached); it names the thread while the
// thread runs. CreateThread returns once the thread runs and has told its id.
HANDLE CreateThread(void* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  (void)security;
  (void)stackSize;
  (void)creationFlags;
  ThreadStart* record = (ThreadStart*)calloc(1, sizeof(ThreadStart));
  if (!record) return nullptr;
  record->routine = start;
  record->parameter = parameter;
  pthread_t thread;
  if (!LayerStartThread(&thread, RunThread, record)) {
    free(record);
    return nullptr;
  }
  pthread_detach(thread);
  pid_t tid;
  while ((tid = record->tid.load()) == 0) sched_yield();
  free(record);
  if (threadId) *threadId = (DWORD)tid;
  return (HANDLE)(intptr_t)tid;
}

// The thread priorities of a process in the normal priority class, time-critical
// included, are all below the real-time class: a time-critical thread gets the highest
// normal priority (nice -20), not a real-time policy. (It also keeps the program's two
// polling threads together under the normal scheduler, which wakes them more cheaply.)
// FALSE when the system does not allow the priority.
BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (!thread) return FALSE;
  // Idle (-15) to time-critical (15); the levels between (-2 to 2) five nice steps apart.
  int nice = priority >= THREAD_PRIORITY_TIME_CRITICAL ? -20 : priority <= -15 ? 19 : -5 * priority;
  return setpriority(PRIO_PROCESS, (id_t)(intptr_t)thread, nice) == 0 ? TRUE : FALSE;
}

// Sleeps of a beat or more end on the beat nearest to the time asked for: n ms less or
// more by half a beat at most. The program's two polling threads (every 5 and every
// 10 ms) then wake together instead of at unrelated times, which costs the system less
// than twice as many separate wake-ups. Shorter sleeps are not rounded.
const uint64_t sleepBeatNs = 5000000;  // the beat, ns

// On the main thread, the one that handles the layer's signals (typed input, an end asked
// for, a return from Ctrl+Z), a handled signal ends the sleep: there is something to look
// at. An Escape byte that waits for its verdict keeps the sleep to 10 ms.
const DWORD verdictSleepMs = 10;

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  bool mainThread = gettid() == getpid();
  if (mainThread && milliseconds > verdictSleepMs && LayerEscapeVerdictPending()) milliseconds = verdictSleepMs;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t end = (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec + (uint64_t)milliseconds * 1000000ull;
  if ((uint64_t)milliseconds * 1000000ull >= sleepBeatNs) end = (end + sleepBeatNs / 2) / sleepBeatNs * sleepBeatNs;
  struct timespec until = {(time_t)(end / 1000000000ull), (long)(end % 1000000000ull)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    if (mainThread) return;
  }
}

void LayerLeaveThreadBehind() { threadLeftBehind.store(true); }

void ExitProcess(UINT exitCode) {
  if (threadLeftBehind.load()) {
    // A thread is stuck in a library's call, maybe holding that library's locks, which
    // the libraries' own exit handlers could wait for: end without them.
    LayerRestoreTerminal();
    LayerRestoreTitle();
    _exit((int)exitCode);
  }
  // exit runs the layer's exit handler, which restores the terminal.
  exit((int)exitCode);
}
