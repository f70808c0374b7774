/* Preloaded into a player by the player benchmark. Notes on CLOCK_MONOTONIC when the
 * process's own code starts ("loaded"); for a player on ALSA, when the sound device's open
 * starts ("opened"), when its set-up ends (the last snd_pcm_sw_params returns,
 * "configured"), when it is started (the last snd_pcm_prepare before the first write, or
 * the end of the set-up when the device is left prepared by it, "started") and when the
 * first frames are handed to it (the first snd_pcm_writei, "first_write"); and, for every
 * player on PulseAudio, directly or through ALSA's plug-in, when the first audio goes to
 * the sound server (the first pa_stream_write, "first_audio"). When the first of those
 * writes returns, the times noted so far, one "name nanoseconds" line each, go to the file
 * named by BRINDLEWICK_PROBE_OUT (written whole under another name, then renamed). The
 * calls themselves pass through unchanged. */
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long long loaded, opened, configured, started, firstWrite, firstAudio;
static atomic_int written, audioWritten;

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

static void Report(void) {
  const char* path = getenv("BRINDLEWICK_PROBE_OUT");
  if (!path) return;
  char temporary[4096];
  snprintf(temporary, sizeof temporary, "%s.part", path);
  FILE* f = fopen(temporary, "w");
  if (!f) return;
  const char* names[] = {"loaded", "opened", "configured", "started", "first_write", "first_audio"};
  long long times[] = {loaded, opened, configured, started, firstWrite, firstAudio};
  for (int i = 0; i < 6; i++)
    if (times[i]) fprintf(f, "%s %lld\n", names[i], times[i]);
  if (fclose(f) == 0) rename(temporary, path);
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size) {
  static snd_pcm_sframes_t (*real)(snd_pcm_t*, const void*, snd_pcm_uframes_t);
  if (!real) real = (snd_pcm_sframes_t(*)(snd_pcm_t*, const void*, snd_pcm_uframes_t))dlsym(RTLD_NEXT, "snd_pcm_writei");
  long long first = Now();
  if (!atomic_load(&written)) firstWrite = first;
  snd_pcm_sframes_t result = real(pcm, buffer, size);
  if (atomic_exchange(&written, 1) == 0) {
    if (started < configured) started = configured;  /* set up and left prepared: no call of its own */
    Report();
  }
  return result;
}

/* The sound server's client library; declared here so that the probe needs no headers of
 * it. A player without it never calls this. */
typedef void (*FreeCallback)(void*);
int pa_stream_write(void* stream, const void* data, size_t bytes, FreeCallback free, int64_t offset, int seek) {
  static int (*real)(void*, const void*, size_t, FreeCallback, int64_t, int);
  if (!real) {
    /* Loaded by a plug-in that ALSA opened, the library is outside the global scope that
     * RTLD_NEXT searches: then it is asked by name. */
    void* found = dlsym(RTLD_NEXT, "pa_stream_write");
    if (!found) {
      void* library = dlopen("libpulse.so.0", RTLD_LAZY | RTLD_NOLOAD);
      found = library ? dlsym(library, "pa_stream_write") : NULL;
    }
    real = (int (*)(void*, const void*, size_t, FreeCallback, int64_t, int))found;
  }
  long long first = Now();
  int result = real(stream, data, bytes, free, offset, seek);
  if (atomic_exchange(&audioWritten, 1) == 0) {
    firstAudio = first;
    Report();
  }
  return result;
}
