// xmcheck: tells whether the player would accept an XM file, by loading it with the
// player's own loader, prints the song's facts, and lists every command and instrument
// feature the song uses that the chosen playback mode leaves out. The build runs it on
// a song named with BRINDLEWICK_SONG before embedding it.
//
//   xmcheck [--playback compact|tracker] [--strict] INPUT.xm [COPY.xm]
//
// With COPY.xm, the bytes checked are written there, so what gets embedded is exactly
// what was checked; a refused song leaves no copy.
// Exit status: 0 accepted, 1 refused or unreadable (or, with --strict, a song that
// uses what the playback mode leaves out), 2 bad usage.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "brindlewick.h"
#include "common/read_input.h"
#include "songinfo/song_facts.h"
#include "xmrender/output_file.h"

namespace {

const char kUsage[] = "usage: xmcheck [--playback compact|tracker] [--strict] INPUT.xm [COPY.xm]\n";

// Writes the bytes to the copy's name; false with the system's reason in errno.
bool WriteCopy(const InputBytes& input, const char* to) {
  FILE* out = fopen(to, "wb");
  if (!out) return false;
  errno = 0;
  bool written = fwrite(input.bytes, 1, input.size, out) == input.size;
  int writeError = errno;
  bool closed = fclose(out) == 0;
  if (written && closed) return true;
  errno = !written && writeError ? writeError : errno ? errno : EIO;
  return false;
}

// Tells what compact playback leaves out of the song; the number of lines.
int32_t TellIgnored(const char* shown, const SongCensus& census) {
  fprintf(stderr, "xmcheck: %s: compact playback ignores what follows:\n", shown);
  int32_t ignored = PrintCompactIgnored(stderr, "xmcheck: warning: ", &census);
  if (ignored > 0) {
    fprintf(stderr, "xmcheck: %s\n", kTrackerAdvice);
  } else {
    fprintf(stderr, "xmcheck: (nothing: compact playback plays everything this song uses)\n");
  }
  return ignored;
}

// Checks the song in input; with a copy, writes the checked bytes there once the player
// accepts them, and removes the copy when the check refuses the song.
int Check(const char* shown, const InputBytes& input, const char* copy, int32_t playback, bool strict) {
  bw_song* song = nullptr;
  const char* reason = nullptr;
  if (bw_song_load(input.bytes, input.size, &song, &reason) != BW_OK) {
    fprintf(stderr, "xmcheck: %s: the player would refuse this song: %s\n", shown,
            reason && *reason ? reason : "unknown reason");
    if (copy) remove(copy);
    return 1;
  }
  if (copy && !WriteCopy(input, copy)) {
    fprintf(stderr, "xmcheck: %s: %s\n", copy, strerror(errno));
    remove(copy);
    bw_song_free(song);
    return 1;
  }
  bw_song_info info;
  bw_song_get_info(song, &info);
  SongNames names;
  ReadSongNames(&info, input.bytes, input.size, &names);
  SongCensus census;
  TakeCensus(song, &census);
  SongWalk walk;
  const int32_t rate = 44100;
  bool walked = WalkSong(song, playback, rate, (uint64_t)(kWalkCapSeconds * rate), 0, &walk);
  printf("xmcheck: %s: accepted\n", shown);
  if (walked) PrintSongFacts(stdout, &info, &names, &census, &walk);
  fflush(stdout);
  int32_t ignored = playback == BW_PLAYBACK_COMPACT ? TellIgnored(shown, census) : 0;
  bw_song_free(song);
  if (strict && ignored > 0) {
    fprintf(stderr, "xmcheck: %s: refused: the song uses what compact playback ignores (strict check)\n", shown);
    if (copy) remove(copy);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t playback = BW_PLAYBACK_COMPACT;
  bool strict = false;
  const char* files[2] = {nullptr, nullptr};
  int count = 0;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (strcmp(arg, "--playback") == 0) {
      if (i + 1 >= argc || !ParsePlayback(argv[++i], &playback)) {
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
  if (copy && OutputSameFile(input, copy)) {
    fprintf(stderr, "xmcheck: the copy %s is the input file\n%s", copy, kUsage);
    return 2;
  }
  InputBytes bytes;
  std::string reason;
  if (!ReadInput(input, &bytes, &reason)) {
    fprintf(stderr, "xmcheck: %s: %s\n", input, reason.c_str());
    return 1;
  }
  return Check(input, bytes, copy, playback, strict);
}
