// The Linux layer's threads and sleeps: a thread handle names the thread it was made
// for, thread priorities map onto the normal scheduler's nice levels, and a sleep never
// ends before the time asked for less half a 5 ms beat, except on the main thread, where a
// handled signal ends it.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/linux/winlayer.h"

namespace {

std::atomic<pid_t> runningTid{0};
std::atomic<bool> release{false};

DWORD WINAPI WaitForRelease(LPVOID) {
  runningTid.store(gettid());
  while (!release.load()) Sleep(1);
  return 0;
}

uint64_t NowNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

TEST(LinuxThreads, PrioritiesSetTheNiceLevelOfTheThreadTheHandleNames) {
  runningTid.store(0);
  release.store(false);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitForRelease, nullptr, 0, &id);
  ASSERT_NE(thread, nullptr);
  while (runningTid.load() == 0) sched_yield();
  pid_t tid = runningTid.load();
  EXPECT_EQ(id, (DWORD)tid);
  EXPECT_NE(tid, gettid());

  struct Case {
    int priority;  // Windows thread priority
    int nice;      // the nice level expected
  };
  const Case cases[] = {{THREAD_PRIORITY_TIME_CRITICAL, -20}, {2, -10}, {1, -5}, {THREAD_PRIORITY_NORMAL, 0},
                        {-1, 5}, {-2, 10}, {-15, 19}, {THREAD_PRIORITY_TIME_CRITICAL, -20}};
  int mainNice = getpriority(PRIO_PROCESS, (id_t)gettid());
  int now = getpriority(PRIO_PROCESS, (id_t)tid);
  for (const Case& c : cases) {
    if (!SetThreadPriority(thread, c.priority)) {
      // Without the right to raise priorities only lowering them is allowed.
      EXPECT_LT(c.nice, now) << "priority " << c.priority;
      continue;
    }
    now = getpriority(PRIO_PROCESS, (id_t)tid);
    EXPECT_EQ(now, c.nice) << "priority " << c.priority;
    EXPECT_EQ(sched_getscheduler(tid), SCHED_OTHER) << "priority " << c.priority;
  }
  EXPECT_EQ(getpriority(PRIO_PROCESS, (id_t)gettid()), mainNice);  // the caller is left alone
  EXPECT_FALSE(SetThreadPriority(nullptr, THREAD_PRIORITY_TIME_CRITICAL));
  release.store(true);
  std::string task = "/proc/self/task/" + std::to_string(tid);
  while (access(task.c_str(), F_OK) == 0) Sleep(1);  // the thread has ended
}

TEST(LinuxThreads, SleepsNeverEndEarly) {
  // Sleeps of 5 ms or more end on the nearest 5 ms beat: at least n - 2.5 ms. Shorter
  // ones are not rounded: at least n.
  const DWORD lengths[] = {1, 2, 4, 5, 6, 9, 10, 10, 10, 13, 20};
  for (DWORD ms : lengths) {
    uint64_t start = NowNs();
    Sleep(ms);
    uint64_t slept = NowNs() - start;
    uint64_t least = ms >= 5 ? ms * 1000000ull - 2500000ull : ms * 1000000ull;
    EXPECT_GE(slept, least) << "Sleep(" << ms << ")";
  }
}

void OnTestSignal(int) {}

DWORD WINAPI SignalMainThreadLater(LPVOID target) {
  Sleep(50);
  pthread_kill(*(pthread_t*)target, SIGUSR1);
  return 0;
}

TEST(LinuxThreads, HandledSignalEndsOnlyTheMainThreadsSleep) {
  ASSERT_EQ(gettid(), getpid()) << "the test runs on the main thread";
  struct sigaction action = {}, previous;
  action.sa_handler = OnTestSignal;
  action.sa_flags = SA_RESTART;  // a sleep is never restarted, whatever the flag
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, &previous);
  // The main thread: a 2 s sleep ends soon after the signal 50 ms in.
  pthread_t self = pthread_self();
  HANDLE sender = CreateThread(nullptr, 0, SignalMainThreadLater, &self, 0, nullptr);
  ASSERT_NE(sender, nullptr);
  uint64_t start = NowNs();
  Sleep(2000);
  uint64_t slept = NowNs() - start;
  EXPECT_GE(slept, 40000000ull);
  EXPECT_LT(slept, 1000000000ull) << "the signal did not end the main thread's sleep";
  Sleep(100);  // the sender has ended
  // Another thread: the same signal leaves its 300 ms sleep whole.
  static std::atomic<uint64_t> otherSlept{0};
  static std::atomic<pthread_t> other{};
  static std::atomic<bool> otherDone{false};
  CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
    other.store(pthread_self());
    uint64_t begin = NowNs();
    Sleep(300);
    otherSlept.store(NowNs() - begin);
    otherDone.store(true);
    return 0;
  }, nullptr, 0, nullptr);
  while (other.load() == pthread_t{}) Sleep(1);
  Sleep(50);
  pthread_kill(other.load(), SIGUSR1);
  while (!otherDone.load()) Sleep(1);
  EXPECT_GE(otherSlept.load(), 297500000ull);
  sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
