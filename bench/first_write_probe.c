/* Preloaded into the player by the player benchmark. Notes on CLOCK_MONOTONIC when the
 * process's own code starts, when the sound device's open starts, when its set-up ends
 * (the last snd_pcm_sw_params returns), when it is started (the last snd_pcm_prepare
 * before the first write, or the end of the set-up when the device is left prepared by
 * it) and when the first frames are handed to it (the first snd_pcm_writei). When that
 * first write returns, the five times, in nanoseconds, go to the file named by
 * BRINDLEWICK_PROBE_OUT. The calls themselves pass through unchanged. */
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long long loaded, opened, configured, started;
static atomic_int written;

static long long Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

__attribute__((constructor)) static void Loaded(void) { loaded = Now(); }

int snd_pcm_open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode) {
  static int (*real)(snd_pcm_t**, const char*, snd_pcm_stream_t, int);
  if (!real) real = (int (*)(snd_pcm_t**, const char*, snd_pcm_stream_t, int))dlsym(RTLD_NEXT, "snd_pcm_open");
  if (!opened) opened = Now();
  return real(pcm, name, stream, mode);
}

int snd_pcm_sw_params(snd_pcm_t* pcm, snd_pcm_sw_params_t* params) {
  static int (*real)(snd_pcm_t*, snd_pcm_sw_params_t*);
  if (!real) real = (int (*)(snd_pcm_t*, snd_pcm_sw_params_t*))dlsym(RTLD_NEXT, "snd_pcm_sw_params");
  int result = real(pcm, params);
  if (!atomic_load(&written)) configured = Now();
  return result;
}

int snd_pcm_prepare(snd_pcm_t* pcm) {
  static int (*real)(snd_pcm_t*);
  if (!real) real = (int (*)(snd_pcm_t*))dlsym(RTLD_NEXT, "snd_pcm_prepare");
  if (!atomic_load(&written)) started = Now();  /* the last one before the first write */
  return real(pcm);
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size) {
  static snd_pcm_sframes_t (*real)(snd_pcm_t*, const void*, snd_pcm_uframes_t);
  if (!real) real = (snd_pcm_sframes_t(*)(snd_pcm_t*, const void*, snd_pcm_uframes_t))dlsym(RTLD_NEXT, "snd_pcm_writei");
  long long first = Now();
  snd_pcm_sframes_t result = real(pcm, buffer, size);
  if (atomic_exchange(&written, 1) == 0) {
    if (started < configured) started = configured;  /* set up and left prepared: no call of its own */
    const char* path = getenv("BRINDLEWICK_PROBE_OUT");
    FILE* f = path ? fopen(path, "w") : NULL;
    if (f) {
      fprintf(f, "%lld %lld %lld %lld %lld\n", loaded, opened, configured, started, first);
      fclose(f);
    }
  }
  return result;
}
