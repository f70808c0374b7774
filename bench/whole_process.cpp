// Whole-process cost: xmrender rendering a song to standard output, timed as the process
// it is (start, load, render, write: the user and system CPU time of the child), beside
// libxmp and libopenmpt rendering the same length inside this process with their load left
// out (bench/peer_timing.h). What a user runs is the whole program, so fixed costs (start-up,
// reading the file, loading) count against ours and not against the peers.
//
//   whole_process --xmrender PATH [--seconds N] [--reps R] SONG.xm ...
//
// On each song the four take turns, R rounds: xmrender with compact playback, xmrender with
// tracker playback, libxmp, libopenmpt; the best (lowest CPU time) round of each counts.
// Its standard output (the WAV) and standard error go to /dev/null. All four run on one
// processor, the one the benchmark starts on (xmrender inherits it): the processors of a
// shared virtual machine need not run at one speed (here one was a third slower than the
// other for minutes), and a child process lands on whichever the system picks.
// Prints CPU milliseconds per run and the peers' best time over ours, per mode. Exit status
// 1 when xmrender failed on a song (its figure shows "-"), else 0, target met or not.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "peer_timing.h"

extern char** environ;

namespace {

const double kTarget = 2.5;  // the faster peer's time over ours, in each mode, on every song

// Runs xmrender on the song for `seconds` of audio with the playback rules, writing the WAV
// to standard output, which is /dev/null; returns the child's CPU seconds (user +
// system), negative when it could not run or failed.
double RunXmrender(const char* xmrender, const char* song, double seconds, const char* playback) {
  char length[32];
  snprintf(length, sizeof length, "%g", seconds);
  const char* argv[] = {xmrender, "--playback", playback, "--seconds", length, song, "-", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int failed = posix_spawn(&child, xmrender, &actions, nullptr, (char* const*)argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  rusage usage;
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 1e-6 + (double)usage.ru_stime.tv_sec +
         (double)usage.ru_stime.tv_usec * 1e-6;
}

enum Runner { kCompact, kTracker, kLibxmp, kLibopenmpt, kRunners };

// Measures one song and prints its line; returns whether both modes meet the target, and
// sets *failed when xmrender could not render it.
bool MeasureSong(const char* xmrender, const char* path, double seconds, int reps, bool* failed) {
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  const int64_t frames = (int64_t)(seconds * kPeerRate);
  double best[kRunners] = {1e30, 1e30, 1e30, 1e30};
  for (int r = 0; r < reps; r++) {
    double t[kRunners] = {RunXmrender(xmrender, path, seconds, "compact"),
                          RunXmrender(xmrender, path, seconds, "tracker"), RenderXmp(bytes, frames),
                          RenderOpenmpt(bytes, frames)};
    for (int k = 0; k < kRunners; k++)
      if (t[k] >= 0) best[k] = std::min(best[k], t[k]);
  }
  if (best[kCompact] >= 1e30 || best[kTracker] >= 1e30) *failed = true;
  double peer = std::min(best[kLibxmp], best[kLibopenmpt]);
  char figure[kRunners][16], ratio[2][16];
  bool met = true;
  for (int k = 0; k < kRunners; k++) {
    if (best[k] < 1e30) {
      snprintf(figure[k], sizeof figure[k], "%.1f", best[k] * 1000);
    } else {
      snprintf(figure[k], sizeof figure[k], "-");
    }
  }
  for (int m = 0; m < 2; m++) {
    double x = best[m] < 1e30 && peer < 1e30 ? peer / best[m] : 0;
    if (x < kTarget) met = false;
    snprintf(ratio[m], sizeof ratio[m], x > 0 ? "%.2fx" : "-", x);
  }
  const char* base = strrchr(path, '/');
  printf("%-28s %8.2f %9s %9s %9s %11s %9s %9s\n", base ? base + 1 : path, (double)bytes.size() / 1048576.0,
         figure[kCompact], figure[kTracker], figure[kLibxmp], figure[kLibopenmpt], ratio[0], ratio[1]);
  fflush(stdout);
  return met;
}

// Keeps this process, and the processes it starts, on the processor it runs on now;
// returns that processor, or -1 when it cannot.
int StayOnThisProcessor() {
  int cpu = sched_getcpu();
  if (cpu < 0) return -1;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

int Usage() {
  fprintf(stderr, "usage: whole_process --xmrender PATH [--seconds N] [--reps R] SONG.xm ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* xmrender = nullptr;
  double seconds = 120;
  int reps = 5;
  std::vector<const char*> songs;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--xmrender") == 0 && i + 1 < argc) {
      xmrender = argv[++i];
    } else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = atof(argv[++i]);
    } else if (strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
      reps = atoi(argv[++i]);
    } else if (argv[i][0] == '-') {
      return Usage();
    } else {
      songs.push_back(argv[i]);
    }
  }
  if (!xmrender || seconds <= 0 || reps < 1 || songs.empty()) return Usage();
  int cpu = StayOnThisProcessor();
  printf("Whole process: CPU ms to render %g s; xmrender as a process (start, load, render, write to /dev/null), the "
         "peers in-process with their load left out; best of %d interleaved rounds",
         seconds, reps);
  if (cpu >= 0) printf(", all on processor %d", cpu);
  printf("\n");
  printf("%-28s %8s %9s %9s %9s %11s %9s %9s\n", "song", "MB", "compact", "tracker", "libxmp", "libopenmpt",
         "peer/", "peer/");
  printf("%-28s %8s %9s %9s %9s %11s %9s %9s\n", "", "", "process", "process", "render", "render", "compact",
         "tracker");
  std::string missed;
  bool failed = false;
  for (const char* song : songs) {
    if (!MeasureSong(xmrender, song, seconds, reps, &failed)) {
      const char* base = strrchr(song, '/');
      missed += (missed.empty() ? "" : ", ") + std::string(base ? base + 1 : song);
    }
  }
  printf("ratios: the faster peer's render time over our whole process; target %.1fx in both modes -- %s%s\n",
         kTarget, missed.empty() ? "MET on every song" : "NOT met on: ", missed.c_str());
  return failed ? 1 : 0;
}
