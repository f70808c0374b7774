/* Preloaded into the player by the player benchmark: notes, on CLOCK_MONOTONIC, when
 * the process's own code starts, when the sound device's open starts and returns, and
 * when the first frames are handed to it (the first snd_pcm_writei), and writes the four
 * times in nanoseconds to the file named by BRINDLEWICK_PROBE_OUT when the first write
 * returns.
 * The calls themselves pass through unchanged. */
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long long loaded, opened, openReturned;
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
  int first = opened == 0;
  if (first) opened = Now();
  int result = real(pcm, name, stream, mode);
  if (first) openReturned = Now();
  return result;
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size) {
  static snd_pcm_sframes_t (*real)(snd_pcm_t*, const void*, snd_pcm_uframes_t);
  if (!real) real = (snd_pcm_sframes_t(*)(snd_pcm_t*, const void*, snd_pcm_uframes_t))dlsym(RTLD_NEXT, "snd_pcm_writei");
  long long first = Now();
  snd_pcm_sframes_t result = real(pcm, buffer, size);
  if (atomic_exchange(&written, 1) == 0) {
    const char* path = getenv("BRINDLEWICK_PROBE_OUT");
    FILE* f = path ? fopen(path, "w") : NULL;
    if (f) {
      fprintf(f, "%lld %lld %lld %lld\n", loaded, opened, openReturned, first);
      fclose(f);
    }
  }
  return result;
}
