// The Linux layer's threads and sleeps: a thread handle names the thread it was made
// for, thread priorities map onto the normal scheduler's nice levels, and a sleep never
// ends before the time asked for less half a 5 ms beat.
#include <gtest/gtest.h>
#include <sched.h>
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

}  // namespace
