/* Preloaded into the player by the end-to-end test: the mixer thread (the one thread
 * other than the main thread that sleeps with clock_nanosleep) stops once for a while,
 * as a thread held up by a loaded machine would. E2E_STALL_MIXER="AFTER_MS:FOR_MS":
 * its first sleep after AFTER_MS of its life lasts FOR_MS more. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef int (*Sleeper)(clockid_t, int, const struct timespec*, struct timespec*);

static Sleeper real;                 /* the C library's clock_nanosleep */
static long long afterMs = -1;       /* from the setting; -1 when there is none */
static long long forMs;
static atomic_llong firstMs;         /* when the mixer thread first slept; 0 before */
static atomic_int stalled;           /* the stall has happened */

static long long NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000 + 1;
}

__attribute__((constructor)) static void Setup(void) {
  real = (Sleeper)dlsym(RTLD_NEXT, "clock_nanosleep");
  const char* setting = getenv("E2E_STALL_MIXER");
  if (!setting || sscanf(setting, "%lld:%lld", &afterMs, &forMs) != 2) afterMs = -1;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request, struct timespec* remain) {
  if (afterMs >= 0 && gettid() != getpid() && !atomic_load(&stalled)) {
    long long expected = 0;
    atomic_compare_exchange_strong(&firstMs, &expected, NowMs());
    if (NowMs() - atomic_load(&firstMs) >= afterMs && !atomic_exchange(&stalled, 1)) {
      struct timespec pause = {forMs / 1000, (forMs % 1000) * 1000000};
      real(CLOCK_MONOTONIC, 0, &pause, NULL);
    }
  }
  return real(clock, flags, request, remain);
}
