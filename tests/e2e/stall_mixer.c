/* Preloaded into the player by the end-to-end test: the mixer thread (the one thread
 * other than the main thread that sleeps with clock_nanosleep) stops once for a while,
 * as a thread held up by a loaded machine would. E2E_STALL_MIXER="AFTER_MS:FOR_MS":
 * its first sleep after AFTER_MS of its life lasts FOR_MS more. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef int (*Sleeper)(clockid_t, int, const struct timespec*, struct timespec*);

static long long NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request, struct timespec* remain) {
  static Sleeper real;
  static long long firstMs, afterMs = -1, forMs;
  static int stalled;
  if (!real) real = (Sleeper)dlsym(RTLD_NEXT, "clock_nanosleep");
  if (gettid() != getpid() && !stalled) {
    if (afterMs < 0) {
      const char* setting = getenv("E2E_STALL_MIXER");
      if (!setting || sscanf(setting, "%lld:%lld", &afterMs, &forMs) != 2) stalled = 1;
      firstMs = NowMs();
    }
    if (!stalled && NowMs() - firstMs >= afterMs) {
      stalled = 1;
      struct timespec pause = {forMs / 1000, (forMs % 1000) * 1000000};
      real(CLOCK_MONOTONIC, 0, &pause, NULL);
    }
  }
  return real(clock, flags, request, remain);
}
