// xmcheck: tells whether the player would accept an XM file, by loading it with the
// player's own loader, prints the song's facts, and lists every command and instrument
// feature the song uses that the chosen playback mode leaves out. The build runs it on
// a song named with BRINDLEWICK_SONG before embedding it.
//
//   xmcheck [--playback compact|tracker] [--strict] INPUT.xm [COPY.xm]
//
// With COPY.xm, the input is first copied there and the copy is what gets loaded, so
// what gets embedded is exactly what was checked; a refused copy is removed.
// Exit status: 0 accepted, 1 refused or unreadable (or, with --strict, a song that
// uses what the playback mode leaves out), 2 bad usage.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "io/real_file.h"
#include "song/playback_mode.h"
#include "song/song.h"
#include "songinfo/song_facts.h"
#include "xmrender/output_file.h"
#include "mixer/render.h"

namespace {

const char kUsage[] = "usage: xmcheck [--playback compact|tracker] [--strict] INPUT.xm [COPY.xm]\n";

// Copies the input to the copy's name, streaming; false with the system's reason.
bool CopyFile(const char* from, const char* to, const char** failed) {
  FILE* in = fopen(from, "rb");
  if (!in) {
    *failed = from;
    return false;
  }
  FILE* out = fopen(to, "wb");
  if (!out) {
    int saved = errno;
    fclose(in);
    errno = saved;
    *failed = to;
    return false;
  }
  static unsigned char buffer[1 << 16];
  size_t n;
  bool ok = true;
  while (ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0) ok = fwrite(buffer, 1, n, out) == n;
  *failed = !ok || ferror(out) ? to : from;
  ok = ok && !ferror(in);
  int saved = errno;
  fclose(in);
  ok = fclose(out) == 0 && ok;
  if (!ok) errno = saved ? saved : EIO;
  return ok;
}

int Check(const char* shown, const char* path, uint8_t playback, bool strict) {
  UseRealFiles();
  Song* song = SongLoad(RealFileSource(path), nullptr);
  if (!song) {
    const char* reason = RealFileOpenError();
    if (reason) {
      fprintf(stderr, "xmcheck: %s: %s\n", shown, reason);
    } else {
      reason = SongLoadFailureReason();
      fprintf(stderr, "xmcheck: %s: the player would refuse this song: %s\n", shown,
              *reason ? reason : "unknown reason");
    }
    return 1;
  }
  song->playback = playback;
  SongNames names;
  int32_t headLength = 0;
  const uint8_t* head = RealFileHead(&headLength);
  ReadSongNames(head, headLength, &names);
  SongWalk walk;
  SongCensus census;
  TakeCensus(song, &census);
  bool walked = WalkSong(song, (uint64_t)(kWalkCapSeconds * mixRate), 0, &walk);
  printf("xmcheck: %s: accepted\n", shown);
  if (walked) PrintSongFacts(stdout, song, &names, &census, &walk);
  fflush(stdout);
  int32_t ignored = 0;
  if (playback == PLAYBACK_COMPACT) {
    fprintf(stderr, "xmcheck: %s: compact playback ignores what follows:\n", shown);
    ignored = PrintCompactIgnored(stderr, "xmcheck: warning: ", &census);
    if (ignored > 0) {
      fprintf(stderr, "xmcheck: %s\n", kTrackerAdvice);
    } else {
      fprintf(stderr, "xmcheck: (nothing: compact playback plays everything this song uses)\n");
    }
  }
  SongFree(song);
  if (strict && ignored > 0) {
    fprintf(stderr, "xmcheck: %s: refused: the song uses what compact playback ignores (strict check)\n", shown);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  uint8_t playback = PLAYBACK_COMPACT;
  bool strict = false;
  const char* files[2] = {nullptr, nullptr};
  int count = 0;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (strcmp(arg, "--playback") == 0) {
      if (i + 1 >= argc || !ParsePlaybackMode(argv[++i], &playback)) {
        fprintf(stderr, "xmcheck: --playback needs compact or tracker\n%s", kUsage);
        return 2;
      }
    } else if (strcmp(arg, "--strict") == 0) {
      strict = true;
    } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      fprintf(stderr, "xmcheck: unknown option %s\n%s", arg, kUsage);
      return 2;
    } else if (count < 2) {
      files[count++] = arg;
    } else {
      count = 3;
    }
  }
  if (count < 1 || count > 2 || files[0][0] == '\0' || (files[1] && files[1][0] == '\0')) {
    fputs(kUsage, stderr);
    return 2;
  }
  const char* input = files[0];
  const char* copy = files[1];
  if (!copy) return Check(input, input, playback, strict);
  if (OutputSameFile(input, copy)) {
    fprintf(stderr, "xmcheck: the copy %s is the input file\n%s", copy, kUsage);
    return 2;
  }
  const char* failed = nullptr;
  if (!CopyFile(input, copy, &failed)) {
    fprintf(stderr, "xmcheck: %s: %s\n", failed, strerror(errno));
    if (failed != input) remove(copy);
    return 1;
  }
  int status = Check(input, copy, playback, strict);
  if (status != 0) remove(copy);
  return status;
}
